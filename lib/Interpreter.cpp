/*
 * Reads numbers, integers and lengths from attribute texts and writes attribute values back. The
 * own and inherited readers differ only in where they look the text up; both pass the result, null
 * included, to the same parsers, which then give the fallback. Lengths are brought to points
 * through the unit table, with a default factor for a number that has no known unit.
 */
#include "lib/Interpreter.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "lib/ParameterStack.h"
#include "lib/StringPool.h"

namespace dotra {

namespace {

struct Unit {
    const char* word;
    double points;
};

// Points per unit of every unit word (one dot step of the grid is 0.3 mm).
constexpr Unit kUnits[] = {
    {"um", 0.0028346456692913387},
    {"mm", 2.834645669291339},
    {"cm", 28.346456692913385},
    {"in", 72},
    {"pt", 1},
    {"tu", 0.1062992125984252},
    {"td", 0.8503937007874016},
    {"tp", 52.7244094488189},
    {"tm", 69.73228346456693},
    {"tm10", 69.73228346456693},
    {"tm8", 63.77952755905512},
    {"tm6", 57.82677165354331},
};

bool usable_number(double value) { return std::isfinite(value) && std::fabs(value) <= kLargestInputNumber; }

}  // namespace

double parse_number(const char* text, double fallback) {
    double value = 0;
    // Text after the number is ignored: "12abc" gives 12. "1e16" is read but exceeds the limit, so
    // it gives the fallback.
    if (text && std::sscanf(text, "%lf", &value) == 1 && usable_number(value)) return value;
    return fallback;
}

int parse_integer(const char* text, int fallback) {
    if (!text) return fallback;
    // strtol accepts what "%d" accepts (white space, sign, decimal digits) and reports overflow.
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it; an old ERANGE would make a valid number
    // look out of range.
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (end == text) return fallback;
    // On overflow strtol returns the largest or smallest long, so the sign picks the bound. The
    // INT_MAX test matters where long is wider than int: "3000000000" then gives INT_MAX.
    if (errno == ERANGE || value > INT_MAX) return value > 0 ? INT_MAX : INT_MIN;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

const char* own_text(const AttributeSet& own, const char* name) { return own.find(name); }

double own_number(const AttributeSet& own, const char* name, double fallback) {
    return parse_number(own.find(name), fallback);
}

int own_integer(const AttributeSet& own, const char* name, int fallback) {
    return parse_integer(own.find(name), fallback);
}

const char* run_text(Run& run, std::string_view text) { return run.pool->copy(text); }

void set_own_text(Run& run, AttributeSet& own, const char* name, std::string_view value) {
    own.put(name, run_text(run, value));
}

void set_own_number(Run& run, AttributeSet& own, const char* name, double value) {
    char text[400];  // "%.16lf" of the largest double needs 326 characters
    std::snprintf(text, sizeof text, "%.16lf", value);
    // The buffer ends with this function; the attribute stays valid because set_own_text stores a
    // pool copy.
    set_own_text(run, own, name, text);
}

const char* inherited_text(Run& run, const char* name) {
    return run.params ? run.params->lookup(name) : nullptr;
}

double inherited_number(Run& run, const char* name, double fallback) {
    return parse_number(inherited_text(run, name), fallback);
}

int inherited_integer(Run& run, const char* name, int fallback) {
    return parse_integer(inherited_text(run, name), fallback);
}

AttributeSet* nearest_holder(Run& run, const char* name) {
    return run.params ? run.params->holder_of(name) : nullptr;
}

double unit_factor(std::string_view unit_word) {
    for (const auto& unit : kUnits)
        if (unit_word == unit.word) return unit.points;
    // 0 can stand for "not a unit" because no table entry has that factor.
    return 0;
}

double scale_unit_factor(const char* scale) {
    if (!scale) return kPointsPerMm;
    // The whole text must match a unit word: "cm" gives about 28.35, but "2cm" is no unit word and
    // is read as the number 2, hence 2 points per unit.
    if (double factor = unit_factor(scale); factor != 0) return factor;
    return parse_number(scale, kPointsPerMm);
}

double read_length(Run& run, const char* text, double fallback_points) {
    return read_length(text, default_unit_factor(run), fallback_points);
}

double read_length(const char* text, double default_factor, double fallback_points) {
    if (!text) return fallback_points;
    double number = 0;
    // Stays empty when no word follows the number, which matches no unit and so selects the
    // default factor. The 19 in the format leaves room for the terminator.
    char word[20] = "";
    // A text that does not begin with a number leaves number at 0.
    std::sscanf(text, "%lf%19s", &number, word);
    if (!usable_number(number)) return fallback_points;
    double factor = unit_factor(word);
    double points = number * (factor != 0 ? factor : default_factor);
    // Checked again because the factor can push an accepted number over the limit: "2in" gives 144
    // points, while "1e15in" would be 7.2e16 and gives the fallback.
    return usable_number(points) ? points : fallback_points;
}

double default_unit_factor(Run& run) { return run.unit; }

int current_line(Run& run) { return run.line; }

}  // namespace dotra

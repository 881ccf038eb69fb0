// The XML command interpreter's interface for element handlers: attribute sets, the parameter stack,
// attribute reading with defaults, lengths in all units, and the handler signatures.
#pragma once

#include <string>
#include <string_view>

#include "lib/Run.h"

namespace dotra {

class AttributeSet;

// Handlers: the start handler receives the element's own attribute set (already on top of the
// parameter stack); the end handler reads through the stack, where the element's set is still on top.
using StartHandler = void (*)(Run& run, AttributeSet& own);
using EndHandler = void (*)(Run& run);

// --- own attributes ---
// Text of the attribute, or null when absent.
const char* own_text(const AttributeSet& own, const char* name);
// "%lf" / "%d" reading; the default when absent or not beginning with a number.
double own_number(const AttributeSet& own, const char* name, double fallback);
int own_integer(const AttributeSet& own, const char* name, int fallback);
// Replaces (or adds) an own attribute; the value is copied into the run's string pool.
void set_own_text(Run& run, AttributeSet& own, const char* name, std::string_view value);
// Writes a number with "%.16lf".
void set_own_number(Run& run, AttributeSet& own, const char* name, double value);

// --- inherited attributes (open elements from the innermost outwards, then the global variables) ---
const char* inherited_text(Run& run, const char* name);
double inherited_number(Run& run, const char* name, double fallback);
int inherited_integer(Run& run, const char* name, int fallback);
// The innermost attribute set that holds name, or null.
AttributeSet* nearest_holder(Run& run, const char* name);

// --- lengths ---
// Number with an optional unit word -> points; no text gives the default unchanged; no unit word (or an
// unknown one) uses the default unit factor. A text that does not begin with a number is 0; a number
// that is not one by kLargestInputNumber (or a length in points beyond it) gives the default.
double read_length(Run& run, const char* text, double fallback_points);
// The same with the given factor for a number without unit (points per unitless number).
double read_length(const char* text, double default_factor, double fallback_points);
// Points per unit of the current default unit (the inherited `scale`).
double default_unit_factor(Run& run);
// Points per unit of a unit word, or 0 when the word is not a unit.
double unit_factor(std::string_view unit_word);

// Points per unit named by a `scale` text: a unit word gives its factor, a number is points per unit,
// absence or any other text gives millimetres.
double scale_unit_factor(const char* scale);

// Input line of the element being handled.
int current_line(Run& run);

// --- the run's string pool ---
// A copy of text owned by the run's string pool; valid until the pool is released at the run's end.
const char* run_text(Run& run, std::string_view text);

// Largest magnitude of a number read from the input. A text that reads as a larger number, as infinity
// or as not-a-number is not a number: the reader's default applies (the attribute keeps its default).
constexpr double kLargestInputNumber = 1e15;

// "%lf" / "%d" reading of a text as the C library does it; the fallback when text is null or does not
// begin with a number (see kLargestInputNumber). Integers beyond the int range are clamped.
double parse_number(const char* text, double fallback);
int parse_integer(const char* text, int fallback);

}  // namespace dotra

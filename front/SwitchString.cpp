/*
 * Splits engine switch strings into tokens and builds temporary file names, without keeping state:
 * the environment values, the time and the counter all come from the caller. The result of
 * temp_directory is either empty or ends in a slash, which temp_input_name relies on, because it
 * joins directory and file name without a separator.
 */
#include "front/SwitchString.h"

#include <algorithm>

namespace talvo {

namespace {

std::string trimmed_without_quotes(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    std::string token(text);
    // Quotes go after the trimming, so blanks just inside them survive: "\" a\"" keeps its leading
    // blank.
    token.erase(std::remove(token.begin(), token.end(), '"'), token.end());
    return token;
}

const char* non_empty(const char* value) { return value && *value ? value : nullptr; }

}  // namespace

std::vector<std::string> tokenize_switches(std::string_view s) {
    std::vector<std::string> tokens;
    size_t i = 0;
    size_t start = 0;
    bool quoted = false;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        // While a quote is open the start stays put, so the token grows across blanks. In -a "b c"
        // the second token starts at 3, pauses at the blank at 5 and ends at 8, giving b c.
        if (!quoted) start = i;
        for (; i < s.size() && s[i] != ' '; ++i)
            if (s[i] == '"') quoted = !quoted;
        // The end of the string also closes a token, which is how an unmatched quote still yields
        // its text.
        if (!quoted || i >= s.size()) {
            std::string token = trimmed_without_quotes(s.substr(start, i - start));
            if (!token.empty()) tokens.push_back(std::move(token));
        }
    }
    return tokens;
}

std::string temp_directory(const char* temp, const char* tmp, const char* tmpdir) {
    const char* chosen = non_empty(temp);
    if (!chosen) chosen = non_empty(tmp);
    if (!chosen) chosen = non_empty(tmpdir);
    std::string dir = chosen ? chosen : "";
    std::replace(dir.begin(), dir.end(), '\\', '/');
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

std::string temp_input_name(const std::string& directory, std::time_t now, uint32_t counter) {
    // Multiplied in 64 bits and cut to 32 only when printed. For now = 1700000000 and counter = 23
    // the sum is 17000000003, and its low 32 bits are 4115098115.
    const uint64_t number = static_cast<uint64_t>(now) * 10u + counter % 10u;
    return directory + "dotra_" + std::to_string(static_cast<uint32_t>(number)) + ".xml";
}

}  // namespace talvo

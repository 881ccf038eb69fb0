/*
 * Reads result cells as plain values: a null cell gives zero or empty text, and a cell that does
 * not begin with a number also reads as zero.
 */
#include "ledger/Database.h"

#include <cstdlib>

namespace dotra::ledger {

std::int64_t as_int(const std::optional<std::string>& cell) {
    return cell ? std::strtoll(cell->c_str(), nullptr, 10) : 0;
}

double as_double(const std::optional<std::string>& cell) {
    return cell ? std::strtod(cell->c_str(), nullptr) : 0.0;
}

std::string as_text(const std::optional<std::string>& cell) { return cell ? *cell : std::string(); }

}  // namespace dotra::ledger

// The document model's errors, through the core utilities' exception family and bit fields.
#include "front/FrontErrors.h"

#include "util/BitArray.h"
#include "util/ErrorReport.h"
#include "util/TalvoException.h"

namespace talvo {

void throw_invalid_page_address(const std::string& text) {
    raise(InvalidPageAddressException(formatMessage("Invalid page address: %s", text)));
}

uint64_t set_bit_field(uint64_t value, int startBit, int stopBit, uint64_t bits) {
    // Works on a copy; the caller gets the changed value only through the result.
    BitArray array(value);
    array.setBits(startBit, stopBit, bits);
    return array.value();
}

std::string current_exception_text() {
    try {
        // Rethrows the exception in flight so that the handlers below can sort it by type. With
        // none in flight, this statement ends the process.
        throw;
    } catch (const TalvoException& e) {
        // Only this family puts its type name before the message.
        return std::string(e.typeName()) + ": " + e.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace talvo

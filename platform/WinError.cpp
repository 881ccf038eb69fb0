/*
 * Turns failures into Windows terms in two independent lookups: a linear scan over a constant
 * table finds the text for a code, and a switch folds errno values into a smaller set of codes.
 * Neither keeps state, so calls may come in any order and from several threads. A code made from
 * an errno value always has a text in the table.
 */
#include "platform/WinError.h"

#include <cerrno>

namespace talvo::platform {

namespace {

struct ErrorText {
    DWORD code;
    const char* text;
};

// The texts Windows gives for the codes the platform layers return.
constexpr ErrorText kErrorTexts[] = {
    {0, "The operation completed successfully."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {19, "The media is write protected."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {87, "The parameter is incorrect."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {1009, "The configuration registry database is corrupt."},
    {1010, "The configuration registry key is invalid."},
    {1011, "The configuration registry key could not be opened."},
    {1012, "The configuration registry key could not be read."},
    {1013, "The configuration registry key could not be written."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1630, "Data of this type is not supported."},
};

}  // namespace

// The pointer is to a string literal, so it stays valid and is not freed. Check for null before
// building a std::string from it.
const char* systemErrorText(DWORD code) {
    for (const auto& entry : kErrorTexts) {
        if (entry.code == code) return entry.text;
    }
    return nullptr;
}

// Several errno values share one code, so the original errno cannot be recovered from the result.
LONG errnoToWinError(int err) {
    switch (err) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EROFS: return ERROR_WRITE_PROTECT;
        case EBUSY:
        case ETXTBSY: return ERROR_SHARING_VIOLATION;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL:
        case ENAMETOOLONG: return ERROR_INVALID_PARAMETER;
        // An unlisted error such as EIO becomes 31, never 0, so it cannot pass for success.
        default: return ERROR_GEN_FAILURE;
    }
}

}  // namespace talvo::platform

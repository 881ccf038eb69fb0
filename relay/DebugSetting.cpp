/*
 * Keeps the console's on/off state in the registry between runs. RelayApp opens the key and reads
 * the value at start-up, holds the key open, then writes the state and closes the key at shutdown;
 * failures are returned as text, not logged here.
 */
#include "relay/DebugSetting.h"

namespace relay {

namespace tp = talvo::platform;

namespace {

std::string Describe(const std::string& what, tp::LONG code) {
    std::string text = what + ": " + tp::systemErrorText(static_cast<tp::DWORD>(code));
    const std::string detail = tp::RegLastErrorDetail();
    if (!detail.empty()) text += " (" + detail + ")";
    return text;
}

}  // namespace

bool DebugSetting::Open(std::string& problem) {
    const tp::LONG code = tp::RegCreateKeyEx(tp::HKEY_CURRENT_USER, kKeyPath, tp::KEY_ALL_ACCESS, key_.out());
    if (code == tp::ERROR_SUCCESS) return true;
    key_.release();
    problem = Describe(std::string("cannot open or create HKEY_CURRENT_USER\\") + kKeyPath, code);
    return false;
}

uint32_t DebugSetting::Read(std::string& problem) {
    tp::DWORD value = 0;
    tp::DWORD type = 0;
    const tp::LONG code = tp::RegQueryDword(key_.get(), kValueName, &value, &type);
    if (code == tp::ERROR_SUCCESS) return value;
    // A value that does not exist yet is normal, so it gives 0 without a problem text; a wrong
    // type or another error also gives 0 but is explained.
    if (code == tp::ERROR_UNSUPPORTED_TYPE) {
        problem = "the value debug is not a REG_DWORD (type " + std::to_string(type) +
                  "); the console stays hidden";
    } else if (code != tp::ERROR_FILE_NOT_FOUND) {
        problem = Describe("cannot read the value debug", code);
    }
    return 0;
}

bool DebugSetting::Write(uint32_t value, std::string& problem) {
    if (!key_) return false;
    const tp::LONG code = tp::RegSetDword(key_.get(), kValueName, value);
    if (code == tp::ERROR_SUCCESS) return true;
    problem = Describe("cannot write the value debug", code);
    return false;
}

}  // namespace relay

// Settings kept in the registry: a per-user value under HKEY_CURRENT_USER\Software\<path> takes
// precedence over a per-machine value under HKEY_LOCAL_MACHINE\Software\<path>; a default that had to
// be used is written into the user's key (unless the machine says WriteDefaultValues = 0 under the
// company key), so the user's registry shows every setting that was consulted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "util/RegistryCursor.h"

namespace talvo {

// The company key and the library's version text.
inline constexpr const char kCompanyName[] = "Talvo";
inline constexpr const char kLibraryVersion[] = "4.1";
// The settings path of the document API.
inline constexpr const char kSheetMakerSettingsPath[] = "Talvo/KTS/SheetMaker";

class Settings {
  public:
    // settingsPath: one to three components separated by "/" or "\" (company first). More raises
    // TalvoException "Settings - invalid path: %s" (so does an empty path, an internal error). No keys
    // are created here; a missing user or machine key just means no values there yet.
    explicit Settings(const std::string& settingsPath);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The setting as a REG_DWORD: the user's value, else the machine's, else defaultValue (written back
    // into the user's key when the write-defaults flag is on). Logs when the user's value hides a
    // different machine value. Never throws: any error is logged and gives defaultValue.
    std::int32_t readNumber(const std::string& name, std::int32_t defaultValue);
    // The same for a boolean (a number, true when not 0).
    bool readBool(const std::string& name, bool defaultValue);

    // Makes sure the key part of name (before its last "/" or "\") exists below the user's key,
    // creating the user's settings key too. Answers false, with an Error logged, when it cannot.
    bool checkValue(const std::string& name);

    bool writeDefaults() const { return mWriteDefaults; }
    const std::string& settingsPath() const { return mSettingsPath; }
    bool hasUserKey() const { return mUserCursor != nullptr; }
    bool hasMachineKey() const { return mMachineCursor != nullptr; }

  private:
    void initializeCursors(bool create);
    void initializeUserCursor(bool create);
    void initializeMachineCursor();
    template <class T>
    T readSetting(const char* operation, const std::string& name, T defaultValue);

    std::string mSettingsPath;
    bool mWriteDefaults = true;
    std::unique_ptr<RegistryCursor> mUserCursor;
    std::unique_ptr<RegistryCursor> mMachineCursor;
};

}  // namespace talvo

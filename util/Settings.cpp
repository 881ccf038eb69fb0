/*
 * Reads numbers and booleans from a user key and a machine key in the registry, and falls back to
 * the caller's default. The constructor opens a cursor on each key that exists; a null cursor
 * means its key was absent or failed to open. readSetting lets the user value win over the machine
 * value, and with mWriteDefaults set it stores a default that neither key holds, after checkValue
 * has prepared the user key. Registry exceptions are logged and go no further, so a read still
 * returns a value.
 */
#include "util/Settings.h"

#include <optional>

#include "util/ErrorReport.h"
#include "util/Log.h"
#include "util/StringPackage.h"

namespace talvo {

namespace {

// The unnamed parameter only selects the overload by the type of the default. The cast undoes the
// one made when writing: -1 is stored as 0xFFFFFFFF and read back as -1.
std::int32_t readFrom(const RegistryCursor& cursor, const std::string& name, std::int32_t) {
    return static_cast<std::int32_t>(cursor.readNumber(name));
}
bool readFrom(const RegistryCursor& cursor, const std::string& name, bool) { return cursor.readBool(name); }

std::string shown(std::int32_t value) { return std::to_string(value); }
std::string shown(bool value) { return value ? "true" : "false"; }

}  // namespace

Settings::Settings(const std::string& settingsPath) : mSettingsPath(settingsPath) {
    checkAssertion(!settingsPath.empty(), "!settingsPath.empty()");
    // With false, constructing the object does not create the user key; checkValue does that when
    // a default is to be written.
    initializeCursors(false);
    logTrace("Settings instance constructed: %s", mSettingsPath.c_str());
}

Settings::~Settings() = default;

// Only a cursor that is still null is tried, so checkValue can call this again, and a key that has
// appeared since is picked up.
void Settings::initializeCursors(bool create) {
    if (!mUserCursor) initializeUserCursor(create);
    if (!mMachineCursor) initializeMachineCursor();
}

void Settings::initializeUserCursor(bool create) {
    std::vector<std::string> tmp = StringPackage::split(mSettingsPath, "/\\");
    checkAssertion(tmp.size() <= 3, "tmp.size() <= 3");
    // The assertion above only reports; this stops the work. It stands outside the try so that a
    // bad path reaches the constructor's caller: "a/b/c" passes, "a/b/c/d" is refused.
    if (tmp.empty() || tmp.size() > 3)
        raise(TalvoException("Settings - invalid path: " + mSettingsPath, {{"path", mSettingsPath}}));
    try {
        auto cursor = std::make_unique<RegistryCursor>("HKEY_CURRENT_USER/Software");
        if (!cursor->keyExists(mSettingsPath)) {
            if (create) {
                cursor->createKey(mSettingsPath);
            } else {
                // Dropping the cursor keeps the code below from calling descend, which would
                // create the key.
                cursor.reset();
            }
        }
        if (cursor) {
            cursor->descend(mSettingsPath);
            mUserCursor = std::move(cursor);
        }
    } catch (const std::exception& e) {
        logError("Settings::initializeCursors - caught exception: %s", e.what());
    } catch (...) {
        logError("Settings::initializeCursors - caught unknown exception");
    }
}

void Settings::initializeMachineCursor() {
    try {
        auto cursor = std::make_unique<RegistryCursor>("HKEY_LOCAL_MACHINE/Software");
        // front() needs at least one component, which initializeUserCursor has made sure of; it
        // has to come first.
        std::string company = StringPackage::split(mSettingsPath, "/\\").front();
        if (cursor->keyExists(company)) {
            // The flag belongs to the first path component and is read even when the machine key
            // for the whole path is missing.
            std::string flag = company + "/WriteDefaultValues";
            if (cursor->valueExists(flag)) mWriteDefaults = cursor->readBool(flag);
        }
        // Tested first because descend would create a missing key.
        if (cursor->keyExists(mSettingsPath)) {
            cursor->descend(mSettingsPath);
            mMachineCursor = std::move(cursor);
        }
    } catch (const std::exception& e) {
        logError("Settings::initializeCursors - caught exception: %s", e.what());
    } catch (...) {
        logError("Settings::initializeCursors - caught unknown exception");
    }
}

template <class T>
T Settings::readSetting(const char* operation, const std::string& name, T defaultValue) {
    try {
        std::optional<T> user, machine;
        if (mUserCursor && mUserCursor->valueExists(name)) user = readFrom(*mUserCursor, name, defaultValue);
        if (mMachineCursor && mMachineCursor->valueExists(name))
            machine = readFrom(*mMachineCursor, name, defaultValue);
        // With default 5, user 5 and machine 7 the result is 5 with a warning and an alert, since
        // the user value may be a default stored by an earlier read. With user 6 the difference is
        // only logged as information.
        if (user && machine && *user != *machine) {
            if (*user == defaultValue) {
                logWarning("Default user value for '%s' (%s) hides machine value (%s)", name.c_str(),
                           shown(*user).c_str(), shown(*machine).c_str());
                reportAlert("Alert", "Default user value hides machine value",
                            {{"userValue", shown(*user)}, {"machineValue", shown(*machine)}});
            } else {
                logInformation("User value for '%s' (%s) hides machine value (%s)", name.c_str(),
                               shown(*user).c_str(), shown(*machine).c_str());
            }
        }
        if (user) return *user;
        if (machine) return *machine;
        // checkValue has to run before the write, as mUserCursor may be null until then.
        if (mWriteDefaults && checkValue(name))
            mUserCursor->writeNumber(name, static_cast<std::uint32_t>(defaultValue));
        return defaultValue;
    } catch (const std::exception& e) {
        logError("Settings::%s - exception caught: %s", operation, e.what());
    } catch (...) {
        logError("Settings::%s - unknown exception caught", operation);
    }
    return defaultValue;
}

std::int32_t Settings::readNumber(const std::string& name, std::int32_t defaultValue) {
    return readSetting("readNumber", name, defaultValue);
}

bool Settings::readBool(const std::string& name, bool defaultValue) {
    return readSetting("readBool", name, defaultValue);
}

// Opens the user cursor, creating its key if needed, and then the key part of name.
// initializeUserCursor logs its failures instead of raising them, so the cursor has to be tested
// again. On false, readSetting skips the write and still returns the default.
bool Settings::checkValue(const std::string& name) {
    try {
        initializeCursors(true);
        if (!checkAssertion(mUserCursor != nullptr, "mUserCursor != NULL")) return false;
        size_t cut = name.find_last_of("/\\");
        if (cut != std::string::npos) {
            std::string keyPart = name.substr(0, cut);
            if (!mUserCursor->keyExists(keyPart)) mUserCursor->createKey(keyPart);
        }
        return true;
    } catch (const std::exception& e) {
        logError("Settings::checkValue - %s", e.what());
    } catch (...) {
        logError("Settings::checkValue - unknown exception");
    }
    return false;
}

}  // namespace talvo

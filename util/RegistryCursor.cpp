/*
 * Walks and changes a registry tree through a cursor made of a root, a path below it and an open
 * key. fCurrent and fKey have to name the same key, so descend changes both together, once the
 * child key has opened. descend relies on createKey to make missing components first. A value name
 * with a key part is read through a temporary cursor from lookInto and written through a copy that
 * descends, so neither moves the caller's cursor.
 */
#include "util/RegistryCursor.h"

#include <utility>

#include "util/ErrorReport.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringPackage.h"

namespace talvo {

using namespace platform;

namespace {

struct RootName {
    const char* name;
    HKEY key;
};

// The five predefined roots by name.
const RootName kRoots[] = {
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},     {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},   {"HKEY_USERS", HKEY_USERS},
    {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

// The components of a key path given with "/" or "\" joined by "\"; ".." is refused.
std::string keyPath(const std::vector<std::string>& parts, size_t first, const std::string& original) {
    std::string path;
    // Starting at first lets the constructor leave out the root name: "HKEY_USERS/a/b" with first
    // = 1 gives "a\b".
    for (size_t i = first; i < parts.size(); ++i) {
        if (parts[i] == "..") raise(TalvoException("Invalid registry key: " + original, {{"key", original}}));
        if (!path.empty()) path += '\\';
        path += parts[i];
    }
    return path;
}

std::string keyPath(const std::string& text) { return keyPath(StringPackage::split(text, "/\\"), 0, text); }

// An empty side adds no separator, so "" and "x" give "x" and not "\x".
std::string joinKey(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "\\" + b;
}

// "RegCreateKeyEx HKEY_CURRENT_USER\Software\x failed (detail)" for OSException.
std::string callFailed(const char* call, const std::string& key) {
    std::string detail = RegLastErrorDetail();
    return std::string(call) + " " + key + " failed" + (detail.empty() ? "" : " (" + detail + ")");
}

// Splits a value name at its last separator into key part and value name.
std::pair<std::string, std::string> splitValueName(const std::string& name) {
    size_t cut = name.find_last_of("/\\");
    if (cut == std::string::npos) return {"", name};
    // Only the key part is normalized: "a/b\c" gives "a\b" and "c".
    return {keyPath(name.substr(0, cut)), name.substr(cut + 1)};
}

}  // namespace

// Takes over a key that is already open, so lookInto need not open it a second time.
RegistryCursor::RegistryCursor(HKEY root, std::string rootName, std::string current, RegKey key,
                               REGSAM access)
    : fRoot(root),
      fRootName(std::move(rootName)),
      fCurrent(std::move(current)),
      fKey(std::move(key)),
      fAccess(access) {}

RegistryCursor::RegistryCursor(const std::string& path, bool readOnly)
    : fAccess(readOnly ? KEY_READ : KEY_ALL_ACCESS) {
    std::vector<std::string> parts = StringPackage::split(path, "/\\");
    bool companyDefault = parts.empty();
    // The empty path first opens Software, which has to exist; the descend at the end then opens
    // the company key below it, or creates it.
    if (companyDefault) parts = {"HKEY_LOCAL_MACHINE", "Software"};
    for (const auto& root : kRoots) {
        if (parts[0] == root.name) {
            fRoot = root.key;
            fRootName = root.name;
        }
    }
    // fRoot is still null here when no root name matched exactly, letter case included.
    if (fRoot == nullptr) raise(TalvoException("Invalid registry root: " + parts[0], {{"path", path}}));
    fCurrent = keyPath(parts, 1, path);

    LONG rc = RegOpenKeyEx(fRoot, fCurrent, fAccess, fKey.out());
    // A denied open is tried once more for reading. fAccess has to record the access that was
    // granted, because isReadOnly, descend and the copy constructor go by it.
    if (rc == ERROR_ACCESS_DENIED && fAccess != KEY_READ) {
        fAccess = KEY_READ;
        rc = RegOpenKeyEx(fRoot, fCurrent, fAccess, fKey.out());
    }
    if (rc == ERROR_FILE_NOT_FOUND) raise(TalvoException("Invalid registry key: " + path, {{"path", path}}));
    if (rc != ERROR_SUCCESS) raise(OSException(rc, callFailed("RegOpenKeyEx", fullName(""))));
    if (companyDefault) descend(kCompanyName);
}

// Opens the same key again by giving an empty subkey name to the other cursor's handle, with the
// access that cursor was granted. Copying a cursor without an open key gives another one without a
// key; requireKey catches it on use.
RegistryCursor::RegistryCursor(const RegistryCursor& other)
    : fRoot(other.fRoot), fRootName(other.fRootName), fCurrent(other.fCurrent), fAccess(other.fAccess) {
    if (other.fKey) {
        LONG rc = RegOpenKeyEx(other.fKey.get(), "", fAccess, fKey.out());
        if (rc != ERROR_SUCCESS) raise(OSException(rc, callFailed("RegOpenKeyEx", fullName(""))));
    }
}

RegistryCursor& RegistryCursor::operator=(const RegistryCursor& other) {
    // The copy is made in a temporary and then moved in, so a failing open raises before this
    // cursor has changed.
    if (this != &other) *this = RegistryCursor(other);
    return *this;
}

std::string RegistryCursor::fullName(const std::string& subKey) const {
    return joinKey(joinKey(fRootName, fCurrent), subKey);
}

// Guards the uses of fKey that follow in the calling method; operation is that method's name, for
// the message.
void RegistryCursor::requireKey(const char* operation, const std::string& subKey) const {
    if (!fKey)
        raise(TalvoException(formatMessage("RegistryCursor::%s - invalid internal state at %s key %s",
                                           operation, fCurrent, subKey),
                             {{"fCurrent", fCurrent}, {"subKey", subKey}}));
}

// Opens the child into a separate handle and moves the cursor only when that worked, so a failure
// leaves it where it was, although createKey may already have made keys. From "Software",
// descending into "a/b" ends at "Software\a\b".
void RegistryCursor::descend(const std::string& subKey) {
    std::string sub = keyPath(subKey);
    createKey(sub);
    RegKey child;
    LONG rc = RegOpenKeyEx(fKey.get(), sub, fAccess, child.out());
    if (rc != ERROR_SUCCESS) raise(OSException(rc, callFailed("RegOpenKeyEx", fullName(sub))));
    fCurrent = joinKey(fCurrent, sub);
    fKey = std::move(child);
}

// Answers by opening the key. Only ERROR_FILE_NOT_FOUND means false; a key that cannot be opened
// for another reason raises instead of seeming absent.
bool RegistryCursor::keyExists(const std::string& subKey) const {
    requireKey("keyExists", subKey);
    std::string sub = keyPath(subKey);
    RegKey child;
    LONG rc = RegOpenKeyEx(fKey.get(), sub, KEY_READ, child.out());
    if (rc == ERROR_FILE_NOT_FOUND) return false;
    if (rc != ERROR_SUCCESS) raise(OSException(rc, callFailed("RegOpenKeyEx", fullName(sub))));
    return true;
}

void RegistryCursor::createKey(const std::string& subKey) {
    requireKey("createKey", subKey);
    std::string partial;
    // A parent has to exist before its child, so the path grows by one component per pass: "a\b\c"
    // is handled as "a", "a\b" and "a\b\c".
    for (const std::string& part : StringPackage::split(keyPath(subKey), "\\")) {
        partial = joinKey(partial, part);
        if (keyExists(partial)) continue;
        // Tested after the existence check, so a read-only cursor can still pass over keys that
        // are there. descend depends on this, as it calls createKey every time.
        if (isReadOnly())
            raise(TalvoException(
                formatMessage("Write access to registry key %s\\%s not granted", fCurrent, partial),
                {{"fCurrent", fCurrent}, {"subKey", partial}}));
        RegKey created;
        DWORD disposition = 0;
        LONG rc = RegCreateKeyEx(fKey.get(), partial, fAccess, created.out(), &disposition);
        if (rc != ERROR_SUCCESS) raise(OSException(rc, callFailed("RegCreateKeyEx", fullName(partial))));
        // The key may have been created elsewhere since keyExists looked; disposition tells the
        // two cases apart, and only a new key is logged.
        if (disposition == REG_CREATED_NEW_KEY)
            logInformation("Created new registry key: %s\\%s", fCurrent.c_str(), partial.c_str());
    }
}

std::optional<RegistryCursor> RegistryCursor::lookInto(const std::string& keyPart) const {
    requireKey("lookInto", keyPart);
    // The copy keeps this cursor's own access, which may be more than KEY_READ.
    if (keyPart.empty()) return *this;
    RegKey child;
    LONG rc = RegOpenKeyEx(fKey.get(), keyPart, KEY_READ, child.out());
    if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (rc != ERROR_SUCCESS) raise(OSException(rc, callFailed("RegOpenKeyEx", fullName(keyPart))));
    return RegistryCursor(fRoot, fRootName, joinKey(fCurrent, keyPart), std::move(child), KEY_READ);
}

bool RegistryCursor::valueExists(const std::string& name) const {
    auto [keyPart, valueName] = splitValueName(name);
    std::optional<RegistryCursor> target = lookInto(keyPart);
    // A missing key and a missing value both answer false; other registry failures raise.
    if (!target) return false;
    LONG rc = RegQueryValueEx(target->fKey.get(), valueName, nullptr, nullptr);
    if (rc == ERROR_FILE_NOT_FOUND) return false;
    if (rc != ERROR_SUCCESS)
        raise(OSException(rc, callFailed("RegQueryValueEx", target->fullName("") + "\\" + valueName)));
    return true;
}

std::uint32_t RegistryCursor::readNumber(const std::string& name) const {
    auto [keyPart, valueName] = splitValueName(name);
    std::optional<RegistryCursor> target = lookInto(keyPart);
    // The missing key that valueExists answers with false is an error here, raised with the code
    // for something not found.
    if (!target)
        raise(OSException(ERROR_FILE_NOT_FOUND, "RegQueryValueEx " + fullName(keyPart) + "\\" + valueName));
    DWORD type = REG_NONE;
    DWORD value = 0;
    LONG rc = RegQueryDword(target->fKey.get(), valueName, &value, &type);
    if (rc == ERROR_UNSUPPORTED_TYPE)
        raise(
            TalvoException(formatMessage("Value %s\\%s has type %s (should be REG_DWORD)", target->fCurrent,
                                         valueName, ValueTypeName(type)),
                           {{"fCurrent", target->fCurrent}, {"value", valueName}, namedValue("type", type)}));
    if (rc != ERROR_SUCCESS)
        raise(OSException(rc, callFailed("RegQueryValueEx", target->fullName("") + "\\" + valueName)));
    return value;
}

bool RegistryCursor::readBool(const std::string& name) const { return readNumber(name) != 0; }

void RegistryCursor::writeNumber(const std::string& name, std::uint32_t value) {
    auto [keyPart, valueName] = splitValueName(name);
    // Works on a copy so that descending leaves this cursor in place: with the cursor at
    // "Software\x", the name "a/b" writes value "b" in "Software\x\a".
    RegistryCursor target(*this);
    if (!keyPart.empty()) target.descend(keyPart);
    target.requireKey("writeNumber", valueName);
    LONG rc = RegSetDword(target.fKey.get(), valueName, value);
    if (rc != ERROR_SUCCESS)
        raise(OSException(rc, callFailed("RegSetValueEx", target.fullName("") + "\\" + valueName)));
}

std::string RegistryCursor::ValueTypeName(std::uint32_t dwType) {
    switch (dwType) {
        case REG_BINARY: return "REG_BINARY";
        case REG_DWORD: return "REG_DWORD";
        case REG_SZ: return "REG_SZ";
        case REG_MULTI_SZ: return "REG_MULTI_SZ";
        case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
        default: return formatMessage("unknown registry type: %d", dwType);
    }
}

}  // namespace talvo

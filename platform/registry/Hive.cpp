/*
 * Offers the Windows registry calls on top of hive documents. A handle holds only a hive, a path
 * and access rights, never contents: each read loads the hive afresh, and each change goes through
 * modifyHive, where the key's presence is checked again. Handles are checked by lookup before they
 * are used, and failures pass through fail, which keeps a detail text per thread.
 */
#include "platform/registry/Hive.h"

#include <mutex>
#include <unordered_set>

#include "platform/registry/HiveFile.h"

namespace talvo::platform {

// What an HKEY points to. Opened handles live on the heap until RegCloseKey; the predefined ones
// are the globals below.
struct HiveKey {
    bool predefined = false;
    bool backed = true;  // false for HKEY_USERS: no hive behind it
    HiveId hive = HiveId::Machine;
    // Inherited by every handle opened below a root: ".txt" opened under gHkeyClassesRoot keeps
    // the prefix "Software\Classes" and gets the path "Software\Classes\.txt".
    std::string prefix;  // where the root this handle descends from sits in its hive
    std::string path;    // the key's path in its hive
    REGSAM access = KEY_ALL_ACCESS;

    // Also true for a handle made by opening a root with an empty subkey, since its path is then
    // the prefix itself.
    bool isRoot() const { return path == prefix; }
};

HiveKey gHkeyClassesRoot{true,          true, HiveId::Machine, "Software\\Classes", "Software\\Classes",
                         KEY_ALL_ACCESS};
HiveKey gHkeyCurrentUser{true, true, HiveId::User, "", "", KEY_ALL_ACCESS};
HiveKey gHkeyLocalMachine{true, true, HiveId::Machine, "", "", KEY_ALL_ACCESS};
// The hive named here is not used, because the operations test backed before they touch a hive.
HiveKey gHkeyUsers{true, false, HiveId::Machine, "", "", KEY_ALL_ACCESS};
HiveKey gHkeyCurrentConfig{true,
                           true,
                           HiveId::Machine,
                           "System\\CurrentControlSet\\Hardware Profiles\\Current",
                           "System\\CurrentControlSet\\Hardware Profiles\\Current",
                           KEY_ALL_ACCESS};

namespace {

constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// Written only by fail. A successful call leaves the old text in place, so it has meaning only
// right after a failure on the same thread.
thread_local std::string tDetail;

// Guards the set, not the handles in it. lookup releases it before its caller reads the handle, so
// a handle must not be closed while another thread is using it.
std::mutex gHandlesMutex;
std::unordered_set<const HiveKey*> gHandles;  // the open, non-predefined handles

// Without a detail the previous one is cleared, so an old text is not taken for the new failure's.
LONG fail(LONG code, std::string detail = {}) {
    tDetail = std::move(detail);
    return code;
}

const HiveKey* lookup(HKEY key) {
    if (key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE ||
        key == HKEY_USERS || key == HKEY_CURRENT_CONFIG)
        return key;
    std::lock_guard lock(gHandlesMutex);
    // The pointer is only compared, not followed, so null or an already closed handle can be
    // turned away without reading its memory.
    return gHandles.count(key) != 0 ? key : nullptr;
}

// The new handle carries the rights that were asked for; they are not narrowed to the parent's.
HKEY newHandle(const HiveKey& parent, std::string path, REGSAM access) {
    auto* h = new HiveKey{false, parent.backed, parent.hive, parent.prefix, std::move(path), access};
    std::lock_guard lock(gHandlesMutex);
    gHandles.insert(h);
    return h;
}

std::string joinPath(const std::string& base, std::string_view sub) {
    // An empty subkey means the base key itself, and an empty base is the top of a hive, where a
    // leading backslash would be wrong: "" and "A" give "A", "A" and "B" give "A\B".
    if (sub.empty()) return base;
    if (base.empty()) return std::string(sub);
    return base + "\\" + std::string(sub);
}

// A root counts as present even when its hive holds no such key yet.
bool keyThere(const HiveDocument& doc, const HiveKey& h) { return h.isRoot() || doc.keyExists(h.path); }

// Loads the handle's hive; the handle's key must still be there.
LONG loadFor(const HiveKey& h, HiveDocument& doc) {
    std::string detail;
    LONG rc = loadHive(h.hive, doc, detail);
    if (rc != ERROR_SUCCESS) return fail(rc, std::move(detail));
    // A handle can outlive its key, for instance when the key is deleted through another handle or
    // process.
    return keyThere(doc, h) ? ERROR_SUCCESS : fail(ERROR_KEY_DELETED);
}

LONG modify(const HiveKey& h, const std::function<LONG(HiveDocument&)>& change) {
    std::string detail;
    LONG rc = modifyHive(h.hive, change, detail);
    return rc == ERROR_SUCCESS ? rc : fail(rc, std::move(detail));
}

// The common checks of open and create: handle, result pointer and path.
LONG prepare(HKEY key, std::string_view subKey, HKEY* result, const HiveKey*& parent, std::string& path) {
    if (result == nullptr) return fail(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    parent = lookup(key);
    if (parent == nullptr) return fail(ERROR_INVALID_HANDLE);
    // Only the validity of the split matters here; the path is joined from the unsplit text.
    if (!splitKeyPath(subKey))
        return fail(ERROR_INVALID_PARAMETER, "invalid key name: " + std::string(subKey));
    path = joinPath(parent->path, subKey);
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyEx(HKEY key, std::string_view subKey, REGSAM samDesired, HKEY* result) {
    const HiveKey* parent = nullptr;
    std::string path;
    if (LONG rc = prepare(key, subKey, result, parent, path); rc != ERROR_SUCCESS) return rc;
    bool wantsWrite = (samDesired & kWriteRights) != 0;
    if (!parent->backed) {
        // A root without a hive can only be reopened itself, and only for reading.
        if (!subKey.empty()) return fail(ERROR_FILE_NOT_FOUND);
        if (wantsWrite) return fail(ERROR_ACCESS_DENIED);
    } else {
        // Tested before the hive is loaded, so a read-only hive gives access denied even when the
        // key does not exist.
        if (wantsWrite && !hiveWritable(parent->hive))
            return fail(ERROR_ACCESS_DENIED, hivePath(parent->hive) + ": hive is read-only for this process");
        HiveDocument doc;
        if (LONG rc = loadFor(*parent, doc); rc != ERROR_SUCCESS) return rc;
        if (!doc.keyExists(path) && path != parent->prefix) return fail(ERROR_FILE_NOT_FOUND);
    }
    *result = newHandle(*parent, path, samDesired);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, std::string_view subKey, REGSAM samDesired, HKEY* result, DWORD* disposition) {
    const HiveKey* parent = nullptr;
    std::string path;
    if (LONG rc = prepare(key, subKey, result, parent, path); rc != ERROR_SUCCESS) return rc;
    // Creating needs the right on the parent handle; samDesired only describes the new one.
    if ((parent->access & KEY_CREATE_SUB_KEY) == 0 || !parent->backed) return fail(ERROR_ACCESS_DENIED);
    HiveDocument doc;
    if (LONG rc = loadFor(*parent, doc); rc != ERROR_SUCCESS) return rc;
    DWORD how = REG_OPENED_EXISTING_KEY;
    // An existing key is opened without a modification, so reading rights on it can be had even
    // when the hive is not writable.
    if (!doc.keyExists(path) && path != parent->prefix) {
        LONG rc = modify(*parent, [&](HiveDocument& current) {
            // Time has passed since the load above, so the parent is looked for again in the
            // document being changed.
            if (!keyThere(current, *parent)) return ERROR_KEY_DELETED;
            // Someone else may have created the key in the meantime; createKey then returns false
            // and the key is reported as opened.
            how = current.createKey(path) ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
            return ERROR_SUCCESS;
        });
        if (rc != ERROR_SUCCESS) return rc;
    } else if ((samDesired & kWriteRights) != 0 && !hiveWritable(parent->hive)) {
        // No modification was attempted on this path, so a hive that cannot be written has to be
        // noticed here instead of at the first write.
        return fail(ERROR_ACCESS_DENIED, hivePath(parent->hive) + ": hive is read-only for this process");
    }
    if (disposition != nullptr) *disposition = how;
    *result = newHandle(*parent, path, samDesired);
    return ERROR_SUCCESS;
}

// type and data may each be null; with both null the call only tests whether the value exists.
LONG RegQueryValueEx(HKEY key, std::string_view valueName, DWORD* type, std::vector<BYTE>* data) {
    const HiveKey* h = lookup(key);
    if (h == nullptr) return fail(ERROR_INVALID_HANDLE);
    if ((h->access & KEY_QUERY_VALUE) == 0) return fail(ERROR_ACCESS_DENIED);
    if (!h->backed) return fail(ERROR_FILE_NOT_FOUND);
    HiveDocument doc;
    if (LONG rc = loadFor(*h, doc); rc != ERROR_SUCCESS) return rc;
    const HiveValue* v = doc.findValue(h->path, valueName);
    if (v == nullptr) return fail(ERROR_FILE_NOT_FOUND);
    if (type != nullptr) *type = v->type;
    if (data != nullptr) *data = v->data;
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, std::string_view valueName, DWORD type, std::span<const BYTE> data) {
    const HiveKey* h = lookup(key);
    if (h == nullptr) return fail(ERROR_INVALID_HANDLE);
    if ((h->access & KEY_SET_VALUE) == 0 || !h->backed) return fail(ERROR_ACCESS_DENIED);
    // Only the two fixed-size types are checked. Other data is stored as given, so string callers
    // supply their own terminator.
    if ((type == REG_DWORD && data.size() != 4) || (type == REG_QWORD && data.size() != 8))
        return fail(ERROR_INVALID_PARAMETER);
    HiveValue value{std::string(valueName), type, std::vector<BYTE>(data.begin(), data.end())};
    return modify(*h, [&](HiveDocument& doc) {
        if (!keyThere(doc, *h)) return ERROR_KEY_DELETED;
        // A root may pass keyThere without being in the hive, so its key is made before a value is
        // put under it.
        if (h->isRoot()) doc.createKey(h->path);
        doc.setValue(h->path, value);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValue(HKEY key, std::string_view valueName) {
    const HiveKey* h = lookup(key);
    if (h == nullptr) return fail(ERROR_INVALID_HANDLE);
    if ((h->access & KEY_SET_VALUE) == 0 || !h->backed) return fail(ERROR_ACCESS_DENIED);
    return modify(*h, [&](HiveDocument& doc) {
        if (!keyThere(doc, *h)) return ERROR_KEY_DELETED;
        return doc.deleteValue(h->path, valueName) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegCloseKey(HKEY key) {
    const HiveKey* h = lookup(key);
    if (h == nullptr) return fail(ERROR_INVALID_HANDLE);
    // The predefined handles are globals: they must not reach delete, and stay usable after a
    // close.
    if (h->predefined) return ERROR_SUCCESS;
    {
        // Taken out of the set before it is freed, so lookup does not hand out a freed handle.
        std::lock_guard lock(gHandlesMutex);
        gHandles.erase(h);
    }
    delete h;
    return ERROR_SUCCESS;
}

LONG RegQueryDword(HKEY key, std::string_view valueName, DWORD* value, DWORD* type) {
    DWORD t = REG_NONE;
    std::vector<BYTE> data;
    LONG rc = RegQueryValueEx(key, valueName, &t, &data);
    if (rc != ERROR_SUCCESS) return rc;
    // Set before the type check, so that a caller refused with ERROR_UNSUPPORTED_TYPE still learns
    // the actual type.
    if (type != nullptr) *type = t;
    if (t != REG_DWORD || data.size() != 4) return fail(ERROR_UNSUPPORTED_TYPE);
    // Little-endian: 2c 01 00 00 reads as 300. The top byte is widened to DWORD first because 0x80
    // or more shifted by 24 does not fit a signed int.
    if (value != nullptr) *value = data[0] | (data[1] << 8) | (data[2] << 16) | (DWORD{data[3]} << 24);
    return ERROR_SUCCESS;
}

LONG RegSetDword(HKEY key, std::string_view valueName, DWORD value) {
    const BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                          static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    return RegSetValueEx(key, valueName, REG_DWORD, data);
}

LONG RegQueryString(HKEY key, std::string_view valueName, std::string* value, DWORD* type) {
    DWORD t = REG_NONE;
    std::vector<BYTE> data;
    LONG rc = RegQueryValueEx(key, valueName, &t, &data);
    if (rc != ERROR_SUCCESS) return rc;
    if (type != nullptr) *type = t;
    if (t != REG_SZ && t != REG_EXPAND_SZ) return fail(ERROR_UNSUPPORTED_TYPE);
    if (value != nullptr) {
        // The text ends at the first zero byte, or at the end of the data when there is none.
        std::string text(data.begin(), data.end());
        *value = text.substr(0, text.find('\0'));
    }
    return ERROR_SUCCESS;
}

LONG RegSetString(HKEY key, std::string_view valueName, std::string_view value) {
    std::vector<BYTE> data(value.begin(), value.end());
    // The terminator is part of the stored data: "abc" takes four bytes.
    data.push_back(0);
    return RegSetValueEx(key, valueName, REG_SZ, data);
}

REGSAM RegKeyAccess(HKEY key) {
    const HiveKey* h = lookup(key);
    // An invalid handle gives 0 without touching the error detail.
    return h == nullptr ? 0 : h->access;
}

std::string RegLastErrorDetail() { return tDetail; }

}  // namespace talvo::platform

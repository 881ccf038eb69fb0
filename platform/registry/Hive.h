// The registry, kept in hive files: HKEY_CURRENT_USER is the user hive, HKEY_LOCAL_MACHINE the machine
// hive (paths in HiveFile.h; the file format in docs/util.md). The calls follow the Windows registry
// functions of the same names, with narrow (UTF-8) names and the Windows result codes.
//
// Every call reads the hive file anew, and every change is written at once, atomically, under an
// exclusive lock, so several threads and processes may use the same hive. Handles are not shared between
// threads. A hive this process cannot write opens only with read access: asking for write access there
// answers ERROR_ACCESS_DENIED, and a caller may try again with KEY_READ. A hive file that does not parse
// answers ERROR_BADDB on every call and is never overwritten; RegLastErrorDetail says what is wrong.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinError.h"
#include "platform/registry/HiveFormat.h"

namespace talvo::platform {

struct HiveKey;  // an open key; the predefined roots are static objects of this type
using HKEY = HiveKey*;
using REGSAM = std::uint32_t;

extern HiveKey gHkeyClassesRoot, gHkeyCurrentUser, gHkeyLocalMachine, gHkeyUsers, gHkeyCurrentConfig;

// The predefined roots. HKEY_CLASSES_ROOT is the machine hive's Software\Classes and HKEY_CURRENT_CONFIG
// its System\CurrentControlSet\Hardware Profiles\Current; HKEY_USERS has no hive behind it (it holds
// no keys and refuses changes).
inline constexpr HKEY HKEY_CLASSES_ROOT = &gHkeyClassesRoot;
inline constexpr HKEY HKEY_CURRENT_USER = &gHkeyCurrentUser;
inline constexpr HKEY HKEY_LOCAL_MACHINE = &gHkeyLocalMachine;
inline constexpr HKEY HKEY_USERS = &gHkeyUsers;
inline constexpr HKEY HKEY_CURRENT_CONFIG = &gHkeyCurrentConfig;

// Access rights, with their Windows values.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_READ = 0x20019;  // 131097
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;  // 983103

// Dispositions of RegCreateKeyEx.
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key below key ("" opens key itself again). subKey separates components by '\';
// an empty component or a control character gives ERROR_INVALID_PARAMETER. ERROR_FILE_NOT_FOUND when
// the key does not exist; ERROR_ACCESS_DENIED when samDesired holds a write right and the hive is
// read-only. On success *result is a new handle for RegCloseKey.
LONG RegOpenKeyEx(HKEY key, std::string_view subKey, REGSAM samDesired, HKEY* result);

// Opens the key, creating it and its missing parents first. key needs KEY_CREATE_SUB_KEY. disposition
// (may be null) receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. Creating in a read-only hive
// gives ERROR_ACCESS_DENIED.
LONG RegCreateKeyEx(HKEY key, std::string_view subKey, REGSAM samDesired, HKEY* result,
                    DWORD* disposition = nullptr);

// Reads a value of key ("" names the key's default value); key needs KEY_QUERY_VALUE. type and data may
// be null. ERROR_FILE_NOT_FOUND when there is no such value, ERROR_KEY_DELETED when the key is gone.
// REG_SZ data end with a NUL; REG_DWORD data are 4 bytes, little-endian.
LONG RegQueryValueEx(HKEY key, std::string_view valueName, DWORD* type, std::vector<BYTE>* data);

// Writes a value; key needs KEY_SET_VALUE. REG_DWORD data must be 4 bytes and REG_QWORD 8, else
// ERROR_INVALID_PARAMETER.
LONG RegSetValueEx(HKEY key, std::string_view valueName, DWORD type, std::span<const BYTE> data);

LONG RegDeleteValue(HKEY key, std::string_view valueName);

// Closes a handle of RegOpenKeyEx or RegCreateKeyEx; the predefined roots need no closing.
// ERROR_INVALID_HANDLE for null or a handle already closed.
LONG RegCloseKey(HKEY key);

// Typed shorthands. The readers answer ERROR_UNSUPPORTED_TYPE when the value has another type
// (*type, when given, receives the type it has).
LONG RegQueryDword(HKEY key, std::string_view valueName, DWORD* value, DWORD* type = nullptr);
LONG RegSetDword(HKEY key, std::string_view valueName, DWORD value);
LONG RegQueryString(HKEY key, std::string_view valueName, std::string* value, DWORD* type = nullptr);
LONG RegSetString(HKEY key, std::string_view valueName, std::string_view value);

// The access rights a handle was opened with (KEY_ALL_ACCESS for the predefined roots).
REGSAM RegKeyAccess(HKEY key);

// What went wrong in this thread's last failing call that touched a hive file ("" when the code says
// it all), for example "/home/u/.config/talvo/user.reg:3: value line outside a key".
std::string RegLastErrorDetail();

// A handle that closes itself.
class RegKey {
  public:
    RegKey() = default;
    explicit RegKey(HKEY key) : key_(key) {}
    ~RegKey() { reset(); }
    RegKey(RegKey&& other) noexcept : key_(other.release()) {}
    RegKey& operator=(RegKey&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    HKEY get() const { return key_; }
    HKEY* out() {
        reset();
        return &key_;
    }
    HKEY release() {
        HKEY k = key_;
        key_ = nullptr;
        return k;
    }
    void reset(HKEY key = nullptr) {
        if (key_ != nullptr) RegCloseKey(key_);
        key_ = key;
    }
    explicit operator bool() const { return key_ != nullptr; }

  private:
    HKEY key_ = nullptr;
};

}  // namespace talvo::platform

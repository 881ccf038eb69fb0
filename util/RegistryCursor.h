// A position in the registry: a root and a key below it, with the operations the settings need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/registry/Hive.h"

namespace talvo {

class RegistryCursor {
  public:
    // path: a root name ("HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    // "HKEY_CURRENT_CONFIG") and the components of an existing key, separated by "/" or "\".
    // "" stands on HKEY_LOCAL_MACHINE\Software\Talvo, creating "Talvo" when it is missing.
    // The key is opened with KEY_ALL_ACCESS, or with KEY_READ when readOnly is set or the hive cannot be
    // written. Raises TalvoException "Invalid registry root: %s" or "Invalid registry key: %s" (a key
    // that does not exist, or a ".." component), and OSException when the registry fails.
    explicit RegistryCursor(const std::string& path = "", bool readOnly = false);

    // Copies are independent: each holds its own handle on the same key.
    RegistryCursor(const RegistryCursor& other);
    RegistryCursor& operator=(const RegistryCursor& other);
    RegistryCursor(RegistryCursor&&) noexcept = default;
    RegistryCursor& operator=(RegistryCursor&&) noexcept = default;
    ~RegistryCursor() = default;

    // Moves the cursor down into subKey (components separated by "/" or "\"), creating it when missing.
    void descend(const std::string& subKey);
    // Whether subKey exists below the current key.
    bool keyExists(const std::string& subKey) const;
    // Creates subKey below the current key, component by component, parent first; nothing when it
    // exists. Raises TalvoException "RegistryCursor::createKey - invalid internal state at %s key %s"
    // without an open key, "Write access to registry key %s\%s not granted" on a read-only cursor, and
    // OSException when the registry refuses. Logs "Created new registry key: %s\%s" for each new key.
    void createKey(const std::string& subKey);

    // Value names may carry key components before their last "/" or "\"; reads then look into that
    // key (without creating it) and writes descend into it (creating it).
    bool valueExists(const std::string& name) const;
    // A REG_DWORD value. Another type raises TalvoException
    // "Value %s\%s has type %s (should be REG_DWORD)"; a missing value or a failing registry call
    // raises OSException.
    std::uint32_t readNumber(const std::string& name) const;
    // readNumber() != 0.
    bool readBool(const std::string& name) const;
    // Writes a REG_DWORD value; OSException when the registry refuses (ERROR_ACCESS_DENIED when
    // read-only).
    void writeNumber(const std::string& name, std::uint32_t value);

    // "REG_BINARY", "REG_DWORD", "REG_SZ", "REG_MULTI_SZ", "REG_EXPAND_SZ", or
    // "unknown registry type: %d".
    static std::string ValueTypeName(std::uint32_t dwType);

    const std::string& rootName() const { return fRootName; }
    // The path of the current key below the root, components separated by "\".
    const std::string& current() const { return fCurrent; }
    platform::REGSAM access() const { return fAccess; }
    bool isReadOnly() const { return fAccess == platform::KEY_READ; }

  private:
    RegistryCursor(platform::HKEY root, std::string rootName, std::string current, platform::RegKey key,
                   platform::REGSAM access);

    void requireKey(const char* operation, const std::string& subKey) const;
    // A read-only cursor on the key part of a value name, without creating it; nullopt when that key
    // is missing.
    std::optional<RegistryCursor> lookInto(const std::string& keyPart) const;
    std::string fullName(const std::string& subKey) const;

    platform::HKEY fRoot = nullptr;
    std::string fRootName;
    std::string fCurrent;
    platform::RegKey fKey;
    platform::REGSAM fAccess = platform::KEY_ALL_ACCESS;
};

}  // namespace talvo

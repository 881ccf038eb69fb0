// The contents of one hive file: keys with typed values, and the text form they are stored in.
// Pure: no files, no process state. The text form is described in docs/util.md.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::platform {

using BYTE = std::uint8_t;

// Value types, with their Windows numbers.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_QWORD = 11;

struct HiveValue {
    std::string name;  // as first written; looked up without regard to ASCII case
    std::uint32_t type = REG_NONE;
    std::vector<BYTE> data;  // REG_SZ: the text's bytes and a terminating NUL; REG_DWORD: 4 bytes, LE
};

struct HiveKeyData {
    std::string path;                         // components joined by '\', as first written
    std::map<std::string, HiveValue> values;  // by lower-cased name
};

// Key paths are relative to the hive's root: "" is the root, "Software\Talvo" a key two levels down.
// Names compare without regard to ASCII case. The root and "Software" always exist.
class HiveDocument {
  public:
    HiveDocument();

    bool keyExists(std::string_view path) const;
    // Creates the key and every missing parent; answers whether the key itself was new.
    bool createKey(std::string_view path);
    // nullptr when the key or the value does not exist.
    const HiveValue* findValue(std::string_view keyPath, std::string_view name) const;
    // The key must exist; answers false (and changes nothing) when it does not.
    bool setValue(std::string_view keyPath, HiveValue value);
    // Answers whether there was such a value.
    bool deleteValue(std::string_view keyPath, std::string_view name);

    const std::map<std::string, HiveKeyData>& keys() const { return keys_; }

  private:
    std::map<std::string, HiveKeyData> keys_;  // by lower-cased path
};

// Lower-cases ASCII letters; the key for the maps above.
std::string foldCase(std::string_view text);

// Splits a '\'-separated key path into components; nullopt when a component is empty or holds a
// control character (a path that cannot name a key). "" gives no components.
std::optional<std::vector<std::string>> splitKeyPath(std::string_view path);

struct HiveParseResult {
    bool ok = true;
    int line = 0;         // 1-based line of the first fault
    std::string message;  // what is wrong there
};

// Reads the text form; on a fault the document is left as it was and the result says where.
HiveParseResult parseHive(std::string_view text, HiveDocument& out);
// The text form of a document; parseHive reads it back to an equal document.
std::string serializeHive(const HiveDocument& doc);

}  // namespace talvo::platform

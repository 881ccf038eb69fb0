/*
 * Turns hive text into a HiveDocument and back. parseHive cuts the text into lines, remembers the
 * current key section and hands the part after '=' to parseData, which works through LineParser;
 * serializeHive walks the keys and lets writeData choose a notation. The two directions have to
 * agree: what writeData emits, parseData must read back to the same type and bytes. The document
 * maps case-folded full paths to keys, and each key maps case-folded names to values, while the
 * spelling first used is kept for output.
 */
#include "platform/registry/HiveFormat.h"

#include <cstdio>
#include <utility>

namespace talvo::platform {

namespace {

constexpr std::string_view kHeader = "TALVO-HIVE 1";
// Tells another version from another kind of file: "TALVO-HIVE 2" fails the full comparison but
// matches this word, so it is reported as an unsupported version.
constexpr std::string_view kHeaderWord = "TALVO-HIVE";

// Takes an unsigned char because plain char may be signed, and UTF-8 bytes from 0x80 up would then
// be negative and pass for control characters.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A trailing '\r' goes too, so files with CRLF line ends parse.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

void skipBlanks(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

bool consume(std::string_view& s, std::string_view word) {
    if (s.substr(0, word.size()) != word) return false;
    s.remove_prefix(word.size());
    return true;
}

// Line-level parser: each step takes its part off the front of the rest of the line and answers
// false with a message on a fault.
class LineParser {
  public:
    // Holds only a view, so the text must outlive the parser. Callers move to another position by
    // assigning a new LineParser, which also drops any earlier error.
    explicit LineParser(std::string_view rest) : rest_(rest) {}

    std::string_view rest() const { return rest_; }
    const std::string& error() const { return error_; }

    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    // Decodes up to the closing quote and leaves rest_ just after it: "a\x41\n" gives a, A and a
    // line feed. A lone backslash at the end of the line counts as an unterminated string.
    bool quoted(std::string& out) {
        if (!consume(rest_, "\"")) return fail("expected a double quote");
        out.clear();
        while (!rest_.empty()) {
            char c = rest_.front();
            rest_.remove_prefix(1);
            if (c == '"') return true;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (rest_.empty()) break;
            char e = rest_.front();
            rest_.remove_prefix(1);
            switch (e) {
                case '\\': out.push_back('\\'); break;
                case '"': out.push_back('"'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'x': {
                    int hi = rest_.size() >= 2 ? hexDigit(rest_[0]) : -1;
                    int lo = rest_.size() >= 2 ? hexDigit(rest_[1]) : -1;
                    if (hi < 0 || lo < 0) return fail("\\x needs two hex digits");
                    out.push_back(static_cast<char>(hi * 16 + lo));
                    rest_.remove_prefix(2);
                    break;
                }
                default: return fail(std::string("unknown escape \\") + e);
            }
        }
        return fail("unterminated string");
    }

    bool hexNumber(size_t maxDigits, std::uint64_t& out) {
        size_t n = 0;
        out = 0;
        while (n < rest_.size() && hexDigit(rest_[n]) >= 0) out = out * 16 + hexDigit(rest_[n++]);
        // A run that is too long may have pushed high bits out of the number, but it is refused
        // here. Leading zeros count as digits, so nine digits fail for a dword even when the value
        // would fit.
        if (n == 0 || n > maxDigits)
            return fail("expected 1 to " + std::to_string(maxDigits) + " hex digits");
        rest_.remove_prefix(n);
        return true;
    }

    bool hexBytes(std::vector<BYTE>& out) {
        out.clear();
        skipBlanks(rest_);
        // No bytes at all is valid, since writeData emits that for empty data. After a comma a
        // byte must follow, so "01," fails.
        if (rest_.empty()) return true;
        for (;;) {
            skipBlanks(rest_);
            if (rest_.size() < 2 || hexDigit(rest_[0]) < 0 || hexDigit(rest_[1]) < 0)
                return fail("expected a byte of two hex digits");
            out.push_back(static_cast<BYTE>(hexDigit(rest_[0]) * 16 + hexDigit(rest_[1])));
            rest_.remove_prefix(2);
            skipBlanks(rest_);
            if (!consume(rest_, ",")) return true;
        }
    }

    bool decimal(std::uint32_t& out) {
        size_t n = 0;
        std::uint64_t v = 0;
        // v is at most 0xFFFFFFFF before each step, so one more digit cannot overflow 64 bits. For
        // 4294967296 the tenth digit takes v past the limit, the loop stops and the test below
        // refuses it.
        while (n < rest_.size() && rest_[n] >= '0' && rest_[n] <= '9' && v <= 0xFFFFFFFFu)
            v = v * 10 + (rest_[n++] - '0');
        if (n == 0 || v > 0xFFFFFFFFu) return fail("expected a type number");
        out = static_cast<std::uint32_t>(v);
        rest_.remove_prefix(n);
        return true;
    }

    bool end() {
        skipBlanks(rest_);
        return rest_.empty() || fail("unexpected text after the value");
    }

  private:
    std::string_view rest_;
    std::string error_;
};

void appendText(std::vector<BYTE>& data, const std::string& text) {
    data.insert(data.end(), text.begin(), text.end());
    data.push_back(0);
}

// Expects a fresh value, since the number and string branches append to data. On a fault the
// message stays in p, where parseHive picks it up.
bool parseData(LineParser& p, HiveValue& value) {
    std::string_view r = p.rest();
    std::uint64_t number = 0;
    std::string text;
    // On a match r moves past the word and p starts there; otherwise both stay put, so the next
    // word can be tried.
    auto after = [&](std::string_view word) {
        if (!consume(r, word)) return false;
        p = LineParser(r);
        return true;
    };
    if (after("dword:")) {
        if (!p.hexNumber(8, number)) return false;
        value.type = REG_DWORD;
        // Least significant byte first: dword:201 is 0x201 and gives the bytes 01 02 00 00.
        for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<BYTE>(number >> (8 * i)));
    } else if (after("qword:")) {
        if (!p.hexNumber(16, number)) return false;
        value.type = REG_QWORD;
        for (int i = 0; i < 8; ++i) value.data.push_back(static_cast<BYTE>(number >> (8 * i)));
    } else if (bool plain = after("sz:"); plain || after("expand_sz:")) {
        value.type = plain ? REG_SZ : REG_EXPAND_SZ;
        if (!p.quoted(text)) return false;
        appendText(value.data, text);
    } else if (after("multi_sz:")) {
        value.type = REG_MULTI_SZ;
        skipBlanks(r);
        p = LineParser(r);
        bool first = true;
        // Testing the trimmed rest lets trailing blanks end the list, and an empty list is
        // allowed. "a","b" gives 61 00 62 00 00, the last byte coming from the push after the
        // loop.
        while (!trim(p.rest()).empty()) {
            if (!first) {
                std::string_view rest = p.rest();
                skipBlanks(rest);
                if (!consume(rest, ",")) return p.fail("expected a comma between strings");
                skipBlanks(rest);
                p = LineParser(rest);
            }
            if (!p.quoted(text)) return false;
            // An empty string would put its NUL where the end of the list is expected.
            if (text.empty()) return p.fail("a multi_sz string must not be empty");
            appendText(value.data, text);
            first = false;
        }
        value.data.push_back(0);
    } else if (after("hex:")) {
        value.type = REG_BINARY;
        if (!p.hexBytes(value.data)) return false;
    } else if (after("hex(")) {
        // This form names the type by number, which serves types without a word of their own and
        // data that do not fit their type's usual notation.
        std::uint32_t type = 0;
        if (!p.decimal(type)) return false;
        std::string_view rest = p.rest();
        if (!consume(rest, "):")) return p.fail("expected \"):\" after the type number");
        p = LineParser(rest);
        value.type = type;
        if (!p.hexBytes(value.data)) return false;
    } else {
        return p.fail("unknown value type");
    }
    return p.end();
}

// Escapes what quoted would misread and what parseHive would refuse: a raw line feed would split
// the line, and most other control characters fail its check. Byte 0x07 becomes \x07, while bytes
// from 0x80 up pass unchanged.
void writeQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (unsigned char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (isControl(c)) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

// The strings of REG_SZ-shaped data (one text, one NUL at the end) or nullopt.
std::optional<std::string> singleText(const std::vector<BYTE>& data) {
    if (data.empty() || data.back() != 0) return std::nullopt;
    std::string text(data.begin(), data.end() - 1);
    if (text.find('\0') != std::string::npos) return std::nullopt;
    return text;
}

// The strings of REG_MULTI_SZ-shaped data (non-empty texts, each with its NUL, then one more NUL).
std::optional<std::vector<std::string>> multiText(const std::vector<BYTE>& data) {
    if (data.empty() || data.back() != 0) return std::nullopt;
    std::vector<std::string> texts;
    std::string current;
    // The loop leaves out the last byte, the list's own NUL, so a single 00 gives an empty list.
    for (size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] != 0) {
            current.push_back(static_cast<char>(data[i]));
        } else {
            // parseData refuses empty strings in a list, so such data must go out as hex instead.
            if (current.empty()) return std::nullopt;
            texts.push_back(std::move(current));
            current.clear();
        }
    }
    // Leftover text means the list's own NUL was absent: 61 00 is refused, 61 00 00 gives one
    // string.
    if (!current.empty()) return std::nullopt;
    return texts;
}

std::uint64_t littleEndian(const std::vector<BYTE>& data) {
    std::uint64_t v = 0;
    // Starts at the last byte, the most significant one: 01 02 00 00 gives 0x201. The result has
    // room for eight bytes, and writeData passes four or eight.
    for (size_t i = data.size(); i-- > 0;) v = (v << 8) | data[i];
    return v;
}

void writeHexBytes(std::string& out, const std::vector<BYTE>& data) {
    char buf[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buf, sizeof buf, i == 0 ? "%02x" : ",%02x", data[i]);
        out += buf;
    }
}

// Uses a readable notation only when the data have exactly the shape parseData would rebuild from
// it. Anything else goes out as hex with its type, so no byte is lost: a REG_DWORD of three bytes
// takes the last branch.
void writeData(std::string& out, const HiveValue& v) {
    char buf[32];
    if (v.type == REG_DWORD && v.data.size() == 4) {
        std::snprintf(buf, sizeof buf, "dword:%08llx", static_cast<unsigned long long>(littleEndian(v.data)));
        out += buf;
        return;
    }
    if (v.type == REG_QWORD && v.data.size() == 8) {
        std::snprintf(buf, sizeof buf, "qword:%016llx",
                      static_cast<unsigned long long>(littleEndian(v.data)));
        out += buf;
        return;
    }
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) {
        if (auto text = singleText(v.data)) {
            out += v.type == REG_SZ ? "sz:" : "expand_sz:";
            writeQuoted(out, *text);
            return;
        }
    }
    if (v.type == REG_MULTI_SZ) {
        if (auto texts = multiText(v.data)) {
            out += "multi_sz:";
            for (size_t i = 0; i < texts->size(); ++i) {
                if (i > 0) out += ",";
                writeQuoted(out, (*texts)[i]);
            }
            return;
        }
    }
    if (v.type == REG_BINARY) {
        out += "hex:";
    } else {
        std::snprintf(buf, sizeof buf, "hex(%u):", v.type);
        out += buf;
    }
    writeHexBytes(out, v.data);
}

}  // namespace

// Folds only A to Z, so the result does not depend on the locale and UTF-8 sequences stay whole.
// Names that differ in the case of an accented letter therefore remain different.
std::string foldCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// "Software\Talvo" gives two parts; an empty path gives none and means the root. A leading,
// trailing or doubled backslash makes an empty part and so gives nullopt.
std::optional<std::vector<std::string>> splitKeyPath(std::string_view path) {
    std::vector<std::string> parts;
    if (path.empty()) return parts;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('\\', start);
        std::string_view part =
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty()) return std::nullopt;
        for (unsigned char c : part) {
            if (isControl(c)) return std::nullopt;
        }
        parts.emplace_back(part);
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

HiveDocument::HiveDocument() {
    // The root and Software exist from the start, which lets serializeHive leave both out while
    // they hold no values.
    keys_[""] = HiveKeyData{"", {}};
    keys_["software"] = HiveKeyData{"Software", {}};
}

bool HiveDocument::keyExists(std::string_view path) const { return keys_.count(foldCase(path)) != 0; }

// False covers both an invalid path and a key that was already there, so a caller that must tell
// them apart checks with splitKeyPath first, as parseHive does.
bool HiveDocument::createKey(std::string_view path) {
    auto parts = splitKeyPath(path);
    if (!parts) return false;
    std::string current;
    bool created = false;
    for (const auto& part : *parts) {
        if (!current.empty()) current += '\\';
        current += part;
        // try_emplace leaves an existing key with its spelling and values. created is overwritten
        // in each round, so the answer concerns the last component: "Software\A\B" on a new
        // document adds two keys and returns true, and a second call returns false.
        auto [it, inserted] = keys_.try_emplace(foldCase(current), HiveKeyData{current, {}});
        created = inserted;
    }
    return created;
}

// The pointer leads into the document, so use it before the document is changed or destroyed.
const HiveValue* HiveDocument::findValue(std::string_view keyPath, std::string_view name) const {
    auto key = keys_.find(foldCase(keyPath));
    if (key == keys_.end()) return nullptr;
    auto value = key->second.values.find(foldCase(name));
    return value == key->second.values.end() ? nullptr : &value->second;
}

bool HiveDocument::setValue(std::string_view keyPath, HiveValue value) {
    auto key = keys_.find(foldCase(keyPath));
    if (key == keys_.end()) return false;
    auto& values = key->second.values;
    auto folded = foldCase(value.name);
    auto existing = values.find(folded);
    // An overwritten value keeps its first spelling: after Color, setting COLOR replaces type and
    // data, but the file still shows Color.
    if (existing != values.end()) value.name = existing->second.name;
    values[folded] = std::move(value);
    return true;
}

bool HiveDocument::deleteValue(std::string_view keyPath, std::string_view name) {
    auto key = keys_.find(foldCase(keyPath));
    return key != keys_.end() && key->second.values.erase(foldCase(name)) != 0;
}

// Fills a document of its own and moves it to out only at the end, so a fault leaves out
// unchanged. Line numbers start at 1 and count blank and comment lines too.
HiveParseResult parseHive(std::string_view text, HiveDocument& out) {
    HiveDocument doc;
    // No value means that no key line has come yet, while an empty string is the root section
    // "[]"; the two must stay distinct.
    std::optional<std::string> section;
    bool headerSeen = false;
    int lineNo = 0;
    auto fault = [&](std::string message) { return HiveParseResult{false, lineNo, std::move(message)}; };
    while (!text.empty()) {
        ++lineNo;
        size_t nl = text.find('\n');
        std::string_view raw = text.substr(0, nl);
        // The last line may lack a line feed; it then takes the whole rest, and text becomes
        // empty.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        for (unsigned char c : raw) {
            if (isControl(c) && c != '\t' && c != '\r') return fault("control character in the file");
        }
        std::string_view line = trim(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (!headerSeen) {
            if (line == kHeader) {
                headerSeen = true;
                continue;
            }
            if (line.substr(0, kHeaderWord.size()) == kHeaderWord) return fault("unsupported hive version");
            return fault("missing header \"TALVO-HIVE 1\"");
        }
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 2) return fault("key line without closing ']'");
            std::string_view path = line.substr(1, line.size() - 2);
            if (!splitKeyPath(path)) return fault("invalid key name");
            // A section that appears twice adds to the same key, so a false answer is no fault
            // here.
            doc.createKey(path);
            section = std::string(path);
            continue;
        }
        if (!section) return fault("value line outside a key");
        LineParser p(line);
        HiveValue value;
        // '@' leaves value.name empty, just as the quoted name "" does; both mean the key's
        // default value.
        if (line.front() == '@') {
            std::string_view rest = line.substr(1);
            p = LineParser(rest);
        } else if (!p.quoted(value.name)) {
            return fault(p.error());
        }
        std::string_view rest = p.rest();
        skipBlanks(rest);
        if (!consume(rest, "=")) return fault("expected '=' after the value name");
        skipBlanks(rest);
        p = LineParser(rest);
        if (!parseData(p, value)) return fault(p.error());
        // The key exists because its section line created it. When a name comes twice, the later
        // data win.
        doc.setValue(*section, std::move(value));
    }
    out = std::move(doc);
    return {};
}

std::string serializeHive(const HiveDocument& doc) {
    std::string out;
    out += kHeader;
    out += "\n; Talvo registry hive: one [key] section per key, its values below as \"name\"=type:data.\n";
    for (const auto& [folded, key] : doc.keys()) {
        // The HiveDocument constructor makes these two again, so they can be left out when empty.
        // Other empty keys need their section line, since a key without subkeys has no other trace
        // in the text.
        if (key.values.empty() && (folded.empty() || folded == "software")) continue;
        out += "\n[";
        out += key.path;
        out += "]\n";
        for (const auto& [vfolded, value] : key.values) {
            if (value.name.empty()) {
                out += "@";
            } else {
                writeQuoted(out, value.name);
            }
            out += "=";
            writeData(out, value);
            out += "\n";
        }
    }
    return out;
}

}  // namespace talvo::platform

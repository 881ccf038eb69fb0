// The text form of a registry hive: whatever parses must come back unchanged through serialisation,
// and the serialised text must read back to the same text again (round trip).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/registry/HiveFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace talvo::platform;
    HiveDocument first;
    if (!parseHive(fuzz::as_text(data, size), first).ok) return 0;
    const std::string text = serializeHive(first);
    HiveDocument second;
    const HiveParseResult again = parseHive(text, second);
    if (!again.ok) std::abort();  // the writer made text its own reader refuses
    if (serializeHive(second) != text) std::abort();
    if (second.keys().size() != first.keys().size()) std::abort();
    for (const auto& [path, key] : first.keys()) {
        for (const auto& [name, value] : key.values) {
            const HiveValue* read = second.findValue(key.path, value.name);
            if (!read || read->type != value.type || read->data != value.data) std::abort();
        }
    }
    return 0;
}

// The pattern-space description that createDoc reads (Xerces-C DOM), entities included.
#include <cstdint>

#include "front/PatternSpace.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::write_file("space.xml", fuzz::as_text(data, size));
    talvo::PatternSpace space;
    space.ParseFile(path);
    return 0;
}

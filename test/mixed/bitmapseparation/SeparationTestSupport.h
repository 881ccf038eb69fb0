// Helpers of the separation tests: ASCII85 in and out of strings, and running the separation on text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "lib/OutputSink.h"
#include "mixed/bitmapseparation/Ascii85.h"
#include "mixed/bitmapseparation/BitmapSeparation.h"

namespace dotra::test {

class StringStage : public ByteStage {
  public:
    void write(std::span<const std::uint8_t> bytes) override { text.append(bytes.begin(), bytes.end()); }
    void finish() override { finished = true; }
    std::string text;
    bool finished = false;
};

inline std::string a85_encode(const std::vector<std::uint8_t>& bytes) {
    StringStage out;
    Ascii85Encoder encoder(out);
    encoder.write(bytes);
    encoder.finish();
    return out.text;
}

// Decodes up to "~>"; the status of the decoder is stored in `status` when given.
inline std::vector<std::uint8_t> a85_decode(const std::string& text,
                                            Ascii85Decoder::Status* status = nullptr) {
    StringStage bytes, lines;
    Ascii85Decoder decoder(bytes, lines);
    std::size_t used = 0;
    auto s = decoder.feed(text, used);
    if (s == Ascii85Decoder::Status::more) s = decoder.end_of_text();
    if (status) *status = s;
    return {bytes.text.begin(), bytes.text.end()};
}

struct Separated {
    SeparationResult result;
    std::string text;
};

inline Separated separate_text(const std::string& body, InkRule rule,
                               SeparationPass pass = SeparationPass::write) {
    std::string copy = body;
    std::FILE* file = fmemopen(copy.data(), copy.size(), "r");
    StringSink sink;
    Separated s;
    s.result = separate_bitmaps(file, sink, rule, pass);
    std::fclose(file);
    s.text = sink.text();
    return s;
}

// The bytes of the first converted image in separated text: between the "colorimage" line and "~>".
inline std::vector<std::uint8_t> first_image_bytes(const std::string& text) {
    auto start = text.find("colorimage\n");
    if (start == std::string::npos) return {};
    start += 11;
    auto end = text.find("~>", start);
    return a85_decode(text.substr(start, end + 2 - start));
}

}  // namespace dotra::test

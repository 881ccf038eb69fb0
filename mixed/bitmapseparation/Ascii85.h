// ASCII85 as PostScript's ASCII85Encode and ASCII85Decode filters define it, as streaming stages.
#pragma once

#include <cstdint>
#include <string_view>

#include "mixed/bitmapseparation/Stage.h"

namespace dotra {

// Encodes the bytes it is given: four bytes become five characters '!'..'u' (most significant first),
// a group of four zero bytes becomes "z". finish() writes a partial group of k bytes as the first k + 1
// characters of the group padded with zero bytes; it writes no "~>" (the caller ends the data).
// The text never holds "*EOD*" (the end mark of the forms' streams): a line feed breaks it.
class Ascii85Encoder : public ByteStage {
  public:
    explicit Ascii85Encoder(ByteStage& next) : next_(next) {}

    void write(std::span<const std::uint8_t> bytes) override;
    void finish() override;

  private:
    void put_group();
    void emit(char c);

    static constexpr std::uint32_t kEodHead = 0x2a454f44;  // "*EOD", the last four characters

    ByteStage& next_;
    std::uint32_t group_ = 0;
    int count_ = 0;
    std::uint32_t tail_ = 0;  // the last four characters written
    char out_[4096];
    std::size_t out_used_ = 0;
    void flush_out();
};

// Decodes ASCII85 text, handing the bytes to `bytes` and every line feed of the text to `line_feeds`
// at once. Characters other than digits, "z", "~" and line feeds are skipped. Data ends at "~>".
class Ascii85Decoder {
  public:
    enum class Status { more, done, z_inside_group, bad_tilde };

    Ascii85Decoder(ByteStage& bytes, ByteStage& line_feeds) : bytes_(bytes), line_feeds_(line_feeds) {}

    // Decodes from text until "~>" or an error. `used` is set to the number of characters taken (the
    // "~>" included). After done or an error, further calls take nothing and repeat the status.
    Status feed(std::string_view text, std::size_t& used);

    // The text ended without "~>": the final partial group is decoded as at "~>". Returns done, or the
    // error already found.
    Status end_of_text();

    // The detail text of an error status.
    static const char* describe(Status status);

  private:
    void digit(int value);
    void end_group();
    void flush_bytes();

    ByteStage& bytes_;
    ByteStage& line_feeds_;
    Status status_ = Status::more;
    std::uint32_t group_ = 0;
    int digits_ = 0;
    bool tilde_ = false;
    std::uint8_t out_[4096];
    std::size_t out_used_ = 0;
};

}  // namespace dotra

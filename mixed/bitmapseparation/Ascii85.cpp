/*
 * Converts bytes to ASCII85 text and back, in pieces of whatever size the callers supply. The
 * encoder gathers four bytes into a group and writes five digits; an incomplete group waits across
 * write calls until finish, which must follow the last write. The decoder likewise keeps its group
 * and a pending '~' between feed calls, and ends at "~>" or through end_of_text. Both collect
 * output in a small buffer that is flushed before a call returns, except when decoding stops on an
 * error.
 */
#include "mixed/bitmapseparation/Ascii85.h"

namespace dotra {

void Ascii85Encoder::flush_out() {
    next_.write_text({out_, out_used_});
    out_used_ = 0;
}

void Ascii85Encoder::emit(char c) {
    // "*EOD*" ends the reusable streams of forms: a line feed (ignored by any ASCII85 decoder) keeps it
    // out of the data.
    if (c == '*' && tail_ == kEodHead) out_[out_used_++] = '\n';
    // The newest character sits in the low byte. The history runs on across groups and write
    // calls, so a marker split between them is still noticed.
    tail_ = (tail_ << 8) | static_cast<unsigned char>(c);
    out_[out_used_++] = c;
}

void Ascii85Encoder::put_group() {
    // Ten is the worst case: five digits, each with a line feed in front.
    if (out_used_ + 10 > sizeof out_) flush_out();
    if (group_ == 0) {
        emit('z');
        return;
    }
    char digits[5];
    std::uint32_t v = group_;
    for (int i = 4; i >= 0; --i) {
        // The remainders come lowest digit first, so the array is filled from its end. The bytes
        // "Man " (0x4D616E20) give 24, 73, 80, 78, 61, written as "9jqo^".
        digits[i] = static_cast<char>('!' + v % 85);
        v /= 85;
    }
    for (char d : digits) emit(d);
}

void Ascii85Encoder::write(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        group_ = (group_ << 8) | b;
        if (++count_ == 4) {
            put_group();
            group_ = 0;
            count_ = 0;
        }
    }
    // Keep the ordering with text that other stages write to the same destination.
    flush_out();
}

void Ascii85Encoder::finish() {
    if (count_ > 0) {
        // Moves the 1 to 3 remaining bytes to the top and fills up with zeros; count_ + 1 digits
        // are then enough. The single byte 0x41 becomes 0x41000000 and is written as "5l". A zero
        // remainder is not shortened to 'z', which stands for four whole bytes.
        std::uint32_t v = group_ << (8 * (4 - count_));
        char digits[5];
        for (int i = 4; i >= 0; --i) {
            digits[i] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        if (out_used_ + 10 > sizeof out_) flush_out();
        for (int i = 0; i <= count_; ++i) emit(digits[i]);
        group_ = 0;
        count_ = 0;
    }
    flush_out();
}

void Ascii85Decoder::flush_bytes() {
    if (out_used_ > 0) bytes_.write({out_, out_used_});
    out_used_ = 0;
}

void Ascii85Decoder::digit(int value) {
    group_ = group_ * 85 + static_cast<std::uint32_t>(value);
    if (++digits_ == 5) {
        if (out_used_ + 4 > sizeof out_) flush_bytes();
        for (int shift = 24; shift >= 0; shift -= 8)
            out_[out_used_++] = static_cast<std::uint8_t>(group_ >> shift);
        group_ = 0;
        digits_ = 0;
    }
}

void Ascii85Decoder::end_group() {
    // A final group of k digits (2..4) stands for k - 1 bytes: pad with the highest digit and keep the
    // leading bytes. A single digit carries no byte.
    if (digits_ >= 2) {
        int k = digits_;
        // For "5l" the digits 20, 75 are padded to 0x41028C2F, whose top byte is 0x41 again.
        // Padding with zeros would give 0x40.
        for (int i = k; i < 5; ++i) group_ = group_ * 85 + 84;
        if (out_used_ + 4 > sizeof out_) flush_bytes();
        for (int i = 0; i < k - 1; ++i) out_[out_used_++] = static_cast<std::uint8_t>(group_ >> (24 - 8 * i));
    }
    group_ = 0;
    digits_ = 0;
    flush_bytes();
}

// On return, used counts the characters consumed: past the '>' when done, or up to the offending
// character on an error. Once the status is no longer more, further calls consume nothing and
// repeat it.
Ascii85Decoder::Status Ascii85Decoder::feed(std::string_view text, std::size_t& used) {
    used = 0;
    if (status_ != Status::more) return status_;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        // The flag is a member, so "~" at the end of one piece and ">" at the start of the next
        // still match.
        if (tilde_) {
            if (c != '>') {
                status_ = Status::bad_tilde;
                break;
            }
            end_group();
            status_ = Status::done;
            ++i;
            break;
        }
        if (c >= '!' && c <= 'u') {
            digit(c - '!');
        } else if (c == 'z') {
            // 'z' replaces a whole group, so it is valid only between groups.
            if (digits_ != 0) {
                status_ = Status::z_inside_group;
                break;
            }
            if (out_used_ + 4 > sizeof out_) flush_bytes();
            for (int k = 0; k < 4; ++k) out_[out_used_++] = 0;
        } else if (c == '~') {
            tilde_ = true;
        } else if (c == '\n') {
            // The bytes decoded so far go out before the line feed, which keeps the two outputs in
            // order. A group still in progress stays open. Other characters outside the alphabet,
            // such as blanks, are skipped.
            flush_bytes();
            line_feeds_.write_text("\n");
        }
    }
    if (status_ == Status::more) flush_bytes();
    used = i;
    return status_;
}

// Text that ends without "~>" is accepted and its last partial group written, but a lone '~' at
// the end is an error.
Ascii85Decoder::Status Ascii85Decoder::end_of_text() {
    if (status_ != Status::more) return status_;
    if (tilde_) return status_ = Status::bad_tilde;
    end_group();
    return status_ = Status::done;
}

const char* Ascii85Decoder::describe(Status status) {
    switch (status) {
        case Status::z_inside_group: return "Error: < Inside Ascii85";
        case Status::bad_tilde: return "Error: ~ Inside Ascii85";
        default: return "";
    }
}

}  // namespace dotra

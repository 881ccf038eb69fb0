#include "commands/pattern/DotRows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace dotra {

namespace {

constexpr int kGlyphDotRuns = 84;    // 84..91: runs of 1, 2, 4, ... 128 undisplaced dots
constexpr int kGlyphBlankRuns = 92;  // 92..101: empty runs of 1, 2, 4, ... 512 grid steps
constexpr int kGlyphPairs = 4;       // 4..19
constexpr int kGlyphTriples = 20;    // 20..83

constexpr std::array<unsigned char, 239> kMultiDotCharacters = [] {
    std::array<unsigned char, 239> table{};
    std::size_t n = 0;
    for (int c = 14; c <= 255; ++c)
        if (c != '(' && c != ')' && c != '\\') table[n++] = static_cast<unsigned char>(c);
    return table;
}();

// 2 x 2 dither thresholds, indexed by 2 * (row mod 2) + (column mod 2).
constexpr std::array<int, 4> kDitherThreshold = {80, 180, 230, 130};

// Direction number of every byte: r u l d give 0..3, every other byte -1.
constexpr std::array<signed char, 256> kDirection = [] {
    std::array<signed char, 256> table{};
    table.fill(-1);
    table['r'] = 0;
    table['u'] = 1;
    table['l'] = 2;
    table['d'] = 3;
    return table;
}();

// The characters of the pair and triple glyphs by their three direction numbers (the third ignored for
// pairs), so the encoder needs one lookup per character written.
constexpr std::array<char, 64> kTripleCharacters = [] {
    std::array<char, 64> table{};
    for (int g = 0; g < 64; ++g) table[g] = static_cast<char>(kMultiDotCharacters[kGlyphTriples + g]);
    return table;
}();
constexpr std::array<char, 16> kPairCharacters = [] {
    std::array<char, 16> table{};
    for (int g = 0; g < 16; ++g) table[g] = static_cast<char>(kMultiDotCharacters[kGlyphPairs + g]);
    return table;
}();

// Two letters at once: the pair code d0 + 4 * d1 of the bytes (first, second), or -1 when either is not
// a displaced dot. Indexed by first | second << 8.
const std::array<signed char, 65536> kPairCodes = [] {
    std::array<signed char, 65536> table{};
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            table[a | b << 8] = (kDirection[a] < 0 || kDirection[b] < 0)
                                    ? static_cast<signed char>(-1)
                                    : static_cast<signed char>(kDirection[a] + 4 * kDirection[b]);
    return table;
}();

std::string_view trimmed_row(const PageDotBuffer& buffer, int r) {
    std::string_view row = buffer.row(r);
    const auto last = row.find_last_not_of(kNoDot);
    return last == std::string_view::npos ? std::string_view{} : row.substr(0, last + 1);
}

int rendered_rows(const PageDotBuffer& buffer) {
    return buffer.last_used_rows < buffer.rows ? buffer.last_used_rows : buffer.rows;
}

// Glyphs of a run: one per set bit below the largest run, then the largest run once per whole multiple.
// The run of length L needs at most bits + L / 2^bits characters, never more than L.
char* put_run(char* out, std::size_t length, int first_glyph, int bits) {
    for (int j = 0; j < bits; ++j)
        if (length & (std::size_t{1} << j)) *out++ = static_cast<char>(kMultiDotCharacters[first_glyph + j]);
    const std::size_t whole = length >> bits;
    std::memset(out, kMultiDotCharacters[first_glyph + bits], whole);
    return out + whole;
}

// The body of a row is encoded in blocks of kBlock characters (16 pairs or 16 triples) where every letter
// is a displaced dot: without a test per group, in vector code. A block function encodes blocks from p on
// while they stand and fit in the letters left, writes their characters at out and returns the number of
// letters it took (a multiple of 2 * kBlock or 3 * kBlock); the caller goes on group by group from
// there, so the text is the same whatever the blocks took.
constexpr std::size_t kBlock = 16;
using BlockEncoder = std::size_t (*)(const unsigned char* p, std::size_t letters, char* out);

std::size_t no_blocks(const unsigned char*, std::size_t, char*) { return 0; }

// Byte masks of a letter: all ones where it is r, u, l or d; compares only, which vector code has for
// bytes.
struct LetterMasks {
    unsigned char r, u, l, d;
    explicit LetterMasks(unsigned char c)
        : r(mask(c == 'r')), u(mask(c == 'u')), l(mask(c == 'l')), d(mask(c == 'd')) {}
    static unsigned char mask(bool b) { return static_cast<unsigned char>(b ? 0xff : 0); }
    unsigned char direction() const { return static_cast<unsigned char>((u & 1) | (l & 2) | (d & 3)); }
    unsigned char displaced() const { return static_cast<unsigned char>(r | u | l | d); }
};

#if defined(__SSE2__)
// SSE2 (every x86-64 processor has it): a block's letters are compared with r, u, l and d in 16 bytes at
// a time, the two direction numbers of a pair combined in its 16-bit lane and the codes packed to bytes.
bool pair_block(const unsigned char* __restrict p, char* __restrict out) {
    const __m128i r = _mm_set1_epi8('r'), u = _mm_set1_epi8('u'), l = _mm_set1_epi8('l'),
                  d = _mm_set1_epi8('d'), one = _mm_set1_epi8(1), two = _mm_set1_epi8(2),
                  three = _mm_set1_epi8(3), low = _mm_set1_epi16(0xff),
                  base = _mm_set1_epi8(kPairCharacters[0]);
    int all = 0xffff;
    __m128i codes[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * h));
        const __m128i er = _mm_cmpeq_epi8(c, r), eu = _mm_cmpeq_epi8(c, u), el = _mm_cmpeq_epi8(c, l),
                      ed = _mm_cmpeq_epi8(c, d);
        all &= _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(er, eu), _mm_or_si128(el, ed)));
        const __m128i dir = _mm_or_si128(_mm_or_si128(_mm_and_si128(eu, one), _mm_and_si128(el, two)),
                                         _mm_and_si128(ed, three));
        // Lane of a pair: first letter's number in the low byte, second's in the high byte.
        codes[h] = _mm_add_epi16(_mm_and_si128(dir, low), _mm_slli_epi16(_mm_srli_epi16(dir, 8), 2));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_add_epi8(_mm_packus_epi16(codes[0], codes[1]), base));
    return all == 0xffff;
}
#else
bool pair_block(const unsigned char* __restrict p, char* __restrict out) {
    unsigned char all = 0xff;
    for (std::size_t m = 0; m < kBlock; ++m) {
        const LetterMasks a(p[2 * m]), b(p[2 * m + 1]);
        const unsigned char twice = static_cast<unsigned char>(b.direction() + b.direction());
        out[m] = static_cast<char>(kPairCharacters[0] + a.direction() + twice + twice);
        all &= a.displaced() & b.displaced();
    }
    return all != 0;
}
#endif

std::size_t pair_blocks(const unsigned char* p, std::size_t letters, char* out) {
    std::size_t taken = 0;
    while (taken + 2 * kBlock <= letters && pair_block(p + taken, out)) {
        taken += 2 * kBlock;
        out += kBlock;
    }
    return taken;
}

#if defined(__x86_64__) || defined(__i386__)
#define DOTRA_SSSE3_BLOCKS 1
// SSSE3 (nearly every x86-64 processor since 2006, looked up at run time): r, u, l and d differ in their
// low four bits (2, 5, 12, 4), so one byte shuffle on those bits gives a letter's direction number and a
// second the only letter it can be, which a compare confirms. Pairs are combined by a multiply-add of
// neighbouring bytes, triples taken apart with shuffles.
namespace ssse3 {

#define DOTRA_SSSE3 __attribute__((target("ssse3")))

DOTRA_SSSE3 inline __m128i letter_table() {
    // Entries for other low bits hold a byte whose low bits differ from the index: never equal.
    return _mm_setr_epi8(-1, -1, 'r', -1, 'd', 'u', -1, -1, -1, -1, -1, -1, 'l', -1, -1, 0);
}
DOTRA_SSSE3 inline __m128i direction_table() {
    return _mm_setr_epi8(0, 0, 0, 0, 3, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0);
}

// The direction numbers of 16 letters, and in displaced one bit per letter that is a displaced dot.
DOTRA_SSSE3 inline __m128i directions(const unsigned char* p, std::uint64_t& displaced, int shift) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i low = _mm_and_si128(c, _mm_set1_epi8(0x0f));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(c, _mm_shuffle_epi8(letter_table(), low)));
    displaced |= static_cast<std::uint64_t>(static_cast<unsigned>(mask)) << shift;
    return _mm_shuffle_epi8(direction_table(), low);
}

// The number of leading ones of the n low bits of mask.
inline unsigned leading_letters(std::uint64_t mask, unsigned n) {
    const std::uint64_t missing = ~mask & ((std::uint64_t{1} << n) - 1);
    return missing ? static_cast<unsigned>(__builtin_ctzll(missing)) : n;
}

// One block of 32 letters at p: 16 pair characters at out (those past the first letter that is no
// displaced dot are meaningless); returns the number of letters before that one, 32 when there is none.
DOTRA_SSSE3 inline unsigned pair_block(const unsigned char* p, char* out) {
    const __m128i weights = _mm_set1_epi16(0x0401);  // first letter x 1, second x 4
    std::uint64_t displaced = 0;
    const __m128i a = directions(p, displaced, 0), b = directions(p + 16, displaced, 16);
    const __m128i codes = _mm_packus_epi16(_mm_maddubs_epi16(a, weights), _mm_maddubs_epi16(b, weights));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(codes, _mm_set1_epi8(kPairCharacters[0])));
    return leading_letters(displaced, 32);
}

// Shuffle masks that gather letter k of each of 16 triples from the 16-byte part v of 48 letters: byte i
// takes letter 3 i + k when it lies in part v, else zero.
struct TripleMasks {
    alignas(16) signed char mask[3][3][16];
};
constexpr TripleMasks kTripleMasks = [] {
    TripleMasks m{};
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 3; ++v)
            for (int i = 0; i < 16; ++i) {
                const int at = 3 * i + k - 16 * v;
                m.mask[k][v][i] = static_cast<signed char>(at >= 0 && at < 16 ? at : -128);
            }
    return m;
}();

// One block of 48 letters at p: 16 triple characters at out, as pair_block.
DOTRA_SSSE3 inline unsigned triple_block(const unsigned char* p, char* out) {
    std::uint64_t displaced = 0;
    const __m128i parts[3] = {directions(p, displaced, 0), directions(p + 16, displaced, 16),
                              directions(p + 32, displaced, 32)};
    __m128i letter[3];
    for (int k = 0; k < 3; ++k) {
        __m128i gathered = _mm_setzero_si128();
        for (int v = 0; v < 3; ++v)
            gathered = _mm_or_si128(
                gathered,
                _mm_shuffle_epi8(parts[v],
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(kTripleMasks.mask[k][v]))));
        letter[k] = gathered;
    }
    // The code d0 + 4 d1 + 16 d2 (below 64: the shifts stay inside each byte).
    const __m128i code =
        _mm_or_si128(letter[0], _mm_or_si128(_mm_slli_epi16(letter[1], 2), _mm_slli_epi16(letter[2], 4)));
    // Its character: the glyph characters skip ( and ) after code 5 and the backslash after code 55.
    const __m128i skip =
        _mm_add_epi8(_mm_and_si128(_mm_cmpgt_epi8(code, _mm_set1_epi8(5)), _mm_set1_epi8(2)),
                     _mm_and_si128(_mm_cmpgt_epi8(code, _mm_set1_epi8(55)), _mm_set1_epi8(1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_add_epi8(_mm_add_epi8(code, skip), _mm_set1_epi8(kTripleCharacters[0])));
    return leading_letters(displaced, 48);
}

// Groups of group letters from p on, block by block, up to the first letter that is no displaced dot:
// the last piece of the letters, shorter than a block, is encoded from a copy padded with zero bytes
// (no letter), so no block reads or writes beyond the letters.
template <unsigned group>
DOTRA_SSSE3 inline std::size_t blocks(const unsigned char* p, std::size_t letters, char* out) {
    constexpr unsigned block = group * kBlock;
    std::size_t taken = 0;
    for (;;) {
        unsigned good;
        if (taken + block <= letters) {
            good = group == 2 ? pair_block(p + taken, out) : triple_block(p + taken, out);
        } else {
            if (taken + group > letters) return taken;
            unsigned char last[block] = {};
            char text[kBlock];
            std::memcpy(last, p + taken, letters - taken);
            good = group == 2 ? pair_block(last, text) : triple_block(last, text);
            std::memcpy(out, text, good / group);
        }
        taken += good / group * group;
        out += good / group;
        if (good < block) return taken;
    }
}

DOTRA_SSSE3 std::size_t pair_blocks(const unsigned char* p, std::size_t letters, char* out) {
    return blocks<2>(p, letters, out);
}
DOTRA_SSSE3 std::size_t triple_blocks(const unsigned char* p, std::size_t letters, char* out) {
    return blocks<3>(p, letters, out);
}

#undef DOTRA_SSSE3

}  // namespace ssse3

// AVX2 (most x86-64 processors since 2013, looked up at run time): two blocks at once, one in each
// 128-bit half of the registers, so the shuffles of the SSSE3 blocks serve unchanged; the rest of a row
// goes to the SSSE3 blocks.
namespace avx2 {

#define DOTRA_AVX2 __attribute__((target("avx2")))

// The direction numbers of 16 letters at a (low half) and 16 at b (high half); the bits of the letters
// that are displaced dots go into a_displaced and b_displaced at shift.
DOTRA_AVX2 inline __m256i directions(const unsigned char* a, const unsigned char* b,
                                     std::uint64_t& a_displaced, std::uint64_t& b_displaced, int shift) {
    const __m256i c =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
    const __m256i low = _mm256_and_si256(c, _mm256_set1_epi8(0x0f));
    const __m256i letters = _mm256_broadcastsi128_si256(ssse3::letter_table());
    const unsigned mask =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(c, _mm256_shuffle_epi8(letters, low))));
    a_displaced |= static_cast<std::uint64_t>(mask & 0xffff) << shift;
    b_displaced |= static_cast<std::uint64_t>(mask >> 16) << shift;
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(ssse3::direction_table()), low);
}

// The letters before the first one that is no displaced dot, of two blocks of n letters each.
inline unsigned leading_letters(std::uint64_t a_displaced, std::uint64_t b_displaced, unsigned n) {
    const unsigned a = ssse3::leading_letters(a_displaced, n);
    return a < n ? a : n + ssse3::leading_letters(b_displaced, n);
}

// Two pair blocks: 64 letters at p, 32 characters at out, as ssse3::pair_block.
DOTRA_AVX2 inline unsigned pair_blocks2(const unsigned char* p, char* out) {
    const __m256i weights = _mm256_set1_epi16(0x0401);
    std::uint64_t a = 0, b = 0;
    const __m256i first = directions(p, p + 32, a, b, 0), second = directions(p + 16, p + 48, a, b, 16);
    const __m256i codes =
        _mm256_packus_epi16(_mm256_maddubs_epi16(first, weights), _mm256_maddubs_epi16(second, weights));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_add_epi8(codes, _mm256_set1_epi8(kPairCharacters[0])));
    return leading_letters(a, b, 32);
}

// Two triple blocks: 96 letters at p, 32 characters at out, as ssse3::triple_block.
DOTRA_AVX2 inline unsigned triple_blocks2(const unsigned char* p, char* out) {
    std::uint64_t a = 0, b = 0;
    const __m256i parts[3] = {directions(p, p + 48, a, b, 0), directions(p + 16, p + 64, a, b, 16),
                              directions(p + 32, p + 80, a, b, 32)};
    __m256i letter[3];
    for (int k = 0; k < 3; ++k) {
        __m256i gathered = _mm256_setzero_si256();
        for (int v = 0; v < 3; ++v)
            gathered = _mm256_or_si256(
                gathered,
                _mm256_shuffle_epi8(parts[v],
                                    _mm256_broadcastsi128_si256(_mm_load_si128(
                                        reinterpret_cast<const __m128i*>(ssse3::kTripleMasks.mask[k][v])))));
        letter[k] = gathered;
    }
    const __m256i code = _mm256_or_si256(
        letter[0], _mm256_or_si256(_mm256_slli_epi16(letter[1], 2), _mm256_slli_epi16(letter[2], 4)));
    const __m256i skip =
        _mm256_add_epi8(_mm256_and_si256(_mm256_cmpgt_epi8(code, _mm256_set1_epi8(5)), _mm256_set1_epi8(2)),
                        _mm256_and_si256(_mm256_cmpgt_epi8(code, _mm256_set1_epi8(55)), _mm256_set1_epi8(1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_add_epi8(_mm256_add_epi8(code, skip), _mm256_set1_epi8(kTripleCharacters[0])));
    return leading_letters(a, b, 48);
}

DOTRA_AVX2 std::size_t pair_blocks(const unsigned char* p, std::size_t letters, char* out) {
    std::size_t taken = 0;
    for (; taken + 64 <= letters; taken += 64, out += 32)
        if (const unsigned good = pair_blocks2(p + taken, out); good < 64) return taken + good / 2 * 2;
    return taken + ssse3::pair_blocks(p + taken, letters - taken, out);
}

DOTRA_AVX2 std::size_t triple_blocks(const unsigned char* p, std::size_t letters, char* out) {
    std::size_t taken = 0;
    for (; taken + 96 <= letters; taken += 96, out += 32)
        if (const unsigned good = triple_blocks2(p + taken, out); good < 96) return taken + good / 3 * 3;
    return taken + ssse3::triple_blocks(p + taken, letters - taken, out);
}

#undef DOTRA_AVX2

}  // namespace avx2
#endif

// The block encoders of this processor: pairs, triples.
struct BlockEncoders {
    BlockEncoder pairs, triples;
};

BlockEncoders plain_blocks() { return {pair_blocks, no_blocks}; }

BlockEncoders best_blocks() {
#if defined(DOTRA_SSSE3_BLOCKS)
    static const bool avx2 = __builtin_cpu_supports("avx2"), ssse3 = __builtin_cpu_supports("ssse3");
    if (avx2) return {avx2::pair_blocks, avx2::triple_blocks};
    if (ssse3) return {ssse3::pair_blocks, ssse3::triple_blocks};
#endif
    return plain_blocks();
}

// Writes the encoded row at out and returns its end. The text never has more characters than the row,
// so a destination of the row's size always suffices.
char* encode_multi_dot_row(char* out, std::string_view row, bool three_dots, const BlockEncoders& blocks) {
    const std::size_t size = row.size();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(row.data());
    std::size_t i = 0;
    for (;;) {
        // The body of a row: whole groups of displaced dots, blocks first, then one table lookup per
        // group.
        if (three_dots) {
            const std::size_t taken = blocks.triples(p + i, size - i, out);
            i += taken;
            out += taken / 3;
            while (i + 2 < size) {
                const int d0 = kDirection[p[i]], d1 = kDirection[p[i + 1]], d2 = kDirection[p[i + 2]];
                if ((d0 | d1 | d2) < 0) break;
                *out++ = kTripleCharacters[d0 + 4 * d1 + 16 * d2];
                i += 3;
            }
        } else {
            const std::size_t taken = blocks.pairs(p + i, size - i, out);
            i += taken;
            out += taken / 2;
            while (i + 1 < size) {
                const int pair = kPairCodes[p[i] | p[i + 1] << 8];
                if (pair < 0) break;
                *out++ = kPairCharacters[pair];
                i += 2;
            }
        }
        if (i >= size) break;
        const int d0 = kDirection[p[i]];
        if (d0 >= 0) {
            const int d1 = i + 1 < size ? kDirection[p[i + 1]] : -1;
            if (d1 >= 0) {
                const int d2 = three_dots && i + 2 < size ? kDirection[p[i + 2]] : -1;
                if (d2 >= 0) {
                    *out++ = kTripleCharacters[d0 + 4 * d1 + 16 * d2];
                    i += 3;
                } else {
                    *out++ = kPairCharacters[d0 + 4 * d1];
                    i += 2;
                }
            } else {
                *out++ = static_cast<char>(kMultiDotCharacters[d0]);
                i += 1;
            }
            continue;
        }
        const unsigned char c = p[i];
        if (c == kNoDot || c == kNullDot) {
            std::size_t end = i + 1;
            while (end < size && p[end] == c) ++end;
            out = c == kNoDot ? put_run(out, end - i, kGlyphBlankRuns, 9)
                              : put_run(out, end - i, kGlyphDotRuns, 7);
            i = end;
            continue;
        }
        // A letter that is no dot of the code cannot come from the buffer; it is drawn as an empty step.
        *out++ = static_cast<char>(kMultiDotCharacters[kGlyphBlankRuns]);
        i += 1;
    }
    return out;
}

}  // namespace

unsigned char multi_dot_character(int glyph) {
    return kMultiDotCharacters.at(static_cast<std::size_t>(glyph));
}

namespace {

// The page text goes to the sink in pieces of about this size: a piece is still in the processor's cache
// when the kernel copies it, and the text needs no more memory than a piece for the largest page.
constexpr std::size_t kTextPiece = 256 * 1024;

// Rows from the top: runs of empty rows become one "N el", every other row is shown after encode, which
// writes the row's text at a pointer and returns its end (never more bytes than the row has). The text
// buffer holds a piece and one more row at its worst.
template <typename Encode>
void write_trimmed_rows(OutputSink& sink, const PageDotBuffer& buffer, std::string& out, Encode encode) {
    const int rows = rendered_rows(buffer);
    if (rows <= 0) return;
    const std::size_t row_room = static_cast<std::size_t>(buffer.cols) + 24;
    const std::size_t room = std::min(row_room * static_cast<std::size_t>(rows), kTextPiece + row_room);
    if (out.size() < room) out.resize(room);  // kept at its size between pages: no refill
    char* const begin = out.data();
    char* p = begin;
    int pending = 0;
    for (int r = 0; r < rows; ++r) {
        const std::string_view row = trimmed_row(buffer, r);
        if (row.empty()) {
            ++pending;
            continue;
        }
        if (pending) {
            p += std::snprintf(p, 24, "%d el\n", pending);
            pending = 0;
        }
        *p++ = '(';
        p = encode(p, row);
        std::memcpy(p, ") n\n", 4);
        p += 4;
        if (static_cast<std::size_t>(p - begin) >= kTextPiece) {
            sink.write_text(std::string_view(begin, static_cast<std::size_t>(p - begin)));
            p = begin;
        }
    }
    if (p != begin) sink.write_text(std::string_view(begin, static_cast<std::size_t>(p - begin)));
}

}  // namespace

void write_one_dot_rows(OutputSink& sink, const PageDotBuffer& buffer, std::string& scratch) {
    write_trimmed_rows(sink, buffer, scratch, [](char* out, std::string_view row) {
        std::memcpy(out, row.data(), row.size());
        return out + row.size();
    });
}

void write_multi_dot_rows(OutputSink& sink, const PageDotBuffer& buffer, bool three_dots,
                          std::string& scratch) {
    const BlockEncoders blocks = best_blocks();
    write_trimmed_rows(sink, buffer, scratch, [three_dots, &blocks](char* out, std::string_view row) {
        return encode_multi_dot_row(out, row, three_dots, blocks);
    });
}

std::string multi_dot_row_text(std::string_view row, bool three_dots, bool vector_blocks) {
    std::string text(row.size(), '\0');
    char* end =
        encode_multi_dot_row(text.data(), row, three_dots, vector_blocks ? best_blocks() : plain_blocks());
    text.resize(static_cast<std::size_t>(end - text.data()));
    return text;
}

void write_one_dot_rows(OutputSink& sink, const PageDotBuffer& buffer) {
    std::string scratch;
    write_one_dot_rows(sink, buffer, scratch);
}

void write_multi_dot_rows(OutputSink& sink, const PageDotBuffer& buffer, bool three_dots) {
    std::string scratch;
    write_multi_dot_rows(sink, buffer, three_dots, scratch);
}

namespace {

// The 2 x 2 dither threshold of row j, column k.
inline int dither_threshold(int j, int k) { return kDitherThreshold[2 * (j & 1) + (k & 1)]; }

// A dot that points at its neighbour, which points back at it, stays small: an l dot right of an r dot,
// a u dot below a d dot.
inline bool points_back(unsigned char letter, unsigned char left, unsigned char up) {
    return (letter == 'l' && left == 'r') | (letter == 'u' && up == 'd');
}

// Writes row j of renderer 5 at out (cols bytes, cols > 0): row is the buffer row, up the row above it
// (null for row 0, which has none), pixels the page image under the row and threshold the dither
// thresholds of the row, both cols bytes. Column 0 has no left neighbour to point at. Branch-free, so the
// compiler can do many cells at once.
void big_small_row(char* __restrict out, const unsigned char* row, const unsigned char* up,
                   const unsigned char* pixels, const unsigned char* threshold, int cols) {
    // Row 0 has no neighbours to point at, not even to the left.
    const unsigned char neighbours = up ? 1 : 0;
    const unsigned char* above = up ? up : row;
    // big is 0 or 1; 0 - 1 is all ones, which keeps the 32.
    const auto shown = [](unsigned char letter, unsigned char big) {
        const unsigned char dot = letter == static_cast<unsigned char>(kNoDot) ? kNullDot : letter;
        return static_cast<char>(dot - (static_cast<unsigned char>(0 - big) & 32));
    };
    const auto cell = [&](int k) {
        const unsigned char c = row[k];
        const unsigned char dark = pixels[k] < threshold[k];
        const unsigned char back =
            (((c == 'l') & (row[k - 1] == 'r')) | ((c == 'u') & (above[k] == 'd'))) & neighbours;
        out[k] = shown(c, dark & (back ^ 1));
    };
    out[0] = shown(row[0], pixels[0] < threshold[0]);
    // Blocks of a fixed size, which the compiler turns into vector code, then the rest cell by cell.
    constexpr int kBlock = 32;
    int k = 1;
    for (; k + kBlock <= cols; k += kBlock)
        for (int i = 0; i < kBlock; ++i) cell(k + i);
    for (; k < cols; ++k) cell(k);
}

const unsigned char* row_bytes(const PageDotBuffer& buffer, int j) {
    return reinterpret_cast<const unsigned char*>(buffer.row(j).data());
}

}  // namespace

bool is_big_dot(const PageDotBuffer& buffer, int j, int k, int pixel) {
    if (pixel >= dither_threshold(j, k)) return false;
    if (j == 0 || k == 0) return true;
    const unsigned char* row = row_bytes(buffer, j);
    return !points_back(row[k], row[k - 1], row_bytes(buffer, j - 1)[k]);
}

namespace {

// Every row of renderer 5 in turn: place(j) gives the place of cols bytes where row j is written.
template <typename Place>
void big_small_rows(const PageDotBuffer& buffer, PageImage& image, Place place) {
    const std::size_t cols = static_cast<std::size_t>(std::max(buffer.cols, 0));
    // Layout images are drawn at the size of the document's largest page, with a smaller page in their
    // lower-left corner: its rows start that much further down the image.
    if (image.height() > buffer.rows)
        image.skip(static_cast<long long>(image.height() - buffer.rows) * image.width());
    const std::size_t read =
        std::min<std::size_t>(cols, static_cast<std::size_t>(std::max(image.width(), 0)));
    // Columns beyond the image width reuse the last pixel read (white before any).
    std::vector<unsigned char> pixels(cols, 255);
    std::vector<unsigned char> thresholds[2] = {std::vector<unsigned char>(cols),
                                                std::vector<unsigned char>(cols)};
    for (int parity = 0; parity < 2; ++parity)
        for (std::size_t k = 0; k < cols; ++k)
            thresholds[parity][k] = static_cast<unsigned char>(dither_threshold(parity, static_cast<int>(k)));
    for (int j = 0; j < buffer.rows; ++j) {
        image.read_pixels(pixels.data(), read);
        if (read > 0)
            std::fill(pixels.begin() + static_cast<std::ptrdiff_t>(read), pixels.end(), pixels[read - 1]);
        if (cols < static_cast<std::size_t>(image.width())) image.skip(image.width() - buffer.cols);
        char* out = place(j);
        if (cols > 0)
            big_small_row(out, row_bytes(buffer, j), j > 0 ? row_bytes(buffer, j - 1) : nullptr,
                          pixels.data(), thresholds[j & 1].data(), buffer.cols);
    }
}

}  // namespace

void write_big_small_rows(OutputSink& sink, const PageDotBuffer& buffer, PageImage& image, std::string& out) {
    const std::size_t cols = static_cast<std::size_t>(buffer.cols > 0 ? buffer.cols : 0);
    const std::size_t line = cols + 5;  // "(" row ") n\n"
    const std::size_t rows = static_cast<std::size_t>(buffer.rows > 0 ? buffer.rows : 0);
    // Whole rows per piece of text, at least one.
    const std::size_t piece_rows = std::max<std::size_t>(1, std::min(rows, kTextPiece / line));
    if (out.size() < piece_rows * line) out.resize(piece_rows * line);
    char* const text = out.data();
    std::size_t in_piece = 0;
    const auto flush = [&] {
        sink.write_text(std::string_view(text, in_piece * line));
        in_piece = 0;
    };
    big_small_rows(buffer, image, [&](int) {
        if (in_piece == piece_rows) flush();
        char* p = text + line * in_piece++;
        p[0] = '(';
        std::memcpy(p + 1 + cols, ") n\n", 4);
        return p + 1;
    });
    if (in_piece) flush();
}

void for_each_shown_row(const PageDotBuffer& buffer, PageImage* image,
                        const std::function<void(int row, std::string_view text)>& show) {
    if (image) {
        std::string line(static_cast<std::size_t>(buffer.cols > 0 ? buffer.cols : 0), kNullDot);
        int pending = -1;  // the row written into line, shown when the next one is placed
        big_small_rows(buffer, *image, [&](int j) {
            if (pending >= 0) show(pending, line);
            pending = j;
            return line.data();
        });
        if (pending >= 0) show(pending, line);
        return;
    }
    const int rows = rendered_rows(buffer);
    for (int r = 0; r < rows; ++r) {
        const std::string_view row = trimmed_row(buffer, r);
        if (!row.empty()) show(r, row);
    }
}

void write_big_small_rows(OutputSink& sink, const PageDotBuffer& buffer, PageImage& image) {
    std::string scratch;
    write_big_small_rows(sink, buffer, image, scratch);
}

}  // namespace dotra

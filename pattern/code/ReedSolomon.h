// Systematic Reed-Solomon code over a prime field GF(P) with primitive element G, parity at the end.
//
// A codeword of k data symbols s_0..s_(k-1) followed by r parity symbols s_k..s_(k+r-1) satisfies, for
// every j = 0..r-1, sum over q of s_q * G^(q * j) = 0: its polynomial sum s_q x^q has the roots
// G^0..G^(r-1). Reversing the symbol order turns the parity into the remainder of an ordinary
// polynomial division by the generator prod_j (x - G^-j), which is computed once per r.
#pragma once

#include <array>
#include <span>
#include <stdexcept>

namespace dotra {

// Coefficients of prod_(j=0..R-1) (x - G^-j), lowest degree first; the leading coefficient is 1.
template <int R, class Field>
constexpr std::array<int, R + 1> rs_generator(const Field& field) {
    std::array<int, R + 1> g{};
    g[0] = 1;
    for (int j = 0; j < R; ++j) {
        const int root = field.power(-j);
        // g *= (x - root)
        for (int i = j + 1; i > 0; --i) g[i] = Field::sub(g[i - 1], Field::mul(g[i], root));
        g[0] = Field::sub(0, Field::mul(g[0], root));
    }
    return g;
}

// The r = generator.size() - 1 parity symbols of data (any non-negative values; each enters the code
// reduced modulo P). parity must hold r elements; it receives s_k..s_(k+r-1), each in 0..P-1.
template <class Field>
constexpr void rs_parity(std::span<const int> generator, std::span<const int> data, std::span<int> parity) {
    const std::size_t r = generator.size() - 1;
    if (parity.size() != r) throw std::invalid_argument("rs_parity: parity size differs from the generator");
    // Remainder of the reversed data times x^r by the generator, fed from its highest coefficient (s_0).
    std::array<int, 64> reg{};
    if (r > reg.size()) throw std::invalid_argument("rs_parity: more parity symbols than supported");
    for (const int symbol : data) {
        const int feedback = Field::add(Field::reduce(symbol), reg[r - 1]);
        for (std::size_t i = r - 1; i > 0; --i)
            reg[i] = Field::sub(reg[i - 1], Field::mul(feedback, generator[i]));
        reg[0] = Field::sub(0, Field::mul(feedback, generator[0]));
    }
    // The reversed parity is minus the remainder.
    for (std::size_t j = 0; j < r; ++j) parity[j] = Field::sub(0, reg[r - 1 - j]);
}

}  // namespace dotra

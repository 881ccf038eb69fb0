// Errors-and-erasures correction for the Reed-Solomon code of pattern/code/ReedSolomon.h: a word of n
// symbols whose polynomial has the roots G^0..G^(r-1) when it is a codeword.
//
// Up to r erasures (positions known to be wrong) and e errors (positions unknown) are corrected as long
// as 2e + erasures <= r. A word beyond that is either rejected or, rarely, taken to a different
// codeword; callers that must never accept a wrong message check a further checksum.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace dotra {

struct RsCorrection {
    int errors = 0;    // symbols changed outside the erasures
    int erasures = 0;  // erased positions (their values are recomputed)
};

namespace rs_detail {

template <class Field>
int evaluate(const std::vector<int>& poly, int x) {
    int v = 0;
    for (auto it = poly.rbegin(); it != poly.rend(); ++it) v = Field::add(Field::mul(v, x), *it);
    return v;
}

inline void trim(std::vector<int>& poly) {
    while (poly.size() > 1 && poly.back() == 0) poly.pop_back();
}

}  // namespace rs_detail

// Corrects word (n symbols, values 0..P-1) in place; r parity symbols; erasures: distinct positions
// 0..n-1. Returns nothing, and leaves word unchanged, when the word cannot be corrected.
template <class Field>
std::optional<RsCorrection> rs_correct(const Field& field, std::span<int> word, int r,
                                       std::span<const int> erasures) {
    using rs_detail::evaluate;
    const int n = static_cast<int>(word.size());
    const int rho = static_cast<int>(erasures.size());
    if (r < 1 || rho > r || n > Field::kSize - 1 || n <= r) return std::nullopt;
    for (const int q : erasures)
        if (q < 0 || q >= n) return std::nullopt;

    std::vector<int> received(word.begin(), word.end());
    for (const int q : erasures) received[static_cast<std::size_t>(q)] = 0;
    std::vector<int> syndromes(static_cast<std::size_t>(r));
    bool clean = true;
    for (int j = 0; j < r; ++j) {
        int s = 0;
        for (int q = n - 1; q >= 0; --q)
            s = Field::add(Field::mul(s, field.power(j)), received[static_cast<std::size_t>(q)]);
        syndromes[static_cast<std::size_t>(j)] = s;
        clean = clean && s == 0;
    }
    if (clean && rho == 0) return RsCorrection{};

    // Erasure locator: prod (1 - X x) with X = G^q.
    std::vector<int> gamma = {1};
    for (const int q : erasures) {
        const int x = field.power(q);
        gamma.push_back(0);
        for (std::size_t i = gamma.size() - 1; i > 0; --i)
            gamma[i] = Field::sub(gamma[i], Field::mul(x, gamma[i - 1]));
    }

    // Berlekamp-Massey, started from the erasure locator.
    std::vector<int> lambda = gamma, b = gamma;
    int degree = rho;
    for (int k = rho; k < r; ++k) {
        int delta = 0;
        for (std::size_t j = 0; j < lambda.size() && static_cast<int>(j) <= k; ++j)
            delta = Field::add(delta, Field::mul(lambda[j], syndromes[static_cast<std::size_t>(k) - j]));
        b.insert(b.begin(), 0);  // b = x b
        if (delta == 0) continue;
        std::vector<int> next(std::max(lambda.size(), b.size()), 0);
        for (std::size_t i = 0; i < next.size(); ++i) {
            const int li = i < lambda.size() ? lambda[i] : 0, bi = i < b.size() ? b[i] : 0;
            next[i] = Field::sub(li, Field::mul(delta, bi));
        }
        if (2 * degree <= k + rho) {
            const int inv = field.inverse(delta);
            b.assign(lambda.size(), 0);
            for (std::size_t i = 0; i < lambda.size(); ++i) b[i] = Field::mul(lambda[i], inv);
            degree = k + 1 + rho - degree;
        }
        lambda = std::move(next);
    }
    rs_detail::trim(lambda);
    const int found_degree = static_cast<int>(lambda.size()) - 1;
    if (found_degree != degree || 2 * (degree - rho) + rho > r) return std::nullopt;

    // Roots: positions q with lambda(G^-q) = 0.
    std::vector<int> positions;
    for (int q = 0; q < n; ++q)
        if (evaluate<Field>(lambda, field.power(-q)) == 0) positions.push_back(q);
    if (static_cast<int>(positions.size()) != degree) return std::nullopt;

    // Forney: value = -X * omega(X^-1) / lambda'(X^-1), omega = S lambda mod x^r.
    std::vector<int> omega(static_cast<std::size_t>(r), 0);
    for (std::size_t i = 0; i < lambda.size(); ++i)
        for (std::size_t j = 0; i + j < omega.size(); ++j)
            omega[i + j] = Field::add(omega[i + j], Field::mul(lambda[i], syndromes[j]));
    std::vector<int> derivative;
    for (std::size_t i = 1; i < lambda.size(); ++i)
        derivative.push_back(Field::mul(static_cast<int>(i % Field::kSize), lambda[i]));
    if (derivative.empty()) derivative.push_back(0);

    for (const int q : positions) {
        const int x = field.power(q), x_inv = field.power(-q);
        const int denominator = evaluate<Field>(derivative, x_inv);
        if (denominator == 0) return std::nullopt;
        const int value = Field::sub(0, field.div(Field::mul(x, evaluate<Field>(omega, x_inv)), denominator));
        received[static_cast<std::size_t>(q)] = Field::sub(received[static_cast<std::size_t>(q)], value);
    }
    // Accept only a codeword.
    for (int j = 0; j < r; ++j) {
        int s = 0;
        for (int q = n - 1; q >= 0; --q)
            s = Field::add(Field::mul(s, field.power(j)), received[static_cast<std::size_t>(q)]);
        if (s != 0) return std::nullopt;
    }
    RsCorrection result;
    result.erasures = rho;
    for (const int q : positions) {
        bool erased = false;
        for (const int e : erasures) erased = erased || e == q;
        if (!erased) ++result.errors;
    }
    std::copy(received.begin(), received.end(), word.begin());
    return result;
}

}  // namespace dotra

// Arithmetic in a prime field GF(P) with a primitive element G, by tables of powers and logarithms.
// Elements are the integers 0..P-1. The tables are built at compile time.
#pragma once

#include <array>
#include <cstdint>

namespace dotra {

template <int P, int G>
class PrimeField {
  public:
    static constexpr int kSize = P;

    constexpr PrimeField() {
        int v = 1;
        for (int k = 0; k < P - 1; ++k) {
            exp_[k] = static_cast<std::uint16_t>(v);
            log_[v] = static_cast<std::uint16_t>(k);
            v = v * G % P;
        }
        primitive_ = v == 1;
        for (int k = 1; k < P - 1 && primitive_; ++k) primitive_ = exp_[k] != 1;
    }

    constexpr bool generator_is_primitive() const { return primitive_; }

    // Any integer reduced into 0..P-1.
    static constexpr int reduce(long long v) { return static_cast<int>((v % P + P) % P); }
    static constexpr int add(int a, int b) { return (a + b) % P; }
    static constexpr int sub(int a, int b) { return (a - b + P) % P; }
    static constexpr int mul(int a, int b) { return static_cast<int>(static_cast<long long>(a) * b % P); }
    // G^k for any integer k.
    constexpr int power(long long k) const { return exp_[static_cast<std::size_t>(reduce_exponent(k))]; }
    // Logarithm to base G; a must not be 0.
    constexpr int log(int a) const { return log_[static_cast<std::size_t>(a)]; }
    // Multiplicative inverse; a must not be 0.
    constexpr int inverse(int a) const { return power(-static_cast<long long>(log(a))); }
    constexpr int div(int a, int b) const {
        return a == 0 ? 0 : power(log(a) - static_cast<long long>(log(b)));
    }

  private:
    static constexpr long long reduce_exponent(long long k) { return (k % (P - 1) + (P - 1)) % (P - 1); }

    std::array<std::uint16_t, P> exp_{};
    std::array<std::uint16_t, P> log_{};
    bool primitive_ = false;
};

}  // namespace dotra

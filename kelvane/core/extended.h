// The x87 80-bit extended format in portable integer code.
//
// The trim box is measured in this format: a 64-bit significand with its
// leading bit explicit, every operation rounded to nearest with ties to
// even, as the x87 does at its default precision. `long double` is that
// format only on x86; on 64-bit ARM it is a 128-bit format and on Apple
// Silicon and 32-bit ARM a plain double, and either gives the middle row
// and column of the view other signs. Doing the arithmetic here makes the
// geometry, and so the mask, the same on every processor.
//
// Only what the geometry needs is here: exact conversions from integers
// and doubles, products, sums and differences, and strict comparisons with
// a float. The exponent is an unbounded int; the geometry stays far inside
// the format's range, so there are no infinities, NaNs or subnormals.
#ifndef KELVANE_EXTENDED_H
#define KELVANE_EXTENDED_H

#include <cstdint>

namespace depthmask {

class Extended {
public:
    constexpr Extended() = default;  // +0
    explicit Extended(int64_t integer);
    explicit Extended(int32_t integer) : Extended(int64_t{integer}) {}
    // Exact for every finite double (and so every finite float).
    explicit Extended(double value);

    friend Extended operator*(Extended a, Extended b);
    friend Extended operator+(Extended a, Extended b);
    friend Extended operator-(Extended a, Extended b);

    // As the x87 compares: a NaN bound makes both false.
    friend bool operator<(Extended a, float bound);
    friend bool operator>(Extended a, float bound);

    // The value is significand x 2^(exponent - 63); the significand has its
    // top bit set, or is 0 for a zero.
    bool negative() const { return m_negative; }
    int32_t exponent() const { return m_exponent; }
    uint64_t significand() const { return m_significand; }

    // The nearest double: for estimates, which no result depends on.
    double toDouble() const;

private:
    Extended(bool negative, int32_t exponent, uint64_t significand)
        : m_negative(negative), m_exponent(exponent), m_significand(significand)
    {
    }
    static Extended rounded(bool negative, int32_t exponent, uint64_t high, uint64_t low);
    static int compareMagnitudes(Extended a, Extended b);
    static int compare(Extended a, Extended b);

    bool m_negative = false;
    int32_t m_exponent = 0;
    uint64_t m_significand = 0;
};

}  // namespace depthmask

#endif

#include "extended.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace depthmask {

namespace {

constexpr uint64_t kTopBit = uint64_t{1} << 63;
constexpr int kSignificandBits = 64;

// A 128-bit unsigned value; the arithmetic below keeps to 64-bit words so
// that it is the same on 32-bit processors, which have no 128-bit type.
struct Wide {
    uint64_t high, low;
};

Wide multiply(uint64_t a, uint64_t b)
{
    constexpr uint64_t kHalfMask = 0xFFFFFFFFu;
    const uint64_t aLow = a & kHalfMask, aHigh = a >> 32;
    const uint64_t bLow = b & kHalfMask, bHigh = b >> 32;
    const uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh;
    const uint64_t highLow = aHigh * bLow, highHigh = aHigh * bHigh;
    const uint64_t middle = (lowLow >> 32) + (lowHigh & kHalfMask) + (highLow & kHalfMask);
    return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
            (middle << 32) | (lowLow & kHalfMask)};
}

// A significand shifted right into a high and a low word. Bits shifted out
// of the low word too are folded into its lowest bit: that keeps the value
// off every rounding boundary when it is not exact, which is all rounding
// needs to know of them.
Wide shiftRight(uint64_t significand, int64_t shift)
{
    if (shift == 0)
        return {significand, 0};
    if (shift < kSignificandBits)
        return {significand >> shift, significand << (kSignificandBits - shift)};
    if (shift == kSignificandBits)
        return {0, significand};
    if (shift < 2 * kSignificandBits) {
        const int s = static_cast<int>(shift - kSignificandBits);
        const bool lost = (significand << (kSignificandBits - s)) != 0;
        return {0, (significand >> s) | uint64_t{lost}};
    }
    return {0, 1};
}

// Shifts a nonzero significand left until its top bit is set; returns by
// how much.
int normalize(uint64_t& significand)
{
    int shift = 0;
    for (int step = kSignificandBits / 2; step > 0; step /= 2) {
        if ((significand >> (kSignificandBits - step)) == 0) {
            significand <<= step;
            shift += step;
        }
    }
    return shift;
}

}  // namespace

Extended::Extended(int64_t integer)
{
    if (integer == 0)
        return;
    m_negative = integer < 0;
    // Negated as unsigned, so that INT64_MIN has a magnitude too.
    m_significand = m_negative ? uint64_t{0} - static_cast<uint64_t>(integer)
                               : static_cast<uint64_t>(integer);
    m_exponent = kSignificandBits - 1 - normalize(m_significand);
}

Extended::Extended(double value)
{
    // The fields of an IEEE 754 double, which every processor Pd runs on
    // uses.
    constexpr int kFractionBits = 52;
    constexpr int kExponentBias = 1023;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    m_negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> kFractionBits) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t{1} << kFractionBits) - 1);
    if (biased == 0 && fraction == 0)
        return;
    constexpr int kAlign = kSignificandBits - 1 - kFractionBits;
    if (biased == 0) {
        // Subnormal: no implicit bit, the smallest exponent.
        m_significand = fraction;
        m_exponent = 1 - kExponentBias - kFractionBits + (kSignificandBits - 1) -
                     normalize(m_significand);
        return;
    }
    m_significand = ((uint64_t{1} << kFractionBits) | fraction) << kAlign;
    m_exponent = biased - kExponentBias;
}

Extended Extended::rounded(bool negative, int32_t exponent, uint64_t high, uint64_t low)
{
    if (low > kTopBit || (low == kTopBit && (high & 1) != 0)) {
        ++high;
        if (high == 0) {
            high = kTopBit;
            ++exponent;
        }
    }
    return {negative, exponent, high};
}

Extended operator*(Extended a, Extended b)
{
    const bool negative = a.m_negative != b.m_negative;
    if (a.m_significand == 0 || b.m_significand == 0)
        return {negative, 0, 0};
    // Both significands are at least 2^63, so the product has its top bit
    // at 127 or at 126.
    Wide p = multiply(a.m_significand, b.m_significand);
    int32_t exponent = a.m_exponent + b.m_exponent;
    if ((p.high & kTopBit) != 0) {
        ++exponent;
    } else {
        p.high = (p.high << 1) | (p.low >> 63);
        p.low <<= 1;
    }
    return Extended::rounded(negative, exponent, p.high, p.low);
}

Extended operator+(Extended a, Extended b)
{
    if (b.m_significand == 0) {
        if (a.m_significand == 0)
            return {a.m_negative && b.m_negative, 0, 0};
        return a;
    }
    if (a.m_significand == 0)
        return b;
    if (Extended::compareMagnitudes(a, b) < 0)
        std::swap(a, b);
    const Wide smaller =
        shiftRight(b.m_significand, int64_t{a.m_exponent} - int64_t{b.m_exponent});
    int32_t exponent = a.m_exponent;
    uint64_t high, low;
    if (a.m_negative == b.m_negative) {
        low = smaller.low;
        high = a.m_significand + smaller.high;
        if (high < a.m_significand) {
            low = (low >> 1) | (high << 63) | (low & 1);
            high = (high >> 1) | kTopBit;
            ++exponent;
        }
    } else {
        low = uint64_t{0} - smaller.low;
        high = a.m_significand - smaller.high - uint64_t{smaller.low != 0};
        if (high == 0 && low == 0)
            return {};  // an exact cancellation is +0
        while ((high & kTopBit) == 0) {
            high = (high << 1) | (low >> 63);
            low <<= 1;
            --exponent;
        }
    }
    return Extended::rounded(a.m_negative, exponent, high, low);
}

Extended operator-(Extended a, Extended b)
{
    b.m_negative = !b.m_negative;
    return a + b;
}

int Extended::compareMagnitudes(Extended a, Extended b)
{
    if (a.m_significand == 0 || b.m_significand == 0)
        return (a.m_significand != 0) - (b.m_significand != 0);
    if (a.m_exponent != b.m_exponent)
        return a.m_exponent < b.m_exponent ? -1 : 1;
    return (a.m_significand > b.m_significand) - (a.m_significand < b.m_significand);
}

int Extended::compare(Extended a, Extended b)
{
    const auto sign = [](Extended x) { return x.m_significand == 0 ? 0 : x.m_negative ? -1 : 1; };
    const int signA = sign(a), signB = sign(b);
    if (signA != signB)
        return signA < signB ? -1 : 1;
    return signA < 0 ? -compareMagnitudes(a, b) : compareMagnitudes(a, b);
}

bool operator<(Extended a, float bound)
{
    if (std::isnan(bound))
        return false;
    if (std::isinf(bound))
        return bound > 0;
    return Extended::compare(a, Extended(double{bound})) < 0;
}

bool operator>(Extended a, float bound)
{
    if (std::isnan(bound))
        return false;
    if (std::isinf(bound))
        return bound < 0;
    return Extended::compare(a, Extended(double{bound})) > 0;
}

double Extended::toDouble() const
{
    const double magnitude =
        std::ldexp(static_cast<double>(m_significand), m_exponent - (kSignificandBits - 1));
    return m_negative ? -magnitude : magnitude;
}

}  // namespace depthmask

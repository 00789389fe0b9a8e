// The portable extended arithmetic against the x87 itself. Where the
// hardware has no such format these tests skip; the expected masks in the
// other tests then show that the portable code gives the same bytes.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/dispatch.h"
#include "core/extended.h"
#include "core/geometry.h"
#include "core/trim_tables.h"
#include "depthmask.h"
#include "../image.h"

using depthmask::Extended;

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
#define KELVANE_HAS_X87 1
#else
#define KELVANE_HAS_X87 0
#endif

#if KELVANE_HAS_X87

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kLargestImageSide = 4096;

struct Fields {
    bool negative;
    int32_t exponent;
    uint64_t significand;

    bool operator==(const Fields& o) const
    {
        // A zero's exponent carries no meaning.
        return negative == o.negative && significand == o.significand &&
               (significand == 0 || exponent == o.exponent);
    }
};

std::ostream& operator<<(std::ostream& out, const Fields& f)
{
    return out << (f.negative ? "-" : "+") << std::hex << f.significand << std::dec << " x 2^("
               << f.exponent << " - 63)";
}

Fields fields(Extended x)
{
    return {x.negative(), x.exponent(), x.significand()};
}

// The x87 format in memory: the significand, then the sign and the
// exponent biased by 16383.
Fields fields(long double x)
{
    constexpr int kBias = 16383;
    unsigned char bytes[sizeof x];
    std::memcpy(bytes, &x, sizeof x);
    uint64_t significand;
    uint16_t signAndExponent;
    std::memcpy(&significand, bytes, sizeof significand);
    std::memcpy(&signAndExponent, bytes + sizeof significand, sizeof signAndExponent);
    return {(signAndExponent & 0x8000) != 0, (signAndExponent & 0x7FFF) - kBias, significand};
}

// Named, so that a compiler that evaluates in excess precision (32-bit x86)
// still rounds them to their own types first.
constexpr double kInverseHeight = 1.0 / 480, kInverseWidth = 1.0 / 640;
constexpr double kVerticalExtent = 0.833599984645844;
constexpr float kHorizontalExtent = 1.1114666f;

long double hardwareRowFactor(int64_t row)
{
    return (0.5L - static_cast<long double>(row) * kInverseHeight) * kVerticalExtent;
}

long double hardwareColumnFactor(int64_t column)
{
    return (static_cast<long double>(column) * kInverseWidth - 0.5L) * kHorizontalExtent;
}

}  // namespace

// Random chains of the operations, every result compared bit for bit. The
// pool starts from integers and doubles and grows with the results, so the
// operands soon have full 64-bit significands and spread exponents. Adding
// half a unit in the last place, and multiplying by small odd integers,
// give ties, where rounding to even shows.
TEST(ExtendedAgainstX87, RandomOperations)
{
    std::mt19937_64 random(20261222);
    std::vector<std::pair<Extended, long double>> pool;
    const auto add = [&](Extended e, long double h) {
        ASSERT_EQ(fields(e), fields(h));
        pool.emplace_back(e, h);
    };
    const int64_t integers[] = {0, 1, -1, 3, 480, 640, 65535, INT32_MAX, INT32_MIN,
                                INT64_MAX, INT64_MIN, int64_t{1} << 62, (int64_t{1} << 53) + 1};
    for (int64_t i : integers)
        add(Extended(i), static_cast<long double>(i));
    const double doubles[] = {0.5, -0.0, 1.0 / 480, 1.0 / 640, 0.833599984645844,
                              double{1.1114666f}, 1e300, -1e-300, 4.9e-324, DBL_MIN / 3};
    for (double d : doubles)
        add(Extended(d), static_cast<long double>(d));

    std::uniform_int_distribution<int> operation(0, 8);
    for (int step = 0; step < 3000000; ++step) {
        const auto a = pool[random() % pool.size()];
        const auto b = pool[random() % pool.size()];
        switch (operation(random)) {
        case 0: add(a.first * b.first, a.second * b.second); break;
        case 1: add(a.first + b.first, a.second + b.second); break;
        case 2: add(a.first - b.first, a.second - b.second); break;
        case 3: {
            const int64_t i = static_cast<int64_t>(random());
            add(Extended(i), static_cast<long double>(i));
            break;
        }
        case 4: {
            const int64_t odd = static_cast<int64_t>(random() % 64) * 2 + 1;
            add(a.first * Extended(odd), a.second * static_cast<long double>(odd));
            break;
        }
        case 5: case 6: {
            if (a.first.significand() == 0)
                break;
            // Half, a quarter or three halves of a unit in the last place.
            const int shift = 64 + static_cast<int>(random() % 2);
            const double part = std::ldexp(random() % 2 ? 1.0 : 3.0, a.first.exponent() - shift);
            if (part == 0 || std::isinf(part))
                break;
            if (operation(random) % 2)
                add(a.first + Extended(part), a.second + static_cast<long double>(part));
            else
                add(a.first - Extended(part), a.second - static_cast<long double>(part));
            break;
        }
        case 7: {
            // A full significand scaled far below a (or a power of two near
            // it), where the bits shifted out decide a rounding that is
            // otherwise a tie.
            if (a.first.significand() == 0 || b.first.significand() == 0)
                break;
            const int shift = a.first.exponent() - b.first.exponent() -
                              static_cast<int>(62 + random() % 70);
            const double scale = std::ldexp(1.0, shift);
            const double power = std::ldexp(1.0, a.first.exponent());
            if (scale == 0 || std::isinf(scale) || power == 0 || std::isinf(power))
                break;
            const Extended small = b.first * Extended(scale);
            const long double smallHardware = b.second * static_cast<long double>(scale);
            add(small, smallHardware);
            if (random() % 2) {
                add(a.first + small, a.second + smallHardware);
                add(a.first - small, a.second - smallHardware);
            } else {
                add(Extended(power) - small, static_cast<long double>(power) - smallHardware);
                add(Extended(-power) - small, static_cast<long double>(-power) - smallHardware);
            }
            break;
        }
        default: {
            const double d = std::ldexp(static_cast<double>(random() >> 11),
                                        static_cast<int>(random() % 200) - 100);
            add(Extended(-d), static_cast<long double>(-d));
            break;
        }
        }
        // Keep the pool from growing without bound or reaching the format's
        // limits, which the geometry never comes near.
        if (std::abs(pool.back().first.exponent()) > 4000) {
            pool.pop_back();
        } else if (pool.size() > 4096) {
            pool[random() % pool.size()] = pool.back();
            pool.pop_back();
        }
    }
}

TEST(ExtendedAgainstX87, ComparisonsWithFloats)
{
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
        const int64_t row = static_cast<int64_t>(random() % (2 * kLargestImageSide)) + 1;
        const int32_t depth = static_cast<int32_t>(random() % 65536);
        const Extended e = depthmask::sceneY(row, depth);
        const long double h = hardwareRowFactor(row) * static_cast<long double>(depth);
        float near = static_cast<float>(h);
        const float bounds[] = {near, std::nextafter(near, kInf), std::nextafter(near, -kInf),
                                0.0f, -0.0f, kInf, -kInf, kNaN, 1e30f, -1e30f,
                                std::numeric_limits<float>::denorm_min()};
        for (float b : bounds) {
            ASSERT_EQ(e < b, h < b) << "row " << row << " depth " << depth << " bound " << b;
            ASSERT_EQ(e > b, h > b) << "row " << row << " depth " << depth << " bound " << b;
        }
    }
}

// Every row and column of images up to the largest side, at every depth:
// the coordinate itself, not only its comparisons, must be the x87's.
TEST(ExtendedAgainstX87, EveryRowAndColumnAtEveryDepth)
{
    std::vector<Extended> depths(depthmask::kMaxDepth + 1);
    for (int32_t v = 0; v <= depthmask::kMaxDepth; ++v)
        depths[v] = Extended(v);
    // The hardware's products are stored first and read back later: read
    // back at once, each would wait on the store of its own 80 bits.
    std::vector<long double> products(depthmask::kMaxDepth + 1);
    for (int64_t line = 1; line <= kLargestImageSide; ++line) {
        const Extended factors[] = {depthmask::rowFactor(line), depthmask::columnFactor(line)};
        const long double hardware[] = {hardwareRowFactor(line), hardwareColumnFactor(line)};
        for (int axis = 0; axis < 2; ++axis) {
            ASSERT_EQ(fields(factors[axis]), fields(hardware[axis])) << "line " << line;
            for (int32_t v = 0; v <= depthmask::kMaxDepth; ++v)
                products[v] = hardware[axis] * static_cast<long double>(v);
            for (int32_t v = 0; v <= depthmask::kMaxDepth; ++v) {
                const Extended e = factors[axis] * depths[v];
                if (!(fields(e) == fields(products[v])))
                    FAIL() << (axis ? "column " : "row ") << line << " depth " << v << ": "
                           << fields(e) << " against " << fields(products[v]);
            }
        }
    }
}

// The cached ranges built with the portable arithmetic against a plain
// search over every depth in hardware, for every row and column of the
// largest image, at bounds that include 0, values just around real
// coordinates, huge and NaN bounds, and random ones.
TEST(ExtendedAgainstX87, TablesMatchAnExhaustiveSearch)
{
    std::mt19937_64 random(99);
    const auto around = [](long double c, int steps) {
        float f = static_cast<float>(c);
        for (; steps != 0; steps += steps < 0 ? 1 : -1)
            f = std::nextafter(f, steps < 0 ? -kInf : kInf);
        return f;
    };
    std::vector<std::array<float, 4>> boxes = {
        {-2000, 2000, -2000, 2000},
        {0, 0, 0, 0},
        {-0.0f, 0.0f, 0.0f, -0.0f},
        {kNaN, kNaN, kNaN, kNaN},
        {-1e30f, 1e30f, -kInf, kInf},
        {around(hardwareColumnFactor(320) * 1000, 0), around(hardwareColumnFactor(4000) * 60000, 1),
         around(hardwareRowFactor(240) * 1000, -1), around(hardwareRowFactor(1) * 3000, 0)},
    };
    for (int i = 0; i < 6; ++i) {
        const int64_t line = static_cast<int64_t>(random() % kLargestImageSide) + 1;
        const long double v = static_cast<long double>(random() % 65536);
        const int steps = static_cast<int>(random() % 5) - 2;
        boxes.push_back({around(hardwareColumnFactor(line) * v, steps),
                         around(hardwareColumnFactor(line + 700) * v, -steps),
                         around(hardwareRowFactor(line + 900) * v, steps),
                         around(hardwareRowFactor(line) * v, -steps)});
        std::uniform_real_distribution<float> anywhere(-40000, 40000);
        boxes.push_back({anywhere(random), anywhere(random), anywhere(random), anywhere(random)});
    }
    // Depth by depth on a sample of lines (the first, those around the
    // middle, the last, and every 64th); elsewhere at the ends of each
    // range and just beyond them, which is enough for a range of a
    // monotone coordinate.
    const auto sampled = [](int64_t line) {
        return line % 64 == 0 || line == 1 || (line >= 239 && line <= 241) ||
               (line >= 319 && line <= 321) || line == kLargestImageSide;
    };
    for (const auto& box : boxes) {
        const depthmask::Params p = withBox(defaultParams(), box.data());
        depthmask::TrimTables tables;
        tables.update(kLargestImageSide, kLargestImageSide, p, depthmask::tableKernels());
        for (int64_t line = 1; line <= kLargestImageSide; ++line) {
            const long double factors[] = {hardwareRowFactor(line), hardwareColumnFactor(line)};
            const float lower[] = {p.y_min, p.x_min}, upper[] = {p.y_max, p.x_max};
            const depthmask::DepthRange ranges[] = {tables.rows()[line - 1],
                                                    tables.columns()[line - 1]};
            for (int axis = 0; axis < 2; ++axis) {
                const auto inside = [&](int32_t v) {
                    const long double c = factors[axis] * static_cast<long double>(v);
                    return c > lower[axis] && c < upper[axis];
                };
                const depthmask::DepthRange r = ranges[axis];
                const auto where = [&] {
                    return ::testing::Message()
                           << (axis ? "column " : "row ") << line << " range " << r.lo << ".."
                           << r.hi << " box " << box[0] << " " << box[1] << " " << box[2] << " "
                           << box[3];
                };
                if (r.lo <= r.hi) {
                    ASSERT_TRUE(inside(r.lo) && inside(r.hi)) << where();
                    ASSERT_TRUE(r.lo == 0 || !inside(r.lo - 1)) << where();
                    ASSERT_TRUE(r.hi == depthmask::kMaxDepth || !inside(r.hi + 1)) << where();
                }
                if (!sampled(line))
                    continue;
                for (int32_t v = 0; v <= depthmask::kMaxDepth; ++v)
                    if (inside(v) != (v >= r.lo && v <= r.hi))
                        FAIL() << where() << " depth " << v;
            }
        }
    }
}

#else

TEST(ExtendedAgainstX87, NeedsTheX87)
{
    GTEST_SKIP() << "long double is not the x87 format here";
}

#endif

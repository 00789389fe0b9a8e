// A straightforward per-pixel pass, written from the rules step by step and
// evaluated in the x87 extended format, to check the core against.
// Deliberately slow and plain: no tables, no shared code with the core. Where
// `long double` is that format (x86), the hardware computes it; elsewhere the
// core's portable arithmetic does, which the tests check against the
// hardware on x86.
#ifndef KELVANE_TESTS_REFERENCE_H
#define KELVANE_TESTS_REFERENCE_H

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/extended.h"
#include "depthmask.h"

namespace reference {

inline int32_t truncateLimit(float limit)
{
    if (limit != limit)
        return 0;
    if (limit > 2147483647.0)
        return INT32_MAX;
    if (limit < -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(limit);
}

#if LDBL_MANT_DIG == 64
using Extended = long double;
inline double approximate(long double x) { return static_cast<double>(x); }
#else
using Extended = depthmask::Extended;
inline double approximate(Extended x) { return x.toDouble(); }
#endif

inline Extended rowY(size_t ry, int32_t v)
{
    const Extended row(static_cast<int64_t>(ry));
    return ((Extended(0.5) - row * Extended(1.0 / 480)) * Extended(0.833599984645844)) *
           Extended(v);
}

inline Extended columnX(size_t rx, int32_t v)
{
    const Extended column(static_cast<int64_t>(rx));
    return ((column * Extended(1.0 / 640) - Extended(0.5)) * Extended(double{1.1114666f})) *
           Extended(v);
}

// Pixel size 4 is RGBA (labels and invert apply), 2 is YUV.
inline void mask(uint8_t* pixels, int width, int height, const depthmask::Params& p,
                 size_t pixelSize)
{
    if (pixels == nullptr || width <= 0 || height <= 0)
        return;
    const bool rgba = pixelSize == 4;
    const size_t w = static_cast<size_t>(width);
    const size_t n = w * static_cast<size_t>(height);
    const int32_t nearLimit = truncateLimit(p.lo_thresh);
    const int32_t farLimit = truncateLimit(p.hi_thresh);
    const bool invert = rgba && p.invert;
    int u = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t* q = pixels + i * pixelSize;
        const size_t d = n - 1 - i;
        const int32_t v = q[0] * 256 + q[1];
        if (rgba && p.usercoloring)
            u = q[2];
        if (v < nearLimit || (v > farLimit && u == 0)) {
            std::memset(q, invert ? 255 : 0, pixelSize);
            continue;
        }
        if (p.trim) {
            const size_t ry = static_cast<size_t>(height) - d / w;
            const size_t rx = w - d % w;
            const Extended y = rowY(ry, v);
            bool inside = y < p.y_max && y > p.y_min;
            if (inside) {
                const Extended x = columnX(rx, v);
                inside = x < p.x_max && x > p.x_min;
            }
            if (!inside) {
                std::memset(q, 0, pixelSize);
                continue;
            }
        }
        if (p.whitening)
            std::memset(q, invert ? 0 : 255, pixelSize);
    }
}

}  // namespace reference

#endif

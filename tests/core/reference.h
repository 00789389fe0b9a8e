// A straightforward per-pixel pass, written from the rules step by step and
// evaluated in the x87 extended format (through the fixed view) or in double
// precision (through a camera of the user's), to check the core against.
// Deliberately slow and plain: no tables, no shared code with the core but
// the switch of the x87 to double rounding. Where `long double` is the
// extended format (x86), the hardware computes it; elsewhere the core's
// portable arithmetic does, which the tests check against the hardware on
// x86.
#ifndef KELVANE_TESTS_REFERENCE_H
#define KELVANE_TESTS_REFERENCE_H

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "core/camera.h"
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

// Through a camera of the user's, or tilted: the back-projection in
// double precision, in the order the README writes down.
struct Camera {
    double fx, fy, cx, cy, cosine, sine;
};

inline bool usesFixedView(const depthmask::View& view)
{
    return view.kind == depthmask::View::Kind::kFixed && view.tilt == 0;
}

inline Camera cameraOf(const depthmask::View& view, int width, int height)
{
    const double radiansPerDegree = 3.14159265358979323846 / 180;
    Camera c{640 / double{1.1114666f}, 480 / 0.833599984645844, 320, 240, 1, 0};
    if (view.kind == depthmask::View::Kind::kIntrinsics) {
        c.fx = view.fx;
        c.fy = view.fy;
        c.cx = view.cx;
        c.cy = view.cy;
    } else if (view.kind == depthmask::View::Kind::kAngles) {
        c.cx = 0.5 * width;
        c.cy = 0.5 * height;
        c.fx = c.cx / std::tan(0.5 * view.horizontal * radiansPerDegree);
        c.fy = c.cy / std::tan(0.5 * view.vertical * radiansPerDegree);
    }
    if (view.tilt != 0) {
        c.cosine = std::cos(view.tilt * radiansPerDegree);
        c.sine = std::sin(view.tilt * radiansPerDegree);
    }
    return c;
}

inline double cameraY(const Camera& c, size_t ry, int32_t v)
{
    return (((c.cy - static_cast<double>(ry)) / c.fy) * c.cosine - c.sine) * v;
}

inline double cameraX(const Camera& c, size_t rx, int32_t v)
{
    return ((static_cast<double>(rx) - c.cx) / c.fx) * v;
}

// What each pixel was in the frames before, for hysteresis and holes:
// kept by the caller from frame to frame of one sequence.
struct Memory {
    size_t width = 0, height = 0, pixelSize = 0;
    std::vector<int32_t> last;    // the last depth above 0, 0 for none
    std::vector<int64_t> since;   // frames since it was read
    std::vector<bool> inBand;     // in the frame before
    std::vector<int32_t> decided; // the depth this frame was decided with
    int32_t hysteresis = 0, holes = 0;  // as they stood in the frame before

    void reset(size_t n)
    {
        last.assign(n, 0);
        since.assign(n, 0);
        inBand.assign(n, false);
        decided.assign(n, 0);
    }

    // For a frame of this size and format with these settings: each rule's
    // part starts from nothing when it comes on, and all of it when the
    // size or the format changes, or both rules are off.
    void begin(size_t w, size_t h, size_t bytes, int32_t hysteresisNow, int32_t holesNow)
    {
        const size_t n = w * h;
        if (w != width || h != height || bytes != pixelSize ||
            (hysteresisNow == 0 && holesNow == 0)) {
            width = w;
            height = h;
            pixelSize = bytes;
            reset(n);
            hysteresis = holes = 0;
        }
        if (holesNow > 0 && holes == 0) {
            last.assign(n, 0);
            since.assign(n, 0);
        }
        if (hysteresisNow > 0 && hysteresis == 0)
            inBand.assign(n, false);
        hysteresis = hysteresisNow;
        holes = holesNow;
    }
};

// The settings as a pass takes them: truncated, the holes at most 127
// frames.
inline int32_t hysteresisOf(const depthmask::Params& p)
{
    return std::max(truncateLimit(p.hysteresis), 0);
}
inline int32_t holesOf(const depthmask::Params& p)
{
    return std::clamp(truncateLimit(p.holes), 0, 127);
}

// A learned background in use: each pixel's (0 for none), and the margin
// a pixel with one stands at least in front of it to pass.
struct InFront {
    const uint16_t* background = nullptr;
    int32_t margin = 0;
};

// The background as the core learns it (see DepthMask::learn): the frames
// still to learn from, and each pixel's largest reading in them, for one
// size and format.
class Background {
public:
    void learn(int frames)
    {
        m_framesLeft = std::max(frames, 0);
        m_fresh = m_framesLeft > 0;
        if (m_framesLeft == 0) {
            m_depth.clear();
            m_has = false;
        }
    }

    // Before a frame: learns from it where it learns (its readings as they
    // arrive), and says whether it was the last, and what the frame is to
    // keep in front of.
    struct Frame {
        bool learnedNow = false;
        uint64_t withBackground = 0;
        InFront inFront;
    };
    Frame take(const uint8_t* pixels, int width, int height, size_t pixelSize, int32_t margin)
    {
        Frame f;
        if (pixels == nullptr || width <= 0 || height <= 0)
            return f;
        const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (width != m_width || height != m_height || pixelSize != m_pixelSize) {
            m_width = width;
            m_height = height;
            m_pixelSize = pixelSize;
            m_depth.clear();
            m_has = false;
            m_fresh = m_framesLeft > 0;
        }
        if (m_framesLeft == 0) {
            if (m_has && margin > 0)
                f.inFront = {m_depth.data(), margin};
            return f;
        }
        if (m_fresh) {
            m_depth.assign(n, 0);
            m_has = false;
            m_fresh = false;
        }
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = pixels + i * pixelSize;
            m_depth[i] = std::max<uint16_t>(m_depth[i], static_cast<uint16_t>(p[0] << 8 | p[1]));
        }
        if (--m_framesLeft == 0) {
            m_has = true;
            f.learnedNow = true;
            f.withBackground = static_cast<uint64_t>(
                std::count_if(m_depth.begin(), m_depth.end(), [](uint16_t d) { return d != 0; }));
        }
        return f;
    }

private:
    int m_width = 0, m_height = 0;
    size_t m_pixelSize = 0;
    std::vector<uint16_t> m_depth;
    int m_framesLeft = 0;
    bool m_fresh = false, m_has = false;
};

// Pixel size 4 is RGBA (labels and invert apply), 2 is YUV.
__attribute__((noinline)) inline void maskPixels(uint8_t* pixels, int width, int height,
                                                 const depthmask::Params& p, size_t pixelSize,
                                                 Memory* memory, InFront inFront)
{
    const bool fixedView = usesFixedView(p.view);
    const Camera camera = cameraOf(p.view, width, height);
    const bool rgba = pixelSize == 4;
    const size_t w = static_cast<size_t>(width);
    const size_t n = w * static_cast<size_t>(height);
    const int32_t nearLimit = truncateLimit(p.lo_thresh);
    const int32_t farLimit = truncateLimit(p.hi_thresh);
    const bool invert = rgba && p.invert;
    const int32_t hysteresis = memory ? hysteresisOf(p) : 0;
    const int32_t holes = memory ? holesOf(p) : 0;
    // Staying in: within the hysteresis of the band, never down to 0 from
    // a near limit above it; where the band reaches 0, short of 65535.
    int64_t stayNear = int64_t{nearLimit} - hysteresis;
    if (nearLimit >= 1)
        stayNear = std::max<int64_t>(stayNear, 1);
    int64_t stayFar = int64_t{farLimit} + hysteresis;
    if (hysteresis > 0 && nearLimit <= 0 && farLimit < 65535 && stayFar >= 65535)
        stayFar = 65534;
    int u = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t* q = pixels + i * pixelSize;
        const size_t d = n - 1 - i;
        int32_t v = q[0] * 256 + q[1];
        if (rgba && p.usercoloring)
            u = q[2];
        bool filled = false;
        if (holes > 0) {
            if (v == 0) {
                if (memory->last[i] != 0 && memory->since[i] + 1 <= holes) {
                    v = memory->last[i];
                    filled = true;
                }
                ++memory->since[i];
            } else {
                memory->last[i] = v;
                memory->since[i] = 0;
            }
        }
        bool out = v < nearLimit || (v > farLimit && u == 0);
        if (hysteresis > 0) {
            const bool outOfMargins = v < stayNear || (v > stayFar && u == 0);
            const bool in = !out || (memory->inBand[i] && !outOfMargins);
            memory->inBand[i] = in;
            out = !in;
        }
        if (inFront.background) {
            // Not in front of its background: out. With a background in
            // use, a band of every depth stops short of the deepest.
            const uint16_t background = inFront.background[i];
            if (background != 0 && (v == 0 || v > int64_t{background} - inFront.margin))
                out = true;
            const int64_t passNear = hysteresis > 0 ? stayNear : nearLimit;
            const int64_t passFar = hysteresis > 0 ? stayFar : farLimit;
            if (passNear <= 0 && passFar >= 65535 && v == 65535 && u == 0)
                out = true;
        }
        if (memory)
            memory->decided[i] = v;
        if (out) {
            std::memset(q, invert ? 255 : 0, pixelSize);
            continue;
        }
        if (p.trim) {
            const size_t ry = static_cast<size_t>(height) - d / w;
            const size_t rx = w - d % w;
            bool inside;
            if (fixedView) {
                const Extended y = rowY(ry, v);
                inside = y < p.y_max && y > p.y_min;
                if (inside) {
                    const Extended x = columnX(rx, v);
                    inside = x < p.x_max && x > p.x_min;
                }
            } else {
                const double y = cameraY(camera, ry, v);
                inside = y < p.y_max && y > p.y_min;
                if (inside) {
                    const double x = cameraX(camera, rx, v);
                    inside = x < p.x_max && x > p.x_min;
                }
            }
            if (!inside) {
                std::memset(q, 0, pixelSize);
                continue;
            }
        }
        if (p.whitening) {
            std::memset(q, invert ? 0 : 255, pixelSize);
        } else if (filled) {
            q[0] = static_cast<uint8_t>(v >> 8);
            q[1] = static_cast<uint8_t>(v);
        }
    }
}

// With a memory, the pass of one frame of a sequence, which that memory
// has seen the frames before of (see Memory).
inline void mask(uint8_t* pixels, int width, int height, const depthmask::Params& p,
                 size_t pixelSize, Memory* memory = nullptr, InFront inFront = {})
{
    if (pixels == nullptr || width <= 0 || height <= 0)
        return;
    if (memory) {
        memory->begin(static_cast<size_t>(width), static_cast<size_t>(height), pixelSize,
                      hysteresisOf(p), holesOf(p));
        if (memory->hysteresis == 0 && memory->holes == 0)
            memory = nullptr;
    }
    if (usesFixedView(p.view)) {
        maskPixels(pixels, width, height, p, pixelSize, memory, inFront);
        return;
    }
    // On the x87, doubles as a double rounds them (the core does the same).
    const depthmask::DoubleRounding rounding;
    maskPixels(pixels, width, height, p, pixelSize, memory, inFront);
}

}  // namespace reference

namespace depthmask {

inline bool operator==(const Stats& a, const Stats& b)
{
    return a.count == b.count && a.pixels == b.pixels && a.columns == b.columns &&
           a.rows == b.rows && a.depths == b.depths && a.columnDepths == b.columnDepths &&
           a.rowDepths == b.rowDepths && a.nearestColumn == b.nearestColumn &&
           a.nearestRow == b.nearestRow && a.nearestDepth == b.nearestDepth &&
           a.firstColumn == b.firstColumn && a.firstRow == b.firstRow &&
           a.lastColumn == b.lastColumn && a.lastRow == b.lastRow;
}

inline std::ostream& operator<<(std::ostream& out, const Stats& s)
{
    return out << "{count " << s.count << " of " << s.pixels << ", sums " << s.columns << " "
               << s.rows << " " << s.depths << " " << s.columnDepths << " " << s.rowDepths
               << ", nearest " << s.nearestColumn << " " << s.nearestRow << " " << s.nearestDepth
               << ", bounds " << s.firstColumn << " " << s.firstRow << " " << s.lastColumn << " "
               << s.lastRow << "}";
}

}  // namespace depthmask

namespace reference {

// The pixels that pass as a pass with `stats` on counts them, those a
// whitening pass that does not invert turns white: each one's depth as it
// is decided with, -1 for one that does not pass. With a memory, of one
// frame of a sequence, as the memory stands before it (the memory is left
// as it is).
inline std::vector<int32_t> passing(const uint8_t* pixels, int width, int height,
                                    const depthmask::Params& p, size_t pixelSize,
                                    const Memory* memory = nullptr, InFront inFront = {})
{
    if (pixels == nullptr || width <= 0 || height <= 0)
        return {};
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> decided(pixels, pixels + n * pixelSize);
    depthmask::Params whitened = p;
    whitened.whitening = true;
    whitened.invert = false;
    Memory seen;
    if (memory)
        seen = *memory;
    mask(decided.data(), width, height, whitened, pixelSize, memory ? &seen : nullptr, inFront);
    const bool steadied = memory && (seen.hysteresis > 0 || seen.holes > 0);
    std::vector<int32_t> depths(n, -1);
    for (size_t i = 0; i < n; ++i)
        if (decided[i * pixelSize] == 0xFF)
            depths[i] = steadied ? seen.decided[i]
                                 : pixels[i * pixelSize] * 256 + pixels[i * pixelSize + 1];
    return depths;
}

// Adds a passing pixel to the numbers.
inline void count(depthmask::Stats& s, uint32_t column, uint32_t row, uint32_t v)
{
    ++s.count;
    s.columns += column;
    s.rows += row;
    s.depths += v;
    s.columnDepths += uint64_t{column} * v;
    s.rowDepths += uint64_t{row} * v;
    s.firstColumn = std::min(s.firstColumn, column);
    s.lastColumn = std::max(s.lastColumn, column);
    s.firstRow = std::min(s.firstRow, row);
    s.lastRow = std::max(s.lastRow, row);
    if (v != 0 && (s.nearestDepth == 0 || v < s.nearestDepth)) {
        s.nearestDepth = v;
        s.nearestColumn = column;
        s.nearestRow = row;
    }
}

// What a pass with `stats` on reports.
inline depthmask::Stats stats(const uint8_t* pixels, int width, int height,
                              const depthmask::Params& p, size_t pixelSize,
                              const Memory* memory = nullptr, InFront inFront = {})
{
    depthmask::Stats s;
    const std::vector<int32_t> depths =
        passing(pixels, width, height, p, pixelSize, memory, inFront);
    if (depths.empty())
        return s;
    const size_t w = static_cast<size_t>(width);
    s.pixels = depths.size();
    for (size_t i = 0; i < depths.size(); ++i)
        if (depths[i] >= 0)
            count(s, static_cast<uint32_t>(i % w), static_cast<uint32_t>(i / w),
                  static_cast<uint32_t>(depths[i]));
    return s;
}

}  // namespace reference

#endif

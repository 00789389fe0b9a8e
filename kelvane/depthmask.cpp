#include "depthmask.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace depthmask {

namespace {

// The pinhole view the box is measured in: a 640 x 480 image whose extent
// at unit distance is 1.1114666 across and 0.8336 up. The view's size is
// fixed and does not follow the image's.
constexpr double kInverseViewHeight = 1.0 / 480;
constexpr double kInverseViewWidth = 1.0 / 640;
constexpr double kVerticalExtent = 0.833599984645844;
constexpr float kHorizontalExtent = 1.1114666f;
constexpr long double kHalf = 0.5L;

constexpr float kInt32Limit = 2147483648.0f;  // 2^31, exact in a float

constexpr DepthRange kAllDepths{0, kMaxDepth};
constexpr DepthRange kNoDepths{1, 0};

DepthRange intersect(DepthRange a, DepthRange b)
{
    return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)};
}

// The depths for which a predicate that is monotone in the depth holds:
// all, none, or a range that reaches one end of 0..kMaxDepth.
template <typename Predicate>
DepthRange monotoneRange(Predicate holds)
{
    const bool atNearest = holds(0);
    const bool atFarthest = holds(kMaxDepth);
    if (atNearest == atFarthest)
        return atNearest ? kAllDepths : kNoDepths;
    int32_t sameAsNearest = 0;
    int32_t sameAsFarthest = kMaxDepth;
    while (sameAsFarthest - sameAsNearest > 1) {
        const int32_t mid = sameAsNearest + (sameAsFarthest - sameAsNearest) / 2;
        if (holds(mid) == atNearest)
            sameAsNearest = mid;
        else
            sameAsFarthest = mid;
    }
    return atNearest ? DepthRange{0, sameAsNearest} : DepthRange{sameAsFarthest, kMaxDepth};
}

// Depths whose coordinate lies strictly between the two bounds; a NaN bound
// fails every comparison and so lets nothing through.
template <typename Coordinate>
DepthRange strictlyBetween(Coordinate coordinate, float lower, float upper)
{
    return intersect(monotoneRange([&](int32_t v) { return coordinate(v) > lower; }),
                     monotoneRange([&](int32_t v) { return coordinate(v) < upper; }));
}

struct RGBA {
    static constexpr size_t kBytes = 4;
    static constexpr bool kHasLabel = true;
    static constexpr bool kCanInvert = true;
};

struct YUV {
    static constexpr size_t kBytes = 2;
    static constexpr bool kHasLabel = false;
    static constexpr bool kCanInvert = false;
};

constexpr uint8_t kClear = 0x00;
constexpr uint8_t kWhite = 0xFF;

}  // namespace

int32_t truncateLimit(float limit)
{
    if (std::isnan(limit))
        return 0;
    if (limit >= kInt32Limit)
        return INT32_MAX;
    if (limit <= -kInt32Limit)
        return INT32_MIN;
    return static_cast<int32_t>(limit);
}

float creationLimit(float argument, float fallback)
{
    return (argument == 0 || std::isnan(argument)) ? fallback : argument;
}

long double sceneY(long double row, long double depth)
{
    return ((kHalf - row * kInverseViewHeight) * kVerticalExtent) * depth;
}

long double sceneX(long double column, long double depth)
{
    return ((column * kInverseViewWidth - kHalf) * kHorizontalExtent) * depth;
}

void TrimTables::update(int width, int height, const Params& params)
{
    const float bounds[4] = {params.x_min, params.x_max, params.y_min, params.y_max};
    // Compared bit for bit, so that a NaN bound does not force a rebuild on
    // every pass.
    if (width == m_width && height == m_height && std::memcmp(bounds, m_bounds, sizeof bounds) == 0)
        return;
    m_rows.resize(static_cast<size_t>(height));
    m_columns.resize(static_cast<size_t>(width));
    for (int r = 0; r < height; ++r) {
        const long double row = r + 1;
        m_rows[r] = strictlyBetween([row](int32_t v) { return sceneY(row, v); },
                                    params.y_min, params.y_max);
    }
    for (int c = 0; c < width; ++c) {
        const long double column = c + 1;
        m_columns[c] = strictlyBetween([column](int32_t v) { return sceneX(column, v); },
                                       params.x_min, params.x_max);
    }
    m_width = width;
    m_height = height;
    std::memcpy(m_bounds, bounds, sizeof bounds);
}

template <typename Format>
void DepthMask::process(uint8_t* pixels, int width, int height, const Params& params)
{
    if (pixels == nullptr || width <= 0 || height <= 0)
        return;

    const int32_t nearest = truncateLimit(params.lo_thresh);
    const int32_t farthest = truncateLimit(params.hi_thresh);
    const bool labels = Format::kHasLabel && params.usercoloring;
    const bool invert = Format::kCanInvert && params.invert;
    const uint8_t outOfBand = invert ? kWhite : kClear;
    const uint8_t passing = invert ? kClear : kWhite;

    if (params.trim)
        m_trim.update(width, height, params);

    uint8_t* pixel = pixels;
    for (int r = 0; r < height; ++r) {
        const DepthRange rowRange = params.trim ? m_trim.rows()[r] : kAllDepths;
        for (int c = 0; c < width; ++c, pixel += Format::kBytes) {
            const int32_t v = pixel[0] << 8 | pixel[1];
            const bool labelled = labels && pixel[2] != 0;
            if (v < nearest || (v > farthest && !labelled)) {
                std::memset(pixel, outOfBand, Format::kBytes);
                continue;
            }
            if (params.trim) {
                const DepthRange box = intersect(rowRange, m_trim.columns()[c]);
                if (v < box.lo || v > box.hi) {
                    std::memset(pixel, kClear, Format::kBytes);
                    continue;
                }
            }
            if (params.whitening)
                std::memset(pixel, passing, Format::kBytes);
        }
    }
}

void DepthMask::processRGBA(uint8_t* pixels, int width, int height, const Params& params)
{
    process<RGBA>(pixels, width, height, params);
}

void DepthMask::processYUV(uint8_t* pixels, int width, int height, const Params& params)
{
    process<YUV>(pixels, width, height, params);
}

}  // namespace depthmask

/*
 * Runs synthetic depth images through the mask core and checks, to the byte, which pixels are
 * kept, cleared or turned white. Most tests hand a row of depths to maskRow, which builds the
 * image, masks it in place and gives back each pixel's new bytes, or an empty entry where nothing
 * changed. Tests of the box that need particular columns and rows mask whole images instead, since
 * a pixel's place decides its scene coordinates. Limit truncation, creation arguments and
 * coordinates are also checked by direct calls, without an image.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "depthmask.h"
#include "image.h"

using depthmask::Params;

namespace {

// A cleared pixel is all zero bytes and a white one all 255, over the four bytes of RGBA or the
// two of YUV.
const std::vector<uint8_t> kClear4(4, 0), kWhite4(4, 255);
const std::vector<uint8_t> kClear2(2, 0), kWhite2(2, 255);

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Depths of a row of pixels; every one of them in a fresh image.
std::vector<std::vector<uint8_t>> maskRow(const std::vector<int>& depths, const Params& params,
                                          size_t pixelSize = kRGBA,
                                          const std::vector<uint8_t>& labels = {})
{
    // Entry i becomes column i + 1 of the top row, counted from 1 as the scene coordinates do,
    // which matters once the box is on.
    Image image(static_cast<int>(depths.size()), 1, pixelSize);
    // Labels may be fewer than the depths; the pixels left over get label 0.
    for (size_t i = 0; i < depths.size(); ++i)
        image.setDepth(i, depths[i], i < labels.size() ? labels[i] : 0);
    // Masking overwrites the pixels, so the copy to compare with has to be taken first.
    Image original = image;
    // The core can hold a learned background between frames; a new one for each call keeps the
    // rows independent.
    depthmask::DepthMask core;
    image.mask(core, params);
    EXPECT_TRUE(image.guardsIntact());
    std::vector<std::vector<uint8_t>> out;
    // Change is judged by comparing bytes, so a pixel that was all zeros already would read as
    // unchanged even when cleared.
    for (size_t i = 0; i < depths.size(); ++i)
        out.push_back(image.bytes(i) == original.bytes(i) ? std::vector<uint8_t>{} : image.bytes(i));
    return out;  // an empty entry means "unchanged"
}

// Real pixels have two or four bytes, so the empty entry cannot be mistaken for an outcome.
const std::vector<uint8_t> kUnchanged{};

}  // namespace

// One image holds a pixel of each kind; every combination of the four
// switches must give the outcome of the rules' table, RGBA and YUV.
TEST(Outcomes, AllSwitchCombinations)
{
    // The kinds stand in the order of the columns and of the expected outcomes below, because one
    // index k serves all of them.
    enum Kind { TooNear, TooFar, FarLabelled, Inside, OutsideBox };
    const std::vector<int> depths{5, 5000, 5000, 1000, 1000};
    const std::vector<uint8_t> labels{0, 0, 3, 0, 0};
    // Column 4 lies at X -548.79, column 5 at X -547.05 for depth 1000.
    Params base = defaultParams();
    // The other three bounds are far out, so only x_max decides: the labelled pixel at depth 5000
    // lies near X -2750 and must not fall to the box.
    base.x_min = -1e6f;
    // The bound falls between the two columns: -548.79 is below -548 and stays in, -547.05 is
    // above it and is out.
    base.x_max = -548.0f;
    base.y_min = -1e6f;
    base.y_max = 1e6f;

    for (int bits = 0; bits < 16; ++bits) {
        Params p = withSwitches(base, bits);
        for (size_t pixelSize : {kRGBA, kYUV}) {
            const bool rgba = pixelSize == kRGBA;
            // The invert switch has no effect on YUV, so its expected outcomes ignore it.
            const bool invert = rgba && p.invert;
            const std::vector<uint8_t>& white = rgba ? kWhite4 : kWhite2;
            const std::vector<uint8_t>& clear = rgba ? kClear4 : kClear2;
            const std::vector<uint8_t>& outOfBand = invert ? white : clear;
            // Without whitening a passing pixel keeps its bytes whether or not invert is on;
            // invert changes it only together with whitening.
            const std::vector<uint8_t>& passes =
                !p.whitening ? kUnchanged : (invert ? clear : white);
            // Invert turns pixels outside the band white, but those cut by the box are cleared
            // either way.
            const std::vector<std::vector<uint8_t>> expected{
                outOfBand,
                outOfBand,
                rgba && p.usercoloring ? passes : outOfBand,
                passes,
                p.trim ? clear : passes,
            };
            SCOPED_TRACE("switch bits " + std::to_string(bits) + (rgba ? " RGBA" : " YUV"));
            const auto got = maskRow(depths, p, pixelSize, labels);
            for (size_t k = TooNear; k <= OutsideBox; ++k)
                EXPECT_EQ(got[k], expected[k]) << "pixel kind " << k;
        }
    }
}

// Both limits belong to the band: 10 and 3000 stay, while 9 and 3001 go.
TEST(Band, DefaultLimitEdges)
{
    for (size_t pixelSize : {kRGBA, kYUV}) {
        const auto clear = pixelSize == kRGBA ? kClear4 : kClear2;
        const auto got = maskRow({9, 10, 3000, 3001, 65535}, defaultParams(), pixelSize);
        EXPECT_EQ(got, (std::vector<std::vector<uint8_t>>{clear, kUnchanged, kUnchanged, clear,
                                                          clear}));
    }
    // Depth 0, no reading, is below any near limit of 1 or more.
    EXPECT_EQ(maskRow({0}, defaultParams())[0], kClear4);
}

TEST(Band, LimitsAreTruncated)
{
    Params p = defaultParams();
    p.lo_thresh = 10.9f;
    EXPECT_EQ(maskRow({9, 10}, p), (std::vector<std::vector<uint8_t>>{kClear4, kUnchanged}));
    // As floats these limits would leave an empty band; both truncate to 20, so exactly depth 20
    // passes.
    p.lo_thresh = 20.7f;
    p.hi_thresh = 20.3f;
    EXPECT_EQ(maskRow({19, 20, 21}, p),
              (std::vector<std::vector<uint8_t>>{kClear4, kUnchanged, kClear4}));
}

// Truncation goes towards zero, out-of-range limits stop at the ends of int32_t, and NaN gives 0.
// The float 2147483648 is one past the largest int32_t and saturates, while 2147483520, the next
// float below it, converts exactly.
TEST(Band, TruncationSaturates)
{
    struct {
        float limit;
        int32_t truncated;
    } const table[] = {
        {10.1f, 10},          {-10.9f, -10},         {0.0f, 0},
        {-0.0f, 0},           {1e30f, INT32_MAX},    {kInf, INT32_MAX},
        {-1e30f, INT32_MIN},  {-kInf, INT32_MIN},    {2147483648.0f, INT32_MAX},
        {-2147483648.0f, INT32_MIN}, {2147483520.0f, 2147483520}, {kNaN, 0},
    };
    for (const auto& row : table)
        EXPECT_EQ(depthmask::truncateLimit(row.limit), row.truncated) << row.limit;

    Params p = defaultParams();
    p.lo_thresh = -1e30f;
    p.hi_thresh = kInf;
    EXPECT_EQ(maskRow({0, 65535}, p), (std::vector<std::vector<uint8_t>>{kUnchanged, kUnchanged}));
}

// Zero of either sign and NaN count as no argument and take the default; other values, negative
// ones included, are used as given.
TEST(Band, CreationArguments)
{
    EXPECT_EQ(depthmask::creationLimit(0.0f, 10.1f), 10.1f);
    EXPECT_EQ(depthmask::creationLimit(-0.0f, 10.1f), 10.1f);
    EXPECT_EQ(depthmask::creationLimit(kNaN, 3000.0f), 3000.0f);
    EXPECT_EQ(depthmask::creationLimit(-5.0f, 10.1f), -5.0f);
    EXPECT_EQ(depthmask::creationLimit(900.0f, 3000.0f), 900.0f);
}

TEST(Band, UserLabels)
{
    Params p = defaultParams();
    const std::vector<int> depths{4000, 5, 4000};
    const std::vector<uint8_t> labels{3, 3, 0};
    EXPECT_EQ(maskRow(depths, p, kRGBA, labels),
              (std::vector<std::vector<uint8_t>>{kClear4, kClear4, kClear4}));
    // A label lifts only the far limit: the labelled pixel at 4000 now passes, the labelled one at
    // 5 is still too near.
    p.usercoloring = true;
    EXPECT_EQ(maskRow(depths, p, kRGBA, labels),
              (std::vector<std::vector<uint8_t>>{kUnchanged, kClear4, kClear4}));
    EXPECT_EQ(maskRow(depths, p, kYUV),
              (std::vector<std::vector<uint8_t>>{kClear2, kClear2, kClear2}));

    // An inverted band lets through only labelled pixels at or beyond the
    // near limit.
    p.lo_thresh = 800;
    // With near 800 beyond far 200, depth 800 passes by its label alone, 799 is too near despite
    // its label, and 900 is too far without one.
    p.hi_thresh = 200;
    EXPECT_EQ(maskRow({800, 799, 500, 900}, p, kRGBA, {1, 1, 0, 0}),
              (std::vector<std::vector<uint8_t>>{kUnchanged, kClear4, kClear4, kClear4}));
}

TEST(TrimGeometry, FirstPixelOfTheView)
{
    EXPECT_NEAR(depthmask::sceneX(1, 800).toDouble(), -443.2, 0.05);
    EXPECT_NEAR(depthmask::sceneY(1, 800).toDouble(), 332.05, 0.05);

    Image image(640, 480, kRGBA);
    for (size_t i = 0; i < 640 * 480; ++i)
        image.setDepth(i, 800);
    Params p = defaultParams();
    p.trim = true;
    depthmask::DepthMask core;
    Image kept = image;
    kept.mask(core, p);
    EXPECT_EQ(kept.bytes(0), image.bytes(0));
    // The first pixel's Y of about 332 now lies above the box.
    p.y_max = 300;
    image.mask(core, p);
    EXPECT_EQ(image.bytes(0), kClear4);
}

// The middle column and row lie a hair above 0, never at 0 itself.
TEST(TrimGeometry, MiddleColumnAndRowAreNotZero)
{
    // These calls count columns and rows from 1, so column 320 is index 319 in the image below.
    EXPECT_TRUE(depthmask::sceneX(320, 1000) > 0.0f);
    EXPECT_TRUE(depthmask::sceneX(319, 1000) < 0.0f);
    EXPECT_TRUE(depthmask::sceneY(240, 1000) > 0.0f);
    EXPECT_TRUE(depthmask::sceneY(241, 1000) < 0.0f);

    // The middle pixel of a 640 x 480 view and its neighbour one step
    // further from the top left; depth 1000, so the other axis is well
    // inside the default box.
    const size_t middleColumn = 319, beforeMiddleColumn = 318;
    // Y falls as rows go down, so the row after the middle one is on the negative side.
    const size_t middleRow = 239 * 640, afterMiddleRow = 240 * 640;
    struct {
        const char* bound;
        float Params::*field;
        size_t middle, neighbour;
        bool middleKept, neighbourKept;
    } const table[] = {
        {"x_min 0", &Params::x_min, middleColumn, beforeMiddleColumn, true, false},
        {"x_max 0", &Params::x_max, middleColumn, beforeMiddleColumn, false, true},
        {"y_min 0", &Params::y_min, middleRow, afterMiddleRow, true, false},
        {"y_max 0", &Params::y_max, middleRow, afterMiddleRow, false, true},
    };
    for (const auto& row : table) {
        Image image(640, 480, kRGBA);
        for (size_t i = 0; i < 640 * 480; ++i)
            image.setDepth(i, 1000);
        const Image original = image;
        Params p = defaultParams();
        p.trim = true;
        p.*row.field = 0;
        depthmask::DepthMask core;
        image.mask(core, p);
        SCOPED_TRACE(row.bound);
        EXPECT_EQ(image.bytes(row.middle) == original.bytes(row.middle), row.middleKept);
        EXPECT_EQ(image.bytes(row.neighbour) == original.bytes(row.neighbour), row.neighbourKept);
    }
}

TEST(TrimGeometry, BoundEqualToCoordinateClears)
{
    // Depth 0 lies at exactly 0 on both axes.
    for (float Params::*field : {&Params::x_min, &Params::x_max, &Params::y_min, &Params::y_max}) {
        Params p = defaultParams();
        // The near limit must admit depth 0, or the band would clear the pixel before the box was
        // put to the test.
        p.lo_thresh = 0;
        p.trim = true;
        p.*field = 0;
        EXPECT_EQ(maskRow({0}, p)[0], kClear4);
    }
}

TEST(TrimGeometry, QuarterImageIsTheTopLeftOfTheView)
{
    Params p = defaultParams();
    p.trim = true;
    p.x_min = -1e6f;
    // The middle column lies a hair above 0, so a bound of 0 would drop it; this one lets it in
    // and makes the kept part 320 columns wide.
    p.x_max = 1e-6f;
    p.y_min = -1e-6f;
    p.y_max = 1e6f;
    // Coordinates follow the pixel's place in a 640 x 480 view, not the image's size: the small
    // image is kept whole, the large one only in its top left quarter.
    for (int size : {1, 2}) {
        const int width = 320 * size, height = 240 * size;
        Image image(width, height, kYUV);
        for (size_t i = 0; i < image.size() / kYUV; ++i)
            image.setDepth(i, 1000);
        const Image original = image;
        depthmask::DepthMask core;
        image.mask(core, p);
        size_t kept = 0;
        for (size_t i = 0; i < image.size() / kYUV; ++i)
            kept += image.bytes(i) == original.bytes(i);
        EXPECT_EQ(kept, 320u * 240u) << width << " x " << height;
    }
}

// Comparisons with NaN are false, so one NaN bound shuts out every pixel, but only while trim is
// on.
TEST(TrimGeometry, NaNBoundFails)
{
    for (float Params::*field : {&Params::x_min, &Params::x_max, &Params::y_min, &Params::y_max}) {
        Params p = defaultParams();
        p.trim = true;
        p.*field = kNaN;
        EXPECT_EQ(maskRow({800, 1500}, p), (std::vector<std::vector<uint8_t>>{kClear4, kClear4}));
        p.trim = false;
        EXPECT_EQ(maskRow({800}, p)[0], kUnchanged);
    }
}

TEST(YUV, WhiteningGivesTheLargestDepth)
{
    Params p = defaultParams();
    p.whitening = true;
    // Invert is on to show that YUV ignores it; otherwise the two outcomes would be swapped.
    p.invert = true;
    EXPECT_EQ(maskRow({500, 5}, p, kYUV), (std::vector<std::vector<uint8_t>>{kWhite2, kClear2}));
}

TEST(Images, EmptyOrWithoutPixelsAreLeftAlone)
{
    depthmask::DepthMask core;
    Params p = defaultParams();
    p.trim = true;
    // With a single byte as the buffer, a write to the first pixel shows as a changed value. The
    // size -3 by -3 matters because its product is a positive 9.
    uint8_t byte = 7;
    for (auto size : {std::make_pair(0, 0), std::make_pair(0, 5), std::make_pair(5, 0),
                      std::make_pair(-1, 5), std::make_pair(5, -1), std::make_pair(-3, -3)}) {
        core.processRGBA(&byte, size.first, size.second, p);
        core.processYUV(&byte, size.first, size.second, p);
        EXPECT_EQ(byte, 7);
    }
    // These calls pass by returning without touching the null pointer, although the size is valid.
    core.processRGBA(nullptr, 640, 480, p);
    core.processYUV(nullptr, 640, 480, p);
}

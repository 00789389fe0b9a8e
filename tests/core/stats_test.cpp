// The numbers of the pixels that pass, against the reference's count of
// the pixels that a whitening pass keeps, and the summary worked out from
// them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "depthmask.h"
#include "image.h"
#include "reference.h"

using depthmask::Params;
using depthmask::Stats;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

Params statsOn(Params p = {})
{
    p.stats = true;
    return p;
}

Params band(float lo, float hi, bool invert = false, bool labels = false)
{
    Params p = statsOn();
    p.lo_thresh = lo;
    p.hi_thresh = hi;
    p.invert = invert;
    p.usercoloring = labels;
    return p;
}

// Runs the core on `image` and checks its numbers and bytes against the
// reference's; returns the core's numbers.
Stats checked(depthmask::DepthMask& core, Image& image, const Params& p)
{
    const Stats want = reference::stats(image.pixels(), image.width, image.height, p, image.pixelSize);
    Image expected = image;
    reference::mask(expected.pixels(), image.width, image.height, p, image.pixelSize);
    image.mask(core, p);
    EXPECT_TRUE(image.guardsIntact());
    EXPECT_EQ(image.all(), expected.all());
    EXPECT_EQ(core.stats(), want) << image.width << " x " << image.height
                                  << (image.pixelSize == kRGBA ? " RGBA" : " YUV");
    return core.stats();
}

}  // namespace

// One passing pixel in each corner of images whose rows end inside a
// vector, on one, and far beyond the lanes a row sums before it adds them
// up; bounds and the nearest pixel land on it exactly, whatever the
// switches write.
TEST(Stats, OnePassingPixelInEachCorner)
{
    depthmask::DepthMask core;
    for (const size_t pixelSize : {kRGBA, kYUV}) {
        for (const auto& [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{64, 5},
                                   std::pair{4099, 3}, std::pair{9000, 2}}) {
            const std::pair<int, int> corners[] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
            for (const auto& [column, row] : corners) {
                for (const bool whitening : {false, true}) {
                    for (const bool invert : {false, true}) {
                        Image image(w, h, pixelSize, 16);
                        for (int i = 0; i < w * h; ++i)
                            image.setDepth(i, 5000);  // beyond the band
                        image.setDepth(size_t(row) * w + column, 777);
                        Params p = statsOn();
                        p.whitening = whitening;
                        p.invert = invert;
                        const Stats s = checked(core, image, p);
                        EXPECT_EQ(s.count, 1u);
                        EXPECT_EQ(s.pixels, uint64_t(w) * h);
                        EXPECT_EQ(s.nearestColumn, uint32_t(column));
                        EXPECT_EQ(s.nearestRow, uint32_t(row));
                        EXPECT_EQ(s.nearestDepth, 777u);
                        EXPECT_EQ(s.firstColumn, s.lastColumn);
                        EXPECT_EQ(s.firstRow, s.lastRow);
                    }
                }
            }
        }
    }
}

// Every pixel of a 1920 x 1080 frame passing at the largest depth: the
// sums reach 2^47 without a lane or a total overflowing.
TEST(Stats, AFullFrameAtTheLargestDepth)
{
    constexpr int kWidth = 1920, kHeight = 1080;
    depthmask::DepthMask core;
    for (const size_t pixelSize : {kRGBA, kYUV}) {
        Image image(kWidth, kHeight, pixelSize, 16);
        for (int i = 0; i < kWidth * kHeight; ++i)
            image.setDepth(i, 65535);
        const Stats s = checked(core, image, band(0, 65535));
        constexpr uint64_t kPixels = uint64_t{kWidth} * kHeight;
        EXPECT_EQ(s.count, kPixels);
        EXPECT_EQ(s.columnDepths, 65535ull * kHeight * (kWidth * (kWidth - 1ull) / 2));
        EXPECT_EQ(s.rowDepths, 65535ull * kWidth * (kHeight * (kHeight - 1ull) / 2));
        EXPECT_EQ(s.nearestColumn, 0u);
        EXPECT_EQ(s.nearestRow, 0u);
        EXPECT_EQ(s.lastColumn, kWidth - 1u);
        EXPECT_EQ(s.lastRow, kHeight - 1u);
    }
}

// A frame taller than a column's lanes sum before they are added up, at
// the largest depth, taken in blocks of rows (the numbers alone, and with
// the steady rules): the columns' sums neither overflow nor go missing
// where a block of rows crosses the end of a column's share.
TEST(Stats, AFrameTallerThanAColumnSums)
{
    constexpr int kWidth = 3, kHeight = 140000;
    for (const size_t pixelSize : {kRGBA, kYUV}) {
        for (const float hysteresis : {0.0f, 5.0f}) {
            Image image(kWidth, kHeight, pixelSize, 16);
            for (int i = 0; i < kWidth * kHeight; ++i)
                image.setDepth(i, 65535);
            Params p = band(1, 65535);
            p.hysteresis = hysteresis;
            depthmask::DepthMask fresh;
            image.mask(fresh, p);
            EXPECT_TRUE(image.guardsIntact());
            const Stats& s = fresh.stats();
            constexpr uint64_t kPixels = uint64_t{kWidth} * kHeight;
            EXPECT_EQ(s.count, kPixels);
            EXPECT_EQ(s.columns, kHeight * (kWidth * (kWidth - 1ull) / 2));
            EXPECT_EQ(s.columnDepths, 65535ull * kHeight * (kWidth * (kWidth - 1ull) / 2));
            EXPECT_EQ(s.rowDepths, 65535ull * kWidth * (kHeight * (kHeight - 1ull) / 2));
            EXPECT_EQ(s.lastRow, kHeight - 1u);
        }
    }
}

// What passes when nothing does, when only labels do, and when the passing
// pixels all read 0 (no nearest pixel then); the nearest is the first of
// equals in buffer order.
TEST(Stats, EmptyBandsLabelsAndPixelsWithoutAReading)
{
    depthmask::DepthMask core;
    struct Case {
        const char* what;
        Params params;
        int depth, label;
        uint64_t count;
    };
    const Case cases[] = {
        {"an empty band", band(3000, 10), 1000, 0, 0},
        {"beyond the band, unlabelled", band(10, 500), 1000, 0, 0},
        {"beyond the band, labelled", band(10, 500, false, true), 1000, 3,
         20 * 9},
        {"an empty band, labelled", band(3000, 10, true, true), 4000, 3,
         20 * 9},
        {"no reading in a band from 0", band(0, 500), 0, 0, 20 * 9},
    };
    for (const Case& c : cases) {
        for (const size_t pixelSize : {kRGBA, kYUV}) {
            Image image(20, 9, pixelSize, 16);
            for (int i = 0; i < 20 * 9; ++i)
                image.setDepth(i, c.depth, static_cast<uint8_t>(c.label));
            const Stats s = checked(core, image, c.params);
            const bool labels = c.label != 0 && pixelSize == kRGBA;
            EXPECT_EQ(s.count, c.label == 0 || labels ? c.count : 0) << c.what;
            EXPECT_EQ(s.nearestDepth, s.count != 0 && c.depth != 0 ? uint32_t(c.depth) : 0u)
                << c.what;
        }
    }
    Image ties(33, 4, kRGBA);
    for (int i = 0; i < 33 * 4; ++i)
        ties.setDepth(i, 900 + i % 5);
    const Stats s = checked(core, ties, statsOn());
    EXPECT_EQ(s.nearestColumn, 0u);
    EXPECT_EQ(s.nearestRow, 0u);
    Image later(33, 4, kYUV);
    for (int i = 0; i < 33 * 4; ++i)
        later.setDepth(i, i == 70 || i == 100 ? 300 : 900);
    const Stats t = checked(core, later, statsOn());
    EXPECT_EQ(t.nearestColumn, 70u % 33);
    EXPECT_EQ(t.nearestRow, 70u / 33);
}

// The box decides what counts, through the fixed view and a camera's, and
// rows wider than a row's lanes sum at once; the summary's coordinates are
// the means of each pixel's own.
TEST(Stats, TheBoxDecidesAndTheSummaryIsTheMeanOfThePixels)
{
    depthmask::DepthMask core;
    for (const size_t pixelSize : {kRGBA, kYUV}) {
        for (const int width : {640, 5000}) {
            constexpr int kHeight = 40;
            Image image(width, kHeight, pixelSize, 16);
            for (int i = 0; i < width * kHeight; ++i)
                image.setDepth(i, 400 + (i * 7919) % 3000, i % 97 == 0 ? 4 : 0);
            for (const bool camera : {false, true}) {
                Params p = statsOn({300, 2500, false, true, false, true, -300, 400, -250, kInf, {}});
                if (camera) {
                    p.view.kind = depthmask::View::Kind::kIntrinsics;
                    p.view.fx = p.view.fy = 525;
                    p.view.cx = width / 2.0f;
                    p.view.cy = kHeight / 2.0f;
                    p.view.tilt = 20;
                }
                Image frame = image;
                const Stats s = checked(core, frame, p);
                ASSERT_GT(s.count, 0u);
                ASSERT_LT(s.count, s.pixels);
                const depthmask::Summary m = depthmask::summaryOf(s, p.view, width, kHeight);
                // Each pixel's coordinate, as the box measures it, summed.
                const reference::Camera c = reference::cameraOf(p.view, width, kHeight);
                double x = 0, y = 0;
                Params whitened = p;
                whitened.whitening = true;
                Image decided = image;
                reference::mask(decided.pixels(), width, kHeight, whitened, pixelSize);
                for (int i = 0; i < width * kHeight; ++i) {
                    if (decided.pixel(i)[0] != 0xFF)
                        continue;
                    const uint8_t* px = image.pixel(i);
                    const int32_t v = px[0] * 256 + px[1];
                    const size_t rx = size_t(i % width) + 1, ry = size_t(i / width) + 1;
                    x += camera ? reference::cameraX(c, rx, v)
                                : reference::approximate(reference::columnX(rx, v));
                    y += camera ? reference::cameraY(c, ry, v)
                                : reference::approximate(reference::rowY(ry, v));
                }
                const double n = static_cast<double>(s.count);
                EXPECT_NEAR(m.x, x / n, 1e-9 * std::fabs(x / n) + 1e-9);
                EXPECT_NEAR(m.y, y / n, 1e-9 * std::fabs(y / n) + 1e-9);
                EXPECT_DOUBLE_EQ(m.z, static_cast<double>(s.depths) / n);
                EXPECT_DOUBLE_EQ(m.column, static_cast<double>(s.columns) / n);
                const double nearX =
                    camera ? reference::cameraX(c, s.nearestColumn + 1, s.nearestDepth)
                           : reference::approximate(
                                 reference::columnX(s.nearestColumn + 1, s.nearestDepth));
                EXPECT_NEAR(m.nearestX, nearX, 1e-9 * std::fabs(nearX) + 1e-9);
                EXPECT_EQ(m.nearestZ, s.nearestDepth);
            }
        }
    }
}

// Nothing is found in a pass that does not run; a pass without `stats`
// leaves the last numbers alone.
TEST(Stats, APassThatDoesNotRunFindsNothing)
{
    depthmask::DepthMask core;
    Image image(16, 4, kRGBA);
    for (int i = 0; i < 64; ++i)
        image.setDepth(i, 1000);
    checked(core, image, statsOn());
    EXPECT_EQ(core.stats().count, 64u);
    image.mask(core, Params{});
    EXPECT_EQ(core.stats().count, 64u);
    core.processRGBA(nullptr, 16, 4, statsOn());
    EXPECT_EQ(core.stats(), Stats{});
    core.processYUV(image.pixels(), 0, 4, statsOn());
    EXPECT_EQ(core.stats(), Stats{});
}

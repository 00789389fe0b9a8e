// The regions of the passing pixels against a union-find over the pixels
// themselves, and their ids against the matching rule written out plainly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "depthmask.h"
#include "image.h"
#include "reference.h"
#include "reference_regions.h"

using depthmask::Params;
using depthmask::Region;
using depthmask::Stats;

namespace {

Params regionsOn(Params p = {})
{
    p.blobs = 255;
    p.blob_min = 0;
    return p;
}

// The regions of one frame, as they are reported.
std::vector<Stats> referenceRegions(const Image& image, const Params& p,
                                    const reference::Memory* memory = nullptr)
{
    return reference::regions(reference::labels(image.pixels(), image.width, image.height, p,
                                                image.pixelSize, memory),
                              p);
}

// Runs the core and checks its bytes, its regions and its numbers against
// the reference.
void check(depthmask::DepthMask& core, Image& image, const Params& p, const std::string& what)
{
    const reference::Labels labels =
        reference::labels(image.pixels(), image.width, image.height, p, image.pixelSize);
    const std::vector<Stats> want = reference::regions(labels, p);
    Image expected = image;
    reference::mask(expected.pixels(), image.width, image.height, p, image.pixelSize);
    reference::clearSpeckles(expected.pixels(), labels, p, image.pixelSize);
    image.mask(core, p);
    ASSERT_EQ(image.all(), expected.all()) << what;
    ASSERT_TRUE(image.guardsIntact()) << what;
    ASSERT_EQ(core.regions().size(), want.size()) << what;
    for (size_t k = 0; k < want.size(); ++k)
        ASSERT_EQ(core.regions()[k].stats, want[k]) << what << " region " << k;
    if (p.stats) {
        ASSERT_EQ(core.stats(), reference::keptNumbers(labels, p)) << what;
    }
}

// A frame of `pattern(x, y)` depths, -1 for none (a depth of 0 with no
// reading lies below every band here).
template <typename Pattern>
Image frameOf(int width, int height, size_t pixelSize, Pattern pattern)
{
    Image image(width, height, pixelSize);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int v = pattern(x, y);
            image.setDepth(static_cast<size_t>(y * width + x), v < 0 ? 0 : v,
                           static_cast<uint8_t>((x * 7 + y) % 5 == 0 ? 3 : 0));
        }
    return image;
}

// Scenes where regions meet late in the scan, split, or cut along a depth
// step, for bands of 500 .. 3000.
struct Scene {
    const char* name;
    int (*depth)(int x, int y);
};
const Scene kScenes[] = {
    {"checkerboard", [](int x, int y) { return (x + y) % 2 ? 1000 : 1400; }},
    {"stripes", [](int x, int y) { return x % 2 ? 900 : -1 + 0 * y; }},
    {"comb", [](int x, int y) { return y == 20 || (x % 4 == 0 && y > 3) ? 1200 : -1; }},
    {"u shape", [](int x, int y) { return (x < 3 || x > 30 || y > 18) && y > 2 ? 1500 : -1; }},
    // Rings that a bridge across the bottom joins, last in the scan.
    {"rings",
     [](int x, int y) {
         const int ring = std::min({x, y, 33 - x, 23 - y});
         return ring % 2 == 0 || (x == 16 && y > 12) ? 1100 : -1;
     }},
    {"step", [](int x, int y) { return x < 17 ? 1000 : 1000 + 40 + (y % 3); }},
    {"diagonals",
     [](int x, int y) { return (x + 2 * y) % 5 == 0 || (x - y) % 7 == 0 ? 2000 : -1; }},
    {"one region", [](int, int) { return 2500; }},
};

}  // namespace

// Every scene, RGBA and YUV, at gaps around the depth steps, with the
// switches that change which pixels pass (labels, the box, inverting and
// whitening, which pass the same pixels).
TEST(Regions, MatchAUnionFindOverThePixels)
{
    for (const Scene& scene : kScenes)
        for (const size_t pixelSize : {kRGBA, kYUV})
            for (const float gap : {0.0f, 39.0f, 40.0f, 42.0f, 399.0f, 400.0f, 1e9f})
                for (unsigned switches = 0; switches < 16; switches += 3) {
                    Params p = withSwitches(regionsOn(), switches);
                    p.lo_thresh = 500;
                    p.hi_thresh = 2200;
                    p.blob_gap = gap;
                    p.x_min = -300;
                    p.y_max = 100;
                    depthmask::DepthMask core;
                    Image image = frameOf(34, 24, pixelSize, scene.depth);
                    check(core, image, p,
                          std::string(scene.name) + " gap " + std::to_string(gap) +
                              " switches " + std::to_string(switches) +
                              (pixelSize == kRGBA ? " RGBA" : " YUV"));
                }
}

// Noise with thousands of specks, the fewest pixels and the most regions
// cutting the list, frames one pixel wide or high, and a checkerboard that
// is all single pixels.
TEST(Regions, ChoosesTheLargestOfAtLeastTheFewest)
{
    std::mt19937 random(7);
    for (const auto& [width, height] : {std::pair{97, 61}, std::pair{1, 40}, std::pair{50, 1},
                                        std::pair{320, 240}})
        for (const size_t pixelSize : {kRGBA, kYUV}) {
            Image image(width, height, pixelSize);
            for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
                image.setDepth(i, random() % 3 == 0 ? 0 : 800 + int(random() % 600));
            for (const float most : {1.0f, 3.0f, 255.0f, 1000.0f})
                for (const float fewest : {0.0f, 2.0f, 100.0f})
                    for (const float gap : {0.0f, 50.0f}) {
                        Params p = regionsOn();
                        p.blobs = most;
                        p.blob_min = fewest;
                        p.blob_gap = gap;
                        depthmask::DepthMask core;
                        Image frame = image;
                        check(core, frame, p,
                              std::to_string(width) + " x " + std::to_string(height) + " most " +
                                  std::to_string(most) + " fewest " + std::to_string(fewest));
                    }
        }
    Params p = regionsOn();
    p.blob_gap = 100;
    depthmask::DepthMask core;
    // Each pixel's eight neighbours lie 200 or more away.
    Image board = frameOf(64, 48, kYUV,
                          [](int x, int y) { return 1000 + 200 * (x % 2 + 2 * (y % 2)); });
    check(core, board, p, "checkerboard");
    EXPECT_EQ(core.regions().size(), 255u);
    EXPECT_EQ(core.regions()[0].stats.count, 1u);
}

// Rows of thousands of passing pixels at the far end of the depths (their
// sums are taken a stretch at a time, which must neither overflow nor lose
// a stretch), with pixels without a reading among them, and the nearest
// depth read only near a row's end.
TEST(Regions, LongRowsOfFarDepths)
{
    std::mt19937 random(3);
    for (const size_t pixelSize : {kRGBA, kYUV})
        for (const float gap : {0.0f, 300.0f}) {
            constexpr int kWidth = 4500, kHeight = 4;
            Image image(kWidth, kHeight, pixelSize);
            for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
                image.setDepth(i, random() % 50 == 0 ? 0 : 65535 - int(random() % 500));
            image.setDepth(kWidth - 3, 61000);
            Params p = regionsOn();
            p.lo_thresh = 0;
            p.hi_thresh = 65535;
            p.blob_gap = gap;
            p.stats = true;
            depthmask::DepthMask core;
            check(core, image, p, "gap " + std::to_string(gap));
            EXPECT_EQ(core.stats().nearestColumn, uint32_t{kWidth - 3});
        }
}

// Speckles: regions smaller than so many pixels written as pixels out of
// the band are and counted by neither the numbers nor the regions, with the
// regions reported or not, over the scenes and noise with thousands of
// specks; 1 keeps every region.
TEST(Regions, SpecklesAreClearedAndNotCounted)
{
    std::mt19937 random(5);
    Image noise(97, 61, kRGBA);
    for (size_t i = 0; i < 97u * 61u; ++i)
        noise.setDepth(i, random() % 3 == 0 ? 0 : 800 + int(random() % 600),
                       static_cast<uint8_t>(random() % 9 == 0));
    for (const float speckles : {1.0f, 2.0f, 5.0f, 30.0f, 1e9f})
        for (const float blobs : {0.0f, 255.0f})
            for (unsigned switches = 0; switches < 16; switches += 5)
                for (const size_t pixelSize : {kRGBA, kYUV}) {
                    Params p = withSwitches(regionsOn(), switches);
                    p.blobs = blobs;
                    p.speckles = speckles;
                    p.stats = switches % 2 == 0;
                    p.lo_thresh = 500;
                    p.hi_thresh = 2200;
                    p.blob_gap = 45;
                    p.x_min = -300;
                    const std::string what = " speckles " + std::to_string(speckles) +
                                             " blobs " + std::to_string(blobs) + " switches " +
                                             std::to_string(switches) +
                                             (pixelSize == kRGBA ? " RGBA" : " YUV");
                    depthmask::DepthMask core;
                    for (const Scene& scene : kScenes) {
                        Image image = frameOf(34, 24, pixelSize, scene.depth);
                        check(core, image, p, scene.name + what);
                    }
                    Image frame(97, 61, pixelSize);
                    for (size_t i = 0; i < 97u * 61u; ++i)
                        std::copy(noise.pixel(i), noise.pixel(i) + pixelSize, frame.pixel(i));
                    check(core, frame, p, "noise" + what);
                }
}

// Real frames of a depth sensor (holes, noise, flying pixels) through a
// camera of the sensor's, with the box and the steady rules as well.
TEST(Regions, RealFramesThroughTheSensorsCamera)
{
    for (const char* name : {"pcl-table-0000", "pcl-office-0000"}) {
        std::ifstream file(std::string(KELVANE_TEST_DATA) + "/real-depth/" + name + ".be16",
                           std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), 640u * 480u * 2u) << name;
        for (const size_t pixelSize : {kRGBA, kYUV}) {
            Image image(640, 480, pixelSize);
            for (size_t i = 0; i < 640u * 480u; ++i)
                image.setDepth(i, uint8_t(bytes[2 * i]) * 256 + uint8_t(bytes[2 * i + 1]));
            for (const float gap : {0.0f, 30.0f}) {
                Params p = regionsOn();
                p.blobs = 20;
                p.blob_min = 50;
                p.blob_gap = gap;
                p.lo_thresh = 600;
                p.hi_thresh = 4500;
                p.trim = true;
                p.view.kind = depthmask::View::Kind::kIntrinsics;
                p.view.fx = p.view.fy = 525;
                p.view.cx = 320.5f;
                p.view.cy = 240.5f;
                depthmask::DepthMask core;
                Image frame = image;
                check(core, frame, p, name);
                EXPECT_FALSE(core.regions().empty()) << name;
            }
        }
    }
}

namespace {

// The matching rule, written out: known regions (id, means, frames they are
// kept for) against the regions of each frame.
class ReferenceIds {
public:
    std::vector<uint32_t> next(const std::vector<depthmask::Summary>& means, double reach,
                               int keep)
    {
        const depthmask::DoubleRounding rounding;
        return assign(means, reach, keep);
    }

private:
    struct Known {
        uint32_t id;
        double x, y, z;
        int left;
    };

    __attribute__((noinline)) std::vector<uint32_t> assign(
        const std::vector<depthmask::Summary>& means, double reach, int keep)
    {
        std::vector<uint32_t> ids(means.size(), 0);
        std::vector<bool> matched(m_known.size(), false);
        for (;;) {
            // The closest pair left: the lower old id, then the region
            // reported first, among equals.
            std::tuple<double, uint32_t, size_t> best{0, 0, 0};
            size_t bk = SIZE_MAX, br = SIZE_MAX;
            for (size_t k = 0; k < m_known.size(); ++k)
                for (size_t r = 0; r < means.size(); ++r) {
                    if (matched[k] || ids[r] != 0)
                        continue;
                    const double dx = means[r].x - m_known[k].x, dy = means[r].y - m_known[k].y,
                                 dz = means[r].z - m_known[k].z;
                    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                    const std::tuple<double, uint32_t, size_t> here{d, m_known[k].id, r};
                    if (d <= reach && (bk == SIZE_MAX || here < best)) {
                        best = here;
                        bk = k;
                        br = r;
                    }
                }
            if (bk == SIZE_MAX)
                break;
            matched[bk] = true;
            ids[br] = m_known[bk].id;
        }
        std::vector<Known> kept;
        for (size_t k = 0; k < m_known.size(); ++k)
            if (!matched[k] && m_known[k].left > 0)
                kept.push_back({m_known[k].id, m_known[k].x, m_known[k].y, m_known[k].z,
                                m_known[k].left - 1});
        for (size_t r = 0; r < means.size(); ++r) {
            if (ids[r] != 0)
                continue;
            uint32_t id = 1;
            const auto taken = [&](uint32_t i) {
                const auto keeps = [i](const Known& k) { return k.id == i; };
                return std::count(ids.begin(), ids.end(), i) > 0 ||
                       std::any_of(kept.begin(), kept.end(), keeps);
            };
            while (taken(id))
                ++id;
            ids[r] = id;
        }
        for (size_t r = 0; r < means.size(); ++r)
            kept.push_back({ids[r], means[r].x, means[r].y, means[r].z, keep});
        m_known = kept;
        return ids;
    }

    std::vector<Known> m_known;
};

}  // namespace

// Figures that move, cross, split, merge and vanish for a few frames, at
// reaches and keeps that catch them or let them go; the ids against the
// rule, and the same figure keeping its id where it should.
TEST(Regions, IdsLastAsTheRuleSays)
{
    constexpr int kWidth = 80, kHeight = 40, kFrames = 40;
    for (const float reach : {0.0f, 40.0f, 300.0f, 1e6f})
        for (const float keep : {0.0f, 2.0f, 5.0f})
            for (const size_t pixelSize : {kRGBA, kYUV}) {
                Params p = regionsOn();
                p.blobs = 4;
                p.blob_min = 3;
                p.blob_reach = reach;
                p.blob_keep = keep;
                p.lo_thresh = 500;
                p.hi_thresh = 3000;
                depthmask::DepthMask core;
                ReferenceIds want;
                for (int f = 0; f < kFrames; ++f) {
                    // Two figures walking toward each other and past, one
                    // behind a pillar now and then, one that splits in two.
                    Image image = frameOf(kWidth, kHeight, pixelSize, [f](int x, int y) {
                        const int a = 5 + f, b = 70 - f;
                        const bool hidden = f % 9 >= 6;
                        if (!hidden && x >= a && x < a + 6 && y > 10 && y < 30)
                            return 1200 + 5 * f;
                        if (x >= b && x < b + 5 && y > 5 && y < 35 && (f < 25 || y % 12 > 1))
                            return 2000 - 10 * f;
                        return (x == 40 && y % 13 == 0) ? 2500 : -1;
                    });
                    const std::vector<Stats> regions = referenceRegions(image, p);
                    std::vector<depthmask::Summary> means;
                    for (const Stats& s : regions)
                        means.push_back(depthmask::summaryOf(s, p.view, kWidth, kHeight));
                    const std::vector<uint32_t> ids =
                        want.next(means, reference::truncateLimit(reach), int(keep));
                    image.mask(core, p);
                    ASSERT_EQ(core.regions().size(), ids.size()) << "frame " << f;
                    for (size_t k = 0; k < ids.size(); ++k)
                        ASSERT_EQ(core.regions()[k].id, ids[k])
                            << "frame " << f << " reach " << reach << " keep " << keep;
                }
            }
}

// Ids start afresh when the size or the format changes and when the
// regions are turned off; a frame that does not run leaves them.
TEST(Regions, IdsStartAfreshWithANewImageOrOff)
{
    Params p = regionsOn();
    p.blob_min = 1;
    p.blob_reach = 1e6f;
    p.blob_keep = 10;
    depthmask::DepthMask core;
    const auto twoFigures = [](size_t pixelSize, int shift) {
        return frameOf(30, 10, pixelSize, [shift](int x, int) {
            return (x >= 2 + shift && x < 5 + shift) || (x >= 20 && x < 28) ? 1000 : -1;
        });
    };
    Image a = twoFigures(kYUV, 0);
    a.mask(core, p);
    ASSERT_EQ(core.regions().size(), 2u);
    Image b = twoFigures(kYUV, 1);
    b.mask(core, p);
    ASSERT_EQ(core.regions().size(), 2u);
    EXPECT_EQ(core.regions()[0].id, 1u);
    EXPECT_EQ(core.regions()[1].id, 2u);
    core.processYUV(nullptr, 30, 10, p);
    EXPECT_TRUE(core.regions().empty());
    // The larger figure gone (and kept): the one left keeps its id.
    Image c = frameOf(30, 10, kYUV, [](int x, int) { return x >= 2 && x < 5 ? 1000 : -1; });
    c.mask(core, p);
    ASSERT_EQ(core.regions().size(), 1u);
    EXPECT_EQ(core.regions()[0].id, 2u);
    Image d = twoFigures(kRGBA, 0);
    d.mask(core, p);
    ASSERT_EQ(core.regions().size(), 2u);
    EXPECT_EQ(core.regions()[0].id, 1u);
    Params off = p;
    off.blobs = 0;
    Image e = twoFigures(kRGBA, 0);
    e.mask(core, off);
    EXPECT_TRUE(core.regions().empty());
}

// With the steady rules, the regions of the pixels as the rules leave them:
// holes filled with their last reading, and pixels held in the band.
TEST(Regions, SeeThePixelsAsTheSteadyRulesLeaveThem)
{
    std::mt19937 random(11);
    for (const size_t pixelSize : {kRGBA, kYUV}) {
        Params p = regionsOn();
        p.lo_thresh = 900;
        p.hi_thresh = 1500;
        p.hysteresis = 50;
        p.holes = 2;
        p.blob_gap = 60;
        depthmask::DepthMask core;
        reference::Memory memory;
        for (int f = 0; f < 12; ++f) {
            Image image = frameOf(40, 30, pixelSize, [&](int x, int y) {
                if (random() % 7 == 0)
                    return 0;  // a hole
                const int dx = x - 10 - f, dy = y - 15;
                const int figure = dx * dx + dy * dy < 40 ? 1200 : 2600;
                return figure + int(random() % 90) - 45;
            });
            const std::vector<Stats> want = referenceRegions(image, p, &memory);
            Image seen = image;  // the memory goes on to the next frame
            reference::mask(seen.pixels(), seen.width, seen.height, p, seen.pixelSize, &memory);
            image.mask(core, p);
            ASSERT_EQ(core.regions().size(), want.size()) << "frame " << f;
            for (size_t k = 0; k < want.size(); ++k)
                ASSERT_EQ(core.regions()[k].stats, want[k]) << "frame " << f << " region " << k;
        }
    }
}

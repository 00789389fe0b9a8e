// Hysteresis and holes over sequences of frames: the core against the
// reference with a memory of its own, and the rules' ends one pixel at a
// time.
#include <gtest/gtest.h>

#include <random>

#include "depthmask.h"
#include "image.h"
#include "reference.h"

using depthmask::Params;

namespace {

// The core and the reference side by side over the frames of a sequence.
struct Sequence {
    depthmask::DepthMask core;
    reference::Memory memory;

    // Runs one frame through both; checks the bytes, the guards and, with
    // `stats` on, the numbers. Leaves the core's frame in `image`. Out of
    // line, as GCC 12 warns of the copy's fill where it inlines it.
    __attribute__((noinline)) void frame(Image& image, const Params& p, const char* what = "")
    {
        Image expected = image;
        const depthmask::Stats want = reference::stats(image.pixels(), image.width, image.height,
                                                       p, image.pixelSize, &memory);
        reference::mask(expected.pixels(), image.width, image.height, p, image.pixelSize,
                        &memory);
        image.mask(core, p);
        ASSERT_TRUE(image.guardsIntact()) << what;
        ASSERT_EQ(image.all(), expected.all()) << what;
        if (p.stats) {
            ASSERT_EQ(core.stats(), want) << what;
        }
    }
};

// Depths that wander across the band's ends and lose their reading now
// and then, for a few frames in a row: often, or so rarely that most of
// the sweep's blocks have a reading in every pixel.
class Walks {
public:
    Walks(uint64_t seed, size_t pixels, int lo, int hi, int holeFrames, double holeChance)
        : m_random(seed), m_centre(pixels), m_hole(pixels, 0), m_holeFrames(holeFrames),
          m_holeChance(holeChance)
    {
        const int ends[] = {lo, hi};
        for (int& c : m_centre) {
            const int end = ends[uniform(0, 1)];
            c = chance(0.8) ? end + uniform(-40, 40) : uniform(0, 65535);
        }
        for (size_t i = 0; i < pixels; ++i)
            m_label.push_back(chance(0.1) ? static_cast<uint8_t>(uniform(1, 255)) : 0);
    }

    void next(Image& image)
    {
        for (size_t i = 0; i < m_centre.size(); ++i) {
            if (m_hole[i] == 0 && chance(m_holeChance))
                m_hole[i] = uniform(1, m_holeFrames + 1);
            int depth = 0;
            if (m_hole[i] > 0)
                --m_hole[i];
            else
                depth = std::clamp(m_centre[i] + uniform(-30, 30), 0, 65535);
            if (chance(0.01))
                depth = chance(0.5) ? 0 : 65535;
            image.setDepth(i, depth, m_label[i]);
        }
    }

private:
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_random); }

    std::mt19937_64 m_random;
    std::vector<int> m_centre;
    std::vector<int> m_hole;
    std::vector<uint8_t> m_label;
    int m_holeFrames;
    double m_holeChance;
};

struct Settings {
    float hysteresis, holes;
};

}  // namespace

// Every switch combination, both formats, hysteresis alone, holes alone
// and both, on rows that end inside a vector and on the box's edges.
TEST(Steady, RandomWalksAcrossBothLimits)
{
    const Settings settings[] = {{25, 0}, {0, 3}, {40, 2}, {1, 1}, {60000, 200}};
    const int sizes[][2] = {{37, 5}, {64, 3}, {3, 2}};
    constexpr int kFrames = 14;
    uint64_t seed = 1;
    for (const size_t pixelSize : {kRGBA, kYUV})
        for (unsigned switches = 0; switches < 16; ++switches)
            for (const Settings& s : settings)
                for (const auto& size : sizes) {
                    Params p = withSwitches(Params{}, switches);
                    p.lo_thresh = 800;
                    p.hi_thresh = 2000;
                    p.x_min = -300;
                    p.y_max = 300;
                    p.stats = (seed % 3) == 0;
                    p.hysteresis = s.hysteresis;
                    p.holes = s.holes;
                    Image image(size[0], size[1], pixelSize, seed % Image::kPlacements);
                    const size_t n = static_cast<size_t>(size[0]) * size[1];
                    const double holeChance = seed % 2 ? 0.15 : 0.002;
                    Walks walks(seed++, n, 800, 2000, static_cast<int>(std::min(s.holes, 3.0f)),
                                holeChance);
                    Sequence sequence;
                    for (int f = 0; f < kFrames; ++f) {
                        walks.next(image);
                        sequence.frame(image, p, "random walk");
                    }
                }
}

// The band's ends as the rules set them, one pixel through a few frames:
// what each frame leaves of it.
TEST(Steady, EndsOfTheRules)
{
    struct Case {
        const char* what;
        float lo, hi, hysteresis, holes;
        std::vector<int> depths;  // one frame each
        std::vector<bool> kept;
    };
    const Case cases[] = {
        {"a pixel enters within the band only", 100, 200, 20, 0,
         {90, 100, 85, 80, 79, 85}, {false, true, true, true, false, false}},
        {"and leaves beyond it by the hysteresis", 100, 200, 20, 0,
         {150, 220, 221, 210}, {true, true, false, false}},
        {"no reading never stays in", 5, 200, 10, 0, {5, 1, 0, 1}, {true, true, false, false}},
        {"a hole is filled for `holes` frames", 100, 200, 0, 2,
         {150, 0, 0, 0, 150, 0}, {true, true, true, false, true, true}},
        {"a filled depth is decided by the band", 100, 200, 0, 3,
         {250, 0, 150, 0, 0}, {false, false, true, true, true}},
        {"a filled depth keeps a pixel in the margin", 100, 200, 30, 5,
         {150, 120, 90, 0, 0, 95}, {true, true, true, true, true, true}},
        {"the band reaching 0 stops short of the deepest depth", 0, 65000, 1000, 0,
         {64000, 65534, 65535, 65534}, {true, true, false, false}},
        {"holes act as 127 frames at most", 100, 200, 0, 255,
         [] {
             std::vector<int> d{150};
             d.insert(d.end(), 128, 0);
             return d;
         }(),
         [] {
             std::vector<bool> k(128, true);
             k.push_back(false);
             return k;
         }()},
    };
    for (const Case& c : cases)
        for (const size_t pixelSize : {kRGBA, kYUV}) {
            Params p;
            p.lo_thresh = c.lo;
            p.hi_thresh = c.hi;
            p.whitening = true;
            p.hysteresis = c.hysteresis;
            p.holes = c.holes;
            Sequence sequence;
            Image image(1, 1, pixelSize);
            for (size_t f = 0; f < c.depths.size(); ++f) {
                image.setDepth(0, c.depths[f]);
                sequence.frame(image, p, c.what);
                EXPECT_EQ(image.pixels()[0] == 0xFF, c.kept[f]) << c.what << ", frame " << f;
            }
        }
}

// A filled pixel shows its last depth where it is kept as it is, the label
// and alpha as they arrive; inverting, one that the band shuts out turns
// white.
TEST(Steady, FilledPixelsAsTheyAreWritten)
{
    Sequence sequence;
    Image image(2, 1, kRGBA);
    Params p;
    p.lo_thresh = 100;
    p.hi_thresh = 200;
    p.invert = true;
    p.usercoloring = true;
    p.holes = 1;
    image.setDepth(0, 150);
    image.setDepth(1, 250);
    sequence.frame(image, p);
    image.setDepth(0, 0, 7);
    image.setDepth(1, 0);
    sequence.frame(image, p);
    EXPECT_EQ(image.bytes(0), (std::vector<uint8_t>{0, 150, 7, 0x40}));
    EXPECT_EQ(image.bytes(1), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

// The memory is of one size and format, and of the rules that are on: it
// starts again from nothing when either changes, when both rules are off,
// and for a rule that comes on again.
TEST(Steady, MemoryStartsAgain)
{
    Params on;
    on.lo_thresh = 100;
    on.hi_thresh = 200;
    on.whitening = true;
    on.hysteresis = 50;
    on.holes = 4;
    Params off = on;
    off.hysteresis = off.holes = 0;
    Params holesOff = on;
    holesOff.holes = 0;
    Params hysteresisOff = on;
    hysteresisOff.hysteresis = 0;
    struct Step {
        int width;
        size_t pixelSize;
        const Params* params;
        int depth;
        bool kept;
    };
    // Each starts with the pixel in the band at 150 (in by hysteresis at 80,
    // or its depth 150 standing in for a hole of 0).
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"the size changes", {{3, kRGBA, &on, 150, true}, {3, kRGBA, &on, 80, true},
                              {4, kRGBA, &on, 80, false}, {4, kRGBA, &on, 0, false}}},
        {"the format changes", {{3, kRGBA, &on, 150, true}, {3, kYUV, &on, 80, false},
                                {3, kYUV, &on, 0, false}}},
        {"both are off", {{3, kRGBA, &on, 150, true}, {3, kRGBA, &off, 150, true},
                          {3, kRGBA, &on, 80, false}, {3, kRGBA, &on, 0, false}}},
        {"holes come on again", {{3, kRGBA, &on, 150, true}, {3, kRGBA, &holesOff, 150, true},
                                 {3, kRGBA, &on, 0, false}}},
        {"hysteresis comes on again", {{3, kRGBA, &on, 150, true},
                                       {3, kRGBA, &hysteresisOff, 150, true},
                                       {3, kRGBA, &on, 80, false}}},
    };
    for (const auto& c : cases) {
        Sequence sequence;
        for (size_t s = 0; s < c.steps.size(); ++s) {
            const Step& step = c.steps[s];
            Image image(step.width, 1, step.pixelSize);
            for (int i = 0; i < step.width; ++i)
                image.setDepth(static_cast<size_t>(i), step.depth);
            sequence.frame(image, *step.params, c.what);
            EXPECT_EQ(image.pixels()[0] == 0xFF, step.kept) << c.what << ", step " << s;
        }
    }
}

// Without a pixel buffer a pass does nothing, and its memory stays as the
// frame before left it.
TEST(Steady, NoPixelsLeaveTheMemory)
{
    Sequence sequence;
    Params p;
    p.lo_thresh = 100;
    p.hi_thresh = 200;
    p.whitening = true;
    p.hysteresis = 50;
    Image image(5, 2, kYUV);
    for (size_t i = 0; i < 10; ++i)
        image.setDepth(i, 150);
    sequence.frame(image, p);
    sequence.core.processYUV(nullptr, 5, 2, p);
    for (size_t i = 0; i < 10; ++i)
        image.setDepth(i, 80);
    sequence.frame(image, p);
    EXPECT_EQ(image.pixels()[0], 0xFF);
}

// The learned background over sequences of frames: the core against the
// reference, with the learning written out plainly beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "depthmask.h"
#include "image.h"
#include "reference.h"
#include "reference_regions.h"

using depthmask::Params;

namespace {

// The core and the reference side by side over the frames of a sequence.
struct Sequence {
    depthmask::DepthMask core;
    reference::Memory memory;
    reference::Background background;

    void learn(float frames)
    {
        core.learn(frames);
        background.learn(reference::truncateLimit(frames));
    }

    // Runs one frame through both; checks the bytes, the guards, what was
    // learned and, with `stats` or `blobs` on, the numbers and the regions.
    __attribute__((noinline)) void frame(Image& image, const Params& p, const std::string& what)
    {
        const int32_t margin = std::max(reference::truncateLimit(p.foreground), 0);
        const reference::Background::Frame f = background.take(
            image.pixels(), image.width, image.height, image.pixelSize, margin);
        const reference::Labels labels = reference::labels(
            image.pixels(), image.width, image.height, p, image.pixelSize, &memory, f.inFront);
        Image expected = image;
        reference::mask(expected.pixels(), image.width, image.height, p, image.pixelSize, &memory,
                        f.inFront);
        reference::clearSpeckles(expected.pixels(), labels, p, image.pixelSize);
        image.mask(core, p);
        ASSERT_TRUE(image.guardsIntact()) << what;
        ASSERT_EQ(image.all(), expected.all()) << what;
        ASSERT_EQ(core.learned().now, f.learnedNow) << what;
        if (f.learnedNow) {
            ASSERT_EQ(core.learned().withBackground, f.withBackground) << what;
            ASSERT_EQ(core.learned().pixels, uint64_t(image.width) * uint64_t(image.height));
        }
        if (p.stats) {
            ASSERT_EQ(core.stats(), reference::keptNumbers(labels, p)) << what;
        }
        const std::vector<depthmask::Stats> regions = reference::regions(labels, p);
        ASSERT_EQ(core.regions().size(), regions.size()) << what;
        for (size_t k = 0; k < regions.size(); ++k)
            ASSERT_EQ(core.regions()[k].stats, regions[k]) << what << " region " << k;
    }
};

// A room: a wall, and furniture inside the band; a figure walks in after
// frame `enters`, nearer than the furniture, across it. Noise that grows
// with the depth's square, holes now and then, some pixels labelled, and
// the deepest reading in a few.
Image roomFrame(int width, int height, size_t pixelSize, int frame, int enters,
                std::mt19937& random)
{
    Image image(width, height, pixelSize);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double depth = 2600;
            if (x >= 5 && x < 16 && y >= 9)
                depth = 1500;  // a table
            if (x == width - 3)
                depth = 2000;  // a pillar
            const int figureX = (frame - enters) * 2;
            if (frame >= enters && x >= figureX && x < figureX + 5 && y >= 4)
                depth = 1100;
            const double spread = 1.5e-6 * depth * depth;
            std::normal_distribution<double> noise(0.0, spread);
            int d = static_cast<int>(depth + noise(random));
            if (random() % 23 == 0)
                d = 0;
            if (random() % 97 == 0)
                d = 65535;
            const uint8_t label = depth == 1100 && x % 3 == 0 ? 2 : 0;
            image.setDepth(static_cast<size_t>(y * width + x), d, label);
        }
    return image;
}

}  // namespace

// Learning over noisy frames, then a figure walking in; margins that keep
// the noise out, none, and more than any depth; RGBA with every switch and
// YUV; with the steady rules, the numbers, the regions and speckles.
TEST(Background, KeepsWhatStandsInFrontOfIt)
{
    struct Rules {
        const char* name;
        float hysteresis, holes, blobs, speckles;
    } const rules[] = {{"plain", 0, 0, 0, 0},
                       {"steady", 30, 2, 0, 0},
                       {"regions", 0, 0, 20, 3}};
    for (const size_t pixelSize : {kRGBA, kYUV})
        for (unsigned switches = 0; switches < 16; ++switches) {
            if (pixelSize == kYUV && switches > 3)
                break;
            for (const Rules& r : rules)
                for (const float margin : {0.0f, 1.0f, 60.0f, 1e6f}) {
                    Params p = withSwitches(Params{}, switches);
                    p.lo_thresh = 500;
                    p.hi_thresh = 3000;
                    p.y_max = 800;
                    p.stats = true;
                    p.hysteresis = r.hysteresis;
                    p.holes = r.holes;
                    p.blobs = r.blobs;
                    p.blob_min = 2;
                    p.speckles = r.speckles;
                    p.foreground = margin;
                    std::mt19937 random(switches * 31 + 7);
                    Sequence s;
                    s.learn(4.9f);
                    for (int f = 0; f < 14; ++f) {
                        Image image = roomFrame(30, 20, pixelSize, f, 7, random);
                        s.frame(image, p,
                                std::string(r.name) + " margin " + std::to_string(margin) +
                                    " switches " + std::to_string(switches) + " frame " +
                                    std::to_string(f) + (pixelSize == kRGBA ? " RGBA" : " YUV"));
                    }
                }
        }
}

// Depths at and around each end of what stands in front (a reading of 1,
// the background less the margin), behind the background, 0 and the
// largest, before backgrounds of none, within the margin, at it and
// beyond, with margins of 1, some and every depth.
TEST(Background, InFrontEndsAreExact)
{
    constexpr int32_t kLargest = 65535;
    for (const size_t pixelSize : {kRGBA, kYUV})
        for (const int32_t margin : {1, 40, kLargest}) {
            std::vector<std::pair<int32_t, int32_t>> pairs;  // background, depth
            for (const int32_t b : {0, 1, margin - 1, margin, margin + 1, 1000, kLargest - 1,
                                    kLargest}) {
                for (const int32_t d : {0, 1, 2, b - margin - 1, b - margin, b - margin + 1,
                                        b - 1, b, b + 1, kLargest})
                    pairs.emplace_back(std::clamp(b, 0, kLargest), std::clamp(d, 0, kLargest));
            }
            const int width = static_cast<int>(pairs.size());
            Image background(width, 1, pixelSize), frame(width, 1, pixelSize);
            for (size_t i = 0; i < pairs.size(); ++i) {
                background.setDepth(i, pairs[i].first, 0);
                frame.setDepth(i, pairs[i].second, 0);
            }
            Params p;
            p.lo_thresh = 0;
            p.hi_thresh = kLargest;
            p.foreground = static_cast<float>(margin);
            Sequence s;
            s.learn(1);
            const std::string what = "margin " + std::to_string(margin) +
                                     (pixelSize == kRGBA ? " RGBA" : " YUV");
            s.frame(background, p, what + ", learning");
            s.frame(frame, p, what);
        }
}

// Learning again, forgetting, a new size or format (which drops the
// background, and learns on where learning goes on), frames that do not
// run, and a band of every depth.
TEST(Background, LearnsAfreshForgetsAndFollowsTheImage)
{
    for (const size_t pixelSize : {kRGBA, kYUV}) {
        Params p;
        p.foreground = 40;
        p.stats = true;
        std::mt19937 random(3);
        Sequence s;
        const auto run = [&](int width, size_t size, int frame, const char* what) {
            Image image = roomFrame(width, 16, size, frame, 3, random);
            s.frame(image, p, std::string(what) + " frame " + std::to_string(frame));
        };
        s.learn(3);
        for (int f = 0; f < 5; ++f)
            run(24, pixelSize, f, "learned");
        s.learn(2);  // again, afresh
        for (int f = 0; f < 4; ++f)
            run(24, pixelSize, f, "learned again");
        run(26, pixelSize, 4, "a new size");  // dropped
        run(24, pixelSize == kRGBA ? kYUV : kRGBA, 5, "a new format");
        s.learn(3);
        run(24, pixelSize, 0, "learning");
        run(20, pixelSize, 1, "learning on, a new size");
        s.core.processRGBA(nullptr, 20, 16, p);
        ASSERT_FALSE(s.core.learned().now);
        for (int f = 2; f < 5; ++f)
            run(20, pixelSize, f, "learned on the new size");
        p.lo_thresh = 0;
        p.hi_thresh = 65535;
        for (int f = 5; f < 8; ++f)
            run(20, pixelSize, f, "a band of every depth");
        s.learn(0);
        run(20, pixelSize, 8, "forgotten");
        s.learn(-3);  // as 0
        run(20, pixelSize, 9, "forgotten still");
    }
}

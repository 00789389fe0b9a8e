// The core against the straightforward reference on random images and
// parameters: every byte must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/dispatch.h"
#include "core/geometry.h"
#include "core/trim_tables.h"
#include "depthmask.h"
#include "image.h"
#include "reference.h"

using depthmask::Params;

namespace {

// Masks two copies of one image, one through depthmask::DepthMask and one through the reference
// functions, and compares the results byte by byte. Both sides work in place, so the copy is taken
// after the input is complete and before either one runs. Two tests build their depths from the
// ends of the depth band or of the column ranges, and the third draws whole scenes from
// RandomScenes. There the order of calls matters: pixels are filled first, parameters are drawn
// next because bounds are taken from stored depths, and band edges are planted last because they
// depend on the limits. The guard bytes are checked before the pixels are compared.
constexpr size_t kPixelsPerRun = 16'000'000;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every draw comes from the one generator, so a scene depends on the seed and on all draws before
// it. Adding, removing or reordering a draw changes every later scene of the run.
class RandomScenes {
public:
    explicit RandomScenes(uint64_t seed) : m_random(seed) {}

    // Both ends are included, which is why index draws pass the size minus one. The range must not
    // be empty: lo may not exceed hi.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_random); }

    // Fifty equal chances: 4% each for the two fixed sizes, 8% for each of the six following
    // groups, and the remaining 44% for images of at most 64 by 64, which are cheap and mostly
    // have rows that end in a partial vector.
    std::pair<int, int> size()
    {
        switch (uniform(0, 49)) {
        case 0: case 1: return {640, 480};
        case 2: case 3: return {320, 240};
        case 4: case 5: case 6: case 7: return {1, uniform(1, 2000)};
        case 8: case 9: case 10: case 11: return {uniform(1, 2000), 1};
        case 12: case 13: case 14: case 15: return {uniform(1, 800), uniform(1, 600)};
        case 16: case 17: case 18: case 19: return {uniform(240, 700), uniform(200, 500)};
        // Rows of whole vectors.
        case 20: case 21: case 22: case 23: return {16 * uniform(1, 50), uniform(1, 100)};
        // Widths from 768 to 2048 in steps of 16, kept to 40 rows so that one image takes little
        // of the pixel budget.
        case 24: case 25: case 26: case 27: return {16 * uniform(48, 128), uniform(1, 40)};
        default: return {uniform(1, 64), uniform(1, 64)};
        }
    }

    // A quarter of the pixels are 0, a quarter spread over all 16 bits, and half lie in 0 to 4500,
    // the region where most of the limits drawn below fall.
    int depth()
    {
        switch (uniform(0, 3)) {
        case 0: return 0;
        case 1: return uniform(0, 65535);
        default: return uniform(0, 4500);
        }
    }

    float limit()
    {
        // Around the depths where the YUV lanes change form, too.
        static const float special[] = {0,      10.1f,  20.7f, 3000,  -5,     32766, 32767,
                                        40000,  65534,  65535, 65536, 1e30f,  -1e30f, kInf,
                                        -kInf,  kNaN,   -0.0f};
        if (chance(0.4))
            return special[uniform(0, std::size(special) - 1)];
        // Steps of a hundredth up to 4000, so most limits have a fraction and the conversion to a
        // whole depth matters.
        return static_cast<float>(uniform(0, 400000)) / 100;
    }

    // Mostly a wide-open bound, so that the others decide, or one near a
    // coordinate that pixels of this image really have, where a rounding
    // slip would show; now and then 0 (where the middle row and column lie
    // a hair away) or another special value.
    float bound(bool vertical, bool upper, const Image& image, const depthmask::View& view)
    {
        static const float special[] = {2000, -2000, 1e30f, -1e30f, kInf, -kInf, kNaN};
        // Out of ten: four wide open, one zero of either sign, one special value, one anywhere
        // within 3000 of zero, and three taken from a pixel of the image.
        const int kind = uniform(0, 9);
        if (kind < 4)
            return upper ? 1e30f : -1e30f;
        if (kind == 4)
            return chance(0.5) ? 0.0f : -0.0f;
        if (kind == 5)
            return special[uniform(0, std::size(special) - 1)];
        if (kind == 6)
            return static_cast<float>(uniform(-300000, 300000)) / 100;
        // Reads a depth already stored, high byte first, so the image must be filled before this
        // call and must have at least one pixel. Row and column count from 0 here but from 1 in
        // the coordinate functions, hence the + 1 below.
        const size_t row = uniform(0, image.height - 1), column = uniform(0, image.width - 1);
        const uint8_t* px = image.pixels() + (row * image.width + column) * image.pixelSize;
        const int32_t v = px[0] << 8 | px[1];
        float f;
        // The coordinate comes from the reference's own formula for the view in use, so the view
        // passed in must be the one the image will be masked with; with another, the bound would
        // no longer lie beside that pixel.
        if (reference::usesFixedView(view)) {
            const reference::Extended c =
                vertical ? reference::rowY(row + 1, v) : reference::columnX(column + 1, v);
            f = static_cast<float>(reference::approximate(c));
        } else {
            const reference::Camera camera = reference::cameraOf(view, image.width, image.height);
            f = static_cast<float>(vertical ? reference::cameraY(camera, row + 1, v)
                                            : reference::cameraX(camera, column + 1, v));
        }
        // Moves f by up to two neighbouring floats either way. With steps at -2 it goes down twice
        // as the counter runs -2, -1, 0; with 0 the bound stays on the rounded coordinate itself,
        // where strict and non-strict comparisons differ.
        for (int steps = uniform(-2, 2); steps != 0; steps += steps < 0 ? 1 : -1)
            f = std::nextafter(f, steps < 0 ? -kInf : kInf);
        return f;
    }

    // Mostly the fixed view; else cameras of every kind, sensible and not
    // (factors too small or too large for the searches side by side), some
    // tilted, one in three tilted alone.
    depthmask::View view(const Image& image)
    {
        using Kind = depthmask::View::Kind;
        depthmask::View v;
        if (chance(0.6))
            return v;
        const float w = static_cast<float>(image.width), h = static_cast<float>(image.height);
        switch (uniform(0, 5)) {
        case 0: case 1:
            v.kind = Kind::kIntrinsics;
            v.fx = static_cast<float>(uniform(100, 1500));
            v.fy = chance(0.5) ? v.fx : static_cast<float>(uniform(100, 1500));
            // Half the time the centre of the image, else a value in thirds from about -66.7 to
            // 733.3, which can lie outside the image and has no exact float in most cases.
            v.cx = chance(0.5) ? w / 2 : static_cast<float>(uniform(-200, 2200)) / 3;
            v.cy = chance(0.5) ? h / 2 : static_cast<float>(uniform(-200, 2200)) / 3;
            break;
        case 2: case 3:
            v.kind = Kind::kAngles;
            // Tenths from 0.1 to 179.0, so the angle stays above 0 and below 180.
            v.horizontal = static_cast<float>(uniform(1, 1790)) / 10;
            v.vertical = static_cast<float>(uniform(1, 1790)) / 10;
            break;
        case 4:
            v.kind = Kind::kIntrinsics;
            // Factors at the ends of the float range: 3e38 is just under the largest float, and
            // 1e-38 is below the smallest normal one, so it is subnormal.
            v.fx = chance(0.5) ? 1e-30f : 3e38f;
            v.fy = chance(0.5) ? 1e-38f : 1;
            v.cx = chance(0.5) ? 1e30f : w / 2;
            v.cy = chance(0.5) ? -1e25f : 0.5f;
            break;
        default:
            break;
        }
        // A view still of the fixed kind here always gets a tilt drawn; without it, this branch
        // would only repeat the untouched view returned at the top. Other kinds get one half of
        // the time.
        if (v.kind == Kind::kFixed || chance(0.5)) {
            static const float special[] = {90, -90, 180, 45, 1e-30f, 720, -0.0f};
            v.tilt = chance(0.3) ? special[uniform(0, std::size(special) - 1)]
                                 : static_cast<float>(uniform(-6000, 6000)) / 100;
        }
        return v;
    }

    // The view is drawn first because all four bounds are computed under it.
    Params params(const Image& image)
    {
        Params p;
        p.view = view(image);
        p.lo_thresh = limit();
        // Half the upper limits are independent of the lower one, so the band may be reversed or
        // have a NaN end. The others lie 0 to 4000 above it, though a huge or infinite lower limit
        // absorbs the addition and both ends are equal.
        p.hi_thresh = chance(0.5) ? limit() : p.lo_thresh + uniform(0, 4000);
        p.whitening = chance(0.5);
        p.trim = chance(0.7);
        p.invert = chance(0.5);
        p.usercoloring = chance(0.5);
        p.x_min = bound(false, false, image, p.view);
        p.x_max = bound(false, true, image, p.view);
        p.y_min = bound(true, false, image, p.view);
        p.y_max = bound(true, true, image, p.view);
        // Swapped bounds often leave nothing between them, as when 1e30 becomes the minimum and
        // -1e30 the maximum.
        if (chance(0.3))
            std::swap(p.x_min, p.x_max);
        return p;
    }

    // Labels as dense as noise, as sparse as a tracked user's outline, or
    // none: the passes take pixels without labels by a rule of their own
    // where whole groups of them carry none.
    void fill(Image& image)
    {
        static const double labelShares[] = {0.2, 0.002, 0};
        // Drawn once per image, not per pixel, so a whole image is dense, sparse (about one label
        // in 500 pixels) or free of labels.
        const double labelShare = labelShares[uniform(0, std::size(labelShares) - 1)];
        const size_t pixels = image.size() / image.pixelSize;
        for (size_t i = 0; i < pixels; ++i) {
            uint8_t* px = image.pixel(i);
            const int v = depth();
            px[0] = static_cast<uint8_t>(v >> 8);
            px[1] = static_cast<uint8_t>(v);
            if (image.pixelSize == kRGBA) {
                px[2] = chance(labelShare) ? static_cast<uint8_t>(uniform(1, 255)) : 0;
                px[3] = static_cast<uint8_t>(uniform(0, 255));
            }
        }
    }

    // Sets some pixels to the depths at the band's ends and one past them,
    // where an off-by-one shows; uniform depths would seldom hit them.
    void plantBandEdges(Image& image, const Params& p)
    {
        // The ends come from the same conversion to whole depths as the core offers, so the
        // parameters must be final before this runs.
        const int32_t ends[] = {depthmask::truncateLimit(p.lo_thresh),
                                depthmask::truncateLimit(p.hi_thresh)};
        const size_t pixels = image.size() / image.pixelSize;
        for (size_t i = 0; i < pixels; ++i) {
            if (!chance(kEdgeShare))
                continue;
            // The sum is taken in 64 bits so that an end at the edge of int32_t can move by one
            // without overflow; clamping then brings it back to a storable depth. Label and alpha
            // bytes are left as they were.
            const int64_t v = std::clamp<int64_t>(int64_t{ends[uniform(0, 1)]} + uniform(-1, 1),
                                                  0, depthmask::kMaxDepth);
            uint8_t* px = image.pixel(i);
            px[0] = static_cast<uint8_t>(v >> 8);
            px[1] = static_cast<uint8_t>(v);
        }
    }

private:
    static constexpr double kEdgeShare = 0.05;
    std::mt19937_64 m_random;
};

}  // namespace

// The depths at the band's ends and next to them, in every lane form that
// the limits choose, under every switch and boxes that hold, cut and shut
// out such pixels: bytes 2 and 3 run through the values that could spill
// into the depth when they are not read.
TEST(Differential, BandEndsInEveryLaneForm)
{
    // The list also holds reversed bands, one of them, 20.7 to 20.3, with the same whole part at
    // both ends, and bands partly or wholly beyond the 16-bit depths.
    const float limits[][2] = {{10.1f, 3000},  {0, 32766},    {1, 32767},     {500, 40000},
                               {32766, 65534}, {-5, 65535},   {0, 65536},     {20.7f, 20.3f},
                               {40000, 30000}, {70000, 80000}, {-kInf, kInf}, {3000, -1}};
    const uint8_t labelAndAlpha[][2] = {{0, 0}, {5, 0x40}, {0xFF, 0xFF}, {0, 0xFF}};
    constexpr int kRows = 2;
    depthmask::DepthMask core;
    for (const auto& limit : limits) {
        const int32_t ends[] = {depthmask::truncateLimit(limit[0]),
                                depthmask::truncateLimit(limit[1])};
        // Six depths, three around each end, with repeats where clamping joins them: limits 0 and
        // 32766 give 0, 0, 1, 32765, 32766, 32767. Four label and alpha pairs then make 24
        // columns.
        std::vector<int32_t> depths;
        for (int32_t end : ends)
            for (int step = -1; step <= 1; ++step)
                depths.push_back(static_cast<int32_t>(
                    std::clamp<int64_t>(int64_t{end} + step, 0, depthmask::kMaxDepth)));
        const int columns = static_cast<int>(depths.size() * std::size(labelAndAlpha));
        // The first row's y at the band's upper end, rounded to float. As y_max, and again one
        // float higher, it puts those pixels right at the bound.
        const float farY = static_cast<float>(reference::approximate(
            reference::rowY(1, std::clamp<int32_t>(ends[1], 0, depthmask::kMaxDepth))));
        const float boxes[][4] = {{-kInf, kInf, -kInf, kInf},
                                  {-kInf, kInf, -kInf, farY},
                                  {-kInf, kInf, -kInf, std::nextafter(farY, kInf)},
                                  {0, kInf, -kInf, kInf}};
        for (const auto& box : boxes) {
            for (int bits = 0; bits < 16; ++bits) {
                Params p{limit[0], limit[1], bool(bits & 1), bool(bits & 2), bool(bits & 4),
                         bool(bits & 8), box[0], box[1], box[2], box[3], {}};
                // Named constants of type size_t make all four pairs the same type, which the
                // braced list in the loop needs; a plain literal 0 would make a pair with an int.
                constexpr size_t kAligned = 0, kAsInGem = 16;
                for (const auto& [pixelSize, misalignment] :
                     {std::pair{kRGBA, kAligned}, std::pair{kRGBA, kAsInGem},
                      std::pair{kYUV, kAligned}, std::pair{kYUV, kAsInGem}}) {
                    Image image(columns, kRows, pixelSize, misalignment);
                    for (int i = 0; i < columns * kRows; ++i) {
                        const int column = i % columns;
                        // The remainder picks the depth and the quotient the label pair, so each
                        // depth meets each pair: column 14 takes depths[2] and the pair at index
                        // 2.
                        image.setDepth(i, depths[column % depths.size()]);
                        if (pixelSize == kRGBA) {
                            const auto& bytes = labelAndAlpha[column / depths.size()];
                            image.pixel(i)[2] = bytes[0];
                            image.pixel(i)[3] = bytes[1];
                        }
                    }
                    Image expected = image;
                    reference::mask(expected.pixels(), columns, kRows, p, pixelSize);
                    image.mask(core, p);
                    ASSERT_TRUE(image.guardsIntact());
                    EXPECT_EQ(image.all(), expected.all())
                        << "limits " << limit[0] << " " << limit[1] << ", y_max " << box[3]
                        << ", x_min " << box[0] << ", switch bits " << bits
                        << (pixelSize == kRGBA ? " RGBA" : " YUV") << " at " << misalignment;
                }
            }
        }
    }
}

// Long rows at placements past a vector boundary that do and do not let a
// pass align its vectors to memory, with every pixel at or next to an end
// of its column's range: a column lane read one off shows.
TEST(Differential, ColumnEndsOnWideRowsAtEveryPlacement)
{
    constexpr int kRows = 8;
    const float boxes[][4] = {{-300, 500, -kInf, kInf}, {120, 900, -400, 650}};
    depthmask::DepthMask core;
    for (const size_t pixelSize : {kRGBA, kYUV}) {
        const int columns = pixelSize == kRGBA ? 1024 : 2048;
        for (const auto& box : boxes) {
            Params p{100.5f, 9000, false, true, false, false, box[0], box[1], box[2], box[3], {}};
            depthmask::TrimTables tables;
            // The tables only choose where to put the test depths. The expected bytes still come
            // from the reference, so a wrong range here cannot make a wrong result pass.
            tables.update(columns, kRows, p, depthmask::tableKernels());
            // At 4, seven RGBA pixels (28 bytes) reach the next 32-byte boundary; at 2 the gap is
            // 30 bytes, which whole four-byte pixels cannot fill but two-byte ones can.
            for (const size_t misalignment : {0, 2, 4, 8, 12, 16, 24, 30}) {
                Image scene(columns, kRows, pixelSize, misalignment);
                for (int r = 0; r < kRows; ++r) {
                    for (int c = 0; c < columns; ++c) {
                        const depthmask::DepthRange range = tables.columns()[c];
                        // Even rows take the low end and odd rows the high one, while each pair of
                        // rows shares a step of -1, 0 or 1. Rows 0 to 5 cover all six cases; rows
                        // 6 and 7 repeat the first two.
                        const int end = r % 2 == 0 ? range.lo : range.hi;
                        const int step = (r / 2) % 3 - 1;
                        const int depth = std::clamp(end + step, 0, depthmask::kMaxDepth);
                        scene.setDepth(size_t(r) * columns + c, depth, c % 3 == 0 ? 7 : 0);
                    }
                }
                for (int bits = 0; bits < 16; ++bits) {
                    // All four switches are overwritten on each round, so reusing p carries
                    // nothing over from the round before.
                    p = withSwitches(p, bits);
                    Image image = scene, expected = scene;
                    reference::mask(expected.pixels(), columns, kRows, p, pixelSize);
                    image.mask(core, p);
                    ASSERT_TRUE(image.guardsIntact());
                    EXPECT_EQ(image.all(), expected.all())
                        << (pixelSize == kRGBA ? "RGBA" : "YUV") << " at " << misalignment
                        << ", box x " << box[0] << " " << box[1] << ", switch bits " << bits;
                }
            }
        }
    }
}

TEST(Differential, CoreMatchesReferenceOnRandomScenes)
{
    // The fixed seed repeats the same scenes on each run with one standard library; the
    // distributions' algorithms are left to the library, so another may draw different ones.
    RandomScenes random(20261222);
    // One core for the whole run, as an object keeps one across frames:
    // its cached trim tables must follow every change of size and bounds.
    depthmask::DepthMask core;
    size_t pixels = 0, images = 0, mismatches = 0;
    std::pair<int, int> size{640, 480};
    Params params{};
    // The budget counts pixels, not images, so many small images weigh no more than a few large
    // ones.
    while (pixels < kPixelsPerRun) {
        if (images == 0 || random.chance(0.6))
            size = random.size();
        const size_t pixelSize = random.chance(0.5) ? kRGBA : kYUV;
        constexpr size_t kAsInGem = 16;
        const size_t misalignment =
            random.chance(0.5) ? kAsInGem : size_t(random.uniform(0, Image::kPlacements - 1));
        Image image(size.first, size.second, pixelSize, misalignment);
        // Must come before any bound is drawn, since bounds read the depths stored here.
        random.fill(image);
        // Now and then only one bound moves, as under a slider, or only the
        // view changes.
        if (images > 0 && random.chance(0.3))
            params.y_max = random.bound(true, true, image, params.view);
        else if (images > 0 && random.chance(0.1))
            params.view = random.view(image);
        else
            params = random.params(image);
        random.plantBandEdges(image, params);
        // Gathering the numbers as well must leave the bytes as they were.
        params.stats = random.chance(0.5);
        Image expected = image;
        // The reference gathers its numbers from the unmasked pixels, so this has to come before
        // image.mask overwrites them.
        const depthmask::Stats wantStats =
            reference::stats(image.pixels(), image.width, image.height, params, pixelSize);
        reference::mask(expected.pixels(), expected.width, expected.height, params, pixelSize);
        image.mask(core, params);
        ASSERT_TRUE(image.guardsIntact());
        // The increment stands last in the condition, so it counts only images whose numbers were
        // requested and differ. Statistics and bytes share the counter, and after five reports
        // differences are only counted, which keeps the log short.
        if (params.stats && !(core.stats() == wantStats) && ++mismatches <= 5)
            ADD_FAILURE() << "image " << images << " (" << size.first << " x " << size.second
                          << (pixelSize == kRGBA ? " RGBA" : " YUV") << "): stats "
                          << core.stats() << ", reference " << wantStats;
        const auto got = image.all(), want = expected.all();
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i] == want[i])
                continue;
            if (++mismatches <= 5)
                ADD_FAILURE() << "image " << images << " (" << size.first << " x " << size.second
                              << (pixelSize == kRGBA ? " RGBA" : " YUV") << ", "
                              << misalignment << " bytes past a boundary) byte " << i
                              << ": core " << int(got[i]) << ", reference " << int(want[i])
                              << "; limits " << params.lo_thresh << " " << params.hi_thresh
                              << " box x " << params.x_min << " " << params.x_max << " y "
                              << params.y_min << " " << params.y_max << " switches w"
                              << params.whitening << " t" << params.trim << " i" << params.invert
                              << " u" << params.usercoloring << " view kind "
                              << int(params.view.kind) << " " << params.view.fx << " "
                              << params.view.fy << " " << params.view.cx << " "
                              << params.view.cy << " fov " << params.view.horizontal << " "
                              << params.view.vertical << " tilt " << params.view.tilt;
        }
        pixels += got.size() / pixelSize;
        ++images;
    }
    EXPECT_EQ(mismatches, 0u);
    // Fits an int: the loop stops at the first total of 16,000,000 or more, and the largest image
    // drawn is 800 by 600, so the sum stays below 16,480,000.
    RecordProperty("pixels", static_cast<int>(pixels));
    std::cout << "compared " << pixels << " pixels in " << images << " images\n";
}

// A box and limits that change before every frame, as a dragged number box
// or a tracked body moves them: what the core keeps between frames must be
// what it would build afresh, and the bytes what the reference gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../image.h"
#include "../reference.h"
#include "core/column_spans.h"
#include "core/dispatch.h"
#include "core/extended.h"
#include "core/formats.h"
#include "core/geometry.h"
#include "core/row_plan.h"
#include "core/switches.h"
#include "core/trim_tables.h"
#include "depthmask.h"

using depthmask::DepthRange;
using depthmask::Extended;
using depthmask::Params;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kWidth = 640, kHeight = 480;

// The depths for which a predicate monotone in the depth holds, by halving.
template <typename Predicate>
DepthRange depthsWhere(Predicate holds)
{
    const bool atNearest = holds(0);
    if (atNearest == holds(depthmask::kMaxDepth))
        return atNearest ? depthmask::kAllDepths : depthmask::kNoDepths;
    int32_t same = 0, other = depthmask::kMaxDepth;
    while (other - same > 1) {
        const int32_t mid = same + (other - same) / 2;
        (holds(mid) == atNearest ? same : other) = mid;
    }
    return atNearest ? DepthRange{0, same} : DepthRange{other, depthmask::kMaxDepth};
}

// The depths whose coordinate lies strictly between the bounds, by the
// exact products alone.
DepthRange exactlyBetween(Extended factor, float lower, float upper)
{
    return depthmask::intersect(
        depthsWhere([&](int32_t v) { return factor * Extended(v) > lower; }),
        depthsWhere([&](int32_t v) { return factor * Extended(v) < upper; }));
}

// For a camera's line and one bound: the depths whose double product lies
// above it (`above`) or below it.
DepthRange doublesBeyond(double factor, float bound, bool above)
{
    return depthsWhere([&](int32_t v) { return above ? factor * v > bound : factor * v < bound; });
}

bool sameDepths(DepthRange a, DepthRange b)
{
    const bool emptyA = a.lo > a.hi, emptyB = b.lo > b.hi;
    return emptyA || emptyB ? emptyA == emptyB : a == b;
}

// The next value of a bound: a small step, a jump, one of the values where
// comparisons turn (0, -0, NaN, the infinities), or a few ulp from where a
// row or column crosses a depth.
class BoundWalk {
public:
    explicit BoundWalk(uint64_t seed) : m_random(seed) {}

    float next(float bound, bool rows)
    {
        switch (m_random() % 8) {
        case 0:
        case 1:
        case 2:
            return std::isfinite(bound) ? bound + uniform(-6, 6) : uniform(-3000, 3000);
        case 3:
            return uniform(-5000, 5000);
        case 4: {
            const float special[] = {0.0f, -0.0f, kNaN, kInf, -kInf, 1e30f, -1e-30f};
            return special[m_random() % (sizeof special / sizeof special[0])];
        }
        default: {
            const int line = 1 + static_cast<int>(m_random() % (rows ? kHeight : kWidth));
            const int32_t depth = static_cast<int32_t>(m_random() % 8000);
            const Extended c = rows ? depthmask::sceneY(line, depth) : depthmask::sceneX(line, depth);
            float near = static_cast<float>(c.toDouble());
            for (int ulps = static_cast<int>(m_random() % 7) - 3; ulps != 0; ulps += ulps > 0 ? -1 : 1)
                near = std::nextafter(near, ulps > 0 ? kInf : -kInf);
            return near;
        }
        }
    }
    float limit(float value)
    {
        switch (m_random() % 6) {
        case 0:
            return uniform(-100, 70000);
        case 1: {
            const float special[] = {0.0f, -0.5f, 65535.0f, 65535.9f, 32766.0f, 32767.0f, kNaN};
            return special[m_random() % (sizeof special / sizeof special[0])];
        }
        default:
            return std::isfinite(value) ? value + uniform(-20, 20) : uniform(0, 5000);
        }
    }
    bool coin() { return m_random() % 2 != 0; }
    uint64_t operator()() { return m_random(); }

private:
    float uniform(float lo, float hi)
    {
        return std::uniform_real_distribution<float>(lo, hi)(m_random);
    }
    std::mt19937_64 m_random;
};

// Trimming to a box, in the band 700 .. 2500 of the tests below.
Params trimmedTo(float x_min, float x_max, float y_min, float y_max)
{
    const float box[4] = {x_min, x_max, y_min, y_max};
    Params p = withBox(defaultParams(), box);
    p.trim = true;
    p.lo_thresh = 700;
    p.hi_thresh = 2500;
    return p;
}

// A frame where Gem puts one (16 bytes of padding around it), of depths
// nearest..nearest + span - 1 at random, one pixel in `labelledEvery`
// labelled.
Image randomScene(size_t pixelSize, uint64_t seed, int nearest, int span, int labelledEvery)
{
    std::mt19937_64 random(seed);
    Image frame(kWidth, kHeight, pixelSize, 16);
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
        const int depth = nearest + static_cast<int>(random() % span);
        const bool labelled = random() % labelledEvery == 0;
        frame.setDepth(i, depth, labelled ? static_cast<uint8_t>(1 + random() % 3) : 0);
    }
    return frame;
}

// The frame masked by `core` is the reference's, byte for byte, and
// nothing around it was written.
::testing::AssertionResult masksAsTheReference(depthmask::DepthMask& core, const Image& frame,
                                               const Params& p, size_t pixelSize)
{
    Image image = frame;
    image.mask(core, p);
    Image expected = frame;
    reference::mask(expected.pixels(), kWidth, kHeight, p, pixelSize);
    if (!image.guardsIntact())
        return ::testing::AssertionFailure() << "bytes around the frame written";
    if (!(image.all() == expected.all()))
        return ::testing::AssertionFailure()
               << "format " << pixelSize << " box " << p.x_min << " " << p.x_max << " "
               << p.y_min << " " << p.y_max << " limits " << p.lo_thresh << " " << p.hi_thresh
               << " invert " << p.invert << " labels " << p.usercoloring;
    return ::testing::AssertionSuccess();
}

}  // namespace

// The double estimate decides only where it clears a bound by far more than
// its error. A factor whose estimate is off by 2^-45 (far more than the real
// ones) and a bound that a coordinate misses by 2^-54 of itself: the
// estimate lies on the wrong side, and the exact product must decide.
TEST(MovingBox, EstimatesDecideOnlyBeyondTheirError)
{
    const double third = 1.0 / 3;  // a hair below a third
    const double off = third * (1 + 0x1p-45);
    const depthmask::LineFactor factor{Extended(third), off, 1 / off, false};
    // Depth 3000: a coordinate a hair below 1000, estimated a hair above.
    ASSERT_TRUE(factor.exact * Extended(3000) < 1000.0f);
    ASSERT_GT(off * 3000, 1000.0);
    for (float bound : {1000.0f, 999.0f, 1001.0f}) {
        const DepthRange exact = exactlyBetween(factor.exact, bound, kInf);
        const DepthRange fast = depthmask::above(factor, bound);
        EXPECT_TRUE(exact == fast) << bound;
        const DepthRange exactBelow = exactlyBetween(factor.exact, -kInf, bound);
        const DepthRange fastBelow = depthmask::below(factor, bound);
        EXPECT_TRUE(exactBelow == fastBelow) << bound;
    }
}

// Lines side by side estimate their crossings in single precision and
// settle only those that lie far from every depth. Bounds a few ulp from
// where a line crosses a depth, near and far: every line's range is the
// one the search of a line alone finds, and the exact one for the line the
// bound was taken from. (A margin of an eighth of the one in use fails.)
TEST(MovingBox, LinesSideBySideSettleOnlyFarFromADepth)
{
    for (const bool rows : {false, true}) {
        const int count = rows ? kHeight : kWidth;
        Extended (*const factorOf)(int64_t) = rows ? depthmask::rowFactor : depthmask::columnFactor;
        depthmask::LineFactors lines;
        lines.assign(static_cast<size_t>(count), depthmask::AxisView{}, factorOf);
        std::vector<DepthRange> above(lines.size()), below(lines.size());
        for (int source = 1; source <= count; source += 7) {
            for (const int32_t depth : {1, 700, 3001, 65534}) {
                float bound = static_cast<float>((factorOf(source) * Extended(depth)).toDouble());
                for (int ulp = 0; ulp < 3; ++ulp)
                    bound = std::nextafter(bound, -kInf);
                for (int ulp = -3; ulp <= 3; ++ulp, bound = std::nextafter(bound, kInf)) {
                    depthmask::aboveEach(lines, bound, nullptr, above.data(),
                                         depthmask::tableKernels().settlers);
                    depthmask::belowEach(lines, bound, nullptr, below.data(),
                                         depthmask::tableKernels().settlers);
                    const std::string where = (rows ? "row " : "column ") +
                                              std::to_string(source) + " depth " +
                                              std::to_string(depth) + " ulp " + std::to_string(ulp);
                    for (size_t line = 0; line < lines.size(); ++line) {
                        ASSERT_TRUE(above[line] == depthmask::above(lines[line], bound)) << where;
                        ASSERT_TRUE(below[line] == depthmask::below(lines[line], bound)) << where;
                    }
                    const size_t line = static_cast<size_t>(source - 1);
                    const Extended factor = factorOf(source);
                    ASSERT_TRUE(above[line] == exactlyBetween(factor, bound, kInf)) << where;
                    ASSERT_TRUE(below[line] == exactlyBetween(factor, -kInf, bound)) << where;
                }
            }
        }
    }
}

// Factors whose signs change from line to line, unlike a row's or a
// column's: the lines cannot keep their ranges by sides, and every line is
// searched, through bounds that cross 0 and back.
TEST(MovingBox, LinesSideBySideWhateverTheFactorsSigns)
{
    depthmask::LineFactors lines;
    lines.assign(37, depthmask::AxisView{},
                 [](int64_t line) { return Extended((line % 2 ? 0.37 : -0.21) * line); });
    ASSERT_FALSE(lines.positivesTogether());
    std::vector<DepthRange> above(lines.size()), below(lines.size());
    const float bounds[] = {1000.0f, -1000.0f, -0.0f, 0.0f, 250.5f, kNaN, 3.0f, -7.0f, 1e30f};
    for (size_t b = 0; b < sizeof bounds / sizeof bounds[0]; ++b) {
        const float* before = b == 0 ? nullptr : &bounds[b - 1];
        depthmask::aboveEach(lines, bounds[b], before, above.data(),
                             depthmask::tableKernels().settlers);
        depthmask::belowEach(lines, bounds[b], before, below.data(),
                             depthmask::tableKernels().settlers);
        for (size_t line = 0; line < lines.size(); ++line) {
            ASSERT_TRUE(above[line] == depthmask::above(lines[line], bounds[b])) << b;
            ASSERT_TRUE(below[line] == depthmask::below(lines[line], bounds[b])) << b;
        }
    }
}

// Cameras of the user's: the lines' ranges, side by side and alone, are
// the double products' against bounds a few ulp from where a line crosses
// a depth, and against bounds that cross 0 and back, for axes whose
// factors the searches side by side can estimate and for axes whose
// factors are too small, too large or infinite for a float's inverse.
__attribute__((noinline)) void checkCameraLines(const depthmask::AxisView& axis, size_t count,
                                                bool estimated)
{
    depthmask::LineFactors lines;
    lines.assign(count, axis, depthmask::rowFactor);
    ASSERT_EQ(lines.estimatesHold(), estimated);
    std::vector<DepthRange> above(count), below(count);
    std::vector<float> bounds = {1000.0f, -1000.0f, -0.0f, 0.0f, kNaN, 3.0f, -7.0f, 1e30f};
    for (size_t source = 0; source < count; source += 31) {
        const double factor = depthmask::factorOf(axis, static_cast<int64_t>(source) + 1);
        for (const int32_t depth : {1, 700, 3001, 65534}) {
            float bound = static_cast<float>(factor * depth);
            for (int ulp = 0; ulp < 2; ++ulp)
                bound = std::nextafter(bound, -kInf);
            for (int ulp = -2; ulp <= 2; ++ulp, bound = std::nextafter(bound, kInf))
                bounds.push_back(bound);
        }
    }
    for (size_t b = 0; b < bounds.size(); ++b) {
        const float* before = b == 0 ? nullptr : &bounds[b - 1];
        depthmask::aboveEach(lines, bounds[b], before, above.data(),
                             depthmask::tableKernels().settlers);
        depthmask::belowEach(lines, bounds[b], before, below.data(),
                             depthmask::tableKernels().settlers);
        for (size_t line = 0; line < count; ++line) {
            const double factor = depthmask::factorOf(axis, static_cast<int64_t>(line) + 1);
            const std::string where = "line " + std::to_string(line) + " bound " +
                                      std::to_string(bounds[b]) + " factor " +
                                      std::to_string(factor);
            ASSERT_TRUE(above[line] == depthmask::above(lines[line], bounds[b])) << where;
            ASSERT_TRUE(below[line] == depthmask::below(lines[line], bounds[b])) << where;
            ASSERT_TRUE(sameDepths(above[line], doublesBeyond(factor, bounds[b], true))) << where;
            ASSERT_TRUE(sameDepths(below[line], doublesBeyond(factor, bounds[b], false))) << where;
        }
    }
}

TEST(MovingBox, CameraLinesAreTheDoubleProducts)
{
    depthmask::View camera;
    camera.kind = depthmask::View::Kind::kIntrinsics;
    camera.fx = 365.5f;
    camera.fy = 366;
    camera.cx = 256.5f;
    camera.cy = 212;
    depthmask::View tilted = camera;
    tilted.tilt = 30;
    depthmask::View extreme = camera;
    extreme.fx = 1e-38f;  // factors whose inverses are below a float's normal range
    extreme.fy = 3e38f;   // and beyond its largest value
    extreme.cy = 0.5f;
    const depthmask::DoubleRounding rounding;
    checkCameraLines(depthmask::columnView(camera, 512), 512, true);
    checkCameraLines(depthmask::rowView(camera, 424), 424, true);
    checkCameraLines(depthmask::rowView(tilted, 424), 424, true);
    checkCameraLines(depthmask::columnView(extreme, 64), 64, false);
    checkCameraLines(depthmask::rowView(extreme, 64), 64, false);
    // Focal lengths of 0 and -0, which the object refuses but the core
    // takes: infinite factors, and a NaN one where the line is the axis.
    depthmask::View flat = camera;
    flat.fx = 0;
    flat.fy = -0.0f;
    flat.cy = 7;
    checkCameraLines(depthmask::columnView(flat, 64), 64, false);
    checkCameraLines(depthmask::rowView(flat, 64), 64, false);
}

TEST(MovingBox, KeptTablesAreTheExactRangesAfterEveryStep)
{
    BoundWalk walk(11);
    Params p = defaultParams();
    p.trim = true;
    depthmask::TrimTables kept;
    for (int step = 0; step < 120; ++step) {
        float* bounds[] = {&p.x_min, &p.x_max, &p.y_min, &p.y_max};
        // One bound, sometimes all four.
        const bool all = walk() % 4 == 0;
        const size_t which = walk() % 4;
        for (size_t b = 0; b < 4; ++b)
            if (all || b == which)
                *bounds[b] = walk.next(*bounds[b], b >= 2);
        kept.update(kWidth, kHeight, p, depthmask::tableKernels());
        const std::string box = "step " + std::to_string(step) + " box " +
                                std::to_string(p.x_min) + " " + std::to_string(p.x_max) + " " +
                                std::to_string(p.y_min) + " " + std::to_string(p.y_max);
        for (int r = 0; r < kHeight; ++r)
            ASSERT_TRUE(sameDepths(kept.rows()[r],
                                   exactlyBetween(depthmask::rowFactor(r + 1), p.y_min, p.y_max)))
                << box << " row " << r;
        for (int c = 0; c < kWidth; ++c)
            ASSERT_TRUE(sameDepths(kept.columns()[c], exactlyBetween(depthmask::columnFactor(c + 1),
                                                                     p.x_min, p.x_max)))
                << box << " column " << c;
        depthmask::TrimTables fresh;
        fresh.update(kWidth, kHeight, p, depthmask::tableKernels());
        ASSERT_EQ(kept.columnLoMax(), fresh.columnLoMax()) << box;
        for (const DepthRange r : {DepthRange{500, 3000}, DepthRange{0, 65535}, DepthRange{7, 7}}) {
            ASSERT_EQ(kept.everyColumnHolds(r), fresh.everyColumnHolds(r)) << box;
            const depthmask::ColumnSpans keptSpans(kept, 1), freshSpans(fresh, 1);
            const auto holding = [r](const depthmask::ColumnSpans& s) {
                return s.exact(depthmask::Holds{r});
            };
            const auto meeting = [r](const depthmask::ColumnSpans& s) {
                return s.exact(depthmask::Meets{r});
            };
            ASSERT_EQ(holding(keptSpans).first, holding(freshSpans).first) << box;
            ASSERT_EQ(holding(keptSpans).end, holding(freshSpans).end) << box;
            ASSERT_EQ(meeting(keptSpans).first, meeting(freshSpans).first) << box;
            ASSERT_EQ(meeting(keptSpans).end, meeting(freshSpans).end) << box;
        }
    }
}

// The same walk of the box and the limits, with the switches changing now
// and then, through one object: every frame's bytes are the reference's.
TEST(MovingBox, FramesMatchTheReferenceAfterEveryStep)
{
    for (size_t pixelSize : {kRGBA, kYUV}) {
        BoundWalk walk(pixelSize);
        const Image frame = randomScene(pixelSize, 23 + pixelSize, 0, 6000, 4);
        Params p = defaultParams();
        p.trim = true;
        p.lo_thresh = 500;
        p.hi_thresh = 3000;
        depthmask::DepthMask core;
        for (int step = 0; step < 60; ++step) {
            float* bounds[] = {&p.x_min, &p.x_max, &p.y_min, &p.y_max};
            for (size_t b = 0; b < 4; ++b)
                if (walk.coin())
                    *bounds[b] = walk.next(*bounds[b], b >= 2);
            if (walk() % 3 == 0)
                p.lo_thresh = walk.limit(p.lo_thresh);
            if (walk() % 3 == 0)
                p.hi_thresh = walk.limit(p.hi_thresh);
            if (walk() % 5 == 0) {
                p.whitening = walk.coin();
                p.invert = walk.coin();
                p.usercoloring = walk.coin();
            }
            ASSERT_TRUE(masksAsTheReference(core, frame, p, pixelSize)) << "step " << step;
        }
    }
}

// Where only x bounds move, the rows' runs stay and only what they test of
// the columns is found again; where only y bounds or a limit move, the rows
// that cut the same from the band as before take their spans again (with
// labels, only where their trim range ends alike too), and the columns'
// lanes stay but where they hang on the band. Every combination of the
// switches that shape the runs (invert, user colouring), each through
// stretches of each; the limits first, while columns end within the band.
TEST(MovingBox, FramesMatchTheReferenceWhileOneThingMoves)
{
    for (size_t pixelSize : {kRGBA, kYUV}) {
        const Image frame = randomScene(pixelSize, 41 + pixelSize, 0, 4000, 4);
        for (unsigned rules = 0; rules < 4; ++rules) {
            BoundWalk walk(pixelSize * 4 + rules);
            Params p = trimmedTo(-400, 500, -300, 350);
            p.invert = rules & 1;
            p.usercoloring = rules & 2;
            depthmask::DepthMask core;
            for (int step = 0; step < 24; ++step) {
                const int stretch = step / 6 % 3;
                if (stretch == 0) {
                    float& limit = walk.coin() ? p.lo_thresh : p.hi_thresh;
                    limit += walk.coin() ? 15.0f : -15.0f;
                } else {
                    const bool rows = stretch == 2;
                    float& bound = rows ? (walk.coin() ? p.y_min : p.y_max)
                                        : (walk.coin() ? p.x_min : p.x_max);
                    bound = walk.next(bound, rows);
                }
                ASSERT_TRUE(masksAsTheReference(core, frame, p, pixelSize)) << "step " << step;
            }
        }
    }
}

// With labels a row holds the depths up to its trim range's far end, beyond
// the band. A y bound that moves changes that end where the row's cut from
// the band stays: the row must not take the spans it had. And rows whose
// ends differ share a run where their spans agree: an x bound that moves
// must not give them all the first row's. Columns whose ranges end between
// the rows' ends, and labelled pixels out there.
TEST(MovingBox, LabelledRowsBeyondTheBandFindTheirOwnSpans)
{
    for (size_t pixelSize : {kRGBA, kYUV}) {
        const Image frame = randomScene(pixelSize, 59 + pixelSize, 2000, 5000, 2);
        for (bool invert : {false, true}) {
            Params p = trimmedTo(-1500, 1500, -1000, 350);
            p.usercoloring = true;
            p.invert = invert;
            depthmask::DepthMask core;
            const float steps[][2] = {{350, -1500}, {300, -1500}, {420, -1500}, {380, -1500},
                                      {500, -1500}, {260, -1500}, {260, -1300}, {260, -1700},
                                      {260, -1100}, {260, -1900}, {260, -1600}};
            for (const auto& step : steps) {
                p.y_max = step[0];
                p.x_min = step[1];
                ASSERT_TRUE(masksAsTheReference(core, frame, p, pixelSize));
            }
        }
    }
}

namespace {

// What a plan has each row do: its run's kind, bounds and spans, and its
// own end for labelled pixels.
std::vector<std::vector<int64_t>> rowByRow(const depthmask::RowPlan& plan, size_t height,
                                           bool ownLabelledEnds)
{
    std::vector<std::vector<int64_t>> rows;
    for (const depthmask::RowRun& run : plan.runs)
        for (size_t r = run.first; r < run.first + run.count; ++r)
            rows.push_back({int64_t(r), int64_t(run.columns.kind), run.bounds.nearest,
                            run.bounds.farthest, run.bounds.lo, run.bounds.hi,
                            run.bounds.hiLabelled, run.columns.meetFirst, run.columns.exceedFirst,
                            run.columns.freeFirst, run.columns.freeEnd, run.columns.exceedEnd,
                            run.columns.meetEnd, ownLabelledEnds ? plan.hiLabelled[r] : 0});
    EXPECT_EQ(rows.size(), height);
    return rows;
}

// The chosen instruction set's kernel for a plan's column lanes.
template <typename Format>
depthmask::ColumnLanesKernels::Kernel lanesOf()
{
    return depthmask::chosenKernels()
        .of<depthmask::ColumnLanesKernels>()[static_cast<size_t>(Format::kForm)][0];
}

// A plan kept from frame to frame, as the box and the limits move one at a
// time, has every row do what a plan made afresh has it do, under each rule
// that shapes the runs: where labels count, rows whose trim ranges end
// apart beyond the band share runs and ends. In a wide box, and in a narrow
// one whose columns end within the band, where a limit that moves changes
// which of them a row's range holds.
template <typename Format>
void keptPlansMatchFreshOnes()
{
    using namespace depthmask;
    for (unsigned rules : {0u, kInvert, kUserColoring, kInvert | kUserColoring}) {
        for (float x_max : {1500.0f, 700.0f}) {
            const unsigned switches = kTrim | rules;
            BoundWalk walk(rules + 7);
            Params p = trimmedTo(-x_max, x_max, -1000, 300);
            TrimTables keptTables;
            RowPlan kept;
            for (int step = 0; step < 48; ++step) {
                const int stretch = step / 8 % 3;
                float& moved = stretch == 0   ? (walk.coin() ? p.x_min : p.x_max)
                               : stretch == 1 ? (walk.coin() ? p.y_min : p.y_max)
                                              : (walk.coin() ? p.lo_thresh : p.hi_thresh);
                moved = stretch == 2 ? moved + (walk.coin() ? 15.0f : -15.0f)
                                     : moved * (walk.coin() ? 1.08f : 0.93f);
                const DepthRange band = bandOf(p.lo_thresh, p.hi_thresh);
                keptTables.update(kWidth, kHeight, p, depthmask::tableKernels());
                planRows<Format>(kept, keptTables, band, switches, lanesOf<Format>());
                TrimTables freshTables;
                freshTables.update(kWidth, kHeight, p, depthmask::tableKernels());
                RowPlan fresh;
                planRows<Format>(fresh, freshTables, band, switches, lanesOf<Format>());
                const bool own = (rules & kUserColoring) && !(rules & kInvert);
                ASSERT_EQ(rowByRow(kept, kHeight, own), rowByRow(fresh, kHeight, own))
                    << "rules " << rules << " x_max " << x_max << " step " << step;
            }
        }
    }
}

}  // namespace

TEST(MovingBox, KeptPlansHaveEveryRowDoWhatAFreshOneDoes)
{
    keptPlansMatchFreshOnes<depthmask::RGBA>();
    keptPlansMatchFreshOnes<depthmask::YUV>();
}

#include "depthmask.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/dispatch.h"
#include "core/formats.h"
#include "core/geometry.h"
#include "core/lane_forms.h"
#include "core/row_plan.h"
#include "core/steady.h"
#include "core/switches.h"
#include "core/trim_tables.h"

namespace depthmask {

namespace {

// What the stats keep between passes.
struct Gathering {
    // Inverting, the stats decide pixels by the rules of a pass that does
    // not: a plan of their own.
    RowPlan rows;
    // The columns' sums, for the image's width.
    std::vector<uint8_t> columns;
    Stats found;
};

}  // namespace

struct DepthMask::State {
    TrimTables trim;
    RowPlan rows;
    Gathering gathering;
    SteadyState steady;
};

DepthMask::DepthMask() : m_state(std::make_unique<State>()) {}
DepthMask::~DepthMask() = default;

float creationLimit(float argument, float fallback)
{
    return (argument == 0 || std::isnan(argument)) ? fallback : argument;
}

namespace {

bool valid(const uint8_t* pixels, int width, int height)
{
    return pixels != nullptr && width > 0 && height > 0;
}

unsigned switchesOf(const Params& params)
{
    return (params.whitening ? kWhitening : 0) | (params.trim ? kTrim : 0) |
           (params.invert ? kInvert : 0) | (params.usercoloring ? kUserColoring : 0);
}

// The first pixel of the nearest row that passes at the nearest depth,
// decided by the depths that the band, the row and the column let through;
// a labelled pixel is never too far.
template <typename Format>
void findNearestColumn(const Pass& pass, unsigned gathering, Stats& stats)
{
    const size_t r = stats.nearestRow;
    const uint8_t* row = pass.pixels + r * pass.width * Format::kBytes;
    const bool trim = gathering & kTrim, labels = gathering & kUserColoring;
    const DepthRange rowRange = trim ? pass.trim->rows()[r] : kAllDepths;
    const int32_t depth = static_cast<int32_t>(stats.nearestDepth);
    for (size_t c = 0; c < pass.width; ++c) {
        const uint8_t* pixel = row + c * Format::kBytes;
        if (pixel[0] * 256 + pixel[1] != depth)
            continue;
        const bool labelled = labels && Format::kBytes == RGBA::kBytes && pixel[2] != 0;
        const DepthRange band{pass.band.lo, labelled ? INT32_MAX : pass.band.hi};
        DepthRange inside = intersect(band, rowRange);
        if (trim)
            inside = intersect(inside, pass.trim->columns()[c]);
        if (inside.lo <= depth && depth <= inside.hi) {
            stats.nearestColumn = static_cast<uint32_t>(c);
            return;
        }
    }
}

// The stats are taken from the frame as it arrives, before the pass
// rewrites it.
template <typename Format>
void gather(const Pass& pass, const Params& params, unsigned switches, TrimTables& trim,
            RowPlan& rows, Gathering& g)
{
    g.columns.resize(statsColumnBytes(pass.width));
    const unsigned rules = passSwitches(kWhitening | (switchesOf(params) & (kTrim | kUserColoring)),
                                        Format::kSwitches);
    Pass counted = pass;
    if (rules & kTrim) {
        // The pass's own tables, and its plan where it has one for these
        // rules (trimming without inverting).
        if (!(switches & kTrim))
            trim.update(static_cast<int>(pass.width), static_cast<int>(pass.height), params);
        if (!(switches & kTrim) || (switches & kInvert)) {
            planRows<Format>(g.rows, trim, pass.band, rules);
            counted.rows = &g.rows;
        } else {
            counted.rows = &rows;
        }
    }
    runStatsKernel(Format::kForm, rules, counted, g.columns.data(), g.found);
    if (g.found.nearestDepth != 0)
        findNearestColumn<Format>(counted, rules, g.found);
}

template <typename Format>
void run(uint8_t* pixels, int width, int height, const Params& params, DepthRange band,
         TrimTables& trim, RowPlan& rows, Gathering& gathering)
{
    const unsigned switches = passSwitches(switchesOf(params), Format::kSwitches);
    if (switches & kTrim) {
        trim.update(width, height, params);
        planRows<Format>(rows, trim, band, switches);
    }
    const Pass pass{pixels, static_cast<size_t>(width), static_cast<size_t>(height), band, &trim,
                    &rows};
    if (params.stats)
        gather<Format>(pass, params, switches, trim, rows, gathering);
    runKernel(Format::kForm, switches, pass);
}

// The band the pass runs with: the limits', widened by the hysteresis when
// the frame has been readied for that.
DepthRange steadied(uint8_t* pixels, int width, int height, const Params& params, SteadyForm form,
                    SteadyState& steady)
{
    const DepthRange band = bandOf(params.lo_thresh, params.hi_thresh);
    const Steadiness steadiness = steadinessOf(params.hysteresis, params.holes);
    if (!steadiness.on()) {
        steady.drop();
        return band;
    }
    const SteadyPass pass = steady.prepare(
        pixels, static_cast<size_t>(width), static_cast<size_t>(height), form == SteadyForm::kYUV,
        static_cast<unsigned>(instructionSet()), band, steadiness);
    runSteadyKernel(form, pass);
    return pass.outer;
}

}  // namespace

void DepthMask::processRGBA(uint8_t* pixels, int width, int height, const Params& params)
{
    State& s = *m_state;
    if (params.stats)
        s.gathering.found = Stats{};
    if (!valid(pixels, width, height))
        return;
    const DepthRange band = steadied(pixels, width, height, params,
                                     params.usercoloring ? SteadyForm::kRGBALabels : SteadyForm::kRGBA,
                                     s.steady);
    const DepthRange held = intersect(band, kAllDepths);
    if (!params.usercoloring && held.lo > held.hi) {
        // No depth is in the band, and no label lets a pixel in.
        constexpr int kClearByte = 0, kWhiteByte = 0xFF;
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * RGBA::kBytes;
        std::memset(pixels, params.invert ? kWhiteByte : kClearByte, bytes);
        if (params.stats)
            s.gathering.found.pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
        return;
    }
    if (!params.usercoloring && band.hi <= kNearDepthMax)
        run<RGBANear>(pixels, width, height, params, band, s.trim, s.rows, s.gathering);
    else
        run<RGBA>(pixels, width, height, params, band, s.trim, s.rows, s.gathering);
}

void DepthMask::processYUV(uint8_t* pixels, int width, int height, const Params& params)
{
    State& s = *m_state;
    if (params.stats)
        s.gathering.found = Stats{};
    if (!valid(pixels, width, height))
        return;
    const DepthRange band = steadied(pixels, width, height, params, SteadyForm::kYUV, s.steady);
    if (band.hi <= kNearDepthMax)
        run<YUVNear>(pixels, width, height, params, band, s.trim, s.rows, s.gathering);
    else if (band.lo < 1 || band.hi > kMaxDepth - 1)
        run<YUVFullRange>(pixels, width, height, params, band, s.trim, s.rows, s.gathering);
    else
        run<YUV>(pixels, width, height, params, band, s.trim, s.rows, s.gathering);
}

const Stats& DepthMask::stats() const
{
    return m_state->gathering.found;
}

}  // namespace depthmask

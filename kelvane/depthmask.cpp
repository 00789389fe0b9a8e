#include "depthmask.h"

#include <cstring>

#include "core/background.h"
#include "core/dispatch.h"
#include "core/formats.h"
#include "core/regions.h"
#include "core/row_plan.h"
#include "core/stats_gathering.h"
#include "core/steady.h"
#include "core/switches.h"
#include "core/trim_tables.h"

namespace depthmask {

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

// What a pass keeps between frames for the box, the numbers and the
// regions, and the regions' settings of the frame.
struct Kept {
    TrimTables trim;
    RowPlan rows;
    RowPlan countedRows;  // the numbers', where the pass's does not serve them
    StatsGathering gathering;
    Regions regions;
    RegionRules regionRules;
};

template <typename Format>
void run(uint8_t* pixels, int width, int height, const Params& params, DepthRange band, Kept& s)
{
    const KernelSet& kernels = chosenKernels();
    const size_t form = static_cast<size_t>(Format::kForm);
    const ColumnLanesKernels::Kernel lanes = kernels.of<ColumnLanesKernels>()[form][0];
    const unsigned switches = passSwitches(switchesOf(params), Format::kSwitches);
    // The numbers decide pixels by rules of their own (see statsRules),
    // the box among them where the pass, inverted and whitened, goes
    // without it.
    const RegionRules& regionRules = s.regionRules;
    const bool counting = params.stats || regionRules.finds();
    const unsigned counted = counting ? statsRules<Format>(switchesOf(params)) : 0;
    if ((switches | counted) & kTrim)
        s.trim.update(width, height, params, tableKernels());
    if (switches & kTrim)
        planRows<Format>(s.rows, s.trim, band, switches, lanes);
    const Pass pass{pixels, static_cast<size_t>(width), static_cast<size_t>(height), band, &s.trim,
                    &s.rows};
    // The numbers and the regions through a pass with a plan for their
    // rules: the pass's own where it has one.
    Pass countedPass = pass;
    if (counting && needsOwnPlan(counted, switches)) {
        planRows<Format>(s.countedRows, s.trim, band, counted, lanes);
        countedPass.rows = &s.countedRows;
    }
    const size_t countedRule = StatsKernels::ruleOf(counted);
    // Where the regions are found, the numbers are the sums of those kept
    // (every passing pixel, without speckles), which cost less than
    // another sweep.
    const bool numbersOfRegions = params.stats && regionRules.finds();
    if (params.stats && !numbersOfRegions)
        s.gathering.take<Format>(countedPass, counted, kernels.of<StatsKernels>()[form][countedRule]);
    if (regionRules.finds()) {
        Stats totals;
        const RegionKernels regionKernels{
            kernels.of<PassingKernels>()[form][countedRule],
            kernels.of<SpanSumsKernels>()[SpanSumsKernels::pixelForm(Format::kBytes)][0]};
        s.regions.take<Format>(countedPass, regionKernels, regionRules, params.view,
                               numbersOfRegions ? &totals : nullptr);
        if (numbersOfRegions)
            s.gathering.assign(totals);
    }
    kernels.of<PassKernels>()[form][switches](pass);
    if (regionRules.speckles > 0) {
        constexpr uint8_t kClearByte = 0, kWhiteByte = 0xFF;
        s.regions.clearSpeckles(pixels, (switches & kInvert) ? kWhiteByte : kClearByte);
    }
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
    chosenKernels().of<SteadyKernels>()[static_cast<size_t>(form)][static_cast<size_t>(
        rulesOf(pass))](pass);
    return pass.outer;
}

}  // namespace

struct DepthMask::State : Kept {
    SteadyState steady;
    Background background;
    Learned learned;
};

DepthMask::DepthMask() : m_state(std::make_unique<State>()) {}
DepthMask::~DepthMask() = default;

namespace {

// Learning takes the frame as it arrives, before the steady rules fill its
// holes: real readings only.
void learnFrom(uint8_t* pixels, BackgroundForm form, Background& background,
               DepthMask::Learned& learned)
{
    constexpr size_t kLearn = static_cast<size_t>(BackgroundRule::kLearn);
    chosenKernels().of<BackgroundKernels>()[static_cast<size_t>(form)][kLearn](
        background.passOf(pixels, 0, 0));
    background.learned();
    learned.withBackground = background.pixelsWithBackground();
    learned.pixels = background.pixels();
}

// After the steady rules, a pixel not in front of its background becomes a
// depth beyond the pass's band: below it where it ends above 0, beyond its
// far end otherwise, which a band of every depth then stops short of.
DepthRange inFront(uint8_t* pixels, BackgroundForm form, DepthRange band, int32_t margin,
                   Background& background)
{
    const uint16_t beyond = band.lo >= 1 ? 0 : static_cast<uint16_t>(kMaxDepth);
    if (band.lo < 1 && band.hi >= kMaxDepth)
        band.hi = kMaxDepth - 1;
    constexpr size_t kInFront = static_cast<size_t>(BackgroundRule::kInFront);
    chosenKernels().of<BackgroundKernels>()[static_cast<size_t>(form)][kInFront](
        background.passOf(pixels, margin, beyond));
    return band;
}

// The band a pass runs with, the frame readied for the steady rules and the
// background.
DepthRange readied(uint8_t* pixels, int width, int height, const Params& params, SteadyForm form,
                   SteadyState& steady, Background& background, DepthMask::Learned& learned)
{
    const bool yuv = form == SteadyForm::kYUV;
    const BackgroundForm backgroundForm = yuv ? BackgroundForm::kYUV : BackgroundForm::kRGBA;
    const int32_t margin = marginOf(params.foreground);
    const BackgroundUse use = background.prepare(static_cast<size_t>(width),
                                                 static_cast<size_t>(height), yuv, margin);
    if (use.learning) {
        learnFrom(pixels, backgroundForm, background, learned);
        learned.now = use.learnedNow;
    }
    const DepthRange band = steadied(pixels, width, height, params, form, steady);
    return use.inFront ? inFront(pixels, backgroundForm, band, margin, background) : band;
}

// A frame has found nothing until it is taken, and nothing where it does
// not run.
void begin(const Params& params, Kept& s)
{
    s.regionRules = regionRulesOf(params);
    if (params.stats)
        s.gathering.clear();
    if (s.regionRules.finds())
        s.regions.clear();
    else
        s.regions.drop();
}

}  // namespace

void DepthMask::processRGBA(uint8_t* pixels, int width, int height, const Params& params)
{
    State& s = *m_state;
    begin(params, s);
    s.learned.now = false;
    if (!valid(pixels, width, height))
        return;
    const DepthRange band = readied(pixels, width, height, params,
                                    params.usercoloring ? SteadyForm::kRGBALabels : SteadyForm::kRGBA,
                                    s.steady, s.background, s.learned);
    const DepthRange held = intersect(band, kAllDepths);
    if (!params.usercoloring && held.lo > held.hi) {
        // No depth is in the band, and no label lets a pixel in.
        constexpr int kClearByte = 0, kWhiteByte = 0xFF;
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * RGBA::kBytes;
        std::memset(pixels, params.invert ? kWhiteByte : kClearByte, bytes);
        if (params.stats)
            s.gathering.clear(static_cast<uint64_t>(width) * static_cast<uint64_t>(height));
        if (s.regionRules.finds())
            s.regions.takeNone(static_cast<size_t>(width), static_cast<size_t>(height),
                               RGBA::kBytes, s.regionRules);
        return;
    }
    if (!params.usercoloring && band.hi <= kNearDepthMax)
        run<RGBANear>(pixels, width, height, params, band, s);
    else
        run<RGBA>(pixels, width, height, params, band, s);
}

void DepthMask::processYUV(uint8_t* pixels, int width, int height, const Params& params)
{
    State& s = *m_state;
    begin(params, s);
    s.learned.now = false;
    if (!valid(pixels, width, height))
        return;
    const DepthRange band =
        readied(pixels, width, height, params, SteadyForm::kYUV, s.steady, s.background, s.learned);
    if (band.hi <= kNearDepthMax)
        run<YUVNear>(pixels, width, height, params, band, s);
    else if (band.lo < 1 || band.hi > kMaxDepth - 1)
        run<YUVFullRange>(pixels, width, height, params, band, s);
    else
        run<YUV>(pixels, width, height, params, band, s);
}

const Stats& DepthMask::stats() const
{
    return m_state->gathering.found();
}

const std::vector<Region>& DepthMask::regions() const
{
    return m_state->regions.found();
}

void DepthMask::learn(float frames)
{
    m_state->background.learn(std::max(truncateLimit(frames), 0));
}

const DepthMask::Learned& DepthMask::learned() const
{
    return m_state->learned;
}

}  // namespace depthmask

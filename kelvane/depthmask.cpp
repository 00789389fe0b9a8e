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

// The sweeps that ready a frame for its pass: the background's learning,
// from the frame as it arrives (real readings only), the steady rules, and
// the background's own rule. Each decides a pixel by its bytes and its own
// state alone, so they take the frame a part at a time, each right before
// the pass takes its rows.
class Readying {
public:
    Readying(uint8_t* pixels, int width, int height, const Params& params, SteadyForm form,
             SteadyState& steady, Background& background, DepthMask::Learned& learned);
    // The band the pass runs with: the limits', widened by the hysteresis
    // and, with the background's rule, short of the depth it writes.
    DepthRange band() const { return m_band; }
    bool sweeps() const { return m_learning || m_steadying || m_inFront; }
    // Readies the pixels before `end` that are not yet, and those after
    // them that complete the steady sweep's block.
    void upTo(size_t end);
    // Readies the rest, and takes what learning found.
    void finish();

private:
    size_t m_count, m_pixelBytes, m_ready = 0;
    DepthRange m_band;
    bool m_learning = false, m_learnedNow = false, m_steadying = false, m_inFront = false;
    BackgroundPass m_learn{}, m_front{};
    SteadyPass m_steady{};
    BackgroundKernels::Kernel m_learnKernel = nullptr, m_frontKernel = nullptr;
    SteadyKernels::Kernel m_steadyKernel = nullptr;
    Background& m_background;
    DepthMask::Learned& m_learned;
};

Readying::Readying(uint8_t* pixels, int width, int height, const Params& params, SteadyForm form,
                   SteadyState& steady, Background& background, DepthMask::Learned& learned)
    : m_count(static_cast<size_t>(width) * static_cast<size_t>(height)),
      m_pixelBytes(form == SteadyForm::kYUV ? YUV::kBytes : RGBA::kBytes),
      m_band(bandOf(params.lo_thresh, params.hi_thresh)), m_background(background),
      m_learned(learned)
{
    const KernelSet& kernels = chosenKernels();
    const bool yuv = form == SteadyForm::kYUV;
    const size_t backgroundForm =
        static_cast<size_t>(yuv ? BackgroundForm::kYUV : BackgroundForm::kRGBA);
    const int32_t margin = marginOf(params.foreground);
    const BackgroundUse use = background.prepare(static_cast<size_t>(width),
                                                 static_cast<size_t>(height), yuv, margin);
    if (use.learning) {
        m_learning = true;
        m_learnedNow = use.learnedNow;
        m_learn = background.passOf(pixels, 0, 0);
        m_learnKernel = kernels.of<BackgroundKernels>()[backgroundForm][static_cast<size_t>(
            BackgroundRule::kLearn)];
    }
    const Steadiness steadiness = steadinessOf(params.hysteresis, params.holes);
    if (steadiness.on()) {
        m_steadying = true;
        m_steady = steady.prepare(pixels, static_cast<size_t>(width), static_cast<size_t>(height),
                                  yuv, static_cast<unsigned>(instructionSet()), m_band, steadiness);
        m_steadyKernel = kernels.of<SteadyKernels>()[static_cast<size_t>(form)][static_cast<size_t>(
            rulesOf(m_steady))];
        m_band = m_steady.outer;
    } else {
        steady.drop();
    }
    // A pixel not in front of its background becomes a depth beyond the
    // band: below it where it ends above 0, beyond its far end otherwise,
    // which a band of every depth then stops short of.
    if (use.inFront) {
        m_inFront = true;
        const uint16_t beyond = m_band.lo >= 1 ? 0 : static_cast<uint16_t>(kMaxDepth);
        if (m_band.lo < 1 && m_band.hi >= kMaxDepth)
            m_band.hi = kMaxDepth - 1;
        m_front = background.passOf(pixels, margin, beyond);
        m_frontKernel = kernels.of<BackgroundKernels>()[backgroundForm][static_cast<size_t>(
            BackgroundRule::kInFront)];
    }
}

void Readying::upTo(size_t end)
{
    const size_t to = std::min(m_count, (end + kSteadyBlock - 1) / kSteadyBlock * kSteadyBlock);
    if (to <= m_ready)
        return;
    if (m_learning)
        m_learnKernel(m_learn.part(m_ready, to, m_pixelBytes));
    if (m_steadying)
        m_steadyKernel(m_steady.part(m_ready, to, m_pixelBytes));
    if (m_inFront)
        m_frontKernel(m_front.part(m_ready, to, m_pixelBytes));
    m_ready = to;
}

void Readying::finish()
{
    upTo(m_count);
    if (!m_learning)
        return;
    m_background.learned();
    m_learned.now = m_learnedNow;
    m_learned.withBackground = m_background.pixelsWithBackground();
    m_learned.pixels = m_background.pixels();
}

// The rows of a block that the pass and the numbers take right after the
// sweeps that ready it: about this many bytes of the frame, which with the
// state the sweeps keep for them stay in a second-level cache between the
// sweeps. Not smaller: each sweep starts its stream from memory again for
// every block.
constexpr size_t kBlockBytes = 256 * 1024;

size_t rowsOfBlock(size_t rowBytes)
{
    return std::max<size_t>(1, kBlockBytes / rowBytes);
}

template <typename Format>
void run(uint8_t* pixels, int width, int height, const Params& params, Readying& ready, Kept& s)
{
    const KernelSet& kernels = chosenKernels();
    const size_t form = static_cast<size_t>(Format::kForm);
    const ColumnLanesKernels::Kernel lanes = kernels.of<ColumnLanesKernels>()[form][0];
    const unsigned switches = passSwitches(switchesOf(params), Format::kSwitches);
    const DepthRange band = ready.band();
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
    const PassKernels::Kernel mask = kernels.of<PassKernels>()[form][switches];
    if (regionRules.finds()) {
        // Regions join rows across the frame, before the pass rewrites any.
        // Where they are found, the numbers are the sums of those kept
        // (every passing pixel, without speckles), which cost less than
        // another sweep.
        ready.finish();
        Stats totals;
        const RegionKernels regionKernels{
            kernels.of<PassingKernels>()[form][countedRule],
            kernels.of<SpanSumsKernels>()[SpanSumsKernels::pixelForm(Format::kBytes)][0]};
        s.regions.take<Format>(countedPass, regionKernels, regionRules, params.view,
                               params.stats ? &totals : nullptr);
        if (params.stats)
            s.gathering.assign(totals);
        mask(pass);
        if (regionRules.speckles > 0) {
            constexpr uint8_t kClearByte = 0, kWhiteByte = 0xFF;
            s.regions.clearSpeckles(pixels, (switches & kInvert) ? kWhiteByte : kClearByte);
        }
        return;
    }
    if (!ready.sweeps() && !params.stats) {
        mask(pass);
        return;
    }
    const StatsKernels::Kernel tally = kernels.of<StatsKernels>()[form][countedRule];
    const size_t rows = rowsOfBlock(pass.width * Format::kBytes);
    for (size_t first = 0; first < pass.height; first += rows) {
        const size_t end = std::min(pass.height, first + rows);
        ready.upTo(end * pass.width);
        if (params.stats)
            s.gathering.take<Format>(countedPass.block(first, end), counted, tally);
        mask(pass.block(first, end));
    }
    ready.finish();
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
    Readying ready(pixels, width, height, params,
                   params.usercoloring ? SteadyForm::kRGBALabels : SteadyForm::kRGBA, s.steady,
                   s.background, s.learned);
    const DepthRange band = ready.band();
    const DepthRange held = intersect(band, kAllDepths);
    if (!params.usercoloring && held.lo > held.hi) {
        ready.finish();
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
        run<RGBANear>(pixels, width, height, params, ready, s);
    else
        run<RGBA>(pixels, width, height, params, ready, s);
}

void DepthMask::processYUV(uint8_t* pixels, int width, int height, const Params& params)
{
    State& s = *m_state;
    begin(params, s);
    s.learned.now = false;
    if (!valid(pixels, width, height))
        return;
    Readying ready(pixels, width, height, params, SteadyForm::kYUV, s.steady, s.background,
                   s.learned);
    const DepthRange band = ready.band();
    if (band.hi <= kNearDepthMax)
        run<YUVNear>(pixels, width, height, params, ready, s);
    else if (band.lo < 1 || band.hi > kMaxDepth - 1)
        run<YUVFullRange>(pixels, width, height, params, ready, s);
    else
        run<YUV>(pixels, width, height, params, ready, s);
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

// Speed of the core, on each instruction set this machine runs, against the
// in-place touch of the same buffer (the limit: every byte read and written
// once) and against the straightforward per-pixel pass of the tests (the
// peer design), in the same run.
//   make bench [BENCH_ARGS=--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../tests/core/reference.h"
#include "core/dispatch.h"
#include "depthmask.h"
#include "opencv_regions.h"
#include "stage.h"
#include "../clip/scene.h"

namespace {

constexpr int64_t kRounds = 200;
constexpr int64_t kStraightforwardRounds = 8;

enum Variant { kTouch, kWideTouch, kTouch64, kStraightforward, kKelvane };

struct Setup {
    std::string scene;  // "scene", "uniform" or "checkerboard" (see frameOf)
    int width, height;
    size_t pixelSize;   // 4 RGBA, 2 YUV
    int switches;       // bits: whitening, trim, invert, usercoloring
    std::string moves;  // what changes before every frame (see moved()), or nothing
    bool close = false; // the close stage (see paramsFor)
    std::string camera; // the box through a camera (see withCamera), or the fixed view
    bool stats = false; // gathering the numbers, against the same pass without
    std::string steady{}; // "hysteresis" or "both" (with holes), against the same pass without
    bool regions = false; // the regions with the numbers, against the numbers alone
    bool speckles = false; // the speckles cleared, against the same pass without
    std::string background{}; // "learning" or "foreground", against the same pass without

    std::string frameKey() const
    {
        return scene + "/" + (pixelSize == 4 ? "rgba" : "yuv") + "/" + std::to_string(width) +
               "x" + std::to_string(height);
    }
    std::string key() const
    {
        const std::string s = frameKey() + "/" + switchesName(static_cast<unsigned>(switches)) +
                              (close ? "/close" : "") + (camera.empty() ? "" : "/" + camera) +
                              (stats ? "/stats" : "") + (steady.empty() ? "" : "/" + steady) +
                              (regions ? "/blobs" : "") + (speckles ? "/speckles" : "") +
                              (background.empty() ? "" : "/" + background);
        return moves.empty() ? s : s + "/" + moves;
    }
};

// The parameters of the `round`th frame of a patch that moves the box or
// the limits: a number box dragged a step at a time, back and forth, never
// twice the same value in a row.
constexpr int kStepsEachWay = 64;
depthmask::Params moved(depthmask::Params p, const std::string& moves, int64_t round)
{
    const int64_t phase = round % (2 * kStepsEachWay);
    const float step = static_cast<float>(phase < kStepsEachWay ? phase : 2 * kStepsEachWay - phase);
    const bool all = moves == "all four";
    if (moves == "x_min" || moves == "x_min y_min" || all)
        p.x_min += 3.7f * step;
    if (moves == "y_min" || moves == "x_min y_min" || all)
        p.y_min += 2.9f * step;
    if (all) {
        p.x_max -= 4.1f * step;
        p.y_max -= 3.3f * step;
    }
    if (moves == "lo_thresh" || moves == "both limits")
        p.lo_thresh += 5.0f * step;
    if (moves == "hi_thresh" || moves == "both limits")
        p.hi_thresh -= 7.0f * step;
    return p;
}
const char* const kMovers[] = {"x_min", "y_min", "x_min y_min", "all four",
                               "lo_thresh", "hi_thresh", "both limits"};

// The box through a camera of the user's, in double precision: "view", a
// camera of 0.9 times the frame's width in focal length, the axis in the
// middle; "tilt", the fixed view turned 20 degrees down.
constexpr float kFocalShare = 0.9f, kTiltDegrees = 20;
depthmask::Params withCamera(depthmask::Params p, const std::string& camera, int width,
                             int height)
{
    if (camera == "view") {
        p.view.kind = depthmask::View::Kind::kIntrinsics;
        p.view.fx = p.view.fy = kFocalShare * static_cast<float>(width);
        p.view.cx = static_cast<float>(width) / 2;
        p.view.cy = static_cast<float>(height) / 2;
    } else if (camera == "tilt") {
        p.view.tilt = kTiltDegrees;
    }
    return p;
}
const char* const kCameras[] = {"view", "tilt"};

// Where the processor has AVX2, the touch cloned for it: the limit of the
// core's widest kernels.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target_clones("avx2", "default")))
#endif
__attribute__((noinline)) void wideTouch(uint8_t* bytes, size_t size)
{
    touchBytes(bytes, size);
}

// Where it has AVX-512, the touch of 64-byte vectors: the limit of its
// kernels.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx512f,avx512bw"), noinline)) void touch64(uint8_t* bytes, size_t size)
{
    constexpr size_t kBytes = 64;
    typedef uint8_t Bytes __attribute__((vector_size(kBytes)));
    const Bytes flip = g_flip - Bytes{};
    size_t i = 0;
    for (; i + kBytes <= size; i += kBytes) {
        Bytes v;
        std::memcpy(&v, bytes + i, kBytes);
        v ^= flip;
        std::memcpy(bytes + i, &v, kBytes);
    }
    touchBytes(bytes + i, size - i);
}
#else
void touch64(uint8_t* bytes, size_t size)
{
    touchBytes(bytes, size);
}
#endif

void runPass(Variant variant, const Setup& setup, const depthmask::Params& params,
             depthmask::DepthMask& core, Frame& buffer)
{
    switch (variant) {
    case kTouch:
        touch(buffer.data(), buffer.size());
        break;
    case kWideTouch:
        wideTouch(buffer.data(), buffer.size());
        break;
    case kTouch64:
        touch64(buffer.data(), buffer.size());
        break;
    case kStraightforward:
        reference::mask(buffer.data(), setup.width, setup.height, params, setup.pixelSize);
        break;
    case kKelvane:
        if (setup.pixelSize == 4)
            core.processRGBA(buffer.data(), setup.width, setup.height, params);
        else
            core.processYUV(buffer.data(), setup.width, setup.height, params);
        break;
    }
}

// The variants take turns on the same buffer, each pass from the camera's
// frame again (the copy is not timed), and the best pass of each counts: on
// a machine that shares its cores a disturbance only ever adds time, and
// taking turns keeps slow drifts out of the ratios. kelvane runs once on
// each instruction set.
const std::vector<depthmask::InstructionSet> kSets = depthmask::availableInstructionSets();
const bool kHas512 = std::find(kSets.begin(), kSets.end(), depthmask::InstructionSet::kAvx512) !=
                     kSets.end();

// The touch of an instruction set's vectors' width.
const char* touchOf(depthmask::InstructionSet set)
{
    switch (set) {
    case depthmask::InstructionSet::kAvx2:
        return "wide touch";
    case depthmask::InstructionSet::kAvx512:
        return "64-byte touch";
    default:
        return "touch";
    }
}

// The regions: as many as may be reported. On the checkerboard, with a
// gap that keeps every pixel apart from its neighbours.
constexpr float kBlobs = 255, kCheckerboardGap = 100;
// The speckles: regions of fewer pixels than a small figure's hand.
constexpr float kSpeckles = 20;
// The background: learned from a few frames before the timed ones, or
// learning in every timed one (never the first, which makes its room); a
// margin of a few times the noise.
constexpr int kLearnFrames = 4;
constexpr float kLearningForEver = 1e9f, kForegroundMargin = 50;

// The frames of the scenes: the bundled clip's, uniformly random depths
// (thousands of specks in any band), and a checkerboard of four depths
// each 200 apart from its neighbours'.
DepthFrame frameOf(const std::string& scene, int width, int height)
{
    if (scene == "scene")
        return sceneFrame(width, height, 0.3, 7);
    if (scene == "uniform")
        return uniformFrame(width, height, 7);
    DepthFrame f{width, height, std::vector<uint16_t>(size_t(width) * height),
                 std::vector<uint8_t>(size_t(width) * height)};
    constexpr int kBase = 1000, kStep = 200;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f.depth[size_t(y) * width + x] =
                static_cast<uint16_t>(kBase + kStep * (x % 2 + 2 * (y % 2)));
    return f;
}

// Keeping the mask steady: a few times the scene's noise at its limits, and
// holes of a few frames.
constexpr float kHysteresis = 40, kHoles = 3;

void runSetup(benchmark::State& state, const Setup& setup)
{
    const DepthFrame frame = frameOf(setup.scene, setup.width, setup.height);
    const std::vector<uint8_t> pristine = encode(frame, setup.pixelSize);
    Frame buffer(pristine.size());
    const depthmask::Params fixedView = paramsFor(setup.switches, setup.close);
    depthmask::Params params = withCamera(fixedView, setup.camera, setup.width, setup.height);
    params.stats = setup.stats || setup.regions;
    if (setup.regions)
        params.blobs = kBlobs;
    if (setup.scene == "checkerboard")
        params.blob_gap = kCheckerboardGap;
    if (setup.speckles)
        params.speckles = kSpeckles;
    if (setup.background == "foreground")
        params.foreground = kForegroundMargin;
    // What an addition is measured against: the same pass without it (the
    // regions: with the numbers alone).
    depthmask::Params without = fixedView;
    without.stats = setup.regions;
    if (!setup.steady.empty()) {
        params.hysteresis = kHysteresis;
        params.holes = setup.steady == "both" ? kHoles : 0;
    }
    const bool addition = setup.stats || !setup.steady.empty() || setup.regions || setup.speckles ||
                          !setup.background.empty();
    // An object for each instruction set, and one more for each to keep its
    // pass still: each keeps what it has built for the frames it is handed.
    std::map<std::string, depthmask::DepthMask> cores, stillCores;
    depthmask::DepthMask& core = cores["straight"];
    std::map<std::string, double> best;
    const auto timed = [&](const std::string& name, auto pass) {
        std::memcpy(buffer.data(), pristine.data(), pristine.size());
        const auto start = std::chrono::steady_clock::now();
        pass();
        benchmark::ClobberMemory();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto found = best.find(name);
        best[name] = found == best.end() ? seconds : std::min(found->second, seconds);
        return seconds;
    };
    for (depthmask::InstructionSet set : kSets) {
        if (setup.background.empty())
            break;
        depthmask::useInstructionSet(set);
        depthmask::DepthMask& learner = cores[depthmask::nameOf(set)];
        const bool learning = setup.background == "learning";
        learner.learn(learning ? kLearningForEver : kLearnFrames);
        for (int f = 0; f < (learning ? 1 : kLearnFrames); ++f) {
            std::memcpy(buffer.data(), pristine.data(), pristine.size());
            runPass(kKelvane, setup, params, learner, buffer);
        }
    }
    int64_t round = 0;
    for (auto _ : state) {
        timed("touch", [&] { runPass(kTouch, setup, params, core, buffer); });
        timed("wide touch", [&] { runPass(kWideTouch, setup, params, core, buffer); });
        if (kHas512)
            timed("64-byte touch", [&] { runPass(kTouch64, setup, params, core, buffer); });
        const depthmask::Params now =
            setup.moves.empty() ? params : moved(params, setup.moves, round);
        for (depthmask::InstructionSet set : kSets) {
            depthmask::useInstructionSet(set);
            const std::string name = depthmask::nameOf(set);
            // With a change before every frame, the same pass with nothing
            // changing, in the same run: an object that has seen these
            // parameters before (the pass that builds for them untimed).
            if (!setup.moves.empty()) {
                runPass(kKelvane, setup, now, stillCores[name], buffer);
                timed(name + " still",
                      [&] { runPass(kKelvane, setup, now, stillCores[name], buffer); });
            }
            // Through a camera, the same pass through the fixed view.
            if (!setup.camera.empty() && setup.moves.empty())
                timed(name + " fixed",
                      [&] { runPass(kKelvane, setup, fixedView, cores[name + " fixed"], buffer); });
            // An addition, the same pass without.
            if (addition)
                timed(name + " without",
                      [&] { runPass(kKelvane, setup, without, cores[name + " without"], buffer); });
            const double seconds =
                timed(name, [&] { runPass(kKelvane, setup, now, cores[name], buffer); });
            if (set == kSets.back())
                state.SetIterationTime(seconds);
        }
        if (setup.moves.empty() && round < kStraightforwardRounds)
            timed("straight", [&] { runPass(kStraightforward, setup, params, core, buffer); });
        ++round;
    }
    for (const auto& [name, seconds] : best)
        state.counters[name] = seconds * 1e6;
}

constexpr int kTrimOnly = 2;

std::vector<Setup> setups()
{
    std::vector<Setup> out;
    const std::pair<int, int> sizes[] = {{640, 480}, {512, 424}, {1280, 720}, {1920, 1080}};
    for (const char* scene : {"scene", "uniform"}) {
        for (auto [w, h] : sizes) {
            for (size_t pixelSize : {size_t(4), size_t(2)}) {
                const bool everyCombination =
                    std::string(scene) == "scene" && (w == 640 || w == 1920);
                // YUV knows no invert and no labels: whitening and trim only.
                const int combinations = everyCombination ? (pixelSize == 4 ? 16 : 4) : 0;
                std::vector<int> switches;
                for (int s = 0; s < combinations; ++s)
                    switches.push_back(s);
                if (!everyCombination)
                    switches = {0, 3};
                for (int s : switches)
                    out.push_back({scene, w, h, pixelSize, s, "", false, ""});
                // Gathering the numbers, with every switch.
                if (everyCombination)
                    for (int s : switches)
                        out.push_back({scene, w, h, pixelSize, s, "", false, "", true});
                // The regions, with the numbers, plain and with the box; on
                // the specks, plain. The speckles, plain.
                if (everyCombination)
                    for (int s : {0, kTrimOnly})
                        out.push_back({scene, w, h, pixelSize, s, "", false, "", false, "", true});
                if (w == 640 || w == 1920) {
                    if (!everyCombination)
                        out.push_back({scene, w, h, pixelSize, 0, "", false, "", false, "", true});
                    out.push_back(
                        {scene, w, h, pixelSize, 0, "", false, "", false, "", false, true});
                }
                // The background, learning and in front of it, with every
                // switch.
                if (everyCombination)
                    for (const char* background : {"learning", "foreground"})
                        for (int s : switches) {
                            Setup b{scene, w, h, pixelSize, s, "", false, ""};
                            b.background = background;
                            out.push_back(b);
                        }
                // Keeping the mask steady, with every switch.
                if (everyCombination)
                    for (const char* steady : {"hysteresis", "both"})
                        for (int s : switches)
                            out.push_back({scene, w, h, pixelSize, s, "", false, "", false, steady});
                // The box or the limits moving, in the passes that read them,
                // on both stages at 640 x 480.
                if (everyCombination)
                    for (const char* moves : kMovers)
                        out.push_back({scene, w, h, pixelSize, kTrimOnly, moves, false, ""});
                if (everyCombination && w == 640)
                    for (const char* moves : kMovers)
                        out.push_back({scene, w, h, pixelSize, kTrimOnly, moves, true, ""});
                // Through a camera: still, against the fixed view, with the
                // box alone and with every switch; moving, at 640 x 480.
                if (everyCombination)
                    for (const char* camera : kCameras)
                        for (int s : {kTrimOnly, combinations - 1})
                            out.push_back({scene, w, h, pixelSize, s, "", false, camera});
                if (everyCombination && w == 640)
                    for (const char* camera : kCameras)
                        for (const char* moves : {"x_min", "y_min", "all four", "hi_thresh"})
                            out.push_back(
                                {scene, w, h, pixelSize, kTrimOnly, moves, false, camera});
            }
        }
    }
    // Every pixel a region of its own.
    for (size_t pixelSize : {size_t(4), size_t(2)})
        out.push_back(
            {"checkerboard", 1920, 1080, pixelSize, 0, "", false, "", false, "", true});
    return out;
}

// Keeps the counters of every run for the summary.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred)
                results[run.run_name.function_name] = run.counters;
    }
    std::map<std::string, benchmark::UserCounters> results;
};

// The processor runs slower for its first tenths of a second of work (its
// clock and caches still settling), which the first row would show: every
// pass runs untimed on a large frame for a while before the first.
constexpr auto kWarmUp = std::chrono::milliseconds(500);
void warmUp()
{
    const Setup setup{"scene", 1920, 1080, 4, kTrimOnly, "", false, ""};
    const std::vector<uint8_t> pristine =
        encode(sceneFrame(setup.width, setup.height, 0.3, 7), setup.pixelSize);
    Frame buffer(pristine.size());
    const depthmask::Params params = paramsFor(setup.switches);
    depthmask::DepthMask core;
    const auto end = std::chrono::steady_clock::now() + kWarmUp;
    while (std::chrono::steady_clock::now() < end) {
        std::memcpy(buffer.data(), pristine.data(), pristine.size());
        runPass(kTouch, setup, params, core, buffer);
        runPass(kWideTouch, setup, params, core, buffer);
        if (kHas512)
            runPass(kTouch64, setup, params, core, buffer);
        for (depthmask::InstructionSet set : kSets) {
            depthmask::useInstructionSet(set);
            runPass(kKelvane, setup, params, core, buffer);
        }
    }
}

// A table of each instruction set's pass against the same pass otherwise
// (its counter named with `baseline` after the set's name), in the setups
// that `shown` picks.
template <typename Shown>
void printAgainst(const Collector& collector, const std::vector<Setup>& all, const char* title,
                  const char* header, const std::string& baseline, const char* passName,
                  const char* ratioName, Shown shown)
{
    std::printf("\n%s, on each instruction set (and the pass x its touch)\n", title);
    std::printf("%-42s", header);
    for (depthmask::InstructionSet set : kSets)
        std::printf(" %8s %8s %7s %7s", depthmask::nameOf(set), passName, ratioName, "x touch");
    std::printf("\n");
    for (const Setup& s : all) {
        const auto found = collector.results.find(s.key());
        if (found == collector.results.end() || !shown(s))
            continue;
        auto counter = [&](const std::string& name) { return found->second.at(name).value; };
        std::printf("%-42s", s.key().c_str());
        for (depthmask::InstructionSet set : kSets) {
            const std::string name = depthmask::nameOf(set);
            std::printf(" %8.1f %8.1f %7.2f %7.2f", counter(name + baseline), counter(name),
                        counter(name) / counter(name + baseline),
                        counter(name) / counter(touchOf(set)));
        }
        std::printf("\n");
    }
}

// The regions against OpenCV's labelling of the same mask (the pixels that
// pass) on one thread: its labels alone, and with its numbers (2-D); the
// regions with their 3-D numbers, ids and the numbers of the frame, on the
// widest instruction set, the pass included.
constexpr int kOpenCvRounds = 20;
void printAgainstOpenCv(const Collector& collector, const std::vector<Setup>& all)
{
    const std::string widest = depthmask::nameOf(kSets.back());
    std::printf("\nThe regions against OpenCV's connected components (8 neighbours, one\n"
                "thread) of the same mask: microseconds per frame, and OpenCV x kelvane\n");
    std::printf("%-42s %8s %8s %8s %8s %8s\n", "frame / switches", widest.c_str(), "labels",
                "x", "+stats", "x");
    for (const Setup& s : all) {
        const auto found = collector.results.find(s.key());
        if (!s.regions || s.switches != 0 || s.scene == "checkerboard" ||
            found == collector.results.end())
            continue;
        const std::vector<uint8_t> pristine =
            encode(frameOf(s.scene, s.width, s.height), s.pixelSize);
        Frame bytes(pristine.size());
        std::memcpy(bytes.data(), pristine.data(), pristine.size());
        depthmask::Params p = paramsFor(s.switches);
        p.whitening = true;
        depthmask::DepthMask core;
        runPass(kKelvane, s, p, core, bytes);
        std::vector<uint8_t> mask(size_t(s.width) * s.height);
        for (size_t i = 0; i < mask.size(); ++i)
            mask[i] = bytes.data()[i * s.pixelSize];
        const double kelvane = found->second.at(widest).value;
        const double labels =
            openCvSeconds(mask.data(), s.width, s.height, false, kOpenCvRounds) * 1e6;
        const double stats =
            openCvSeconds(mask.data(), s.width, s.height, true, kOpenCvRounds) * 1e6;
        std::printf("%-42s %8.1f %8.1f %8.1f %8.1f %8.1f\n", s.key().c_str(), kelvane, labels,
                    labels / kelvane, stats, stats / kelvane);
    }
}

// How steady the mask is. A still scene through a noisy sensor (see
// noisyFrame), masked: the share of pixels whose outcome changes from one
// frame to the next, without and with the rules. And a step of the scene
// (the figures move between two frames): the share of the pixels it
// changes, more than the hysteresis from a limit, that the steadied mask
// changes in the frame of the step.
constexpr int kSteadyFrames = 60;
constexpr int kSteadyWidth = 640, kSteadyHeight = 480;

std::vector<bool> maskedFrame(depthmask::DepthMask& core, const DepthFrame& frame,
                              const depthmask::Params& p)
{
    std::vector<uint8_t> bytes = encode(frame, 4);
    core.processRGBA(bytes.data(), frame.width, frame.height, p);
    std::vector<bool> kept(frame.depth.size());
    for (size_t i = 0; i < kept.size(); ++i)
        kept[i] = bytes[4 * i] == 0xFF;
    return kept;
}

size_t changedBetween(const std::vector<bool>& a, const std::vector<bool>& b)
{
    size_t changed = 0;
    for (size_t i = 0; i < a.size(); ++i)
        changed += a[i] != b[i];
    return changed;
}

// What the background buys. A room with furniture inside the band (a table,
// a shelf and the floor before a wall beyond it), learned over 30 frames of
// a noisy sensor (see noisyFrame); then 10 frames with a figure walking in:
// the share of the furniture's pixels and of the figure's that pass, for a
// few margins, without and with holes 3. And the real frames of a still
// table: learned from two, the share of the third's readings that pass,
// where nothing is new.
constexpr int kRoomLearnFrames = 30, kRoomTestFrames = 10;
DepthFrame realFrame(const std::string& name)
{
    DepthFrame f{kSteadyWidth, kSteadyHeight,
                 std::vector<uint16_t>(size_t(kSteadyWidth) * kSteadyHeight),
                 std::vector<uint8_t>(size_t(kSteadyWidth) * kSteadyHeight)};
    std::FILE* file = std::fopen((std::string(KELVANE_TEST_DATA) + "/real-depth/" + name).c_str(), "rb");
    std::vector<uint8_t> bytes(f.depth.size() * 2);
    const bool read = file && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file)
        std::fclose(file);
    for (size_t i = 0; read && i < f.depth.size(); ++i)
        f.depth[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return f;
}

void printBackground()
{
    depthmask::Params plain;
    plain.lo_thresh = 500;
    plain.hi_thresh = 3000;
    plain.whitening = true;
    const DepthFrame empty = furnishedRoom(kSteadyWidth, kSteadyHeight, -1);
    std::printf("\nThe background: a room with furniture in the band 500 .. 3000 (a table, a\n"
                "shelf and the floor), learned over %d frames of a noisy sensor, then %d\n"
                "frames with a figure walking in: the share of each that passes\n",
                kRoomLearnFrames, kRoomTestFrames);
    std::printf("%-10s %-8s %12s %10s\n", "margin", "holes", "furniture %", "figure %");
    for (const float holes : {0.0f, 3.0f})
        for (const float margin : {0.0f, 20.0f, 50.0f, 100.0f}) {
            depthmask::Params p = plain;
            p.holes = holes;
            p.foreground = margin;
            depthmask::DepthMask core;
            core.learn(kRoomLearnFrames);
            for (int k = 0; k < kRoomLearnFrames; ++k)
                maskedFrame(core, noisyFrame(empty, k, 21), p);
            size_t furniture = 0, furniturePassing = 0, figure = 0, figurePassing = 0;
            for (int k = 0; k < kRoomTestFrames; ++k) {
                const DepthFrame still = furnishedRoom(kSteadyWidth, kSteadyHeight, 200 + 6 * k);
                const std::vector<bool> kept =
                    maskedFrame(core, noisyFrame(still, kRoomLearnFrames + k, 21), p);
                for (size_t i = 0; i < kept.size(); ++i) {
                    const bool isFigure = still.depth[i] != empty.depth[i];
                    const bool inBand = empty.depth[i] >= 500 && empty.depth[i] <= 3000;
                    if (isFigure) {
                        ++figure;
                        figurePassing += kept[i];
                    } else if (inBand) {
                        ++furniture;
                        furniturePassing += kept[i];
                    }
                }
            }
            std::printf("%-10g %-8g %12.3f %10.2f\n", margin, holes,
                        100.0 * furniturePassing / furniture, 100.0 * figurePassing / figure);
        }
    // Real frames of a still table (no figure): learned from two, the third.
    const DepthFrame table[] = {realFrame("pcl-table-0000.be16"), realFrame("pcl-table-0001.be16"),
                                realFrame("pcl-table-0002.be16")};
    std::printf("A real sensor's still table (pcl-table, band 500 .. 3000): learned from\n"
                "frames 0 and 1, the share of frame 2's readings that passes\n");
    std::printf("%-10s %12s\n", "margin", "passing %");
    for (const float margin : {0.0f, 10.0f, 20.0f, 40.0f, 80.0f}) {
        depthmask::Params p = plain;
        p.foreground = margin;
        depthmask::DepthMask core;
        core.learn(2);
        maskedFrame(core, table[0], p);
        maskedFrame(core, table[1], p);
        const std::vector<bool> kept = maskedFrame(core, table[2], p);
        size_t read = 0, passing = 0;
        for (size_t i = 0; i < kept.size(); ++i)
            if (table[2].depth[i] >= 500 && table[2].depth[i] <= 3000) {
                ++read;
                passing += kept[i];
            }
        std::printf("%-10g %12.3f\n", margin, 100.0 * passing / read);
    }
}

void printSteadiness()
{
    depthmask::Params plain;
    plain.lo_thresh = 1000;
    plain.hi_thresh = 2500;
    plain.whitening = true;
    const DepthFrame still = sceneFrame(kSteadyWidth, kSteadyHeight, 0.3, 7);
    const double pixels = static_cast<double>(still.depth.size());
    struct Rules {
        const char* name;
        float hysteresis, holes;
    } const rules[] = {{"neither", 0, 0}, {"hysteresis 40", kHysteresis, 0},
                       {"holes 3", 0, kHoles}, {"both", kHysteresis, kHoles}};
    std::printf("\nKeeping the mask steady: a still scene (640 x 480, band 1000 .. 2500 mm)\n"
                "through a sensor with noise of 1.5e-6 x depth^2 and holes of 1 .. 2 frames:\n"
                "pixels whose outcome changes from frame to frame, over %d frames\n",
                kSteadyFrames);
    std::printf("%-16s %12s %9s\n", "rules", "changing %", "x fewer");
    double without = 0;
    for (const Rules& r : rules) {
        depthmask::Params p = plain;
        p.hysteresis = r.hysteresis;
        p.holes = r.holes;
        depthmask::DepthMask core;
        std::vector<bool> before = maskedFrame(core, noisyFrame(still, 0, 11), p);
        size_t changed = 0;
        for (int k = 1; k < kSteadyFrames; ++k) {
            std::vector<bool> now = maskedFrame(core, noisyFrame(still, k, 11), p);
            changed += changedBetween(before, now);
            before.swap(now);
        }
        const double share = 100.0 * changed / (pixels * (kSteadyFrames - 1));
        if (r.hysteresis == 0 && r.holes == 0)
            without = share;
        std::printf("%-16s %12.4f %9.1f\n", r.name, share, without / share);
    }

    // The step, without noise: frames of one scene, then of the next.
    const DepthFrame next = sceneFrame(kSteadyWidth, kSteadyHeight, 0.34, 7);
    depthmask::Params steady = plain;
    steady.hysteresis = kHysteresis;
    steady.holes = kHoles;
    depthmask::DepthMask plainCore, steadyCore;
    std::vector<bool> plainBefore, steadyBefore;
    for (int k = 0; k < 3; ++k) {
        plainBefore = maskedFrame(plainCore, still, plain);
        steadyBefore = maskedFrame(steadyCore, still, steady);
    }
    const std::vector<bool> plainAfter = maskedFrame(plainCore, next, plain);
    const std::vector<bool> steadyAfter = maskedFrame(steadyCore, next, steady);
    const auto nearLimit = [&](int depth) {
        return std::abs(depth - 1000) <= kHysteresis || std::abs(depth - 2500) <= kHysteresis;
    };
    size_t stepped = 0, followed = 0, marginal = 0;
    for (size_t i = 0; i < plainAfter.size(); ++i) {
        if (plainBefore[i] == plainAfter[i])
            continue;
        if (nearLimit(still.depth[i]) || nearLimit(next.depth[i])) {
            ++marginal;
            continue;
        }
        ++stepped;
        followed += steadyBefore[i] != steadyAfter[i];
    }
    std::printf("A step of the scene (the figures move): of the %zu pixels it changes more\n"
                "than 40 mm from a limit, the steadied mask (both rules) changes %zu in the\n"
                "frame of the step (%.1f %%); %zu more lie within 40 mm of a limit\n",
                stepped, followed, 100.0 * followed / std::max<size_t>(stepped, 1), marginal);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<Setup> all = setups();
    for (const Setup& s : all)
        benchmark::RegisterBenchmark(s.key().c_str(),
                                     [s](benchmark::State& st) { runSetup(st, s); })
            ->UseManualTime()
            ->Iterations(kRounds)
            ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    Collector collector;
    warmUp();
    benchmark::RunSpecifiedBenchmarks(&collector);

    // Each instruction set against the touch of its vectors' width: those
    // of 16-byte vectors against the plain touch, AVX2 against the wide one,
    // AVX-512 against the 64-byte one.
    std::printf("\nBest of %d passes (straightforward: of %d), in microseconds per frame;\n"
                "each instruction set x its touch (16-byte vectors: touch, avx2: wide touch,\n"
                "avx512: 64-byte touch)\n",
                int(kRounds), int(kStraightforwardRounds));
    std::printf("%-30s %8s %8s", "frame / switches (w t i u)", "touch", "wide");
    if (kHas512)
        std::printf(" %8s", "64-byte");
    for (depthmask::InstructionSet set : kSets)
        std::printf(" %8s %7s", depthmask::nameOf(set), "x touch");
    std::printf(" %9s %8s\n", "straight", "speedup");
    for (const Setup& s : all) {
        const auto found = collector.results.find(s.key());
        if (found == collector.results.end() || !s.moves.empty() || !s.camera.empty() || s.stats ||
            !s.steady.empty() || s.regions)
            continue;
        auto counter = [&](const char* name) { return found->second.at(name).value; };
        std::printf("%-30s %8.1f %8.1f", s.key().c_str(), counter("touch"), counter("wide touch"));
        if (kHas512)
            std::printf(" %8.1f", counter("64-byte touch"));
        for (depthmask::InstructionSet set : kSets) {
            const double touch = counter(touchOf(set));
            std::printf(" %8.1f %7.2f", counter(depthmask::nameOf(set)),
                        counter(depthmask::nameOf(set)) / touch);
        }
        std::printf(" %9.1f %8.1f\n", counter("straight"),
                    counter("straight") / counter(depthmask::nameOf(kSets.back())));
    }

    // A box or limits that move: each instruction set's pass with the change
    // before every frame against the same pass with nothing changing.
    std::printf("\nWith a change before every frame: microseconds per frame, still and\n"
                "moving, and moving x still, on each instruction set\n");
    std::printf("%-42s %8s", "frame / switches / what changes", "touch");
    for (depthmask::InstructionSet set : kSets)
        std::printf(" %8s %8s %7s", depthmask::nameOf(set), "moving", "x still");
    std::printf("\n");
    for (const Setup& s : all) {
        const auto found = collector.results.find(s.key());
        if (found == collector.results.end() || s.moves.empty())
            continue;
        auto counter = [&](const std::string& name) { return found->second.at(name).value; };
        std::printf("%-42s %8.1f", s.key().c_str(), counter("touch"));
        for (depthmask::InstructionSet set : kSets) {
            const std::string name = depthmask::nameOf(set);
            std::printf(" %8.1f %8.1f %7.2f", counter(name + " still"), counter(name),
                        counter(name) / counter(name + " still"));
        }
        std::printf("\n");
    }

    // Through a camera: each instruction set's pass against the same pass
    // through the fixed view.
    printAgainst(collector, all,
                 "Through a camera: microseconds per frame through the fixed view and the\n"
                 "camera, and camera x fixed",
                 "frame / switches / camera", " fixed", "camera", "x fixed",
                 [](const Setup& s) { return !s.camera.empty() && s.moves.empty(); });
    // Gathering the numbers: each instruction set's pass with `stats` on
    // against the same pass without.
    printAgainst(collector, all,
                 "Gathering the numbers: microseconds per frame without and with stats,\n"
                 "and with x without",
                 "frame / switches", " without", "stats", "x w/o",
                 [](const Setup& s) { return s.stats; });
    // The regions: each instruction set's pass with `blobs` on (and the
    // numbers) against the same pass with the numbers alone.
    printAgainst(collector, all,
                 "The regions: microseconds per frame with the numbers alone and with the\n"
                 "regions as well (blobs 255), and with x without",
                 "frame / switches", " without", "blobs", "x w/o",
                 [](const Setup& s) { return s.regions; });
    // The speckles: each instruction set's pass with them cleared against
    // the same pass without.
    printAgainst(collector, all,
                 "The speckles: microseconds per frame without and with speckles 20, and\n"
                 "with x without",
                 "frame / switches", " without", "speckles", "x w/o",
                 [](const Setup& s) { return s.speckles; });
    printAgainstOpenCv(collector, all);
    // The background: each instruction set's pass learning it, and keeping
    // what stands in front of it, against the same pass without.
    printAgainst(collector, all,
                 "The background: microseconds per frame without one and learning it, and\n"
                 "learning x without",
                 "frame / switches", " without", "learning", "x w/o",
                 [](const Setup& s) { return s.background == "learning"; });
    printAgainst(collector, all,
                 "The background: microseconds per frame without one and in front of it\n"
                 "(foreground 50), and in front x without",
                 "frame / switches", " without", "in front", "x w/o",
                 [](const Setup& s) { return s.background == "foreground"; });
    printBackground();
    // Keeping the mask steady: each instruction set's pass with hysteresis,
    // and with holes as well, against the same pass without.
    printAgainst(collector, all,
                 "Keeping the mask steady: microseconds per frame without and with hysteresis\n"
                 "(40), or with holes (3) as well, and with x without",
                 "frame / switches / rules", " without", "steady", "x w/o",
                 [](const Setup& s) { return !s.steady.empty(); });
    printSteadiness();
    benchmark::Shutdown();
    return 0;
}

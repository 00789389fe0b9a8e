// Speed of the core against the in-place touch of the same buffer (the
// limit: every byte read and written once) and against the straightforward
// per-pixel pass of the tests (the peer design), in the same run.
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
#include "depthmask.h"
#include "../clip/scene.h"

namespace {

constexpr int64_t kRounds = 200;
constexpr int64_t kStraightforwardRounds = 8;

enum Variant { kTouch, kStraightforward, kKelvane };

struct Setup {
    std::string scene;  // "scene" or "uniform"
    int width, height;
    size_t pixelSize;   // 4 RGBA, 2 YUV
    int switches;       // bits: whitening, trim, invert, usercoloring

    std::string frameKey() const
    {
        return scene + "/" + (pixelSize == 4 ? "rgba" : "yuv") + "/" + std::to_string(width) +
               "x" + std::to_string(height);
    }
    std::string key() const
    {
        std::string s = frameKey() + "/";
        for (int bit = 0; bit < 4; ++bit)
            s += std::string(1, "wtiu"[bit]) + ((switches >> bit & 1) ? "1" : "0");
        return s;
    }
};

// A typical stage set-up: a band from half a metre to three, a box that
// cuts the floor and the sides.
depthmask::Params paramsFor(int switches)
{
    depthmask::Params p{500, 3000, false, false, false, false, -1000, 1000, -800, 1200};
    p.whitening = switches & 1;
    p.trim = switches & 2;
    p.invert = switches & 4;
    p.usercoloring = switches & 8;
    return p;
}

// Reads and changes every byte once; the pattern comes from memory at run
// time, so the compiler can neither fold nor drop the stores. Cloned for
// AVX2 like the core, so that the limit is the machine's and not the
// compiler's default.
uint8_t g_flip = 0x5A;
__attribute__((target_clones("avx2", "default"))) void touch(uint8_t* bytes, size_t size)
{
    const uint8_t flip = g_flip;
    for (size_t i = 0; i < size; ++i)
        bytes[i] ^= flip;
}

// Where a frame lies moves the touch more than kelvane: Gem aligns its image
// buffers to 16 bytes, and glibc hands out a block of a frame's size 16 bytes
// past a page, so a frame in Gem starts 16 bytes past a 64-byte boundary.
// The benchmark's frames lie there too, whatever the heap gives.
constexpr size_t kCacheLine = 64;
constexpr size_t kGemFrameOffset = 16;

class Frame {
public:
    explicit Frame(size_t size) : m_storage(size + kCacheLine + kGemFrameOffset), m_size(size)
    {
        const auto address = reinterpret_cast<uintptr_t>(m_storage.data());
        const uintptr_t line = (address + kCacheLine - 1) / kCacheLine * kCacheLine;
        m_data = m_storage.data() + (line - address) + kGemFrameOffset;
    }
    uint8_t* data() { return m_data; }
    size_t size() const { return m_size; }

private:
    std::vector<uint8_t> m_storage;
    uint8_t* m_data;
    size_t m_size;
};

void runPass(Variant variant, const Setup& setup, const depthmask::Params& params,
             depthmask::DepthMask& core, Frame& buffer)
{
    switch (variant) {
    case kTouch:
        touch(buffer.data(), buffer.size());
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

// The three variants take turns on the same buffer, each pass from the
// camera's frame again (the copy is not timed), and the best pass of each
// counts: on a machine that shares its cores a disturbance only ever adds
// time, and taking turns keeps slow drifts out of the ratios.
void runSetup(benchmark::State& state, const Setup& setup)
{
    const DepthFrame frame = setup.scene == "scene"
                                 ? sceneFrame(setup.width, setup.height, 0.3, 7)
                                 : uniformFrame(setup.width, setup.height, 7);
    const std::vector<uint8_t> pristine = encode(frame, setup.pixelSize);
    Frame buffer(pristine.size());
    const depthmask::Params params = paramsFor(setup.switches);
    depthmask::DepthMask core;
    double best[3] = {1e9, 1e9, 1e9};
    int64_t round = 0;
    for (auto _ : state) {
        for (Variant variant : {kTouch, kKelvane, kStraightforward}) {
            if (variant == kStraightforward && round >= kStraightforwardRounds)
                continue;
            std::memcpy(buffer.data(), pristine.data(), pristine.size());
            const auto start = std::chrono::steady_clock::now();
            runPass(variant, setup, params, core, buffer);
            benchmark::ClobberMemory();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best[variant] = std::min(best[variant], seconds);
            if (variant == kKelvane)
                state.SetIterationTime(seconds);
        }
        ++round;
    }
    state.counters["touch_us"] = best[kTouch] * 1e6;
    state.counters["kelvane_us"] = best[kKelvane] * 1e6;
    state.counters["straight_us"] = best[kStraightforward] * 1e6;
    state.counters["speedup"] = best[kStraightforward] / best[kKelvane];
}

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
                    out.push_back({scene, w, h, pixelSize, s});
            }
        }
    }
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
    benchmark::RunSpecifiedBenchmarks(&collector);

    std::printf("\nBest of %d passes (straightforward: of %d), in microseconds per frame\n",
                int(kRounds), int(kStraightforwardRounds));
    std::printf("%-30s %9s %9s %8s %9s %8s\n", "frame / switches (w t i u)", "touch", "kelvane",
                "x touch", "straight", "speedup");
    for (const Setup& s : all) {
        const auto found = collector.results.find(s.key());
        if (found == collector.results.end())
            continue;
        auto counter = [&](const char* name) { return found->second.at(name).value; };
        std::printf("%-30s %9.1f %9.1f %8.2f %9.1f %8.1f\n", s.key().c_str(), counter("touch_us"),
                    counter("kelvane_us"), counter("kelvane_us") / counter("touch_us"),
                    counter("straight_us"), counter("speedup"));
    }
    benchmark::Shutdown();
    return 0;
}

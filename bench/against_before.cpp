// This revision's passes with every addition off against an earlier
// revision's (`make bench BEFORE=<revision>`): each pass of the stage, every
// switch combination, RGBA and YUV, 640 x 480 and 1920 x 1080, on each
// instruction set both have, the two in turn on the same frame where Gem
// puts it (each first every other time), the best of kRounds each; and
// whether their bytes agree.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../clip/scene.h"
#include "before.h"
#include "core/dispatch.h"
#include "depthmask.h"
#include "stage.h"

namespace {

// Times two builds of the masking core on identical frames and reports their speed ratio and any
// difference in output. For each frame, switch combination and instruction set that both builds
// have, it selects the set in each build, then runs the two passes in alternation on separate
// buffers. The best times become one ratio, and the final buffers are compared. With 16 RGBA and 4
// YUV combinations at two sizes, each shared set gives 40 rows. The exit status is 1 if any
// frame's bytes differ.
constexpr int kRounds = 1000;
constexpr size_t kRGBA = 4, kYUV = 2;
constexpr unsigned kRGBASwitches = 16, kYUVSwitches = 4;  // YUV: whitening and trim

template <typename Pass>
double seconds(Pass pass)
{
    const auto start = std::chrono::steady_clock::now();
    pass();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main()
{
    std::printf("%-28s %-7s %10s %10s %7s\n", "frame / switches (w t i u)", "set", "before us",
                "now us", "now x");
    std::vector<double> ratios;
    size_t differ = 0;
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1920, 1080}}) {
        for (const size_t pixelSize : {kRGBA, kYUV}) {
            const std::vector<uint8_t> pristine =
                encode(sceneFrame(width, height, 0.3, 7), pixelSize);
            Frame before(pristine.size()), now(pristine.size());
            const unsigned combinations = pixelSize == kRGBA ? kRGBASwitches : kYUVSwitches;
            for (unsigned switches = 0; switches < combinations; ++switches) {
                const depthmask::Params p = paramsFor(switches);
                // Filled by position, so the order must match the members of BeforeParams: four
                // bools stand side by side, and two swapped would still compile.
                const BeforeParams q{p.lo_thresh, p.hi_thresh, p.whitening, p.trim,
                                     p.invert,    p.usercoloring, p.x_min, p.x_max,
                                     p.y_min,     p.y_max};
                for (const depthmask::InstructionSet set : depthmask::availableInstructionSets()) {
                    const char* name = depthmask::nameOf(set);
                    // Selects the set in the earlier build and skips it where that build lacks the
                    // name, so a ratio always compares like with like.
                    if (!BeforeCore::use(name))
                        continue;
                    depthmask::useInstructionSet(set);
                    // Fresh objects for each row, so nothing kept from other parameters or another
                    // set carries over.
                    BeforeCore beforeCore;
                    depthmask::DepthMask nowCore;
                    double bestBefore = 1e9, bestNow = 1e9;
                    const auto runBefore = [&] {
                        // The pass writes over its input, so each run starts from the pristine
                        // bytes; the copy stays outside the timed part.
                        std::memcpy(before.data(), pristine.data(), pristine.size());
                        bestBefore = std::min(bestBefore, seconds([&] {
                            beforeCore.process(before.data(), width, height, pixelSize, q);
                        }));
                    };
                    const auto runNow = [&] {
                        std::memcpy(now.data(), pristine.data(), pristine.size());
                        bestNow = std::min(bestNow, seconds([&] {
                            if (pixelSize == kRGBA)
                                nowCore.processRGBA(now.data(), width, height, p);
                            else
                                nowCore.processYUV(now.data(), width, height, p);
                        }));
                    };
                    for (int round = 0; round < kRounds; ++round) {
                        // Even rounds run the earlier build first, odd rounds this one, so neither
                        // always gains from what the other leaves in the caches.
                        if (round % 2 == 0) {
                            runBefore();
                            runNow();
                        } else {
                            runNow();
                            runBefore();
                        }
                    }
                    // Compares the output of the last round and adds at most 1, so this counts
                    // frames, not bytes.
                    differ += std::memcmp(before.data(), now.data(), pristine.size()) != 0;
                    // Below 1 this revision is faster: 200 us now against 250 us before gives
                    // 0.80.
                    ratios.push_back(bestNow / bestBefore);
                    const std::string key = std::string(pixelSize == kRGBA ? "rgba/" : "yuv/") +
                                            std::to_string(width) + "x" + std::to_string(height) +
                                            "/" + switchesName(switches);
                    std::printf("%-28s %-7s %10.1f %10.1f %7.2f\n", key.c_str(), name,
                                bestBefore * 1e6, bestNow * 1e6, ratios.back());
                }
            }
        }
    }
    std::sort(ratios.begin(), ratios.end());
    // With an even count the median is the upper of the middle two: of 40 ratios, index 20.
    std::printf("\n%zu passes; now x before: median %.2f, from %.2f to %.2f; "
                "frames whose bytes differ: %zu\n",
                ratios.size(), ratios[ratios.size() / 2], ratios.front(), ratios.back(), differ);
    return differ == 0 ? 0 : 1;
}

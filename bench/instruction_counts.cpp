// Instructions that each pass executes, against those of an in-place touch
// of the same frame, for processors this machine lacks: run under qemu-user
// with the instruction-counting plugin (bench/instruction-counts runs it and
// prints the table). Each measured pass is bracketed by two marks, an
// invalid write that the plugin logs with the count so far; the program
// prints which pass each pair of marks brackets.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../clip/scene.h"
#include "core/dispatch.h"
#include "depthmask.h"
#include "stage.h"

namespace {

constexpr long kMarkMagic = 0x4b454c56;  // the plugin's sign for a mark
constexpr int kWidth = 640, kHeight = 480;
// The same pass with an addition on, by the suffix of its name: gathering
// the numbers, keeping the mask steady by hysteresis, and by holes as well.
struct Addition {
    const char* suffix;
    void (*on)(depthmask::Params&);
};
const Addition kAdditions[] = {
    {"", [](depthmask::Params&) {}},
    {"+stats", [](depthmask::Params& p) { p.stats = true; }},
    {"+hysteresis", [](depthmask::Params& p) { p.hysteresis = 40; }},
    {"+both", [](depthmask::Params& p) {
         p.hysteresis = 40;
         p.holes = 3;
     }},
};

long g_nextMark = 0;

void mark(long id)
{
    syscall(SYS_write, -1L, kMarkMagic, id);
}

// Brackets one run of `work` with a pair of marks, named on stdout.
template <typename Work>
void measured(const std::string& name, Work work)
{
    const long first = g_nextMark;
    g_nextMark += 2;
    std::printf("%ld %s\n", first, name.c_str());
    std::fflush(stdout);
    mark(first);
    work();
    mark(first + 1);
}

// On 32-bit ARM the touch a second time, for NEON: the limit of the NEON
// kernels.
#if defined(__arm__)
__attribute__((noinline, target("fpu=neon"))) void neonTouch(uint8_t* bytes, size_t size)
{
    touchBytes(bytes, size);
}
#endif

}  // namespace

int main()
{
    measured("empty", [] {});
    const DepthFrame frame = sceneFrame(kWidth, kHeight, 0.3, 7);
    for (size_t pixelSize : {size_t(4), size_t(2)}) {
        const std::string format = pixelSize == 4 ? "rgba" : "yuv";
        const std::vector<uint8_t> pristine = encode(frame, pixelSize);
        std::vector<uint8_t> buffer = pristine;
        measured(format + " touch none", [&] { touch(buffer.data(), buffer.size()); });
#if defined(__arm__)
        measured(format + " touch neon", [&] { neonTouch(buffer.data(), buffer.size()); });
#elif defined(__aarch64__)
        measured(format + " touch neon", [&] { touch(buffer.data(), buffer.size()); });
#endif
        // YUV knows no invert and no labels: whitening and trim only.
        const unsigned combinations = pixelSize == 4 ? 16 : 4;
        for (depthmask::InstructionSet set : depthmask::availableInstructionSets()) {
            depthmask::useInstructionSet(set);
            for (unsigned switches = 0; switches < combinations; ++switches) {
                // Without and with each addition, each through an object of
                // its own. The first pass builds the tables and the plan
                // (and the memory); the second is what every later frame
                // costs.
                for (const Addition& addition : kAdditions) {
                    depthmask::Params p = paramsFor(switches);
                    addition.on(p);
                    depthmask::DepthMask core;
                    const auto pass = [&] {
                        if (pixelSize == 4)
                            core.processRGBA(buffer.data(), kWidth, kHeight, p);
                        else
                            core.processYUV(buffer.data(), kWidth, kHeight, p);
                    };
                    buffer = pristine;
                    pass();
                    buffer = pristine;
                    measured(format + " " + depthmask::nameOf(set) + " " + switchesName(switches) +
                                 addition.suffix,
                             pass);
                }
            }
        }
    }
    return 0;
}

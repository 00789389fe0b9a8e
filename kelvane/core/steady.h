// What keeps a mask steady from frame to frame: a band whose ends a pixel
// crosses only by more than the hysteresis, and depths that stand in for
// short holes. Both need what each pixel was in the frames before, which
// this keeps, and a sweep before the pass that leaves the frame such that
// the pass, with its band widened by the hysteresis, decides every pixel as
// the two rules say: a hole's stand-in depth written where the pixel reads
// 0, and a depth beyond the widened band (with no label) where a pixel is
// not in the band by the rules, which the pass then takes as out of it.
#ifndef KELVANE_CORE_STEADY_H
#define KELVANE_CORE_STEADY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "depths.h"
#include "kernel_kind.h"

namespace depthmask {

// A pixel's mark: whether it was in the band in the frame before, and how
// many frames have gone by since its last reading (saturating).
constexpr uint8_t kWasInBand = 0x80;
constexpr uint8_t kAgeMask = 0x7F;
// The most frames a hole is filled for: the age's largest value stands for
// that many frames or more.
constexpr int kMaxHoleFrames = kAgeMask;

// The sweeps take the pixels in blocks of up to this many, the last one
// through a copy: the marks and depths have room for whole blocks.
constexpr size_t kSteadyBlock = 64;

// One frame's sweep. The bands are the pass's own (`outer`, with the label
// rule) and the one a pixel enters by (`inner`).
struct SteadyPass {
    uint8_t* pixels;
    size_t count;
    uint16_t* last;  // each pixel's last depth above 0, 0 for none
    uint8_t* marks;
    int32_t holes;  // frames, 0 where holes are not filled
    bool hysteresis;
    DepthRange inner, outer;
    uint16_t beyond;  // a depth that the outer band shuts out

    // Its pixels from `from` on and before `end`, of `pixelBytes` each:
    // `from` a whole number of blocks in.
    SteadyPass part(size_t from, size_t end, size_t pixelBytes) const
    {
        SteadyPass p = *this;
        p.pixels += from * pixelBytes;
        p.count = end - from;
        p.last += from;
        p.marks += from;
        return p;
    }
};

// By format (RGBA, YUV; RGBA with labels as well) and by the rules that run.
enum class SteadyForm : unsigned { kRGBA, kRGBALabels, kYUV };
constexpr size_t kSteadyFormCount = 3;
enum class SteadyRules : unsigned { kHoles, kHysteresis, kBoth };
constexpr size_t kSteadyRules = 3;
constexpr SteadyRules rulesOf(const SteadyPass& pass)
{
    return !pass.hysteresis ? SteadyRules::kHoles
                            : pass.holes > 0 ? SteadyRules::kBoth : SteadyRules::kHysteresis;
}
struct SteadyKernels : KernelKind<void(const SteadyPass&), kSteadyFormCount, kSteadyRules> {};

// The truncated settings, as a pass takes them.
struct Steadiness {
    int32_t hysteresis = 0;
    int32_t holes = 0;
    bool on() const { return hysteresis > 0 || holes > 0; }
};
Steadiness steadinessOf(float hysteresis, float holes);

// The band a pass runs with hysteresis: within the margins too, but never
// down to 0 from a near limit above it. Where the band reaches down to 0
// already, no depth is beyond its far end but 65535, which it then stops
// short of.
DepthRange widenedBand(DepthRange band, int32_t hysteresis);

// The marks and depths of an image, kept between passes for its size and
// format while a rule is on, each rule's part empty when it comes on.
class SteadyState {
public:
    // Readies the state for the frame, and says the band the pass is to
    // run with; the sweep itself is the caller's (it runs the kernels).
    // The sweeps lay the marks out by their vectors' width: another
    // `layout` starts again.
    SteadyPass prepare(uint8_t* pixels, size_t width, size_t height, bool yuv, unsigned layout,
                       DepthRange band, Steadiness s);
    void drop();

private:
    std::vector<uint16_t> m_last;
    std::vector<uint8_t> m_marks;
    size_t m_width = 0, m_height = 0;
    bool m_yuv = false;
    unsigned m_layout = 0;
    Steadiness m_was;
};

}  // namespace depthmask

#endif

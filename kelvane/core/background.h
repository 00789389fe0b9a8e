// A learned background: each pixel's largest depth above 0 over the frames
// it learns from, the empty room. With a margin, a pixel that has one
// passes only where it stands at least the margin in front of it: the
// furniture and the walls of a zone drop out, what is new in the room is
// kept. Like the steady rules, a sweep before the pass leaves the frame
// such that the pass decides every pixel so: a depth beyond its band
// written where a pixel is not in front of its background.
#ifndef KELVANE_CORE_BACKGROUND_H
#define KELVANE_CORE_BACKGROUND_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "depths.h"
#include "kernel_kind.h"

namespace depthmask {

// One frame's sweep over the frame and each pixel's background (0 for
// none): learning takes each pixel's larger depth into its background; in
// front of it, a pixel with one that reads 0, lies behind it or nearer to
// it than `margin` becomes `beyond` (all of its bytes).
struct BackgroundPass {
    uint8_t* pixels;
    size_t count;
    uint16_t* depths;
    int32_t margin;
    uint16_t beyond;

    // Its pixels from `from` on and before `end`, of `pixelBytes` each.
    BackgroundPass part(size_t from, size_t end, size_t pixelBytes) const
    {
        BackgroundPass p = *this;
        p.pixels += from * pixelBytes;
        p.count = end - from;
        p.depths += from;
        return p;
    }
};

// The sweeps take the pixels in steps of up to this many, the last one
// through a copy: the background has room for whole steps.
constexpr size_t kBackgroundBlock = 32;

// By the size of pixel (RGBA, YUV) and the sweep.
enum class BackgroundForm : unsigned { kRGBA, kYUV };
enum class BackgroundRule : unsigned { kLearn, kInFront };
struct BackgroundKernels : KernelKind<void(const BackgroundPass&), 2, 2> {};

// The truncated margin, 0 for off.
int32_t marginOf(float foreground);

// What a pass does with the background: learns, tells what it learned, or
// keeps what stands in front of it.
struct BackgroundUse {
    bool learning = false;
    bool inFront = false;  // a background, a margin, and no learning
    bool learnedNow = false;  // the last frame of the learning: `learned` follows
};

// The background of an image, kept for its size and format, and the frames
// it still learns from.
class Background {
public:
    // Learns afresh from the next `frames` passes; 0 forgets it.
    void learn(int32_t frames);
    // Readies the background for a frame of this size and format: made when
    // learning starts, dropped when the size or the format changes (the
    // frames still to learn from learn on the new one).
    BackgroundUse prepare(size_t width, size_t height, bool yuv, int32_t margin);
    // The sweep of the frame, where `use` has one.
    BackgroundPass passOf(uint8_t* pixels, int32_t margin, uint16_t beyond);
    // After a learning frame: one frame fewer; the count of the pixels with
    // a background, and of all, on the last.
    void learned();
    uint64_t pixelsWithBackground() const { return m_withBackground; }
    uint64_t pixels() const { return uint64_t{m_width} * m_height; }

private:
    void drop();

    std::vector<uint16_t> m_depths;
    size_t m_width = 0, m_height = 0;
    bool m_yuv = false;
    bool m_fresh = false;       // learning starts again at the next pass
    int32_t m_framesLeft = 0;   // still to learn from
    bool m_has = false;         // learned, from all of its frames
    uint64_t m_withBackground = 0;
};

}  // namespace depthmask

#endif

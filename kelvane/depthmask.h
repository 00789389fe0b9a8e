// The per-pixel work of [kelvane], free of Pd and Gem so that it can be
// tested and benchmarked on plain byte buffers.
//
// A depth pixel carries an unsigned 16-bit depth, high byte first, in its
// first two bytes: RGBA pixels (four bytes, the third a user label) and YUV
// pixels (two bytes). A pass keeps what lies inside the distance band and,
// with trimming on, inside a box in back-projected scene coordinates; it
// clears, whitens or keeps each pixel in place.
#ifndef KELVANE_DEPTHMASK_H
#define KELVANE_DEPTHMASK_H

#include <cstdint>
#include <memory>
#include <vector>

#include "core/params.h"
#include "core/region.h"
#include "core/stats.h"

namespace depthmask {

// Rewrites images in place. Keeps what it derives from the box and the
// limits between passes, so a pass allocates only when the image size, the
// box, the limits or the switches have changed; with hysteresis or holes
// on, what each pixel was in the frames before, for the image's size and
// format (3 bytes a pixel), dropped when both are off; with `blobs` or
// `speckles` on, room for the regions (16 bytes and a bit a pixel) and
// their ids, dropped when both are off; a learned background (2 bytes a
// pixel), for the image's size and format.
class DepthMask {
public:
    DepthMask();
    ~DepthMask();

    void processRGBA(uint8_t* pixels, int width, int height, const Params& params);
    void processYUV(uint8_t* pixels, int width, int height, const Params& params);
    // What the last pass with `stats` on found; empty until one ran.
    const Stats& stats() const;
    // The regions the last pass with `blobs` on reported, largest first.
    const std::vector<Region>& regions() const;
    // Learns the background afresh from the next `frames` passes
    // (truncated): each pixel's largest depth above 0 in them. 0 forgets
    // it. While it learns, the passes decide as without one.
    void learn(float frames);
    // Whether the last pass was the last the background learned from, and
    // then how many pixels have one, of how many.
    struct Learned {
        bool now = false;
        uint64_t withBackground = 0, pixels = 0;
    };
    const Learned& learned() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace depthmask

#endif

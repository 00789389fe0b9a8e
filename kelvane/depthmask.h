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

namespace depthmask {

// The object's parameters as the pass reads them, with the defaults of a
// new [kelvane].
struct Params {
    float lo_thresh = 10.1f;    // near limit, compared after truncation
    float hi_thresh = 3000.0f;  // far limit, compared after truncation
    bool whitening = false;
    bool trim = false;
    bool invert = false;        // RGBA only
    bool usercoloring = false;  // RGBA only
    float x_min = -2000.0f, x_max = 2000.0f;
    float y_min = -2000.0f, y_max = 2000.0f;
};

// A creation argument of 0 (what Pd passes for a missing one) or NaN keeps
// the default.
float creationLimit(float argument, float fallback);

// Rewrites images in place. Keeps what it derives from the box and the
// limits between passes, so a pass allocates only when the image size, the
// box, the limits or the switches have changed.
class DepthMask {
public:
    DepthMask();
    ~DepthMask();

    void processRGBA(uint8_t* pixels, int width, int height, const Params& params);
    void processYUV(uint8_t* pixels, int width, int height, const Params& params);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace depthmask

#endif

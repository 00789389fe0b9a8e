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

// The camera the box is measured through. By default the fixed view, a
// 640 x 480 image of about 58 x 45 degrees looking straight ahead, whatever
// the image's size; a camera of the user's, or a tilt, measure the box in
// double precision instead.
struct View {
    enum class Kind : uint8_t { kFixed, kIntrinsics, kAngles };
    Kind kind = Kind::kFixed;
    // kIntrinsics, in pixels at the image's size: the focal lengths, and the
    // column and row of the axis, counted from 1 as the box counts them.
    float fx = 0, fy = 0, cx = 0, cy = 0;
    // kAngles: the field of view across and up in degrees, the axis in the
    // middle of the image.
    float horizontal = 0, vertical = 0;
    // Degrees, positive where the camera looks down: the box's y is then
    // measured level with the floor.
    float tilt = 0;
};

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
    View view;
    // Gathers the numbers of the pixels that pass (see Stats) as well.
    bool stats = false;
    // Steadying the mask from frame to frame, both truncated like the
    // limits, 0 for off. A pixel that was in the band stays in while it
    // lies within the hysteresis (depth units) of it, the near end never
    // reaching down to 0 from above it; one that reads 0 is decided, and
    // where kept shown, with its last depth above 0 if that was read within
    // the last `holes` frames (at most 127).
    float hysteresis = 0;
    float holes = 0;
};

// The pixels that pass a pass (in the band, with the label rule, and inside
// the box when trimming), whatever whitening and invert then write.
// Columns and rows are counted from 0 at the start of the buffer and of
// each row; every number is exact.
struct Stats {
    uint64_t count = 0;   // the pixels that pass
    uint64_t pixels = 0;  // all of the image's
    // Sums over the pixels that pass.
    uint64_t columns = 0, rows = 0, depths = 0, columnDepths = 0, rowDepths = 0;
    // The one with the smallest depth above 0, the first in buffer order
    // among equals; a depth of 0 where none has a reading.
    uint32_t nearestColumn = 0, nearestRow = 0, nearestDepth = 0;
    // The smallest rectangle that holds them all, inclusive; where none
    // passes, the first are beyond the last.
    uint32_t firstColumn = UINT32_MAX, firstRow = UINT32_MAX, lastColumn = 0, lastRow = 0;
};

// The means of the pixels that pass and the nearest one's coordinates, in
// the scene as the box's camera measures it: for steering, worked out in
// double precision from the exact sums, not in the box's precision.
struct Summary {
    double column = 0, row = 0, x = 0, y = 0, z = 0;
    double nearestX = 0, nearestY = 0, nearestZ = 0;
};
Summary summaryOf(const Stats& stats, const View& view, int width, int height);

// A creation argument of 0 (what Pd passes for a missing one) or NaN keeps
// the default.
float creationLimit(float argument, float fallback);

// Rewrites images in place. Keeps what it derives from the box and the
// limits between passes, so a pass allocates only when the image size, the
// box, the limits or the switches have changed; with hysteresis or holes
// on, what each pixel was in the frames before, for the image's size and
// format (3 bytes a pixel), dropped when both are off.
class DepthMask {
public:
    DepthMask();
    ~DepthMask();

    void processRGBA(uint8_t* pixels, int width, int height, const Params& params);
    void processYUV(uint8_t* pixels, int width, int height, const Params& params);
    // What the last pass with `stats` on found; empty until one ran.
    const Stats& stats() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace depthmask

#endif

// The object's parameters as a pass reads them, and the camera the box is
// measured through.
#ifndef KELVANE_CORE_PARAMS_H
#define KELVANE_CORE_PARAMS_H

#include <cstdint>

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
    // The regions of the pixels that pass (see regions.h), each truncated
    // like the limits: the most reported (0 for off, at most 255), the
    // depth step that still joins neighbours (0: any), the fewest pixels
    // of a region reported, and how far (depth units) and for how many
    // frames a region's id waits for it.
    float blobs = 0;
    float blob_gap = 0;
    float blob_min = 100;
    float blob_reach = 300;
    float blob_keep = 0;
    // Regions of the pixels that pass smaller than this many pixels are
    // written as pixels out of the band are and counted by neither the
    // numbers nor the regions (truncated; 0 for off).
    float speckles = 0;
    // With a background learned (see DepthMask::learn), a pixel that has
    // one passes only where it stands at least this far (depth units,
    // truncated; 0 for off) in front of it.
    float foreground = 0;
};

// A creation argument of 0 (what Pd passes for a missing one) or NaN keeps
// the default.
float creationLimit(float argument, float fallback);

}  // namespace depthmask

#endif

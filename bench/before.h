// The core of an earlier revision, built apart (its namespace renamed, see
// dev.mk) and reached through plain types alone, so that its headers and
// this revision's never meet in one file.
#ifndef KELVANE_BENCH_BEFORE_H
#define KELVANE_BENCH_BEFORE_H

#include <cstddef>
#include <cstdint>

// The parameters every revision has; what a later one adds keeps its
// default, off.
struct BeforeParams {
    float lo_thresh, hi_thresh;
    bool whitening, trim, invert, usercoloring;
    float x_min, x_max, y_min, y_max;
};

class BeforeCore {
public:
    BeforeCore();
    ~BeforeCore();
    BeforeCore(const BeforeCore&) = delete;
    BeforeCore& operator=(const BeforeCore&) = delete;
    // RGBA for a pixel size of 4, YUV for 2.
    void process(uint8_t* pixels, int width, int height, size_t pixelSize,
                 const BeforeParams& params);
    // The instruction set of that name (as `nameOf` says it), where the
    // revision has it.
    static bool use(const char* name);

private:
    void* m_mask;
};

#endif

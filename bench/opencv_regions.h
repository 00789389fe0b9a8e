// OpenCV's labelling of a mask's regions (see opencv_regions.cpp).
#ifndef KELVANE_BENCH_OPENCV_REGIONS_H
#define KELVANE_BENCH_OPENCV_REGIONS_H

#include <cstdint>

// The best of `rounds` labellings of `mask` (0 outside, 255 inside), in
// seconds, with the regions' numbers or without.
double openCvSeconds(const uint8_t* mask, int width, int height, bool withStats, int rounds);

#endif

/*
 * Converts two float limits to integers independently, so the resulting range may be empty.
 */
#include "depths.h"

#include <cmath>

namespace depthmask {

namespace {

constexpr float kInt32Limit = 2147483648.0f;  // 2^31, exact in a float

}  // namespace

int32_t truncateLimit(float limit)
{
    if (std::isnan(limit))
        return 0;
    // The cast below is undefined from 2^31 up, and the largest float under that, 2147483520,
    // still fits.
    if (limit >= kInt32Limit)
        return INT32_MAX;
    if (limit <= -kInt32Limit)
        return INT32_MIN;
    return static_cast<int32_t>(limit);
}

DepthRange bandOf(float lo_thresh, float hi_thresh)
{
    return {truncateLimit(lo_thresh), truncateLimit(hi_thresh)};
}

}  // namespace depthmask

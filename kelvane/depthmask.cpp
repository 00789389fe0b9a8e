#include "depthmask.h"

#include <cmath>
#include <cstring>

#include "core/dispatch.h"
#include "core/formats.h"
#include "core/geometry.h"
#include "core/lane_forms.h"
#include "core/row_plan.h"
#include "core/switches.h"
#include "core/trim_tables.h"

namespace depthmask {

struct DepthMask::State {
    TrimTables trim;
    RowPlan rows;
};

DepthMask::DepthMask() : m_state(std::make_unique<State>()) {}
DepthMask::~DepthMask() = default;

float creationLimit(float argument, float fallback)
{
    return (argument == 0 || std::isnan(argument)) ? fallback : argument;
}

namespace {

bool valid(const uint8_t* pixels, int width, int height)
{
    return pixels != nullptr && width > 0 && height > 0;
}

unsigned switchesOf(const Params& params)
{
    return (params.whitening ? kWhitening : 0) | (params.trim ? kTrim : 0) |
           (params.invert ? kInvert : 0) | (params.usercoloring ? kUserColoring : 0);
}

template <typename Format>
void run(uint8_t* pixels, int width, int height, const Params& params, TrimTables& trim,
         RowPlan& rows)
{
    const unsigned switches = passSwitches(switchesOf(params), Format::kSwitches);
    const DepthRange band = bandOf(params.lo_thresh, params.hi_thresh);
    if (switches & kTrim) {
        trim.update(width, height, params);
        planRows<Format>(rows, trim, band, switches);
    }
    runKernel(Format::kForm, switches,
              {pixels, static_cast<size_t>(width), static_cast<size_t>(height), band, &trim, &rows});
}

}  // namespace

void DepthMask::processRGBA(uint8_t* pixels, int width, int height, const Params& params)
{
    if (!valid(pixels, width, height))
        return;
    const DepthRange band = bandOf(params.lo_thresh, params.hi_thresh);
    const DepthRange held = intersect(band, kAllDepths);
    if (!params.usercoloring && held.lo > held.hi) {
        // No depth is in the band, and no label lets a pixel in.
        constexpr int kClearByte = 0, kWhiteByte = 0xFF;
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * RGBA::kBytes;
        std::memset(pixels, params.invert ? kWhiteByte : kClearByte, bytes);
        return;
    }
    if (!params.usercoloring && band.hi <= kNearDepthMax)
        run<RGBANear>(pixels, width, height, params, m_state->trim, m_state->rows);
    else
        run<RGBA>(pixels, width, height, params, m_state->trim, m_state->rows);
}

void DepthMask::processYUV(uint8_t* pixels, int width, int height, const Params& params)
{
    if (!valid(pixels, width, height))
        return;
    const int32_t nearest = truncateLimit(params.lo_thresh);
    const int32_t farthest = truncateLimit(params.hi_thresh);
    if (farthest <= kNearDepthMax)
        run<YUVNear>(pixels, width, height, params, m_state->trim, m_state->rows);
    else if (nearest < 1 || farthest > kMaxDepth - 1)
        run<YUVFullRange>(pixels, width, height, params, m_state->trim, m_state->rows);
    else
        run<YUV>(pixels, width, height, params, m_state->trim, m_state->rows);
}

}  // namespace depthmask

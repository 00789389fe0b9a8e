#include "stats_gathering.h"

#include "formats.h"
#include "passing.h"

namespace depthmask {

namespace {

// The first pixel of the nearest row that passes at the nearest depth.
template <typename Format>
uint32_t nearestColumnOf(const Pass& pass, unsigned rules, const Stats& stats)
{
    const PassingPixels<Format> passing(pass, rules);
    const size_t r = stats.nearestRow;
    const uint8_t* row = passing.row(r);
    const DepthRange rowRange = passing.rowRange(r);
    const int32_t depth = static_cast<int32_t>(stats.nearestDepth);
    for (size_t c = 0; c < pass.width; ++c) {
        const uint8_t* pixel = row + c * Format::kBytes;
        if (passing.depthOf(pixel) == depth && passing.passes(pixel, c, rowRange))
            return static_cast<uint32_t>(c);
    }
    return stats.nearestColumn;
}

}  // namespace

template <typename Format>
void StatsGathering::take(const Pass& counted, unsigned rules, StatsKernels::Kernel tally)
{
    m_columns.resize(StatsKernels::columnBytes(counted.width));
    tally(counted, m_columns.data(), m_found);
    if (m_found.nearestDepth != 0)
        m_found.nearestColumn = nearestColumnOf<Format>(counted, rules, m_found);
}

template void StatsGathering::take<RGBA>(const Pass&, unsigned, StatsKernels::Kernel);
template void StatsGathering::take<RGBANear>(const Pass&, unsigned, StatsKernels::Kernel);
template void StatsGathering::take<YUV>(const Pass&, unsigned, StatsKernels::Kernel);
template void StatsGathering::take<YUVNear>(const Pass&, unsigned, StatsKernels::Kernel);
template void StatsGathering::take<YUVFullRange>(const Pass&, unsigned, StatsKernels::Kernel);

void StatsGathering::clear(uint64_t pixels)
{
    m_found = Stats{};
    m_found.pixels = pixels;
}

}  // namespace depthmask

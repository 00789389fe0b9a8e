#include "stats_gathering.h"

#include <cstring>

#include "formats.h"
#include "passing.h"

namespace depthmask {

namespace {

// The first pixel of the nearest row, as `row` holds it, that passes at the
// nearest depth.
template <typename Format>
uint32_t nearestColumnOf(const Pass& pass, unsigned rules, const Stats& stats, const uint8_t* row)
{
    const PassingPixels<Format> passing(pass, rules);
    const size_t r = stats.nearestRow;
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
    const size_t rowBytes = counted.width * Format::kBytes;
    m_nearestRow.resize(rowBytes);
    const uint32_t nearestBefore = counted.firstRow == 0 ? 0 : m_found.nearestDepth;
    tally(counted, m_columns.data(), m_found);
    // A nearer depth lies in this block's rows, which the pass rewrites
    // next: its row is kept as it is now, and searched once, at the end.
    if (m_found.nearestDepth != nearestBefore)
        std::memcpy(m_nearestRow.data(), counted.pixels + m_found.nearestRow * rowBytes, rowBytes);
    if (counted.rowsEnd() == counted.height && m_found.nearestDepth != 0)
        m_found.nearestColumn =
            nearestColumnOf<Format>(counted, rules, m_found, m_nearestRow.data());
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

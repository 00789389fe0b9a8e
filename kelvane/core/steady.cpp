#include "steady.h"

#include <algorithm>

namespace depthmask {

Steadiness steadinessOf(float hysteresis, float holes)
{
    Steadiness s;
    s.hysteresis = std::max(truncateLimit(hysteresis), 0);
    s.holes = std::clamp(truncateLimit(holes), 0, kMaxHoleFrames);
    return s;
}

DepthRange widenedBand(DepthRange band, int32_t hysteresis)
{
    if (hysteresis <= 0)
        return band;
    const int64_t lo = int64_t{band.lo} - hysteresis;
    const int64_t hi = int64_t{band.hi} + hysteresis;
    DepthRange wide{static_cast<int32_t>(std::max<int64_t>(lo, band.lo >= 1 ? 1 : INT32_MIN)),
                    static_cast<int32_t>(std::min<int64_t>(hi, INT32_MAX))};
    if (wide.lo <= 0 && band.hi < kMaxDepth && wide.hi >= kMaxDepth)
        wide.hi = kMaxDepth - 1;
    return wide;
}

SteadyPass SteadyState::prepare(uint8_t* pixels, size_t width, size_t height, bool yuv,
                                unsigned layout, DepthRange band, Steadiness s)
{
    const size_t count = width * height;
    // A new object, or one whose memory was dropped, keeps a size of 0.
    if (width != m_width || height != m_height || yuv != m_yuv || layout != m_layout) {
        const size_t room = (count + kSteadyBlock - 1) / kSteadyBlock * kSteadyBlock;
        m_last.assign(room, 0);
        m_marks.assign(room, 0);
        m_width = width;
        m_height = height;
        m_yuv = yuv;
        m_layout = layout;
        m_was = Steadiness{};
    }
    // A rule that comes on starts from nothing. The sweeps write the part
    // of the marks that their rules keep and clear the rest, so only the
    // depths that holes left behind remain to be cleared.
    if (s.holes > 0 && m_was.holes == 0)
        std::fill(m_last.begin(), m_last.end(), 0);
    m_was = s;
    const DepthRange outer = widenedBand(band, s.hysteresis);
    // Beyond the widened band: below it where it ends above 0, beyond its
    // far end otherwise (which then stops short of the deepest depth).
    const uint16_t beyond = outer.lo >= 1 ? 0 : static_cast<uint16_t>(kMaxDepth);
    return {pixels, count, m_last.data(), m_marks.data(), s.holes, s.hysteresis > 0,
            band, outer, beyond};
}

void SteadyState::drop()
{
    if (m_marks.empty())
        return;
    std::vector<uint16_t>().swap(m_last);
    std::vector<uint8_t>().swap(m_marks);
    m_width = m_height = 0;
    m_was = Steadiness{};
}

}  // namespace depthmask

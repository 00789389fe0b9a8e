/*
 * Keeps a depth per pixel over a run of learning frames and tells each pass how to use it. A frame
 * calls `prepare`, sweeps what `passOf` describes and, if it was learning, calls `learned`, which
 * counts `m_framesLeft` down. A positive `learn` only sets that counter and a flag: the depths are
 * zeroed in the next `prepare`.
 */
#include "background.h"

#include <algorithm>

namespace depthmask {

int32_t marginOf(float foreground)
{
    return std::max(truncateLimit(foreground), 0);
}

void Background::learn(int32_t frames)
{
    if (frames <= 0) {
        m_framesLeft = 0;
        drop();
        return;
    }
    m_framesLeft = frames;
    m_fresh = true;
}

BackgroundUse Background::prepare(size_t width, size_t height, bool yuv, int32_t margin)
{
    // A background of another image is of no use to this one.
    if (width != m_width || height != m_height || yuv != m_yuv) {
        drop();
        m_width = width;
        m_height = height;
        m_yuv = yuv;
        m_fresh = m_framesLeft > 0;
    }
    BackgroundUse use;
    if (m_framesLeft > 0) {
        if (m_fresh) {
            const size_t count = width * height;
            // Rounded up to whole blocks, as a sweep's last step reads and writes a full vector:
            // 100 pixels get room for 128.
            const size_t room = (count + kBackgroundBlock - 1) / kBackgroundBlock * kBackgroundBlock;
            m_depths.assign(room, 0);
            m_has = false;
            m_fresh = false;
        }
        use.learning = true;
        use.learnedNow = m_framesLeft == 1;
    } else {
        use.inFront = m_has && margin > 0;
    }
    return use;
}

BackgroundPass Background::passOf(uint8_t* pixels, int32_t margin, uint16_t beyond)
{
    return {pixels, m_width * m_height, m_depths.data(), margin, beyond};
}

void Background::learned()
{
    if (--m_framesLeft > 0)
        return;
    m_has = true;
    const auto end = m_depths.begin() + static_cast<std::ptrdiff_t>(m_width * m_height);
    m_withBackground =
        static_cast<uint64_t>(std::count_if(m_depths.begin(), end, [](uint16_t d) { return d != 0; }));
}

void Background::drop()
{
    // Swapping with an empty vector frees the memory, where `clear` would keep the capacity.
    std::vector<uint16_t>().swap(m_depths);
    m_has = false;
    m_withBackground = 0;
}

}  // namespace depthmask

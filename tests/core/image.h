// Depth images for the core tests: exact-size pixel buffers fenced by guard
// bytes, so that a pass writing one byte outside the image is caught.
#ifndef KELVANE_TESTS_IMAGE_H
#define KELVANE_TESTS_IMAGE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "depthmask.h"

constexpr size_t kRGBA = 4;
constexpr size_t kYUV = 2;

class Image {
public:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xA5;
    // Where the pixels start relative to a vector boundary, which decides
    // where a pass's vectors lie: Gem's frames start 16 bytes past one.
    static constexpr size_t kPlacements = 32;

    Image(int columns, int rows, size_t bytesPerPixel, size_t misalignment = 0)
        : width(columns), height(rows), pixelSize(bytesPerPixel),
          m_misalignment(misalignment % kPlacements),
          m_bytes(2 * kGuard + kPlacements + size(), kGuardByte)
    {
        const size_t start = reinterpret_cast<uintptr_t>(m_bytes.data() + kGuard) % kPlacements;
        m_offset = kGuard + (m_misalignment + kPlacements - start) % kPlacements;
        std::fill(pixels(), pixels() + size(), uint8_t{0});
    }
    // A copy lies as far past a boundary as the original.
    Image(const Image& other)
        : Image(other.width, other.height, other.pixelSize, other.m_misalignment)
    {
        std::copy(other.pixels(), other.pixels() + size(), pixels());
    }
    Image& operator=(const Image&) = delete;

    size_t size() const
    {
        return width > 0 && height > 0 ? static_cast<size_t>(width) * height * pixelSize : 0;
    }
    uint8_t* pixels() { return m_bytes.data() + m_offset; }
    const uint8_t* pixels() const { return m_bytes.data() + m_offset; }
    uint8_t* pixel(size_t index) { return pixels() + index * pixelSize; }

    void setDepth(size_t index, int depth, uint8_t label = 0)
    {
        uint8_t* p = pixel(index);
        p[0] = static_cast<uint8_t>(depth >> 8);
        p[1] = static_cast<uint8_t>(depth & 0xFF);
        if (pixelSize == kRGBA) {
            p[2] = label;
            p[3] = static_cast<uint8_t>(0x40 + index);  // tells pixels apart
        }
    }
    std::vector<uint8_t> bytes(size_t index) const
    {
        const uint8_t* p = pixels() + index * pixelSize;
        return {p, p + pixelSize};
    }
    std::vector<uint8_t> all() const { return {pixels(), pixels() + size()}; }

    bool guardsIntact() const
    {
        for (size_t i = 0; i < m_bytes.size(); ++i)
            if ((i < m_offset || i >= m_offset + size()) && m_bytes[i] != kGuardByte)
                return false;
        return true;
    }

    void mask(depthmask::DepthMask& core, const depthmask::Params& params)
    {
        if (pixelSize == kRGBA)
            core.processRGBA(pixels(), width, height, params);
        else
            core.processYUV(pixels(), width, height, params);
    }

    const int width;
    const int height;
    const size_t pixelSize;

private:
    size_t m_misalignment;
    std::vector<uint8_t> m_bytes;
    size_t m_offset;
};

inline depthmask::Params defaultParams()
{
    return {};
}

// The parameters with the four switches of `bits`, as the passes number
// them: whitening 1, trim 2, invert 4, user colouring 8.
inline depthmask::Params withSwitches(depthmask::Params p, unsigned bits)
{
    p.whitening = bits & 1;
    p.trim = bits & 2;
    p.invert = bits & 4;
    p.usercoloring = bits & 8;
    return p;
}

// The parameters with another box: x_min, x_max, y_min, y_max.
inline depthmask::Params withBox(depthmask::Params p, const float* box)
{
    p.x_min = box[0];
    p.x_max = box[1];
    p.y_min = box[2];
    p.y_max = box[3];
    return p;
}

#endif

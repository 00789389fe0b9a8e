// What the benchmark programs share: the stage set-up they measure, the
// touch they measure it against and frames placed as Gem places them.
#ifndef KELVANE_BENCH_STAGE_H
#define KELVANE_BENCH_STAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "depthmask.h"

// A typical stage set-up: a band from half a metre to three, a box that
// cuts the floor and the sides; `switches` in bits: whitening, trim,
// invert, usercoloring. The close one: a band of 0.8 .. 2 m and a box
// around one person in front of the camera.
inline depthmask::Params paramsFor(unsigned switches, bool close = false)
{
    depthmask::Params p{500, 3000, false, false, false, false, -1000, 1000, -800, 1200, {}};
    if (close)
        p = {800, 2000, false, false, false, false, -300, 400, -250, 300, {}};
    p.whitening = switches & 1;
    p.trim = switches & 2;
    p.invert = switches & 4;
    p.usercoloring = switches & 8;
    return p;
}

// As the tables name them: w0t1i0u0 and so on.
inline std::string switchesName(unsigned switches)
{
    std::string s;
    for (unsigned bit = 0; bit < 4; ++bit)
        s += std::string(1, "wtiu"[bit]) + ((switches >> bit & 1) ? "1" : "0");
    return s;
}

// Reads and changes every byte once; the pattern comes from memory at run
// time, so the compiler can neither fold nor drop the stores. Inlined into
// touches built for each target.
inline uint8_t g_flip = 0x5A;
inline void touchBytes(uint8_t* bytes, size_t size)
{
    const uint8_t flip = g_flip;
    for (size_t i = 0; i < size; ++i)
        bytes[i] ^= flip;
}
// Built for the baseline: the limit of the core's baseline kernels.
__attribute__((noinline)) inline void touch(uint8_t* bytes, size_t size)
{
    touchBytes(bytes, size);
}

// Where a frame lies moves the touch more than kelvane: Gem aligns its image
// buffers to 16 bytes, and glibc hands out a block of a frame's size 16 bytes
// past a page, so a frame in Gem starts 16 bytes past a 64-byte boundary.
// The benchmark's frames lie there too, whatever the heap gives.
inline constexpr size_t kCacheLine = 64;
inline constexpr size_t kGemFrameOffset = 16;

class Frame {
public:
    explicit Frame(size_t size) : m_storage(size + kCacheLine + kGemFrameOffset), m_size(size)
    {
        const auto address = reinterpret_cast<uintptr_t>(m_storage.data());
        const uintptr_t line = (address + kCacheLine - 1) / kCacheLine * kCacheLine;
        m_data = m_storage.data() + (line - address) + kGemFrameOffset;
    }
    uint8_t* data() { return m_data; }
    size_t size() const { return m_size; }

private:
    std::vector<uint8_t> m_storage;
    uint8_t* m_data;
    size_t m_size;
};

#endif

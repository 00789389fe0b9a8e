// The regions of the passing pixels written out plainly, for the tests and
// the fuzzer: a union-find over the pixels themselves.
#ifndef KELVANE_TESTS_REFERENCE_REGIONS_H
#define KELVANE_TESTS_REFERENCE_REGIONS_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "reference.h"

namespace reference {

// Every region of one frame: each passing pixel joined with its passing
// neighbours among the eight where their depths join; each pixel's root
// (SIZE_MAX where none passes) and each root's numbers in buffer order.
// With a memory, of one frame of a sequence (see passing), and with a
// background in use.
struct Labels {
    size_t width = 0;
    std::vector<int32_t> depth;
    std::vector<size_t> rootOf;
    std::vector<depthmask::Stats> byRoot;
    std::vector<size_t> roots;  // in buffer order
};

inline Labels labels(const uint8_t* pixels, int width, int height, const depthmask::Params& p,
                     size_t pixelSize, const Memory* memory = nullptr, InFront inFront = {})
{
    Labels l;
    l.depth = passing(pixels, width, height, p, pixelSize, memory, inFront);
    const size_t w = static_cast<size_t>(std::max(width, 0)), n = l.depth.size();
    l.width = w;
    const int32_t gap = std::max(truncateLimit(p.blob_gap), 0);
    std::vector<size_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    const auto find = [&](size_t i) {
        while (parent[i] != i)
            i = parent[i];
        return i;
    };
    const auto joins = [&](size_t a, size_t b) {
        return l.depth[a] >= 0 && l.depth[b] >= 0 &&
               (gap == 0 || std::abs(l.depth[a] - l.depth[b]) <= gap);
    };
    for (size_t i = 0; i < n; ++i) {
        const size_t x = i % w, y = i / w;
        size_t before[4], neighbours = 0;  // those that come first
        if (x > 0)
            before[neighbours++] = i - 1;
        if (y > 0) {
            before[neighbours++] = i - w;
            if (x > 0)
                before[neighbours++] = i - w - 1;
            if (x + 1 < w)
                before[neighbours++] = i - w + 1;
        }
        for (size_t k = 0; k < neighbours; ++k)
            if (const size_t j = before[k]; joins(i, j)) {
                const size_t a = find(i), b = find(j);
                parent[std::max(a, b)] = std::min(a, b);
            }
    }
    l.byRoot.resize(n);
    l.rootOf.assign(n, SIZE_MAX);
    for (size_t i = 0; i < n; ++i) {
        if (l.depth[i] < 0)
            continue;
        const size_t r = find(i);
        if (r == i)
            l.roots.push_back(i);
        l.rootOf[i] = r;
        count(l.byRoot[r], static_cast<uint32_t>(i % w), static_cast<uint32_t>(i / w),
              static_cast<uint32_t>(l.depth[i]));
    }
    return l;
}

inline uint64_t specklesOf(const depthmask::Params& p)
{
    return static_cast<uint64_t>(std::max(truncateLimit(p.speckles), 0));
}

// The regions reported: the largest of at least the fewest pixels (and the
// speckles) first; among equals, the first in buffer order.
inline std::vector<depthmask::Stats> regions(Labels l, const depthmask::Params& p)
{
    const uint64_t fewest =
        std::max(static_cast<uint64_t>(std::max(truncateLimit(p.blob_min), 0)), specklesOf(p));
    std::vector<size_t>& roots = l.roots;
    roots.erase(std::remove_if(roots.begin(), roots.end(),
                               [&](size_t r) { return l.byRoot[r].count < fewest; }),
                roots.end());
    std::stable_sort(roots.begin(), roots.end(),
                     [&](size_t a, size_t b) { return l.byRoot[a].count > l.byRoot[b].count; });
    const size_t most = static_cast<size_t>(std::clamp(truncateLimit(p.blobs), 0, 255));
    std::vector<depthmask::Stats> out;
    for (size_t k = 0; k < std::min(most, roots.size()); ++k)
        out.push_back(l.byRoot[roots[k]]);
    return out;
}

// A pass's bytes (as mask writes them) with the pixels of regions smaller
// than the speckles written as pixels out of the band are.
inline void clearSpeckles(uint8_t* pixels, const Labels& l, const depthmask::Params& p,
                          size_t pixelSize)
{
    const uint8_t out = pixelSize == 4 && p.invert ? 0xFF : 0;
    for (size_t i = 0; i < l.depth.size(); ++i)
        if (l.rootOf[i] != SIZE_MAX && l.byRoot[l.rootOf[i]].count < specklesOf(p))
            std::fill(pixels + i * pixelSize, pixels + (i + 1) * pixelSize, out);
}

// The numbers of the passing pixels that the speckles leave.
inline depthmask::Stats keptNumbers(const Labels& l, const depthmask::Params& p)
{
    depthmask::Stats s;
    s.pixels = l.depth.size();
    for (size_t i = 0; i < l.depth.size(); ++i)
        if (l.rootOf[i] != SIZE_MAX && l.byRoot[l.rootOf[i]].count >= specklesOf(p))
            count(s, static_cast<uint32_t>(i % l.width), static_cast<uint32_t>(i / l.width),
                  static_cast<uint32_t>(l.depth[i]));
    return s;
}

}  // namespace reference

#endif

#include "region_ids.h"

#include <algorithm>
#include <cmath>

#include "camera.h"

namespace depthmask {

namespace {

// Grown by resize, and searched and sorted through pointers: on 32-bit ARM,
// GCC notes every function that takes a vector's iterator over structs of
// doubles, whose passing changed in GCC 7.1.
template <typename T>
void append(std::vector<T>& v, const T& item)
{
    v.resize(v.size() + 1);
    v.back() = item;
}

double distanceOf(double x, double y, double z, const Summary& m)
{
    const double dx = m.x - x, dy = m.y - y, dz = m.z - z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

void RegionIds::assign(const Summary* means, size_t count, int32_t reach, int32_t keep,
                       uint32_t* ids)
{
    const DoubleRounding rounding;
    match(means, count, reach, ids);
    release(ids, count);
    for (size_t r = 0; r < count; ++r)
        append(m_next, {ids[r], means[r].x, means[r].y, means[r].z, keep});
    m_known.swap(m_next);
}

// Out of line, so that the x87 rounds its arithmetic as a double does (see
// DoubleRounding).
__attribute__((noinline)) void RegionIds::match(const Summary* means, size_t count,
                                                int32_t reach, uint32_t* ids)
{
    std::vector<Candidate>& candidates = m_candidates;
    candidates.clear();
    for (size_t k = 0; k < m_known.size(); ++k)
        for (size_t r = 0; r < count; ++r) {
            const Known& known = m_known[k];
            const double d = distanceOf(known.x, known.y, known.z, means[r]);
            if (d <= reach)
                append(candidates, {d, known.id, k, r});
        }
    std::sort(candidates.data(), candidates.data() + candidates.size(),
              [](const Candidate& a, const Candidate& b) {
                  if (a.distance != b.distance)
                      return a.distance < b.distance;
                  if (a.id != b.id)
                      return a.id < b.id;
                  return a.region < b.region;
              });
    std::fill(ids, ids + count, 0);
    for (Known& known : m_known)
        known.matched = false;
    for (const Candidate& c : candidates) {
        Known& known = m_known[c.known];
        if (known.matched || ids[c.region] != 0)
            continue;
        known.matched = true;
        ids[c.region] = c.id;
    }
}

// The known that found none and are kept go on into the next frame, with a
// frame less; the regions left take the smallest ids free.
void RegionIds::release(uint32_t* ids, size_t count)
{
    m_next.clear();
    for (const Known& known : m_known)
        if (!known.matched && known.framesLeft > 0)
            append(m_next, {known.id, known.x, known.y, known.z, known.framesLeft - 1});
    const auto taken = [&](uint32_t id) {
        const bool held = std::find(ids, ids + count, id) != ids + count;
        return held || std::any_of(m_next.data(), m_next.data() + m_next.size(),
                                   [id](const Known& k) { return k.id == id; });
    };
    for (size_t r = 0; r < count; ++r) {
        if (ids[r] != 0)
            continue;
        uint32_t id = 1;
        while (taken(id))
            ++id;
        ids[r] = id;
    }
}

}  // namespace depthmask

// Ids that last: the regions reported in a frame are matched with those of
// the frame before, and with those still kept, by the distance of their
// means in the scene.
#ifndef KELVANE_CORE_REGION_IDS_H
#define KELVANE_CORE_REGION_IDS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stats.h"

namespace depthmask {

class RegionIds {
public:
    // Gives each of `count` regions reported in a frame, in their order,
    // an id into `ids`, by their means. Every pair of a region and one
    // known (reported the frame before, or kept) whose means lie at most
    // `reach` apart is a candidate; candidates are taken closest first
    // (among equal distances the lower old id first, then the region
    // reported first), each at most once. The regions left take, in their
    // order, the smallest id of 1 or more that none holds and none keeps.
    // One known that finds no successor keeps its id and its last means for
    // `keep` more frames, in which it can be matched again.
    void assign(const Summary* means, size_t count, int32_t reach, int32_t keep, uint32_t* ids);
    // Ids start afresh.
    void reset() { m_known.clear(); }

private:
    struct Known {
        uint32_t id;
        double x, y, z;
        int32_t framesLeft;  // that it is kept for where it finds none
        bool matched = false;
    };
    struct Candidate {
        double distance;
        uint32_t id;
        size_t known, region;
    };
    void match(const Summary* means, size_t count, int32_t reach, uint32_t* ids);
    void release(uint32_t* ids, size_t count);

    std::vector<Known> m_known, m_next;
    std::vector<Candidate> m_candidates;
};

}  // namespace depthmask

#endif

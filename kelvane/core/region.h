// A region of the pixels that pass, as it is reported (see regions.h).
#ifndef KELVANE_CORE_REGION_H
#define KELVANE_CORE_REGION_H

#include <cstdint>

#include "stats.h"

namespace depthmask {

// Its id, the numbers of its pixels (as the numbers' own, `pixels` left 0)
// and their means in the scene.
struct Region {
    uint32_t id = 0;
    Stats stats;
    Summary summary;
};

}  // namespace depthmask

#endif

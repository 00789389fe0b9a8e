// Built with an earlier revision's headers, its namespace renamed (dev.mk).
#include "before.h"

#include <cstring>

#include "core/dispatch.h"
#include "depthmask.h"

// Wraps one DepthMask behind a void pointer, so callers need none of its headers. The constructor
// allocates it, process() copies the plain parameters into the core's own type and masks the
// pixels in place, and the destructor frees it. use() is static: it selects the set for this
// build, not for one object.
BeforeCore::BeforeCore() : m_mask(new depthmask::DepthMask) {}

BeforeCore::~BeforeCore()
{
    // The cast back is needed for the destructor to run.
    delete static_cast<depthmask::DepthMask*>(m_mask);
}

void BeforeCore::process(uint8_t* pixels, int width, int height, size_t pixelSize,
                         const BeforeParams& p)
{
    depthmask::Params params;
    params.lo_thresh = p.lo_thresh;
    params.hi_thresh = p.hi_thresh;
    params.whitening = p.whitening;
    params.trim = p.trim;
    params.invert = p.invert;
    params.usercoloring = p.usercoloring;
    params.x_min = p.x_min;
    params.x_max = p.x_max;
    params.y_min = p.y_min;
    params.y_max = p.y_max;
    auto* mask = static_cast<depthmask::DepthMask*>(m_mask);
    constexpr size_t kRGBABytes = 4;
    if (pixelSize == kRGBABytes)
        mask->processRGBA(pixels, width, height, params);
    else
        mask->processYUV(pixels, width, height, params);
}

bool BeforeCore::use(const char* name)
{
    for (depthmask::InstructionSet set : depthmask::availableInstructionSets())
        if (std::strcmp(depthmask::nameOf(set), name) == 0)
            return depthmask::useInstructionSet(set);
    return false;
}

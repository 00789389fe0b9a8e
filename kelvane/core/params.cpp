/*
 * Settles a creation argument against its default.
 */
#include "params.h"

#include <cmath>

namespace depthmask {

float creationLimit(float argument, float fallback)
{
    // NaN fails == 0, hence its own test; negatives pass unchanged.
    return (argument == 0 || std::isnan(argument)) ? fallback : argument;
}

}  // namespace depthmask

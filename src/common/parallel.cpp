/*
 * Bounds the reported core count for use as a default.
 */
#include "common/parallel.h"

namespace bpt {

int defaultThreadCount() {
    const unsigned l_uiCores = std::thread::hardware_concurrency();
    // Unknown core counts read 0 and become 1; 16 becomes 4.
    return static_cast<int>(std::clamp(l_uiCores, 1u, 4u));
}

}  // namespace bpt

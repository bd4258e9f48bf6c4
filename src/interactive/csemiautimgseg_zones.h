#ifndef BPT_INTERACTIVE_CSEMIAUTIMGSEG_ZONES_H
#define BPT_INTERACTIVE_CSEMIAUTIMGSEG_ZONES_H

// The confidences by which the assignment ranks an undecided zone, shared by its plain route
// (csemiautimgseg_assignment.cpp) and its fast route (csemiautimgseg_fast_assignment.cpp).
#include "interactive/csemiautimgseg.h"

namespace bpt::zones {

// 1 - F / S and 1 - B / S with S = F + B; both NaN when the two distances are 0.
inline double foregroundConfidence(const SNeighbourhood& zone) {
    const double S = zone.minDistanceFG + zone.minDistanceBG;
    return 1.0 - zone.minDistanceFG / S;
}

inline double backgroundConfidence(const SNeighbourhood& zone) {
    const double S = zone.minDistanceFG + zone.minDistanceBG;
    return 1.0 - zone.minDistanceBG / S;
}

}  // namespace bpt::zones

#endif

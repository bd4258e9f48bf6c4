#ifndef BPT_RSST_M_RSST_STAGE1_COST_H
#define BPT_RSST_M_RSST_STAGE1_COST_H

// The arithmetic of stage one, shared by the engine's records and the compact graph so that both
// evaluate every cost and every mean in the same order.
namespace rsst_stage1 {

// The growth of the squared colour error when regions of sizes sa and sb, whose mean colours
// differ by (dL, du, dv), are merged.
inline double colourAndSizeCost(double dL, double du, double dv, double sa, double sb) {
    return ((dL * dL + du * du) + dv * dv) * sa * sb / (sa + sb);
}

// One component of the mean colour of a survivor of size ss absorbing a region of size sa.
inline double jointMean(double ss, double survivor, double sa, double absorbed) {
    return (ss * survivor + sa * absorbed) / (ss + sa);
}

}  // namespace rsst_stage1

#endif

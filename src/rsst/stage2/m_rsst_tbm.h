#ifndef BPT_RSST_M_RSST_TBM_H
#define BPT_RSST_M_RSST_TBM_H

// The arithmetic of the stage-two link cost: belief masses over (merge, don't merge, doubt) from
// three pieces of evidence, discounted by their reliability and combined by Dempster's rule. The
// types are part of the result: masses, thresholds and the confidence are 32-bit floats, and the
// merge order of stage two depends on their last bit. Defined in m_rsst_cost.cpp; used by it, the colour models and the
// tests.
#include "rsst/m_rsst.h"

namespace bpt {
class RSSTBoundaryTables;
class RSSTPelLayout;
}  // namespace bpt

namespace bpt::tbm {

// A mass function; the three masses are non-negative and sum to 1 (up to rounding).
struct Masses {
    float merge;
    float dontMerge;
    float doubt;
};

// Thresholds (lo, mid, hi) of one piece of evidence: lo and below means merge, mid total doubt,
// hi and above don't merge.
struct Thresholds {
    float lo, mid, hi;
};

// The value each mass takes when a combination meets total conflict: the float nearest to 1/3.
constexpr float FALLBACK_MASS = 1.0f / 3.0f;

// Reliability of the common-boundary evidence.
constexpr float BORDER_RELIABILITY = 0.1f;

// The mass function of a float value (colour value c, common-boundary value s): all in float.
Masses massOfValue(float z, const Thresholds& t);
// The mass function of a double value (the compactness ratio q): the offset and the division
// in double, the threshold difference in float, the result rounded to float once.
Masses massOfValue(double z, const Thresholds& t);

// Discounts (m, d, u) with reliability r: (r m, r d, (1 - r) + r u).
Masses discount(const Masses& m, float r);

// Dempster's rule. Writes the combination and returns true when the conflict is below 1;
// returns false, leaving `result` untouched, otherwise.
bool combine(const Masses& a, const Masses& b, Masses& result);

// The confidence against merging, between 0 and 2, from the colour value c, the compactness
// ratio q with its reliability b, and the common-boundary value s. Total conflict in the first
// combination gives a third to each mass; in the second, or when c is not a number, the
// confidence is 1.
float confidence(float c, double q, float b, float s, const Thresholds& colour, const Thresholds& shape,
                 const Thresholds& border);

// The cost of a link between regions of sizes sa and sb in a frame of `pixels` pixels: the size
// factor in double (integer arithmetic would overflow), the product rounded to float.
float sizeWeightedCost(unsigned sa, unsigned sb, unsigned pixels, float confidence);

// The colour value c of two colour models: the kernel distance of their dominant colours, scaled
// down for low chroma, to the fourth power.
float colourValue(const CLUVColorModel& a, const CLUVColorModel& b);

// The squared L*u*v* distance of two colours, ((dL dL + du du) + dv dv).
double squaredDistance(const LUVComponent& a, const LUVComponent& b);

// The similarity kernel k(d) = 1 - d / 267 of two colours at L*u*v* distance d; not clamped.
double similarityKernel(const LUVComponent& a, const LUVComponent& b);

// What the contours of two adjacent regions A and B tell about their union, from the region
// map: the length of the union's boundary (outer), how many of its points lie on the frame
// border, and how much boundary A and B share with each other. Float weights summed in double.
struct BoundarySums {
    double m_dOuter = 0;
    double m_dCommonA = 0;
    double m_dCommonB = 0;
    unsigned m_uiBorderCount = 0;
};
BoundarySums boundarySums(const M_RSST& engine, const RSSTContour& a, const RSSTContour& b);

// The evidence about the link from region A (its first region) to region B: colour value c,
// compactness ratio q of the union with its reliability b, common-boundary value s. The boundary
// sums come from `tables` where they can serve (the fast route), else from the walk.
struct Evidence {
    float c;
    double q;
    float b;
    float s;
};
Evidence linkEvidence(const M_RSST& engine, const M_RSST::RSSTRegion& a, const M_RSST::RSSTRegion& b,
                      RSSTBoundaryTables* tables);

// M_RSST::linkCost_TBM of the link from a to b, with the boundary tables of the fast route, or
// null for the walks of the plain one.
double linkCost(const M_RSST& engine, const M_RSST::RSSTRegion& a, const M_RSST::RSSTRegion& b,
                RSSTBoundaryTables* tables);

// M_RSST::jointProperties_ColortAndContour, with the helpers of the fast route: the pel layout
// repaints the region map where it covers the absorbed region, and the tables learn of the merge
// before the map and the contours change. Null for either takes the plain step.
void jointProperties(M_RSST& engine, M_RSST::RSSTRegion* absorbed, M_RSST::RSSTRegion* survivor,
                     const RSSTPelLayout* layout, RSSTBoundaryTables* tables);

}  // namespace bpt::tbm

#endif

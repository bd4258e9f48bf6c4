// The stage-two link cost and joint properties. The cost turns three pieces of evidence (dominant
// colours, compactness of the union, common boundary) into belief masses, combines them by
// Dempster's rule and scales the doubt about merging by the size factor. Costs of regions of one
// colour come out within a few float steps of 0, either side: they are never clamped, since the
// merge order among them follows those last bits.
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "common/portablemath.h"
#include "rsst/m_rsst.h"
#include "rsst/stage2/m_rsst_fast_boundarytables.h"
#include "rsst/stage2/m_rsst_stage2_util.h"
#include "rsst/stage2/m_rsst_tbm.h"
#include "rsst/stage2/pellayout/m_rsst_fast_pellayout.h"

namespace {

constexpr double COLOUR_SCALE = 44000.0;
constexpr double COLOUR_EXPONENT = 4.0;
constexpr double CHROMA_SCALE = 200.0;
constexpr double CHROMA_FACTOR = 0.5;
constexpr double COMMON_BOUNDARY_FACTOR = 0.5;
// A circle has length over root size of 2 * sqrt(pi), about 3.54, and a square has 4, so this
// floor sits just under the roundest continuous shape.
constexpr double COMPACTNESS_FLOOR = 3.5;
// Distance at which the similarity kernel of two colours reaches 0.
constexpr double KERNEL_SCALE = 267.0;

// NaN passes through: the cost's own rule for a colour value that is not a number handles it.
float clampUnit(float t) {
    // Both comparisons are false for NaN, so it drops through to the last return unchanged.
    if (t < 0) return 0;
    if (t > 1) return 1;
    return t;
}

double clampUnit(double t) {
    if (t < 0) return 0;
    if (t > 1) return 1;
    return t;
}

// Length over the square root of the size, never below the floor.
double compactness(double length, unsigned size) {
    double l_dComp = length / std::sqrt(static_cast<double>(size));
    // The negated test also sends NaN to the floor, as when length and size are both 0.
    if (!(l_dComp > COMPACTNESS_FLOOR)) l_dComp = COMPACTNESS_FLOOR;
    return l_dComp;
}

// Adds the points of `contour` to the sums; `other` is the index of the other region.
void addContour(const RSSTContour& contour, int other, const int* const* map, int width, int height, double& outer,
                unsigned& borderCount, double& common) {
    for (unsigned i = 0; i < contour.m_uiNumberOfPixels; ++i) {
        const int x = contour.m_aiX[i], y = contour.m_aiY[i];
        // This test comes first because the neighbour reads below step one pixel in each direction
        // and must stay inside the map.
        if (bpt::stage2::onFrameBorder(x, y, width, height)) {
            outer += contour.m_afWeight[i];
            borderCount += 1;
            continue;
        }
        const int own = map[x][y];
        const int n0 = map[x][y - 1], n4 = map[x][y + 1], n6 = map[x - 1][y], n2 = map[x + 1][y];
        // A single 4-neighbour in a third region keeps the point on the union's boundary with its
        // full weight. Neighbours that are all `own` or `other` make it interior, and it then
        // counts only towards the common boundary.
        if ((n0 != own && n0 != other) || (n4 != own && n4 != other) || (n6 != own && n6 != other) ||
            (n2 != own && n2 != other)) {
            outer += contour.m_afWeight[i];
            continue;
        }
        // Interior to the union: the directions towards the other region are the gaps.
        const unsigned l_uiNotOther = ~bpt::stage2::sameMask(map, x, y, other) & 0xffu;
        // The mask treats everything except `other` as the same region, so the weight measures the
        // boundary as if `other` alone lay outside.
        common += bpt::stage2::weightOfMask(l_uiNotOther);
    }
}

}  // namespace

namespace bpt::tbm {

double squaredDistance(const LUVComponent& a, const LUVComponent& b) {
    const double dL = a.L - b.L;
    const double du = a.u - b.u;
    const double dv = a.v - b.v;
    return dL * dL + du * du + dv * dv;
}

// Equal colours give 1 and a distance of 26.7 gives 0.9. Beyond KERNEL_SCALE the result is
// negative; it is not clamped.
double similarityKernel(const LUVComponent& a, const LUVComponent& b) {
    return 1.0 - std::sqrt(squaredDistance(a, b)) / KERNEL_SCALE;
}

// Doubt is a triangle: 1 at mid, falling to 0 at lo and hi. What doubt gives up goes to merge
// below mid and to dontMerge above it. With thresholds 0, 10, 20, z = 5 gives merge 0.5 and doubt
// 0.5. A NaN z fails the comparison and leaves NaN in dontMerge and doubt.
Masses massOfValue(float z, const Thresholds& t) {
    if (z < t.mid) {
        const float l_fT = clampUnit(1 + (z - t.mid) / (t.mid - t.lo));
        return Masses{1 - l_fT, 0, l_fT};
    }
    const float l_fT = clampUnit(1 - (z - t.mid) / (t.hi - t.mid));
    return Masses{0, 1 - l_fT, l_fT};
}

Masses massOfValue(double z, const Thresholds& t) {
    if (z < t.mid) {
        // The ramp is computed in double and rounded to float once, before clamping. Narrowing z
        // first to share the float overload could change the last bits of the cost.
        const float l_fT = clampUnit(static_cast<float>(1 + (z - t.mid) / (t.mid - t.lo)));
        return Masses{1 - l_fT, 0, l_fT};
    }
    const float l_fT = clampUnit(static_cast<float>(1 - (z - t.mid) / (t.hi - t.mid)));
    return Masses{0, 1 - l_fT, l_fT};
}

// Moves the share 1 - r of the belief into doubt and keeps the total at 1. With r = 0.5, masses
// 0.8, 0, 0.2 become 0.4, 0, 0.6.
Masses discount(const Masses& m, float r) { return Masses{r * m.merge, r * m.dontMerge, (1 - r) + r * m.doubt}; }

bool combine(const Masses& a, const Masses& b, Masses& result) {
    const float K = a.dontMerge * b.merge + a.merge * b.dontMerge;
    // Total conflict leaves nothing to normalise by. The negated test also catches a NaN K, and in
    // both cases `result` keeps what the caller put there.
    if (!(K < 1)) return false;
    const float l_fDen = 1 - K;
    // Masses (0.5, 0, 0.5) and (0, 0.5, 0.5) have K = 0.25, so merge, dontMerge and doubt each
    // become 0.25 / 0.75, a third. The grouping of the sums fixes their rounding.
    result.merge = ((a.merge * b.merge + a.merge * b.doubt) + a.doubt * b.merge) / l_fDen;
    result.dontMerge = ((a.dontMerge * b.dontMerge + a.dontMerge * b.doubt) + a.doubt * b.dontMerge) / l_fDen;
    result.doubt = (a.doubt * b.doubt) / l_fDen;
    return true;
}

float confidence(float c, double q, float b, float s, const Thresholds& colour, const Thresholds& shape,
                 const Thresholds& border) {
    const Masses l_colour = massOfValue(c, colour);
    const Masses l_shape = discount(massOfValue(q, shape), b);
    const Masses l_border = discount(massOfValue(s, border), BORDER_RELIABILITY);
    // The return value of the next combine is ignored on purpose of these values: if it fails,
    // they stand in for the colour and shape evidence.
    Masses l_first{FALLBACK_MASS, FALLBACK_MASS, FALLBACK_MASS};
    combine(l_colour, l_shape, l_first);
    Masses l_second;
    // The result runs from 0 for certain merging to 2 for certain separation, with 1 for pure
    // doubt or total conflict.
    float l_fConf = combine(l_first, l_border, l_second) ? (1 - l_second.merge) + l_second.dontMerge : 1;
    // A NaN c makes the first combine fail, so without this line the fallback masses and the
    // border evidence would still yield an ordinary-looking confidence.
    if (c != c) l_fConf = 1;  // only c: an empty dominant list of the first region passes
    return l_fConf;
}

// Regions of 100 and 300 pixels in a frame of 10000 give 75 / 10000 = 0.0075 times the confidence,
// so small regions are cheap to merge. Converting sa first keeps the product out of unsigned
// arithmetic.
float sizeWeightedCost(unsigned sa, unsigned sb, unsigned pixels, float confidence) {
    return static_cast<float>(static_cast<double>(sa) * sb / static_cast<double>(sa + sb) /
                              static_cast<double>(pixels) * confidence);
}

float colourValue(const CLUVColorModel& a, const CLUVColorModel& b) {
    // Stays 0 when either dominant list is empty, leaving just the two self-similarities in the
    // distance.
    double l_dCross = 0;
    for (const LUVComponent* i = a.m_pFirstDominant; i != nullptr; i = i->next)
        for (const LUVComponent* j = b.m_pFirstDominant; j != nullptr; j = j->next)
            l_dCross += i->weight * j->weight * similarityKernel(*i, *j);
    const double l_dChroma = (b.m_dChroma > a.m_dChroma) ? a.m_dChroma : b.m_dChroma;
    // With self-similarities of 1, a cross term of 0.9 and a lower chroma of 0, the base is 0.5 *
    // 0.2 = 0.1 and the value 44000 * 0.0001 = 4.4. A lower chroma of 100 halves the base.
    return static_cast<float>(COLOUR_SCALE *
                              bpt::math::pow(CHROMA_FACTOR * (1.0 - l_dChroma / CHROMA_SCALE) *
                                                 (a.m_dSelfSimilarity + b.m_dSelfSimilarity - 2.0 * l_dCross),
                                             COLOUR_EXPONENT));
}

// Outer weight and border count accumulate over both walks, while the common weight is kept per
// side. The contours' labels must match the region map.
BoundarySums boundarySums(const M_RSST& engine, const RSSTContour& a, const RSSTContour& b) {
    const int* const* const l_ppMap = engine.m_aRegionMap.getPtr2Array();
    BoundarySums l_sums;
    addContour(a, b.m_iLabel, l_ppMap, engine.m_sWidth, engine.m_sHeight, l_sums.m_dOuter, l_sums.m_uiBorderCount,
               l_sums.m_dCommonA);
    addContour(b, a.m_iLabel, l_ppMap, engine.m_sWidth, engine.m_sHeight, l_sums.m_dOuter, l_sums.m_uiBorderCount,
               l_sums.m_dCommonB);
    return l_sums;
}

Evidence linkEvidence(const M_RSST& engine, const M_RSST::RSSTRegion& a, const M_RSST::RSSTRegion& b,
                      RSSTBoundaryTables* tables) {
    const RSSTContour& CA = engine.m_pContours[a.m_iContour];
    const RSSTContour& CB = engine.m_pContours[b.m_iContour];
    const unsigned sa = a.m_uiSize, sb = b.m_uiSize;
    Evidence e;
    e.c = colourValue(engine.m_pLUVModels[a.m_iLUVModel], engine.m_pLUVModels[b.m_iLUVModel]);
    const double compA = compactness(CA.m_fLength, sa);
    const double compB = compactness(CB.m_fLength, sb);
    BoundarySums l_sums;
    // The map is checked where the walk would check it, whichever gives the sums.
    engine.m_aRegionMap.getPtr2Array();
    if (tables == nullptr || !tables->sums(engine, CA, CB, l_sums)) l_sums = boundarySums(engine, CA, CB);
    const double compU = compactness(l_sums.m_dOuter, sa + sb);
    // Compares the union's compactness with the size-weighted mean of the parts. Two squares of
    // size 100 and length 40 have 4 each; a union of length 60 has about 4.24, so q is about 1.06.
    // Above 1, merging makes the shape less compact.
    e.q = compU / ((compB * sb + compA * sa) / static_cast<double>(sa + sb));
    // The more of the union's boundary lies on the frame border, the less its compactness says.
    e.b = static_cast<float>(clampUnit(1.0 - l_sums.m_uiBorderCount / l_sums.m_dOuter));
    const float l_fMin = (CA.m_fLength > CB.m_fLength) ? CB.m_fLength : CA.m_fLength;
    // The shared boundary is measured from both sides, hence the factor of one half. With 10 on
    // each side and a shorter contour of 40, s = 1 - 0.5 * 20 / 40 = 0.75.
    e.s =
        static_cast<float>(clampUnit(1.0 - COMMON_BOUNDARY_FACTOR * (l_sums.m_dCommonA + l_sums.m_dCommonB) / l_fMin));
    return e;
}

double linkCost(const M_RSST& engine, const M_RSST::RSSTRegion& a, const M_RSST::RSSTRegion& b,
                RSSTBoundaryTables* tables) {
    const Evidence e = linkEvidence(engine, a, b, tables);
    const float l_fConf = confidence(e.c, e.q, e.b, e.s, {engine.m_fColorLow, engine.m_fColorMid, engine.m_fColorHigh},
                                     {engine.m_fShapeLow, engine.m_fShapeMid, engine.m_fShapeHigh},
                                     {engine.m_fBorderLow, engine.m_fBorderMid, engine.m_fBorderHigh});
    return static_cast<double>(sizeWeightedCost(a.m_uiSize, b.m_uiSize, engine.m_uiPixelCount, l_fConf));
}

void jointProperties(M_RSST& engine, M_RSST::RSSTRegion* absorbed, M_RSST::RSSTRegion* survivor,
                     const RSSTPelLayout* layout, RSSTBoundaryTables* tables) {
    // Must run before the map is rewritten, since it marks tables from the adjacency as it stood
    // before the merge.
    if (tables != nullptr) tables->merging(engine, *absorbed, *survivor);
    const int W = engine.m_sWidth, H = engine.m_sHeight;
    int* const* const l_ppMap = engine.m_aRegionMap.getPtr2Array();
    RSSTContour& CS = engine.m_pContours[survivor->m_iContour];
    RSSTContour& CA = engine.m_pContours[absorbed->m_iContour];

    // The label comes from the map at the survivor's first contour point, so that contour must not
    // be empty.
    const int r = l_ppMap[CS.m_aiX[0]][CS.m_aiY[0]];
    if (layout != nullptr && layout->covers(*absorbed)) {
        layout->forEachPel(*absorbed, [&](int x, int y) { l_ppMap[x][y] = r; });
    } else {
        // Pixel numbers run row by row: with W = 100, pixel 250 is x = 50, y = 2.
        for (const M_RSST::RSSTPel* l_pPel = absorbed->m_pFirstPel; l_pPel != nullptr; l_pPel = l_pPel->m_pNext)
            l_ppMap[l_pPel->m_iPixel % W][l_pPel->m_iPixel / W] = r;
    }

    // The points between the two regions have become interior and fall out.
    int l_aiX[CONTOUR_MAX_POINTS], l_aiY[CONTOUR_MAX_POINTS];
    unsigned n = 0;
    for (const RSSTContour* l_pContour : {&CS, &CA}) {
        // Points are copied out because CS is emptied and refilled below. The bound on n keeps the
        // local arrays from overflowing, with the survivor's points taken first.
        for (unsigned i = 0; i < l_pContour->m_uiNumberOfPixels && n < CONTOUR_MAX_POINTS; ++i) {
            const int x = l_pContour->m_aiX[i], y = l_pContour->m_aiY[i];
            // Relies on the relabelling above: only now do pixels of both regions carry one label.
            // Frame-border points always stay.
            if (!bpt::stage2::onFrameBorder(x, y, W, H) && bpt::stage2::isInterior(l_ppMap, x, y, l_ppMap[x][y]))
                continue;
            l_aiX[n] = x;
            l_aiY[n] = y;
            ++n;
        }
    }

    for (RSSTContour* l_pContour : {&CS, &CA}) {
        l_pContour->m_uiNumberOfPixels = 0;
        l_pContour->m_fLength = 0;
        l_pContour->m_fInnerLength = 0;
        l_pContour->m_iMaxX = W - 1;
        l_pContour->m_iMaxY = H - 1;
    }

    for (unsigned i = 0; i < n; ++i) {
        const int x = l_aiX[i], y = l_aiY[i];
        const float l_fCurvature = (n < engine.m_uiContourWindow || !engine.m_bTraceCurvatures)
                                       ? CURVATURE_UNTRACED
                                       : engine.contourCurvature(x, y, n);
        // Weights are recomputed rather than copied, since neighbours that used to differ may now
        // share the label.
        const float g = bpt::stage2::onFrameBorder(x, y, W, H)
                            ? bpt::stage2::FRAME_BORDER_WEIGHT
                            : bpt::stage2::weightOfMask(bpt::stage2::sameMask(l_ppMap, x, y, l_ppMap[x][y]));
        bpt::stage2::appendPoint(CS, x, y, g, l_fCurvature);
    }

    CLUVColorModel& l_survivorModel = engine.m_pLUVModels[survivor->m_iLUVModel];
    // Appends the full colour list, not just the dominant colours, so the dominant ones are chosen
    // afresh from the whole union.
    for (const LUVComponent* l_pColour = engine.m_pLUVModels[absorbed->m_iLUVModel].m_pFirstColor; l_pColour != nullptr;
         l_pColour = l_pColour->next)
        l_survivorModel.appendColor(l_pColour->count, l_pColour->L, l_pColour->u, l_pColour->v);
    l_survivorModel.updateDominantColors();

    // These must be the sizes before the merge; this function leaves both unchanged. Merging 100
    // pixels of L 50 into 300 of L 70 gives 26000 / 400 = 65.
    const double sa = absorbed->m_uiSize, ss = survivor->m_uiSize;
    survivor->m_dL = (sa * absorbed->m_dL + ss * survivor->m_dL) / (ss + sa);
    survivor->m_dU = (sa * absorbed->m_dU + ss * survivor->m_dU) / (ss + sa);
    survivor->m_dV = (sa * absorbed->m_dV + ss * survivor->m_dV) / (ss + sa);
}

}  // namespace bpt::tbm

// Without tables, the boundary sums come from walking both contours.
double M_RSST::linkCost_TBM(RSSTRegion* first, RSSTRegion* second) {
    return bpt::tbm::linkCost(*this, *first, *second, nullptr);
}

// Without a layout, the absorbed region is relabelled through its linked pixel list.
void M_RSST::jointProperties_ColortAndContour(RSSTRegion* absorbed, RSSTRegion* survivor) {
    bpt::tbm::jointProperties(*this, absorbed, survivor, nullptr, nullptr);
}

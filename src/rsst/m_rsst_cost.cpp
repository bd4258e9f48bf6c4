// The stage-two link cost and joint properties. The cost turns three pieces of evidence (dominant
// colours, compactness of the union, common boundary) into belief masses, combines them by
// Dempster's rule and scales the doubt about merging by the size factor. Costs of regions of one
// colour come out within a few float steps of 0, either side: they are never clamped, since the
// merge order among them follows those last bits.
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "rsst/m_rsst.h"
#include "rsst/m_rsst_boundarycache.h"
#include "rsst/m_rsst_pellayout.h"
#include "rsst/m_rsst_stage2_util.h"
#include "rsst/m_rsst_tbm.h"

namespace {

constexpr double COLOUR_SCALE = 44000.0;
constexpr double COLOUR_EXPONENT = 4.0;
constexpr double CHROMA_SCALE = 200.0;
constexpr double COMPACTNESS_FLOOR = 3.5;

// NaN passes through: the cost's own rule for a colour value that is not a number handles it.
float clampUnit(float t) {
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
    // The negated test also sends a NaN to the floor, so the result can serve as a divisor. Length
    // 40 over 100 pixels gives 4, while length 30 gives 3 and is raised to 3.5.
    if (!(l_dComp > COMPACTNESS_FLOOR)) l_dComp = COMPACTNESS_FLOOR;
    return l_dComp;
}

// Adds the points of `contour` to the sums; `other` is the index of the other region.
void addContour(const RSSTContour& contour, int other, const int* const* map, int width, int height,
                double& outer, unsigned& borderCount, double& common) {
    for (unsigned i = 0; i < contour.m_uiNumberOfPixels; ++i) {
        const int x = contour.m_aiX[i], y = contour.m_aiY[i];
        // This test must come before the neighbour reads below, which would leave the map at a
        // frame border point.
        if (rsst_stage2::onFrameBorder(x, y, width, height)) {
            outer += contour.m_afWeight[i];
            borderCount += 1;
            continue;
        }
        const int own = map[x][y];
        const int n0 = map[x][y - 1], n4 = map[x][y + 1], n6 = map[x - 1][y], n2 = map[x + 1][y];
        // Only the 4-neighbours decide. A third region that touches the point diagonally leaves it
        // interior to the union.
        if ((n0 != own && n0 != other) || (n4 != own && n4 != other) || (n6 != own && n6 != other) ||
            (n2 != own && n2 != other)) {
            outer += contour.m_afWeight[i];
            continue;
        }
        // Interior to the union: the directions towards the other region are the gaps.
        const unsigned l_uiNotOther = ~rsst_stage2::sameMask(map, x, y, other) & 0xffu;
        common += rsst_stage2::weightOfMask(l_uiNotOther);
    }
}

// Contour weights whose sums the boundary tables reproduce exactly: multiples of 2^-23 from 0 to
// BOUNDARY_WEIGHT_LIMIT, so that sums over a contour stay far below 2^53 grid steps.
constexpr float BOUNDARY_WEIGHT_LIMIT = 16.0f;
constexpr double BOUNDARY_WEIGHT_STEPS = 8388608.0;  // 2^23

bool isTableWeight(float w) {
    if (!(w >= 0 && w <= BOUNDARY_WEIGHT_LIMIT)) return false;
    const double l_dSteps = static_cast<double>(w) * BOUNDARY_WEIGHT_STEPS;  // at most 2^27
    return l_dSteps == static_cast<double>(static_cast<std::int32_t>(l_dSteps));
}

// How many distinct regions other than the point's own hold its four 4-neighbours; `other` is one
// of them. The point (x, y) is off the frame border.
unsigned otherRegions(const int* const* map, int x, int y, int& other) {
    const int own = map[x][y];
    int l_aiOthers[4];
    unsigned l_uiOthers = 0;
    for (const int n : {map[x][y - 1], map[x][y + 1], map[x - 1][y], map[x + 1][y]}) {
        bool l_bListed = n == own;
        for (unsigned k = 0; k < l_uiOthers; ++k) l_bListed = l_bListed || l_aiOthers[k] == n;
        if (!l_bListed) l_aiOthers[l_uiOthers++] = n;
    }
    if (l_uiOthers > 0) other = l_aiOthers[0];
    return l_uiOthers;
}

}  // namespace

bool RSSTBoundaryCache::sums(const M_RSST& engine, const RSSTContour& a, const RSSTContour& b,
                             rsst_tbm::BoundarySums& sums) {
    if (m_tables.size() < engine.m_uiNumberOfContours) m_tables.resize(engine.m_uiNumberOfContours);
    const Table* const A = tableOf(engine, a);
    const Table* const B = tableOf(engine, b);
    if (A == nullptr || B == nullptr) return false;
    const auto l_find = [](const Table& T, int label) -> const Neighbour* {
        for (const Neighbour& n : T.m_neighbours)
            if (n.m_iLabel == label) return &n;
        return nullptr;
    };
    const Neighbour* const l_pTowardsB = l_find(*A, b.m_iLabel);
    const Neighbour* const l_pTowardsA = l_find(*B, a.m_iLabel);
    const double l_dOuterA = A->m_dTotal - (l_pTowardsB != nullptr ? l_pTowardsB->m_dInner : 0.0);
    const double l_dOuterB = B->m_dTotal - (l_pTowardsA != nullptr ? l_pTowardsA->m_dInner : 0.0);
    sums.m_dOuter = l_dOuterA + l_dOuterB;
    sums.m_dCommonA = l_pTowardsB != nullptr ? l_pTowardsB->m_dCommon : 0.0;
    sums.m_dCommonB = l_pTowardsA != nullptr ? l_pTowardsA->m_dCommon : 0.0;
    sums.m_uiBorderCount = A->m_uiBorder + B->m_uiBorder;
    return true;
}

void RSSTBoundaryCache::invalidate() {
    for (Table& T : m_tables) T.m_bBuilt = false;
}

RSSTBoundaryCache::Table* RSSTBoundaryCache::tableOfRegion(const M_RSST& engine, int region) {
    if (region < 0 || region >= static_cast<int>(engine.m_sWidth) * engine.m_sHeight) return nullptr;
    const int k = engine.m_pRegions[region].m_iContour;
    return k >= 0 && static_cast<std::size_t>(k) < m_tables.size() ? &m_tables[k] : nullptr;
}

void RSSTBoundaryCache::merging(const M_RSST& engine, const M_RSST::RSSTRegion& absorbed,
                                const M_RSST::RSSTRegion& survivor) {
    const int a = static_cast<int>(&absorbed - engine.m_pRegions);
    const int s = static_cast<int>(&survivor - engine.m_pRegions);
    const auto l_otherEnd = [](const M_RSST::RSSTLinkNode* n, int r) {
        return n->m_pLink->m_iFirst == r ? n->m_pLink->m_iSecond : n->m_pLink->m_iFirst;
    };
    // A table with an update still pending is built anew instead of taking a second one.
    for (const int r : {a, s})
        if (Table* T = tableOfRegion(engine, r)) T->m_bBuilt = false;
    for (const M_RSST::RSSTLinkNode* n = absorbed.m_pLinkList; n != nullptr; n = n->m_pNext) {
        const int x = l_otherEnd(n, a);
        Table* const T = x == s ? nullptr : tableOfRegion(engine, x);
        if (T == nullptr || !T->m_bBuilt) continue;
        if (T->m_bStale && !(T->m_bRelabel && T->m_iRelabelFrom == a && T->m_iStaleLabel == s)) {
            T->m_bBuilt = false;
        } else {
            T->m_bStale = T->m_bRelabel = true;
            T->m_iStaleLabel = s;
            T->m_iRelabelFrom = a;
        }
    }
    for (const M_RSST::RSSTLinkNode* n = survivor.m_pLinkList; n != nullptr; n = n->m_pNext) {
        Table* const T = tableOfRegion(engine, l_otherEnd(n, s));
        if (T == nullptr || !T->m_bBuilt) continue;
        if (T->m_bStale && T->m_iStaleLabel != s) {
            T->m_bBuilt = false;
        } else if (!T->m_bStale) {
            T->m_bStale = true;
            T->m_bRelabel = false;
            T->m_iStaleLabel = s;
        }
    }
}

const RSSTBoundaryCache::Table* RSSTBoundaryCache::tableOf(const M_RSST& engine, const RSSTContour& contour) {
    const std::uintptr_t l_uiFirst = reinterpret_cast<std::uintptr_t>(engine.m_pContours);
    const std::uintptr_t l_uiThis = reinterpret_cast<std::uintptr_t>(&contour);
    if (engine.m_pContours == nullptr || l_uiThis < l_uiFirst) return nullptr;
    const std::size_t k = (l_uiThis - l_uiFirst) / sizeof(RSSTContour);
    if (k >= m_tables.size() || &engine.m_pContours[k] != &contour) return nullptr;
    Table& T = m_tables[k];
    if (!T.m_bBuilt) {
        build(engine, contour, T);
        T.m_bBuilt = true;
    } else if (T.m_bStale && T.m_bUsable) {
        if (T.m_bRelabel && !relabel(engine, contour, T))
            build(engine, contour, T);
        else
            refresh(engine, contour, T);
    }
    T.m_bStale = T.m_bRelabel = false;
    return T.m_bUsable ? &T : nullptr;
}

// One walk of the contour with the tests of the cost's walk, sorted by the other region: a point
// stays on the boundary of the union unless every 4-neighbour outside its own region lies in the
// other region, so only points with exactly one such neighbour region depend on the other region.
void RSSTBoundaryCache::build(const M_RSST& engine, const RSSTContour& contour, Table& table) {
    static_assert(CONTOUR_MAX_POINTS <= INT16_MAX, "point numbers fit in 16 bits");
    const int* const* const map = engine.m_aRegionMap.getPtr2Array();
    const int W = engine.m_sWidth, H = engine.m_sHeight;
    table.m_bUsable = false;
    table.m_dTotal = 0;
    table.m_uiBorder = 0;
    table.m_neighbours.clear();
    table.m_aiCrossings.clear();
    if (contour.m_uiNumberOfPixels > CONTOUR_MAX_POINTS) return;
    table.m_aiNextPoint.assign(contour.m_uiNumberOfPixels, -1);
    std::size_t l_uiLast = 0;  // the neighbour of the previous point, tried first
    for (unsigned i = 0; i < contour.m_uiNumberOfPixels; ++i) {
        const int x = contour.m_aiX[i], y = contour.m_aiY[i];
        const float w = contour.m_afWeight[i];
        if (!isTableWeight(w)) return;
        table.m_dTotal += w;
        if (rsst_stage2::onFrameBorder(x, y, W, H)) {
            ++table.m_uiBorder;
            continue;
        }
        int l_iOther = 0;
        const unsigned l_uiOthers = otherRegions(map, x, y, l_iOther);
        if (l_uiOthers == 0) return;  // interior to every union: no table describes it
        if (l_uiOthers > 1) {         // on the boundary of every union
            table.m_aiCrossings.push_back(static_cast<std::int16_t>(i));
            continue;
        }
        if (l_uiLast >= table.m_neighbours.size() || table.m_neighbours[l_uiLast].m_iLabel != l_iOther) {
            l_uiLast = 0;
            while (l_uiLast < table.m_neighbours.size() && table.m_neighbours[l_uiLast].m_iLabel != l_iOther) ++l_uiLast;
            if (l_uiLast == table.m_neighbours.size()) table.m_neighbours.push_back(Neighbour{l_iOther, 0.0, 0.0, -1});
        }
        Neighbour& N = table.m_neighbours[l_uiLast];
        N.m_dInner += w;
        N.m_dCommon += rsst_stage2::weightOfMask(~rsst_stage2::sameMask(map, x, y, l_iOther) & 0xffu);
        table.m_aiNextPoint[i] = static_cast<std::int16_t>(N.m_iFirstPoint);
        N.m_iFirstPoint = static_cast<int>(i);
    }
    table.m_bUsable = true;
}

RSSTBoundaryCache::Neighbour& RSSTBoundaryCache::neighbourOf(Table& table, int label) {
    for (Neighbour& n : table.m_neighbours)
        if (n.m_iLabel == label) return n;
    table.m_neighbours.push_back(Neighbour{label, 0.0, 0.0, -1});
    return table.m_neighbours.back();
}

// The neighbour region m_iRelabelFrom has become m_iStaleLabel: its points count towards the
// latter, and so do the crossing points that the map now shows with no other neighbour region
// (before the merge they had both). The common weights towards the latter are recomputed
// afterwards. False when a crossing point turns out to have another single neighbour region: the
// map changed in more than the merge, and the table must be built anew.
bool RSSTBoundaryCache::relabel(const M_RSST& engine, const RSSTContour& contour, Table& table) {
    const int* const* const map = engine.m_aRegionMap.getPtr2Array();
    const int l_iFrom = table.m_iRelabelFrom, l_iTo = table.m_iStaleLabel;
    for (std::size_t c = 0; c < table.m_aiCrossings.size();) {
        const int i = table.m_aiCrossings[c];
        int l_iOther = 0;
        const unsigned l_uiOthers = otherRegions(map, contour.m_aiX[i], contour.m_aiY[i], l_iOther);
        if (l_uiOthers > 1) {
            ++c;
            continue;
        }
        if (l_uiOthers == 0 || l_iOther != l_iTo) return false;
        Neighbour& N = neighbourOf(table, l_iTo);
        N.m_dInner += contour.m_afWeight[i];
        table.m_aiNextPoint[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(N.m_iFirstPoint);
        N.m_iFirstPoint = i;
        table.m_aiCrossings[c] = table.m_aiCrossings.back();
        table.m_aiCrossings.pop_back();
    }
    std::size_t l_uiFrom = 0;
    while (l_uiFrom < table.m_neighbours.size() && table.m_neighbours[l_uiFrom].m_iLabel != l_iFrom) ++l_uiFrom;
    if (l_uiFrom == table.m_neighbours.size()) return true;
    const Neighbour l_moved = table.m_neighbours[l_uiFrom];
    table.m_neighbours[l_uiFrom] = table.m_neighbours.back();
    table.m_neighbours.pop_back();
    Neighbour& N = neighbourOf(table, l_iTo);
    N.m_dInner += l_moved.m_dInner;
    for (int i = l_moved.m_iFirstPoint; i >= 0;) {
        const int l_iNext = table.m_aiNextPoint[static_cast<std::size_t>(i)];
        table.m_aiNextPoint[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(N.m_iFirstPoint);
        N.m_iFirstPoint = i;
        i = l_iNext;
    }
    return true;
}

// The common weights towards the stale label, from the points listed under it.
void RSSTBoundaryCache::refresh(const M_RSST& engine, const RSSTContour& contour, Table& table) {
    const int* const* const map = engine.m_aRegionMap.getPtr2Array();
    for (Neighbour& N : table.m_neighbours) {
        if (N.m_iLabel != table.m_iStaleLabel) continue;
        N.m_dCommon = 0;
        for (int i = N.m_iFirstPoint; i >= 0; i = table.m_aiNextPoint[i]) {
            const int x = contour.m_aiX[i], y = contour.m_aiY[i];
            N.m_dCommon += rsst_stage2::weightOfMask(~rsst_stage2::sameMask(map, x, y, N.m_iLabel) & 0xffu);
        }
    }
}

namespace rsst_tbm {

// Belief moves from merge through doubt to don't merge as z rises. With thresholds 1, 2, 4, a z of
// 1.5 gives merge 0.5 and doubt 0.5, a z of 3 gives don't merge 0.5 and doubt 0.5, and z at mid is
// all doubt. A NaN fails the comparison and leaves NaN masses.
Masses massOfValue(float z, const Thresholds& t) {
    if (z < t.mid) {
        const float l_fT = clampUnit(1 + (z - t.mid) / (t.mid - t.lo));
        return Masses{1 - l_fT, 0, l_fT};
    }
    const float l_fT = clampUnit(1 - (z - t.mid) / (t.hi - t.mid));
    return Masses{0, 1 - l_fT, l_fT};
}

// Same curve as the float overload, but the value is narrowed to float only just before the clamp,
// so the two can differ in the last bits.
Masses massOfValue(double z, const Thresholds& t) {
    if (z < t.mid) {
        const float l_fT = clampUnit(static_cast<float>(1 + (z - t.mid) / (t.mid - t.lo)));
        return Masses{1 - l_fT, 0, l_fT};
    }
    const float l_fT = clampUnit(static_cast<float>(1 - (z - t.mid) / (t.hi - t.mid)));
    return Masses{0, 1 - l_fT, l_fT};
}

// Moves the unreliable share 1 - r to doubt and keeps the sum at 1: with r = 0.5, masses 0.5, 0,
// 0.5 become 0.25, 0, 0.75. At r = 0 all is doubt, which leaves the other side unchanged in
// combine.
Masses discount(const Masses& m, float r) { return Masses{r * m.merge, r * m.dontMerge, (1 - r) + r * m.doubt}; }

// K is the conflict, the mass on contradicting pairs, and the rest is scaled back to a sum of 1.
// Merge 0.5 with doubt 0.5 against don't merge 0.5 with doubt 0.5 gives K = 0.25, and each result
// is 0.25 / 0.75, a third.
bool combine(const Masses& a, const Masses& b, Masses& result) {
    const float K = a.dontMerge * b.merge + a.merge * b.dontMerge;
    // Full conflict, or a NaN in K, returns false with the result untouched, so the caller's
    // preset masses stand.
    if (!(K < 1)) return false;
    const float l_fDen = 1 - K;
    result.merge = ((a.merge * b.merge + a.merge * b.doubt) + a.doubt * b.merge) / l_fDen;
    result.dontMerge = ((a.dontMerge * b.dontMerge + a.dontMerge * b.doubt) + a.doubt * b.dontMerge) / l_fDen;
    result.doubt = (a.doubt * b.doubt) / l_fDen;
    return true;
}

// The result runs from 0, certain to merge, to 2, certain not to, and pure doubt gives 1. Shape
// counts only as far as b allows, and border evidence is discounted by a fixed reliability.
float confidence(float c, double q, float b, float s, const Thresholds& colour, const Thresholds& shape,
                 const Thresholds& border) {
    const Masses l_colour = massOfValue(c, colour);
    const Masses l_shape = discount(massOfValue(q, shape), b);
    const Masses l_border = discount(massOfValue(s, border), BORDER_RELIABILITY);
    Masses l_first{FALLBACK_MASS, FALLBACK_MASS, FALLBACK_MASS};
    combine(l_colour, l_shape, l_first);
    Masses l_second;
    float l_fConf = combine(l_first, l_border, l_second) ? (1 - l_second.merge) + l_second.dontMerge : 1;
    if (c != c) l_fConf = 1;  // only c: an empty dominant list of the first region passes
    return l_fConf;
}

// Sizes 100 and 300 in a frame of 10000 pixels at confidence 0.5 give 75 / 10000 * 0.5 = 0.00375,
// so small regions are cheap to merge. The cast comes before the product, which could overflow an
// unsigned.
float sizeWeightedCost(unsigned sa, unsigned sb, unsigned pixels, float confidence) {
    return static_cast<float>(static_cast<double>(sa) * sb / static_cast<double>(sa + sb) /
                              static_cast<double>(pixels) * confidence);
}

float colourValue(const CLUVColorModel& a, const CLUVColorModel& b) {
    double l_dCross = 0;
    for (const LUVComponent* i = a.m_pFirstDominant; i != nullptr; i = i->next)
        for (const LUVComponent* j = b.m_pFirstDominant; j != nullptr; j = j->next)
            l_dCross += i->weight * j->weight * similarityKernel(*i, *j);
    const double l_dChroma = (b.m_dChroma > a.m_dChroma) ? a.m_dChroma : b.m_dChroma;
    return static_cast<float>(COLOUR_SCALE * std::pow(0.5 * (1.0 - l_dChroma / CHROMA_SCALE) *
                                                          (a.m_dSelfSimilarity + b.m_dSelfSimilarity - 2.0 * l_dCross),
                                                      COLOUR_EXPONENT));
}

BoundarySums boundarySums(const M_RSST& engine, const RSSTContour& a, const RSSTContour& b) {
    const int* const* const l_ppMap = engine.m_aRegionMap.getPtr2Array();
    BoundarySums l_sums;
    if (engine.m_pBoundaryCache != nullptr && engine.m_pBoundaryCache->sums(engine, a, b, l_sums)) return l_sums;
    addContour(a, b.m_iLabel, l_ppMap, engine.m_sWidth, engine.m_sHeight, l_sums.m_dOuter, l_sums.m_uiBorderCount,
               l_sums.m_dCommonA);
    addContour(b, a.m_iLabel, l_ppMap, engine.m_sWidth, engine.m_sHeight, l_sums.m_dOuter, l_sums.m_uiBorderCount,
               l_sums.m_dCommonB);
    return l_sums;
}

Evidence linkEvidence(const M_RSST& engine, const M_RSST::RSSTRegion& a, const M_RSST::RSSTRegion& b) {
    const RSSTContour& CA = engine.m_pContours[a.m_iContour];
    const RSSTContour& CB = engine.m_pContours[b.m_iContour];
    const unsigned sa = a.m_uiSize, sb = b.m_uiSize;
    Evidence e;
    e.c = colourValue(engine.m_pLUVModels[a.m_iLUVModel], engine.m_pLUVModels[b.m_iLUVModel]);
    const double compA = compactness(CA.m_fLength, sa);
    const double compB = compactness(CB.m_fLength, sb);
    const BoundarySums l_sums = boundarySums(engine, CA, CB);
    const double compU = compactness(l_sums.m_dOuter, sa + sb);
    e.q = compU / ((compB * sb + compA * sa) / static_cast<double>(sa + sb));
    // The more of the union's boundary lies on the frame border, the less its compactness says.
    e.b = static_cast<float>(clampUnit(1.0 - l_sums.m_uiBorderCount / l_sums.m_dOuter));
    const float l_fMin = (CA.m_fLength > CB.m_fLength) ? CB.m_fLength : CA.m_fLength;
    e.s = static_cast<float>(clampUnit(1.0 - 0.5 * (l_sums.m_dCommonA + l_sums.m_dCommonB) / l_fMin));
    return e;
}

}  // namespace rsst_tbm

double M_RSST::linkCost_TBM(RSSTRegion* first, RSSTRegion* second) {
    const rsst_tbm::Evidence e = rsst_tbm::linkEvidence(*this, *first, *second);
    const float l_fConf = rsst_tbm::confidence(e.c, e.q, e.b, e.s, {m_fColorLow, m_fColorMid, m_fColorHigh},
                                               {m_fShapeLow, m_fShapeMid, m_fShapeHigh},
                                               {m_fBorderLow, m_fBorderMid, m_fBorderHigh});
    return static_cast<double>(rsst_tbm::sizeWeightedCost(first->m_uiSize, second->m_uiSize, m_uiPixelCount, l_fConf));
}

void M_RSST::jointProperties_ColortAndContour(RSSTRegion* absorbed, RSSTRegion* survivor) {
    if (m_pBoundaryCache != nullptr) m_pBoundaryCache->merging(*this, *absorbed, *survivor);
    const int W = m_sWidth, H = m_sHeight;
    int* const* const l_ppMap = m_aRegionMap.getPtr2Array();
    RSSTContour& CS = m_pContours[survivor->m_iContour];
    RSSTContour& CA = m_pContours[absorbed->m_iContour];

    const int r = l_ppMap[CS.m_aiX[0]][CS.m_aiY[0]];
    if (m_pPelLayout != nullptr && m_pPelLayout->covers(*absorbed)) {
        m_pPelLayout->forEachPel(*absorbed, [&](int x, int y) { l_ppMap[x][y] = r; });
    } else {
        for (const RSSTPel* l_pPel = absorbed->m_pFirstPel; l_pPel != nullptr; l_pPel = l_pPel->m_pNext)
            l_ppMap[l_pPel->m_iPixel % W][l_pPel->m_iPixel / W] = r;
    }

    // The points between the two regions have become interior and fall out.
    int l_aiX[CONTOUR_MAX_POINTS], l_aiY[CONTOUR_MAX_POINTS];
    unsigned n = 0;
    for (const RSSTContour* l_pContour : {&CS, &CA}) {
        for (unsigned i = 0; i < l_pContour->m_uiNumberOfPixels && n < CONTOUR_MAX_POINTS; ++i) {
            const int x = l_pContour->m_aiX[i], y = l_pContour->m_aiY[i];
            if (!rsst_stage2::onFrameBorder(x, y, W, H) && rsst_stage2::isInterior(l_ppMap, x, y, l_ppMap[x][y]))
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
        const float l_fCurvature = (n < m_uiContourWindow || !m_bTraceCurvatures) ? 0.25f : contourCurvature(x, y, n);
        const float g = rsst_stage2::onFrameBorder(x, y, W, H)
                            ? 1.0f
                            : rsst_stage2::weightOfMask(rsst_stage2::sameMask(l_ppMap, x, y, l_ppMap[x][y]));
        rsst_stage2::appendPoint(CS, x, y, g, l_fCurvature);
    }

    CLUVColorModel& l_survivorModel = m_pLUVModels[survivor->m_iLUVModel];
    for (const LUVComponent* l_pColour = m_pLUVModels[absorbed->m_iLUVModel].m_pFirstColor; l_pColour != nullptr;
         l_pColour = l_pColour->next)
        l_survivorModel.appendColor(l_pColour->count, l_pColour->L, l_pColour->u, l_pColour->v);
    l_survivorModel.updateDominantColors();

    const double sa = absorbed->m_uiSize, ss = survivor->m_uiSize;
    survivor->m_dL = (sa * absorbed->m_dL + ss * survivor->m_dL) / (ss + sa);
    survivor->m_dU = (sa * absorbed->m_dU + ss * survivor->m_dU) / (ss + sa);
    survivor->m_dV = (sa * absorbed->m_dV + ss * survivor->m_dV) / (ss + sa);
}

// The boundary tables of stage two (m_rsst_fast_boundarytables.h): built from one walk of a
// contour, updated after each merge, and read by the cost in place of the contour walks.
#include "rsst/stage2/m_rsst_fast_boundarytables.h"

#include <cstdint>
#include <initializer_list>

#include "rsst/stage2/m_rsst_stage2_util.h"

namespace bpt {

namespace {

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

bool RSSTBoundaryTables::sums(const M_RSST& engine, const RSSTContour& a, const RSSTContour& b,
                              bpt::tbm::BoundarySums& sums) {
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

void RSSTBoundaryTables::invalidate() {
    for (Table& T : m_tables) T.m_bBuilt = false;
}

RSSTBoundaryTables::Table* RSSTBoundaryTables::tableOfRegion(const M_RSST& engine, int region) {
    if (region < 0 || region >= static_cast<int>(engine.m_sWidth) * engine.m_sHeight) return nullptr;
    const int k = engine.m_pRegions[region].m_iContour;
    return k >= 0 && static_cast<std::size_t>(k) < m_tables.size() ? &m_tables[k] : nullptr;
}

void RSSTBoundaryTables::merging(const M_RSST& engine, const M_RSST::RSSTRegion& absorbed,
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

const RSSTBoundaryTables::Table* RSSTBoundaryTables::tableOf(const M_RSST& engine, const RSSTContour& contour) {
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
void RSSTBoundaryTables::build(const M_RSST& engine, const RSSTContour& contour, Table& table) {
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
        if (bpt::stage2::onFrameBorder(x, y, W, H)) {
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
            while (l_uiLast < table.m_neighbours.size() && table.m_neighbours[l_uiLast].m_iLabel != l_iOther)
                ++l_uiLast;
            if (l_uiLast == table.m_neighbours.size()) table.m_neighbours.push_back(Neighbour{l_iOther, 0.0, 0.0, -1});
        }
        Neighbour& N = table.m_neighbours[l_uiLast];
        N.m_dInner += w;
        N.m_dCommon += bpt::stage2::weightOfMask(~bpt::stage2::sameMask(map, x, y, l_iOther) & 0xffu);
        table.m_aiNextPoint[i] = static_cast<std::int16_t>(N.m_iFirstPoint);
        N.m_iFirstPoint = static_cast<int>(i);
    }
    table.m_bUsable = true;
}

RSSTBoundaryTables::Neighbour& RSSTBoundaryTables::neighbourOf(Table& table, int label) {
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
bool RSSTBoundaryTables::relabel(const M_RSST& engine, const RSSTContour& contour, Table& table) {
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
void RSSTBoundaryTables::refresh(const M_RSST& engine, const RSSTContour& contour, Table& table) {
    const int* const* const map = engine.m_aRegionMap.getPtr2Array();
    for (Neighbour& N : table.m_neighbours) {
        if (N.m_iLabel != table.m_iStaleLabel) continue;
        N.m_dCommon = 0;
        for (int i = N.m_iFirstPoint; i >= 0; i = table.m_aiNextPoint[i]) {
            const int x = contour.m_aiX[i], y = contour.m_aiY[i];
            N.m_dCommon += bpt::stage2::weightOfMask(~bpt::stage2::sameMask(map, x, y, N.m_iLabel) & 0xffu);
        }
    }
}

}  // namespace bpt

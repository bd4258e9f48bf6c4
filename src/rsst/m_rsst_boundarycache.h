#ifndef BPT_RSST_M_RSST_BOUNDARYCACHE_H
#define BPT_RSST_M_RSST_BOUNDARYCACHE_H

// Per-contour tables from which the boundary sums of the stage-two cost (rsst_tbm::boundarySums)
// follow for any neighbour without a walk of the contours. The sums are sums of float weights in
// double; every weight of a contour is a float that is a multiple of 2^-23 and at most 16 (the
// frame-border weight 1 and the length weights of rsst_stage2::weightOfMask), and a contour holds
// at most CONTOUR_MAX_POINTS points, so every partial sum is exact and any order of adding, or
// subtracting, gives the bits of the walk. A contour whose weights break the rule gets no table
// and its links take the walk.
//
// A table reads the region map around its points, so it holds until the next merge: the merge
// driver of stage two owns the cache, points the engine at it (m_pBoundaryCache) only while it
// runs, and the joint properties call invalidate() before they change the map or a contour.
#include <cstddef>
#include <vector>

#include "rsst/m_rsst.h"
#include "rsst/m_rsst_tbm.h"

class RSSTBoundaryCache {
public:
    RSSTBoundaryCache() = default;
    RSSTBoundaryCache(const RSSTBoundaryCache&) = delete;
    RSSTBoundaryCache& operator=(const RSSTBoundaryCache&) = delete;

    // Drops every table: the map or a contour is about to change.
    void invalidate() { ++m_uiGeneration; }

    // The boundary sums of the contours a and b of the engine, from their tables. False when a
    // table cannot serve: the caller walks the contours.
    bool sums(const M_RSST& engine, const RSSTContour& a, const RSSTContour& b, rsst_tbm::BoundarySums& sums);

private:
    // What the points of a contour whose only other 4-neighbour region is m_iLabel add up to.
    struct Neighbour {
        int m_iLabel;
        double m_dInner;   // their weights: boundary of the union with that region no more
        double m_dCommon;  // their common-boundary weights towards that region
    };
    struct Table {
        unsigned m_uiGeneration = 0;
        bool m_bBuilt = false;
        bool m_bUsable = false;
        double m_dTotal = 0;  // the weights of all points
        unsigned m_uiBorder = 0;
        std::vector<Neighbour> m_neighbours;
    };

    const Table* tableOf(const M_RSST& engine, const RSSTContour& contour);
    static void build(const M_RSST& engine, const RSSTContour& contour, Table& table);

    unsigned m_uiGeneration = 0;
    std::vector<Table> m_tables;
};

#endif

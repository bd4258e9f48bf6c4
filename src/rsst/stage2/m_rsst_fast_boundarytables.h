#ifndef BPT_RSST_M_RSST_FAST_BOUNDARYTABLES_H
#define BPT_RSST_M_RSST_FAST_BOUNDARYTABLES_H

// Per-contour tables from which the boundary sums of the stage-two cost (bpt::tbm::boundarySums)
// follow for any neighbour without a walk of the contours. The sums are sums of float weights in
// double; every weight of a contour is a float that is a multiple of 2^-23 and at most 16 (the
// frame-border weight 1 and the length weights of bpt::stage2::weightOfMask), and a contour holds
// at most CONTOUR_MAX_POINTS points, so every partial sum is exact and any order of adding, or
// subtracting, gives the bits of the walk. A contour whose weights break the rule gets no table
// and its links take the walk.
//
// A table reads the region map around its points. When region A merges into region S, A's pixels
// take S's index: the tables of S and A are dropped. In the table of a region X 4-adjacent to A,
// A becomes S among the neighbour regions of every point: points whose only neighbour region was
// A, or A and S, now count towards S. In the table of every region next to S, the common weights
// towards S can change (a diagonal neighbour that was A's is S's now) and are recomputed from the
// points listed under S. Both updates wait until the table is next read. The fast route of
// the stage-two driver owns the tables and hands them to the cost and the joint properties
// (bpt::tbm::linkCost, bpt::tbm::jointProperties); the joint properties call merging() before
// they change the map or a contour.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rsst/m_rsst.h"
#include "rsst/stage2/m_rsst_tbm.h"

namespace bpt {

class RSSTBoundaryTables {
public:
    RSSTBoundaryTables() = default;
    RSSTBoundaryTables(const RSSTBoundaryTables&) = delete;
    RSSTBoundaryTables& operator=(const RSSTBoundaryTables&) = delete;

    // Drops every table.
    void invalidate();

    // Region `absorbed` of the engine is about to merge into its neighbour `survivor`, before the
    // map and the survivor's contour change: drops or marks the tables that the merge changes.
    // Reads the adjacency lists of both regions, as they are before the merge.
    void merging(const M_RSST& engine, const M_RSST::RSSTRegion& absorbed, const M_RSST::RSSTRegion& survivor);

    // The boundary sums of the contours a and b of the engine, from their tables. False when a
    // table cannot serve: the caller walks the contours.
    bool sums(const M_RSST& engine, const RSSTContour& a, const RSSTContour& b, bpt::tbm::BoundarySums& sums);

private:
    // What the points of a contour whose only other 4-neighbour region is m_iLabel add up to.
    struct Neighbour {
        int m_iLabel;
        double m_dInner;    // their weights: boundary of the union with that region no more
        double m_dCommon;   // their common-boundary weights towards that region
        int m_iFirstPoint;  // the first of them; m_aiNextPoint chains the others
    };
    struct Table {
        bool m_bBuilt = false;
        bool m_bUsable = false;
        bool m_bStale = false;  // the common weights towards m_iStaleLabel need recomputing
        int m_iStaleLabel = 0;
        bool m_bRelabel = false;  // m_iRelabelFrom has merged into m_iStaleLabel
        int m_iRelabelFrom = 0;
        // Points with more than one other 4-neighbour region: outer for every union, until merges
        // leave them only one.
        std::vector<std::int16_t> m_aiCrossings;
        double m_dTotal = 0;  // the weights of all points
        unsigned m_uiBorder = 0;
        std::vector<Neighbour> m_neighbours;
        std::vector<std::int16_t> m_aiNextPoint;  // per point, the next one under the same neighbour, or -1
    };

    const Table* tableOf(const M_RSST& engine, const RSSTContour& contour);
    Table* tableOfRegion(const M_RSST& engine, int region);
    static void build(const M_RSST& engine, const RSSTContour& contour, Table& table);
    static void refresh(const M_RSST& engine, const RSSTContour& contour, Table& table);
    static bool relabel(const M_RSST& engine, const RSSTContour& contour, Table& table);
    static Neighbour& neighbourOf(Table& table, int label);

    std::vector<Table> m_tables;
};

}  // namespace bpt

#endif

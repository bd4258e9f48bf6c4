#ifndef BPT_RSST_M_RSST_FAST_COMPACTGRAPH_PREFETCH_H
#define BPT_RSST_M_RSST_FAST_COMPACTGRAPH_PREFETCH_H

// The compact graph's prefetch schedule, inlined into its merge step (m_rsst_fast_compactgraph.cpp).
// A merge at photo scale waits for memory far more than it computes, so it asks ahead for what
// comes next, in three strands:
// - the re-costing of a link (prefetchRecost): the neighbour's colour and the heap entries around
//   the link, asked for while the lists are stamped and handed over;
// - the look-ahead (lookAhead): the next merge's two likely links, followed stage by stage
//   (LookAheadStage) while the current merge works;
// - the way of the next top removal (followPath): followed from the root in steps of
//   PATH_LEVELS_AFTER_HAND_OVER, PATH_LEVELS_AFTER_RECOSTING and, in the next merge,
//   PATH_LEVELS_AFTER_STAMPING levels, each step fetching the three levels below where it stops.
// The sift down fetches the entries two and three levels below its position (see siftDown). None
// of it changes a value: only addresses are derived from what is read here.
#include <cstddef>
#include <cstdint>

#include "rsst/stage1/compactgraph/m_rsst_fast_compactgraph.h"

namespace bpt::compact {

// Levels of the way of the next top removal followed at each point of a merge.
constexpr unsigned PATH_LEVELS_AFTER_HAND_OVER = 13;  // the top is gone: from the root
constexpr unsigned PATH_LEVELS_AFTER_RECOSTING = 3;
constexpr unsigned PATH_LEVELS_AFTER_STAMPING = 3;  // in the next merge, before its removal

// The lines that re-costing a link at heap position k to the region neighbour reads: the
// neighbour's colour, the link's heap entry, its parent, and its children for a sift down.
// Always inlined: a call that only prefetches has no effect the compiler must keep.
__attribute__((always_inline)) inline void Graph::prefetchRecost(int neighbour, unsigned k) const {
    __builtin_prefetch(&m_pColours[neighbour]);
    __builtin_prefetch(&m_pHeap[k / 2]);
    __builtin_prefetch(&m_pHeap[k]);
    if (2 * static_cast<std::size_t>(k) <= nlink) __builtin_prefetch(&m_pHeap[2 * static_cast<std::size_t>(k)]);
}

// The next merge's removal of the top sifts down the way of the cheaper children from the
// root, whose deepest levels lie in memory that no cache holds. That way is followed here in
// stages while the current merge works, a few levels each time, and the entries of the three
// levels below the last one reached are fetched for the next stage, so that the removal
// finds the whole way in the caches. Only reads; a way that the merge changes in between is
// followed as it then stands.
__attribute__((always_inline)) inline void Graph::followPath(unsigned levels) {
    std::size_t k = m_uiPath;
    if (k == 0) return;
    const std::size_t n = nlink;
    for (unsigned i = 0; i < levels; ++i) {
        const std::size_t j = 2 * k;
        if (j >= n) {
            m_uiPath = 0;
            return;
        }
        k = j + (m_pHeap[j].m_dCost > m_pHeap[j + 1].m_dCost);
    }
    // The three levels below: one entry, then the two lines of four entries each.
    if (2 * k <= n) __builtin_prefetch(&m_pHeap[2 * k]);
    if (4 * k <= n) __builtin_prefetch(&m_pHeap[4 * k]);
    if (8 * k <= n) {
        __builtin_prefetch(&m_pHeap[8 * k]);
        if (8 * k + 4 <= n) __builtin_prefetch(&m_pHeap[8 * k + 4]);
    }
    m_uiPath = static_cast<unsigned>(k);
}

// In four out of five merges the next merge takes a link that sits just below the top of the heap
// when the current merge starts. The data that merge reads is a chain of dependent loads (link,
// regions, adjacency arrays, their links), so it is fetched one stage at a time while the current
// merge works: the first stage picks the two candidates and fetches their links, each later stage
// follows what the previous one fetched. Only addresses are derived from what is read here; whatever
// the current merge changes in between, nothing read here is used otherwise.
inline void Graph::lookAhead(LookAheadStage stage) {
    if (stage == PICK_CANDIDATES) {
        m_uiAheadCount = 0;
        for (unsigned p = 2; p <= 3 && p <= nlink; ++p) {
            const unsigned l_uiLink = m_pHeap[p].m_uiLink;
            m_auiAhead[m_uiAheadCount++] = l_uiLink;
            __builtin_prefetch(&m_pLinks[l_uiLink]);
        }
        return;
    }
    for (unsigned c = 0; c < m_uiAheadCount; ++c) {
        const Link& l_link = m_pLinks[m_auiAhead[c]];
        for (const int r : {l_link.m_iFirst, l_link.m_iSecond}) {
            const Region& l_region = m_pRegions[r];
            if (stage == CANDIDATE_REGIONS) {
                __builtin_prefetch(&m_pColours[r]);
                __builtin_prefetch(&l_region);
            } else if (stage == CANDIDATE_LISTS) {
                __builtin_prefetch(&m_puiLists[l_region.m_uiBegin]);
            } else {
                // The first entries only: a region of a flat area lists thousands.
                constexpr std::uint32_t AHEAD_ENTRIES = 32;
                const std::uint32_t* const l_puiList = m_puiLists + l_region.m_uiBegin;
                for (std::uint32_t i = 0; i < l_region.m_uiLength && i < AHEAD_ENTRIES; ++i) {
                    __builtin_prefetch(&m_pLinks[l_puiList[i] & ENTRY_LINK]);
                    __builtin_prefetch(&m_puiHeapPos[l_puiList[i] & ENTRY_LINK]);
                }
            }
        }
    }
}

}  // namespace bpt::compact

#endif

#ifndef BPT_RSST_M_RSST_FAST_COMPACTGRAPH_HEAP_H
#define BPT_RSST_M_RSST_FAST_COMPACTGRAPH_HEAP_H

// The compact graph's link heap, inlined into its merge step (m_rsst_fast_compactgraph.cpp; the
// construction costs its links with it): the engine's rsst_upHeapLPA, rsst_siftLink,
// rsst_siftDownLink and rsst_recostLink with each link's cost kept next to it in the heap entry,
// and the stage-one cost of a link.
//
// The heap stays flat, entry k at position k. Two siblings share a cache line, and so do the
// four grandchildren that a sift down asks for ahead, so a sift reads one new line a level below
// the levels that the caches hold. A blocked layout of the same positions (subtrees of seven
// levels a page, siblings kept together) reads no fewer lines with 16-byte entries, and its
// mapping from position to entry lengthens every step of a sift: on the 1 MP kite it missed as
// often per merge (tools/dev/stageone_merges.cpp under cachegrind) and merged about 1.35 times as
// slowly. Huge pages under the graph's blocks saved nothing measurable either. The largest source
// of misses in a sift is the write of each moved link's heap position, which no heap layout
// changes.
#include <algorithm>
#include <cstddef>

#include "rsst/stage1/compactgraph/m_rsst_fast_compactgraph.h"
#include "rsst/stage1/m_rsst_stage1_shared.h"

namespace bpt::compact {

__attribute__((always_inline)) inline void Graph::recost(unsigned link) {
    const Link& l_link = m_pLinks[link];
    const unsigned k = m_puiHeapPos[link];
    const double c = cost(l_link);
    if (c != c) m_bCostsOrdered = false;
    // With every cost ordered, the parent costs at most the old cost and the children at least
    // that much. Only a cheaper link can then rise, exactly when its parent now costs more; in
    // every other case sifting down moves it as far as the engine's comparisons would (not at
    // all when its cost did not grow). One branch that no predictor guesses instead of two.
    if (!m_bCostsOrdered) {
        siftLink(k, link, c);
    } else if (m_pHeap[k / 2].m_dCost > c) {
        m_pHeap[k].m_dCost = c;
        upHeap(k);
    } else {
        // Most links stay where they are, and half of them are leaves: whether k has children is
        // as hard to guess as which child is cheaper. Positions past the last entry read as the
        // entry after it, whose cost removeFromHeap keeps at +inf: the cheaper child then comes
        // without a branch, and a leaf compares as a link that cannot sink. (Any other value
        // there would only send the link to the full sift down, which finds the same place.)
        const std::size_t l_uiEnd = static_cast<std::size_t>(nlink) + 1;
        const std::size_t l_uiLeft = std::min(2 * static_cast<std::size_t>(k), l_uiEnd);
        const std::size_t l_uiRight = std::min(2 * static_cast<std::size_t>(k) + 1, l_uiEnd);
        const double l_dLeft = m_pHeap[l_uiLeft].m_dCost, l_dRight = m_pHeap[l_uiRight].m_dCost;
        const double l_dChild = l_dLeft > l_dRight ? l_dRight : l_dLeft;
        if (l_dChild >= c)
            m_pHeap[k].m_dCost = c;
        else
            siftDown(k, link, c);
    }
}

inline void Graph::removeFromHeap(unsigned link) {
    const unsigned p = m_puiHeapPos[link];
    const HeapEntry l_last = m_pHeap[nlink];
    m_pHeap[nlink].m_dCost = POSITIVE_INFINITY;  // the entry after the last one, see recost()
    --nlink;
    if (p <= nlink) siftLink(p, l_last.m_uiLink, l_last.m_dCost);
    m_puiHeapPos[link] = 0;
}

// The heap and link pointers are copied into locals: the stores of a sift could otherwise alias
// the members and force a reload of both pointers at every level.
inline unsigned Graph::upHeap(unsigned k) {
    HeapEntry* const l_pHeap = m_pHeap;
    unsigned* const l_puiPos = m_puiHeapPos;
    const HeapEntry l_entry = l_pHeap[k];
    while (l_pHeap[k / 2].m_dCost > l_entry.m_dCost) {
        const HeapEntry l_parent = l_pHeap[k / 2];
        l_pHeap[k] = l_parent;
        l_puiPos[l_parent.m_uiLink] = k;
        k /= 2;
    }
    l_pHeap[k] = l_entry;
    l_puiPos[l_entry.m_uiLink] = k;
    return k;
}

inline unsigned Graph::siftLink(unsigned k, unsigned link, double c) {
    m_pHeap[k].m_uiLink = link;
    m_puiHeapPos[link] = k;
    if (m_pHeap[k / 2].m_dCost > c) {
        m_pHeap[k].m_dCost = c;
        return upHeap(k);
    }
    return siftDown(k, link, c);
}

inline unsigned Graph::siftDown(unsigned k, unsigned link, double c) {
    HeapEntry* const l_pHeap = m_pHeap;
    unsigned* const l_puiPos = m_puiHeapPos;
    const unsigned l_uiStart = k;
    const unsigned l_uiCount = nlink;
    const unsigned l_uiHalf = l_uiCount / 2;
    while (k <= l_uiHalf) {
        unsigned j = 2 * k;
        // A sift down follows a chain of dependent loads, one level at a time. The entries two
        // and three levels below k (16 bytes each, four to a cache line) are the candidates of
        // the next levels: asking for them now keeps three levels in flight (the sift-down depth
        // of the prefetch schedule, m_rsst_fast_compactgraph_prefetch.h). Written out here: a
        // helper that only prefetches has no effect the compiler must keep.
        const std::size_t l_uiGrandchildren = 4 * static_cast<std::size_t>(k);
        if (l_uiGrandchildren <= l_uiCount) {
            __builtin_prefetch(&l_pHeap[l_uiGrandchildren]);
            if (2 * l_uiGrandchildren <= l_uiCount) __builtin_prefetch(&l_pHeap[2 * l_uiGrandchildren]);
            if (2 * l_uiGrandchildren + 4 <= l_uiCount) __builtin_prefetch(&l_pHeap[2 * l_uiGrandchildren + 4]);
        }
        // The cheaper child, the left one on equal costs; chosen without a branch, since which
        // child wins is a coin toss that no predictor guesses. The entry after the last one
        // exists, so both children can always be read.
        const bool l_bRight = (j < l_uiCount) & (l_pHeap[j].m_dCost > l_pHeap[j + 1].m_dCost);
        j += l_bRight;
        const HeapEntry l_child = l_pHeap[j];
        if (l_child.m_dCost >= c) break;
        l_pHeap[k] = l_child;
        l_puiPos[l_child.m_uiLink] = k;
        k = j;
    }
    l_pHeap[k] = HeapEntry{c, link};
    if (k != l_uiStart) l_puiPos[link] = k;
    return k;
}

inline double Graph::cost(const Link& link) const {
    const Colour& a = m_pColours[link.m_iFirst];
    const Colour& b = m_pColours[link.m_iSecond];
    return bpt::stage1::colourAndSizeCost(a.m_dL - b.m_dL, a.m_dU - b.m_dU, a.m_dV - b.m_dV, a.m_uiSize, b.m_uiSize);
}

}  // namespace bpt::compact

#endif

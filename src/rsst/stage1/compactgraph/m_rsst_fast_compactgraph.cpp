// Stage one on the compact graph: the merge step and the hand-over to the engine's blocks. The heap
// (m_rsst_fast_compactgraph_heap.h) and the prefetch schedule (m_rsst_fast_compactgraph_prefetch.h)
// are inlined here, into the merge step they serve; the construction, the tiling, the list arena
// and the renumbering have sources of their own.
#include "rsst/stage1/compactgraph/m_rsst_fast_compactgraph.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "common/errormsg.h"
#include "common/memory.h"
#include "common/parallel.h"
#include "common/progress_cadence.h"
#include "rsst/stage1/compactgraph/m_rsst_fast_compactgraph_heap.h"
#include "rsst/stage1/compactgraph/m_rsst_fast_compactgraph_prefetch.h"
#include "rsst/stage1/m_rsst_stage1_shared.h"

namespace bpt::compact {

void Graph::mergeTo(unsigned target) {
    if (target >= nreg) return;
    if (m_pTree == nullptr) {
        mergeDownTo<false>(target);
        return;
    }
    // The parents of the children and the joints of the pel lists that the merges leave for later
    // are written here, in one pass over the new nodes, also when a merge throws.
    const int l_iFirstNode = m_pTree->m_iNumberOfNodes;
    struct Completion {
        Graph& graph;
        int first;
        bool cancelled = false;
        ~Completion() {
            // A cancel throws the whole tree away: nothing is left to complete, and the caller
            // hears the throw sooner.
            if (cancelled) return;
            // After a throw the tree's parents are still written; the pel lists only if their
            // block can still be had.
            try {
                graph.allocatePels();
            } catch (...) {
            }
            // The listener hears this pass only on the way out of merging, not while a throw
            // (its cancel among them) unwinds.
            graph.completeMergeNodes(first, std::uncaught_exceptions() == 0);
        }
    } l_completion{*this, l_iFirstNode};
    try {
        mergeDownTo<true>(target);
        // The pel block is allocated here, where a failure can still be raised.
        allocatePels();
    } catch (const CancelledError&) {
        l_completion.cancelled = true;
        throw;
    }
}

template <bool WITH_TREE>
void Graph::mergeDownTo(unsigned target) {
    // With a listener the merges run in batches, each followed by a report; without, in one. A
    // batch also ends when the listener is due to hear again: merges of regions with long lists
    // (drifting flat areas) take long enough to let it wait for seconds otherwise. The clock is
    // read every 16 merges, or after every merge while they are slow.
    const bool l_bBatches = m_rProgress.active();
    const unsigned l_uiStart = nreg;
    bpt::progress::Cadence<16> l_cadence;
    while (nreg > target) {
        const unsigned l_uiStop =
            l_bBatches && nreg - target > bpt::progress::MERGES ? nreg - bpt::progress::MERGES : target;
        while (nreg > l_uiStop) {
            if (nreg <= m_uiTidyAt) tidy();
            mergeCheapest<WITH_TREE>();
            if (l_bBatches && l_cadence.due(m_rProgress)) break;
        }
        m_rProgress.report(static_cast<double>(l_uiStart - nreg) / (l_uiStart - target));
    }
}

// Between merges, every so often: the renumbering when it is due, and the heap's entries past
// the last one but the one that reads as +inf go back to the system. Merging never reads them
// again (the heap only shrinks), while the tree and the list room it fills grow.
void Graph::tidy() {
    if (nreg <= m_uiCompactAt) compact();
    m_heapBlock.releaseFrom(static_cast<std::size_t>(nlink) + 2, sizeof(HeapEntry));
    m_uiReleaseAt = nreg > m_uiReleaseStep ? nreg - m_uiReleaseStep : 0;
    m_uiTidyAt = std::max(m_uiCompactAt, m_uiReleaseAt);
}

// A merge node holds, until this pass, the pel whose successor is to be set in its x and that
// successor in its y; the pass puts -1 back. It must not stop half way: with heard, it lets the
// listener hear the last fraction when due every 2^16 nodes and keeps a cancel for the next report.
void Graph::completeMergeNodes(int first, bool heard) {
    constexpr int HEARD_EVERY = (1 << 16) - 1;
    STreeNode* const l_pNodes = m_pTree->m_pNodes;
    for (int t = first; t < m_pTree->m_iNumberOfNodes; ++t) {
        if (heard && ((t - first) & HEARD_EVERY) == HEARD_EVERY) m_rProgress.keepAlive();
        STreeNode& l_node = l_pNodes[t];
        l_pNodes[l_node.firstChild].parent = t;
        l_pNodes[l_node.secondChild].parent = t;
        if (m_pPL != nullptr) m_pPL[l_node.x].m_pNext = &m_pPL[l_node.y];
        l_node.x = -1;
        l_node.y = -1;
    }
}

template <bool WITH_TREE>
void Graph::mergeCheapest() {
    lookAhead(PICK_CANDIDATES);
    const Link& l_link = m_pLinks[m_pHeap[1].m_uiLink];
    const int a = l_link.m_iFirst;   // survives
    const int b = l_link.m_iSecond;  // is absorbed
    Colour& A = m_pColours[a];
    Colour& B = m_pColours[b];
    const double sa = B.m_uiSize, ss = A.m_uiSize;
    const Colour l_joint{bpt::stage1::jointMean(ss, A.m_dL, sa, B.m_dL), bpt::stage1::jointMean(ss, A.m_dU, sa, B.m_dU),
                         bpt::stage1::jointMean(ss, A.m_dV, sa, B.m_dV), A.m_uiSize + B.m_uiSize};
    // Whether the joint mean equals the survivor's old mean, and the absorbed region's. (Equal
    // values give equal differences, whatever the sign of a zero.)
    const bool l_bColourKept = l_joint.m_dL == A.m_dL && l_joint.m_dU == A.m_dU && l_joint.m_dV == A.m_dV;
    const bool l_bColourTaken = l_joint.m_dL == B.m_dL && l_joint.m_dU == B.m_dU && l_joint.m_dV == B.m_dV;
    // The merged region normally stays in the survivor's slot. It takes over the absorbed
    // region's slot instead when that lists far more links and its colour is the merged one, so
    // that the links between regions of the same colour there need nothing (see
    // updateLinksTaken).
    const bool l_bTakeOver = m_bFlatShortcuts && l_bColourTaken && takeOverCheaper(b, a);
    if (l_bTakeOver) {
        B = l_joint;
        A.m_uiSize = 0;
    } else {
        A = l_joint;
        B.m_uiSize = 0;
    }

    Region& l_survivor = m_pRegions[a];
    Region& l_absorbed = m_pRegions[b];
    int l_iTreeNode = -1;
    if (WITH_TREE) {
        // The node of the merge, as appendMergeNode writes it, but for the two writes far from
        // here that nothing reads before the merging ends: the children's parent and the joint
        // of the two pel lists. The node carries the joint until completeMergeNodes() writes
        // both; a merge then issues fewer stores that miss the caches.
        l_iTreeNode = m_pTree->m_iNumberOfNodes++;
        m_pTree->m_pNodes[l_iTreeNode] = STreeNode{l_absorbed.m_iTreeNode,
                                                   l_survivor.m_iTreeNode,
                                                   -1,
                                                   l_survivor.m_iLastPel,
                                                   l_absorbed.m_iFirstPel,
                                                   LABEL_NONE,
                                                   -1};
    } else {
        m_pPL[l_survivor.m_iLastPel].m_pNext = &m_pPL[l_absorbed.m_iFirstPel];
    }
    if (l_bTakeOver) {
        if (WITH_TREE) l_absorbed.m_iTreeNode = l_iTreeNode;
        l_absorbed.m_iFirstPel = l_survivor.m_iFirstPel;
        // The survivor's slot, now dead, takes the absorbed region's number for the removed links.
        std::swap(m_puiOriginalSlot[a], m_puiOriginalSlot[b]);
        updateLinksTaken(b, a, l_bColourKept, l_bColourTaken);
    } else {
        if (WITH_TREE) l_survivor.m_iTreeNode = l_iTreeNode;
        l_survivor.m_iLastPel = l_absorbed.m_iLastPel;
        updateLinks(b, a, l_bColourKept, l_bColourTaken);
    }
    --nreg;
}

// The engine's rsst_updateLinks on arrays. The survivor's array is made big enough for the
// absorbed region's links first, so that handing them over never moves it. colourKept tells
// whether the survivor's new mean colour is its old one, colourTaken whether it is the absorbed
// region's.
void Graph::updateLinks(int absorbed, int survivor, bool colourKept, bool colourTaken) {
    Region& A = m_pRegions[absorbed];
    Region& S = m_pRegions[survivor];
    makeRoom(S, A.m_uiLength, true);
    const std::uint32_t* const l_puiAbsorbed = m_puiLists + A.m_uiBegin;

    // Every link record and heap position of both lists is needed below: ask for all of them
    // at once (of the survivor's, those that stamping reads).
    for (std::uint32_t i = 0; i < A.m_uiLength; ++i) {
        const std::uint32_t l_uiLink = l_puiAbsorbed[i] & ENTRY_LINK;
        __builtin_prefetch(&m_pLinks[l_uiLink]);
        __builtin_prefetch(&m_puiHeapPos[l_uiLink]);
    }
    const bool l_bSkipEqual = m_bFlatShortcuts && colourKept;
    const bool l_bStamp = !l_bSkipEqual || stampCheaper(A, absorbed, S);
    const std::uint32_t* const l_puiSurvivor = m_puiLists + S.m_uiBegin;
    if (l_bStamp) {
        for (std::uint32_t i = 0; i < S.m_uiLength; ++i) {
            const std::uint32_t l_uiLink = l_puiSurvivor[i] & ENTRY_LINK;
            __builtin_prefetch(&m_pLinks[l_uiLink]);
            __builtin_prefetch(&m_puiHeapPos[l_uiLink]);
        }
    }

    // Stamp every region named by a live link of the survivor's list: a link of the absorbed
    // region to one of them is a duplicate. (A removed link it still lists names only the
    // survivor and an absorbed region, which no live link of the absorbed region names.) The
    // colours and heap entries that the re-costing below reads are fetched on the way.
    const unsigned l_uiStamp = ++m_uiMergeStamp;
    if (l_bStamp) {
        for (std::uint32_t i = 0; i < S.m_uiLength; ++i) {
            const std::uint32_t l_uiEntry = l_puiSurvivor[i];
            if ((l_uiEntry & ENTRY_REMOVED) != 0) continue;
            const std::uint32_t l_uiLink = l_uiEntry & ENTRY_LINK;
            const Link& l_link = m_pLinks[l_uiLink];
            m_puiMark[l_link.m_iFirst] = l_uiStamp;
            m_puiMark[l_link.m_iSecond] = l_uiStamp;
            if (!l_bSkipEqual || (l_uiEntry & ENTRY_EQUAL) == 0)
                prefetchRecost(l_link.m_iFirst ^ l_link.m_iSecond ^ survivor, m_puiHeapPos[l_uiLink]);
        }
    }
    lookAhead(CANDIDATE_REGIONS);
    followPath(PATH_LEVELS_AFTER_STAMPING);

    // Hand the absorbed region's links to the survivor, or drop those the survivor already has
    // (the merged link itself names the survivor, so it is dropped here too). A dropped link
    // stays listed, as removed, by its other region.
    const bool l_bSkipEqualHandedOver = m_bFlatShortcuts && colourTaken;
    std::uint32_t l_uiHandedOver = 0;
    // Which way both arrays run stays the same through the loop (see fromFront() and pushEntry()).
    const bool l_bAbsorbedForward = A.m_uiFrontFirst != 0;
    const bool l_bPushBelow = S.m_uiFrontFirst != 0;
    const bool l_bPlaces = keepsPlaces(S);
    const std::uint32_t l_uiAbsorbedLength = A.m_uiLength;
    for (std::uint32_t k = 0; k < l_uiAbsorbedLength; ++k) {
        const std::uint32_t l_uiEntry = l_puiAbsorbed[l_bAbsorbedForward ? k : l_uiAbsorbedLength - 1 - k];
        const std::uint32_t l_uiLink = l_uiEntry & ENTRY_LINK;
        if ((l_uiEntry & ENTRY_REMOVED) != 0 || m_puiHeapPos[l_uiLink] == 0) continue;
        Link& l_link = m_pLinks[l_uiLink];
        const int l_iNeighbour = l_link.m_iFirst != absorbed ? l_link.m_iFirst : l_link.m_iSecond;
        const bool l_bDuplicate = l_bStamp ? m_puiMark[l_iNeighbour] == l_uiStamp
                                           : l_iNeighbour == survivor || linkTo(l_iNeighbour, survivor) != 0;
        if (l_bDuplicate) {
            removeFromHeap(l_uiLink);
            // The flag lets the neighbour's list skip the link without looking it up; a link
            // without it is looked up there anyway (both arrays have the same colour flag).
            if ((l_uiEntry & ENTRY_EQUAL) != 0) entryOf(l_uiLink, l_iNeighbour) = l_uiLink | ENTRY_REMOVED;
        } else {
            const unsigned l_uiSide = l_link.m_iSecond == absorbed ? 1 : 0;
            if (l_uiSide == 1)
                l_link.m_iSecond = survivor;
            else
                l_link.m_iFirst = survivor;
            if (!l_bSkipEqualHandedOver || (l_uiEntry & ENTRY_EQUAL) == 0)
                prefetchRecost(l_iNeighbour, m_puiHeapPos[l_uiLink]);
            // pushEntry(S, l_uiEntry, true) and notePlace() with the tests above.
            const std::uint32_t l_uiIndex = l_bPushBelow ? --S.m_uiBegin : S.m_uiBegin + S.m_uiLength;
            ++S.m_uiLength;
            m_puiLists[l_uiIndex] = l_uiEntry;
            if (l_bPlaces) placeOf(l_uiLink, l_uiSide) = l_uiIndex - S.m_uiOrigin;
            ++l_uiHandedOver;
        }
    }
    freeList(A.m_uiBlock, A.m_uiClass);
    A.m_uiLength = 0;
    lookAhead(CANDIDATE_LISTS);
    // The top is gone: the way of the next removal starts at the root. Its first levels are in
    // the caches.
    m_uiPath = 1;
    followPath(PATH_LEVELS_AFTER_HAND_OVER);

    recostListed(survivor, l_uiHandedOver, l_bSkipEqualHandedOver, l_bSkipEqual);
    lookAhead(CANDIDATE_LIST_LINKS);
    followPath(PATH_LEVELS_AFTER_RECOSTING);
}

// The merge for an absorbed region A that lists far more links than the survivor S: the merged
// region is S (S's number towards the engine, A's node the first child in the tree), but it
// takes over A's slot and array, so that only S's links are handed over. The engine's survivor list
// would be A's links, without the duplicates, in reverse order, then S's links: A's array read
// the other way round, with S's live links put behind it. The duplicates are the links of A to S
// and to S's neighbours, found from S's side and removed in the order of A's list, as the
// engine's walk of A's list removes them.
void Graph::updateLinksTaken(int absorbed, int survivor, bool colourKept, bool colourTaken) {
    Region& A = m_pRegions[absorbed];
    Region& S = m_pRegions[survivor];
    // The absorbed region's links to the survivor's neighbours, the merged link among them.
    std::vector<std::uint32_t>& l_duplicates = m_duplicates;
    l_duplicates.clear();
    for (std::uint32_t i = 0; i < S.m_uiLength; ++i) {
        const std::uint32_t l_uiEntry = m_puiLists[S.m_uiBegin + i];
        if ((l_uiEntry & ENTRY_REMOVED) != 0 || m_puiHeapPos[l_uiEntry & ENTRY_LINK] == 0) continue;
        const Link& l_link = m_pLinks[l_uiEntry & ENTRY_LINK];
        const int l_iNeighbour = l_link.m_iFirst ^ l_link.m_iSecond ^ survivor;
        const int l_iLink =
            l_iNeighbour == absorbed ? static_cast<int>(l_uiEntry & ENTRY_LINK) : linkTo(l_iNeighbour, absorbed);
        if (l_iLink != 0) l_duplicates.push_back(static_cast<std::uint32_t>(l_iLink));
    }
    // In the order of the absorbed region's list: by position in its array (places may wrap
    // around), decreasing unless its front is its first entry.
    const auto l_placeInAbsorbed = [&](std::uint32_t link) { return indexOf(link, absorbed) - A.m_uiBegin; };
    const bool l_bFrontFirst = A.m_uiFrontFirst != 0;
    std::sort(l_duplicates.begin(), l_duplicates.end(), [&](std::uint32_t x, std::uint32_t y) {
        return l_bFrontFirst ? l_placeInAbsorbed(x) < l_placeInAbsorbed(y)
                             : l_placeInAbsorbed(x) > l_placeInAbsorbed(y);
    });
    lookAhead(CANDIDATE_REGIONS);
    for (const std::uint32_t l_uiLink : l_duplicates) {
        Link& l_link = m_pLinks[l_uiLink];
        const int l_iNeighbour = l_link.m_iFirst ^ l_link.m_iSecond ^ absorbed;
        removeFromHeap(l_uiLink);
        entryOf(l_uiLink, l_iNeighbour) = l_uiLink | ENTRY_REMOVED;
        entryOf(l_uiLink, absorbed) = l_uiLink | ENTRY_PURGED;  // never handed over
        // Still listed by the neighbour, it names the absorbed region: the survivor's old slot
        // carries that region's number now.
        if (l_iNeighbour == survivor) continue;
        if (l_link.m_iFirst == absorbed)
            l_link.m_iFirst = survivor;
        else
            l_link.m_iSecond = survivor;
    }
    m_uiPath = 1;
    followPath(PATH_LEVELS_AFTER_HAND_OVER);

    // A's array read the other way round, then S's live links behind it, renamed to A's slot.
    const std::uint32_t l_uiTaken = A.m_uiLength;
    A.m_uiFrontFirst = l_bFrontFirst ? 0 : 1;
    makeRoom(A, S.m_uiLength, false);
    for (std::uint32_t k = 0; k < S.m_uiLength; ++k) {
        const std::uint32_t l_uiEntry = m_puiLists[fromFront(S, k)];
        if ((l_uiEntry & ENTRY_REMOVED) != 0 || m_puiHeapPos[l_uiEntry & ENTRY_LINK] == 0) continue;
        Link& l_link = m_pLinks[l_uiEntry & ENTRY_LINK];
        const unsigned l_uiSide = l_link.m_iFirst == survivor ? 0 : 1;
        if (l_uiSide == 0)
            l_link.m_iFirst = absorbed;
        else
            l_link.m_iSecond = absorbed;
        notePlace(l_uiEntry & ENTRY_LINK, absorbed, pushEntry(A, l_uiEntry, false));
    }
    freeList(S.m_uiBlock, S.m_uiClass);
    S.m_uiLength = 0;
    lookAhead(CANDIDATE_LISTS);

    recostListed(absorbed, l_uiTaken, m_bFlatShortcuts && colourTaken, m_bFlatShortcuts && colourKept);
    lookAhead(CANDIDATE_LIST_LINKS);
    followPath(PATH_LEVELS_AFTER_RECOSTING);
}

// Re-costs the links of a region that has just survived a merge, from the front of its list,
// and marks the removed ones it lists as dropped from it: re-costing never removes a link, so
// this gives the order of dropping them first. A link whose regions had the same colour, in the
// first part of the list (the links that came from the region whose colour the merged region
// kept, with skipFirstPart) or in the rest (with skipRest), still costs 0 and needs nothing
// while every cost is ordered (see the head of the header). A re-costed link's colour flag is
// brought up to date in both arrays.
void Graph::recostListed(int region, std::uint32_t firstPart, bool skipFirstPart, bool skipRest) {
    if (!m_bCostsOrdered || (!skipFirstPart && !skipRest)) {
        recostEvery(region);
        return;
    }
    Region& R = m_pRegions[region];
    std::uint32_t* const l_puiList = m_puiLists + R.m_uiBegin;
    const std::uint32_t l_uiLength = R.m_uiLength;
    const bool l_bForward = R.m_uiFrontFirst != 0;
    std::uint32_t l_uiPurged = 0;  // dropped before, or now
    for (std::uint32_t k = 0; k < l_uiLength; ++k) {
        std::uint32_t& l_uiEntry = l_puiList[l_bForward ? k : l_uiLength - 1 - k];
        if ((l_uiEntry & ENTRY_EQUAL) != 0 && (k < firstPart ? skipFirstPart : skipRest) && m_bCostsOrdered) {
            if ((l_uiEntry & ENTRY_PURGED) == ENTRY_PURGED) ++l_uiPurged;
            // Past the entries that need nothing (a flat area's region lists thousands in a row).
            constexpr std::uint32_t RUN = 16;
            const std::uint32_t l_uiEnd = k < firstPart ? firstPart : l_uiLength;
            if (l_uiEnd - k > RUN) k = skipEqualEntries(R, k + 1, l_uiEnd, l_uiPurged) - 1;
            continue;
        }
        if ((l_uiEntry & ENTRY_PURGED) == ENTRY_PURGED) {
            ++l_uiPurged;
            continue;
        }
        if ((l_uiEntry & ENTRY_REMOVED) != 0 ||
            m_puiHeapPos[l_uiEntry & ENTRY_LINK] == 0) {  // the latter without the flag
            l_uiEntry |= ENTRY_PURGED;
            ++l_uiPurged;
            continue;
        }
        recostEntry(l_uiEntry, region);
    }
    // A short array is packed at once, as the engine's list is; a long one once half of it is
    // dropped links.
    constexpr std::uint32_t SHORT_LIST = 64;
    if (l_uiPurged != 0 && (R.m_uiLength <= SHORT_LIST || 2 * l_uiPurged >= R.m_uiLength)) packList(region);
}

// recostListed() where no link can be skipped, the common case of a merge whose colour is new:
// the removed links leave the array first, in one pass without a branch per entry (which links
// were removed is a coin toss), then every link left is re-costed from the front of the list.
void Graph::recostEvery(int region) {
    Region& R = m_pRegions[region];
    std::uint32_t* const l_puiList = m_puiLists + R.m_uiBegin;
    const unsigned* const l_puiPos = m_puiHeapPos;
    const std::uint32_t l_uiLength = R.m_uiLength;
    std::uint32_t l_uiKept = 0;
    if (keepsPlaces(R)) {
        for (std::uint32_t i = 0; i < l_uiLength; ++i) {
            const std::uint32_t l_uiEntry = l_puiList[i];
            const std::uint32_t l_uiLink = l_uiEntry & ENTRY_LINK;
            if ((l_uiEntry & ENTRY_REMOVED) != 0 || l_puiPos[l_uiLink] == 0) continue;
            if (i != l_uiKept) {
                l_puiList[l_uiKept] = l_uiEntry;
                placeOf(l_uiLink, m_pLinks[l_uiLink].m_iFirst == region ? 0 : 1) =
                    R.m_uiBegin + l_uiKept - R.m_uiOrigin;
            }
            ++l_uiKept;
        }
    } else {
        for (std::uint32_t i = 0; i < l_uiLength; ++i) {
            const std::uint32_t l_uiEntry = l_puiList[i];
            l_puiList[l_uiKept] = l_uiEntry;
            l_uiKept += ((l_uiEntry & ENTRY_REMOVED) == 0) & (l_puiPos[l_uiEntry & ENTRY_LINK] != 0);
        }
    }
    R.m_uiLength = l_uiKept;
    // From the front of the list: the back of the array unless its front is its first entry. A
    // region of a drifting flat area can list millions of links, and re-costing them all takes
    // longer than a heartbeat: the listener hears between pieces of HEARD_PIECE entries. A cancel
    // there leaves the graph half re-costed, which a cancel throws away all the same.
    const std::uint32_t l_uiPiece = s_uiHeardPiece;
    if (R.m_uiFrontFirst != 0) {
        for (std::uint32_t l_uiFrom = 0; l_uiFrom < l_uiKept; l_uiFrom += l_uiPiece) {
            if (l_uiFrom > 0) m_rProgress.heartbeat();
            const std::uint32_t l_uiTo = l_uiKept - l_uiFrom > l_uiPiece ? l_uiFrom + l_uiPiece : l_uiKept;
            for (std::uint32_t i = l_uiFrom; i < l_uiTo; ++i) recostEntry(l_puiList[i], region);
        }
    } else {
        for (std::uint32_t l_uiTo = l_uiKept; l_uiTo > 0;) {
            if (l_uiTo < l_uiKept) m_rProgress.heartbeat();
            const std::uint32_t l_uiFrom = l_uiTo > l_uiPiece ? l_uiTo - l_uiPiece : 0;
            for (std::uint32_t i = l_uiTo; i-- > l_uiFrom;) recostEntry(l_puiList[i], region);
            l_uiTo = l_uiFrom;
        }
    }
}

std::uint32_t Graph::s_uiHeardPiece = Graph::HEARD_PIECE;

// The first k' >= k before end (counted from the front of the list) whose entry has no colour
// flag, or end; the dropped links passed over are counted into purged. Sixteen entries at a time
// where all of them have the flag, without a branch per entry.
std::uint32_t Graph::skipEqualEntries(const Region& region, std::uint32_t k, std::uint32_t end,
                                      std::uint32_t& purged) const {
    constexpr std::uint32_t CHUNK = 16;
    const std::uint32_t* const l_puiList = m_puiLists + region.m_uiBegin;
    const bool l_bForward = region.m_uiFrontFirst != 0;
    while (k + CHUNK <= end) {
        // The chunk's entries lie at i .. i + CHUNK - 1 of the array, whichever way it runs.
        const std::uint32_t i = l_bForward ? k : region.m_uiLength - k - CHUNK;
        std::uint32_t l_uiAll = ~0u, l_uiDropped = 0;
        for (std::uint32_t j = 0; j < CHUNK; ++j) {
            const std::uint32_t e = l_puiList[i + j];
            l_uiAll &= e;
            l_uiDropped += (e & ENTRY_PURGED) == ENTRY_PURGED ? 1 : 0;
        }
        if ((l_uiAll & ENTRY_EQUAL) == 0) break;
        purged += l_uiDropped;
        k += CHUNK;
    }
    for (; k < end; ++k) {
        const std::uint32_t e = m_puiLists[fromFront(region, k)];
        if ((e & ENTRY_EQUAL) == 0) break;
        if ((e & ENTRY_PURGED) == ENTRY_PURGED) ++purged;
    }
    return k;
}

// Whether stamping the survivor's neighbours reads fewer list entries than searching the lists
// of the absorbed region's neighbours for the survivor. (Asked only when the survivor's colour
// stayed: otherwise re-costing reads every link it lists anyway, and stamping fetches them.)
bool Graph::stampCheaper(const Region& absorbed, int absorbedIndex, const Region& survivor) const {
    constexpr std::uint32_t SHORT_LIST = 32;
    if (survivor.m_uiLength <= SHORT_LIST) return true;
    std::size_t l_uiSearch = 0;
    const std::uint32_t* const l_puiAbsorbed = m_puiLists + absorbed.m_uiBegin;
    for (std::uint32_t i = 0; i < absorbed.m_uiLength; ++i) {
        if ((l_puiAbsorbed[i] & ENTRY_REMOVED) != 0) continue;
        const Link& l_link = m_pLinks[l_puiAbsorbed[i] & ENTRY_LINK];
        const int l_iNeighbour = l_link.m_iFirst != absorbedIndex ? l_link.m_iFirst : l_link.m_iSecond;
        if (&m_pRegions[l_iNeighbour] == &survivor) continue;  // the merged link needs no search
        l_uiSearch += m_pRegions[l_iNeighbour].m_uiLength;
        if (l_uiSearch >= survivor.m_uiLength) return true;
    }
    return false;
}

// Whether the merged region should take over the absorbed region's slot: when the absorbed
// region lists far more entries than the survivor and its neighbours together, whose lists the
// search for duplicates reads then.
bool Graph::takeOverCheaper(int absorbed, int survivor) const {
    constexpr std::uint32_t LONG_LIST = 64;
    const Region& A = m_pRegions[absorbed];
    const Region& S = m_pRegions[survivor];
    if (A.m_uiLength < LONG_LIST || A.m_uiLength / 2 <= S.m_uiLength) return false;
    std::size_t l_uiSearch = S.m_uiLength;
    for (std::uint32_t i = 0; i < S.m_uiLength; ++i) {
        const std::uint32_t l_uiEntry = m_puiLists[S.m_uiBegin + i];
        if ((l_uiEntry & ENTRY_REMOVED) != 0) continue;
        const Link& l_link = m_pLinks[l_uiEntry & ENTRY_LINK];
        const int l_iNeighbour = l_link.m_iFirst ^ l_link.m_iSecond ^ survivor;
        if (l_iNeighbour != absorbed) l_uiSearch += m_pRegions[l_iNeighbour].m_uiLength;
        if (2 * l_uiSearch >= A.m_uiLength) return false;
    }
    return true;
}

// The live link of region's list that names other, 0 for none.
int Graph::linkTo(int region, int other) const {
    const Region& R = m_pRegions[region];
    const std::uint32_t* const l_puiList = m_puiLists + R.m_uiBegin;
    for (std::uint32_t i = 0; i < R.m_uiLength; ++i) {
        const std::uint32_t l_uiLink = l_puiList[i] & ENTRY_LINK;
        if ((l_puiList[i] & ENTRY_REMOVED) != 0 || m_puiHeapPos[l_uiLink] == 0) continue;
        const Link& l_link = m_pLinks[l_uiLink];
        if (l_link.m_iFirst == other || l_link.m_iSecond == other) return static_cast<int>(l_uiLink);
    }
    return 0;
}

// Drops the removed links from a region's array, keeping the order of the others.
void Graph::packList(int region) {
    Region& R = m_pRegions[region];
    std::uint32_t* const l_puiList = m_puiLists + R.m_uiBegin;
    std::uint32_t l_uiKept = 0;
    for (std::uint32_t i = 0; i < R.m_uiLength; ++i) {
        const std::uint32_t l_uiEntry = l_puiList[i];
        if ((l_uiEntry & ENTRY_REMOVED) != 0) continue;
        if (i != l_uiKept) {
            l_puiList[l_uiKept] = l_uiEntry;
            if (keepsPlaces(R)) {
                const std::uint32_t l_uiLink = l_uiEntry & ENTRY_LINK;
                placeOf(l_uiLink, m_pLinks[l_uiLink].m_iFirst == region ? 0 : 1) =
                    R.m_uiBegin + l_uiKept - R.m_uiOrigin;
            }
        }
        ++l_uiKept;
    }
    R.m_uiLength = l_uiKept;
}

void Graph::release() {
    for (AlignedBlock* l_pBlock : {&m_listBlock, &m_placeBlock, &m_heapBlock, &m_linkBlock, &m_posBlock, &m_colourBlock,
                                   &m_regionBlock, &m_markBlock, &m_originalSlotBlock, &m_originalLinkBlock}) {
        l_pBlock->release(m_rProgress);
        m_rProgress.heartbeat();
    }
}

void Graph::exportTo(M_RSST& engine) {
    using RSSTLink = M_RSST::RSSTLink;
    using RSSTLinkNode = M_RSST::RSSTLinkNode;
    using RSSTRegion = M_RSST::RSSTRegion;
    const std::size_t n = m_uiRegions, N = m_uiLinks;
    allocatePels();  // when nothing was merged

    // Zeroed blocks: the records of dead regions and links read as empty, and the pages that no
    // live record touches are never written. A block that the allocator takes from memory freed
    // before is cleared in full, which at many megapixels takes long enough for the listener to
    // be due: it hears the heartbeat after each.
    engine.m_pRegions = static_cast<RSSTRegion*>(engine.rsst_ecalloc(n, sizeof(RSSTRegion)));
    m_rProgress.heartbeat();
    engine.m_puiNeighbourMark = static_cast<unsigned*>(engine.rsst_ecalloc(n, sizeof(unsigned)));
    engine.m_uiMergeStamp = 0;
    m_rProgress.heartbeat();
    engine.m_pLPA = static_cast<RSSTLink**>(engine.rsst_ecalloc(N + 1, sizeof(RSSTLink*)));
    m_rProgress.heartbeat();
    RSSTLink* const l_pRecords = static_cast<RSSTLink*>(engine.rsst_ecalloc(N + 1, sizeof(RSSTLink)));
    engine.m_pLPA[0] = l_pRecords;
    l_pRecords[0] = RSSTLink{0, -1.0, -1, -1};
    m_rProgress.heartbeat();
    engine.m_pdHeapCost = static_cast<double*>(engine.rsst_ecalloc(N + 1, sizeof(double)));
    engine.m_pdHeapCost[0] = l_pRecords[0].m_dCost;
    m_rProgress.heartbeat();
    engine.m_pLinkNodes = static_cast<RSSTLinkNode*>(engine.rsst_ecalloc(2 * N, sizeof(RSSTLinkNode)));
    m_rProgress.heartbeat();

    // The records are written far apart, most of them on pages of their own that each fault in:
    // the listener hears the heartbeat every 2^12 entries.
    constexpr std::size_t HEARD_EVERY = (std::size_t{1} << 12) - 1;
    std::size_t l_uiEntries = 0;
    for (std::size_t l_uiSlot = 0; l_uiSlot < m_uiSlots; ++l_uiSlot) {
        const Colour& l_colour = m_pColours[l_uiSlot];
        if (l_colour.m_uiSize == 0) continue;
        const Region& l_region = m_pRegions[l_uiSlot];
        // Node 2(k - 1) of link k is listed by the link's first region, node 2(k - 1) + 1 by its
        // second: handing a link over moves the node of the absorbed side along with that side.
        RSSTLinkNode* l_pHead = nullptr;
        for (std::uint32_t e = l_region.m_uiLength; e-- > 0;) {  // from the back, each node in front of the last
            // A link the engine's list would no longer hold is left out.
            if ((++l_uiEntries & HEARD_EVERY) == 0) m_rProgress.heartbeat();
            const std::uint32_t l_uiEntry = m_puiLists[fromFront(l_region, e)];
            if ((l_uiEntry & ENTRY_PURGED) == ENTRY_PURGED) continue;
            const std::uint32_t l_uiLink = l_uiEntry & ENTRY_LINK;
            const Link& l_link = m_pLinks[l_uiLink];
            const unsigned l_uiPos = m_puiHeapPos[l_uiLink];
            const std::size_t k = recordOf(l_uiLink);
            const double l_dCost = l_uiPos != 0 ? m_pHeap[l_uiPos].m_dCost : 0.0;
            l_pRecords[k] = RSSTLink{l_uiPos, l_dCost, pixelOf(l_link.m_iFirst), pixelOf(l_link.m_iSecond)};
            RSSTLinkNode& l_node =
                engine.m_pLinkNodes[2 * (k - 1) + (l_link.m_iFirst == static_cast<int>(l_uiSlot) ? 0 : 1)];
            l_node = RSSTLinkNode{&l_pRecords[k], l_pHead};
            l_pHead = &l_node;
        }
        engine.m_pRegions[pixelOf(static_cast<int>(l_uiSlot))] = RSSTRegion{l_colour.m_dL,
                                                                            l_colour.m_dU,
                                                                            l_colour.m_dV,
                                                                            l_colour.m_uiSize,
                                                                            l_pHead,
                                                                            &m_pPL[l_region.m_iFirstPel],
                                                                            &m_pPL[l_region.m_iLastPel],
                                                                            -1,
                                                                            -1,
                                                                            0,
                                                                            l_region.m_iTreeNode};
    }
    for (unsigned p = 1; p <= nlink; ++p) {
        engine.m_pLPA[p] = &l_pRecords[recordOf(m_pHeap[p].m_uiLink)];
        engine.m_pdHeapCost[p] = m_pHeap[p].m_dCost;
    }
    engine.nreg = nreg;
    engine.nlink = nlink;
    engine.m_bCostsOrdered = m_bCostsOrdered;
}

}  // namespace bpt::compact

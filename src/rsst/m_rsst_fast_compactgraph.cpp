// Stage one on the compact graph: construction, the merge step and the hand-over to the engine's
// blocks. The heap (m_rsst_fast_compactgraph_heap.h) and the prefetch schedule
// (m_rsst_fast_compactgraph_prefetch.h) are inlined here, into the merge step they serve; the
// tiling, the list arena and the renumbering have sources of their own.
#include "rsst/m_rsst_fast_compactgraph.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "common/errormsg.h"
#include "common/memory.h"
#include "rsst/m_rsst_fast_compactgraph_heap.h"
#include "rsst/m_rsst_fast_compactgraph_prefetch.h"
#include "rsst/m_rsst_stage1_shared.h"

namespace rsst_compact {

Graph::Graph(M_RSST& engine, CBinaryTree* tree, std::size_t listSlack, unsigned minimumCompaction)
    : m_pPL(nullptr), m_pTree(tree), m_uiMinimumCompaction(minimumCompaction) {
    for (std::uint32_t& l_uiHead : m_auiFreeLists) l_uiHead = NO_BLOCK;
    build(engine, listSlack);
    const std::size_t n = m_uiRegions;
    engine.m_pPL = static_cast<M_RSST::RSSTPel*>(engine.rsst_emalloc(n, sizeof(M_RSST::RSSTPel)));
    m_pPL = engine.m_pPL;
    bpt_memory::populateForWriting(m_pPL, n * sizeof(M_RSST::RSSTPel));
    for (std::size_t r = 0; r < n; ++r) m_pPL[r] = M_RSST::RSSTPel{static_cast<int>(r), nullptr};
}

void Graph::build(const M_RSST& engine, std::size_t listSlack) {
    const std::size_t W = engine.m_sWidth, H = engine.m_sHeight;
    m_uiWidth = W;
    m_uiHeight = H;
    m_uiRegions = W * H;
    m_uiLinks = H * (W - 1) + W * (H - 1);
    m_uiTilesX = (W + TILE_MASK) >> TILE_BITS;
    m_uiSlots = slotCount(W, H);
    const std::size_t n = m_uiRegions, N = m_uiLinks, l_uiSlots = m_uiSlots;
    nreg = static_cast<unsigned>(n);
    m_uiCompactAt = n / 2 >= m_uiMinimumCompaction ? static_cast<unsigned>(n / 2) : 0;

    m_pColours = static_cast<Colour*>(m_colourBlock.allocate(l_uiSlots, sizeof(Colour)));
    std::memset(static_cast<void*>(m_pColours), 0, l_uiSlots * sizeof(Colour));  // slots off the frame stay empty
    m_pRegions = static_cast<Region*>(m_regionBlock.allocate(l_uiSlots, sizeof(Region)));
    m_puiMark = static_cast<unsigned*>(m_markBlock.allocate(l_uiSlots, sizeof(unsigned)));
    std::memset(m_puiMark, 0, l_uiSlots * sizeof(unsigned));
    m_uiLinkRecords = 2 * l_uiSlots + 1;
    m_pLinks = static_cast<Link*>(m_linkBlock.allocate(m_uiLinkRecords, sizeof(Link)));
    m_puiHeapPos = static_cast<unsigned*>(m_posBlock.allocate(m_uiLinkRecords, sizeof(unsigned)));
    m_pHeap = static_cast<HeapEntry*>(m_heapBlock.allocate(N + 2, sizeof(HeapEntry)));
    m_pHeap[0] = HeapEntry{-1.0, 0};  // the sentinel ends every sift-up
    m_pHeap[N + 1] = HeapEntry{POSITIVE_INFINITY, 0};  // read for a missing child, see recost()
    const std::size_t l_uiSlack = listSlack == DEFAULT_SLACK ? n + n / 4 : listSlack;
    // Link numbers (below 2 slots + 2) stay below the arena's size, and that below NO_BLOCK.
    if (l_uiSlack >= NO_BLOCK || (l_uiSlots << INITIAL_LIST_CLASS) + l_uiSlack >= NO_BLOCK)
        ErrorMsg("M_RSST::rsst_emalloc(n) -> Wrong size: the request does not fit in memory!");
    m_uiListCapacity = (l_uiSlots << INITIAL_LIST_CLASS) + l_uiSlack;
    m_puiLists = static_cast<std::uint32_t*>(m_listBlock.allocate(m_uiListCapacity, sizeof(std::uint32_t)));
    m_uiListUsed = l_uiSlots << INITIAL_LIST_CLASS;

    double* const* const l_L = engine.m_aL.getPtr2Array();
    double* const* const l_U = engine.m_aU.getPtr2Array();
    double* const* const l_V = engine.m_aV.getPtr2Array();
    for (std::size_t y0 = 0; y0 + 2 <= H; y0 += 2) {
        for (std::size_t x0 = 0; x0 + 2 <= W; x0 += 2) {
            for (unsigned k = 0; k < 4; ++k) {
                const std::size_t x = x0 + (k & 1), y = y0 + (k >> 1);
                const std::size_t r = y * W + x;
                const std::uint32_t l_uiSlot = slotOf(x, y);
                m_pColours[l_uiSlot] = Colour{l_L[x][y], l_U[x][y], l_V[x][y], 1};
                Region& l_region = m_pRegions[l_uiSlot];
                l_region = Region{l_uiSlot << INITIAL_LIST_CLASS, 0,
                                  std::uint32_t{1} << INITIAL_LIST_CLASS, -1, static_cast<int>(r),
                                  static_cast<int>(r)};
                if (m_pTree != nullptr)
                    l_region.m_iTreeNode = rsst_stage1::appendLeaf(*m_pTree, static_cast<int>(x), static_cast<int>(y));
            }
        }
    }
    if (m_pTree != nullptr) m_pTree->m_iNumberOfLeaves = m_pTree->m_iNumberOfNodes;

    // The left or upper pixel's region is always the link's first region. The links are created
    // in the engine's order, which decides the heap; their numbers here follow the slots.
    for (std::size_t y = 0; y < H; ++y)
        for (std::size_t x = 0; x + 1 < W; ++x) {
            const std::uint32_t l_uiSlot = slotOf(x, y);
            addLink(static_cast<int>(l_uiSlot), static_cast<int>(slotOf(x + 1, y)), 2 * l_uiSlot + 1);
        }
    for (std::size_t y = 0; y + 1 < H; ++y)
        for (std::size_t x = 0; x < W; ++x) {
            const std::uint32_t l_uiSlot = slotOf(x, y);
            addLink(static_cast<int>(l_uiSlot), static_cast<int>(slotOf(x, y + 1)), 2 * l_uiSlot + 2);
        }
    // Numbers of links that the frame does not have read as removed ones.
    std::memset(m_puiHeapPos, 0, m_uiLinkRecords * sizeof(unsigned));
    for (unsigned p = 1; p <= nlink; ++p) m_puiHeapPos[m_pHeap[p].m_uiLink] = p;
}

void Graph::addLink(int first, int second, unsigned link) {
    const unsigned k = nlink + 1;
    m_pLinks[link] = Link{first, second};
    const double c = cost(m_pLinks[link]);
    if (c != c) m_bCostsOrdered = false;
    // upHeap(k) without the heap positions, which build() writes once the heap is complete: one
    // write a link instead of one for every move.
    HeapEntry* const l_pHeap = m_pHeap;
    unsigned p = k;
    while (l_pHeap[p / 2].m_dCost > c) {
        l_pHeap[p] = l_pHeap[p / 2];
        p /= 2;
    }
    l_pHeap[p] = HeapEntry{c, link};
    Region& l_first = m_pRegions[first];
    m_puiLists[l_first.m_uiList + l_first.m_uiLength++] = link;
    Region& l_second = m_pRegions[second];
    m_puiLists[l_second.m_uiList + l_second.m_uiLength++] = link;
    nlink = k;
}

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
        ~Completion() { graph.completeMergeNodes(first); }
    } l_completion{*this, l_iFirstNode};
    mergeDownTo<true>(target);
}

template <bool WITH_TREE>
void Graph::mergeDownTo(unsigned target) {
    while (nreg > target) {
        if (nreg <= m_uiCompactAt) compact();
        mergeCheapest<WITH_TREE>();
    }
}

// A merge node holds, until this pass, the pel whose successor is to be set in its x and that
// successor in its y; the pass puts -1 back.
void Graph::completeMergeNodes(int first) {
    STreeNode* const l_pNodes = m_pTree->m_pNodes;
    for (int t = first; t < m_pTree->m_iNumberOfNodes; ++t) {
        STreeNode& l_node = l_pNodes[t];
        l_pNodes[l_node.firstChild].parent = t;
        l_pNodes[l_node.secondChild].parent = t;
        m_pPL[l_node.x].m_pNext = &m_pPL[l_node.y];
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
    A.m_dL = rsst_stage1::jointMean(ss, A.m_dL, sa, B.m_dL);
    A.m_dU = rsst_stage1::jointMean(ss, A.m_dU, sa, B.m_dU);
    A.m_dV = rsst_stage1::jointMean(ss, A.m_dV, sa, B.m_dV);
    A.m_uiSize += B.m_uiSize;
    B.m_uiSize = 0;

    Region& l_survivor = m_pRegions[a];
    const Region& l_absorbed = m_pRegions[b];
    if (WITH_TREE) {
        // The node of the merge, as appendMergeNode writes it, but for the two writes far from
        // here that nothing reads before the merging ends: the children's parent and the joint
        // of the two pel lists. The node carries the joint until completeMergeNodes() writes
        // both; a merge then issues fewer stores that miss the caches.
        const int t = m_pTree->m_iNumberOfNodes++;
        m_pTree->m_pNodes[t] = STreeNode{l_absorbed.m_iTreeNode, l_survivor.m_iTreeNode, -1, l_survivor.m_iLastPel,
                                         l_absorbed.m_iFirstPel, LABEL_NONE, -1};
        l_survivor.m_iTreeNode = t;
    } else {
        m_pPL[l_survivor.m_iLastPel].m_pNext = &m_pPL[l_absorbed.m_iFirstPel];
    }
    l_survivor.m_iLastPel = l_absorbed.m_iLastPel;

    updateLinks(b, a);
    --nreg;
}

// The engine's rsst_updateLinks on arrays. The survivor's array is made big enough for the
// absorbed region's links first, so that handing them over never moves it.
void Graph::updateLinks(int absorbed, int survivor) {
    Region& A = m_pRegions[absorbed];
    Region& S = m_pRegions[survivor];
    reserveList(S, S.m_uiLength + A.m_uiLength);
    std::uint32_t* const l_puiSurvivor = m_puiLists + S.m_uiList;
    const std::uint32_t* const l_puiAbsorbed = m_puiLists + A.m_uiList;

    // Every link record and heap position of both lists is needed below: ask for all of them
    // at once.
    for (std::uint32_t i = 0; i < A.m_uiLength; ++i) {
        __builtin_prefetch(&m_pLinks[l_puiAbsorbed[i]]);
        __builtin_prefetch(&m_puiHeapPos[l_puiAbsorbed[i]]);
    }
    for (std::uint32_t i = 0; i < S.m_uiLength; ++i) {
        __builtin_prefetch(&m_pLinks[l_puiSurvivor[i]]);
        __builtin_prefetch(&m_puiHeapPos[l_puiSurvivor[i]]);
    }

    // Stamp every region named by a link of the survivor's list as it stands on entry, dead links
    // included: a link of the absorbed region to one of them is a duplicate. The colours and heap
    // entries that the re-costing below reads are fetched on the way.
    const unsigned l_uiStamp = ++m_uiMergeStamp;
    for (std::uint32_t i = 0; i < S.m_uiLength; ++i) {
        const Link& l_link = m_pLinks[l_puiSurvivor[i]];
        m_puiMark[l_link.m_iFirst] = l_uiStamp;
        m_puiMark[l_link.m_iSecond] = l_uiStamp;
        prefetchRecost(l_link.m_iFirst ^ l_link.m_iSecond ^ survivor, m_puiHeapPos[l_puiSurvivor[i]]);
    }
    lookAhead(CANDIDATE_REGIONS);
    followPath(PATH_LEVELS_AFTER_STAMPING);

    // Hand the absorbed region's links to the survivor, or drop those the survivor already has
    // (the merged link itself names the survivor, so it is dropped here too). The front of a list
    // is the end of its array.
    for (std::uint32_t i = A.m_uiLength; i-- > 0;) {
        const std::uint32_t l_uiLink = l_puiAbsorbed[i];
        Link& l_link = m_pLinks[l_uiLink];
        if (m_puiHeapPos[l_uiLink] == 0) continue;
        const int l_iNeighbour = l_link.m_iFirst != absorbed ? l_link.m_iFirst : l_link.m_iSecond;
        if (m_puiMark[l_iNeighbour] == l_uiStamp) {
            removeFromHeap(l_uiLink);
        } else {
            if (l_link.m_iSecond == absorbed)
                l_link.m_iSecond = survivor;
            else
                l_link.m_iFirst = survivor;
            prefetchRecost(l_iNeighbour, m_puiHeapPos[l_uiLink]);
            l_puiSurvivor[S.m_uiLength++] = l_uiLink;
        }
    }
    freeList(A.m_uiList, A.m_uiCapacity);
    A.m_uiLength = 0;
    lookAhead(CANDIDATE_LISTS);
    // The top is gone: the way of the next removal starts at the root. Its first levels are in
    // the caches.
    m_uiPath = 1;
    followPath(PATH_LEVELS_AFTER_HAND_OVER);

    // Purge the removed links from the survivor's list, then re-cost the others from the front of
    // the list: re-costing never removes a link, so the two passes give the order of one. The
    // purge keeps the order and needs no branch, since which links were removed is a coin toss.
    std::uint32_t l_uiKept = 0;
    for (std::uint32_t i = 0; i < S.m_uiLength; ++i) {
        const std::uint32_t l_uiLink = l_puiSurvivor[i];
        l_puiSurvivor[l_uiKept] = l_uiLink;
        l_uiKept += m_puiHeapPos[l_uiLink] != 0;
    }
    S.m_uiLength = l_uiKept;
    for (std::uint32_t i = l_uiKept; i-- > 0;) recost(l_puiSurvivor[i]);
    lookAhead(CANDIDATE_LIST_LINKS);
    followPath(PATH_LEVELS_AFTER_RECOSTING);
}

void Graph::exportTo(M_RSST& engine) {
    using RSSTLink = M_RSST::RSSTLink;
    using RSSTLinkNode = M_RSST::RSSTLinkNode;
    using RSSTRegion = M_RSST::RSSTRegion;
    const std::size_t n = m_uiRegions, N = m_uiLinks;

    // Zeroed blocks: the records of dead regions and links read as empty, and the pages that no
    // live record touches are never written.
    engine.m_pRegions = static_cast<RSSTRegion*>(engine.rsst_ecalloc(n, sizeof(RSSTRegion)));
    engine.m_puiNeighbourMark = static_cast<unsigned*>(engine.rsst_ecalloc(n, sizeof(unsigned)));
    engine.m_uiMergeStamp = 0;
    engine.m_pLPA = static_cast<RSSTLink**>(engine.rsst_ecalloc(N + 1, sizeof(RSSTLink*)));
    RSSTLink* const l_pRecords = static_cast<RSSTLink*>(engine.rsst_ecalloc(N + 1, sizeof(RSSTLink)));
    engine.m_pLPA[0] = l_pRecords;
    l_pRecords[0] = RSSTLink{0, -1.0, -1, -1};
    engine.m_pdHeapCost = static_cast<double*>(engine.rsst_ecalloc(N + 1, sizeof(double)));
    engine.m_pdHeapCost[0] = l_pRecords[0].m_dCost;
    engine.m_pLinkNodes = static_cast<RSSTLinkNode*>(engine.rsst_ecalloc(2 * N, sizeof(RSSTLinkNode)));

    for (std::size_t l_uiSlot = 0; l_uiSlot < m_uiSlots; ++l_uiSlot) {
        const Colour& l_colour = m_pColours[l_uiSlot];
        if (l_colour.m_uiSize == 0) continue;
        const Region& l_region = m_pRegions[l_uiSlot];
        // Node 2(k - 1) of link k is listed by the link's first region, node 2(k - 1) + 1 by its
        // second: handing a link over moves the node of the absorbed side along with that side.
        RSSTLinkNode* l_pHead = nullptr;
        for (std::uint32_t i = 0; i < l_region.m_uiLength; ++i) {
            const std::uint32_t l_uiLink = m_puiLists[l_region.m_uiList + i];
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
        engine.m_pRegions[pixelOf(static_cast<int>(l_uiSlot))] = RSSTRegion{l_colour.m_dL, l_colour.m_dU, l_colour.m_dV, l_colour.m_uiSize,
                                          l_pHead, &m_pPL[l_region.m_iFirstPel], &m_pPL[l_region.m_iLastPel],
                                          -1, -1, 0, l_region.m_iTreeNode};
    }
    for (unsigned p = 1; p <= nlink; ++p) {
        engine.m_pLPA[p] = &l_pRecords[recordOf(m_pHeap[p].m_uiLink)];
        engine.m_pdHeapCost[p] = m_pHeap[p].m_dCost;
    }
    engine.nreg = nreg;
    engine.nlink = nlink;
    engine.m_bCostsOrdered = m_bCostsOrdered;
}

}  // namespace rsst_compact

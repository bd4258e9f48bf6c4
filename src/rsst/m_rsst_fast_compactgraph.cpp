// Stage one on the compact graph: construction, merging and the hand-over to the engine's blocks.
#include "rsst/m_rsst_fast_compactgraph.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "common/errormsg.h"
#include "common/memory.h"
#include "rsst/m_rsst_blocks.h"
#include "rsst/m_rsst_stage1_shared.h"

namespace rsst_compact {

namespace {

constexpr std::size_t CACHE_LINE = 64;
constexpr unsigned INITIAL_LIST_CLASS = 2;  // room for the four links of a pixel
constexpr double POSITIVE_INFINITY = std::numeric_limits<double>::infinity();

// The smallest c with 2^c >= capacity, for capacities of at least 2.
unsigned capacityClass(std::uint32_t capacity) {
    return 32 - static_cast<unsigned>(__builtin_clz(capacity - 1));
}

}  // namespace

void* AlignedBlock::allocate(std::size_t count, std::size_t elementSize) {
    release();
    rsst_blocks::checkBlockSize(count, elementSize);
    if (count * elementSize > SIZE_MAX - CACHE_LINE)  // rounding up to whole lines must not wrap
        ErrorMsg("M_RSST::rsst_emalloc(n) -> Wrong size: the request does not fit in memory!");
    const std::size_t l_uiBytes = (count * elementSize + CACHE_LINE - 1) / CACHE_LINE * CACHE_LINE;
    m_pBlock = rsst_blocks::checkedBlock(std::aligned_alloc(CACHE_LINE, l_uiBytes));
    // The graph writes its blocks in full while it is built, all but the list arena's spare room.
    bpt_memory::populateForWriting(m_pBlock, l_uiBytes);
    return m_pBlock;
}

void AlignedBlock::release() {
    std::free(m_pBlock);
    m_pBlock = nullptr;
}

void AlignedBlock::swap(AlignedBlock& other) noexcept { std::swap(m_pBlock, other.m_pBlock); }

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

std::size_t Graph::slotCount(std::size_t width, std::size_t height) {
    return ((width + TILE_MASK) >> TILE_BITS) * ((height + TILE_MASK) >> TILE_BITS) << (2 * TILE_BITS);
}

bool Graph::fits(std::size_t width, std::size_t height) {
    // The list arena, with its default room, and the largest link number stay below NO_BLOCK.
    return (slotCount(width, height) << INITIAL_LIST_CLASS) + 2 * width * height < NO_BLOCK;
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

void Graph::coordinatesOf(std::uint32_t slot, std::size_t& x, std::size_t& y) const {
    const std::size_t l_uiTile = slot >> (2 * TILE_BITS);
    x = (l_uiTile % m_uiTilesX) << TILE_BITS | (slot & TILE_MASK);
    y = (l_uiTile / m_uiTilesX) << TILE_BITS | ((slot >> TILE_BITS) & TILE_MASK);
}

int Graph::pixelOf(int slot) const {
    std::size_t x, y;
    coordinatesOf(m_puiOriginalSlot != nullptr ? m_puiOriginalSlot[slot] : static_cast<std::uint32_t>(slot), x, y);
    return static_cast<int>(y * m_uiWidth + x);
}

// Horizontal links are numbered row by row from 1, vertical ones after them.
std::size_t Graph::recordOf(unsigned link) const {
    if (m_puiOriginalLink != nullptr) link = m_puiOriginalLink[link];
    std::size_t x, y;
    coordinatesOf((link - 1) >> 1, x, y);
    if (((link - 1) & 1) == 0) return y * (m_uiWidth - 1) + x + 1;
    return m_uiHeight * (m_uiWidth - 1) + y * m_uiWidth + x + 1;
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

double Graph::cost(const Link& link) const {
    const Colour& a = m_pColours[link.m_iFirst];
    const Colour& b = m_pColours[link.m_iSecond];
    return rsst_stage1::colourAndSizeCost(a.m_dL - b.m_dL, a.m_dU - b.m_dU, a.m_dV - b.m_dV, a.m_uiSize, b.m_uiSize);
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

// Renumbers the live regions and links densely, in the order of their old numbers, and drops the
// removed links from the adjacency lists. Nothing that decides a merge changes: the heap keeps
// its positions and costs, every list keeps the order of its live links, and a removed link only
// ever names an absorbed region and the region listing it, so no stamp it set could matter. The
// live part of the graph then fills far fewer cache lines. Everything moves down in place; the
// old numbers are kept for exportTo.
void Graph::compact() {
    const std::size_t l_uiSlots = m_uiSlots, l_uiLinkRecords = m_uiLinkRecords, R = nreg;
    m_uiCompactAt = R / 2 >= m_uiMinimumCompaction ? static_cast<unsigned>(R / 2) : 0;
    // The stamps start again from 0 afterwards, so their block holds the new region numbers
    // until then.
    std::uint32_t* const l_puiSlotMap = m_puiMark;
    AlignedBlock l_linkMapBlock;
    std::uint32_t* const l_puiLinkMap = static_cast<std::uint32_t*>(l_linkMapBlock.allocate(l_uiLinkRecords, sizeof(std::uint32_t)));
    // Until the first renumbering, a number is its own original.
    const bool l_bFirst = m_puiOriginalSlot == nullptr;
    if (l_bFirst) {
        m_puiOriginalSlot = static_cast<std::uint32_t*>(m_originalSlotBlock.allocate(R, sizeof(std::uint32_t)));
        m_puiOriginalLink = static_cast<std::uint32_t*>(m_originalLinkBlock.allocate(static_cast<std::size_t>(nlink) + 1, sizeof(std::uint32_t)));
        m_puiOriginalLink[0] = 0;
    }

    // Regions: every live one moves down to the next free number, never above its own.
    std::size_t r = 0;
    for (std::size_t l_uiSlot = 0; l_uiSlot < l_uiSlots; ++l_uiSlot) {
        if (m_pColours[l_uiSlot].m_uiSize == 0) continue;
        l_puiSlotMap[l_uiSlot] = static_cast<std::uint32_t>(r);
        m_pColours[r] = m_pColours[l_uiSlot];
        m_pRegions[r] = m_pRegions[l_uiSlot];
        m_puiOriginalSlot[r] = l_bFirst ? static_cast<std::uint32_t>(l_uiSlot) : m_puiOriginalSlot[l_uiSlot];
        ++r;
    }

    // Links: the live ones (those with a heap position) likewise, with their ends renumbered.
    std::uint32_t l_uiNext = 1;
    for (std::size_t l = 1; l < l_uiLinkRecords; ++l) {
        const unsigned l_uiPos = m_puiHeapPos[l];
        if (l_uiPos == 0) {
            l_puiLinkMap[l] = 0;
            continue;
        }
        const Link l_link = m_pLinks[l];
        l_puiLinkMap[l] = l_uiNext;
        m_pLinks[l_uiNext] = Link{static_cast<int>(l_puiSlotMap[l_link.m_iFirst]), static_cast<int>(l_puiSlotMap[l_link.m_iSecond])};
        m_puiHeapPos[l_uiNext] = l_uiPos;
        m_puiOriginalLink[l_uiNext] = l_bFirst ? static_cast<std::uint32_t>(l) : m_puiOriginalLink[l];
        ++l_uiNext;
    }
    l_puiLinkMap[0] = 0;

    std::memset(m_puiMark, 0, R * sizeof(unsigned));
    m_uiMergeStamp = 0;

    // Every list keeps its block and the order of its live links. The blocks lie anywhere in the
    // arena, and the numbers they hold anywhere in the map: both are asked for ahead.
    constexpr std::size_t AHEAD = 16;
    for (std::size_t i = 0; i < R; ++i) {
        if (i + AHEAD < R) __builtin_prefetch(&m_puiLists[m_pRegions[i + AHEAD].m_uiList]);
        if (i + AHEAD / 2 < R) {
            const Region& l_ahead = m_pRegions[i + AHEAD / 2];
            for (std::uint32_t e = 0; e < l_ahead.m_uiLength && e < 8; ++e)
                __builtin_prefetch(&l_puiLinkMap[m_puiLists[l_ahead.m_uiList + e]]);
        }
        Region& l_region = m_pRegions[i];
        std::uint32_t* const l_puiList = m_puiLists + l_region.m_uiList;
        std::uint32_t l_uiKept = 0;
        for (std::uint32_t e = 0; e < l_region.m_uiLength; ++e) {
            const std::uint32_t l_uiLink = l_puiLinkMap[l_puiList[e]];
            l_puiList[l_uiKept] = l_uiLink;
            l_uiKept += l_uiLink != 0;
        }
        l_region.m_uiLength = l_uiKept;
    }
    for (unsigned p = 1; p <= nlink; ++p) {
        if (p + AHEAD <= nlink) __builtin_prefetch(&l_puiLinkMap[m_pHeap[p + AHEAD].m_uiLink]);
        m_pHeap[p].m_uiLink = l_puiLinkMap[m_pHeap[p].m_uiLink];
    }
    m_uiAheadCount = 0;  // the next merge picks its candidates anew
    m_uiSlots = R;
    m_uiLinkRecords = l_uiNext;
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
    lookAhead(0);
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
    lookAhead(1);
    followPath(3);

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
    lookAhead(2);
    // The top is gone: the way of the next removal starts at the root. Its first levels are in
    // the caches.
    m_uiPath = 1;
    followPath(13);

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
    lookAhead(3);
    followPath(3);
}

// In four out of five merges the next merge takes a link that sits just below the top of the heap
// when the current merge starts. The data that merge reads is a chain of dependent loads (link,
// regions, adjacency arrays, their links), so it is fetched one stage at a time while the current
// merge works: stage 0 picks the two candidates and fetches their links, each later stage follows
// what the previous one fetched. Only addresses are derived from what is read here; whatever
// the current merge changes in between, nothing read here is used otherwise.
void Graph::lookAhead(unsigned stage) {
    if (stage == 0) {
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
            if (stage == 1) {
                __builtin_prefetch(&m_pColours[r]);
                __builtin_prefetch(&l_region);
            } else if (stage == 2) {
                __builtin_prefetch(&m_puiLists[l_region.m_uiList]);
            } else {
                const std::uint32_t* const l_puiList = m_puiLists + l_region.m_uiList;
                for (std::uint32_t i = 0; i < l_region.m_uiLength && i < l_region.m_uiCapacity; ++i) {
                    __builtin_prefetch(&m_pLinks[l_puiList[i]]);
                    __builtin_prefetch(&m_puiHeapPos[l_puiList[i]]);
                }
            }
        }
    }
}

void Graph::reserveList(Region& region, std::uint32_t entries) {
    if (entries <= region.m_uiCapacity) return;
    const unsigned l_uiClass = capacityClass(entries);
    const std::uint32_t l_uiBlock = allocateList(l_uiClass);
    std::memcpy(m_puiLists + l_uiBlock, m_puiLists + region.m_uiList, region.m_uiLength * sizeof(std::uint32_t));
    freeList(region.m_uiList, region.m_uiCapacity);
    region.m_uiList = l_uiBlock;
    region.m_uiCapacity = std::uint32_t{1} << l_uiClass;
}

std::uint32_t Graph::allocateList(unsigned capacityClass) {
    std::uint32_t& l_uiFree = m_auiFreeLists[capacityClass];
    if (l_uiFree != NO_BLOCK) {
        const std::uint32_t l_uiBlock = l_uiFree;
        l_uiFree = m_puiLists[l_uiBlock];
        return l_uiBlock;
    }
    const std::size_t l_uiCapacity = std::size_t{1} << capacityClass;
    if (m_uiListUsed + l_uiCapacity > m_uiListCapacity) {
        const std::size_t l_uiGrown = m_uiListCapacity + m_uiListCapacity / 2 + l_uiCapacity;
        if (l_uiGrown >= NO_BLOCK) ErrorMsg("M_RSST::rsst_emalloc(n) -> Wrong size: the request does not fit in memory!");
        AlignedBlock l_grown;
        std::uint32_t* const l_puiGrown = static_cast<std::uint32_t*>(l_grown.allocate(l_uiGrown, sizeof(std::uint32_t)));
        std::memcpy(l_puiGrown, m_puiLists, m_uiListUsed * sizeof(std::uint32_t));
        m_listBlock.swap(l_grown);
        m_puiLists = l_puiGrown;
        m_uiListCapacity = l_uiGrown;
    }
    const std::uint32_t l_uiBlock = static_cast<std::uint32_t>(m_uiListUsed);
    m_uiListUsed += l_uiCapacity;
    return l_uiBlock;
}

void Graph::freeList(std::uint32_t offset, std::uint32_t capacity) {
    std::uint32_t& l_uiFree = m_auiFreeLists[capacityClass(capacity)];
    m_puiLists[offset] = l_uiFree;
    l_uiFree = offset;
}

// The heap below is the engine's (rsst_upHeapLPA, rsst_siftLink, rsst_siftDownLink and
// rsst_recostLink) with each link's cost kept next to it in the heap entry.

void Graph::recost(unsigned link) {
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

void Graph::removeFromHeap(unsigned link) {
    const unsigned p = m_puiHeapPos[link];
    const HeapEntry l_last = m_pHeap[nlink];
    m_pHeap[nlink].m_dCost = POSITIVE_INFINITY;  // the entry after the last one, see recost()
    --nlink;
    if (p <= nlink) siftLink(p, l_last.m_uiLink, l_last.m_dCost);
    m_puiHeapPos[link] = 0;
}

// The heap and link pointers are copied into locals: the stores of a sift could otherwise alias
// the members and force a reload of both pointers at every level.
unsigned Graph::upHeap(unsigned k) {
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

unsigned Graph::siftLink(unsigned k, unsigned link, double c) {
    m_pHeap[k].m_uiLink = link;
    m_puiHeapPos[link] = k;
    if (m_pHeap[k / 2].m_dCost > c) {
        m_pHeap[k].m_dCost = c;
        return upHeap(k);
    }
    return siftDown(k, link, c);
}

unsigned Graph::siftDown(unsigned k, unsigned link, double c) {
    HeapEntry* const l_pHeap = m_pHeap;
    unsigned* const l_puiPos = m_puiHeapPos;
    const unsigned l_uiStart = k;
    const unsigned l_uiCount = nlink;
    const unsigned l_uiHalf = l_uiCount / 2;
    while (k <= l_uiHalf) {
        unsigned j = 2 * k;
        // A sift down follows a chain of dependent loads, one level at a time. The entries two
        // and three levels below k (16 bytes each, four to a cache line) are the candidates of
        // the next levels: asking for them now keeps three levels in flight. (Written out here:
        // a helper that only prefetches has no effect the compiler must keep.)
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

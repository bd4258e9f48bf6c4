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

Graph::Graph(M_RSST& engine, CBinaryTree* tree, std::size_t listSlack, unsigned minimumCompaction, bool flatShortcuts)
    : m_pPL(nullptr), m_pTree(tree), m_bFlatShortcuts(flatShortcuts), m_uiMinimumCompaction(minimumCompaction) {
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
    // The list arena, with its default room, stays below NO_BLOCK, and the largest link number
    // (below 2 slots + 2) leaves the two flag bits of an entry free.
    const std::size_t l_uiSlots = slotCount(width, height);
    return (l_uiSlots << INITIAL_LIST_CLASS) + 2 * width * height < NO_BLOCK && 2 * l_uiSlots + 2 <= ENTRY_LINK;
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
    m_puiOriginalSlot = static_cast<std::uint32_t*>(m_originalSlotBlock.allocate(l_uiSlots, sizeof(std::uint32_t)));
    for (std::size_t l_uiSlot = 0; l_uiSlot < l_uiSlots; ++l_uiSlot) m_puiOriginalSlot[l_uiSlot] = static_cast<std::uint32_t>(l_uiSlot);
    std::memset(m_puiMark, 0, l_uiSlots * sizeof(unsigned));
    m_uiLinkRecords = 2 * l_uiSlots + 1;
    m_pLinks = static_cast<Link*>(m_linkBlock.allocate(m_uiLinkRecords, sizeof(Link)));
    m_puiHeapPos = static_cast<unsigned*>(m_posBlock.allocate(m_uiLinkRecords, sizeof(unsigned)));
    m_puiPlaces = static_cast<std::uint32_t*>(m_placeBlock.allocate(2 * m_uiLinkRecords, sizeof(std::uint32_t)));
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
                l_region = Region{l_uiSlot << INITIAL_LIST_CLASS, l_uiSlot << INITIAL_LIST_CLASS, 0, l_uiSlot << INITIAL_LIST_CLASS,
                                  INITIAL_LIST_CLASS, 0, -1, static_cast<int>(r), static_cast<int>(r)};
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
    coordinatesOf(m_puiOriginalSlot[slot], x, y);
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
    Link& l_link = m_pLinks[link];
    const std::uint32_t l_uiEntry = link | (sameColour(l_link) ? ENTRY_EQUAL : 0);
    // At the front of both lists, which have room for four links.
    pushEntry(m_pRegions[first], l_uiEntry, true);  // too short to keep places
    pushEntry(m_pRegions[second], l_uiEntry, true);
    nlink = k;
}

__attribute__((always_inline)) inline double Graph::cost(const Link& link) const {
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
    // Until the first renumbering, a link number is its own original.
    const bool l_bFirst = m_puiOriginalLink == nullptr;
    if (l_bFirst) {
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
        m_puiOriginalSlot[r] = m_puiOriginalSlot[l_uiSlot];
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
        if (i + AHEAD < R) __builtin_prefetch(&m_puiLists[m_pRegions[i + AHEAD].m_uiBegin]);
        if (i + AHEAD / 2 < R) {
            const Region& l_ahead = m_pRegions[i + AHEAD / 2];
            for (std::uint32_t e = 0; e < l_ahead.m_uiLength && e < 8; ++e)
                __builtin_prefetch(&l_puiLinkMap[m_puiLists[l_ahead.m_uiBegin + e] & ENTRY_LINK]);
        }
        Region& l_region = m_pRegions[i];
        std::uint32_t* const l_puiList = m_puiLists + l_region.m_uiBegin;
        std::uint32_t l_uiKept = 0;
        for (std::uint32_t e = 0; e < l_region.m_uiLength; ++e) {
            const std::uint32_t l_uiEntry = l_puiList[e];
            const std::uint32_t l_uiLink = l_puiLinkMap[l_uiEntry & ENTRY_LINK];
            if (l_uiLink == 0) continue;
            Link& l_link = m_pLinks[l_uiLink];
            if (keepsPlaces(l_region))
                placeOf(l_uiLink, l_link.m_iFirst == static_cast<int>(i) ? 0 : 1) = l_region.m_uiBegin + l_uiKept - l_region.m_uiOrigin;
            l_puiList[l_uiKept++] = l_uiLink | (l_uiEntry & ENTRY_EQUAL);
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
    const Colour l_joint{rsst_stage1::jointMean(ss, A.m_dL, sa, B.m_dL), rsst_stage1::jointMean(ss, A.m_dU, sa, B.m_dU),
                         rsst_stage1::jointMean(ss, A.m_dV, sa, B.m_dV), A.m_uiSize + B.m_uiSize};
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
        m_pTree->m_pNodes[l_iTreeNode] = STreeNode{l_absorbed.m_iTreeNode, l_survivor.m_iTreeNode, -1, l_survivor.m_iLastPel,
                                                   l_absorbed.m_iFirstPel, LABEL_NONE, -1};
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
    lookAhead(1);
    followPath(3);

    // Hand the absorbed region's links to the survivor, or drop those the survivor already has
    // (the merged link itself names the survivor, so it is dropped here too). A dropped link
    // stays listed, as removed, by its other region.
    const bool l_bSkipEqualHandedOver = m_bFlatShortcuts && colourTaken;
    std::uint32_t l_uiHandedOver = 0;
    for (std::uint32_t k = 0; k < A.m_uiLength; ++k) {
        const std::uint32_t l_uiEntry = m_puiLists[fromFront(A, k)];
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
            notePlace(l_uiLink, survivor, pushEntry(S, l_uiEntry, true));
            ++l_uiHandedOver;
        }
    }
    freeList(A.m_uiBlock, A.m_uiClass);
    A.m_uiLength = 0;
    lookAhead(2);
    // The top is gone: the way of the next removal starts at the root. Its first levels are in
    // the caches.
    m_uiPath = 1;
    followPath(13);

    recostListed(survivor, l_uiHandedOver, l_bSkipEqualHandedOver, l_bSkipEqual);
    lookAhead(3);
    followPath(3);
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
        const int l_iLink = l_iNeighbour == absorbed ? static_cast<int>(l_uiEntry & ENTRY_LINK) : linkTo(l_iNeighbour, absorbed);
        if (l_iLink != 0) l_duplicates.push_back(static_cast<std::uint32_t>(l_iLink));
    }
    // In the order of the absorbed region's list: by position in its array (places may wrap
    // around), decreasing unless its front is its first entry.
    const auto l_placeInAbsorbed = [&](std::uint32_t link) { return indexOf(link, absorbed) - A.m_uiBegin; };
    const bool l_bFrontFirst = A.m_uiFrontFirst != 0;
    std::sort(l_duplicates.begin(), l_duplicates.end(), [&](std::uint32_t x, std::uint32_t y) {
        return l_bFrontFirst ? l_placeInAbsorbed(x) < l_placeInAbsorbed(y) : l_placeInAbsorbed(x) > l_placeInAbsorbed(y);
    });
    lookAhead(1);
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
    followPath(13);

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
    lookAhead(2);

    recostListed(absorbed, l_uiTaken, m_bFlatShortcuts && colourTaken, m_bFlatShortcuts && colourKept);
    lookAhead(3);
    followPath(3);
}

// Re-costs the links of a region that has just survived a merge, from the front of its list,
// and marks the removed ones it lists as dropped from it: re-costing never removes a link, so
// this gives the order of dropping them first. A link whose regions had the same colour, in the
// first part of the list (the links that came from the region whose colour the merged region
// kept, with skipFirstPart) or in the rest (with skipRest), still costs 0 and needs nothing
// while every cost is ordered (see the head of the header). A re-costed link's colour flag is
// brought up to date in both arrays.
__attribute__((always_inline)) inline void Graph::recostListed(int region, std::uint32_t firstPart, bool skipFirstPart, bool skipRest) {
    Region& R = m_pRegions[region];
    std::uint32_t l_uiPurged = 0;  // dropped before, or now
    for (std::uint32_t k = 0; k < R.m_uiLength; ++k) {
        if ((m_puiLists[fromFront(R, k)] & ENTRY_EQUAL) != 0 && (k < firstPart ? skipFirstPart : skipRest) && m_bCostsOrdered) {
            // Past the entries that need nothing (a flat area's region lists thousands in a row).
            const std::uint32_t l_uiEnd = k < firstPart ? firstPart : R.m_uiLength;
            k = skipEqualEntries(R, k, l_uiEnd, l_uiPurged);
            if (k == l_uiEnd) {
                --k;
                continue;
            }
        }
        std::uint32_t& l_uiEntry = m_puiLists[fromFront(R, k)];
        if ((l_uiEntry & ENTRY_PURGED) == ENTRY_PURGED) {
            ++l_uiPurged;
            continue;
        }
        if ((l_uiEntry & ENTRY_REMOVED) != 0) {
            l_uiEntry |= ENTRY_PURGED;
            ++l_uiPurged;
            continue;
        }
        if ((l_uiEntry & ENTRY_EQUAL) != 0 && (k < firstPart ? skipFirstPart : skipRest) && m_bCostsOrdered) continue;
        const std::uint32_t l_uiLink = l_uiEntry & ENTRY_LINK;
        if (m_puiHeapPos[l_uiLink] == 0) {  // removed without the flag
            l_uiEntry |= ENTRY_PURGED;
            ++l_uiPurged;
            continue;
        }
        recost(l_uiLink);
        const Link& l_link = m_pLinks[l_uiLink];
        const std::uint32_t l_uiUpdated = l_uiLink | (sameColour(l_link) ? ENTRY_EQUAL : 0);
        if (l_uiUpdated != l_uiEntry) {
            l_uiEntry = l_uiUpdated;
            entryOf(l_uiLink, l_link.m_iFirst ^ l_link.m_iSecond ^ region) = l_uiUpdated;
        }
    }
    // A short array is packed at once, as the engine's list is; a long one once half of it is
    // dropped links.
    constexpr std::uint32_t SHORT_LIST = 64;
    if (l_uiPurged != 0 && (R.m_uiLength <= SHORT_LIST || 2 * l_uiPurged >= R.m_uiLength)) packList(region);
}

// The first k' >= k before end (counted from the front of the list) whose entry has no colour
// flag, or end; the dropped links passed over are counted into purged. Sixteen entries at a time
// where all of them have the flag, without a branch per entry.
std::uint32_t Graph::skipEqualEntries(const Region& region, std::uint32_t k, std::uint32_t end, std::uint32_t& purged) const {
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
                placeOf(l_uiLink, m_pLinks[l_uiLink].m_iFirst == region ? 0 : 1) = R.m_uiBegin + l_uiKept - R.m_uiOrigin;
            }
        }
        ++l_uiKept;
    }
    R.m_uiLength = l_uiKept;
}

// In four out of five merges the next merge takes a link that sits just below the top of the heap
// when the current merge starts. The data that merge reads is a chain of dependent loads (link,
// regions, adjacency arrays, their links), so it is fetched one stage at a time while the current
// merge works: stage 0 picks the two candidates and fetches their links, each later stage follows
// what the previous one fetched. Only addresses are derived from what is read here; whatever
// the current merge changes in between, nothing read here is used otherwise.
__attribute__((always_inline)) inline void Graph::lookAhead(unsigned stage) {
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

// Makes room for entries more at the front or the back of a region's list. A list that has to
// move goes to a block that fits it with the new entries, on the side it grows to, and its
// links keep their places: the origin moves with it.
void Graph::makeRoom(Region& region, std::uint32_t entries, bool atFront) {
    const bool l_bBefore = (region.m_uiFrontFirst != 0) == atFront;
    const std::uint32_t l_uiEnd = region.m_uiBegin + region.m_uiLength;
    const std::uint32_t l_uiRoom = l_bBefore ? region.m_uiBegin - region.m_uiBlock
                                             : region.m_uiBlock + (std::uint32_t{1} << region.m_uiClass) - l_uiEnd;
    if (entries <= l_uiRoom) return;
    const std::uint32_t l_uiNeeded = region.m_uiLength + entries;
    const unsigned l_uiClass = std::max(INITIAL_LIST_CLASS, capacityClass(std::max<std::uint32_t>(l_uiNeeded, 2)));
    const std::uint32_t l_uiBlock = allocateList(l_uiClass);
    const std::uint32_t l_uiBegin = l_bBefore ? l_uiBlock + (std::uint32_t{1} << l_uiClass) - region.m_uiLength : l_uiBlock;
    std::memcpy(m_puiLists + l_uiBegin, m_puiLists + region.m_uiBegin, region.m_uiLength * sizeof(std::uint32_t));
    freeList(region.m_uiBlock, region.m_uiClass);
    const bool l_bHadPlaces = keepsPlaces(region);
    region.m_uiOrigin += l_uiBegin - region.m_uiBegin;
    region.m_uiBlock = l_uiBlock;
    region.m_uiBegin = l_uiBegin;
    region.m_uiClass = static_cast<std::uint16_t>(l_uiClass);
    if (l_bHadPlaces || !keepsPlaces(region)) return;
    // Long from now on: the places of its entries are written once here.
    const int l_iRegion = static_cast<int>(&region - m_pRegions);
    for (std::uint32_t i = 0; i < region.m_uiLength; ++i) {
        const std::uint32_t l_uiLink = m_puiLists[l_uiBegin + i] & ENTRY_LINK;
        const Link& l_link = m_pLinks[l_uiLink];
        if (l_link.m_iFirst == l_iRegion || l_link.m_iSecond == l_iRegion)
            placeOf(l_uiLink, l_link.m_iFirst == l_iRegion ? 0 : 1) = l_uiBegin + i - region.m_uiOrigin;
    }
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

void Graph::freeList(std::uint32_t offset, unsigned capacityClass) {
    std::uint32_t& l_uiFree = m_auiFreeLists[capacityClass];
    m_puiLists[offset] = l_uiFree;
    l_uiFree = offset;
}

// The heap below is the engine's (rsst_upHeapLPA, rsst_siftLink, rsst_siftDownLink and
// rsst_recostLink) with each link's cost kept next to it in the heap entry.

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

__attribute__((always_inline)) inline void Graph::removeFromHeap(unsigned link) {
    const unsigned p = m_puiHeapPos[link];
    const HeapEntry l_last = m_pHeap[nlink];
    m_pHeap[nlink].m_dCost = POSITIVE_INFINITY;  // the entry after the last one, see recost()
    --nlink;
    if (p <= nlink) siftLink(p, l_last.m_uiLink, l_last.m_dCost);
    m_puiHeapPos[link] = 0;
}

// The heap and link pointers are copied into locals: the stores of a sift could otherwise alias
// the members and force a reload of both pointers at every level.
__attribute__((always_inline)) inline unsigned Graph::upHeap(unsigned k) {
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

__attribute__((always_inline)) inline unsigned Graph::siftLink(unsigned k, unsigned link, double c) {
    m_pHeap[k].m_uiLink = link;
    m_puiHeapPos[link] = k;
    if (m_pHeap[k / 2].m_dCost > c) {
        m_pHeap[k].m_dCost = c;
        return upHeap(k);
    }
    return siftDown(k, link, c);
}

__attribute__((always_inline)) inline unsigned Graph::siftDown(unsigned k, unsigned link, double c) {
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
        for (std::uint32_t e = l_region.m_uiLength; e-- > 0;) {  // from the back, each node in front of the last
            // A link the engine's list would no longer hold is left out.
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

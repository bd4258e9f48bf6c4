// The compact graph's construction: its blocks, regions, links and heap, built as the engine's
// rsst_initRSST builds its graph, in passes that keep a progress listener hearing.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/errormsg.h"
#include "common/memory.h"
#include "common/parallel.h"
#include "rsst/stage1/compactgraph/m_rsst_fast_compactgraph.h"
#include "rsst/stage1/compactgraph/m_rsst_fast_compactgraph_heap.h"
#include "rsst/stage1/m_rsst_stage1_shared.h"

namespace bpt::compact {

Graph::Graph(M_RSST& engine, CBinaryTree* tree, std::size_t listSlack, unsigned minimumCompaction, bool flatShortcuts)
    : m_rEngine(engine),
      m_pPL(nullptr),
      m_pTree(tree),
      m_rProgress(engine.m_progress),
      m_iThreads(engine.threadsOnRoute()),
      m_bFlatShortcuts(flatShortcuts),
      m_uiMinimumCompaction(minimumCompaction) {
    for (std::uint32_t& l_uiHead : m_auiFreeLists) l_uiHead = NO_BLOCK;
    build(engine, listSlack);
    // Without a tree every merge joins two pel lists; with one the merge nodes keep the joints
    // until merging ends, and the block is only needed then (see completeMergeNodes).
    if (m_pTree == nullptr) allocatePels();
}

void Graph::allocatePels() {
    if (m_pPL != nullptr) return;
    const std::size_t n = m_uiRegions;
    m_rEngine.m_pPL = static_cast<M_RSST::RSSTPel*>(m_rEngine.rsst_emalloc(n, sizeof(M_RSST::RSSTPel)));
    m_pPL = m_rEngine.m_pPL;
    bpt::memory::populateForWriting(m_pPL, n * sizeof(M_RSST::RSSTPel), m_iThreads,
                                    [this] { m_rProgress.heartbeat(); });
    forEachRangeHeard(n, [this](std::size_t first, std::size_t end, int /*part*/) {
        for (std::size_t r = first; r < end; ++r) m_pPL[r] = M_RSST::RSSTPel{static_cast<int>(r), nullptr};
    });
}

template <typename Body>
void Graph::forEachRange(std::size_t count, const Body& body) const {
    // Fewer records than this a thread are not worth a thread's start; every range is a multiple
    // of it but the last, so that no two threads write one cache line.
    constexpr std::size_t MINIMUM_PART = std::size_t{1} << 16;
    const std::size_t l_uiParts = (count + MINIMUM_PART - 1) / MINIMUM_PART;
    if (m_iThreads <= 1 || l_uiParts > static_cast<std::size_t>(INT_MAX)) {
        body(std::size_t{0}, count, 0);
        return;
    }
    bpt::parallelFor(m_iThreads, static_cast<int>(l_uiParts), 1, [&](int first, int end, int part) {
        body(static_cast<std::size_t>(first) * MINIMUM_PART,
             std::min(count, static_cast<std::size_t>(end) * MINIMUM_PART), part);
    });
}

template <typename Body>
void Graph::forEachRangeHeard(std::size_t count, const Body& body) const {
    const std::size_t l_uiRound = HEARD_PART * static_cast<std::size_t>(std::max(1, m_iThreads));
    for (std::size_t l_uiFirst = 0; l_uiFirst < count; l_uiFirst += l_uiRound) {
        if (l_uiFirst > 0) m_rProgress.heartbeat();
        forEachRange(std::min(l_uiRound, count - l_uiFirst), [&](std::size_t first, std::size_t end, int part) {
            body(l_uiFirst + first, l_uiFirst + end, part);
        });
    }
}

template <typename Body>
void Graph::forEachTileRow(std::size_t firstTileRow, std::size_t endTileRow, const Body& body) const {
    // Fewer pixels than this a thread are not worth a thread's start.
    constexpr std::size_t MINIMUM_PART = std::size_t{1} << 16;
    const std::size_t l_uiPixelsPerTileRow = std::max<std::size_t>(1, m_uiWidth << TILE_BITS);
    const int l_iMinimum =
        static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(INT_MAX, MINIMUM_PART / l_uiPixelsPerTileRow)));
    bpt::parallelFor(m_iThreads, static_cast<int>(endTileRow - firstTileRow), l_iMinimum,
                     [&](int first, int end, int part) {
                         body((firstTileRow + static_cast<std::size_t>(first)) << TILE_BITS,
                              std::min(m_uiHeight, (firstTileRow + static_cast<std::size_t>(end)) << TILE_BITS), part);
                     });
}

template <typename Body>
void Graph::forEachTileRowHeard(double begin, double end, const Body& body) const {
    const std::size_t l_uiTileRows = (m_uiHeight + TILE_MASK) >> TILE_BITS;
    const std::size_t l_uiPixelsPerTileRow = std::max<std::size_t>(1, m_uiWidth << TILE_BITS);
    const std::size_t l_uiRound =
        std::max<std::size_t>(1, HEARD_PART * static_cast<std::size_t>(std::max(1, m_iThreads)) / l_uiPixelsPerTileRow);
    for (std::size_t l_uiFirst = 0; l_uiFirst < l_uiTileRows; l_uiFirst += l_uiRound) {
        const std::size_t l_uiEnd = std::min(l_uiTileRows, l_uiFirst + l_uiRound);
        forEachTileRow(l_uiFirst, l_uiEnd, body);
        m_rProgress.report(begin + (end - begin) * static_cast<double>(l_uiEnd) / l_uiTileRows);
    }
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
    // Small frames have no heap pages to give back.
    m_uiReleaseStep = n >= MINIMUM_RELEASE * RELEASE_STEPS ? static_cast<unsigned>(n / RELEASE_STEPS) : 0;
    m_uiReleaseAt = m_uiReleaseStep != 0 ? static_cast<unsigned>(n) - m_uiReleaseStep : 0;
    m_uiTidyAt = std::max(m_uiCompactAt, m_uiReleaseAt);

    // The blocks written in full are made present first, a large frame's gigabytes in rounds
    // between which the listener hears the heartbeat.
    const int T = m_iThreads;
    ProgressMeter* const P = &m_rProgress;
    m_pColours =
        static_cast<Colour*>(m_colourBlock.allocate(l_uiSlots, sizeof(Colour), AlignedBlock::WRITTEN_IN_FULL, T, P));
    m_pRegions =
        static_cast<Region*>(m_regionBlock.allocate(l_uiSlots, sizeof(Region), AlignedBlock::WRITTEN_IN_FULL, T, P));
    // The stamps' pages come in as merging stamps regions, after the planes have gone.
    m_puiMark = static_cast<unsigned*>(m_markBlock.allocate(l_uiSlots, sizeof(unsigned), AlignedBlock::ZEROED));
    m_puiOriginalSlot = static_cast<std::uint32_t*>(
        m_originalSlotBlock.allocate(l_uiSlots, sizeof(std::uint32_t), AlignedBlock::WRITTEN_IN_FULL, T, P));
    forEachRangeHeard(l_uiSlots, [this](std::size_t first, std::size_t end, int /*part*/) {
        // Slots off the frame stay empty.
        std::memset(static_cast<void*>(m_pColours + first), 0, (end - first) * sizeof(Colour));
        for (std::size_t l_uiSlot = first; l_uiSlot < end; ++l_uiSlot)
            m_puiOriginalSlot[l_uiSlot] = static_cast<std::uint32_t>(l_uiSlot);
    });
    m_uiLinkRecords = 2 * l_uiSlots + 1;
    m_pLinks =
        static_cast<Link*>(m_linkBlock.allocate(m_uiLinkRecords, sizeof(Link), AlignedBlock::WRITTEN_IN_FULL, T, P));
    m_puiHeapPos = static_cast<unsigned*>(
        m_posBlock.allocate(m_uiLinkRecords, sizeof(unsigned), AlignedBlock::WRITTEN_IN_FULL, T, P));
    // Only the links of long arrays have places: most pages of the block are never written.
    m_puiPlaces = static_cast<std::uint32_t*>(
        m_placeBlock.allocate(2 * m_uiLinkRecords, sizeof(std::uint32_t), AlignedBlock::SPARSE));
    m_pHeap =
        static_cast<HeapEntry*>(m_heapBlock.allocate(N + 2, sizeof(HeapEntry), AlignedBlock::WRITTEN_IN_FULL, T, P));
    m_pHeap[0] = HeapEntry{-1.0, 0};                   // the sentinel ends every sift-up
    m_pHeap[N + 1] = HeapEntry{POSITIVE_INFINITY, 0};  // read for a missing child, see recost()
    const std::size_t l_uiSlack = listSlack == DEFAULT_SLACK ? n + n / 4 : listSlack;
    // Link numbers (below 2 slots + 2) stay below the arena's size, and that below NO_BLOCK.
    if (l_uiSlack >= NO_BLOCK || (l_uiSlots << INITIAL_LIST_CLASS) + l_uiSlack >= NO_BLOCK)
        ErrorMsg("M_RSST::rsst_emalloc(n) -> Wrong size: the request does not fit in memory!");
    m_uiListCapacity = (l_uiSlots << INITIAL_LIST_CLASS) + l_uiSlack;
    // The initial arrays are written now, the room after them as merging needs it.
    m_puiLists = static_cast<std::uint32_t*>(
        m_listBlock.allocate(m_uiListCapacity, sizeof(std::uint32_t), AlignedBlock::SPARSE));
    m_uiListUsed = l_uiSlots << INITIAL_LIST_CLASS;
    bpt::memory::populateForWriting(m_puiLists, m_uiListUsed * sizeof(std::uint32_t), T, [P] { P->heartbeat(); });

    // Regions and tree leaves in 2 x 2 blocks, the blocks row by row: the leaf of each pixel has
    // the index that appending the leaves in that order gives it.
    double* const* const l_L = engine.m_aL.getPtr2Array();
    double* const* const l_U = engine.m_aU.getPtr2Array();
    double* const* const l_V = engine.m_aV.getPtr2Array();
    const double l_dBlocks = bpt::progress::GRAPH_BLOCKS, l_dRegions = bpt::progress::GRAPH_REGIONS;
    m_rProgress.report(l_dBlocks);
    const int l_iFirstLeaf = m_pTree != nullptr ? m_pTree->m_iNumberOfNodes : 0;
    const std::size_t l_uiBlocksPerRow = W / 2;
    forEachTileRowHeard(l_dBlocks, l_dRegions, [&](std::size_t first, std::size_t end, int /*part*/) {
        for (std::size_t y0 = first; y0 + 2 <= end; y0 += 2) {
            for (std::size_t x0 = 0; x0 + 2 <= W; x0 += 2) {
                for (unsigned k = 0; k < 4; ++k) {
                    const std::size_t x = x0 + (k & 1), y = y0 + (k >> 1);
                    const std::size_t r = y * W + x;
                    const std::uint32_t l_uiSlot = slotOf(x, y);
                    m_pColours[l_uiSlot] = Colour{l_L[x][y], l_U[x][y], l_V[x][y], 1};
                    Region& l_region = m_pRegions[l_uiSlot];
                    l_region = Region{l_uiSlot << INITIAL_LIST_CLASS,
                                      l_uiSlot << INITIAL_LIST_CLASS,
                                      0,
                                      l_uiSlot << INITIAL_LIST_CLASS,
                                      INITIAL_LIST_CLASS,
                                      0,
                                      -1,
                                      static_cast<int>(r),
                                      static_cast<int>(r)};
                    if (m_pTree != nullptr) {
                        const int l_iLeaf =
                            l_iFirstLeaf + static_cast<int>(4 * ((y0 / 2) * l_uiBlocksPerRow + x0 / 2) + k);
                        m_pTree->m_pNodes[l_iLeaf] = bpt::stage1::leafNode(static_cast<int>(x), static_cast<int>(y));
                        l_region.m_iTreeNode = l_iLeaf;
                    }
                }
            }
        }
    });
    if (m_pTree != nullptr) {
        m_pTree->m_iNumberOfNodes = l_iFirstLeaf + static_cast<int>(4 * (H / 2) * l_uiBlocksPerRow);
        m_pTree->m_iNumberOfLeaves = m_pTree->m_iNumberOfNodes;
    }

    // The links, created in the engine's order: horizontal ones row by row, then vertical ones
    // row by row, the left or upper pixel's region always the first. Creating a link puts it at
    // the front of both regions' lists and at the end of the heap, from where it sifts up. The
    // lists and the heap's entries before sifting depend only on that order, so they are written
    // for every pixel at once; the sifts then follow in creation order on the calling thread.
    // Link numbers here follow the slots: 2s + 1 to the right neighbour, 2s + 2 to the one below.
    std::vector<unsigned char> l_abNaN(static_cast<std::size_t>(std::max(1, T)), 0);
    forEachTileRowHeard(l_dRegions, (1 + l_dRegions) / 2, [&](std::size_t first, std::size_t end, int part) {
        unsigned char l_bNaN = 0;
        for (std::size_t y = first; y < end; ++y) {
            for (std::size_t x = 0; x < W; ++x) {
                const std::uint32_t s = slotOf(x, y);
                // Its list: the link from the left, to the right, from above, downwards.
                Region& R = m_pRegions[s];
                std::uint32_t* const l_puiList = m_puiLists + R.m_uiBegin;
                std::uint32_t l_uiLength = 0;
                if (x > 0) {
                    const std::uint32_t l_uiLeft = slotOf(x - 1, y);
                    l_puiList[l_uiLength++] = (2 * l_uiLeft + 1) | (sameColour(l_uiLeft, s) ? ENTRY_EQUAL : 0);
                }
                if (x + 1 < W)
                    l_puiList[l_uiLength++] = (2 * s + 1) | (sameColour(s, slotOf(x + 1, y)) ? ENTRY_EQUAL : 0);
                if (y > 0) {
                    const std::uint32_t l_uiUp = slotOf(x, y - 1);
                    l_puiList[l_uiLength++] = (2 * l_uiUp + 2) | (sameColour(l_uiUp, s) ? ENTRY_EQUAL : 0);
                }
                if (y + 1 < H)
                    l_puiList[l_uiLength++] = (2 * s + 2) | (sameColour(s, slotOf(x, y + 1)) ? ENTRY_EQUAL : 0);
                R.m_uiLength = l_uiLength;
                // The links it starts, at their creation positions.
                if (x + 1 < W) {
                    const unsigned l_uiLink = 2 * s + 1;
                    m_pLinks[l_uiLink] = Link{static_cast<int>(s), static_cast<int>(slotOf(x + 1, y))};
                    const double c = cost(m_pLinks[l_uiLink]);
                    l_bNaN |= c != c;
                    m_pHeap[y * (W - 1) + x + 1] = HeapEntry{c, l_uiLink};
                }
                if (y + 1 < H) {
                    const unsigned l_uiLink = 2 * s + 2;
                    m_pLinks[l_uiLink] = Link{static_cast<int>(s), static_cast<int>(slotOf(x, y + 1))};
                    const double c = cost(m_pLinks[l_uiLink]);
                    l_bNaN |= c != c;
                    m_pHeap[H * (W - 1) + y * W + x + 1] = HeapEntry{c, l_uiLink};
                }
            }
        }
        l_abNaN[static_cast<std::size_t>(part)] |= l_bNaN;
    });
    for (const unsigned char l_bNaN : l_abNaN) {
        if (l_bNaN != 0) m_bCostsOrdered = false;
    }
    siftUpInCreationOrder();
    // Numbers of links that the frame does not have read as removed ones.
    forEachRangeHeard(m_uiLinkRecords, [this](std::size_t first, std::size_t end, int /*part*/) {
        std::memset(m_puiHeapPos + first, 0, (end - first) * sizeof(unsigned));
    });
    forEachRangeHeard(std::size_t{nlink} + 1, [this](std::size_t first, std::size_t end, int /*part*/) {
        for (std::size_t p = std::max<std::size_t>(first, 1); p < end; ++p)
            m_puiHeapPos[m_pHeap[p].m_uiLink] = static_cast<unsigned>(p);
    });
}

// Each heap entry from 1 to the number of links, written at the position of its creation, sifted
// up as upHeap would when it is created, but without the heap positions, which build() writes
// once the heap is complete: one write a link instead of one for every move. The entries above
// the one sifted are not read yet.
void Graph::siftUpInCreationOrder() {
    HeapEntry* const l_pHeap = m_pHeap;
    const std::size_t N = m_uiLinks;
    const std::size_t l_uiRows = 2 * m_uiHeight - 1;
    const std::size_t l_uiLinksPerReport = std::max<std::size_t>(1, N / l_uiRows);
    for (std::size_t k = 1; k <= N; ++k) {
        const HeapEntry l_entry = l_pHeap[k];
        std::size_t p = k;
        while (l_pHeap[p / 2].m_dCost > l_entry.m_dCost) {
            l_pHeap[p] = l_pHeap[p / 2];
            p /= 2;
        }
        l_pHeap[p] = l_entry;
        if (k % l_uiLinksPerReport == 0)
            m_rProgress.report(bpt::progress::GRAPH_REGIONS +
                               (1 - bpt::progress::GRAPH_REGIONS) * (0.5 + 0.5 * static_cast<double>(k) / N));
    }
    m_rProgress.report(1);
    nlink = static_cast<unsigned>(N);
}

}  // namespace bpt::compact

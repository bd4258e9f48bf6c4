#ifndef BPT_RSST_M_RSST_FAST_COMPACTGRAPH_H
#define BPT_RSST_M_RSST_FAST_COMPACTGRAPH_H

// Stage one on compact working memory. The region graph of a whole photo is far larger than the
// caches, and the engine's records spread what a merge reads over many cache lines: a region's
// colour and size lie among pointers, a link is found through a node that is found through the
// previous node. This graph keeps only what stage one reads, packed by use: colour and size in
// one 32-byte record, each link's regions and heap position in 16 bytes, the heap's costs next to
// their links, and every adjacency list as a contiguous array, so that the loads of one merge can
// be issued together instead of one after the other.
//
// It performs the very same operations as the engine's own graph, in the same order, on the same
// values: the same heap positions, costs, list orders, pel lists and tree nodes. Only the storage
// differs. An adjacency list is kept as an array from its oldest node to its newest, so the front
// of the list is the end of the array and putting a node at the front is an append. As merging
// thins the graph out, its live regions and links are renumbered densely, and the removed links
// that lists still hold leave them then: nothing ever reads one.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "rsst/m_rsst.h"

namespace rsst_compact {

// A region's first adjacency array has room for the four links of a pixel: 2^2 entries.
constexpr unsigned INITIAL_LIST_CLASS = 2;
// The cost of the heap entry after the last one, which a missing child reads.
constexpr double POSITIVE_INFINITY = std::numeric_limits<double>::infinity();

// A block of records aligned to the cache line, released on destruction. Allocation failures
// raise the engine's allocation messages.
class AlignedBlock {
public:
    AlignedBlock() = default;
    ~AlignedBlock() { release(); }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;

    void* allocate(std::size_t count, std::size_t elementSize);
    void release();
    void swap(AlignedBlock& other) noexcept;

private:
    void* m_pBlock = nullptr;
};

struct alignas(32) Colour {
    double m_dL, m_dU, m_dV;
    unsigned m_uiSize;  // 0 once the region has been absorbed
};

struct Region {
    std::uint32_t m_uiList;      // first entry of the adjacency array in the list arena
    std::uint32_t m_uiLength;    // entries, dead links included
    std::uint32_t m_uiCapacity;  // a power of two, at least 4
    int m_iTreeNode;
    int m_iFirstPel;
    int m_iLastPel;
};

struct alignas(8) Link {
    int m_iFirst;
    int m_iSecond;
};

struct alignas(16) HeapEntry {
    double m_dCost;
    unsigned m_uiLink;
};

// One merge at a time, as M_RSST::rsst_mergeCheapestLink with the stage-one functions.
class Graph {
public:
    // Builds the graph exactly as M_RSST::rsst_initRSST(tree) does: regions and tree leaves in
    // 2 x 2 blocks, links horizontal then vertical, each costed and sifted up as it is created.
    // The engine's pel block is allocated and its lists are kept up to date while merging.
    // Merging moves the arrays of growing regions to bigger blocks, taken from room after the
    // initial arrays: listSlack entries, by default a little more than one per region, which is
    // usually all it takes; the room grows when it runs out.
    static constexpr std::size_t DEFAULT_SLACK = ~std::size_t{0};
    // Renumbering the live regions densely (see compact()) starts once half of the regions are
    // gone, and only for graphs of at least minimumCompaction regions.
    static constexpr unsigned DEFAULT_COMPACTION = 1u << 16;
    Graph(M_RSST& engine, CBinaryTree* tree, std::size_t listSlack = DEFAULT_SLACK,
          unsigned minimumCompaction = DEFAULT_COMPACTION);
    // Whether a frame of width x height fits the graph's 32-bit numbering of slots, links and
    // list entries (frames up to several hundred megapixels do).
    static bool fits(std::size_t width, std::size_t height);
    static std::size_t slotCount(std::size_t width, std::size_t height);
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    void mergeTo(unsigned target);
    // Writes the live part of the graph into the engine's blocks: every live region, the links of
    // their lists, the heap, the heap's cost mirror and the neighbour stamps.
    void exportTo(M_RSST& engine);

private:
    void build(const M_RSST& engine, std::size_t listSlack);
    void addLink(int first, int second, unsigned link);
    std::uint32_t slotOf(std::size_t x, std::size_t y) const {
        const std::size_t l_uiTile = (y >> TILE_BITS) * m_uiTilesX + (x >> TILE_BITS);
        return static_cast<std::uint32_t>(l_uiTile << (2 * TILE_BITS) | (y & TILE_MASK) << TILE_BITS | (x & TILE_MASK));
    }
    void coordinatesOf(std::uint32_t slot, std::size_t& x, std::size_t& y) const;
    int pixelOf(int slot) const;
    std::size_t recordOf(unsigned link) const;
    template <bool WITH_TREE>
    void mergeDownTo(unsigned target);
    template <bool WITH_TREE>
    void mergeCheapest();
    void completeMergeNodes(int first);
    void compact();
    void updateLinks(int absorbed, int survivor);
    // The prefetch schedule (m_rsst_fast_compactgraph_prefetch.h). Stages of the look-ahead at
    // the next merge's candidates, in the order in which a merge reaches them.
    enum LookAheadStage : unsigned {
        PICK_CANDIDATES,       // the two links below the top, fetched
        CANDIDATE_REGIONS,     // their regions' colours and records
        CANDIDATE_LISTS,       // the regions' adjacency arrays
        CANDIDATE_LIST_LINKS,  // the links and heap positions those arrays name
    };
    void lookAhead(LookAheadStage stage);
    void prefetchRecost(int neighbour, unsigned k) const;
    void followPath(unsigned levels);
    void reserveList(Region& region, std::uint32_t entries);
    std::uint32_t allocateList(unsigned capacityClass);
    void freeList(std::uint32_t offset, std::uint32_t capacity);
    double cost(const Link& link) const;
    void recost(unsigned link);
    void removeFromHeap(unsigned link);
    unsigned upHeap(unsigned k);
    unsigned siftLink(unsigned k, unsigned link, double c);
    unsigned siftDown(unsigned k, unsigned link, double c);

    M_RSST::RSSTPel* m_pPL;
    CBinaryTree* m_pTree;
    std::size_t m_uiWidth = 0, m_uiHeight = 0;
    std::size_t m_uiRegions = 0;  // pixels of the frame
    std::size_t m_uiLinks = 0;    // links of the frame
    // Regions sit in slots by square tiles of the frame, row-major inside a tile, so that the
    // regions around one region share pages and cache lines in both directions. The tiles of the
    // last column and row have slots off the frame that stay empty. Link 2s + 1 joins slot s to
    // its right neighbour, link 2s + 2 to the one below.
    static constexpr unsigned TILE_BITS = 4;
    static constexpr std::size_t TILE_MASK = (std::size_t{1} << TILE_BITS) - 1;
    std::size_t m_uiTilesX = 0;
    std::size_t m_uiSlots = 0;
    unsigned nreg = 0;
    unsigned nlink = 0;
    bool m_bCostsOrdered = true;
    unsigned m_uiMergeStamp = 0;

    AlignedBlock m_colourBlock, m_regionBlock, m_linkBlock, m_posBlock, m_heapBlock, m_markBlock, m_listBlock;
    AlignedBlock m_originalSlotBlock, m_originalLinkBlock;
    Colour* m_pColours = nullptr;
    Region* m_pRegions = nullptr;
    Link* m_pLinks = nullptr;  // by link number; 0 is no link
    // Heap position of every link, 0 once removed; apart from the links, since every sift writes
    // it for each link it moves, and a small array stays in the caches longer.
    unsigned* m_puiHeapPos = nullptr;
    HeapEntry* m_pHeap = nullptr;  // entry 0 is the sentinel, cost -1.0
    unsigned* m_puiMark = nullptr;
    // The list arena: adjacency arrays of power-of-two capacities, with a free list per capacity.
    std::uint32_t* m_puiLists = nullptr;
    std::size_t m_uiListCapacity = 0;
    std::size_t m_uiListUsed = 0;
    static constexpr unsigned NO_BLOCK = 0xffffffffu;
    std::uint32_t m_auiFreeLists[32];
    // The links that the next merge most likely takes, followed by lookAhead().
    unsigned m_auiAhead[2] = {0, 0};
    unsigned m_uiAheadCount = 0;
    unsigned m_uiPath = 0;  // the position followPath() reached, 0 for none
    // Once half the regions are gone, the live ones are renumbered densely (see compact()), and
    // again every time half of them are gone, down to m_uiMinimumCompaction regions. The
    // original slot of each region and link number of each link are kept from then on.
    std::size_t m_uiLinkRecords = 0;
    unsigned m_uiCompactAt = 0;
    unsigned m_uiMinimumCompaction;
    std::uint32_t* m_puiOriginalSlot = nullptr;
    std::uint32_t* m_puiOriginalLink = nullptr;
};

}  // namespace rsst_compact

#endif

#ifndef BPT_RSST_M_RSST_FAST_COMPACTGRAPH_H
#define BPT_RSST_M_RSST_FAST_COMPACTGRAPH_H

// Stage one on compact working memory. The region graph of a whole photo is far larger than the
// caches, and the engine's records spread what a merge reads over many cache lines: a region's
// colour and size lie among pointers, a link is found through a node that is found through the
// previous node. This graph keeps only what stage one reads, packed by use: colour and size in
// one 32-byte record, each link's regions in 8 bytes and its heap position in an array of its
// own, the heap's costs next to their links, and every adjacency list as a contiguous array, so
// that the loads of one merge can be issued together instead of one after the other.
//
// It performs the very same operations as the engine's own graph, in the same order, on the same
// values: the same heap positions, costs, list orders, pel lists and tree nodes. Only the storage
// differs. An adjacency list is kept as an array from its oldest node to its newest, so the front
// of the list is the end of the array and putting a node at the front is an append. As merging
// thins the graph out, its live regions and links are renumbered densely, and the removed links
// that lists still hold leave them then: nothing ever reads one.
//
// Flat areas. Where neighbouring regions have exactly the same mean colour their link costs 0
// whatever their sizes, and a survivor whose mean comes out bitwise unchanged would re-cost every
// such link to the same 0: with every cost ordered, the heap is valid around the link and an
// unchanged cost moves nothing, so skipping it changes no position. A flat area grows regions
// with thousands of such links, and re-costing, the removal of listed links, the search for
// duplicates and the hand-over of a large absorbed region's links would each walk all of them at
// every merge. So each entry of an adjacency array carries two flags: whether the link's regions
// have the same colour (kept equal in both arrays of a live link), and whether the link has been
// removed. A merge then reads only the links whose cost can change, and passes over runs of the
// others sixteen entries at a time. Duplicates are found either by stamping the survivor's
// neighbours or, when that list is longer, by searching the absorbed region's neighbours' lists
// for the survivor; both give the same answer. A large absorbed region whose colour the merged
// region keeps lends it its slot and array (see updateLinksTaken). Long arrays keep the place of
// each of their links, so that the flags in the other region's array are kept without a search.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "rsst/m_rsst.h"

namespace bpt::compact {

// A region's first adjacency array has room for the four links of a pixel: 2^2 entries.
constexpr unsigned INITIAL_LIST_CLASS = 2;
// The cost of the heap entry after the last one, which a missing child reads.
constexpr double POSITIVE_INFINITY = std::numeric_limits<double>::infinity();

// A block of records aligned to the cache line, released on destruction. Allocation failures
// raise the engine's allocation messages. Large blocks are whole pages of their own (see
// bpt::memory::mapPages): they go back to the system as soon as they are released, and a block
// whose tail is dead can give that back early. A block asked for as sparse has its pages made
// present only as they are written, a zeroed one too and it reads as zeros until then; the
// others are made present at once, since the graph writes them in full while it is built.
class AlignedBlock {
public:
    enum Fill { WRITTEN_IN_FULL, SPARSE, ZEROED };

    AlignedBlock() = default;
    ~AlignedBlock() { release(); }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;

    // threads: how many may make the pages of a block written in full present
    // (bpt::memory::populateForWriting); heard, when given, hears its heartbeat between the rounds
    // of that.
    void* allocate(std::size_t count, std::size_t elementSize, Fill fill = WRITTEN_IN_FULL, int threads = 1,
                   ProgressMeter* heard = nullptr);
    // Makes the block hold count elements, keeping the first ones; it may move.
    void* grow(std::size_t count, std::size_t elementSize);
    // The elements from count on are dead: the block is cut down to the first count, and its
    // whole pages behind them go back to the system with their addresses (where the block has
    // pages of its own). They must not be read again.
    void releaseFrom(std::size_t count, std::size_t elementSize);
    void release();
    // The same from the tail in pieces of some tens of megabytes, heard hearing its heartbeat
    // between them: giving back the pages of gigabytes takes long enough for a listener to be due.
    void release(ProgressMeter& heard);
    void swap(AlignedBlock& other) noexcept;

private:
    void* m_pBlock = nullptr;
    std::size_t m_uiBytes = 0;
    bool m_bMapped = false;
};

struct alignas(32) Colour {
    double m_dL, m_dU, m_dV;
    unsigned m_uiSize;  // 0 once the region has been absorbed
};

// The adjacency array of a region lies in a block of the list arena with room on both sides. Its
// front is either its last entry (at first) or its first one (see Graph::updateLinksTaken). A
// link's place in it counts from m_uiOrigin, which moves with the entries when the array moves.
struct Region {
    std::uint32_t m_uiBlock;   // first entry of the block in the list arena
    std::uint32_t m_uiBegin;   // first entry of the array in the list arena
    std::uint32_t m_uiLength;  // entries, removed links included
    std::uint32_t m_uiOrigin;
    std::uint16_t m_uiClass;       // the block holds 2^class entries, at least 4
    std::uint16_t m_uiFrontFirst;  // 1 when the front of the list is the first entry
    int m_iTreeNode;
    int m_iFirstPel;
    int m_iLastPel;
};

struct alignas(8) Link {
    int m_iFirst;
    int m_iSecond;
};

// An entry of an adjacency array: a link number and two flags. A removed link stays in the
// arrays of the regions that the engine's lists would still hold it in, flagged REMOVED when it
// had the colour flag (a link without it is looked up anyway, and its heap position of 0 tells);
// once the engine would have dropped it too, it is PURGED, and it leaves the array when the
// array is packed.
constexpr std::uint32_t ENTRY_EQUAL = 1u << 31;  // live, and both regions have the same colour
constexpr std::uint32_t ENTRY_REMOVED = 1u << 30;
constexpr std::uint32_t ENTRY_PURGED = ENTRY_REMOVED | ENTRY_EQUAL;
constexpr std::uint32_t ENTRY_LINK = ENTRY_REMOVED - 1;

struct alignas(16) HeapEntry {
    double m_dCost;
    unsigned m_uiLink;
};

// One merge at a time, as M_RSST::rsst_mergeCheapestLink with the stage-one functions.
class Graph {
public:
    // The entries that the re-costing of a long list goes through between two heartbeats;
    // tests set fewer.
    static constexpr std::uint32_t HEARD_PIECE = 1u << 16;
    static std::uint32_t s_uiHeardPiece;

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
    // flatShortcuts = false re-costs every link of the survivor and stamps its whole list at every
    // merge (the same merges, only slower on flat areas); the tests compare the two.
    Graph(M_RSST& engine, CBinaryTree* tree, std::size_t listSlack = DEFAULT_SLACK,
          unsigned minimumCompaction = DEFAULT_COMPACTION, bool flatShortcuts = true);
    // Whether a frame of width x height fits the graph's 32-bit numbering of slots, links and
    // list entries (frames up to several hundred megapixels do).
    static bool fits(std::size_t width, std::size_t height);
    static std::size_t slotCount(std::size_t width, std::size_t height);
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // With a tree, the merge nodes are completed at the end (see completeMergeNodes), also when a
    // merge throws, but for a cancel, after which the tree is only thrown away.
    void mergeTo(unsigned target);
    // Writes the live part of the graph into the engine's blocks: every live region, the links of
    // their lists, the heap, the heap's cost mirror and the neighbour stamps.
    void exportTo(M_RSST& engine);
    // Gives the graph's blocks back, the listener hearing its heartbeat on the way; what this
    // leaves (after a throw) goes with the graph.
    void release();

private:
    void build(const M_RSST& engine, std::size_t listSlack);
    void siftUpInCreationOrder();
    // Calls body(first, end, part) on parts of [0, count), or of the frame's rows of tile rows
    // firstTileRow to endTileRow cut at tile rows, on up to m_iThreads threads
    // (bpt::parallelFor); part 0 runs on the calling thread.
    template <typename Body>
    void forEachRange(std::size_t count, const Body& body) const;
    // The same in rounds of about HEARD_PART records (pixels) a thread, the listener hearing its
    // heartbeat between them: the passes over a whole frame of many megapixels take long enough
    // for it to be due, and a thread that finishes its part early would wait for the others
    // without a word. forEachTileRowHeard reports the rows done between its rounds, as the share
    // from begin to end of the graph's step.
    static constexpr std::size_t HEARD_PART = std::size_t{1} << 17;
    template <typename Body>
    void forEachRangeHeard(std::size_t count, const Body& body) const;
    template <typename Body>
    void forEachTileRow(std::size_t firstTileRow, std::size_t endTileRow, const Body& body) const;
    template <typename Body>
    void forEachTileRowHeard(double begin, double end, const Body& body) const;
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
    void allocatePels();
    void completeMergeNodes(int first, bool heard);
    void tidy();
    void compact();
    void updateLinks(int absorbed, int survivor, bool colourKept, bool colourTaken);
    void updateLinksTaken(int absorbed, int survivor, bool colourKept, bool colourTaken);
    void recostListed(int region, std::uint32_t firstPart, bool skipFirstPart, bool skipRest);
    void recostEvery(int region);
    // Re-costs the live link of a region's entry and brings its colour flag up to date in both
    // arrays. Inlined wherever it is called: the compiler otherwise calls it from one of the two
    // loops of recostEvery, and which one moves with unrelated changes of the unit.
    __attribute__((always_inline)) void recostEntry(std::uint32_t& entry, int region) {
        const std::uint32_t l_uiLink = entry & ENTRY_LINK;
        recost(l_uiLink);
        const Link& l_link = m_pLinks[l_uiLink];
        const std::uint32_t l_uiUpdated = l_uiLink | (sameColour(l_link) ? ENTRY_EQUAL : 0);
        if (l_uiUpdated != entry) {
            entry = l_uiUpdated;
            entryOf(l_uiLink, l_link.m_iFirst ^ l_link.m_iSecond ^ region) = l_uiUpdated;
        }
    }
    std::uint32_t skipEqualEntries(const Region& region, std::uint32_t k, std::uint32_t end,
                                   std::uint32_t& purged) const;
    bool stampCheaper(const Region& absorbed, int absorbedIndex, const Region& survivor) const;
    bool takeOverCheaper(int absorbed, int survivor) const;
    int linkTo(int region, int other) const;
    void packList(int region);
    // The entry of a link in a region's array: found through its place in a long array, by a
    // search in a short one.
    std::uint32_t& entryOf(unsigned link, int region) { return m_puiLists[indexOf(link, region)]; }
    std::uint32_t indexOf(unsigned link, int region) {
        const Region& R = m_pRegions[region];
        if (keepsPlaces(R)) return R.m_uiOrigin + placeOf(link, m_pLinks[link].m_iFirst == region ? 0 : 1);
        std::uint32_t i = R.m_uiBegin;
        while ((m_puiLists[i] & ENTRY_LINK) != link) ++i;
        return i;
    }
    // Where a link is listed in the array of its first (side 0) or its second region (side 1),
    // kept for the arrays of blocks of 2^PLACES_CLASS entries or more only: most arrays are
    // short, and writing the places of their entries would cost more than searching them.
    static constexpr unsigned PLACES_CLASS = 6;
    static bool keepsPlaces(const Region& region) { return region.m_uiClass >= PLACES_CLASS; }
    std::uint32_t& placeOf(unsigned link, unsigned side) {
        return m_puiPlaces[2 * static_cast<std::size_t>(link) + side];
    }
    void notePlace(unsigned link, int region, std::uint32_t place) {
        const Region& R = m_pRegions[region];
        if (keepsPlaces(R)) placeOf(link, m_pLinks[link].m_iFirst == region ? 0 : 1) = place;
    }
    // The k-th entry of a region's list counted from its front, as an arena index.
    static std::uint32_t fromFront(const Region& region, std::uint32_t k) {
        return region.m_uiBegin + (region.m_uiFrontFirst != 0 ? k : region.m_uiLength - 1 - k);
    }
    void makeRoom(Region& region, std::uint32_t entries, bool atFront);
    // Puts an entry at the front or the back of a region's list and returns its place; the
    // room must have been made.
    std::uint32_t pushEntry(Region& region, std::uint32_t entry, bool atFront) {
        std::uint32_t l_uiIndex;
        if ((region.m_uiFrontFirst != 0) == atFront) {
            l_uiIndex = --region.m_uiBegin;
        } else {
            l_uiIndex = region.m_uiBegin + region.m_uiLength;
        }
        ++region.m_uiLength;
        m_puiLists[l_uiIndex] = entry;
        return l_uiIndex - region.m_uiOrigin;
    }
    bool sameColour(const Link& link) const {
        return sameColour(static_cast<std::uint32_t>(link.m_iFirst), static_cast<std::uint32_t>(link.m_iSecond));
    }
    bool sameColour(std::uint32_t first, std::uint32_t second) const {
        const Colour& a = m_pColours[first];
        const Colour& b = m_pColours[second];
        return a.m_dL == b.m_dL && a.m_dU == b.m_dU && a.m_dV == b.m_dV;
    }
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
    std::uint32_t allocateList(unsigned capacityClass);
    void freeList(std::uint32_t offset, unsigned capacityClass);
    double cost(const Link& link) const;
    void recost(unsigned link);
    void removeFromHeap(unsigned link);
    unsigned upHeap(unsigned k);
    unsigned siftLink(unsigned k, unsigned link, double c);
    unsigned siftDown(unsigned k, unsigned link, double c);

    M_RSST& m_rEngine;
    M_RSST::RSSTPel* m_pPL;  // the engine's pel block, once allocated
    CBinaryTree* m_pTree;
    ProgressMeter& m_rProgress;  // the engine's
    int m_iThreads;              // of the construction; the merging runs on the calling thread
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
    bool m_bFlatShortcuts = true;
    unsigned m_uiMergeStamp = 0;

    AlignedBlock m_colourBlock, m_regionBlock, m_linkBlock, m_posBlock, m_placeBlock, m_heapBlock, m_markBlock,
        m_listBlock;
    AlignedBlock m_originalSlotBlock, m_originalLinkBlock;
    Colour* m_pColours = nullptr;
    Region* m_pRegions = nullptr;
    Link* m_pLinks = nullptr;  // by link number; 0 is no link
    // Heap position of every link, 0 once removed; apart from the links, since every sift writes
    // it for each link it moves, and a small array stays in the caches longer. Two other ways were
    // measured (tools/dev/stageone_merges.cpp under cachegrind, and timed, on the 1 and 4 MP kite):
    // the position in the link's record (16 bytes, or 12) saves a line when a link is re-costed
    // but spreads the sifts' writes over three or four times the lines, and merged no faster; a
    // sift down that leaves the positions of the links it lifts as they were (each found later by
    // walking up from the stale one) missed a tenth less often but merged more slowly, since the
    // walks wait on their reads where the writes they replace seldom held a merge up.
    unsigned* m_puiHeapPos = nullptr;
    std::uint32_t* m_puiPlaces = nullptr;  // see placeOf()
    HeapEntry* m_pHeap = nullptr;          // entry 0 is the sentinel, cost -1.0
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
    unsigned m_uiPath = 0;                    // the position followPath() reached, 0 for none
    std::vector<std::uint32_t> m_duplicates;  // of updateLinksTaken, kept for its capacity
    // Once half the regions are gone, the live ones are renumbered densely (see compact()), and
    // again every time half of them are gone, down to m_uiMinimumCompaction regions. The
    // original link number of each link is kept from then on. The original slot of each region
    // is kept from the start: a region taken over by its absorbed neighbour's slot (see
    // updateLinksTaken) keeps its own.
    std::size_t m_uiLinkRecords = 0;
    unsigned m_uiCompactAt = 0;
    // The heap's dead tail goes back each time another 1 / RELEASE_STEPS of the regions are gone,
    // in frames of at least MINIMUM_RELEASE x RELEASE_STEPS regions (0 steps: never).
    static constexpr unsigned RELEASE_STEPS = 32;
    static constexpr std::size_t MINIMUM_RELEASE = 4096;
    unsigned m_uiReleaseStep = 0;
    unsigned m_uiReleaseAt = 0;
    unsigned m_uiTidyAt = 0;  // the larger of the two
    unsigned m_uiMinimumCompaction;
    std::uint32_t* m_puiOriginalSlot = nullptr;
    std::uint32_t* m_puiOriginalLink = nullptr;
};

}  // namespace bpt::compact

#endif

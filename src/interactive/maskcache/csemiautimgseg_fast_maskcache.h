#ifndef BPT_INTERACTIVE_CSEMIAUTIMGSEG_FAST_MASKCACHE_H
#define BPT_INTERACTIVE_CSEMIAUTIMGSEG_FAST_MASKCACHE_H

// The mask cache, the fast route of getMask (docs/ROUTES.md). Included by the segmentation object's
// sources only; csemiautimgseg_fast_cachedmask.cpp drives it.
#include <cstdint>
#include <memory>
#include <vector>

#include "interactive/csemiautimgseg.h"

// Flat copies of a complete partition tree, taken once after pre-segmentation (the tree never
// changes afterwards), and the scratch arrays of one getMask call. With them getMask keeps its
// working set in a few compact arrays and touches the large node array only to write the labels
// and zones that change, instead of streaming and randomly walking it once per step.
// Hidden, unlike the class it belongs to: only the segmentation object's own functions reach it.
struct BPT_HIDDEN CSemiAutImgSeg::SMaskCache {
    const STreeNode* m_pNodes = nullptr;  // the tree that the copies describe
    int m_iNumberOfNodes = 0;
    int m_iNumberOfLeaves = 0;
    // Depth-first preorder position of every node, and of the leaf of every pixel (r, c) at
    // r * columns + c (-1 for none). Every subtree is a run of consecutive positions, so every
    // zone is one. m_aiNodeAt is the node at every position, m_aiParentAt the position of its
    // parent (-1 for the root): walks towards the root in positions stay close together in
    // memory while they are inside small subtrees.
    std::vector<int> m_aiPreorder;
    std::vector<int> m_aiLeafPreorderAt;
    std::vector<int> m_aiNodeAt;
    std::vector<int> m_aiParentAt;
    // Bit p of m_auLeafBits is set when position p holds a leaf; m_aiLeavesBefore counts the
    // leaves before every word of it, so the leaves before any position are found at once.
    std::vector<std::uint64_t> m_auLeafBits;
    std::vector<int> m_aiLeavesBefore;
    // The colours of the leaves in preorder, as sums of the first k leaves: for every block of
    // 2^COLOUR_BLOCK_SHIFT leaves the red, green and blue sums before it, and for every k the sums from
    // its block's start to k, packed in 20 bits a channel. A zone is a run of positions, so its
    // pixel count and colour sums are two look-ups.
    std::vector<std::uint64_t> m_auColourBase;  // three sums a block
    std::vector<std::uint64_t> m_auColourInBlock;
    // The zone of every pixel, r * columns + c (NO_ZONE_16 for none), as the last call that
    // rebuilt it numbered them: kept between calls, like the node array.
    std::vector<std::uint16_t> m_auZoneMap;

    // Scratch of one call, kept so that a call does not pay for fresh pages.
    // Node labels of the leaves-to-root propagation by position, all -1 between calls but for
    // the scribbled leaves and the positions in m_aiTouched, which the next call resets.
    std::vector<signed char> m_acLabelAt;
    std::vector<int> m_aiTouched;
    std::vector<int> m_aiFGLeaves;
    std::vector<int> m_aiBGLeaves;
    std::vector<int> m_aiMixed;       // positions of the nodes that became mixed, each once
    std::vector<int> m_aiTops;        // top node of every zone, in increasing index: the zone numbers
    std::vector<int> m_aiTopLabels;   // label of the top node of every zone
    std::vector<int> m_aiZoneLabels;  // label of every zone once decided
    std::vector<CSemiAutImgSeg::SZoneSums> m_zoneSums;

    // The preorder positions cut into runs: one run per zone and one single position per mixed
    // node, which together cover every position once. A run lasts up to the next run's start.
    struct SRun {
        int start;
        unsigned code;  // CODE_MIXED, or CODE_FIRST_ZONE + zone
    };
    std::vector<SRun> m_runs;
    // The code of every block of BLOCK_SIZE positions that lies inside one run, BLOCK_SPLIT for
    // the few blocks that do not: codeAt is then a lookup in a table small enough for the cache.
    std::vector<std::uint16_t> m_auBlockCodes;

    // What the last call of this route wrote into the node array, as runs: the runs, and the
    // label of the inner nodes and of the leaves of every zone. Known only while nothing else has
    // written node labels or zones since: the plain steps of the segmentation object forget it.
    struct SWrittenTree {
        bool known = false;
        std::vector<SRun> runs;
        std::vector<int> innerLabels, leafLabels;
    } m_written;
    std::vector<int> m_aiLeafLabels;  // leaf label of every zone of this call
    // The preorder ranges along which the runs of this call and of the last write are both
    // constant, except those mixed in both (which need no writing): the zone of this call there,
    // or -1 for nodes that become mixed (the label alone changes), and whether the zone number
    // is another one than before (moved).
    struct SChange {
        int first, end;
        int zone;
        bool moved;
    };
    std::vector<SChange> m_changes;
    long long m_llMoved = 0;           // positions of the moved ranges
    std::vector<SChange> m_toWrite;    // the changes whose nodes are written
    std::vector<int> m_aiWriteBefore;  // positions of m_toWrite before each of its ranges

    static constexpr std::uint16_t NO_ZONE_16 = 0xFFFF;  // above every zone number (at most 14998)
    static constexpr int COLOUR_BLOCK_SHIFT = 12;        // 4096 leaves of 255 at most stay below 2^20
    static constexpr int COLOUR_BITS = 20;

    static constexpr unsigned CODE_MIXED = 0;
    static constexpr unsigned CODE_FIRST_ZONE = 1;
    static constexpr int BLOCK_SHIFT = 5;
    static constexpr std::uint16_t BLOCK_SPLIT = 0xFFFF;
    // Fewer nodes or pixels than this a thread are not worth a thread's start.
    static constexpr int MINIMUM_PART = 1 << 16;

    // The copies of a complete tree pre-segmented from image, or null for any other tree.
    static std::unique_ptr<SMaskCache> build(const CBinaryTree& tree, const S_CImageStorage& image, int threads,
                                             ProgressMeter& progress);
    bool describes(const CBinaryTree& tree) const {
        return m_pNodes == tree.m_pNodes && m_iNumberOfNodes == tree.m_iNumberOfNodes &&
               m_iNumberOfLeaves == tree.m_iNumberOfLeaves;
    }
    // progress hears the share of the mask cache's step done, every so many nodes.
    void numberPreorder(const std::vector<int>& leafAt, int rows, int columns, int threads, ProgressMeter& progress);
    bool collectScribbledLeaves(int** scribbles, int rows, int columns);
    void collectScribbledBytes(const unsigned char* scribbles, int rows, int columns, unsigned char foreground,
                               unsigned char background);
    void labelLeaf(int position, int label);
    void sortScribbledLeaves();
    int propagateToRoot();
    int findZoneTops();
    void cutIntoRuns();
    unsigned codeAt(int position) const {
        const std::uint16_t l_uBlock = m_auBlockCodes[static_cast<std::size_t>(position) >> BLOCK_SHIFT];
        return l_uBlock != BLOCK_SPLIT ? l_uBlock : codeInSplitBlock(position);
    }
    unsigned codeInSplitBlock(int position) const;
    void writeTree(STreeNode* nodes, int threads) const;
    bool compareWithWritten();
    void updateZoneMap(int rows, int columns, int threads, bool compared);
    void writeChangedNodes(const SNeighbourhood* records, STreeNode* nodes, int threads, bool compared);
    void resetLabels();
    void gatherZoneRow(int row, int columns, std::uint16_t* zones) const;
    bool sumColoursInPreorder(const S_CImageStorage& image, int threads, ProgressMeter& progress);
    int leavesBefore(int position) const {
        const std::size_t w = static_cast<std::size_t>(position) >> 6;
        const std::uint64_t l_uBelow = (std::uint64_t{1} << (position & 63)) - 1;
        return m_aiLeavesBefore[w] + __builtin_popcountll(m_auLeafBits[w] & l_uBelow);
    }
    // Pixel count and colour sums of the leaves at positions [first, end).
    void sumsOfRun(int first, int end, CSemiAutImgSeg::SZoneSums& sums) const;
};

#endif

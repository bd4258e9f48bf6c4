#ifndef BPT_INTERACTIVE_CSEMIAUTIMGSEG_FAST_MASKCACHE_H
#define BPT_INTERACTIVE_CSEMIAUTIMGSEG_FAST_MASKCACHE_H

#include <cstdint>
#include <vector>

#include "interactive/csemiautimgseg.h"

// Flat copies of a complete partition tree, taken once after pre-segmentation (the tree never
// changes afterwards), and the scratch arrays of one getMask call. With them getMask keeps its
// working set in a few compact arrays and touches the large node array only to write the final
// labels and zones, instead of streaming and randomly walking it once per step.
struct CSemiAutImgSeg::SMaskCache {
    const STreeNode* m_pNodes = nullptr;  // the tree that the copies describe
    int m_iNumberOfNodes = 0;
    int m_iNumberOfLeaves = 0;
    std::vector<int> m_aiParent;  // parent of every node; -1 for the root
    std::vector<int> m_aiLeafAt;  // leaf of the pixel (r, c) at r * columns + c; -1 for none
    // Depth-first preorder position of every node, and of the leaf of every pixel (-1 for none).
    // Every subtree is a run of consecutive positions, so every zone is one.
    std::vector<int> m_aiPreorder;
    std::vector<int> m_aiLeafPreorderAt;

    // Scratch of one call, kept so that a call does not pay for fresh pages.
    std::vector<signed char> m_acLabel;  // node labels of the leaves-to-root propagation
    std::vector<int> m_aiFGLeaves;
    std::vector<int> m_aiBGLeaves;
    std::vector<int> m_aiMixed;      // nodes that became mixed, each once
    std::vector<int> m_aiTops;       // top node of every zone, in increasing index: the zone numbers
    std::vector<int> m_aiTopLabels;  // label of the top node of every zone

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

    static constexpr unsigned CODE_MIXED = 0;
    static constexpr unsigned CODE_FIRST_ZONE = 1;
    static constexpr int BLOCK_SHIFT = 5;
    static constexpr std::uint16_t BLOCK_SPLIT = 0xFFFF;
    // Fewer nodes or pixels than this a thread are not worth a thread's start.
    static constexpr int MINIMUM_PART = 1 << 16;

    bool describes(const CBinaryTree& tree) const {
        return m_pNodes == tree.m_pNodes && m_iNumberOfNodes == tree.m_iNumberOfNodes &&
               m_iNumberOfLeaves == tree.m_iNumberOfLeaves;
    }
    void numberPreorder(int rows, int columns, int threads);
    bool collectScribbledLeaves(int** scribbles, int rows, int columns);
    int propagateToRoot();
    int findZoneTops();
    void cutIntoRuns();
    unsigned codeAt(int position) const {
        const std::uint16_t l_uBlock = m_auBlockCodes[static_cast<std::size_t>(position) >> BLOCK_SHIFT];
        return l_uBlock != BLOCK_SPLIT ? l_uBlock : codeInSplitBlock(position);
    }
    unsigned codeInSplitBlock(int position) const;
    void writeTree(const SNeighbourhood* records, STreeNode* nodes, int threads) const;
    void gatherZoneRow(int row, int columns, int* zones) const;
};

#endif

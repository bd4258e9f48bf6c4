#ifndef BPT_INTERACTIVE_CSEMIAUTIMGSEG_MASKCACHE_H
#define BPT_INTERACTIVE_CSEMIAUTIMGSEG_MASKCACHE_H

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

    // Scratch of one call, kept so that a call does not pay for fresh pages.
    std::vector<signed char> m_acLabel;  // node labels of the leaves-to-root propagation
    std::vector<int> m_aiFGLeaves;
    std::vector<int> m_aiBGLeaves;
    std::vector<int> m_aiMixed;      // nodes that became mixed, each once
    std::vector<int> m_aiTopLabels;  // label of the top node of every zone
    // Zone code of every node: CODE_MIXED, or CODE_FIRST_ZONE + zone. Two bytes
    // suffice below MAX_ZONES zones and keep the random reads of the root-to-leaves pass in cache.
    std::vector<std::uint16_t> m_auCodes;

    static constexpr unsigned CODE_MIXED = 0;
    static constexpr unsigned CODE_FIRST_ZONE = 1;

    bool describes(const CBinaryTree& tree) const {
        return m_pNodes == tree.m_pNodes && m_iNumberOfNodes == tree.m_iNumberOfNodes &&
               m_iNumberOfLeaves == tree.m_iNumberOfLeaves;
    }
    bool collectScribbledLeaves(int** scribbles, int rows, int columns);
    int propagateToRoot();
    int countZones() const;
    void numberZones(int zones);
    void writeTree(const SNeighbourhood* records, STreeNode* nodes) const;
    void gatherZoneRow(int row, int columns, int* zones) const;
};

#endif

#ifndef BPT_TREE_CBINARYTREE_H
#define BPT_TREE_CBINARYTREE_H

// CBinaryTree, the binary partition tree, its node record and the label values of nodes, zones and
// mask planes. The engine builds the tree; the segmentation object labels it.
#include "common/export.h"

// Label values of tree nodes, zone records and mask planes.
constexpr int LABEL_BACKGROUND = 0;
constexpr int LABEL_FOREGROUND = 1;
constexpr int LABEL_NONE = -1;   // no scribble below, or undecided
constexpr int LABEL_MIXED = -2;  // foreground and background scribbles below (tree nodes only)

struct STreeNode {
    int firstChild;   // node of the absorbed region; -1 for a leaf
    int secondChild;  // node of the surviving region; -1 for a leaf
    int parent;       // -1 for the root and for nodes not merged yet
    int x;            // leaf pixel in the engine frame (image row); -1 for inner nodes
    int y;            // leaf pixel (image column); -1 for inner nodes
    int label;
    int zone;
};

// The partition tree of one image: leaves first (one per pixel), then one inner node per merge.
// The engine writes the nodes directly; the label propagations cut the tree into zones.
class BPT_API CBinaryTree {
public:
    STreeNode* m_pNodes = nullptr;
    int* m_piFGLeaves = nullptr;
    int* m_piBGLeaves = nullptr;
    int m_iNumberOfNodes = 0;
    int m_iNumberOfFGLeaves = 0;
    int m_iNumberOfBGLeaves = 0;
    int m_iNumberOfLeaves = 0;
    int m_iMaxNumberOfNodes = 0;
    int m_iNumberOfZones = 0;

    CBinaryTree() = default;
    ~CBinaryTree();
    CBinaryTree(const CBinaryTree&) = delete;
    CBinaryTree& operator=(const CBinaryTree&) = delete;

    void allocateTree(int n);
    void deallocateTree();

    void updateParentsLabel(int node);
    void propagateLabelsFromLeafes2Root();
    void propagateLabel2Children(STreeNode* node, int zone);
    void propagateLabelsFromRoot2Leafes();

    // ---- Fast route (docs/ROUTES.md) ----
    // propagateLabelsFromRoot2Leafes in two sequential passes instead of one depth-first walk per
    // zone (cbinarytree_fast_twopasses.cpp): the same labels, zones and zone count.
    void propagateLabelsFromRoot2LeafesInTwoPasses();
};

// Number of node labels written by the last leaves-to-root propagation; diagnostic only.
extern BPT_API int glob_NumberOfNodeUpdated;

namespace bpt {

// Every tree of the process shares the counter, and any thread may propagate, so it is only
// touched through relaxed atomic operations on the plain int: no data race, the same export.
inline void nodeUpdateCounterAdd(int count) { __atomic_fetch_add(&glob_NumberOfNodeUpdated, count, __ATOMIC_RELAXED); }
inline void nodeUpdateCounterSet(int value) { __atomic_store_n(&glob_NumberOfNodeUpdated, value, __ATOMIC_RELAXED); }
inline int nodeUpdateCounter() { return __atomic_load_n(&glob_NumberOfNodeUpdated, __ATOMIC_RELAXED); }

}  // namespace bpt

#endif

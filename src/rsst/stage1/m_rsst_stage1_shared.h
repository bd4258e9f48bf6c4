#ifndef BPT_RSST_M_RSST_STAGE1_SHARED_H
#define BPT_RSST_M_RSST_STAGE1_SHARED_H

// The pieces of stage one shared by the engine's records and the compact graph: the tree nodes of
// pixels and merges, and the arithmetic, so that both evaluate every cost and every mean in the
// same order.
#include "tree/cbinarytree.h"

namespace bpt::stage1 {

// The tree leaf of the pixel (x, y): no children, no parent, no label, no zone.
inline STreeNode leafNode(int x, int y) { return STreeNode{-1, -1, -1, x, y, LABEL_NONE, -1}; }

// Appends the leaf of pixel (x, y) to the tree and returns its index.
inline int appendLeaf(CBinaryTree& tree, int x, int y) {
    const int l_iLeaf = tree.m_iNumberOfNodes++;
    tree.m_pNodes[l_iLeaf] = leafNode(x, y);
    return l_iLeaf;
}

// Appends the node of a merge to the tree: first child the absorbed region's node, second child
// the survivor's; both children get it as parent. Returns its index, the survivor's new node.
inline int appendMergeNode(CBinaryTree& tree, int absorbedNode, int survivorNode) {
    const int t = tree.m_iNumberOfNodes++;
    tree.m_pNodes[t] = STreeNode{absorbedNode, survivorNode, -1, -1, -1, LABEL_NONE, -1};
    tree.m_pNodes[absorbedNode].parent = t;
    tree.m_pNodes[survivorNode].parent = t;
    return t;
}

// The growth of the squared colour error when regions of sizes sa and sb, whose mean colours
// differ by (dL, du, dv), are merged.
inline double colourAndSizeCost(double dL, double du, double dv, double sa, double sb) {
    return ((dL * dL + du * du) + dv * dv) * sa * sb / (sa + sb);
}

// One component of the mean colour of a survivor of size ss absorbing a region of size sa.
inline double jointMean(double ss, double survivor, double sa, double absorbed) {
    return (ss * survivor + sa * absorbed) / (ss + sa);
}

}  // namespace bpt::stage1

#endif

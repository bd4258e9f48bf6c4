// The fast route of the root-to-leaves propagation: the zones of the whole tree in two
// sequential passes over the node array.
#include <memory>
#include <vector>

#include "tree/cbinarytree.h"

// Same result as propagateLabelsFromRoot2Leafes, which calls propagateLabel2Children in
// increasing index order on every non-mixed node whose parent is mixed, but in two sequential
// passes instead of one depth-first walk per zone, which visits the node array in random order. It relies on the tree's
// invariant that a parent is created after its children (a larger index), so a pass in decreasing index order meets
// every parent before its children. Per node it keeps (zone << 1) | mixed, where zone is 1 + the discovery index of the
// highest zone top at or above the node (0: none). A top found inside another zone (only possible when labels are
// inconsistent) still counts for the numbering, and the outer zone covers it, as the later walk of the outer zone
// would.
void CBinaryTree::propagateLabelsFromRoot2LeafesInTwoPasses() {
    const int N = m_iNumberOfNodes;
    std::unique_ptr<unsigned[]> l_puiState(new unsigned[N > 0 ? N : 1]);
    std::vector<int> l_topLabels;  // in discovery order: decreasing index of the top node
    for (int i = N - 1; i >= 0; --i) {
        const STreeNode& l_node = m_pNodes[i];
        const unsigned l_uiMixed = l_node.label == LABEL_MIXED ? 1u : 0u;
        unsigned l_uiZone = 0;
        bool l_bParentMixed = false;
        if (l_node.parent != -1) {
            const unsigned l_uiParentState = l_puiState[l_node.parent];
            l_uiZone = l_uiParentState >> 1;
            l_bParentMixed = (l_uiParentState & 1u) != 0;
        }
        if (l_uiMixed == 0 && l_bParentMixed) {
            l_topLabels.push_back(l_node.label);
            if (l_uiZone == 0) l_uiZone = static_cast<unsigned>(l_topLabels.size());
        }
        l_puiState[i] = (l_uiZone << 1) | l_uiMixed;
    }
    // Zones are numbered in increasing index of their top: the k-th top found (from 1) is Z - k.
    const int Z = static_cast<int>(l_topLabels.size());
    for (int i = 0; i < N; ++i) {
        const unsigned l_uiZone = l_puiState[i] >> 1;
        if (l_uiZone == 0) continue;
        m_pNodes[i].zone = Z - static_cast<int>(l_uiZone);
        m_pNodes[i].label = l_topLabels[l_uiZone - 1];
    }
    m_iNumberOfZones = Z;
}

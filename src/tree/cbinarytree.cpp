#include "tree/cbinarytree.h"

#include <climits>
#include <memory>
#include <new>
#include <vector>

#include "common/errormsg.h"

int glob_NumberOfNodeUpdated = 0;

CBinaryTree::~CBinaryTree() { deallocateTree(); }

void CBinaryTree::allocateTree(int n) {
    if (n < 0) ErrorMsg("CBinaryTree::allocateTree, Allocation error! (wrong dimensions)");
    if (m_pNodes != nullptr) deallocateTree();
    // 2n nodes must fit the int node count and index: more cannot be allocated.
    if (n > INT_MAX / 2) ErrorMsg("CBinaryTree::allocateTree, Memory allocation error!");
    m_iMaxNumberOfNodes = 2 * n;
    m_iNumberOfNodes = 0;
    m_iNumberOfZones = 0;
    m_iNumberOfLeaves = n;
    m_pNodes = new (std::nothrow) STreeNode[m_iMaxNumberOfNodes];
    m_piFGLeaves = new (std::nothrow) int[m_iMaxNumberOfNodes];
    m_piBGLeaves = new (std::nothrow) int[m_iMaxNumberOfNodes];
    if (m_pNodes == nullptr || m_piFGLeaves == nullptr || m_piBGLeaves == nullptr) {
        deallocateTree();
        ErrorMsg("CBinaryTree::allocateTree, Memory allocation error!");
    }
}

void CBinaryTree::deallocateTree() {
    delete[] m_pNodes;
    delete[] m_piFGLeaves;
    delete[] m_piBGLeaves;
    m_pNodes = nullptr;
    m_piFGLeaves = nullptr;
    m_piBGLeaves = nullptr;
    m_iNumberOfNodes = 0;
    m_iMaxNumberOfNodes = 0;
    m_iNumberOfZones = 0;
    m_iNumberOfLeaves = 0;
    m_iNumberOfBGLeaves = 0;
    m_iNumberOfFGLeaves = 0;
}

void CBinaryTree::updateParentsLabel(int node) {
    int l_iLabel = m_pNodes[node].label;
    int p = m_pNodes[node].parent;
    int l_iUpdated = 0;
    // The walk stops at the first ancestor that already holds the carried value.
    while (p != -1 && m_pNodes[p].label != l_iLabel) {
        if (m_pNodes[p].label != LABEL_NONE) l_iLabel = LABEL_MIXED;
        m_pNodes[p].label = l_iLabel;
        ++l_iUpdated;
        p = m_pNodes[p].parent;
    }
    nodeUpdateCounterAdd(l_iUpdated);
}

void CBinaryTree::propagateLabelsFromLeafes2Root() {
    nodeUpdateCounterSet(0);
    for (int i = 0; i < m_iNumberOfFGLeaves; ++i) updateParentsLabel(m_piFGLeaves[i]);
    for (int i = 0; i < m_iNumberOfBGLeaves; ++i) updateParentsLabel(m_piBGLeaves[i]);
}

void CBinaryTree::propagateLabel2Children(STreeNode* node, int zone) {
    // Depth-first with an explicit stack: a stage-one chain can be as deep as the image is large.
    node->zone = zone;
    std::vector<STreeNode*> l_stack{node};
    while (!l_stack.empty()) {
        STreeNode* l_pNode = l_stack.back();
        l_stack.pop_back();
        for (const int l_iChild : {l_pNode->secondChild, l_pNode->firstChild}) {
            if (l_iChild < 0) continue;
            STreeNode& l_child = m_pNodes[l_iChild];
            l_child.zone = zone;
            l_child.label = l_pNode->label;
            l_stack.push_back(&l_child);
        }
    }
}

// Same result as calling propagateLabel2Children, in increasing index order, on every non-mixed
// node whose parent is mixed, but in two sequential passes instead of one depth-first walk per
// zone, which visits the node array in random order. It relies on the tree's invariant that a
// parent is created after its children (a larger index), so a pass in decreasing index order
// meets every parent before its children. Per node it keeps (zone << 1) | mixed, where zone is
// 1 + the discovery index of the highest zone top at or above the node (0: none). A top found
// inside another zone (only possible when labels are inconsistent) still counts for the
// numbering, and the outer zone covers it, as the later walk of the outer zone would.
void CBinaryTree::propagateLabelsFromRoot2Leafes() {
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

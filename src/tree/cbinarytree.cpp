/*
 * Keeps a binary tree in one flat node array linked by indices and turns labelled leaves into
 * zones. Labels first climb from the listed foreground and background leaves, and a node where
 * different labels meet becomes mixed. Then each unmixed node under a mixed parent hands its label
 * and a zone number to its whole subtree. The climb has to come first, because the downward pass
 * finds its zones by the mixed marks.
 */
#include "tree/cbinarytree.h"

#include <climits>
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
    // A full tree of n leaves has n - 1 merges, so 2n - 1 nodes: 4 leaves need 7 of the 8 slots.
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
        // A different label already present turns the carried one into LABEL_MIXED for the rest of
        // the climb: a leaf of 0 below a parent of 1 makes that parent -2, and so on upwards until
        // an ancestor is -2 already.
        if (m_pNodes[p].label != LABEL_NONE) l_iLabel = LABEL_MIXED;
        m_pNodes[p].label = l_iLabel;
        ++l_iUpdated;
        p = m_pNodes[p].parent;
    }
    bpt::nodeUpdateCounterAdd(l_iUpdated);
}

void CBinaryTree::propagateLabelsFromLeafes2Root() {
    bpt::nodeUpdateCounterSet(0);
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
        // Pushed second child first, so that the first child's subtree is popped and finished
        // before it.
        for (const int l_iChild : {l_pNode->secondChild, l_pNode->firstChild}) {
            if (l_iChild < 0) continue;
            STreeNode& l_child = m_pNodes[l_iChild];
            l_child.zone = zone;
            l_child.label = l_pNode->label;
            l_stack.push_back(&l_child);
        }
    }
}

void CBinaryTree::propagateLabelsFromRoot2Leafes() {
    m_iNumberOfZones = 0;
    for (int i = 0; i < m_iNumberOfNodes; ++i) {
        const STreeNode& l_node = m_pNodes[i];
        // Without a mixed node nothing passes this test: the zone count stays 0 and the labels
        // stay as they climbed.
        if (l_node.label == LABEL_MIXED || l_node.parent == -1 || m_pNodes[l_node.parent].label != LABEL_MIXED)
            continue;
        propagateLabel2Children(&m_pNodes[i], m_iNumberOfZones);
        ++m_iNumberOfZones;
    }
}

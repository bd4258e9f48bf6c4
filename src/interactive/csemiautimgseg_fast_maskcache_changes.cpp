// The node write of the cached getMask limited to the nodes whose label or zone changes.
// Labels and zones of a call are constant along runs of preorder positions, so the state that
// the previous call wrote and the state of this one are both short lists of runs: comparing the
// two lists gives the preorder ranges that differ without reading a single node. A stroke that
// leaves the cut of the tree as it was (a user adding scribbles inside what is already decided)
// then writes no node at all, where the whole array of two nodes a pixel would be streamed.
#include <algorithm>

#include "interactive/csemiautimgseg_fast_maskcache.h"

namespace {

// A changed range writes its nodes one by one through the preorder order, which scatters the
// writes over the node array: beyond this share of the nodes one sequential pass is cheaper.
constexpr int SCATTERED_WRITE_SHARE = 8;

}  // namespace

// The preorder ranges where this call's runs (m_runs, m_aiTopLabels, m_aiLeafLabels) give a node
// another label or zone than the runs of the last write (m_written); returns their total length.
// A mixed node keeps its zone, so a range that becomes mixed changes the label alone, and a
// range mixed in both calls changes nothing.
long long CSemiAutImgSeg::SMaskCache::findChanges() {
    m_changes.clear();
    const std::vector<SRun>& l_old = m_written.runs;
    const std::vector<SRun>& l_new = m_runs;
    const int N = m_iNumberOfNodes;
    long long l_llTotal = 0;
    const auto l_add = [&](int first, int end, int zone) {
        if (!m_changes.empty() && m_changes.back().end == first && m_changes.back().zone == zone)
            m_changes.back().end = end;
        else
            m_changes.push_back(SChange{first, end, zone});
        l_llTotal += end - first;
    };
    std::size_t i = 0, j = 0;  // the runs of the old and the new state that hold position a
    for (int a = 0; a < N;) {
        const int l_iOldEnd = i + 1 < l_old.size() ? l_old[i + 1].start : N;
        const int l_iNewEnd = j + 1 < l_new.size() ? l_new[j + 1].start : N;
        const int b = std::min(l_iOldEnd, l_iNewEnd);
        const unsigned l_uiOld = l_old[i].code, l_uiNew = l_new[j].code;
        if (l_uiNew == CODE_MIXED) {
            if (l_uiOld != CODE_MIXED) l_add(a, b, -1);
        } else {
            const std::size_t z = l_uiNew - CODE_FIRST_ZONE;
            // The same code is the same zone number; old zones beyond the old count cannot occur.
            const bool l_bSame = l_uiOld == l_uiNew && m_written.innerLabels[z] == m_aiTopLabels[z] &&
                                 m_written.leafLabels[z] == m_aiLeafLabels[z];
            if (!l_bSame) l_add(a, b, static_cast<int>(z));
        }
        a = b;
        if (l_iOldEnd == b) ++i;
        if (l_iNewEnd == b) ++j;
    }
    return l_llTotal;
}

// Writes this call's labels and zones into the node array: only the nodes that change when the
// array is known to hold the last call's state and few change, the whole array otherwise. Either
// way the array ends in the state of writeTree, which the next call then knows.
void CSemiAutImgSeg::SMaskCache::writeChangedNodes(const SNeighbourhood* records, STreeNode* nodes, int threads) {
    const std::size_t Z = m_aiTopLabels.size();
    m_aiLeafLabels.resize(Z);
    for (std::size_t z = 0; z < Z; ++z)
        m_aiLeafLabels[z] = m_aiTopLabels[z] == LABEL_NONE ? records[z].label : m_aiTopLabels[z];

    const bool l_bKnown = m_written.known;
    m_written.known = false;  // until the array holds this call's state
    if (l_bKnown && findChanges() <= m_iNumberOfNodes / SCATTERED_WRITE_SHARE) {
        const int n = m_iNumberOfLeaves;
        const int* const l_piNodeAt = m_aiNodeAt.data();
        for (const SChange& l_change : m_changes) {
            const int z = l_change.zone;
            if (z < 0) {
                for (int p = l_change.first; p < l_change.end; ++p) nodes[l_piNodeAt[p]].label = LABEL_MIXED;
                continue;
            }
            const int l_iInner = m_aiTopLabels[z], l_iLeaf = m_aiLeafLabels[z];
            for (int p = l_change.first; p < l_change.end; ++p) {
                STreeNode& l_node = nodes[l_piNodeAt[p]];
                l_node.label = l_piNodeAt[p] < n ? l_iLeaf : l_iInner;
                l_node.zone = z;
            }
        }
    } else {
        writeTree(nodes, threads);
    }
    m_written.runs = m_runs;
    m_written.innerLabels = m_aiTopLabels;
    m_written.leafLabels = m_aiLeafLabels;
    m_written.known = true;
}

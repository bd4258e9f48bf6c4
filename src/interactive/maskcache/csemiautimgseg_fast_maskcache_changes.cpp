// The node write and the zone map of the cached getMask limited to what changes. Labels and
// zones of a call are constant along runs of preorder positions, so the state that the previous
// call wrote and the state of this one are both short lists of runs: comparing the two lists
// gives the preorder ranges that differ without reading a single node. A stroke that leaves the
// cut of the tree as it was (a user adding scribbles inside what is already decided) then writes
// few nodes and keeps the zone map, where the whole array of two nodes a pixel would be streamed.
#include <algorithm>

#include "common/parallel.h"
#include "interactive/maskcache/csemiautimgseg_fast_maskcache.h"

using bpt::parallelFor;

namespace {

// A changed range writes its nodes one by one through the preorder order, which scatters the
// writes over the node array: beyond this share of the nodes one sequential pass is cheaper.
constexpr int SCATTERED_WRITE_SHARE = 8;
// Scattered writes cost a cache miss each: a thousand are worth a thread's start.
constexpr int MINIMUM_SCATTERED_PART = 1 << 10;

}  // namespace

// Compares this call's runs (m_runs, m_aiTopLabels) with those of the last write (m_written)
// into m_changes; false, with no changes listed, when the node array may hold anything else.
// From here until writeChangedNodes has run the array and the zone map are in between.
bool CSemiAutImgSeg::SMaskCache::compareWithWritten() {
    m_changes.clear();
    m_llMoved = 0;
    const bool l_bKnown = m_written.known;
    m_written.known = false;
    if (!l_bKnown) return false;
    const std::vector<SRun>& l_old = m_written.runs;
    const std::vector<SRun>& l_new = m_runs;
    const int N = m_iNumberOfNodes;
    const auto l_add = [&](int first, int end, int zone, bool moved) {
        if (moved) m_llMoved += end - first;
        if (!m_changes.empty() && m_changes.back().end == first && m_changes.back().zone == zone &&
            m_changes.back().moved == moved) {
            m_changes.back().end = end;
            return;
        }
        m_changes.push_back(SChange{first, end, zone, moved});
    };
    std::size_t i = 0, j = 0;  // the runs of the old and the new state that hold position a
    for (int a = 0; a < N;) {
        const int l_iOldEnd = i + 1 < l_old.size() ? l_old[i + 1].start : N;
        const int l_iNewEnd = j + 1 < l_new.size() ? l_new[j + 1].start : N;
        const int b = std::min(l_iOldEnd, l_iNewEnd);
        const unsigned l_uiOld = l_old[i].code, l_uiNew = l_new[j].code;
        if (l_uiNew == CODE_MIXED) {
            if (l_uiOld != CODE_MIXED) l_add(a, b, -1, false);
        } else {
            l_add(a, b, static_cast<int>(l_uiNew - CODE_FIRST_ZONE), l_uiOld != l_uiNew);
        }
        a = b;
        if (l_iOldEnd == b) ++i;
        if (l_iNewEnd == b) ++j;
    }
    return true;
}

// The zone map of this call: left as it is when it holds the last write's zones (compared) and
// no zone number moved, rebuilt row by row otherwise. A move is seldom small: zones are numbered
// in the order of their top nodes, and a change of the cut almost always adds or removes tops low
// in the tree, which renumbers most zones.
void CSemiAutImgSeg::SMaskCache::updateZoneMap(int rows, int columns, int threads, bool compared) {
    if (compared && m_llMoved == 0) return;
    const int l_iMinimumRows = std::max(1, MINIMUM_PART / std::max(1, columns));
    parallelFor(threads, rows, l_iMinimumRows, [&](int first, int end, int /*part*/) {
        for (int r = first; r < end; ++r)
            gatherZoneRow(r, columns, &m_auZoneMap[static_cast<std::size_t>(r) * columns]);
    });
}

// Writes this call's labels and zones into the node array: only the ranges that change when
// the array holds the last write's state (compared) and few change, the whole array otherwise.
// Either way the array ends in the state of writeTree, which the next call then knows.
void CSemiAutImgSeg::SMaskCache::writeChangedNodes(const SNeighbourhood* records, STreeNode* nodes, int threads,
                                                   bool compared) {
    const std::size_t Z = m_aiTopLabels.size();
    m_aiLeafLabels.resize(Z);
    for (std::size_t z = 0; z < Z; ++z)
        m_aiLeafLabels[z] = m_aiTopLabels[z] == LABEL_NONE ? records[z].label : m_aiTopLabels[z];

    // The ranges to write, one after another: m_aiWriteBefore[k] positions come before range k.
    m_toWrite.clear();
    m_aiWriteBefore.clear();
    long long l_llToWrite = 0;
    if (compared) {
        for (const SChange& c : m_changes) {
            if (c.zone >= 0 && !c.moved && m_written.innerLabels[c.zone] == m_aiTopLabels[c.zone] &&
                m_written.leafLabels[c.zone] == m_aiLeafLabels[c.zone])
                continue;
            m_toWrite.push_back(c);
            m_aiWriteBefore.push_back(static_cast<int>(l_llToWrite));
            l_llToWrite += c.end - c.first;
        }
    }
    if (compared && l_llToWrite <= m_iNumberOfNodes / SCATTERED_WRITE_SHARE) {
        // Every position is one node: parts of the positions to write write disjoint nodes.
        const int n = m_iNumberOfLeaves;
        const int* const l_piNodeAt = m_aiNodeAt.data();
        parallelFor(
            threads, static_cast<int>(l_llToWrite), MINIMUM_SCATTERED_PART, [&](int first, int end, int /*part*/) {
                std::size_t k =
                    static_cast<std::size_t>(std::upper_bound(m_aiWriteBefore.begin(), m_aiWriteBefore.end(), first) -
                                             m_aiWriteBefore.begin() - 1);
                for (int l_iDone = first; l_iDone < end; ++k) {
                    const SChange& c = m_toWrite[k];
                    const int l_iFirst = c.first + (l_iDone - m_aiWriteBefore[k]);
                    const int l_iEnd = std::min(c.end, l_iFirst + (end - l_iDone));
                    l_iDone += l_iEnd - l_iFirst;
                    if (c.zone < 0) {
                        for (int p = l_iFirst; p < l_iEnd; ++p) nodes[l_piNodeAt[p]].label = LABEL_MIXED;
                        continue;
                    }
                    const int l_iInner = m_aiTopLabels[c.zone], l_iLeaf = m_aiLeafLabels[c.zone];
                    for (int p = l_iFirst; p < l_iEnd; ++p) {
                        STreeNode& l_node = nodes[l_piNodeAt[p]];
                        l_node.label = l_piNodeAt[p] < n ? l_iLeaf : l_iInner;
                        l_node.zone = c.zone;
                    }
                }
            });
    } else {
        writeTree(nodes, threads);
    }
    m_written.runs = m_runs;
    m_written.innerLabels = m_aiTopLabels;
    m_written.leafLabels = m_aiLeafLabels;
    m_written.known = true;
}

// getMask through flat copies of the tree. The result is the state that the plain sequence
// (initializeTreeFromScribbles, constructMaskWithFilling, the mask write) leaves: the same node
// labels and zones, leaf lists, diagnostic counter, zone records and mask. Only the route
// differs: the propagations run on compact arrays, and the node array is written once, at the end.
#include "interactive/csemiautimgseg_fast_maskcache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/parallel.h"
#include "storage/s_imagestorage.h"

namespace {

// A complete tree: 2n - 1 nodes, leaves without children, every inner node with two children,
// every node but the last listed by its parent, which was created after it, and one leaf per
// pixel inside the image. These are the invariants the flat route relies on. Fills the leaf of
// every pixel and the parent of every node on the way. Each node is checked on its own, so the
// nodes are cut into parts, one a thread; with several, a pixel's leaf is claimed atomically, so
// that two leaves of one pixel are found whichever comes first.
bool isCompleteTree(const CBinaryTree& tree, int rows, int columns, std::vector<int>& leafAt, std::vector<int>& parent,
                    int threads, int minimumPart) {
    const int n = tree.m_iNumberOfLeaves, N = tree.m_iNumberOfNodes;
    if (n <= 0 || N != 2 * n - 1 || rows <= 0 || columns <= 0) return false;
    leafAt.assign(static_cast<std::size_t>(rows) * columns, -1);
    parent.resize(static_cast<std::size_t>(N));
    const bool l_bShared = parallelParts(threads, N, minimumPart) > 1;
    std::vector<unsigned char> l_abComplete(static_cast<std::size_t>(std::max(1, threads)), 1);
    parallelFor(threads, N, minimumPart, [&](int first, int end, int part) {
        const auto l_check = [&](int i) {
            const STreeNode& l_node = tree.m_pNodes[i];
            if (i < n) {
                if (l_node.firstChild != -1 || l_node.secondChild != -1) return false;
                if (l_node.x < 0 || l_node.x >= rows || l_node.y < 0 || l_node.y >= columns) return false;
                int& l_iSlot = leafAt[static_cast<std::size_t>(l_node.x) * columns + l_node.y];
                if (l_bShared) {
                    int l_iFree = -1;
                    if (!__atomic_compare_exchange_n(&l_iSlot, &l_iFree, i, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) return false;
                } else {
                    if (l_iSlot != -1) return false;
                    l_iSlot = i;
                }
            } else if (l_node.firstChild < 0 || l_node.secondChild < 0) {
                return false;
            }
            const int p = l_node.parent;
            if (i == N - 1) {
                if (p != -1) return false;
            } else if (p <= i || p >= N || (tree.m_pNodes[p].firstChild != i && tree.m_pNodes[p].secondChild != i)) {
                return false;
            }
            parent[static_cast<std::size_t>(i)] = p;
            return true;
        };
        for (int i = first; i < end; ++i) {
            if (!l_check(i)) {
                l_abComplete[static_cast<std::size_t>(part)] = 0;
                return;
            }
        }
    });
    return std::find(l_abComplete.begin(), l_abComplete.end(), 0) == l_abComplete.end();
}

// True when the 8 values from p on are all -1 (no scribble): most of a scribble plane is.
bool noScribbleIn8(const int* p) {
    int l_iAny = 0;
    for (int k = 0; k < 8; ++k) l_iAny |= p[k] - LABEL_NONE;
    return l_iAny == 0;
}

// True when the 8 labels from p on are all -1 (no scribble).
bool noLabelIn8(const signed char* p) {
    std::uint64_t l_uWord;
    std::memcpy(&l_uWord, p, sizeof l_uWord);
    return l_uWord == ~std::uint64_t{0};
}

}  // namespace

// CBinaryTree::propagateLabelsFromRoot2Leafes on the flat labels. Zone tops are the non-mixed
// children of mixed nodes, numbered in increasing index; both kinds of scribble lie below the
// root, so the root is mixed and every other node is mixed or lies below exactly one top.
// Returns the number of zones.
int CSemiAutImgSeg::SMaskCache::findZoneTops() {
    m_aiTops.clear();
    for (const int l_iMixed : m_aiMixed) {
        const STreeNode& l_node = m_pNodes[l_iMixed];
        if (m_acLabel[l_node.firstChild] != LABEL_MIXED) m_aiTops.push_back(l_node.firstChild);
        if (m_acLabel[l_node.secondChild] != LABEL_MIXED) m_aiTops.push_back(l_node.secondChild);
    }
    std::sort(m_aiTops.begin(), m_aiTops.end());
    m_aiTopLabels.resize(m_aiTops.size());
    for (std::size_t z = 0; z < m_aiTops.size(); ++z) m_aiTopLabels[z] = m_acLabel[m_aiTops[z]];
    return static_cast<int>(m_aiTops.size());
}

// The zone of every node without visiting the nodes: each zone is the preorder run of its top's
// subtree, each mixed node a run of one position.
void CSemiAutImgSeg::SMaskCache::cutIntoRuns() {
    m_runs.clear();
    for (std::size_t z = 0; z < m_aiTops.size(); ++z)
        m_runs.push_back(SRun{m_aiPreorder[m_aiTops[z]], CODE_FIRST_ZONE + static_cast<unsigned>(z)});
    for (const int l_iMixed : m_aiMixed) m_runs.push_back(SRun{m_aiPreorder[l_iMixed], CODE_MIXED});
    std::sort(m_runs.begin(), m_runs.end(), [](const SRun& a, const SRun& b) { return a.start < b.start; });

    const int N = m_iNumberOfNodes;
    const int l_iBlocks = (N + (1 << BLOCK_SHIFT) - 1) >> BLOCK_SHIFT;
    m_auBlockCodes.resize(static_cast<std::size_t>(l_iBlocks));
    std::size_t k = 0;  // the run that holds the first position of the block
    for (int b = 0; b < l_iBlocks; ++b) {
        const int l_iFirst = b << BLOCK_SHIFT;
        const int l_iEnd = std::min(l_iFirst + (1 << BLOCK_SHIFT), N);
        while (k + 1 < m_runs.size() && m_runs[k + 1].start <= l_iFirst) ++k;
        const int l_iRunEnd = k + 1 < m_runs.size() ? m_runs[k + 1].start : N;
        m_auBlockCodes[b] = l_iRunEnd >= l_iEnd ? static_cast<std::uint16_t>(m_runs[k].code) : BLOCK_SPLIT;
    }
}

unsigned CSemiAutImgSeg::SMaskCache::codeInSplitBlock(int position) const {
    const auto l_after = std::upper_bound(m_runs.begin(), m_runs.end(), position,
                                          [](int p, const SRun& run) { return p < run.start; });
    return (l_after - 1)->code;
}

// Node labels and zones as the plain route leaves them: mixed nodes -2 with their zone
// untouched, every other node its zone and its top's label, except that leaves still
// undecided take the label their zone record received (updateLabels4AssignedZones).
// Each node is written from its own position alone, so the nodes are cut into parts, one a thread.
void CSemiAutImgSeg::SMaskCache::writeTree(const SNeighbourhood* records, STreeNode* nodes, int threads) const {
    const int* const l_piPreorder = m_aiPreorder.data();
    const int n = m_iNumberOfLeaves;
    parallelFor(threads, m_iNumberOfNodes, MINIMUM_PART, [&](int first, int end, int /*part*/) {
        for (int i = first; i < std::min(end, n); ++i) {
            const int z = static_cast<int>(codeAt(l_piPreorder[i]) - CODE_FIRST_ZONE);  // leaves are never mixed
            const int l_iLabel = m_aiTopLabels[z];
            nodes[i].label = l_iLabel == LABEL_NONE ? records[z].label : l_iLabel;
            nodes[i].zone = z;
        }
        for (int i = std::max(first, n); i < end; ++i) {
            const unsigned l_uiCode = codeAt(l_piPreorder[i]);
            if (l_uiCode == CODE_MIXED) {
                nodes[i].label = LABEL_MIXED;
                continue;
            }
            const int z = static_cast<int>(l_uiCode - CODE_FIRST_ZONE);
            nodes[i].label = m_aiTopLabels[z];
            nodes[i].zone = z;
        }
    });
}

// One row of the zone map: the zone of each pixel's leaf, -1 where the pixel has none.
void CSemiAutImgSeg::SMaskCache::gatherZoneRow(int row, int columns, int* zones) const {
    const int* const l_piPosition = &m_aiLeafPreorderAt[static_cast<std::size_t>(row) * columns];
    for (int c = 0; c < columns; ++c) {
        const int l_iPosition = l_piPosition[c];
        zones[c] = l_iPosition < 0 ? -1 : static_cast<int>(codeAt(l_iPosition)) - static_cast<int>(CODE_FIRST_ZONE);
    }
}

void CSemiAutImgSeg::buildMaskCache() {
    m_pMaskCache.reset();
    // The copies only speed getMask up: without the memory for them the plain route serves.
    try {
        auto l_pCache = std::make_unique<SMaskCache>();
        const int l_iThreads = threadsOnRoute();
        if (!isCompleteTree(m_tree, m_image.m_sWidth, m_image.m_sHeight, l_pCache->m_aiLeafAt, l_pCache->m_aiParent,
                            l_iThreads, SMaskCache::MINIMUM_PART))
            return;
        // Progress, when pre_segment has a listener, which gives the mask cache the first six
        // tenths of its last step (the refined mode's partition takes the rest): of the two
        // passes over the tree the check with the parents takes a third, the numbering the rest.
        m_rsst.m_progress.report(0.22);
        l_pCache->m_pNodes = m_tree.m_pNodes;
        l_pCache->m_iNumberOfNodes = m_tree.m_iNumberOfNodes;
        l_pCache->m_iNumberOfLeaves = m_tree.m_iNumberOfLeaves;
        l_pCache->numberPreorder(m_image.m_sWidth, m_image.m_sHeight, l_iThreads);
        m_pMaskCache = std::move(l_pCache);
    } catch (const std::bad_alloc&) {
        m_pMaskCache.reset();
    }
}

// Depth-first preorder (a node, then its firstChild's subtree, then its secondChild's) in two
// linear passes over the merge-ordered nodes instead of a walk: children are created before their
// parent, so one pass upwards gives every subtree's size, and one pass downwards places every
// node's children right after it, the first child first, the second after the first's subtree.
void CSemiAutImgSeg::SMaskCache::numberPreorder(int rows, int columns, int threads) {
    const int n = m_iNumberOfLeaves, N = m_iNumberOfNodes;
    std::vector<int>& l_aiPosition = m_aiPreorder;
    // Subtree sizes first, in the array that the positions then replace.
    l_aiPosition.assign(static_cast<std::size_t>(N), 1);
    for (int k = n; k < N; ++k) {
        const STreeNode& l_node = m_pNodes[k];
        l_aiPosition[k] = 1 + l_aiPosition[l_node.firstChild] + l_aiPosition[l_node.secondChild];
    }
    // Downwards every parent is placed before its children, and a child's size is read at its
    // parent, just before its position replaces it.
    l_aiPosition[N - 1] = 0;
    for (int k = N - 1; k >= n; --k) {
        const STreeNode& l_node = m_pNodes[k];
        const int l_iFirstSize = l_aiPosition[l_node.firstChild];
        l_aiPosition[l_node.firstChild] = l_aiPosition[k] + 1;
        l_aiPosition[l_node.secondChild] = l_aiPosition[k] + 1 + l_iFirstSize;
    }
    // Each pixel's position from its leaf alone: the rows are cut into parts, one a thread.
    m_aiLeafPreorderAt.resize(static_cast<std::size_t>(rows) * columns);
    parallelFor(threads, rows, std::max(1, MINIMUM_PART / std::max(1, columns)), [&](int first, int end, int /*part*/) {
        for (std::size_t k = static_cast<std::size_t>(first) * columns; k < static_cast<std::size_t>(end) * columns; ++k)
            m_aiLeafPreorderAt[k] = m_aiLeafAt[k] < 0 ? -1 : m_aiPreorder[m_aiLeafAt[k]];
    });
}

// Leaf labels from the scribbles (every inner label -1), and the scribbled leaves in leaf index
// order, the order of the tree's leaf lists. False when a leaf carries a value other than 1, 0
// or -1 (the plain route copies it into the leaf as it is).
bool CSemiAutImgSeg::SMaskCache::collectScribbledLeaves(int** scribbles, int rows, int columns) {
    m_acLabel.assign(static_cast<std::size_t>(m_iNumberOfNodes), static_cast<signed char>(LABEL_NONE));
    for (int r = 0; r < rows; ++r) {
        const int* const l_piScribble = scribbles[r];
        const int* const l_piLeaf = &m_aiLeafAt[static_cast<std::size_t>(r) * columns];
        int c = 0;
        while (c < columns) {
            if (c + 8 <= columns && noScribbleIn8(l_piScribble + c)) {
                c += 8;
                continue;
            }
            const int l_iValue = l_piScribble[c];
            const int l_iLeaf = l_piLeaf[c];
            ++c;
            if (l_iValue == LABEL_NONE || l_iLeaf < 0) continue;
            if (l_iValue != LABEL_FOREGROUND && l_iValue != LABEL_BACKGROUND) return false;
            m_acLabel[l_iLeaf] = static_cast<signed char>(l_iValue);
        }
    }
    m_aiFGLeaves.clear();
    m_aiBGLeaves.clear();
    const signed char* const l_pcLeafLabel = m_acLabel.data();
    for (int i = 0; i < m_iNumberOfLeaves; ++i) {
        if (i + 8 <= m_iNumberOfLeaves && noLabelIn8(l_pcLeafLabel + i)) {
            i += 7;
            continue;
        }
        if (l_pcLeafLabel[i] == LABEL_FOREGROUND) m_aiFGLeaves.push_back(i);
        if (l_pcLeafLabel[i] == LABEL_BACKGROUND) m_aiBGLeaves.push_back(i);
    }
    return true;
}

// CBinaryTree::propagateLabelsFromLeafes2Root on the flat labels, from inner labels all -1:
// the same walks in the same order, so the same labels and the same count of label writes.
// Records every node that becomes mixed, once.
int CSemiAutImgSeg::SMaskCache::propagateToRoot() {
    m_aiMixed.clear();
    int l_iUpdated = 0;
    const auto l_walk = [&](int leaf) {
        int l_iLabel = m_acLabel[leaf];
        for (int p = m_aiParent[leaf]; p != -1 && m_acLabel[p] != l_iLabel; p = m_aiParent[p]) {
            const int l_iOld = m_acLabel[p];
            if (l_iOld != LABEL_NONE) l_iLabel = LABEL_MIXED;
            if (l_iLabel == LABEL_MIXED && l_iOld != LABEL_MIXED) m_aiMixed.push_back(p);
            m_acLabel[p] = static_cast<signed char>(l_iLabel);
            ++l_iUpdated;
        }
    };
    for (const int l_iLeaf : m_aiFGLeaves) l_walk(l_iLeaf);
    for (const int l_iLeaf : m_aiBGLeaves) l_walk(l_iLeaf);
    return l_iUpdated;
}

bool CSemiAutImgSeg::getMaskFromCache(int** scribbles, int** mask) {
    SMaskCache* const l_pCache = m_pMaskCache.get();
    if (l_pCache == nullptr || !l_pCache->describes(m_tree)) return false;
    // Without both kinds of scribble the plain route runs: it has a whole pass to do anyway.
    if (!l_pCache->collectScribbledLeaves(scribbles, m_image.m_sWidth, m_image.m_sHeight)) return false;
    if (l_pCache->m_aiFGLeaves.empty() || l_pCache->m_aiBGLeaves.empty()) return false;
    const int l_iUpdated = l_pCache->propagateToRoot();
    const int Z = l_pCache->findZoneTops();
    // Too many zones is an error, which the plain route raises from the state it defines.
    if (Z > static_cast<int>(MAX_ZONES) - 1) return false;

    m_tree.m_iNumberOfFGLeaves = static_cast<int>(l_pCache->m_aiFGLeaves.size());
    m_tree.m_iNumberOfBGLeaves = static_cast<int>(l_pCache->m_aiBGLeaves.size());
    std::copy(l_pCache->m_aiFGLeaves.begin(), l_pCache->m_aiFGLeaves.end(), m_tree.m_piFGLeaves);
    std::copy(l_pCache->m_aiBGLeaves.begin(), l_pCache->m_aiBGLeaves.end(), m_tree.m_piBGLeaves);
    nodeUpdateCounterSet(l_iUpdated);
    m_tree.m_iNumberOfZones = Z;
    l_pCache->cutIntoRuns();

    const int H = m_image.m_sWidth, W = m_image.m_sHeight;
    S_ImageStorage l_zoneMap;
    l_zoneMap.allocateStorage(static_cast<short>(H), static_cast<short>(W), PT_INT);
    int** const l_ppZone = l_zoneMap.getIntArray();
    neighbourhoods_ExtractFromCache(Z, l_ppZone, threadsOnRoute());
    calcMinFGBGDistances();
    assignRegionsOnRoute();
    const int l_iThreads = threadsOnRoute();
    l_pCache->writeTree(m_neighbourhoods, m_tree.m_pNodes, l_iThreads);

    // Every leaf ends with its zone's label: decided zones keep their top's label, and the
    // assignment gives undecided zones theirs. Pixels without a leaf are left as they are.
    parallelFor(l_iThreads, H, std::max(1, SMaskCache::MINIMUM_PART / std::max(1, W)), [&](int first, int end, int /*part*/) {
        for (int r = first; r < end; ++r) {
            const int* const l_piZone = l_ppZone[r];
            int* const l_piMask = mask[r];
            for (int c = 0; c < W; ++c) {
                if (l_piZone[c] >= 0) l_piMask[c] = m_neighbourhoods[l_piZone[c]].label;
            }
        }
    });
    return true;
}

// neighbourhoods_ExtractReg without the tree: records reset and labelled (every leaf of a zone
// carries its top's label), then, row by row while the rows are in cache, the zone map, the
// sums and the neighbour lists, whose scan row i needs map rows i to i + 2.
// With more than one thread, parts of the rows get their zone map rows and their sums apart,
// the sums are added part after part (integer sums: exact in any order), and the neighbour
// lists, whose order is the order of first meeting, are built on the calling thread.
void CSemiAutImgSeg::neighbourhoods_ExtractFromCache(int zones, int** zoneMap, int threads) {
    const SMaskCache& l_cache = *m_pMaskCache;
    for (int z = 0; z < zones; ++z) {
        neighbourhoods_Clean(static_cast<unsigned>(z));
        m_neighbourhoods[z].label = l_cache.m_aiTopLabels[z];
    }
    const int H = m_image.m_sWidth, W = m_image.m_sHeight;
    const int l_iMinimumRows = std::max(1, SMaskCache::MINIMUM_PART / std::max(1, W));
    const int l_iParts = parallelParts(threads, H, l_iMinimumRows);
    if (l_iParts > 1) {
        std::vector<std::vector<SZoneSums>> l_sums(static_cast<std::size_t>(l_iParts),
                                                   std::vector<SZoneSums>(static_cast<std::size_t>(zones)));
        parallelFor(threads, H, l_iMinimumRows, [&](int first, int end, int part) {
            SZoneSums* const l_pSums = l_sums[static_cast<std::size_t>(part)].data();
            for (int r = first; r < end; ++r) {
                l_cache.gatherZoneRow(r, W, zoneMap[r]);
                neighbourhoods_SumColoursInto(r, zoneMap[r], l_pSums);
            }
        });
        for (const std::vector<SZoneSums>& l_part : l_sums) neighbourhoods_AddSums(zones, l_part.data());
        for (int i = 0; i <= H - 4; ++i) neighbourhoods_LinkUndecidedZones(zoneMap[i], zoneMap[i + 1], zoneMap[i + 2]);
        neighbourhoods_MeanColours(zones);
        return;
    }
    for (int r = 0; r < H; ++r) {
        l_cache.gatherZoneRow(r, W, zoneMap[r]);
        neighbourhoods_SumColours(r, zoneMap[r]);
        const int i = r - 2;
        if (i >= 0 && i <= H - 4) neighbourhoods_LinkUndecidedZones(zoneMap[i], zoneMap[i + 1], zoneMap[i + 2]);
    }
    neighbourhoods_MeanColours(zones);
}

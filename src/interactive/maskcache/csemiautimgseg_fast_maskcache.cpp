// getMask through flat copies of the tree. The result is the state that the plain sequence
// (initializeTreeFromScribbles, constructMaskWithFilling, the mask write) leaves: the same node
// labels and zones, leaf lists, diagnostic counter, zone records and mask. Only the route
// differs: the propagations run on compact arrays, and the node array is written once, at the end.
#include "interactive/maskcache/csemiautimgseg_fast_maskcache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/memory.h"
#include "common/parallel.h"
#include "common/progress_fill.h"
#include "interactive/csemiautimgseg_fast_lanes.h"

using bpt::parallelFor;
using bpt::parallelParts;

namespace {

// A complete tree: 2n - 1 nodes, leaves without children, every inner node with two children,
// every node but the last listed by its parent, which was created after it, and one leaf per
// pixel inside the image. These are the invariants the flat route relies on. Fills the leaf of
// every pixel on the way. Each node is checked on its own, so the
// nodes are cut into parts, one a thread; with several, a pixel's leaf is claimed atomically, so
// that two leaves of one pixel are found whichever comes first.
bool isCompleteTree(const CBinaryTree& tree, int rows, int columns, std::vector<int>& leafAt, int threads,
                    int minimumPart, ProgressMeter& progress) {
    const int n = tree.m_iNumberOfLeaves, N = tree.m_iNumberOfNodes;
    if (n <= 0 || N != 2 * n - 1 || rows <= 0 || columns <= 0) return false;
    bpt::progress::assignHeard(leafAt, static_cast<std::size_t>(rows) * columns, -1, progress, threads);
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
                    if (!__atomic_compare_exchange_n(&l_iSlot, &l_iFree, i, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
                        return false;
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
            return true;
        };
        // The calling thread's part reports the share of it checked, every 2^16 nodes.
        constexpr int HEARD_EVERY = (1 << 16) - 1;
        for (int i = first; i < end; ++i) {
            if (part == 0 && ((i - first) & HEARD_EVERY) == HEARD_EVERY)
                progress.report(0.22 * (i - first) / (end - first));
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

}  // namespace

// CBinaryTree::propagateLabelsFromRoot2Leafes on the flat labels. Zone tops are the non-mixed
// children of mixed nodes, numbered in increasing index; both kinds of scribble lie below the
// root, so the root is mixed and every other node is mixed or lies below exactly one top.
// Returns the number of zones.
int CSemiAutImgSeg::SMaskCache::findZoneTops() {
    m_aiTops.clear();
    for (const int l_iMixed : m_aiMixed) {
        const STreeNode& l_node = m_pNodes[m_aiNodeAt[l_iMixed]];
        if (m_acLabelAt[l_iMixed + 1] != LABEL_MIXED) m_aiTops.push_back(l_node.firstChild);  // right after its parent
        if (m_acLabelAt[m_aiPreorder[l_node.secondChild]] != LABEL_MIXED) m_aiTops.push_back(l_node.secondChild);
    }
    std::sort(m_aiTops.begin(), m_aiTops.end());
    m_aiTopLabels.resize(m_aiTops.size());
    for (std::size_t z = 0; z < m_aiTops.size(); ++z) m_aiTopLabels[z] = m_acLabelAt[m_aiPreorder[m_aiTops[z]]];
    return static_cast<int>(m_aiTops.size());
}

// The zone of every node without visiting the nodes: each zone is the preorder run of its top's
// subtree, each mixed node a run of one position.
void CSemiAutImgSeg::SMaskCache::cutIntoRuns() {
    m_runs.clear();
    for (std::size_t z = 0; z < m_aiTops.size(); ++z)
        m_runs.push_back(SRun{m_aiPreorder[m_aiTops[z]], CODE_FIRST_ZONE + static_cast<unsigned>(z)});
    for (const int l_iMixed : m_aiMixed) m_runs.push_back(SRun{l_iMixed, CODE_MIXED});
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
    const auto l_after =
        std::upper_bound(m_runs.begin(), m_runs.end(), position, [](int p, const SRun& run) { return p < run.start; });
    return (l_after - 1)->code;
}

// Node labels and zones as the plain route leaves them: mixed nodes -2 with their zone
// untouched, every other node its zone and its top's label, except that leaves still
// undecided take the label their zone record received (updateLabels4AssignedZones): the leaf
// labels of m_aiLeafLabels. Each node is written from its own position alone, so the nodes are
// cut into parts, one a thread.
void CSemiAutImgSeg::SMaskCache::writeTree(STreeNode* nodes, int threads) const {
    const int* const l_piPreorder = m_aiPreorder.data();
    const int n = m_iNumberOfLeaves;
    parallelFor(threads, m_iNumberOfNodes, MINIMUM_PART, [&](int first, int end, int /*part*/) {
        for (int i = first; i < std::min(end, n); ++i) {
            const int z = static_cast<int>(codeAt(l_piPreorder[i]) - CODE_FIRST_ZONE);  // leaves are never mixed
            nodes[i].label = m_aiLeafLabels[z];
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

// One row of the zone map: the zone of each pixel's leaf, NO_ZONE_16 where the pixel has none.
void CSemiAutImgSeg::SMaskCache::gatherZoneRow(int row, int columns, std::uint16_t* zones) const {
    const int* const l_piPosition = &m_aiLeafPreorderAt[static_cast<std::size_t>(row) * columns];
    for (int c = 0; c < columns; ++c) {
        const int l_iPosition = l_piPosition[c];
        zones[c] = l_iPosition < 0 ? NO_ZONE_16 : static_cast<std::uint16_t>(codeAt(l_iPosition) - CODE_FIRST_ZONE);
    }
}

// The leaf bits and the colour sums in preorder (see the header), from the RGB bytes that the
// plain route reads for every leaf. False for an image in another colour model.
bool CSemiAutImgSeg::SMaskCache::sumColoursInPreorder(const S_CImageStorage& image, int threads,
                                                      ProgressMeter& progress) {
    if (image.m_ColorModel != CM_RGB) return false;
    // The bytes of every leaf at its position first, the pixels read row by row: every pixel
    // writes its own position, so the rows are cut into parts, one a thread, the calling thread's
    // reporting after each of its rows. The two passes take the step from 0.6 to 1.
    constexpr std::uint32_t NOT_A_LEAF = 0xFFFFFFFF;
    const int N = m_iNumberOfNodes, n = m_iNumberOfLeaves;
    std::vector<std::uint32_t> l_auColourAt;
    bpt::progress::assignHeard(l_auColourAt, static_cast<std::size_t>(N), NOT_A_LEAF, progress, threads);
    RgbPixel** const l_ppRgb = image.getRgbArray();
    const int W = image.m_sHeight;
    parallelFor(threads, image.m_sWidth, std::max(1, MINIMUM_PART / std::max(1, W)), [&](int first, int end, int part) {
        for (int r = first; r < end; ++r) {
            if (part == 0) progress.report(0.6 + 0.1 * (r - first) / (end - first));
            const int* const l_piPosition = &m_aiLeafPreorderAt[static_cast<std::size_t>(r) * W];
            for (int c = 0; c < W; ++c) {
                if (l_piPosition[c] < 0) continue;
                const RgbPixel& l_pixel = l_ppRgb[r][c];
                l_auColourAt[l_piPosition[c]] =
                    l_pixel.r | (std::uint32_t{l_pixel.g} << 8) | (std::uint32_t{l_pixel.b} << 16);
            }
        }
    });
    const std::size_t l_uiWords = (static_cast<std::size_t>(N) >> 6) + 1;
    m_auLeafBits.assign(l_uiWords, 0);
    m_aiLeavesBefore.assign(l_uiWords, 0);
    m_auColourBase.assign(3 * ((static_cast<std::size_t>(n) >> COLOUR_BLOCK_SHIFT) + 1), 0);
    bpt::progress::assignHeard(m_auColourInBlock, static_cast<std::size_t>(n) + 1, std::uint64_t{0}, progress, threads);
    std::uint64_t l_auTotal[3] = {0, 0, 0};
    std::uint64_t l_uInBlock = 0;
    int k = 0;  // leaves so far
    constexpr int HEARD_EVERY = (1 << 16) - 1;
    for (int p = 0; p < N; ++p) {
        if ((p & HEARD_EVERY) == 0) progress.report(0.7 + 0.3 * p / static_cast<double>(N));
        if ((p & 63) == 0) m_aiLeavesBefore[static_cast<std::size_t>(p) >> 6] = k;
        const std::uint32_t l_uColour = l_auColourAt[p];
        if (l_uColour == NOT_A_LEAF) continue;
        m_auLeafBits[static_cast<std::size_t>(p) >> 6] |= std::uint64_t{1} << (p & 63);
        const std::uint64_t l_auByte[3] = {l_uColour & 0xFF, (l_uColour >> 8) & 0xFF, l_uColour >> 16};
        l_uInBlock += l_auByte[0] | (l_auByte[1] << COLOUR_BITS) | (l_auByte[2] << (2 * COLOUR_BITS));
        for (int ch = 0; ch < 3; ++ch) l_auTotal[ch] += l_auByte[ch];
        ++k;
        if ((k & ((1 << COLOUR_BLOCK_SHIFT) - 1)) == 0) {  // a new block starts at k
            const std::size_t b = 3 * (static_cast<std::size_t>(k) >> COLOUR_BLOCK_SHIFT);
            for (int ch = 0; ch < 3; ++ch) m_auColourBase[b + ch] = l_auTotal[ch];
            l_uInBlock = 0;
        }
        m_auColourInBlock[k] = l_uInBlock;
    }
    if ((N & 63) == 0) m_aiLeavesBefore[static_cast<std::size_t>(N) >> 6] = k;
    return true;
}

void CSemiAutImgSeg::SMaskCache::sumsOfRun(int first, int end, CSemiAutImgSeg::SZoneSums& sums) const {
    const int a = leavesBefore(first), b = leavesBefore(end);
    constexpr std::uint64_t l_uMask = (std::uint64_t{1} << COLOUR_BITS) - 1;
    long long l_allSums[2][3];
    int l_aiRank[2] = {a, b};
    for (int e = 0; e < 2; ++e) {
        const std::size_t l_uiBase = 3 * (static_cast<std::size_t>(l_aiRank[e]) >> COLOUR_BLOCK_SHIFT);
        const std::uint64_t l_uInBlock = m_auColourInBlock[static_cast<std::size_t>(l_aiRank[e])];
        for (int ch = 0; ch < 3; ++ch)
            l_allSums[e][ch] =
                static_cast<long long>(m_auColourBase[l_uiBase + ch] + ((l_uInBlock >> (ch * COLOUR_BITS)) & l_uMask));
    }
    sums.pixels = b - a;
    sums.red = l_allSums[1][0] - l_allSums[0][0];
    sums.green = l_allSums[1][1] - l_allSums[0][1];
    sums.blue = l_allSums[1][2] - l_allSums[0][2];
}

std::unique_ptr<CSemiAutImgSeg::SMaskCache> CSemiAutImgSeg::SMaskCache::build(const CBinaryTree& tree,
                                                                              const S_CImageStorage& image, int threads,
                                                                              ProgressMeter& progress) {
    auto l_pCache = std::make_unique<SMaskCache>();
    std::vector<int> l_aiLeafAt;
    if (!isCompleteTree(tree, image.m_sWidth, image.m_sHeight, l_aiLeafAt, threads, MINIMUM_PART, progress))
        return nullptr;
    // Of the passes over the tree the check takes about a third, the numbering and the colour
    // sums the rest.
    progress.report(0.22);
    l_pCache->m_pNodes = tree.m_pNodes;
    l_pCache->m_iNumberOfNodes = tree.m_iNumberOfNodes;
    l_pCache->m_iNumberOfLeaves = tree.m_iNumberOfLeaves;
    l_pCache->numberPreorder(l_aiLeafAt, image.m_sWidth, image.m_sHeight, threads, progress);
    progress.report(0.55);
    bpt::progress::assignHeard(l_pCache->m_acLabelAt, static_cast<std::size_t>(tree.m_iNumberOfNodes),
                               static_cast<signed char>(LABEL_NONE), progress, threads);
    progress.report(0.6);
    if (!l_pCache->sumColoursInPreorder(image, threads, progress)) return nullptr;
    bpt::progress::assignHeard(l_pCache->m_auZoneMap, l_aiLeafAt.size(), std::uint16_t{0}, progress, threads);
    return l_pCache;
}

// Depth-first preorder (a node, then its firstChild's subtree, then its secondChild's) in two
// linear passes over the merge-ordered nodes instead of a walk: children are created before their
// parent, so one pass upwards gives every subtree's size, and one pass downwards places every
// node's children right after it, the first child first, the second after the first's subtree.
// leafAt holds the leaf of every pixel, -1 for none.
void CSemiAutImgSeg::SMaskCache::numberPreorder(const std::vector<int>& leafAt, int rows, int columns, int threads,
                                                ProgressMeter& progress) {
    const int n = m_iNumberOfLeaves, N = m_iNumberOfNodes;
    // The two passes over the nodes take the step from 0.22 to 0.55, heard every 2^16 nodes.
    constexpr int HEARD_EVERY = (1 << 16) - 1;
    const double l_dNodes = std::max(1, N - n);
    std::vector<int>& l_aiPosition = m_aiPreorder;
    // Subtree sizes first, in the array that the positions then replace.
    bpt::progress::assignHeard(l_aiPosition, static_cast<std::size_t>(N), 1, progress, threads);
    for (int k = n; k < N; ++k) {
        const STreeNode& l_node = m_pNodes[k];
        l_aiPosition[k] = 1 + l_aiPosition[l_node.firstChild] + l_aiPosition[l_node.secondChild];
        if ((k & HEARD_EVERY) == 0) progress.report(0.22 + 0.16 * (k - n) / l_dNodes);
    }
    // Downwards every parent is placed before its children, and a child's size is read at its
    // parent, just before its position replaces it; the node and the parent's position at every
    // position are written on the way.
    bpt::progress::assignHeard(m_aiNodeAt, static_cast<std::size_t>(N), 0, progress, threads);
    bpt::progress::assignHeard(m_aiParentAt, static_cast<std::size_t>(N), 0, progress, threads);
    l_aiPosition[N - 1] = 0;
    m_aiNodeAt[0] = N - 1;
    m_aiParentAt[0] = -1;
    for (int k = N - 1; k >= n; --k) {
        if ((k & HEARD_EVERY) == 0) progress.report(0.38 + 0.17 * (N - 1 - k) / l_dNodes);
        const STreeNode& l_node = m_pNodes[k];
        const int l_iParent = l_aiPosition[k];
        const int l_iFirst = l_iParent + 1, l_iSecond = l_iParent + 1 + l_aiPosition[l_node.firstChild];
        l_aiPosition[l_node.firstChild] = l_iFirst;
        l_aiPosition[l_node.secondChild] = l_iSecond;
        m_aiNodeAt[l_iFirst] = l_node.firstChild;
        m_aiNodeAt[l_iSecond] = l_node.secondChild;
        m_aiParentAt[l_iFirst] = l_iParent;
        m_aiParentAt[l_iSecond] = l_iParent;
    }
    // Each pixel's position from its leaf alone: the rows are cut into parts, one a thread.
    bpt::progress::assignHeard(m_aiLeafPreorderAt, static_cast<std::size_t>(rows) * columns, 0, progress, threads);
    parallelFor(threads, rows, std::max(1, MINIMUM_PART / std::max(1, columns)), [&](int first, int end, int /*part*/) {
        for (std::size_t k = static_cast<std::size_t>(first) * columns; k < static_cast<std::size_t>(end) * columns;
             ++k)
            m_aiLeafPreorderAt[k] = leafAt[k] < 0 ? -1 : m_aiPreorder[leafAt[k]];
    });
}

// Every label back to -1: the scribbled leaves and the nodes that the walks wrote.
void CSemiAutImgSeg::SMaskCache::resetLabels() {
    for (const std::vector<int>* l_pList : {&m_aiFGLeaves, &m_aiBGLeaves}) {
        for (const int l_iLeaf : *l_pList) m_acLabelAt[m_aiPreorder[l_iLeaf]] = static_cast<signed char>(LABEL_NONE);
    }
    for (const int l_iPosition : m_aiTouched) m_acLabelAt[l_iPosition] = static_cast<signed char>(LABEL_NONE);
    m_aiFGLeaves.clear();
    m_aiBGLeaves.clear();
    m_aiTouched.clear();
}

// Leaf labels from the scribbles (every inner label -1), and the scribbled leaves in leaf index
// order, the order of the tree's leaf lists. False when a leaf carries a value other than 1, 0
// or -1 (the plain route copies it into the leaf as it is).
bool CSemiAutImgSeg::SMaskCache::collectScribbledLeaves(int** scribbles, int rows, int columns) {
    resetLabels();
    for (int r = 0; r < rows; ++r) {
        const int* const l_piScribble = scribbles[r];
        const int* const l_piPosition = &m_aiLeafPreorderAt[static_cast<std::size_t>(r) * columns];
        int c = 0;
        while (c < columns) {
            if (c + 8 <= columns && noScribbleIn8(l_piScribble + c)) {
                c += 8;
                continue;
            }
            const int l_iValue = l_piScribble[c];
            const int l_iPosition = l_piPosition[c];
            ++c;
            if (l_iValue == LABEL_NONE || l_iPosition < 0) continue;
            if (l_iValue != LABEL_FOREGROUND && l_iValue != LABEL_BACKGROUND) {
                resetLabels();
                return false;
            }
            labelLeaf(l_iPosition, l_iValue);
        }
    }
    sortScribbledLeaves();
    return true;
}

// The same from scribble bytes, row after row, with the two codes of foreground and background
// (any other byte is no scribble).
void CSemiAutImgSeg::SMaskCache::collectScribbledBytes(const unsigned char* scribbles, int rows, int columns,
                                                       unsigned char foreground, unsigned char background) {
    resetLabels();
    const std::size_t l_uiPixels = static_cast<std::size_t>(rows) * columns;
    std::size_t k = 0;
    while (k < l_uiPixels) {
        if (k + bpt::lanes::BYTE_LANES <= l_uiPixels) {
            using bpt::lanes::ByteLanes;
            const ByteLanes l_codes = bpt::lanes::load<ByteLanes>(scribbles + k);
            if (!bpt::lanes::any((l_codes == foreground) | (l_codes == background))) {
                k += bpt::lanes::BYTE_LANES;
                continue;
            }
        }
        const unsigned char l_ucCode = scribbles[k];
        const int l_iPosition = m_aiLeafPreorderAt[k];
        ++k;
        if (l_iPosition < 0) continue;
        if (l_ucCode == foreground)
            labelLeaf(l_iPosition, LABEL_FOREGROUND);
        else if (l_ucCode == background)
            labelLeaf(l_iPosition, LABEL_BACKGROUND);
    }
    sortScribbledLeaves();
}

void CSemiAutImgSeg::SMaskCache::labelLeaf(int position, int label) {
    m_acLabelAt[position] = static_cast<signed char>(label);
    (label == LABEL_FOREGROUND ? m_aiFGLeaves : m_aiBGLeaves).push_back(m_aiNodeAt[position]);
}

// The engine numbers its leaves by 2 x 2 blocks, column of blocks after column, so the lists,
// filled in pixel order, are sorted into leaf order.
void CSemiAutImgSeg::SMaskCache::sortScribbledLeaves() {
    for (std::vector<int>* l_pList : {&m_aiFGLeaves, &m_aiBGLeaves}) std::sort(l_pList->begin(), l_pList->end());
}

// CBinaryTree::propagateLabelsFromLeafes2Root on the flat labels, from inner labels all -1:
// the same walks in the same order, so the same labels and the same count of label writes.
// Records every position that becomes mixed, once, and every position written.
int CSemiAutImgSeg::SMaskCache::propagateToRoot() {
    m_aiMixed.clear();
    int l_iUpdated = 0;
    signed char* const l_pcLabel = m_acLabelAt.data();
    const int* const l_piParent = m_aiParentAt.data();
    const auto l_walk = [&](int leaf) {
        const int l_iStart = m_aiPreorder[leaf];
        int l_iLabel = l_pcLabel[l_iStart];
        for (int p = l_piParent[l_iStart]; p != -1 && l_pcLabel[p] != l_iLabel; p = l_piParent[p]) {
            const int l_iOld = l_pcLabel[p];
            if (l_iOld != LABEL_NONE)
                l_iLabel = LABEL_MIXED;
            else
                m_aiTouched.push_back(p);
            if (l_iLabel == LABEL_MIXED && l_iOld != LABEL_MIXED) m_aiMixed.push_back(p);
            l_pcLabel[p] = static_cast<signed char>(l_iLabel);
            ++l_iUpdated;
        }
    };
    for (const int l_iLeaf : m_aiFGLeaves) l_walk(l_iLeaf);
    for (const int l_iLeaf : m_aiBGLeaves) l_walk(l_iLeaf);
    return l_iUpdated;
}

// The initial region graph: one region, pel and tree leaf per pixel, one link per 4-adjacent pair.
// Region and pel r describe pixel (x, y) with r = y * W + x; tree leaves are numbered by 2 x 2
// blocks, so the four pixels of a block are consecutive leaves.
#include "rsst/m_rsst.h"
#include "rsst/stage1/m_rsst_stage1_shared.h"

namespace {

std::size_t linkCount(std::size_t width, std::size_t height) { return height * (width - 1) + width * (height - 1); }

}  // namespace

void M_RSST::rsst_initRSST(CBinaryTree* tree) {
    m_pTree = tree;
    rsst_initRegionsArray(tree);
    rsst_initLinks();
    rsst_initPL();
    m_aRegionMap.allocateArray(m_sWidth, m_sHeight);
    m_aContourMap.allocateArray(m_sWidth, m_sHeight);
}

void M_RSST::rsst_initRSST() {
    m_pTree = nullptr;  // merges after a tree-less build touch no tree
    rsst_initRegionsArray();
    rsst_initLinks();
    rsst_initPL();
    m_aRegionMap.allocateArray(m_sWidth, m_sHeight);
    m_aContourMap.allocateArray(m_sWidth, m_sHeight);
}

void M_RSST::rsst_initRegionsArray(CBinaryTree* tree) {
    const int W = m_sWidth, H = m_sHeight;
    nreg = static_cast<unsigned>(H) * static_cast<unsigned>(W);
    m_pRegions = static_cast<RSSTRegion*>(rsst_emalloc(nreg, sizeof(RSSTRegion)));
    m_puiNeighbourMark = static_cast<unsigned*>(rsst_emalloc(nreg, sizeof(unsigned)));
    for (unsigned r = 0; r < nreg; ++r) m_puiNeighbourMark[r] = 0;
    m_uiMergeStamp = 0;
    double* const* const l_L = m_aL.getPtr2Array();
    double* const* const l_U = m_aU.getPtr2Array();
    double* const* const l_V = m_aV.getPtr2Array();
    for (int y0 = 0; y0 <= H - 2; y0 += 2) {
        for (int x0 = 0; x0 <= W - 2; x0 += 2) {
            for (int k = 0; k < 4; ++k) {
                const int x = x0 + (k & 1), y = y0 + (k >> 1);
                RSSTRegion& l_region = m_pRegions[static_cast<std::size_t>(y) * W + x];
                l_region.m_dL = l_L[x][y];
                l_region.m_dU = l_U[x][y];
                l_region.m_dV = l_V[x][y];
                l_region.m_uiSize = 1;
                l_region.m_pLinkList = nullptr;
                l_region.m_iLUVModel = -1;
                l_region.m_iContour = -1;
                l_region.m_uiLinkCount = 0;
                l_region.m_iTreeNode = -1;
                if (tree == nullptr) continue;
                l_region.m_iTreeNode = bpt::stage1::appendLeaf(*tree, x, y);
            }
        }
    }
    if (tree != nullptr) tree->m_iNumberOfLeaves = tree->m_iNumberOfNodes;
}

void M_RSST::rsst_initRegionsArray() { rsst_initRegionsArray(nullptr); }

void M_RSST::rsst_initLinks() {
    const std::size_t W = m_sWidth, H = m_sHeight;
    const std::size_t N = linkCount(W, H);
    nlink = static_cast<unsigned>(N);
    m_pLPA = static_cast<RSSTLink**>(rsst_emalloc(N + 1, sizeof(RSSTLink*)));
    m_pLPA[0] = nullptr;  // rsst_freeMemory may run if the next allocation fails
    RSSTLink* const l_pRecords = static_cast<RSSTLink*>(rsst_emalloc(N + 1, sizeof(RSSTLink)));
    m_pLPA[0] = l_pRecords;
    l_pRecords[0] = RSSTLink{0, -1.0, -1, -1};  // the sentinel
    for (std::size_t k = 1; k <= N; ++k) m_pLPA[k] = &l_pRecords[k];
    m_pdHeapCost = static_cast<double*>(rsst_emalloc(N + 1, sizeof(double)));
    m_pdHeapCost[0] = l_pRecords[0].m_dCost;
    m_pLinkNodes = static_cast<RSSTLinkNode*>(rsst_emalloc(2 * N, sizeof(RSSTLinkNode)));

    // The left or upper pixel's region is always the link's first region.
    nlink = 0;
    m_bCostsOrdered = true;
    for (std::size_t y = 0; y < H; ++y)
        for (std::size_t x = 0; x + 1 < W; ++x) {
            const int r = static_cast<int>(y * W + x);
            rsst_setLink(r, r + 1);
        }
    for (std::size_t y = 0; y + 1 < H; ++y)
        for (std::size_t x = 0; x < W; ++x) {
            const int r = static_cast<int>(y * W + x);
            rsst_setLink(r, r + static_cast<int>(W));
        }
}

void M_RSST::rsst_initPL() {
    const std::size_t n = static_cast<std::size_t>(m_sHeight) * static_cast<std::size_t>(m_sWidth);
    m_pPL = static_cast<RSSTPel*>(rsst_emalloc(n, sizeof(RSSTPel)));
    for (std::size_t r = 0; r < n; ++r) {
        m_pPL[r] = RSSTPel{static_cast<int>(r), nullptr};
        m_pRegions[r].m_pFirstPel = &m_pPL[r];
        m_pRegions[r].m_pLastPel = &m_pPL[r];
    }
}

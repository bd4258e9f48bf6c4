#include <gtest/gtest.h>

#include "rsst/m_rsst.h"
#include "rsst/rsst_test_util.h"

namespace {

// A 6 x 4 frame of distinct greys, built into a graph: 24 regions, 38 links.
class HeapGraph : public ::testing::Test {
protected:
    void SetUp() override {
        rsst_test::fillImage(m_image, 6, 4, [](int x, int y) {
            return rsst_test::grey(static_cast<unsigned char>((x * 37 + y * 91) % 256));
        });
        rsst_test::buildGraph(m_engine, m_image, m_tree);
    }
    // The heap top must be the cheapest live link; ties go to any link of that cost.
    double cheapestByScan() const {
        double l_dMin = m_engine.m_pLPA[1]->m_dCost;
        for (unsigned p = 1; p <= m_engine.nlink; ++p)
            if (m_engine.m_pLPA[p]->m_dCost < l_dMin) l_dMin = m_engine.m_pLPA[p]->m_dCost;
        return l_dMin;
    }
    S_CImageStorage m_image;
    CBinaryTree m_tree;
    M_RSST m_engine;
};

TEST_F(HeapGraph, ReheapMovesAChangedLinkUpOrDown) {
    ASSERT_EQ(m_engine.nlink, 38u);
    M_RSST::RSSTLink* l_pTop = m_engine.m_pLPA[1];
    l_pTop->m_dCost = 1e9;
    const unsigned l_uiDown = m_engine.rsst_reheapLPA(1);
    EXPECT_GT(l_uiDown, m_engine.nlink / 2);  // sank to a leaf position
    EXPECT_EQ(l_pTop->m_uiHeapPos, l_uiDown);
    rsst_test::expectValidHeap(m_engine);

    l_pTop->m_dCost = -0.5;  // still above the sentinel
    EXPECT_EQ(m_engine.rsst_reheapLPA(l_uiDown), 1u);
    EXPECT_EQ(m_engine.m_pLPA[1], l_pTop);
    rsst_test::expectValidHeap(m_engine);
}

TEST_F(HeapGraph, EqualCostsStayBelowTheirParent) {
    M_RSST::RSSTLink* l_pTop = m_engine.m_pLPA[1];
    M_RSST::RSSTLink* l_pOther = m_engine.m_pLPA[m_engine.nlink];
    l_pOther->m_dCost = l_pTop->m_dCost;
    const unsigned l_uiPos = m_engine.rsst_upHeapLPA(m_engine.nlink);
    EXPECT_NE(l_uiPos, 1u);
    EXPECT_EQ(m_engine.m_pLPA[1], l_pTop);
    rsst_test::expectValidHeap(m_engine);
}

TEST_F(HeapGraph, RecalculatedCostsPutTheNewCheapestOnTop) {
    // Reverse the order: cost by descending record number.
    m_engine.m_pLinkCost = &M_RSST::linkCost_ColorAndSize;
    for (unsigned p = 1; p <= m_engine.nlink; ++p) {
        M_RSST::RSSTRegion& R = m_engine.m_pRegions[m_engine.m_pLPA[p]->m_iFirst];
        R.m_dL = 0.0;  // the first regions all become black: links between two of them cost 0
    }
    m_engine.rsst_recalculateCosts();
    rsst_test::expectValidHeap(m_engine);
    EXPECT_EQ(m_engine.m_pLPA[1]->m_dCost, cheapestByScan());
    for (unsigned p = 1; p <= m_engine.nlink; ++p) {
        const M_RSST::RSSTLink* L = m_engine.m_pLPA[p];
        EXPECT_EQ(L->m_dCost, m_engine.linkCost_ColorAndSize(&m_engine.m_pRegions[L->m_iFirst],
                                                             &m_engine.m_pRegions[L->m_iSecond]));
    }
}

TEST_F(HeapGraph, MergingACommonNeighbourKeepsOneRecostedLink) {
    // Each merge removes the merged link and one duplicate per common neighbour; the survivor
    // ends up linked once to every neighbour of either region.
    while (m_engine.nreg > 2) {
        const unsigned l_uiBefore = m_engine.nlink;
        const M_RSST::RSSTLink* L = m_engine.m_pLPA[1];
        const int a = L->m_iFirst, b = L->m_iSecond;
        // Common neighbours of a and b: each costs one removed duplicate.
        std::set<int> l_na, l_nb;
        for (const M_RSST::RSSTLinkNode* n = m_engine.m_pRegions[a].m_pLinkList; n; n = n->m_pNext)
            if (n->m_pLink->m_uiHeapPos)
                l_na.insert(n->m_pLink->m_iFirst == a ? n->m_pLink->m_iSecond : n->m_pLink->m_iFirst);
        for (const M_RSST::RSSTLinkNode* n = m_engine.m_pRegions[b].m_pLinkList; n; n = n->m_pNext)
            if (n->m_pLink->m_uiHeapPos)
                l_nb.insert(n->m_pLink->m_iFirst == b ? n->m_pLink->m_iSecond : n->m_pLink->m_iFirst);
        unsigned l_uiCommon = 0;
        for (int r : l_na) l_uiCommon += l_nb.count(r);
        EXPECT_EQ(m_engine.m_pLPA[1]->m_dCost, cheapestByScan());
        m_engine.merge_AvgColorAndSize(false, m_engine.nreg - 1);
        EXPECT_EQ(m_engine.nlink, l_uiBefore - 1 - l_uiCommon);
        rsst_test::expectValidHeap(m_engine);
        // The survivor's list holds each of its live neighbours exactly once.
        std::multiset<int> l_neighbours;
        for (const M_RSST::RSSTLinkNode* n = m_engine.m_pRegions[a].m_pLinkList; n; n = n->m_pNext) {
            ASSERT_NE(n->m_pLink->m_uiHeapPos, 0u);
            l_neighbours.insert(n->m_pLink->m_iFirst == a ? n->m_pLink->m_iSecond : n->m_pLink->m_iFirst);
        }
        for (int r : l_neighbours) EXPECT_EQ(l_neighbours.count(r), 1u);
        std::set<int> l_expected(l_na.begin(), l_na.end());
        l_expected.insert(l_nb.begin(), l_nb.end());
        l_expected.erase(a);
        l_expected.erase(b);
        EXPECT_EQ(std::set<int>(l_neighbours.begin(), l_neighbours.end()), l_expected);
    }
}

}  // namespace

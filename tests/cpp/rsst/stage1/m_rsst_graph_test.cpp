/*
 * Checks the graph the engine builds from an image before any merging: regions, tree leaves, link
 * records, per-region link lists and the heap order over the links. The fixture builds the same 4
 * x 4 ramp afresh for each of its tests, so the expected numbers can be worked out by hand. Two
 * further tests drive the engine directly, one building and merging without a tree, the other
 * checking the error raised when the colour planes were never filled.
 */
#include <gtest/gtest.h>

#include "rsst/m_rsst.h"
#include "rsst/rsst_test_util.h"

namespace {

class FourByFourGraph : public ::testing::Test {
protected:
    void SetUp() override {
        // A horizontal ramp: every horizontal link costs more than every vertical one (which cost 0).
        rsst_test::fillImage(m_image, 4, 4,
                             [](int x, int) { return rsst_test::grey(static_cast<unsigned char>(60 * x)); });
        rsst_test::buildGraph(m_engine, m_image, m_tree);
    }
    S_CImageStorage m_image;
    CBinaryTree m_tree;
    M_RSST m_engine;
};

TEST_F(FourByFourGraph, OneRegionLeafAndPelPerPixelAndOneLinkPerAdjacentPair) {
    EXPECT_EQ(m_engine.nreg, 16u);
    // 4 rows of 3 horizontal links plus 3 rows of 4 vertical ones make 24.
    EXPECT_EQ(m_engine.nlink, 24u);
    EXPECT_EQ(m_tree.m_iNumberOfNodes, 16);
    EXPECT_EQ(m_tree.m_iNumberOfLeaves, 16);
    for (int r = 0; r < 16; ++r) {
        const M_RSST::RSSTRegion& l_region = m_engine.m_pRegions[r];
        EXPECT_EQ(l_region.m_uiSize, 1u);
        EXPECT_EQ(l_region.m_pFirstPel, &m_engine.m_pPL[r]);
        EXPECT_EQ(l_region.m_pLastPel, &m_engine.m_pPL[r]);
        EXPECT_EQ(m_engine.m_pPL[r].m_iPixel, r);
        const STreeNode& l_leaf = m_tree.m_pNodes[l_region.m_iTreeNode];
        // Leaf and region numbers differ, so the leaf's coordinates are turned back into a pixel
        // index: region 2 has leaf 4 at (2, 0), which gives 0 * 4 + 2 = 2.
        EXPECT_EQ(l_leaf.y * 4 + l_leaf.x, r);
        EXPECT_EQ(l_leaf.parent, -1);
        EXPECT_EQ(l_leaf.firstChild, -1);
    }
    EXPECT_EQ(m_engine.m_aRegionMap.m_sWidth, 4);
    EXPECT_NE(m_engine.m_aContourMap.m_ppArray, nullptr);
}

// Four consecutive leaves cover one 2 x 2 block, row by row inside it: (3, 1) lies in the block
// that starts at leaf 4 and so gets 4 + 2 + 1 = 7.
TEST_F(FourByFourGraph, LeavesAreNumberedByTwoByTwoBlocks) {
    struct LeafCase {
        int x, y, leaf;
    };
    const LeafCase l_cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 3},
                                {2, 0, 4}, {3, 1, 7}, {0, 2, 8}, {3, 3, 15}};
    for (const LeafCase& c : l_cases) {
        SCOPED_TRACE(testing::Message() << "pixel " << c.x << "," << c.y);
        EXPECT_EQ(m_engine.m_pRegions[c.y * 4 + c.x].m_iTreeNode, c.leaf);
        EXPECT_EQ(m_tree.m_pNodes[c.leaf].x, c.x);
        EXPECT_EQ(m_tree.m_pNodes[c.leaf].y, c.y);
    }
}

TEST_F(FourByFourGraph, LinksAreNumberedHorizontalFirstWithTheLeftOrUpperRegionFirst) {
    // Heap slot 0 points at record 0, the start of the record array, so records can be indexed by
    // link number from here. Record 0 joins no regions.
    const M_RSST::RSSTLink* l_pRecords = m_engine.m_pLPA[0];
    EXPECT_EQ(l_pRecords[0].m_dCost, -1.0);
    EXPECT_EQ(l_pRecords[0].m_iFirst, -1);
    EXPECT_EQ(l_pRecords[0].m_iSecond, -1);
    for (int k = 1; k <= 12; ++k) {  // horizontal, row by row
        // Each row has 3 horizontal links, so k = 5 gives row 1, column 1 and r = 5.
        const int r = ((k - 1) / 3) * 4 + (k - 1) % 3;
        EXPECT_EQ(l_pRecords[k].m_iFirst, r) << k;
        EXPECT_EQ(l_pRecords[k].m_iSecond, r + 1) << k;
    }
    for (int k = 13; k <= 24; ++k) {  // vertical
        // k = 13 joins regions 0 and 4, and k = 24 joins 11 and 15.
        EXPECT_EQ(l_pRecords[k].m_iFirst, k - 13) << k;
        EXPECT_EQ(l_pRecords[k].m_iSecond, k - 13 + 4) << k;
    }
}

TEST_F(FourByFourGraph, AdjacencyListsRunFromTheNewestLink) {
    const M_RSST::RSSTLink* l_pRecords = m_engine.m_pLPA[0];
    const M_RSST::RSSTLinkNode* l_pNode = m_engine.m_pRegions[0].m_pLinkList;
    ASSERT_NE(l_pNode, nullptr);
    EXPECT_EQ(l_pNode->m_pLink, &l_pRecords[13]);  // vertical link to region 4
    ASSERT_NE(l_pNode->m_pNext, nullptr);
    EXPECT_EQ(l_pNode->m_pNext->m_pLink, &l_pRecords[1]);  // horizontal link to region 1
    EXPECT_EQ(l_pNode->m_pNext->m_pNext, nullptr);
    // Node pair k sits at 2(k - 1) in the first region's list and 2(k - 1) + 1 in the second's.
    EXPECT_EQ(&m_engine.m_pLinkNodes[2 * 12], m_engine.m_pRegions[0].m_pLinkList);
    // Region 4 got link 17, to region 8, after link 13, so link 13 comes second in its list.
    EXPECT_EQ(&m_engine.m_pLinkNodes[2 * 12 + 1], m_engine.m_pRegions[4].m_pLinkList->m_pNext);
}

TEST_F(FourByFourGraph, HeapTopIsTheEarliestOfTheCheapestLinks) {
    rsst_test::expectValidHeap(m_engine);
    EXPECT_EQ(m_engine.m_pLPA[1], &m_engine.m_pLPA[0][13]);  // vertical links cost 0; 13 comes first
    EXPECT_EQ(m_engine.m_pLPA[1]->m_dCost, 0.0);
}

TEST(EngineGraph, TreeLessBuildLeavesTheTreeAlone) {
    S_CImageStorage l_image;
    rsst_test::fillImage(l_image, 4, 4,
                         [](int x, int y) { return rsst_test::grey(static_cast<unsigned char>(x * y)); });
    M_RSST l_engine;
    // The graph is built from the colour planes, so the conversion has to come first.
    l_engine.convertInput2LUV(&l_image);
    l_engine.setSizeDependentParameters();
    l_engine.rsst_initRSST();
    EXPECT_EQ(l_engine.nreg, 16u);
    EXPECT_EQ(l_engine.nlink, 24u);
    EXPECT_EQ(l_engine.m_pTree, nullptr);
    l_engine.merge_AvgColorAndSize(false, 3);  // merges without a tree
    EXPECT_EQ(l_engine.nreg, 3u);
    rsst_test::expectValidHeap(l_engine);
}

TEST(EngineGraph, BuildingWithoutPlanesNamesTheMissingPlane) {
    M_RSST l_engine;
    l_engine.m_sWidth = 4;
    l_engine.m_sHeight = 4;
    CBinaryTree l_tree;
    l_tree.allocateTree(16);
    EXPECT_EQ(errorMessageOf([&] { l_engine.rsst_initRSST(&l_tree); }),
              "T_Array::getPtr2Array( void ), Array has NOT been allocated!");
}

}  // namespace

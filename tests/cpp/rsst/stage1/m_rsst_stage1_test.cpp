/*
 * Checks the engine's merging on hand-computed cases, on flat and two-tone images, and on random
 * images. Most tests build a graph, call merge_AvgColorAndSize with a target region count, and
 * then inspect the regions, the tree and the link heap. Passing nreg - 1 as the target performs a
 * single merge, which lets a test look at the heap top before each step. The last test replays the
 * merge list of ReferenceStageOne against the engine in this way.
 */
#include <gtest/gtest.h>

#include <vector>

#include "rsst/m_rsst.h"
#include "rsst/rsst_test_util.h"
#include "rsst/stage1/reference_stage_one.h"

namespace {

using rsst_test::buildGraph;
using rsst_test::fillImage;
using rsst_test::grey;

TEST(StageOne, CostAndJointMeanOfASizeThreeAndASizeOneRegion) {
    M_RSST l_engine;
    M_RSST::RSSTRegion l_survivor{50.0, 0.0, 0.0, 1, nullptr, nullptr, nullptr, -1, -1, 0, -1};
    M_RSST::RSSTRegion l_absorbed{10.0, 0.0, 0.0, 3, nullptr, nullptr, nullptr, -1, -1, 0, -1};
    // The squared distance is weighted by the product of the sizes over their sum: 40 * 40 * 3 * 1
    // / (3 + 1) = 1200, whichever region comes first.
    EXPECT_EQ(l_engine.linkCost_ColorAndSize(&l_survivor, &l_absorbed), 1200.0);
    EXPECT_EQ(l_engine.linkCost_ColorAndSize(&l_absorbed, &l_survivor), 1200.0);
    // The second argument receives the size-weighted mean: (1 * 50 + 3 * 10) / 4 = 20.
    l_engine.jointProperties_ColorMean(&l_absorbed, &l_survivor);
    EXPECT_EQ(l_survivor.m_dL, 20.0);
    EXPECT_EQ(l_survivor.m_dU, 0.0);
    EXPECT_EQ(l_survivor.m_uiSize, 1u);  // the merge step adds the sizes, not the joint properties
}

TEST(StageOne, UniformImageMergesInLinkOrderWithoutMovingTies) {
    S_CImageStorage l_image;
    fillImage(l_image, 8, 6, [](int, int) { return grey(77); });
    CBinaryTree l_tree;
    M_RSST l_engine;
    buildGraph(l_engine, l_image, l_tree);
    const M_RSST::RSSTLink* l_pRecords = l_engine.m_pLPA[0];
    const unsigned N = l_engine.nlink;
    // With every cost equal no link moves up past another, so the heap is still in creation order.
    ASSERT_EQ(l_engine.m_pLPA[1], &l_pRecords[1]);

    // 48 regions become 47. The leaves take nodes 0 to 47, so the first merge creates node 48.
    l_engine.merge_AvgColorAndSize(false, 47);
    const STreeNode& l_first = l_tree.m_pNodes[48];
    EXPECT_EQ(l_first.firstChild, 1);   // leaf of pixel (1, 0), absorbed
    EXPECT_EQ(l_first.secondChild, 0);  // leaf of pixel (0, 0), survives
    EXPECT_EQ(l_engine.m_pRegions[0].m_iTreeNode, 48);
    EXPECT_EQ(l_engine.m_pRegions[0].m_uiSize, 2u);
    EXPECT_EQ(l_tree.m_pNodes[0].parent, 48);
    EXPECT_EQ(l_tree.m_pNodes[1].parent, 48);
    // The last link record took the removed link's place at the top.
    ASSERT_EQ(l_engine.m_pLPA[1], &l_pRecords[N]);
    EXPECT_EQ(l_pRecords[N].m_iFirst, 4 * 8 + 7);   // pixel (7, 4)
    EXPECT_EQ(l_pRecords[N].m_iSecond, 5 * 8 + 7);  // pixel (7, 5)

    l_engine.merge_AvgColorAndSize(false, 46);
    const STreeNode& l_second = l_tree.m_pNodes[49];
    // The absorbed region keeps its own tree node after the merge, so it can still be looked up
    // here. Link N has region 47 second, and the second region is the absorbed one.
    EXPECT_EQ(l_second.firstChild, l_engine.m_pRegions[5 * 8 + 7].m_iTreeNode);
    EXPECT_EQ(l_tree.m_pNodes[l_second.firstChild].x, 7);
    EXPECT_EQ(l_tree.m_pNodes[l_second.firstChild].y, 5);
    EXPECT_EQ(l_tree.m_pNodes[l_second.secondChild].x, 7);
    EXPECT_EQ(l_tree.m_pNodes[l_second.secondChild].y, 4);
    rsst_test::expectValidHeap(l_engine);
}

TEST(StageOne, TwoFlatHalvesNeverMergeAcrossTheirBorder) {
    S_CImageStorage l_image;
    fillImage(l_image, 12, 10, [](int x, int) { return grey(x < 6 ? 0 : 255); });
    CBinaryTree l_tree;
    M_RSST l_engine;
    buildGraph(l_engine, l_image, l_tree);
    int l_iMerges = 0;
    // Merging one step at a time lets the cost of each merge be checked before it happens. Each
    // half of 60 pixels allows 59 merges at cost 0, far more than the 20 made here.
    while (l_engine.nreg > INITREGNUM) {
        EXPECT_EQ(l_engine.m_pLPA[1]->m_dCost, 0.0);
        l_engine.merge_AvgColorAndSize(false, l_engine.nreg - 1);
        ++l_iMerges;
    }
    EXPECT_EQ(l_iMerges, 20);
    EXPECT_EQ(l_tree.m_iNumberOfNodes, 120 + 20);
    // Merge nodes follow the 120 leaves. Each one must cover pixels from one side only, and the
    // side of its lowest pixel decides which.
    for (int t = 120; t < l_tree.m_iNumberOfNodes; ++t) {
        std::set<int> l_pixels = rsst_test::leafPixels(l_tree, t, 12);
        const bool l_bLeft = (*l_pixels.begin() % 12) < 6;
        for (int p : l_pixels) EXPECT_EQ((p % 12) < 6, l_bLeft) << "node " << t << " crosses the border";
    }
}

TEST(StageOne, SmallFramesAndTargetsAboveTheRegionCountMergeNothing) {
    S_CImageStorage l_image;
    fillImage(l_image, 10, 10, [](int x, int y) { return grey(static_cast<unsigned char>(x * 20 + y)); });
    CBinaryTree l_tree;
    M_RSST l_engine;
    buildGraph(l_engine, l_image, l_tree);
    // 10 x 10 pixels give exactly as many regions as the target, so there is nothing to merge.
    l_engine.merge_AvgColorAndSize(false, INITREGNUM);
    EXPECT_EQ(l_engine.nreg, 100u);
    EXPECT_EQ(l_tree.m_iNumberOfNodes, 100);

    // Re-costing with a target above nreg rebuilds the heap and merges nothing.
    for (unsigned p = 1; p <= l_engine.nlink; ++p) l_engine.m_pLPA[p]->m_dCost = 1000.0 - p;
    l_engine.merge_AvgColorAndSize(true, 150);
    EXPECT_EQ(l_engine.nreg, 100u);
    rsst_test::expectValidHeap(l_engine);
    for (unsigned p = 1; p <= l_engine.nlink; ++p) {
        const M_RSST::RSSTLink* L = l_engine.m_pLPA[p];
        EXPECT_EQ(L->m_dCost, l_engine.linkCost_ColorAndSize(&l_engine.m_pRegions[L->m_iFirst],
                                                             &l_engine.m_pRegions[L->m_iSecond]));
    }
}

// One short side is enough for refusal, as 4 x 100 and 100 x 4 show. The width still being 0 shows
// that the engine gave up before taking over the frame size.
TEST(StageOne, ProcessFrameRefusesFramesOfFourOrFewerAndLeavesTheTreeAlone) {
    const std::pair<short, short> l_sizes[] = {{4, 100}, {100, 4}, {1, 1}};
    for (const auto& s : l_sizes) {
        SCOPED_TRACE(testing::Message() << s.first << " x " << s.second);
        S_CImageStorage l_image(s.first, s.second, CM_RGB);
        CBinaryTree l_tree;
        M_RSST l_engine;
        testing::internal::CaptureStderr();
        l_engine.processFrame(l_image, l_tree);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nWARNING: \nInput image too small!");
        EXPECT_EQ(l_tree.m_pNodes, nullptr);
        EXPECT_EQ(l_tree.m_iNumberOfNodes, 0);
        EXPECT_EQ(l_engine.m_sWidth, 0);
    }
}

// Over random small images: after stage one the heap is valid, its back-indices agree, every
// live region's size, pel list and tree node cover the same pixels, and the tree holds one
// node per pixel and one per merge.
TEST(StageOne, RandomImagesKeepHeapRegionsAndTreeConsistent) {
    rsst_test::forRandomGraphs(2024, 0, 40, 40, 30, [](M_RSST& l_engine, CBinaryTree& l_tree) {
        l_engine.merge_AvgColorAndSize(false, INITREGNUM);

        const int n = l_engine.m_sWidth * l_engine.m_sHeight;
        const int l_iRegions = n < 100 ? n : 100;
        EXPECT_EQ(l_engine.nreg, static_cast<unsigned>(l_iRegions));
        // Each merge adds one node and removes one region: 120 pixels end with 100 regions and 120
        // + 20 = 140 nodes.
        EXPECT_EQ(l_tree.m_iNumberOfNodes, n + (n - l_iRegions));
        rsst_test::expectValidHeap(l_engine);

        int l_iLive = 0;
        // Records which live region claimed each pixel, so that a pixel found in two pel lists is
        // caught.
        std::vector<int> l_owner(n, -1);
        for (int r = 0; r < n; ++r) {
            const M_RSST::RSSTRegion& R = l_engine.m_pRegions[r];
            // A survivor moves on to the new merge node, while an absorbed region stays at its old
            // node, which now has a parent. A live region is therefore one whose node is a root.
            if (l_tree.m_pNodes[R.m_iTreeNode].parent != -1) continue;  // absorbed
            ++l_iLive;
            std::set<int> l_pels;
            for (const M_RSST::RSSTPel* p = R.m_pFirstPel; p != nullptr; p = p->m_pNext) {
                l_pels.insert(p->m_iPixel);
                ASSERT_EQ(l_owner[p->m_iPixel], -1);
                l_owner[p->m_iPixel] = r;
                // The stored last pel must be the real end of the chain.
                if (p->m_pNext == nullptr) {
                    EXPECT_EQ(p, R.m_pLastPel);
                }
            }
            EXPECT_EQ(l_pels.size(), R.m_uiSize);
            EXPECT_EQ(l_pels, rsst_test::leafPixels(l_tree, R.m_iTreeNode, l_engine.m_sWidth));
            // Removed links may linger in a list until its region next survives a merge.
            for (const M_RSST::RSSTLinkNode* l = R.m_pLinkList; l != nullptr; l = l->m_pNext) {
                // Heap position 0 marks a link that has left the heap.
                if (l->m_pLink->m_uiHeapPos == 0) continue;
                EXPECT_TRUE(l->m_pLink->m_iFirst == r || l->m_pLink->m_iSecond == r);
            }
        }
        EXPECT_EQ(l_iLive, l_iRegions);
        for (unsigned p = 1; p <= l_engine.nlink; ++p) {
            const M_RSST::RSSTLink* L = l_engine.m_pLPA[p];
            // Links still in the heap must join two live regions, and their stored cost must match
            // the current colours and sizes exactly. A link not updated after one of its regions
            // merged would fail here.
            EXPECT_EQ(l_tree.m_pNodes[l_engine.m_pRegions[L->m_iFirst].m_iTreeNode].parent, -1);
            EXPECT_EQ(l_tree.m_pNodes[l_engine.m_pRegions[L->m_iSecond].m_iTreeNode].parent, -1);
            EXPECT_EQ(L->m_dCost, l_engine.linkCost_ColorAndSize(&l_engine.m_pRegions[L->m_iFirst],
                                                                 &l_engine.m_pRegions[L->m_iSecond]));
        }
    });
}

// The engine's merges, region for region, against a literal model of the merge rules.
TEST(StageOne, MergesExactlyAsTheLiteralRulesOnRandomImages) {
    rsst_test::forRandomGraphs(77, 100, 30, 36, 28, [](M_RSST& l_engine, CBinaryTree&) {
        // The model copies the colour planes and works out its whole merge list before the engine
        // makes its first merge.
        rsst_test::ReferenceStageOne l_reference(l_engine);
        const int n = l_engine.m_sWidth * l_engine.m_sHeight;
        // For example, 350 pixels give a target of 51 regions.
        const int l_iTarget = n / 7 + 1;  // well below 100 on the larger frames
        const std::vector<rsst_test::ReferenceStageOne::Merge> l_expected = l_reference.mergeDownTo(l_iTarget);

        for (const auto& m : l_expected) {
            // The heap top is compared before the merge, while it still names the pair about to be
            // joined. A mismatch ends the run for this image, since later merges would no longer
            // be comparable.
            ASSERT_EQ(l_engine.m_pLPA[1]->m_iFirst, m.survivor);
            ASSERT_EQ(l_engine.m_pLPA[1]->m_iSecond, m.absorbed);
            l_engine.merge_AvgColorAndSize(false, l_engine.nreg - 1);
        }
        EXPECT_EQ(l_engine.nreg, static_cast<unsigned>(l_iTarget));
    });
}

}  // namespace

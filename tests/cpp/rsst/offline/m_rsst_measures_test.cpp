/*
 * Checks three measures of a merged partition: the median contrast over the links, the PSNR of the
 * region means against the pixels, and the live link count of each region. A test fills the image
 * of a MergedFrame, then calls mergeTo, which builds the graph and merges down to the wanted
 * region count. The measures are then compared with values worked out afresh from the live links,
 * the pixel tree and the colour planes. The edge cases are a single region, which has no link, and
 * a missing plane.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "rsst/m_rsst.h"
#include "rsst/offline/crsstmapping.h"
#include "rsst/offline/offline_test_util.h"
#include "rsst/rsst_test_util.h"

namespace {

using rsst_test::buildGraph;
using rsst_test::fillImage;
using rsst_test::grey;

// A frame merged by hand to `regions` regions with the stage-one cost, stage two below 100.
struct MergedFrame {
    S_CImageStorage m_image;
    CBinaryTree m_tree;
    // Declared last, so the engine is destroyed before the tree and image it was built from.
    M_RSST R;

    // Models and contours come from stage two, so a frame stopped in stage one has none to free.
    ~MergedFrame() {
        if (R.m_pLUVModels != nullptr) R.deallocateLUVModels();
        if (R.m_pContours != nullptr) R.deallocateContours();
    }
    // The image must be filled first, since the graph is built from it here.
    void mergeTo(unsigned regions) {
        buildGraph(R, m_image, m_tree);
        // Stage one stops at the larger of the two counts: 300 stops at 300, while 40 stops at
        // INITREGNUM and leaves the rest to stage two.
        R.merge_AvgColorAndSize(false, regions > INITREGNUM ? regions : INITREGNUM);
        if (regions >= INITREGNUM) return;
        R.rsst_prepareStageTwo();
        R.m_pLinkCost = &M_RSST::linkCost_TBM;
        R.m_pJointProperties = &M_RSST::jointProperties_ColortAndContour;
        // The costs are recalculated after the new functions are set and before the first merge,
        // so that the cheapest link is chosen by the stage-two cost.
        R.rsst_recalculateCosts();
        while (R.nreg > regions) R.rsst_mergeCheapestLink();
    }
};

TEST(PartitionMeasures, TwoUniformRegions) {
    struct Case {
        const char* name;
        unsigned char left, right;
    };
    for (const Case& c : {Case{"black and white", 0, 255}, Case{"two greys", 100, 112}}) {
        SCOPED_TRACE(c.name);
        MergedFrame F;
        fillImage(F.m_image, 10, 8, [&](int x, int) { return grey(x < 5 ? c.left : c.right); });
        F.mergeTo(2);
        ASSERT_EQ(F.R.nreg, 2u);
        ASSERT_EQ(F.R.nlink, 1u);
        double L1, u1, v1, L2, u2, v2;
        M_RSST::convertRgb2Luv(c.left, c.left, c.left, L1, u1, v1);
        M_RSST::convertRgb2Luv(c.right, c.right, c.right, L2, u2, v2);
        // With a single link the median is that link's own squared distance, so this is the
        // expected contrast before the cap.
        const float l_fSquared =
            static_cast<float>((L1 - L2) * (L1 - L2) + (u1 - u2) * (u1 - u2) + (v1 - v2) * (v1 - v2));
        const double l_dContrast = F.R.calcMedianContrast(0.05);
        if (l_fSquared > 2000)
            EXPECT_EQ(l_dContrast, 2000.0);  // 100^2, capped
        else
            EXPECT_NEAR(l_dContrast, l_fSquared, 1e-4 * l_fSquared);
        const double l_dPsnr = F.R.calcPSNR(0.05);
        if (c.left == 0) {
            EXPECT_EQ(l_dPsnr, HUGE_VAL);  // the means are the pixel colours exactly
        } else {
            // The PSNR is 20 ln(200 / d) with d the mean absolute difference, so 700 means d is
            // about 1.3e-13. An infinite result passes too.
            EXPECT_GT(l_dPsnr, 700.0);  // a stage-one mean may sit an ulp off the pixels
        }
        F.R.extractLinkNumbers();
        EXPECT_EQ(F.R.m_pRegions[F.R.m_pLPA[1]->m_iFirst].m_uiLinkCount, 1u);
        EXPECT_EQ(F.R.m_pRegions[F.R.m_pLPA[1]->m_iSecond].m_uiLinkCount, 1u);
    }
}

// Regions that end a live link, with their live link counts and pixels (from the tree).
std::map<int, unsigned> liveLinksPerRegion(const M_RSST& R) {
    std::map<int, unsigned> l_links;
    // Live links sit at positions 1 to nlink, which leaves position 0 free to mark a removed link.
    // A region without a live link gets no entry in the map.
    for (unsigned p = 1; p <= R.nlink; ++p) {
        ++l_links[R.m_pLPA[p]->m_iFirst];
        ++l_links[R.m_pLPA[p]->m_iSecond];
    }
    return l_links;
}

TEST(PartitionMeasures, FrameStoppedMidWay) {
    // The first two counts stop in stage one, the last two go on through stage two.
    for (const unsigned l_uiRegions : {300u, 150u, 40u, 7u}) {
        SCOPED_TRACE(l_uiRegions);
        MergedFrame F;
        rsst_test::fillPatchyNoise(F.m_image, 40, 30, 8);
        F.mergeTo(l_uiRegions);
        M_RSST& R = F.R;
        ASSERT_EQ(R.nreg, l_uiRegions);
        const std::map<int, unsigned> l_expected = liveLinksPerRegion(R);
        std::vector<unsigned> l_sizes;
        // Sizes of all region slots, kept to show at the end that the measures left them alone.
        for (int i = 0; i < R.m_sWidth * R.m_sHeight; ++i) l_sizes.push_back(R.m_pRegions[i].m_uiSize);

        // Link counts: removed links still in the lists do not count.
        bool l_bRemovedInAList = false;
        // Without a removed link in some list, a count that simply took the list length would pass
        // as well.
        for (const auto& [r, n] : l_expected)
            for (const M_RSST::RSSTLinkNode* l_pNode = R.m_pRegions[r].m_pLinkList; l_pNode != nullptr;
                 l_pNode = l_pNode->m_pNext)
                if (l_pNode->m_pLink->m_uiHeapPos == 0) l_bRemovedInAList = true;
        ASSERT_TRUE(l_bRemovedInAList) << "the frame should hold a removed link in some list";
        R.extractLinkNumbers();
        for (const auto& [r, n] : l_expected) EXPECT_EQ(R.m_pRegions[r].m_uiLinkCount, n) << "region " << r;

        // Median contrast: the median of the links' squared distances, as the selection sort finds
        // it, on both routes.
        std::vector<float> l_contrasts;
        for (unsigned p = 1; p <= R.nlink; ++p) {
            const M_RSST::RSSTRegion& A = R.m_pRegions[R.m_pLPA[p]->m_iFirst];
            const M_RSST::RSSTRegion& B = R.m_pRegions[R.m_pLPA[p]->m_iSecond];
            // Summed in double and narrowed once at the end; the comparison below is exact, so the
            // point of rounding matters.
            l_contrasts.push_back(static_cast<float>((A.m_dL - B.m_dL) * (A.m_dL - B.m_dL) +
                                                     (A.m_dU - B.m_dU) * (A.m_dU - B.m_dU) +
                                                     (A.m_dV - B.m_dV) * (A.m_dV - B.m_dV)));
        }
        const float l_fMedian = median(l_contrasts.data(), static_cast<int>(l_contrasts.size()), Route::PLAIN);
        for (const Route l_route : {Route::FAST, Route::PLAIN}) {
            R.m_eRoute = l_route;
            EXPECT_EQ(R.calcMedianContrast(0.05), l_fMedian > 2000 ? 2000.0 : l_fMedian);
        }

        // PSNR from the pixels of each region's tree node, its first pel left out.
        const double* const* const l_L = R.m_aL.getPtr2Array();
        const double* const* const l_U = R.m_aU.getPtr2Array();
        const double* const* const l_V = R.m_aV.getPtr2Array();
        double l_dSum = 0;
        unsigned l_uiCount = 0;
        for (const auto& [r, n] : l_expected) {
            const M_RSST::RSSTRegion& A = R.m_pRegions[r];
            for (const int p : rsst_test::leafPixels(F.m_tree, A.m_iTreeNode, R.m_sWidth)) {
                // A region of one pixel therefore adds nothing to the sum or to the count.
                if (p == A.m_pFirstPel->m_iPixel) continue;
                // Pixels are numbered row by row: in this frame of width 40, pixel 85 is x = 5, y
                // = 2.
                const int x = p % R.m_sWidth, y = p / R.m_sWidth;
                l_dSum += std::abs(l_L[x][y] - A.m_dL) + std::abs(l_U[x][y] - A.m_dU) + std::abs(l_V[x][y] - A.m_dV);
                ++l_uiCount;
            }
        }
        // Dividing by 3 averages over the planes, and the logarithm is natural: a mean difference
        // of 2 gives 20 ln 100, about 92.1.
        const double l_dExpected = 20 * std::log(200 / (l_dSum / 3 / l_uiCount));
        EXPECT_NEAR(R.calcPSNR(0.05), l_dExpected, 1e-9 * l_dExpected);

        // Nothing but the link counts changed.
        for (int i = 0; i < R.m_sWidth * R.m_sHeight; ++i) ASSERT_EQ(R.m_pRegions[i].m_uiSize, l_sizes[i]);
    }
}

TEST(PartitionMeasures, SingleRegion) {
    MergedFrame F;
    rsst_test::fillPatchyNoise(F.m_image, 12, 10, 3);
    F.mergeTo(1);
    ASSERT_EQ(F.R.nlink, 0u);
    EXPECT_TRUE(std::isnan(F.R.calcPSNR(0.05)));   // no region is visited: 0 / 0
    EXPECT_EQ(F.R.calcMedianContrast(0.05), 0.0);  // no link: no contrast
    M_RSST::RSSTRegion& l_root = F.R.m_pRegions[0];
    // An arbitrary mark that any write to the count would replace.
    l_root.m_uiLinkCount = 77;
    F.R.extractLinkNumbers();  // no live link: nothing is written
    EXPECT_EQ(l_root.m_uiLinkCount, 77u);
}

TEST(PartitionMeasures, PlanesMustExist) {
    MergedFrame F;
    rsst_test::fillPatchyNoise(F.m_image, 12, 10, 3);
    F.mergeTo(200);
    // Only the U plane is freed, so the error must come from asking for that plane while the
    // others still exist.
    F.R.m_aU.deallocateArray();
    EXPECT_EQ(errorMessageOf([&] { F.R.calcPSNR(0.05); }),
              "T_Array::getPtr2Array( void ), Array has NOT been allocated!");
}

}  // namespace

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "rsst/m_rsst.h"
#include "rsst/rsst_test_util.h"

namespace {

// An engine whose three L*u*v* planes of width x height are filled by their own functions.
struct Planes {
    M_RSST m_engine;
    Planes(short width, short height, const std::function<double(int, int)>& L,
           const std::function<double(int, int)>& u, const std::function<double(int, int)>& v) {
        m_engine.m_sWidth = width;
        m_engine.m_sHeight = height;
        m_engine.m_aL.allocateArray(width, height);
        m_engine.m_aU.allocateArray(width, height);
        m_engine.m_aV.allocateArray(width, height);
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y) {
                m_engine.m_aL.m_ppArray[x][y] = L(x, y);
                m_engine.m_aU.m_ppArray[x][y] = u(x, y);
                m_engine.m_aV.m_ppArray[x][y] = v(x, y);
            }
        }
    }
    double L(int x, int y) const { return m_engine.m_aL.m_ppArray[x][y]; }
    double U(int x, int y) const { return m_engine.m_aU.m_ppArray[x][y]; }
    double V(int x, int y) const { return m_engine.m_aV.m_ppArray[x][y]; }
};

std::function<double(int, int)> impulseAt(int px, int py) {
    return [=](int x, int y) { return x == px && y == py ? 1.0 : 0.0; };
}

constexpr double kCorner = 0.04999696, kEdge = 0.12246572, kCentre = 0.29997529, kSum = 0.98982601;

TEST(GaussianBlur, WeighsNeighboursByTheKernelAndRepeatsTheBorder) {
    // L: an interior impulse; U: an impulse in the corner; V: uniform. Each plane on its own.
    Planes p(6, 5, impulseAt(2, 2), impulseAt(0, 0), [](int, int) { return 100.0; });
    p.m_engine.gaussianBlur();
    for (int x = 0; x < 6; ++x) {
        for (int y = 0; y < 5; ++y) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const int dx = x - 2 < 0 ? 2 - x : x - 2, dy = y - 2 < 0 ? 2 - y : y - 2;
            const double l_dL = dx > 1 || dy > 1 ? 0.0 : dx + dy == 0 ? kCentre : dx + dy == 1 ? kEdge : kCorner;
            EXPECT_NEAR(p.L(x, y), l_dL, 1e-15);
            EXPECT_NEAR(p.V(x, y), 100 * kSum, 1e-12);  // borders and corners included
            EXPECT_EQ(p.V(x, y), p.V(0, 0));            // the same nine products everywhere
        }
    }
    // The clamped samples reuse the corner four times, each edge neighbour twice.
    EXPECT_NEAR(p.U(0, 0), kCentre + 2 * kEdge + kCorner, 1e-15);
    EXPECT_NEAR(p.U(1, 0), kCorner + kEdge, 1e-15);
    EXPECT_NEAR(p.U(1, 1), kCorner, 1e-15);
    EXPECT_EQ(p.U(2, 0), 0.0);
}

TEST(GaussianBlur, SumsTheNineProductsInKernelOrder) {
    // Weights taken one by one, rows of the kernel outer, as the kernel is defined.
    const double w[3] = {0.2236, 0.5477, 0.2236};
    double l_dExpected = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) l_dExpected += (w[r] * w[c]) * 100.0;
    Planes p(
        1, 1, [](int, int) { return 100.0; }, [](int, int) { return -3.5; }, [](int, int) { return 0.0; });
    p.m_engine.gaussianBlur();
    EXPECT_EQ(p.L(0, 0), l_dExpected);  // a 1 x 1 frame: every sample is the element itself
    EXPECT_NEAR(p.U(0, 0), -3.5 * kSum, 1e-14);
    EXPECT_EQ(p.V(0, 0), 0.0);
}

TEST(GaussianBlur, NeedsThePlanes) {
    M_RSST l_engine;
    EXPECT_EQ(errorMessageOf([&] { l_engine.gaussianBlur(); }),
              "T_Array::getPtr2Array( void ), Array has NOT been allocated!");
    l_engine.m_aL.allocateArray(2, 2);
    l_engine.m_aU.allocateArray(2, 2);
    EXPECT_EQ(errorMessageOf([&] { l_engine.gaussianBlur(); }),
              "T_Array::getPtr2Array( void ), Array has NOT been allocated!");
}

std::vector<int> nodesOf(const CBinaryTree& tree) {
    std::vector<int> l_fields;
    for (int i = 0; i < tree.m_iNumberOfNodes; ++i) {
        const STreeNode& n = tree.m_pNodes[i];
        l_fields.insert(l_fields.end(), {n.firstChild, n.secondChild, n.parent, n.x, n.y});
    }
    return l_fields;
}

TEST(GaussianBlur, ProcessFrameSmoothsBeforeTheRegionGraphOnlyWhenAsked) {
    S_CImageStorage l_image;
    rsst_test::fillPatchyNoise(l_image, 17, 12, 4);

    // The pipeline step by step, the smoothing right after the input conversion.
    CBinaryTree l_stepsTree;
    M_RSST l_steps;
    l_steps.convertInput2LUV(&l_image);
    l_steps.gaussianBlur();
    l_steps.setSizeDependentParameters();
    l_steps.m_pLinkCost = &M_RSST::linkCost_ColorAndSize;
    l_steps.m_pJointProperties = &M_RSST::jointProperties_ColorMean;
    l_stepsTree.allocateTree(l_steps.m_sHeight * l_steps.m_sWidth);
    l_steps.rsst_initRSST(&l_stepsTree);
    l_steps.merge_AvgColorAndSize(false, INITREGNUM);
    l_steps.rsst_prepareStageTwo();
    l_steps.merge_ColorAndContour();

    CBinaryTree l_blurredTree, l_defaultTree;
    M_RSST l_blurred, l_default;
    l_blurred.m_bBlurInput = true;
    l_blurred.processFrame(l_image, l_blurredTree);
    l_default.processFrame(l_image, l_defaultTree);
    EXPECT_EQ(nodesOf(l_blurredTree), nodesOf(l_stepsTree));
    EXPECT_NE(nodesOf(l_defaultTree), nodesOf(l_blurredTree));
    for (unsigned n = 2; n <= INITREGNUM; ++n) EXPECT_EQ(l_blurred.m_adCost[n], l_steps.m_adCost[n]) << n;
}

}  // namespace

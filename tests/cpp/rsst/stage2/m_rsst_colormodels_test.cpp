/*
 * Checks the colour list kept for one region and the shorter list of dominant colours derived from
 * it. The first group fills a CLUVColorModel by hand and compares the dominant copies, their
 * weights, the self-similarity and the chroma with hand-worked values. The second group merges a
 * small frame into regions and checks that extraction gives them one model apiece, numbered by
 * their first appearance in the link heap. Models must be allocated before extraction and released
 * afterwards, and the last tests cover calls that break this order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "rsst/m_rsst.h"
#include "rsst/rsst_test_util.h"

namespace {

using rsst_test::buildGraph;
using rsst_test::fillImage;

// A list node's values without its link, so that a whole list can be held in a vector and written
// in braces as count, L, u, v.
struct Colour {
    unsigned count;
    double L, u, v;
};

std::vector<Colour> listOf(const LUVComponent* first) {
    std::vector<Colour> l_colours;
    for (const LUVComponent* c = first; c != nullptr; c = c->next) l_colours.push_back({c->count, c->L, c->u, c->v});
    return l_colours;
}

// Reads the dominant list, because the weights checked here are shares of the dominant pels and
// not of all pels.
std::vector<double> weightsOf(const CLUVColorModel& model) {
    std::vector<double> l_weights;
    for (const LUVComponent* c = model.m_pFirstDominant; c != nullptr; c = c->next) l_weights.push_back(c->weight);
    return l_weights;
}

// Appends to whatever the model already holds, so a second call extends the list. The update is a
// separate step: appending alone leaves the dominant list as it was.
void fill(CLUVColorModel& model, const std::vector<Colour>& colours) {
    for (const Colour& c : colours) model.appendColor(c.count, c.L, c.u, c.v);
    model.updateDominantColors();
}

TEST(ColourModel, AppendKeepsOrderAndCountsPels) {
    CLUVColorModel l_model;
    l_model.appendColor(3, 1, 2, 3);
    l_model.appendColor(5, 4, 5, 6);
    const std::vector<Colour> l_list = listOf(l_model.m_pFirstColor);
    ASSERT_EQ(l_list.size(), 2u);
    EXPECT_EQ(l_list[0].count, 3u);
    EXPECT_EQ(l_list[1].L, 4.0);
    EXPECT_EQ(l_model.m_pLastColor->count, 5u);
    EXPECT_EQ(l_model.m_uiNumberOfPels, 8u);
    EXPECT_EQ(l_model.m_pFirstDominant, nullptr);  // only updateDominantColors fills it
}

// The first colour has a share of only 0.1 and would fail alone. The second lies within reach, so
// its pixels count too, and the neighbourhood share becomes (10 + 90) / 100 = 1.
TEST(ColourModel, TwoColoursAtDistanceTenAreBothDominant) {
    CLUVColorModel l_model;
    fill(l_model, {{10, 50, 6, 8}, {90, 50, 12, 16}});  // distance 10; chromas 10 and 20
    EXPECT_EQ(l_model.m_uiNumberOfDominantPels, 100u);
    EXPECT_EQ(weightsOf(l_model), (std::vector<double>{0.1, 0.9}));
    // Each ordered pair of colours adds weight times weight times (1 - distance / 267). The two
    // self pairs give 0.01 and 0.81, and the mixed pair counts twice.
    EXPECT_DOUBLE_EQ(l_model.m_dSelfSimilarity, 0.01 + 0.81 + 2 * 0.09 * (1 - 10.0 / 267));
    EXPECT_DOUBLE_EQ(l_model.m_dChroma, (10 * 10.0 + 90 * 20.0) / 100);
}

// At distance 30 the colours do not support each other, so the first stays at 10 / 100 = 0.1 and
// drops out. The survivor's weight is then 90 / 90 = 1, while the total of pels stays at 100.
TEST(ColourModel, AColourThirtyAwayWithATenthOfThePixelsIsNotDominant) {
    CLUVColorModel l_model;
    fill(l_model, {{10, 20, 0, 0}, {90, 50, 0, 0}});
    const std::vector<Colour> l_dominant = listOf(l_model.m_pFirstDominant);
    ASSERT_EQ(l_dominant.size(), 1u);
    EXPECT_EQ(l_dominant[0].L, 50.0);
    EXPECT_EQ(weightsOf(l_model), std::vector<double>{1.0});
    EXPECT_EQ(l_model.m_uiNumberOfDominantPels, 90u);
    EXPECT_EQ(l_model.m_uiNumberOfPels, 100u);
    EXPECT_EQ(l_model.m_dSelfSimilarity, 1.0);
    EXPECT_EQ(l_model.m_dChroma, 0.0);
}

// Each colour holds 7 / 35 = 0.2 and the nearest other one is 20 away, so none passes. With no
// dominant pels the chroma has nothing to be averaged over and is not a number, whereas the
// self-similarity, a plain sum, stays 0.
TEST(ColourModel, FiveEqualSharesLeaveNoDominantColourAndANaNChroma) {
    CLUVColorModel l_model;
    fill(l_model, {{7, 0, 0, 0}, {7, 20, 0, 0}, {7, 40, 0, 0}, {7, 60, 0, 0}, {7, 80, 0, 0}});
    EXPECT_EQ(l_model.m_pFirstDominant, nullptr);
    EXPECT_EQ(l_model.m_pLastDominant, nullptr);
    EXPECT_EQ(l_model.m_uiNumberOfDominantPels, 0u);
    EXPECT_EQ(l_model.m_dSelfSimilarity, 0.0);
    EXPECT_TRUE(std::isnan(l_model.m_dChroma));
}

TEST(ColourModel, BothDominanceTestsAreStrict) {
    {
        SCOPED_TRACE("a distance of exactly 15 is not near");
        CLUVColorModel l_model;
        // Alone, each of the first two has a share of 0.15; as neighbours they would have 0.3.
        fill(l_model, {{15, 50, 0, 0}, {15, 65, 0, 0}, {70, 150, 0, 0}});
        EXPECT_EQ(l_model.m_uiNumberOfDominantPels, 70u);
        CLUVColorModel l_closer;
        // The distance is now 14.9, so the two count each other and reach 0.3. The weights still
        // show each colour's own share.
        fill(l_closer, {{15, 50, 0, 0}, {15, 64.9, 0, 0}, {70, 150, 0, 0}});
        EXPECT_EQ(l_closer.m_uiNumberOfDominantPels, 100u);
        EXPECT_EQ(weightsOf(l_closer), (std::vector<double>{0.15, 0.15, 0.7}));
    }
    {
        SCOPED_TRACE("a share of exactly 0.2 is not dominant");
        CLUVColorModel l_model;
        fill(l_model, {{20, 0, 0, 0}, {80, 100, 0, 0}});
        EXPECT_EQ(l_model.m_uiNumberOfDominantPels, 80u);
    }
}

TEST(ColourModel, IdenticalColoursStayTwoNodesThatCountEachOther) {
    CLUVColorModel l_model;
    fill(l_model, {{15, 40, 3, 4}, {15, 40, 3, 4}, {70, 90, 0, 0}});  // alone, each share is 0.15
    EXPECT_EQ(listOf(l_model.m_pFirstDominant).size(), 3u);
    EXPECT_EQ(weightsOf(l_model), (std::vector<double>{0.15, 0.15, 0.7}));
    EXPECT_DOUBLE_EQ(l_model.m_dChroma, (15 * 5.0 + 15 * 5.0) / 100);
}

TEST(ColourModel, DominantListIsRebuiltFromScratch) {
    CLUVColorModel l_model;
    fill(l_model, {{10, 0, 0, 0}});
    // A repeated update without new colours must leave one entry, not add a second copy of it.
    l_model.updateDominantColors();
    EXPECT_EQ(listOf(l_model.m_pFirstDominant).size(), 1u);
    // A colour far away with 90 % of the pixels takes over.
    l_model.appendColor(90, 100, 0, 0);
    l_model.updateDominantColors();
    const std::vector<Colour> l_dominant = listOf(l_model.m_pFirstDominant);
    ASSERT_EQ(l_dominant.size(), 1u);
    EXPECT_EQ(l_dominant[0].L, 100.0);
    // With a single node both ends must meet, so the tail pointer has to be renewed together with
    // the head.
    EXPECT_EQ(l_model.m_pLastDominant, l_model.m_pFirstDominant);
    EXPECT_EQ(l_model.m_uiNumberOfDominantPels, 90u);
    EXPECT_NE(l_model.m_pFirstDominant, l_model.m_pLastColor);  // copies, never shared nodes
}

// A 12 x 10 frame with a few flat patches, merged down to `target` regions.
void buildStageOne(M_RSST& engine, S_CImageStorage& image, CBinaryTree& tree, unsigned target) {
    // A pixel whose x + y is divisible by 3 differs in blue from its direct neighbours, since a
    // step to one of them changes the sum by 1. The frame therefore starts out with many tiny
    // patches, for example (0, 0) alone with blue 10.
    fillImage(image, 12, 10, [](int x, int y) {
        return RgbPixel{static_cast<unsigned char>(x < 4 ? 200 : 30), static_cast<unsigned char>(y < 5 ? 90 : 160),
                        static_cast<unsigned char>((x + y) % 3 == 0 ? 10 : 250)};
    });
    buildGraph(engine, image, tree);
    engine.merge_AvgColorAndSize(false, target);
}

TEST(ExtractLUVModels, EveryRegionGetsOneSingleColourModelInHeapOrder) {
    S_CImageStorage l_image;
    CBinaryTree l_tree;
    M_RSST l_engine;
    buildStageOne(l_engine, l_image, l_tree, 40);
    ASSERT_EQ(l_engine.nreg, 40u);
    EXPECT_EQ(l_engine.allocateLUVModels(static_cast<int>(l_engine.nreg)), 1);
    EXPECT_EQ(l_engine.m_uiNumberOfLUVModels, 40u);
    // Sizes are recorded for all 120 region slots, not just the 40 that survive, so that a change
    // left behind in an absorbed region shows as well.
    std::vector<unsigned> l_sizes(120);
    for (int r = 0; r < 120; ++r) l_sizes[r] = l_engine.m_pRegions[r].m_uiSize;
    l_engine.extractLUVModels();

    // Oracle: the order in which a scan of the heap first meets the regions.
    std::vector<int> l_order;
    // The heap starts at index 1, and a link offers its first region before its second. Links (7,
    // 2) and (2, 9) would give the order 7, 2, 9 and hence the models 0, 1, 2.
    for (unsigned p = 1; p <= l_engine.nlink; ++p)
        for (int r : {l_engine.m_pLPA[p]->m_iFirst, l_engine.m_pLPA[p]->m_iSecond})
            if (std::find(l_order.begin(), l_order.end(), r) == l_order.end()) l_order.push_back(r);
    ASSERT_EQ(l_order.size(), 40u);
    for (std::size_t i = 0; i < l_order.size(); ++i) {
        SCOPED_TRACE(i);
        const M_RSST::RSSTRegion& R = l_engine.m_pRegions[l_order[i]];
        EXPECT_EQ(R.m_iLUVModel, static_cast<int>(i));
        const CLUVColorModel& M = l_engine.m_pLUVModels[i];
        const std::vector<Colour> l_list = listOf(M.m_pFirstColor);
        ASSERT_EQ(l_list.size(), 1u);
        EXPECT_EQ(l_list[0].count, R.m_uiSize);
        EXPECT_EQ(l_list[0].L, R.m_dL);
        EXPECT_EQ(l_list[0].v, R.m_dV);
        EXPECT_EQ(weightsOf(M), std::vector<double>{1.0});
        EXPECT_EQ(M.m_uiNumberOfPels, R.m_uiSize);
        EXPECT_EQ(M.m_uiNumberOfDominantPels, R.m_uiSize);
        EXPECT_EQ(M.m_dSelfSimilarity, 1.0);
        // The comparison is exact, so the expected value multiplies by the size and divides by it
        // again. That can round differently from the bare square root.
        EXPECT_EQ(M.m_dChroma, R.m_uiSize * std::sqrt(R.m_dU * R.m_dU + R.m_dV * R.m_dV) / R.m_uiSize);
    }
    for (int r = 0; r < 120; ++r) EXPECT_EQ(l_engine.m_pRegions[r].m_uiSize, l_sizes[r]) << "size restored";
    EXPECT_EQ(l_engine.deallocateLUVModels(), 1);
    EXPECT_EQ(l_engine.m_pLUVModels, nullptr);
    EXPECT_EQ(l_engine.m_uiNumberOfLUVModels, 0u);
}

TEST(ExtractLUVModels, MoreRegionsThanModelsIsRefused) {
    S_CImageStorage l_image;
    CBinaryTree l_tree;
    M_RSST l_engine;
    buildStageOne(l_engine, l_image, l_tree, 30);
    l_engine.allocateLUVModels(29);
    EXPECT_EQ(errorMessageOf([&] { l_engine.extractLUVModels(); }),
              "M_RSST::extractLUVModels(...) -> Number of LUV Models Excided!");
    l_engine.deallocateLUVModels();
}

TEST(LUVModelAllocation, TwiceAndReleaseWithoutModelsAreRefused) {
    // No frame or graph is needed here: the model array can be allocated and released by itself.
    M_RSST l_engine;
    EXPECT_EQ(errorMessageOf([&] { l_engine.deallocateLUVModels(); }),
              "M_RSST::deallocateLUVMOdels(...), Models NOT allocated!");
    l_engine.allocateLUVModels(3);
    EXPECT_EQ(l_engine.m_pLUVModels[2].m_uiNumberOfPels, 0u);
    EXPECT_EQ(l_engine.m_pLUVModels[2].m_pFirstColor, nullptr);
    EXPECT_EQ(errorMessageOf([&] { l_engine.allocateLUVModels(3); }),
              "M_RSST::allocateLUVMOdels(...), allocateLUVMOdels already allocated!");
    l_engine.m_pLUVModels[1].appendColor(4, 1, 1, 1);  // released with the array
    l_engine.deallocateLUVModels();
    EXPECT_EQ(errorMessageOf([&] { l_engine.deallocateLUVModels(); }),
              "M_RSST::deallocateLUVMOdels(...), Models NOT allocated!");
    // The array must have been released first, otherwise this call would get the message about
    // models already allocated.
    EXPECT_EQ(errorMessageOf([&] { l_engine.allocateLUVModels(-1); }),
              "M_RSST::allocateLUVMOdels(...), Memory allocation error!");
}

}  // namespace

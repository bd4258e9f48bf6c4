/*
 * Exercises stage two of the region merging engine, where the regions left by stage one join along
 * the cheapest link until one remains. Most tests let StageTwoFixture bring an engine to the start
 * of that stage, then either run merge_ColorAndContour whole or install its cost and joint
 * property functions and merge by hand. What they compare is the binary tree, the link heap, the
 * contours and the per-region-count statistics. The parameterised tests use plain, slower
 * evaluations as the reference for the pel layout and the boundary tables, and ask for equal bits,
 * not for closeness.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "rsst/m_rsst.h"
#include "rsst/rsst_test_util.h"
#include "rsst/stage2/m_rsst_fast_boundarytables.h"
#include "rsst/stage2/m_rsst_tbm.h"
#include "rsst/stage2/pellayout/m_rsst_fast_pellayout.h"

namespace {

using bpt::RSSTBoundaryTables;
using bpt::RSSTPelLayout;
using rsst_test::buildGraph;
using rsst_test::fillImage;
using rsst_test::grey;

// Marks a statistics entry that no merge has written. An entry holding NaN still counts as
// written, because NaN compares unequal to this value.
constexpr double UNTOUCHED = -7.0;

// The pipeline run by hand up to the start of stage two: stage one down to `regions` regions,
// colour models and contours extracted.
struct StageTwoFixture {
    // Destruction runs in reverse order of declaration, so the engine goes before the tree and the
    // image it was built from.
    S_CImageStorage m_image;
    CBinaryTree m_tree;
    M_RSST m_engine;

    // `colour` is asked for a pixel by column and row. A `regions` value above INITREGNUM is
    // accepted here, which is how a test hands stage two more regions than it allows.
    StageTwoFixture(short width, short height, const std::function<RgbPixel(int, int)>& colour,
                    unsigned regions = INITREGNUM) {
        fillImage(m_image, width, height, colour);
        prepare(regions);
    }
    // Noise frames go down to INITREGNUM regions. A frame with no more pixels than that starts
    // with one region per pixel, as the ten by ten test asserts. The same size and seed give the
    // same start, so two fixtures can be compared.
    StageTwoFixture(short width, short height, unsigned seed) {
        rsst_test::fillPatchyNoise(m_image, width, height, seed);
        prepare(INITREGNUM);
    }
    // Models and contours are released before the engine itself is destroyed. The null checks
    // cover a set-up that stopped before either was allocated.
    ~StageTwoFixture() {
        if (m_engine.m_pLUVModels != nullptr) m_engine.deallocateLUVModels();
        if (m_engine.m_pContours != nullptr) m_engine.deallocateContours();
    }

    // The order is fixed: the graph must exist before stage one can merge, and models and contours
    // describe the regions that stage one leaves. The sentinel goes in last, so an entry that
    // differs from it afterwards was written by stage two.
    void prepare(unsigned regions) {
        buildGraph(m_engine, m_image, m_tree);
        m_engine.merge_AvgColorAndSize(false, regions);
        m_engine.rsst_prepareStageTwo();
        for (unsigned n = 0; n <= INITREGNUM; ++n)
            m_engine.m_adCost[n] = m_engine.m_adColorVar[n] = m_engine.m_adContrast[n] = UNTOUCHED;
    }

    // Counts the engine's frame, not the image: the two can differ, as a 5 by 5 image gives only
    // 16 pixels here.
    int pixels() const { return m_engine.m_sWidth * m_engine.m_sHeight; }
};

// The arrays are indexed by the number of regions before a merge. A run from 16 regions thus
// writes entries 16 down to 2. Entries 0 and 1 stay untouched because no merge starts with fewer
// than two regions. Entries outside the range are checked too, so a stray write fails.
void expectEntriesWritten(const M_RSST& engine, unsigned from, unsigned to) {
    for (unsigned n = 0; n <= INITREGNUM; ++n) {
        SCOPED_TRACE(n);
        const bool l_bWritten = n >= from && n <= to;
        EXPECT_EQ(engine.m_adCost[n] != UNTOUCHED, l_bWritten);
        EXPECT_EQ(engine.m_adContrast[n] != UNTOUCHED, l_bWritten);
        EXPECT_EQ(engine.m_adColorVar[n] != UNTOUCHED, l_bWritten);
    }
}

// A finished tree: 2n - 1 nodes, one root (the last node), every pixel a leaf below it.
void expectCompleteTree(const CBinaryTree& tree, int pixels, int width) {
    // For 16 pixels this is 31 nodes: 16 leaves and 15 merges. The assertion leaves the helper on
    // a wrong count, before the last node is looked up below.
    ASSERT_EQ(tree.m_iNumberOfNodes, 2 * pixels - 1);
    int l_iRoots = 0;
    for (int t = 0; t < tree.m_iNumberOfNodes; ++t)
        if (tree.m_pNodes[t].parent == -1) ++l_iRoots;
    EXPECT_EQ(l_iRoots, 1);
    EXPECT_EQ(tree.m_pNodes[tree.m_iNumberOfNodes - 1].parent, -1);
    EXPECT_EQ(rsst_test::leafPixels(tree, tree.m_iNumberOfNodes - 1, width).size(), static_cast<std::size_t>(pixels));
}

// The preparation on its own: a model and a contour for each region that stage one left, both
// numbered in the order the heap meets the regions, and the heap of stage one left as it was.
TEST(StageTwo, PreparationGivesEachRegionAModelAndAContourAndKeepsTheHeap) {
    // The steps are spelled out instead of using the fixture, because the heap has to be recorded
    // between stage one and the preparation.
    S_CImageStorage l_image;
    CBinaryTree l_tree;
    M_RSST l_engine;
    rsst_test::fillPatchyNoise(l_image, 12, 9, 5);
    buildGraph(l_engine, l_image, l_tree);
    l_engine.merge_AvgColorAndSize(false, 20);
    ASSERT_EQ(l_engine.nreg, 20u);
    std::vector<std::pair<const M_RSST::RSSTLink*, double>> l_heap;
    // The heap is 1-based with its cheapest link at index 1, so slot p lands at p - 1 in the copy.
    // The cost is stored beside the pointer, since a link re-costed in place would keep its
    // address.
    for (unsigned p = 1; p <= l_engine.nlink; ++p) l_heap.emplace_back(l_engine.m_pLPA[p], l_engine.m_pLPA[p]->m_dCost);

    l_engine.rsst_prepareStageTwo();
    ASSERT_NE(l_engine.m_pLUVModels, nullptr);
    ASSERT_NE(l_engine.m_pContours, nullptr);
    EXPECT_EQ(l_engine.m_uiNumberOfLUVModels, 20u);
    EXPECT_EQ(l_engine.m_uiNumberOfContours, 20u);
    std::vector<int> l_order;
    for (unsigned p = 1; p <= l_engine.nlink; ++p) {
        for (const int r : {l_engine.m_pLPA[p]->m_iFirst, l_engine.m_pLPA[p]->m_iSecond}) {
            const M_RSST::RSSTRegion& R = l_engine.m_pRegions[r];
            EXPECT_EQ(R.m_iContour, R.m_iLUVModel);
            // A region turns up in several links, but only its first appearance hands out a
            // number. If the links read (7, 3), (3, 9), then region 7 gets 0, region 3 gets 1 and
            // region 9 gets 2.
            if (std::find(l_order.begin(), l_order.end(), r) == l_order.end()) {
                EXPECT_EQ(R.m_iLUVModel, static_cast<int>(l_order.size()));
                l_order.push_back(r);
            }
        }
    }
    // Every one of the 20 regions must be reachable through the heap, otherwise it would have no
    // model or contour of its own.
    EXPECT_EQ(l_order.size(), 20u);
    ASSERT_EQ(l_engine.nlink, l_heap.size());
    for (unsigned p = 1; p <= l_engine.nlink; ++p) {
        EXPECT_EQ(l_engine.m_pLPA[p], l_heap[p - 1].first);
        EXPECT_TRUE(sameBits(l_engine.m_pLPA[p]->m_dCost, l_heap[p - 1].second));
    }
    // The preparation leaves the stage one cost function installed; switching to the stage two
    // function is the job of merge_ColorAndContour.
    EXPECT_TRUE(l_engine.m_pLinkCost == &M_RSST::linkCost_ColorAndSize);
}

// With 100 single pels the variation has no pel to average, since each region's first pel is left
// out: 100 - 100 = 0. After one merge 99 regions hold 100 pels, so one pel counts and entry 99 is
// a number.
TEST(StageTwo, TenByTenFrameMergesNinetyNineTimes) {
    StageTwoFixture f(10, 10, 3);
    ASSERT_EQ(f.m_engine.nreg, 100u);
    f.m_engine.merge_ColorAndContour();
    EXPECT_EQ(f.m_engine.nreg, 1u);
    EXPECT_EQ(f.m_engine.nlink, 0u);
    expectEntriesWritten(f.m_engine, 2, 100);
    EXPECT_TRUE(std::isnan(f.m_engine.m_adColorVar[100]));  // every region a single pixel: 0 / 0
    EXPECT_FALSE(std::isnan(f.m_engine.m_adColorVar[99]));
    expectCompleteTree(f.m_tree, 100, 10);
    EXPECT_TRUE(f.m_engine.m_pLinkCost == &M_RSST::linkCost_TBM);
    EXPECT_TRUE(f.m_engine.m_pJointProperties == &M_RSST::jointProperties_ColortAndContour);
}

// The 5 by 5 image yields a frame 4 wide with 16 regions, so the tree is checked against 16 pixels
// and width 4. The grey values stay below 256 (at most 4 * 50 + 4 * 7 = 228), so the cast does not
// wrap.
TEST(StageTwo, FourByFourFrameWritesOnlyItsSixteenEntries) {
    StageTwoFixture f(5, 5, [](int x, int y) { return grey(static_cast<unsigned char>(x * 50 + y * 7)); });
    ASSERT_EQ(f.m_engine.nreg, 16u);
    f.m_engine.merge_ColorAndContour();
    expectEntriesWritten(f.m_engine, 2, 16);
    EXPECT_EQ(f.m_tree.m_iNumberOfNodes, 31);
    expectCompleteTree(f.m_tree, 16, 4);
}

// With two regions there is one link, so entry 2 must equal the squared colour distance between
// the two means, limited to 3000. One case lies below the limit and the other above it.
TEST(StageTwo, TwoFlatRegionsGiveTheirContrastAndNoVariation) {
    struct Case {
        unsigned char left, right;
        bool capped;
    };
    for (const Case& c : {Case{100, 120, false}, Case{0, 255, true}}) {
        SCOPED_TRACE(static_cast<int>(c.right));
        StageTwoFixture f(
            10, 6, [&](int x, int) { return grey(x < 5 ? c.left : c.right); }, 2);
        ASSERT_EQ(f.m_engine.nreg, 2u);
        const M_RSST::RSSTRegion& A = f.m_engine.m_pRegions[f.m_engine.m_pLPA[1]->m_iFirst];
        const M_RSST::RSSTRegion& B = f.m_engine.m_pRegions[f.m_engine.m_pLPA[1]->m_iSecond];
        const double dL = A.m_dL - B.m_dL, du = A.m_dU - B.m_dU, dv = A.m_dV - B.m_dV;
        // Computed before the merge, which changes the regions that A and B refer to. The grouping
        // of the sum matters because the result is compared exactly, and floating-point addition
        // in another order may round differently.
        const double l_dContrast = (dL * dL + du * du) + dv * dv;
        EXPECT_EQ(l_dContrast > 3000, c.capped);
        f.m_engine.merge_ColorAndContour();
        EXPECT_EQ(f.m_engine.m_adContrast[2], c.capped ? 3000.0 : l_dContrast);
        EXPECT_NEAR(f.m_engine.m_adColorVar[2], 0.0, 1e-20);  // the means carry rounding only
        EXPECT_EQ(f.m_engine.nreg, 1u);
        expectCompleteTree(f.m_tree, 60, 10);
    }
}

// Entry n must hold the cost of the link merged while n regions were left. The cost at the top of
// the heap is read with three regions present and looked up again in entry 3 after the run.
TEST(StageTwo, CostEntryIsTheCostOfTheLinkMerged) {
    StageTwoFixture f(
        10, 6, [](int x, int y) { return grey(static_cast<unsigned char>(x < 5   ? 40
                                                                         : y < 3 ? 150
                                                                                 : 220)); }, 3);
    ASSERT_EQ(f.m_engine.nreg, 3u);
    f.m_engine.m_pLinkCost = &M_RSST::linkCost_TBM;
    // Changing the function pointer alone leaves the old costs in the links. Re-costing makes slot
    // 1 the cheapest link under the new function.
    f.m_engine.rsst_recalculateCosts();
    const double l_dFirst = f.m_engine.m_pLPA[1]->m_dCost;
    f.m_engine.merge_ColorAndContour();  // re-costing again changes nothing
    EXPECT_EQ(f.m_engine.m_adCost[3], l_dFirst);
    EXPECT_NE(f.m_engine.m_adCost[2], UNTOUCHED);
}

TEST(StageTwo, ColourVariationIgnoresEveryRegionsFirstPel) {
    StageTwoFixture f(
        10, 6, [](int x, int y) { return grey(static_cast<unsigned char>(x < 5 ? 40 + y : 200 + x)); }, 2);
    const double l_dBefore = f.m_engine.calcAvgColVariat(0.05);
    const M_RSST::RSSTRegion& A = f.m_engine.m_pRegions[f.m_engine.m_pLPA[1]->m_iFirst];
    // A pel stores its pixel as x + y * width. In this frame of width 10, pixel 23 means column 3,
    // row 2, hence the % 10 and / 10 below.
    const int p = A.m_pFirstPel->m_iPixel, q = A.m_pFirstPel->m_pNext->m_iPixel;
    // The region means are stored and not recomputed here, so a changed plane value shows up only
    // if that very pixel is read. The first pel's change must leave the result alone; the second
    // pel's must raise it.
    f.m_engine.m_aL.m_ppArray[p % 10][p / 10] += 500;
    EXPECT_EQ(f.m_engine.calcAvgColVariat(0.05), l_dBefore);
    f.m_engine.m_aL.m_ppArray[q % 10][q / 10] += 500;
    EXPECT_GT(f.m_engine.calcAvgColVariat(0.05), l_dBefore);

    // Oracle: the mean squared distance to the region means over all pixels but the first pels.
    double l_dSum = 0;
    int l_iCount = 0;
    // Only two regions exist, so the two ends of the single link cover the whole frame. The loop
    // starts at the second pel of each, which leaves 60 - 2 = 58 pels.
    for (int r : {f.m_engine.m_pLPA[1]->m_iFirst, f.m_engine.m_pLPA[1]->m_iSecond}) {
        const M_RSST::RSSTRegion& R = f.m_engine.m_pRegions[r];
        for (const M_RSST::RSSTPel* l_pPel = R.m_pFirstPel->m_pNext; l_pPel != nullptr; l_pPel = l_pPel->m_pNext) {
            const int x = l_pPel->m_iPixel % 10, y = l_pPel->m_iPixel / 10;
            const double dL = f.m_engine.m_aL.m_ppArray[x][y] - R.m_dL, du = f.m_engine.m_aU.m_ppArray[x][y] - R.m_dU,
                         dv = f.m_engine.m_aV.m_ppArray[x][y] - R.m_dV;
            l_dSum += dL * dL + du * du + dv * dv;
            ++l_iCount;
        }
    }
    EXPECT_EQ(l_iCount, 58);
    // The oracle reads the planes as altered above, so the raised pel enters both results. It may
    // add in another order, hence a tolerance scaled to the sum in place of exact equality.
    EXPECT_NEAR(f.m_engine.calcAvgColVariat(0.05), l_dSum / l_iCount, 1e-9 * l_dSum);
}

// The frame has 12 * 10 = 120 pixels and stage one is told to stop at 120, so nothing is merged
// beforehand. The limit is tested only after the costs were renewed, so the failed call leaves the
// stage two cost function and its costs in place but no statistics.
TEST(StageTwo, MoreThanHundredRegionsAreRefusedAfterTheRecosting) {
    StageTwoFixture f(
        12, 10, [](int x, int y) { return grey(static_cast<unsigned char>(x * 20 + y)); }, 120);
    ASSERT_EQ(f.m_engine.nreg, 120u);
    EXPECT_EQ(errorMessageOf([&] { f.m_engine.merge_ColorAndContour(); }),
              "In M_RSST::merge_ColorAndContour(), nreg > INITREGNUM !");
    EXPECT_TRUE(f.m_engine.m_pLinkCost == &M_RSST::linkCost_TBM);
    const M_RSST::RSSTLink* L = f.m_engine.m_pLPA[1];
    EXPECT_EQ(L->m_dCost,
              f.m_engine.linkCost_TBM(&f.m_engine.m_pRegions[L->m_iFirst], &f.m_engine.m_pRegions[L->m_iSecond]));
    EXPECT_EQ(f.m_engine.m_adCost[100], UNTOUCHED);
}

// With two regions the driver records the cost of the merge first and then asks for the colour
// variation, which needs the U plane. The exception therefore leaves entry 2 with a cost but
// without a variation.
TEST(StageTwo, MissingPlanesFailWhereTheColourVariationReadsThem) {
    StageTwoFixture f(
        10, 6, [](int x, int) { return grey(x < 5 ? 0 : 90); }, 2);
    f.m_engine.m_aU.deallocateArray();
    EXPECT_EQ(errorMessageOf([&] { f.m_engine.merge_ColorAndContour(); }),
              "T_Array::getPtr2Array( void ), Array has NOT been allocated!");
    EXPECT_NE(f.m_engine.m_adCost[2], UNTOUCHED);
    EXPECT_EQ(f.m_engine.m_adColorVar[2], UNTOUCHED);
}

// Stage two's merges one at a time through the engine's own merge step, with the stage-two
// functions installed: what a caller sees between two merges.
void mergeStepByStep(M_RSST& engine, const std::function<void(int survivor)>& afterMerge) {
    engine.m_pLinkCost = &M_RSST::linkCost_TBM;
    engine.m_pJointProperties = &M_RSST::jointProperties_ColortAndContour;
    // Both functions must be installed first: this call uses the cost function, and the merges
    // below need both.
    engine.rsst_recalculateCosts();
    while (engine.nreg > 1) {
        // The first region of the cheapest link lives on and absorbs the second. Its index is read
        // beforehand, as the merge takes that link out of the heap.
        const int l_iSurvivor = engine.m_pLPA[1]->m_iFirst;
        engine.rsst_mergeCheapestLink();
        afterMerge(l_iSurvivor);
    }
}

// Boundary pixels of a region as the contours define them, from the region map.
std::set<std::pair<int, int>> boundaryOf(const M_RSST& engine, int region) {
    std::set<std::pair<int, int>> l_points;
    const int W = engine.m_sWidth, H = engine.m_sHeight;
    int* const* const map = engine.m_aRegionMap.m_ppArray;
    for (int x = 0; x < W; ++x) {
        for (int y = 0; y < H; ++y) {
            // The map is indexed column first. Pixels of other regions are skipped, so a region no
            // longer in use yields an empty set.
            if (map[x][y] != region) continue;
            const bool l_bBorder = x == 0 || y == 0 || x == W - 1 || y == H - 1;
            // Only the four direct neighbours count: in a 3 by 3 block away from the frame's edge,
            // the centre is no boundary pixel and the other eight are. Testing l_bBorder first
            // keeps the neighbour look-ups inside the map.
            if (l_bBorder || map[x][y - 1] != region || map[x][y + 1] != region || map[x - 1][y] != region ||
                map[x + 1][y] != region)
                l_points.emplace(x, y);
        }
    }
    return l_points;
}

// Equal values give equal starting states, which the comparisons between two fixtures rely on.
struct RandomFrame {
    short width, height;
    unsigned seed;
};

class StageTwoRandom : public ::testing::TestWithParam<RandomFrame> {};

TEST_P(StageTwoRandom, EveryMergeLeavesAValidContourMapAndModel) {
    const RandomFrame c = GetParam();
    StageTwoFixture f(c.width, c.height, c.seed);
    M_RSST& e = f.m_engine;
    const int W = e.m_sWidth;
    const unsigned l_uiStart = e.nreg;
    unsigned l_uiMerges = 0;
    // A failed ASSERT inside this lambda returns from the lambda only, so the merges go on and
    // later ones are still checked.
    mergeStepByStep(e, [&](int s) {
        ++l_uiMerges;
        SCOPED_TRACE(::testing::Message() << "merge " << l_uiMerges << " into region " << s);
        const M_RSST::RSSTRegion& S = e.m_pRegions[s];
        const RSSTContour& C = e.m_pContours[S.m_iContour];
        std::set<std::pair<int, int>> l_points;
        float l_fLength = 0;
        for (unsigned i = 0; i < C.m_uiNumberOfPixels; ++i) {
            const int x = C.m_aiX[i], y = C.m_aiY[i];
            ASSERT_EQ(e.m_aRegionMap.m_ppArray[x][y], s);
            ASSERT_TRUE(l_points.emplace(x, y).second) << "point listed twice";
            // Added up in float, because the total is compared exactly with the stored length and
            // a double sum could differ in its last bits.
            l_fLength += C.m_afWeight[i];
            const bool l_bBorder = x == 0 || y == 0 || x == W - 1 || y == e.m_sHeight - 1;
            if (l_bBorder) {
                // Pixels on the frame's edge have fixed weight 1, as some of their eight
                // neighbours lie outside the map and cannot be read.
                EXPECT_EQ(C.m_afWeight[i], 1.0f);
            } else {
                bool l_abSame[8];
                // Lists the neighbours clockwise from the one above, with y growing downwards.
                // contourWeight takes the flags in this order, so the two offset tables must stay
                // in step.
                const int dx[8] = {0, 1, 1, 1, 0, -1, -1, -1}, dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
                for (int k = 0; k < 8; ++k) l_abSame[k] = e.m_aRegionMap.m_ppArray[x + dx[k]][y + dy[k]] == s;
                EXPECT_EQ(C.m_afWeight[i], M_RSST::contourWeight(l_abSame));
            }
        }
        // Small frames never reach the point limit: the contour is exactly the boundary.
        EXPECT_EQ(l_points, boundaryOf(e, s));
        EXPECT_EQ(C.m_fLength, l_fLength);
        std::size_t l_uiPels = 0;
        // Walks the survivor's pel list, which must have taken over the absorbed region's pels:
        // each lies in the survivor on the map, and their number equals the size held by both
        // region and model.
        for (const M_RSST::RSSTPel* l_pPel = S.m_pFirstPel; l_pPel != nullptr; l_pPel = l_pPel->m_pNext, ++l_uiPels)
            ASSERT_EQ(e.m_aRegionMap.m_ppArray[l_pPel->m_iPixel % W][l_pPel->m_iPixel / W], s);
        EXPECT_EQ(l_uiPels, S.m_uiSize);
        EXPECT_EQ(e.m_pLUVModels[S.m_iLUVModel].m_uiNumberOfPels, S.m_uiSize);
        rsst_test::expectValidHeap(e);
    });
    EXPECT_EQ(l_uiMerges, l_uiStart - 1);
    EXPECT_EQ(e.nreg, 1u);
    EXPECT_EQ(e.nlink, 0u);
    expectCompleteTree(f.m_tree, f.pixels(), W);
}

// The driver's fast route (pel layout, boundary tables) against its plain one, which evaluates
// every statistic from the planes and every cost from the contour walks.
TEST_P(StageTwoRandom, FastDriverMatchesThePlainOneBitForBit) {
    const RandomFrame c = GetParam();
    StageTwoFixture l_driven(c.width, c.height, c.seed);
    StageTwoFixture l_plain(c.width, c.height, c.seed);
    l_driven.m_engine.merge_ColorAndContour();
    l_plain.m_engine.m_eRoute = Route::PLAIN;
    l_plain.m_engine.merge_ColorAndContour();
    // Untouched entries are compared as well, so both routes must write the same ones. Comparing
    // bits also handles frames that start with single pels only, whose first variation is NaN and
    // would fail a plain equality check.
    for (unsigned n = 0; n <= INITREGNUM; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(sameBits(l_driven.m_engine.m_adCost[n], l_plain.m_engine.m_adCost[n]));
        EXPECT_TRUE(sameBits(l_driven.m_engine.m_adColorVar[n], l_plain.m_engine.m_adColorVar[n]));
        EXPECT_TRUE(sameBits(l_driven.m_engine.m_adContrast[n], l_plain.m_engine.m_adContrast[n]));
    }
    const CBinaryTree& a = l_driven.m_tree;
    const CBinaryTree& b = l_plain.m_tree;
    ASSERT_EQ(a.m_iNumberOfNodes, b.m_iNumberOfNodes);
    for (int t = 0; t < a.m_iNumberOfNodes; ++t) {
        // The order of the children matters too: a merge with survivor and absorbed region swapped
        // would fail here even if it joined the same pixels.
        ASSERT_EQ(a.m_pNodes[t].firstChild, b.m_pNodes[t].firstChild) << t;
        ASSERT_EQ(a.m_pNodes[t].secondChild, b.m_pNodes[t].secondChild) << t;
    }
}

TEST_P(StageTwoRandom, ProcessFrameBuildsTheSameTreeAsTheStepsWithCurvatureTraces) {
    const RandomFrame c = GetParam();
    StageTwoFixture l_steps(c.width, c.height, c.seed);
    // Taken before the run, which brings nreg down to 1; it marks the highest statistics entry
    // that the merges write.
    const unsigned l_uiStart = l_steps.m_engine.nreg;
    ASSERT_TRUE(l_steps.m_engine.m_bTraceCurvatures);
    l_steps.m_engine.merge_ColorAndContour();

    S_CImageStorage l_image;
    rsst_test::fillPatchyNoise(l_image, c.width, c.height, c.seed);
    CBinaryTree l_tree;
    M_RSST l_engine;
    l_engine.processFrame(l_image, l_tree);
    EXPECT_TRUE(l_engine.m_bTraceCurvatures);  // switched off only inside processFrame
    EXPECT_EQ(l_engine.m_pLUVModels, nullptr);
    EXPECT_EQ(l_engine.m_pContours, nullptr);
    EXPECT_EQ(l_engine.nreg, 1u);
    EXPECT_EQ(l_engine.nlink, 0u);
    // Compares only the entries that stage two writes. The fixture filled the others with the
    // sentinel, while the engine behind processFrame was never given it.
    for (unsigned n = 2; n <= l_uiStart; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(sameBits(l_engine.m_adCost[n], l_steps.m_engine.m_adCost[n]));
        EXPECT_TRUE(sameBits(l_engine.m_adColorVar[n], l_steps.m_engine.m_adColorVar[n]));
        EXPECT_TRUE(sameBits(l_engine.m_adContrast[n], l_steps.m_engine.m_adContrast[n]));
    }
    ASSERT_EQ(l_tree.m_iNumberOfNodes, l_steps.m_tree.m_iNumberOfNodes);
    for (int t = 0; t < l_tree.m_iNumberOfNodes; ++t) {
        ASSERT_EQ(l_tree.m_pNodes[t].firstChild, l_steps.m_tree.m_pNodes[t].firstChild) << t;
        ASSERT_EQ(l_tree.m_pNodes[t].secondChild, l_steps.m_tree.m_pNodes[t].secondChild) << t;
    }
}

// The layout's colour variation against the plain one before every merge, with stretches from a
// single pel up: every shortcut taken or refused must leave the bits of calcAvgColVariat.
TEST_P(StageTwoRandom, LayoutColourVariationMatchesThePlainOneForEveryStretch) {
    const RandomFrame c = GetParam();
    for (const std::size_t l_uiStretch : {1, 2, 3, 7, 64, 1024}) {
        SCOPED_TRACE(::testing::Message() << "stretch " << l_uiStretch);
        StageTwoFixture f(c.width, c.height, c.seed);
        M_RSST& e = f.m_engine;
        e.m_pLinkCost = &M_RSST::linkCost_TBM;
        e.m_pJointProperties = &M_RSST::jointProperties_ColortAndContour;
        e.rsst_recalculateCosts();
        RSSTPelLayout l_layout(l_uiStretch);
        // The layout is built once from the regions at the start of stage two; after that, join
        // alone keeps it in step with the merges.
        ASSERT_TRUE(l_layout.build(e));
        while (e.nreg > 1) {
            SCOPED_TRACE(e.nreg);
            // Twice: the second evaluation runs on the increments the first one left.
            const double l_dPlain = e.calcAvgColVariat(0.05);
            ASSERT_TRUE(sameBits(l_layout.colourVariation(e), l_dPlain));
            ASSERT_TRUE(sameBits(l_layout.colourVariation(e), l_dPlain));
            // Both regions are looked up before the merge, because the top of the heap is a
            // different link afterwards. join runs after the merge, so it sees the region records
            // as the merge left them.
            const M_RSST::RSSTRegion& l_survivor = e.m_pRegions[e.m_pLPA[1]->m_iFirst];
            const M_RSST::RSSTRegion& l_absorbed = e.m_pRegions[e.m_pLPA[1]->m_iSecond];
            e.rsst_mergeCheapestLink();
            l_layout.join(l_survivor, l_absorbed);
        }
    }
}

// The boundary tables against the walk of the contours for every live link, both ways round,
// before every merge of a stage two run by hand. The tables follow the merges as the driver's do
// (told of each merge before it happens); a second set is dropped whole at every merge.
TEST_P(StageTwoRandom, BoundaryTablesGiveTheSumsOfTheWalkForEveryLink) {
    const RandomFrame c = GetParam();
    StageTwoFixture f(c.width, c.height, c.seed);
    M_RSST& e = f.m_engine;
    e.m_pLinkCost = &M_RSST::linkCost_TBM;
    e.m_pJointProperties = &M_RSST::jointProperties_ColortAndContour;
    e.rsst_recalculateCosts();
    // One set is carried along from merge to merge, the other starts over each time. An error in
    // carrying over shows up in the first alone, an error in building from the contours in both.
    RSSTBoundaryTables l_followed, l_dropped;
    unsigned l_uiServed = 0;
    const auto l_expectWalk = [&](RSSTBoundaryTables& tables, const RSSTContour& CA, const RSSTContour& CB) {
        const bpt::tbm::BoundarySums l_walk = bpt::tbm::boundarySums(e, CA, CB);
        bpt::tbm::BoundarySums l_table;
        ASSERT_TRUE(tables.sums(e, CA, CB, l_table));
        // Counts comparisons that got as far as a served result, so that a run without any link
        // cannot pass unnoticed.
        ++l_uiServed;
        ASSERT_TRUE(sameBits(l_table.m_dOuter, l_walk.m_dOuter));
        ASSERT_TRUE(sameBits(l_table.m_dCommonA, l_walk.m_dCommonA));
        ASSERT_TRUE(sameBits(l_table.m_dCommonB, l_walk.m_dCommonB));
        ASSERT_EQ(l_table.m_uiBorderCount, l_walk.m_uiBorderCount);
    };
    while (e.nreg > 1) {
        SCOPED_TRACE(e.nreg);
        for (unsigned p = 1; p <= e.nlink; ++p) {
            SCOPED_TRACE(::testing::Message() << "link " << p);
            const RSSTContour& CA = e.m_pContours[e.m_pRegions[e.m_pLPA[p]->m_iFirst].m_iContour];
            const RSSTContour& CB = e.m_pContours[e.m_pRegions[e.m_pLPA[p]->m_iSecond].m_iContour];
            for (RSSTBoundaryTables* l_pTables : {&l_followed, &l_dropped}) {
                l_expectWalk(*l_pTables, CA, CB);
                // Swapping the contours exchanges the roles of A and B, and the walk is run again
                // for the swapped pair, so each direction is held to its own reference.
                l_expectWalk(*l_pTables, CB, CA);
            }
        }
        // Must come before the merge, while both regions still have their own contours. The
        // absorbed region is passed first and the survivor second, the reverse of the order that
        // join takes.
        l_followed.merging(e, e.m_pRegions[e.m_pLPA[1]->m_iSecond], e.m_pRegions[e.m_pLPA[1]->m_iFirst]);
        l_dropped.invalidate();
        e.rsst_mergeCheapestLink();
    }
    EXPECT_GT(l_uiServed, 0u);
}

// The layout borrows the pixel indices of the pel block for colour numbers and gives them back;
// a block whose items do not hold their own pixel index is left alone and read as it is.
TEST(StageTwo, LayoutLeavesThePelBlockAsItFoundIt) {
    for (const bool l_bTampered : {false, true}) {
        SCOPED_TRACE(l_bTampered ? "tampered block" : "plain block");
        StageTwoFixture f(70, 40, 9);
        M_RSST& e = f.m_engine;
        const std::size_t l_uiItems = static_cast<std::size_t>(f.pixels());
        if (l_bTampered) {
            // The last pel of the first region claims the pixel of its first pel.
            M_RSST::RSSTRegion& R = e.m_pRegions[e.m_pLPA[1]->m_iFirst];
            // The region needs at least two pels, otherwise first and last are the same item and
            // the next assignment changes nothing.
            ASSERT_NE(R.m_pFirstPel, R.m_pLastPel);
            R.m_pLastPel->m_iPixel = R.m_pFirstPel->m_iPixel;
        }
        std::vector<int> l_aiBefore(l_uiItems);
        for (std::size_t p = 0; p < l_uiItems; ++p) l_aiBefore[p] = e.m_pPL[p].m_iPixel;
        RSSTPelLayout l_layout;
        ASSERT_TRUE(l_layout.build(e));
        for (std::size_t p = 0; p < l_uiItems; ++p) ASSERT_EQ(e.m_pPL[p].m_iPixel, l_aiBefore[p]) << p;
        // Both sides read the block as it stands, so in the tampered case the doubled pixel enters
        // both results and the bits must still agree.
        EXPECT_TRUE(sameBits(l_layout.colourVariation(e), e.calcAvgColVariat(0.05)));
    }
}

// A contour weight off the 2^-23 grid cannot be summed in any order: its links take the walk.
TEST(StageTwo, BoundaryTablesRefuseWeightsOffTheirGrid) {
    StageTwoFixture f(12, 12, 3);
    M_RSST& e = f.m_engine;
    ASSERT_GE(e.nlink, 1u);
    RSSTContour& CA = e.m_pContours[e.m_pRegions[e.m_pLPA[1]->m_iFirst].m_iContour];
    const RSSTContour& CB = e.m_pContours[e.m_pRegions[e.m_pLPA[1]->m_iSecond].m_iContour];
    RSSTBoundaryTables l_tables;
    bpt::tbm::BoundarySums l_sums;
    // Confirms that this pair is served with its original weights, so the refusal below comes from
    // the changed weight.
    ASSERT_TRUE(l_tables.sums(e, CA, CB, l_sums));
    ASSERT_GT(CA.m_uiNumberOfPixels, 0u);
    // As a float, 0.3 is 10066330 * 2^-25. The numerator is not divisible by four, so the value
    // falls halfway between two multiples of 2^-23.
    CA.m_afWeight[0] = 0.3f;
    // Tables built by the first call belong to the old weight; dropping them makes the next call
    // start from the contour as it is now.
    l_tables.invalidate();
    EXPECT_FALSE(l_tables.sums(e, CA, CB, l_sums));
    RSSTContour l_outside = CA;
    EXPECT_FALSE(l_tables.sums(e, l_outside, CB, l_sums));  // not one of the engine's records
}

// The sizes run from frames with no more than 100 pixels, where stage two starts from single pels,
// to larger ones that stage one must reduce first. The 31 by 21 frame adds odd sides. All stay
// small enough for the contours to be complete, which the comparison with boundaryOf depends on.
INSTANTIATE_TEST_SUITE_P(Frames, StageTwoRandom,
                         ::testing::Values(RandomFrame{6, 6, 1}, RandomFrame{10, 10, 2}, RandomFrame{12, 8, 3},
                                           RandomFrame{16, 16, 4}, RandomFrame{24, 18, 5}, RandomFrame{31, 21, 6},
                                           RandomFrame{40, 30, 7}, RandomFrame{64, 48, 8}));

}  // namespace

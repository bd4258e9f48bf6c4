/*
 * Checks the cost of merging two neighbouring regions, from the single number up to the whole
 * engine. Four pieces of evidence (colour, compactness, border weight, shared boundary) are turned
 * into masses for merging, against merging and for doubt; these are discounted, combined into one
 * confidence and scaled by region size. The early tests call these steps directly, mostly with
 * exact float results. The later ones build a frame with two squares and check the evidence, the
 * link cost and the joining of two regions, which needs the models and contours prepared
 * beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "common/portablemath.h"

#include "rsst/m_rsst.h"
#include "rsst/rsst_test_util.h"
#include "rsst/stage2/m_rsst_tbm.h"

namespace {

using bpt::tbm::Masses;
using bpt::tbm::Thresholds;
using rsst_test::buildGraph;
using rsst_test::fillImage;

// The three numbers mark where the mass lies wholly on merging, wholly on doubt and wholly against
// merging.
const Thresholds COLOUR{0.0f, 104.0f, 208.0f};
const Thresholds SHAPE{0.74f, 1.09f, 1.44f};
const Thresholds BORDER{0.07f, 0.5f, 1.0f};

void expectMasses(const Masses& m, float merge, float dontMerge, float doubt) {
    EXPECT_EQ(m.merge, merge);
    EXPECT_EQ(m.dontMerge, dontMerge);
    EXPECT_EQ(m.doubt, doubt);
}

TEST(TbmMasses, ColourValueAtTheDefaultThresholds) {
    struct Case {
        float c, merge, dontMerge, doubt;
    };
    // Between two thresholds the mass moves linearly, and beyond the outer ones it is clamped. 52
    // is halfway from 0 to 104, so merging and doubt get 0.5 each; 156 is halfway from 104 to 208
    // and splits between doubt and not merging.
    const Case l_cases[] = {
        {-5, 1, 0, 0},        {0, 1, 0, 0},   {52, 0.5f, 0, 0.5f}, {104, 0, 0, 1},
        {156, 0, 0.5f, 0.5f}, {208, 0, 1, 0}, {1e6f, 0, 1, 0},
    };
    for (const Case& k : l_cases) {
        SCOPED_TRACE(k.c);
        expectMasses(bpt::tbm::massOfValue(k.c, COLOUR), k.merge, k.dontMerge, k.doubt);
    }
}

TEST(TbmMasses, CompactnessRatioIsADoubleAgainstFloatThresholds) {
    expectMasses(bpt::tbm::massOfValue(1.5, SHAPE), 0, 1, 0);
    expectMasses(bpt::tbm::massOfValue(0.74, SHAPE), 1, 0, 0);  // 0.74 lies below 0.74f: clamped
    // 1.44 lies below 1.44f: a trace of doubt remains.
    EXPECT_GT(bpt::tbm::massOfValue(1.44, SHAPE).doubt, 0.0f);
    EXPECT_LT(bpt::tbm::massOfValue(1.44, SHAPE).doubt, 1e-6f);
    // Offset and quotient in double, the threshold difference in float, rounded once.
    const float t = static_cast<float>(1 - (1.2 - static_cast<double>(1.09f)) / static_cast<double>(1.44f - 1.09f));
    expectMasses(bpt::tbm::massOfValue(1.2, SHAPE), 0, 1 - t, t);
    EXPECT_NE(t, 1 - static_cast<float>(1.2f - 1.09f) / (1.44f - 1.09f));  // what a float q would give
    expectMasses(bpt::tbm::massOfValue(0.07f, BORDER), 1, 0, 0);
    expectMasses(bpt::tbm::massOfValue(0.5f, BORDER), 0, 0, 1);
}

TEST(TbmMasses, DiscountingMovesMassToDoubt) {
    // The factor scales both decided masses, and what they lose goes to doubt, so the sum stays 1:
    // merging keeps 0.05 and doubt becomes 0.9 + 0.05 = 0.95. Factor 0 leaves nothing but doubt,
    // and factor 1 changes nothing.
    expectMasses(bpt::tbm::discount({0.5f, 0, 0.5f}, 0.1f), 0.1f * 0.5f, 0, (1 - 0.1f) + 0.1f * 0.5f);
    expectMasses(bpt::tbm::discount({0, 0.25f, 0.75f}, 0), 0, 0, 1);
    expectMasses(bpt::tbm::discount({0, 0.25f, 0.75f}, 1), 0, 0.25f, 0.75f);
}

TEST(TbmCombination, DempsterRuleAndTotalConflict) {
    // The -1 values are markers. For total conflict the rule would divide by 1 - K = 0, so the
    // call reports false and must leave the result as it was.
    Masses l_result{-1, -1, -1};
    EXPECT_FALSE(bpt::tbm::combine({1, 0, 0}, {0, 1, 0}, l_result));
    expectMasses(l_result, -1, -1, -1);
    ASSERT_TRUE(bpt::tbm::combine({0.5f, 0.25f, 0.25f}, {0.5f, 0, 0.5f}, l_result));
    // K = 0.25 * 0.5 = 0.125; merge (0.25 + 0.25 + 0.125) / 0.875, doubt 0.125 / 0.875.
    EXPECT_FLOAT_EQ(l_result.merge, 0.625f / 0.875f);
    EXPECT_FLOAT_EQ(l_result.dontMerge, 0.125f / 0.875f);
    EXPECT_FLOAT_EQ(l_result.doubt, 0.125f / 0.875f);
}

TEST(TbmConfidence, CasesWithKnownOutcomes) {
    {
        SCOPED_TRACE("only the colour evidence counts");
        // Colour 156 gives (0, 0.5, 0.5). Border weight 0 turns the compactness into pure doubt,
        // and 0.5 is the doubt point of BORDER, so neither changes the colour masses. The
        // confidence is (1 - merge) + dontMerge = 1 + 0.5, on a scale from 0, merge, to 2, do not
        // merge.
        EXPECT_EQ(bpt::tbm::confidence(156, 1.2, 0, 0.5f, COLOUR, SHAPE, BORDER), 1.5f);
        // 100 * 300 / 400 = 75 pixels, divided by the frame's 10000 and multiplied by 1.5.
        EXPECT_EQ(bpt::tbm::sizeWeightedCost(100, 300, 10000, 1.5f), static_cast<float>(0.01125));
    }
    {
        SCOPED_TRACE("conflict 1 in the first combination gives a third each");
        // merge 1/3 combined with (0, 0, 1): confidence (1 - 1/3) + 1/3.
        EXPECT_EQ(bpt::tbm::confidence(0, 2.0, 1, 0.5f, COLOUR, SHAPE, BORDER),
                  (1 - bpt::tbm::FALLBACK_MASS) + bpt::tbm::FALLBACK_MASS);
        EXPECT_EQ(bpt::tbm::confidence(0, 2.0, 1, 0.5f, COLOUR, SHAPE, BORDER), 1.0f);
    }
    {
        SCOPED_TRACE("a colour value that is not a number");
        const float l_fNaN = std::numeric_limits<float>::quiet_NaN();
        // The result is 1, the value of complete doubt, whatever the other evidence says. The
        // second call, with a compactness that favours merging, gives the same.
        EXPECT_EQ(bpt::tbm::confidence(l_fNaN, 1.0, 1, 0.1f, COLOUR, SHAPE, BORDER), 1.0f);
        EXPECT_EQ(bpt::tbm::confidence(l_fNaN, 0.5, 0.3f, 0.9f, COLOUR, SHAPE, BORDER), 1.0f);
    }
    {
        SCOPED_TRACE("one colour: the confidence is 0 up to a few float steps, either side");
        // The combined merge mass can end one float step above 1, which makes the confidence
        // slightly negative. Code that uses it must not rely on values >= 0.
        EXPECT_EQ(bpt::tbm::confidence(0, 1.3, 1, 0.25f, COLOUR, SHAPE, BORDER), -std::ldexp(1.0f, -23));
        for (float b : {0.0f, 0.25f, 0.5f, 1.0f}) {
            SCOPED_TRACE(b);
            EXPECT_NEAR(bpt::tbm::confidence(0, 1.2, b, 0.3f, COLOUR, SHAPE, BORDER), 0.0f, 3e-7f);
        }
    }
    {
        SCOPED_TRACE("all evidence against merging");
        EXPECT_FLOAT_EQ(bpt::tbm::confidence(300, 2.0, 1, 1.0f, COLOUR, SHAPE, BORDER), 2.0f);
    }
}

TEST(TbmCost, SizeFactorIsTakenInDouble) {
    // 60000 * 70000 overflows 32 bits.
    EXPECT_EQ(bpt::tbm::sizeWeightedCost(60000, 70000, 4000000, 1.0f),
              static_cast<float>(60000.0 * 70000.0 / 130000.0 / 4000000.0));
    // 3 * 1 / 4 = 0.75. A negative confidence passes through and gives a negative cost.
    EXPECT_EQ(bpt::tbm::sizeWeightedCost(3, 1, 16, -0.5f), static_cast<float>(0.75 / 16 * -0.5));
}

// Replaces a model's content; a row holds count, L, u, v. The total of pels is set back along with
// the lists, because shares are taken against it: with 10 old pels left over, a new colour of 10
// would count for only half.
void fillModel(CLUVColorModel& model, const std::vector<std::vector<double>>& colours) {
    model.releaseLists();
    model.m_uiNumberOfPels = 0;
    for (const std::vector<double>& c : colours) model.appendColor(static_cast<unsigned>(c[0]), c[1], c[2], c[3]);
    model.updateDominantColors();
}

TEST(TbmColourValue, DominantColourDistanceScaledByTheSmallerChroma) {
    CLUVColorModel a, b;
    fillModel(a, {{10, 40, 60, 80}});
    fillModel(b, {{30, 40, 60, 80}});
    EXPECT_EQ(bpt::tbm::colourValue(a, b), 0.0f);

    fillModel(a, {{10, 0, 0, 0}});
    fillModel(b, {{10, 50, 0, 0}});
    // Each self-similarity is 1 and the cross term is 1 - 50 / 267, so their difference is 2 * 50
    // / 267. With chroma 0 the factor 0.5 leaves 50 / 267, and the result is about 54.1.
    EXPECT_FLOAT_EQ(bpt::tbm::colourValue(a, b), static_cast<float>(44000 * std::pow(50.0 / 267, 4)));

    fillModel(a, {{10, 50, 60, 80}});  // chroma 100
    fillModel(b, {{10, 50, 30, 40}});  // chroma 50, distance 50
    // The smaller chroma, 50, gives the factor 1 - 50 / 200 = 0.75 in either argument order. The
    // base is about 0.140 and the result about 17.1.
    const double l_dExpected = 44000 * std::pow(0.5 * (1 - 50.0 / 200) * (2 * 50.0 / 267), 4);
    EXPECT_FLOAT_EQ(bpt::tbm::colourValue(a, b), static_cast<float>(l_dExpected));
    EXPECT_FLOAT_EQ(bpt::tbm::colourValue(b, a), static_cast<float>(l_dExpected));
}

// The two arguments are not interchangeable here. An empty second model passes its undefined
// chroma on, while an empty first one still gives a number: (0.5 * 0.75 * 1) to the 4th power
// times 44000, about 870.
TEST(TbmColourValue, AnEmptyDominantListOfTheSecondModelGivesNaN) {
    CLUVColorModel l_empty, l_one;
    fillModel(l_empty, {{7, 0, 0, 0}, {7, 20, 0, 0}, {7, 40, 0, 0}, {7, 60, 0, 0}, {7, 80, 0, 0}});
    fillModel(l_one, {{7, 50, 30, 40}});
    EXPECT_TRUE(std::isnan(bpt::tbm::colourValue(l_one, l_empty)));
    // First model empty: cross 0, its self-similarity 0, the second's chroma.
    EXPECT_FLOAT_EQ(bpt::tbm::colourValue(l_empty, l_one),
                    static_cast<float>(44000 * std::pow(0.5 * (1 - 50.0 / 200), 4)));
}

#if defined(__GLIBC__)
// The colour value raises its base to the 4th power with the library's own pow, rounded correctly,
// where glibc's is within 0.52 units of the last place: the two doubles differ now and then by one
// unit, and the float of 44000 times either differs only if a float midpoint falls between them.
// Bases as the colour value forms them from chromas and similarities, and of any size and sign.
TEST(TbmColourValue, TheFourthPowerGivesTheFloatOfTheCLibrary) {
    // The fixed seed repeats the same two million bases in each run.
    std::mt19937_64 l_random(11);
    std::uniform_real_distribution<double> l_unit(0.0, 1.0), l_chroma(0.0, 260.0), l_mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> l_exponent(-280, 60);
    for (int i = 0; i < 2000000; ++i) {
        double l_dBase;
        if (i % 2 == 0) {
            const double l_dSelf = l_unit(l_random), l_dOther = l_unit(l_random);
            // The cross term stays at or below the smaller self-similarity, so the bracket below
            // cannot be negative. The sign of the base comes from the chroma alone, which turns it
            // negative above 200.
            const double l_dCross = std::min(l_dSelf, l_dOther) * l_unit(l_random);
            l_dBase = 0.5 * (1.0 - l_chroma(l_random) / 200.0) * (l_dSelf + l_dOther - 2.0 * l_dCross);
        } else {
            // These exponents reach both ends: the 4th power of a base near 2^-280 underflows to
            // 0, and for the largest bases the product with 44000 exceeds the float range and
            // becomes infinite on both sides.
            l_dBase = (i % 4 == 1 ? -1 : 1) * std::ldexp(l_mantissa(l_random), l_exponent(l_random));
        }
        const double l_dOwn = bpt::math::pow(l_dBase, 4.0), l_dLibrary = std::pow(l_dBase, 4.0);
        // Accepts equal doubles or direct neighbours. The float comparison below is the stricter
        // one and allows no difference.
        ASSERT_TRUE(l_dOwn == l_dLibrary || std::nextafter(l_dOwn, l_dLibrary) == l_dLibrary)
            << std::hexfloat << l_dBase;
        ASSERT_EQ(static_cast<float>(44000.0 * l_dOwn), static_cast<float>(44000.0 * l_dLibrary))
            << std::hexfloat << l_dBase;
    }
}
#endif

// Two 10 x 10 squares side by side, red at x 5..14 and blue at x 15..24 (y 5..14), in a grey
// 30 x 20 frame: three regions with their models and contours.
struct Squares {
    S_CImageStorage m_image;
    CBinaryTree m_tree;
    M_RSST m_engine;
    int m_iA = -1, m_iB = -1;

    // Stage two is prepared only after the merge has left three regions, since models and contours
    // are made for the regions that exist then. The labels are read from pixels inside the
    // squares, as the merges decide which region numbers survive.
    Squares() {
        fillImage(m_image, 30, 20, [](int x, int y) {
            if (y < 5 || y > 14 || x < 5 || x > 24) return RgbPixel{128, 128, 128};
            return x < 15 ? RgbPixel{200, 30, 30} : RgbPixel{30, 30, 200};
        });
        buildGraph(m_engine, m_image, m_tree);
        m_engine.merge_AvgColorAndSize(false, 3);
        m_engine.rsst_prepareStageTwo();
        m_iA = m_engine.m_aRegionMap.m_ppArray[5][5];
        m_iB = m_engine.m_aRegionMap.m_ppArray[15][5];
    }
    // The preparation leaves both arrays allocated, so a test must not release them itself.
    ~Squares() {
        m_engine.deallocateLUVModels();
        m_engine.deallocateContours();
    }
    M_RSST::RSSTRegion& A() { return m_engine.m_pRegions[m_iA]; }
    M_RSST::RSSTRegion& B() { return m_engine.m_pRegions[m_iB]; }
    RSSTContour& contourOf(const M_RSST::RSSTRegion& r) { return m_engine.m_pContours[r.m_iContour]; }
    CLUVColorModel& modelOf(const M_RSST::RSSTRegion& r) { return m_engine.m_pLUVModels[r.m_iLUVModel]; }
};

TEST(TbmEvidence, TwoSquaresSideBySide) {
    Squares f;
    ASSERT_EQ(f.m_engine.nreg, 3u);
    const RSSTContour& CA = f.contourOf(f.A());
    const RSSTContour& CB = f.contourOf(f.B());
    // A square of side 10 has 4 * 9 = 36 boundary pixels.
    EXPECT_EQ(CA.m_uiNumberOfPixels, 36u);
    EXPECT_EQ(CB.m_uiNumberOfPixels, 36u);
    EXPECT_EQ(CA.m_fLength, 36.0f);

    const bpt::tbm::BoundarySums l_sums = bpt::tbm::boundarySums(f.m_engine, CA, CB);
    // Of the 10 pixels along the shared edge, the two corners also touch grey and stay with the
    // outer boundary. That leaves 8 common points per square and 28 + 28 = 56 outer ones.
    EXPECT_EQ(l_sums.m_dCommonA, 8.0);
    EXPECT_EQ(l_sums.m_dCommonB, 8.0);
    EXPECT_EQ(l_sums.m_dOuter, 56.0);
    EXPECT_EQ(l_sums.m_uiBorderCount, 0u);

    const bpt::tbm::Evidence e = bpt::tbm::linkEvidence(f.m_engine, f.A(), f.B(), nullptr);
    EXPECT_EQ(e.b, 1.0f);
    // The 8 + 8 common points are set against the length 36 of one square, and half of that ratio
    // is taken off 1.
    EXPECT_EQ(e.s, static_cast<float>(1 - 0.5 * 16 / 36.0f));
    EXPECT_NEAR(e.s, 0.778, 0.001);
    // Compactness is boundary length over the root of the area. The joined shape has 56 /
    // sqrt(200), a single square 36 / sqrt(100) = 3.6, and q is their quotient.
    EXPECT_DOUBLE_EQ(e.q, 56 / std::sqrt(200.0) / 3.6);
    EXPECT_NEAR(e.q, 1.10, 0.001);
    EXPECT_GT(e.c, 0.0f);  // red against blue

    const float l_fConf = bpt::tbm::confidence(e.c, e.q, e.b, e.s, COLOUR, SHAPE, BORDER);
    // The size factor is 100 * 100 / 200 = 50, over the 30 * 20 = 600 pixels of the frame.
    EXPECT_EQ(f.m_engine.linkCost_TBM(&f.A(), &f.B()), static_cast<double>(static_cast<float>(50.0 / 600 * l_fConf)));
}

TEST(TbmEvidence, RegionsOnTheFrameBorderWeighTheirCompactnessLess) {
    Squares f;
    const int l_iGrey = f.m_engine.m_aRegionMap.m_ppArray[0][0];
    M_RSST::RSSTRegion& G = f.m_engine.m_pRegions[l_iGrey];
    const bpt::tbm::BoundarySums l_sums = bpt::tbm::boundarySums(f.m_engine, f.contourOf(G), f.contourOf(f.A()));
    // A 30 x 20 frame has 2 * (30 + 20) - 4 = 96 border pixels.
    EXPECT_EQ(l_sums.m_uiBorderCount, 96u);  // the whole frame border belongs to the grey region
    // The 10 pixels of A at x = 14 touch B, a third region here, and so do not count as common: 36
    // - 10 = 26.
    EXPECT_EQ(l_sums.m_dCommonB, 26.0);      // A's points away from B are enclosed by grey
    const bpt::tbm::Evidence e = bpt::tbm::linkEvidence(f.m_engine, G, f.A(), nullptr);
    EXPECT_EQ(e.b, static_cast<float>(1.0 - 96 / l_sums.m_dOuter));
    EXPECT_LT(e.b, 1.0f);
}

TEST(TbmCost, NaNRuleLooksOnlyAtTheSecondRegionsColours) {
    Squares f;
    // Five equal shares of 0.2 at distances of 20 or more leave B without dominant colours.
    fillModel(f.modelOf(f.B()), {{20, 0, 0, 0}, {20, 20, 0, 0}, {20, 40, 0, 0}, {20, 60, 0, 0}, {20, 80, 0, 0}});
    ASSERT_TRUE(std::isnan(f.modelOf(f.B()).m_dChroma));
    // An undefined colour value gives confidence 1, so the cost is the bare size factor. With the
    // arguments swapped, A's chroma is used and the value is defined.
    const double l_dFull = static_cast<double>(static_cast<float>(50.0 / 600));
    EXPECT_EQ(f.m_engine.linkCost_TBM(&f.A(), &f.B()), l_dFull);
    EXPECT_NE(f.m_engine.linkCost_TBM(&f.B(), &f.A()), l_dFull);
}

TEST(TbmCost, RegionsOfOneColourCostNothingUpToRounding) {
    Squares f;
    // Only B's colour model is replaced. The contours stay, so compactness, border weight and
    // shared boundary are those of the two squares.
    fillModel(f.modelOf(f.B()), {{100, f.A().m_dL, f.A().m_dU, f.A().m_dV}});
    const bpt::tbm::Evidence e = bpt::tbm::linkEvidence(f.m_engine, f.A(), f.B(), nullptr);
    EXPECT_EQ(e.c, 0.0f);
    const double l_dCost = f.m_engine.linkCost_TBM(&f.A(), &f.B());
    EXPECT_NEAR(l_dCost, 0.0, 1e-8);  // never clamped: a few float steps either side of 0
    EXPECT_EQ(l_dCost, static_cast<double>(static_cast<float>(
                           50.0 / 600 * bpt::tbm::confidence(0, e.q, e.b, e.s, COLOUR, SHAPE, BORDER))));
}

// The first argument is absorbed and the second survives. A takes over B's pixels in the map, its
// outer contour points and its colours, while B's contour is emptied.
TEST(JointProperties, SquaresMergeIntoOneRectangle) {
    Squares f;
    const unsigned l_uiSizeA = f.A().m_uiSize;
    // Read before the call, because joining overwrites A's mean colour.
    const double l_dLA = f.A().m_dL, l_dLB = f.B().m_dL, l_dVA = f.A().m_dV, l_dVB = f.B().m_dV;
    f.m_engine.jointProperties_ColortAndContour(&f.B(), &f.A());

    for (int x = 15; x < 25; ++x)
        for (int y = 5; y < 15; ++y) ASSERT_EQ(f.m_engine.m_aRegionMap.m_ppArray[x][y], f.m_iA);
    const RSSTContour& CS = f.contourOf(f.A());
    const RSSTContour& CA = f.contourOf(f.B());
    EXPECT_EQ(CA.m_uiNumberOfPixels, 0u);
    EXPECT_EQ(CA.m_fLength, 0.0f);
    // The 20 x 10 rectangle has 2 * (20 + 10) - 4 = 56 boundary pixels, 28 from each square.
    ASSERT_EQ(CS.m_uiNumberOfPixels, 56u);
    EXPECT_EQ(CS.m_fLength, 56.0f);
    EXPECT_EQ(CS.m_fInnerLength, 56.0f);
    // The survivor's retained points first, then the absorbed region's, each in stored order.
    for (unsigned i = 0; i < 56; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CS.m_aiX[i] < 15, i < 28);
        EXPECT_TRUE(CS.m_aiX[i] == 5 || CS.m_aiX[i] == 24 || CS.m_aiY[i] == 5 || CS.m_aiY[i] == 14);
        EXPECT_EQ(CS.m_afWeight[i], 1.0f);
        if (i > 0 && (CS.m_aiX[i] < 15) == (CS.m_aiX[i - 1] < 15)) {
            // x * 100 + y rises in scan order. The test applies within one square only, as the two
            // groups of points are stored one after the other.
            EXPECT_LT(CS.m_aiX[i - 1] * 100 + CS.m_aiY[i - 1], CS.m_aiX[i] * 100 + CS.m_aiY[i]);
        }
    }
    EXPECT_EQ(CS.m_afCurvature[10], 0.0f);  // (6, 5), on the straight top edge

    const CLUVColorModel& M = f.modelOf(f.A());
    ASSERT_NE(M.m_pFirstColor, nullptr);
    ASSERT_NE(M.m_pFirstColor->next, nullptr);
    EXPECT_EQ(M.m_pFirstColor->next->L, l_dLB);
    EXPECT_EQ(M.m_uiNumberOfPels, 200u);
    EXPECT_EQ(M.m_uiNumberOfDominantPels, 200u);
    EXPECT_EQ(f.modelOf(f.B()).m_uiNumberOfPels, 100u);  // left as it was

    EXPECT_EQ(f.A().m_uiSize, l_uiSizeA);  // the merge step adds the sizes
    // The mean weighs both colours with the separate sizes, 100 and 100, so the sizes may be added
    // only after this call.
    EXPECT_EQ(f.A().m_dL, (100 * l_dLB + 100 * l_dLA) / 200);
    EXPECT_EQ(f.A().m_dV, (100 * l_dVB + 100 * l_dVA) / 200);
}

TEST(JointProperties, WithoutTracesCurvaturesStayAtTheirInitialValue) {
    Squares f;
    // Switched off only after the preparation, which ran with traces. The joined contour must
    // therefore hold 0.25 at A's retained points as well, not the values traced earlier.
    f.m_engine.m_bTraceCurvatures = false;
    f.m_engine.jointProperties_ColortAndContour(&f.B(), &f.A());
    const RSSTContour& CS = f.contourOf(f.A());
    ASSERT_EQ(CS.m_uiNumberOfPixels, 56u);
    for (unsigned i = 0; i < 56; ++i) EXPECT_EQ(CS.m_afCurvature[i], 0.25f);
}

}  // namespace

/*
 * Checks how region boundaries are walked, weighted and collected into contours. The first tests
 * set up a bare region map and compare single steps of the two walks, anticlockwise and clockwise,
 * with tables written out by hand. The next one gives the weight function its eight neighbour
 * flags directly. The rest run graph building, merging, allocation and extraction in that order on
 * small synthetic frames, then compare points, weights, lengths and curvatures. The last test
 * covers allocation calls that are refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "rsst/m_rsst.h"
#include "rsst/rsst_test_util.h"

namespace {

using rsst_test::buildGraph;
using rsst_test::fillImage;
using rsst_test::grey;

// The walk tables as the behaviour is defined, row by row: the probed neighbour, the new
// direction when it lies outside the frame (-1 when it does not), after a move, after a miss.
struct WalkRow {
    // The row's index is the direction: 0 is up (y grows downwards), 2 right, 4 down, 6 left, with
    // the diagonals at the odd numbers, so counting up turns clockwise.
    int dx, dy;
    // Direction 0 is a valid answer, which is why "inside the frame" is reported as -1 and callers
    // test for >= 0.
    std::function<int(int x, int y, int W, int H)> outside;
    int moved, missed;
};

// A miss steps the direction down by one, from 0 to 7. After a move an even direction goes up by 1
// and an odd one by 2. At a frame edge the answer skips the directions that leave over that same
// edge. In the top right corner it takes two calls: direction 1 gives 0 because the right edge is
// tested first, then 0 gives 6.
const std::vector<WalkRow>& anticlockwiseRows() {
    static const std::vector<WalkRow> l_rows = {
        {0, -1, [](int, int y, int, int) { return y == 0 ? 6 : -1; }, 1, 7},
        {1, -1, [](int x, int y, int W, int) { return x == W - 1 ? 0
                                                      : y == 0   ? 6
                                                                 : -1; }, 3, 0},
        {1, 0, [](int x, int, int W, int) { return x == W - 1 ? 0 : -1; }, 3, 1},
        {1, 1, [](int x, int y, int W, int H) { return x == W - 1   ? (y == H - 1 ? 2 : 0)
                                                       : y == H - 1 ? 2
                                                                    : -1; }, 5,
         2},
        {0, 1, [](int, int y, int, int H) { return y == H - 1 ? 2 : -1; }, 5, 3},
        {-1, 1, [](int x, int y, int, int H) { return x == 0       ? 4
                                                      : y == H - 1 ? 2
                                                                   : -1; }, 7, 4},
        {-1, 0, [](int x, int, int, int) { return x == 0 ? 4 : -1; }, 7, 5},
        {-1, -1, [](int x, int y, int, int) { return x == 0   ? (y == 0 ? 6 : 4)
                                                     : y == 0 ? 6
                                                              : -1; }, 1, 6},
    };
    return l_rows;
}

// The mirror image of the other table: a miss steps the direction up by one, from 7 to 0, and
// after a move an even direction goes down by 1 and an odd one by 2. In the top left corner
// direction 7 leads straight to 2, the next direction that stays in the frame.
const std::vector<WalkRow>& clockwiseRows() {
    static const std::vector<WalkRow> l_rows = {
        {0, -1, [](int, int y, int, int) { return y == 0 ? 2 : -1; }, 7, 1},
        {1, -1, [](int x, int y, int W, int) { return x == W - 1 ? 4
                                                      : y == 0   ? 2
                                                                 : -1; }, 7, 2},
        {1, 0, [](int x, int, int W, int) { return x == W - 1 ? 4 : -1; }, 1, 3},
        {1, 1, [](int x, int y, int W, int H) { return x == W - 1   ? (y == H - 1 ? 6 : 4)
                                                       : y == H - 1 ? 6
                                                                    : -1; }, 1,
         4},
        {0, 1, [](int, int y, int, int H) { return y == H - 1 ? 6 : -1; }, 3, 5},
        {-1, 1, [](int x, int y, int, int H) { return x == 0       ? 0
                                                      : y == H - 1 ? 6
                                                                   : -1; }, 3, 6},
        {-1, 0, [](int x, int, int, int) { return x == 0 ? 0 : -1; }, 5, 7},
        {-1, -1, [](int x, int y, int, int) { return x == 0   ? (y == 0 ? 2 : 0)
                                                     : y == 0 ? 2
                                                              : -1; }, 5, 0},
    };
    return l_rows;
}

using Walk = int (M_RSST::*)(int&, int&, int&, unsigned);

// Every cell of a table: every pixel of a 4 x 3 frame (corners, edges, inside), every direction,
// the neighbour inside the region or not.
void expectWalkFollowsRows(Walk walk, const std::vector<WalkRow>& rows) {
    // The frame size and the region map are set by hand, without building a graph. Width and
    // height differ, so a walk that mixed them up would give other results. In all 4 * 3 * 8 * 2 =
    // 192 cases are run.
    M_RSST l_engine;
    l_engine.m_sWidth = 4;
    l_engine.m_sHeight = 3;
    l_engine.m_aRegionMap.allocateArray(4, 3);
    for (int x0 = 0; x0 < 4; ++x0) {
        for (int y0 = 0; y0 < 3; ++y0) {
            for (int d0 = 0; d0 < 8; ++d0) {
                for (bool l_bInside : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << "(" << x0 << ", " << y0 << ") direction " << d0
                                                      << (l_bInside ? " inside" : " outside the region"));
                    const WalkRow& l_row = rows[d0];
                    const int nx = x0 + l_row.dx, ny = y0 + l_row.dy;
                    // The map is wiped to a foreign label for each case, including the start
                    // pixel, so a move can come only from the one neighbour set below.
                    for (int x = 0; x < 4; ++x)
                        for (int y = 0; y < 3; ++y) l_engine.m_aRegionMap.m_ppArray[x][y] = 9;
                    const bool l_bInFrame = nx >= 0 && nx < 4 && ny >= 0 && ny < 3;
                    // Outside the frame there is no cell to label, so both runs of l_bInside
                    // expect the same outcome there.
                    if (l_bInFrame && l_bInside) l_engine.m_aRegionMap.m_ppArray[nx][ny] = 5;
                    int x = x0, y = y0, d = d0;
                    const int l_iResult = (l_engine.*walk)(x, y, d, 5u);
                    const int l_iOutside = l_row.outside(x0, y0, 4, 3);
                    // Checks the table against itself: the edge rule of a row must agree with its
                    // dx and dy. A slip in the table then fails here and is not taken for a wrong
                    // walk.
                    ASSERT_EQ(l_iOutside >= 0, !l_bInFrame) << "the oracle's frame test";
                    // The frame edge is decided before the label. Only a move returns 1 and
                    // changes the position; an edge and a miss both return 0 and differ in the new
                    // direction alone.
                    if (l_iOutside >= 0) {
                        EXPECT_EQ(l_iResult, 0);
                        EXPECT_EQ(d, l_iOutside);
                    } else if (l_bInside) {
                        EXPECT_EQ(l_iResult, 1);
                        EXPECT_EQ(d, l_row.moved);
                    } else {
                        EXPECT_EQ(l_iResult, 0);
                        EXPECT_EQ(d, l_row.missed);
                    }
                    EXPECT_EQ(x, l_iResult == 1 ? nx : x0);
                    EXPECT_EQ(y, l_iResult == 1 ? ny : y0);
                }
            }
        }
    }
}

// The parameter type Walk selects the overload that takes a single region label.
TEST(BoundaryWalk, AnticlockwiseFollowsItsTableCellByCell) {
    expectWalkFollowsRows(&M_RSST::checkPixelACLW, anticlockwiseRows());
}

TEST(BoundaryWalk, ClockwiseFollowsItsTableCellByCell) {
    expectWalkFollowsRows(&M_RSST::checkPixelCLW, clockwiseRows());
}

TEST(BoundaryWalk, DirectionsOutsideTheCircleChangeNothing) {
    M_RSST l_engine;
    l_engine.m_sWidth = 4;
    l_engine.m_sHeight = 4;
    l_engine.m_aRegionMap.allocateArray(4, 4);
    // The whole map carries the label asked for, so any direction from 0 to 7 would move.
    // Unchanged values therefore show that the direction itself was rejected.
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) l_engine.m_aRegionMap.m_ppArray[x][y] = 1;
    for (int d0 : {-1, 8, 100}) {
        int x = 1, y = 1, d = d0;
        EXPECT_EQ(l_engine.checkPixelACLW(x, y, d, 1u), 0);
        EXPECT_EQ(l_engine.checkPixelCLW(x, y, d, 1u, 1u), 0);
        EXPECT_EQ(d, d0);
        EXPECT_EQ(x, 1);
        EXPECT_EQ(y, 1);
    }
}

// The second label may stand in either position. The neighbour with label 7 is accepted for (5, 7)
// and for (7, 5), and counts as a miss for (5, 6), where the clockwise walk turns from 2 to 3.
TEST(BoundaryWalk, TwoLabelWalksTreatBothRegionsAsInside) {
    M_RSST l_engine;
    l_engine.m_sWidth = 4;
    l_engine.m_sHeight = 4;
    l_engine.m_aRegionMap.allocateArray(4, 4);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) l_engine.m_aRegionMap.m_ppArray[x][y] = 3;
    l_engine.m_aRegionMap.m_ppArray[2][1] = 7;  // direction 2 of (1, 1)
    for (Walk walk : {static_cast<Walk>(&M_RSST::checkPixelACLW), static_cast<Walk>(&M_RSST::checkPixelCLW)}) {
        int x = 1, y = 1, d = 2;
        EXPECT_EQ((l_engine.*walk)(x, y, d, 5u), 0);  // 7 is not region 5
    }
    int x = 1, y = 1, d = 2;
    EXPECT_EQ(l_engine.checkPixelACLW(x, y, d, 5u, 7u), 1);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(d, 3);
    x = 1, y = 1, d = 2;
    EXPECT_EQ(l_engine.checkPixelCLW(x, y, d, 7u, 5u), 1);
    EXPECT_EQ(d, 1);
    x = 1, y = 1, d = 2;
    EXPECT_EQ(l_engine.checkPixelCLW(x, y, d, 5u, 6u), 0);
    EXPECT_EQ(d, 3);
    // x, y and d still hold (1, 1) and 3 from the call above. The neighbour (2, 2) is inside the 4
    // x 4 frame, so the step gets as far as reading the map, which was not allocated here.
    M_RSST l_empty;
    l_empty.m_sWidth = 4;
    l_empty.m_sHeight = 4;
    EXPECT_EQ(errorMessageOf([&] { l_empty.checkPixelACLW(x, y, d, 1u); }),
              "T_Array::getPtr2Array( void ), Array has NOT been allocated!");
}

// A gap is a run of neighbouring directions that belong to other regions, and it may wrap from 7
// to 0. In these cases a gap with more odd than even directions is measured in units of 1, one
// with more even directions in units of 1.4142, and a balanced one gives 1.2071. The isolated
// pixel, with all eight directions foreign, has its own value of 4.
TEST(ContourWeight, GapsOfOtherDirectionsAddTheirLengths) {
    struct Case {
        const char* what;
        std::vector<int> same;  // directions whose neighbour counts as the same region
        float weight;
    };
    // The comparisons are exact, so expected values are rounded to float in the same places as the
    // results.
    const float l_fDiagonal = static_cast<float>(1.4142);
    // For the straight boundary the directions 3, 4 and 5 differ, one even and two odd, which
    // gives 1. For the staircase 2, 3 and 4 differ, two even and one odd, which gives 1.4142.
    const Case l_cases[] = {
        {"isolated pixel", {}, 4.0f},
        {"straight horizontal boundary", {0, 1, 2, 6, 7}, 1.0f},
        {"diagonal staircase", {0, 1, 5, 6, 7}, l_fDiagonal},
        {"end of a line, its only neighbour at 2", {2}, 2.0f},
        {"end of a line, its only neighbour at 1", {1}, 2 * l_fDiagonal},
        {"one-pixel-wide vertical line", {0, 4}, 2.0f},
        {"a gap with as many even as odd directions", {0, 1, 4, 5, 6, 7}, static_cast<float>(1.2071)},
        {"two gaps, the second wrapping from 7 to 0",
         {1, 4},
         static_cast<float>(static_cast<float>(0 + 1.2071) + 1.2071)},
        {"only diagonals differ", {0, 2, 4, 6}, 0.0f},
        {"one even direction differs", {0, 1, 3, 4, 5, 6, 7}, l_fDiagonal},
        {"every direction the same", {0, 1, 2, 3, 4, 5, 6, 7}, 0.0f},
    };
    for (const Case& c : l_cases) {
        SCOPED_TRACE(c.what);
        bool l_abFlags[8] = {false, false, false, false, false, false, false, false};
        for (int d : c.same) l_abFlags[d] = true;
        EXPECT_EQ(M_RSST::contourWeight(l_abFlags), c.weight);
    }
}

// A frame split into regions by the colour function, merged down to `regions` regions (all
// merges cost 0 when the colours are flat), with contours extracted.
struct ContourFixture {
    // Members are destroyed in reverse order, so the engine goes first, while the image and the
    // tree it was built from still exist.
    S_CImageStorage m_image;
    CBinaryTree m_tree;
    M_RSST m_engine;

    // The order matters: nreg is final only after the merge and sizes the contour array, and the
    // trace flag has to be set before extraction, which reads it.
    ContourFixture(short width, short height, const std::function<RgbPixel(int, int)>& colour, unsigned regions,
                   bool traces = true) {
        fillImage(m_image, width, height, colour);
        buildGraph(m_engine, m_image, m_tree);
        m_engine.merge_AvgColorAndSize(false, regions);
        m_engine.allocateContours(static_cast<int>(m_engine.nreg));
        m_engine.m_bTraceCurvatures = traces;
        m_engine.extractContours();
    }
    // A second release is refused, so a test that uses the fixture must leave the release to this
    // destructor.
    ~ContourFixture() { m_engine.deallocateContours(); }

    int regionAt(int x, int y) const { return m_engine.m_aRegionMap.m_ppArray[x][y]; }
    // The map holds region numbers, not contour numbers. The region's m_iContour gives the place
    // in the contour array.
    const RSSTContour& contourAt(int x, int y) const {
        return m_engine.m_pContours[m_engine.m_pRegions[regionAt(x, y)].m_iContour];
    }
};

std::vector<std::pair<int, int>> pointsOf(const RSSTContour& contour) {
    std::vector<std::pair<int, int>> l_points;
    // Only the first m_uiNumberOfPixels entries of the coordinate arrays belong to the contour.
    for (unsigned i = 0; i < contour.m_uiNumberOfPixels; ++i) l_points.emplace_back(contour.m_aiX[i], contour.m_aiY[i]);
    return l_points;
}

// Adds in float and in stored order, because the sum is compared exactly with the length kept in
// the contour.
float weightSum(const RSSTContour& contour) {
    float l_fSum = 0;
    for (unsigned i = 0; i < contour.m_uiNumberOfPixels; ++i) l_fSum += contour.m_afWeight[i];
    return l_fSum;
}

TEST(ExtractContours, LeftAndRightHalvesOfATenBySixFrame) {
    ContourFixture f(
        10, 6, [](int x, int) { return grey(x < 5 ? 0 : 255); }, 2);
    // The expected curvatures below hold for this window only, so another value stops the test
    // here.
    ASSERT_EQ(f.m_engine.m_uiContourWindow, 2u);
    const RSSTContour& L = f.contourAt(0, 0);
    EXPECT_EQ(L.m_iLabel, f.regionAt(0, 0));
    std::vector<std::pair<int, int>> l_expected;
    // Points are stored column by column, x outside and y inside. The left half has 6 + 6 + 6 = 18
    // of them: its first column, the two ends of columns 1 to 3, and column 4.
    for (int y = 0; y < 6; ++y) l_expected.emplace_back(0, y);
    for (int x = 1; x <= 3; ++x) {
        l_expected.emplace_back(x, 0);
        l_expected.emplace_back(x, 5);
    }
    for (int y = 0; y < 6; ++y) l_expected.emplace_back(4, y);
    EXPECT_EQ(pointsOf(L), l_expected);
    for (unsigned i = 0; i < L.m_uiNumberOfPixels; ++i) EXPECT_EQ(L.m_afWeight[i], 1.0f) << i;
    EXPECT_EQ(L.m_fLength, 18.0f);
    EXPECT_EQ(L.m_fInnerLength, 4.0f);  // (4, 1) to (4, 4)
    // The limits are those of the frame, width - 1 and height - 1, although the region itself ends
    // at x = 4.
    EXPECT_EQ(L.m_iMaxX, 9);
    EXPECT_EQ(L.m_iMaxY, 5);

    // j = 1: three points a trace. Straight boundary, frame corner, and a corner of the region.
    EXPECT_EQ(L.m_afCurvature[14], 0.0f);  // (4, 2)
    EXPECT_EQ(L.m_afCurvature[0], 0.0f);   // (0, 0): no neighbour of another region
    // The value sqrt(2) / 3 is the distance from (4, 0) to the mean of (3, 0), (4, 0) and (4, 1),
    // which is (11/3, 1/3). Divided by 1 + sqrt(2) it gives about 0.195. On a straight run the
    // middle point is itself the mean, hence the 0 above.
    const double l_dPath = 1 + std::sqrt(2.0), l_dChord = std::sqrt(2.0) / 3;
    EXPECT_FLOAT_EQ(L.m_afCurvature[12], static_cast<float>(l_dChord / l_dPath));  // (4, 0)

    const RSSTContour& R = f.contourAt(9, 5);
    EXPECT_EQ(R.m_uiNumberOfPixels, 18u);
    EXPECT_EQ(pointsOf(R).front(), std::make_pair(5, 0));
    EXPECT_EQ(R.m_fInnerLength, 4.0f);
    // One scan numbers contours like the colour models: in the order the heap meets the regions.
    EXPECT_EQ(f.m_engine.m_pRegions[f.m_engine.m_pLPA[1]->m_iFirst].m_iContour, 0);
    EXPECT_EQ(f.m_engine.m_pRegions[f.m_engine.m_pLPA[1]->m_iSecond].m_iContour, 1);
}

TEST(ExtractContours, SinglePixelRegionInsideAnother) {
    ContourFixture f(
        10, 10, [](int x, int y) { return grey(x == 5 && y == 5 ? 255 : 0); }, 2);
    const RSSTContour& P = f.contourAt(5, 5);
    ASSERT_EQ(P.m_uiNumberOfPixels, 1u);
    EXPECT_EQ(P.m_afWeight[0], 4.0f);
    EXPECT_EQ(P.m_fLength, 4.0f);
    EXPECT_EQ(P.m_fInnerLength, 4.0f);
    EXPECT_EQ(P.m_afCurvature[0], 0.25f);  // one point, below the window of 2

    const RSSTContour& B = f.contourAt(0, 0);
    // Only the four direct neighbours decide whether a pixel is on the boundary. The diagonal ones
    // of (5, 5), such as (4, 4), are therefore missing from the list.
    EXPECT_EQ(B.m_uiNumberOfPixels, 36u + 4u);  // frame border and the 4-neighbours of (5, 5)
    EXPECT_EQ(B.m_fLength, weightSum(B));
    const std::vector<std::pair<int, int>> l_points = pointsOf(B);
    const auto l_above = std::find(l_points.begin(), l_points.end(), std::make_pair(5, 4));
    ASSERT_NE(l_above, l_points.end());
    const std::size_t i = static_cast<std::size_t>(l_above - l_points.begin());
    // At (5, 4) only direction 4 leads to the other region, the case of one even direction in the
    // weight table.
    EXPECT_EQ(B.m_afWeight[i], static_cast<float>(1.4142));
    // Trace (5, 4) -> (6, 5) anticlockwise, (4, 5) clockwise.
    EXPECT_FLOAT_EQ(B.m_afCurvature[i], static_cast<float>((2.0 / 3) / (2 + std::sqrt(2.0))));
    float l_fInner = 0;
    // Coordinates run from 0 to 9, so a remainder of 0 marks the frame border. What is left are
    // the four points around (5, 5).
    for (unsigned k = 0; k < B.m_uiNumberOfPixels; ++k)
        if (B.m_aiX[k] % 9 != 0 && B.m_aiY[k] % 9 != 0) l_fInner += B.m_afWeight[k];
    EXPECT_EQ(B.m_fInnerLength, l_fInner);
}

// The third argument is the number of contour points. With 1, below the window of 2, the fixed
// value 0.25 comes back without a trace; with 100 the same pixel is traced, finds no neighbour of
// its own region and gives 0.
TEST(ContourCurvature, FailedTracesAndSmallContoursGiveFixedValues) {
    ContourFixture f(
        10, 10, [](int x, int y) { return grey(x == 5 && y == 5 ? 255 : 0); }, 2);
    EXPECT_EQ(f.m_engine.contourCurvature(5, 5, 1), 0.25f);   // fewer points than the window
    EXPECT_EQ(f.m_engine.contourCurvature(5, 5, 100), 0.0f);  // nine failed probes in a row
    EXPECT_EQ(f.m_engine.contourCurvature(2, 2, 100), 0.0f);  // no neighbour of another region
    EXPECT_GT(f.m_engine.contourCurvature(5, 4, 100), 0.0f);
}

TEST(ExtractContours, AContourKeepsItsFirstFiveThousandPointsInScanOrder) {
    // A comb: the even columns and the first row are one region, every odd column below is a
    // region of its own; all 6050 pixels of the comb lie on its boundary.
    ContourFixture f(
        100, 120, [](int x, int y) { return grey(x % 2 == 0 || y == 0 ? 0 : 255); }, 51);
    ASSERT_EQ(f.m_engine.nreg, 51u);
    const int l_iComb = f.regionAt(0, 0);
    std::vector<std::pair<int, int>> l_boundary;
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 120; ++y)
            if (f.regionAt(x, y) == l_iComb) l_boundary.emplace_back(x, y);  // every one is a boundary pixel
    ASSERT_EQ(l_boundary.size(), 6050u);
    // Two columns hold 120 + 1 comb pixels. Taking 5000 as the limit, 41 such pairs give 4961
    // points, and the last one kept is (82, 38).
    l_boundary.resize(CONTOUR_MAX_POINTS);
    const RSSTContour& C = f.contourAt(0, 0);
    EXPECT_EQ(C.m_uiNumberOfPixels, CONTOUR_MAX_POINTS);
    EXPECT_EQ(pointsOf(C), l_boundary);
    // The length covers the points that were kept, not the whole boundary.
    EXPECT_EQ(C.m_fLength, weightSum(C));
}

TEST(ExtractContours, WithoutTracesOnlyTheCurvaturesDiffer) {
    const auto l_colour = [](int x, int y) {
        return RgbPixel{static_cast<unsigned char>((x * 37 + y * 11) % 5 * 50),
                        static_cast<unsigned char>(x < 9 ? 10 : 200), static_cast<unsigned char>(y / 3 * 40)};
    };
    // Both fixtures run the same merges on the same frame, so contour k describes the same region
    // in each and can be compared by index.
    ContourFixture l_traced(24, 18, l_colour, 30);
    ContourFixture l_plain(24, 18, l_colour, 30, false);
    ASSERT_EQ(l_traced.m_engine.nreg, l_plain.m_engine.nreg);
    bool l_bSomeTrace = false;
    for (unsigned k = 0; k < l_traced.m_engine.nreg; ++k) {
        const RSSTContour& T = l_traced.m_engine.m_pContours[k];
        const RSSTContour& P = l_plain.m_engine.m_pContours[k];
        ASSERT_EQ(pointsOf(T), pointsOf(P));
        EXPECT_EQ(T.m_fLength, P.m_fLength);
        for (unsigned i = 0; i < T.m_uiNumberOfPixels; ++i) {
            EXPECT_EQ(T.m_afWeight[i], P.m_afWeight[i]);
            EXPECT_EQ(P.m_afCurvature[i], 0.25f);
            l_bSomeTrace = l_bSomeTrace || T.m_afCurvature[i] != 0.25f;
        }
    }
    // Guards against an empty success: if tracing gave 0.25 everywhere, the comparisons above
    // would pass without showing any difference.
    EXPECT_TRUE(l_bSomeTrace);
}

TEST(ContourAllocation, TwiceReleaseTwiceAndTooManyRegionsAreRefused) {
    M_RSST l_engine;
    EXPECT_EQ(l_engine.allocateContours(2), 1);
    EXPECT_EQ(l_engine.m_uiNumberOfContours, 2u);
    EXPECT_EQ(l_engine.m_pContours[1].m_uiNumberOfPixels, 0u);
    EXPECT_EQ(l_engine.m_pContours[1].m_fLength, 0.0f);
    EXPECT_EQ(errorMessageOf([&] { l_engine.allocateContours(2); }),
              "M_RSST::allocateContours(...), Countours already allocated!");
    EXPECT_EQ(l_engine.deallocateContours(), 1);
    EXPECT_EQ(l_engine.m_pContours, nullptr);
    EXPECT_EQ(l_engine.m_uiNumberOfContours, 0u);
    EXPECT_EQ(errorMessageOf([&] { l_engine.deallocateContours(); }),
              "M_RSST::deallocateContours(...), Contour NOT allocated!");

    S_CImageStorage l_image;
    // Pairs of columns and single rows form 5 * 6 = 30 flat patches. Merging stops at 8 regions,
    // one more than the 7 contours allocated below.
    fillImage(l_image, 10, 6, [](int x, int y) { return grey(static_cast<unsigned char>(x / 2 * 40 + y % 2)); });
    CBinaryTree l_tree;
    M_RSST l_full;
    buildGraph(l_full, l_image, l_tree);
    l_full.merge_AvgColorAndSize(false, 8);
    l_full.allocateContours(7);
    EXPECT_EQ(errorMessageOf([&] { l_full.extractContours(); }),
              "M_RSST::extractContours(...) -> Number of conours Excided!");
    // The refused extraction leaves the array allocated, so it still has to be released.
    l_full.deallocateContours();
}

}  // namespace

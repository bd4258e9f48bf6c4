#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "rsst/m_rsst.h"
#include "rsst/offline/offline_test_util.h"
#include "rsst/rsst_test_util.h"

namespace {

using offline_test::Pnm;
using offline_test::readFile;
using offline_test::readPnm;
using offline_test::ScratchDirectory;
using offline_test::stderrOf;
using rsst_test::buildGraph;
using rsst_test::fillImage;
using rsst_test::grey;

// A frame split into flat regions by the colour function, merged by stage one down to
// `regions` regions (every merge inside a flat region costs 0), with the colour models and
// contours of the start of stage two.
struct StageTwoFixture {
    S_CImageStorage m_image;
    CBinaryTree m_tree;
    M_RSST m_engine;

    StageTwoFixture(short width, short height, const std::function<RgbPixel(int, int)>& colour, unsigned regions,
                    bool traces) {
        fillImage(m_image, width, height, colour);
        buildGraph(m_engine, m_image, m_tree);
        m_engine.merge_AvgColorAndSize(false, regions);
        m_engine.m_bTraceCurvatures = traces;
        m_engine.rsst_prepareStageTwo();
    }
    ~StageTwoFixture() {
        m_engine.deallocateLUVModels();
        m_engine.deallocateContours();
    }

    std::vector<unsigned> sizes() const {
        std::vector<unsigned> l_sizes;
        for (int r = 0; r < m_engine.m_sWidth * m_engine.m_sHeight; ++r)
            l_sizes.push_back(m_engine.m_pRegions[r].m_uiSize);
        return l_sizes;
    }
    RSSTContour& contourAt(int x, int y) {
        return m_engine.m_pContours[m_engine.m_pRegions[m_engine.m_aRegionMap.m_ppArray[x][y]].m_iContour];
    }
};

// A table of unsigned values with columns table[x], x the first index.
struct Table {
    std::vector<std::vector<unsigned>> m_columns;
    std::vector<unsigned*> m_pointers;
    Table(int width, int height, const std::function<unsigned(int, int)>& value) : m_columns(width) {
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y) m_columns[x].push_back(value(x, y));
            m_pointers.push_back(m_columns[x].data());
        }
    }
    unsigned** get() { return m_pointers.data(); }
};

TEST(TableImage, PlainPgmWithOneValueALineRowAfterRow) {
    ScratchDirectory l_folder;
    M_RSST l_engine;
    Table l_small(2, 1, [](int x, int) { return x == 0 ? 256u : 7u; });
    l_engine.saveUCHARTableAsImage(l_small.get(), 2, 1, "small.pgm");
    EXPECT_EQ(readFile("small.pgm"), "P2\n2 1\n255\n0\n7\n");

    // The first index is the column: rows of the file run along x.
    Table l_grid(3, 2, [](int x, int y) { return static_cast<unsigned>(10 * x + y + 0x300); });
    l_engine.saveUCHARTableAsImage(l_grid.get(), 3, 2, "grid.pgm");
    EXPECT_EQ(readFile("grid.pgm"), "P2\n3 2\n255\n0\n10\n20\n1\n11\n21\n");
}

TEST(TableImage, ScaledTableSpansTheGreyScaleOverThePixelCount) {
    ScratchDirectory l_folder;
    M_RSST l_engine;
    l_engine.m_sWidth = 4;
    l_engine.m_sHeight = 4;  // 16 pixels
    // 8 of 16 is 127.5: truncated. 17 gives 270, of which the low 8 bits are kept; so does the
    // largest value, whose 16-bit truncation wraps like a plane conversion.
    const unsigned l_values[] = {0, 1, 8, 16, 17, 4294967295u};
    const long long l_lTruncated = static_cast<long long>(4294967295.0 * 255.0 / 16);
    Table l_table(6, 1, [&](int x, int) { return l_values[x]; });
    l_engine.saveTableAsImage(l_table.get(), 6, 1, "scaled.pgm");
    EXPECT_EQ(readFile("scaled.pgm"),
              "P2\n6 1\n255\n0\n15\n127\n255\n14\n" + std::to_string(l_lTruncated % 256) + "\n");
}

TEST(TableImage, RefusesANullTableAndAFileItCannotOpen) {
    ScratchDirectory l_folder;
    M_RSST l_engine;
    Table l_table(1, 1, [](int, int) { return 1u; });
    EXPECT_EQ(errorMessageOf([&] { l_engine.saveUCHARTableAsImage(nullptr, 1, 1, "a.pgm"); }),
              "\nsaveUCHARTableAsImage, table pointer is NULL!!!");
    EXPECT_EQ(errorMessageOf([&] { l_engine.saveTableAsImage(nullptr, 1, 1, "a.pgm"); }),
              "\nsaveTableAsImage(), table pointer is NULL!!!");
    EXPECT_EQ(errorMessageOf([&] { l_engine.saveUCHARTableAsImage(l_table.get(), 1, 1, "no/such/folder.pgm"); }),
              "\nsaveUCHARTableAsImage, Open file failed!!!");
    EXPECT_EQ(errorMessageOf([&] { l_engine.saveTableAsImage(l_table.get(), 1, 1, "no/such/folder.pgm"); }),
              "\nsaveTableAsImage, Open file failed!!!");
    EXPECT_FALSE(std::filesystem::exists("a.pgm"));
}

// Left half black, right half white: two regions of a 10 x 6 frame.
RgbPixel halves(int x, int) { return grey(x < 5 ? 0 : 255); }

TEST(ContourDump, UntracedPointsAreWhiteOnABlackFrame) {
    ScratchDirectory l_folder;
    StageTwoFixture f(10, 6, halves, 2, false);
    const std::vector<unsigned> l_sizes = f.sizes();
    f.m_engine.m_aContourMap.m_ppArray[3][3] = 77;  // cleared before drawing
    const std::string l_log = stderrOf([&] { f.m_engine.writeContours(); });
    EXPECT_EQ(l_log, "\nnlink=1\nm_uiNumberOfPixels=18\nm_uiNumberOfPixels=18");
    EXPECT_EQ(f.sizes(), l_sizes);

    const Pnm p = readPnm("contours.ppm");
    EXPECT_EQ(p.m_magic, "P2");
    ASSERT_EQ(p.m_iWidth, 10);
    ASSERT_EQ(p.m_iHeight, 6);
    EXPECT_EQ(p.m_iMax, 255);
    ASSERT_EQ(p.m_samples.size(), 60u);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool l_bContour = x == 0 || x == 9 || y == 0 || y == 5 || x == 4 || x == 5;
            EXPECT_EQ(p.m_samples[y * 10 + x], l_bContour ? 255 : 0) << x << ", " << y;
        }
    }
}

TEST(ContourDump, CurvaturesUpToASixteenthSpreadOverTheGreyScale) {
    ScratchDirectory l_folder;
    StageTwoFixture f(10, 6, halves, 2, true);
    RSSTContour& K = f.contourAt(0, 0);  // points (0, 0), (0, 1), ... in scan order
    const float l_curvatures[] = {0.0f, 0.001f, 0.03125f, 0.0625f, 0.0625001f, 0.3f};
    const int l_grey[] = {0, 4, 127, 255, 255, 255};
    for (int i = 0; i < 6; ++i) K.m_afCurvature[i] = l_curvatures[i];
    stderrOf([&] { f.m_engine.writeContours(); });
    const Pnm p = readPnm("contours.ppm");
    ASSERT_EQ(p.m_samples.size(), 60u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.m_samples[i * 10], l_grey[i]) << "curvature " << l_curvatures[i];
}

TEST(ContourDump, NeedsTheContourMap) {
    M_RSST l_engine;
    EXPECT_EQ(errorMessageOf([&] { l_engine.writeContours(); }),
              "T_Array::getPtr2Array( void ), Array has NOT been allocated!");
}

// One band written by writeRegionShades into a temporary file, for a frame of the given extents.
std::string bandOf(const std::vector<LUVComponent>& colours, short width, short height, int band) {
    M_RSST l_engine;
    l_engine.m_sWidth = width;
    l_engine.m_sHeight = height;
    CLUVColorModel l_model;
    for (const LUVComponent& c : colours) l_model.appendColor(c.count, c.L, c.u, c.v);
    l_model.updateDominantColors();
    std::FILE* const l_pFile = std::tmpfile();
    l_engine.writeRegionShades(l_pFile, &l_model, band);
    std::string l_text(static_cast<std::size_t>(std::ftell(l_pFile)), '\0');
    std::rewind(l_pFile);
    const std::size_t l_uiRead = std::fread(&l_text[0], 1, l_text.size(), l_pFile);
    std::fclose(l_pFile);
    l_text.resize(l_uiRead);
    return l_text;
}

std::string pixels(const std::string& rgb, int count) {
    std::string l_row;
    for (int i = 0; i < count; ++i) l_row += rgb + "  ";
    return l_row;
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// The pixels of the first row of a band (the colour list's), and of its first dominant row.
std::vector<Rgb> rowPixels(const std::string& band, int row) {
    std::istringstream l_in(band);
    for (int i = 0; i < 1200 * row; ++i) {
        int r, g, b;
        l_in >> r >> g >> b;
    }
    std::vector<Rgb> l_row(1200);
    for (Rgb& p : l_row) l_in >> p.r >> p.g >> p.b;
    return l_row;
}

TEST(ShadesBand, ExactBytesOfABandOfOneColourFillingTheFrame) {
    // 100 of 100 pixels: a run of 1201, cut at 1200. The white point becomes pure white.
    const std::string l_white = pixels("255 255 255", 1200), l_black = pixels("0 0 0", 1200);
    EXPECT_EQ(bandOf({{100, 0, 100, 0, 0, nullptr}}, 10, 10, 3), "\n\n" + l_white + "\n" + l_white + l_white + l_black);
    // band / 2 rows of the colour list, the rest of the dominant list; black is black.
    EXPECT_EQ(bandOf({{100, 0, 0, 0, 0, nullptr}}, 10, 10, 1), "\n\n\n" + l_black + l_black);
    // An empty model has no mean: every row is black.
    EXPECT_EQ(bandOf({}, 10, 10, 2), "\n\n" + l_black + "\n" + l_black + l_black);
}

TEST(ShadesBand, RunsAreProportionalToCountsNearestToTheMeanFirst) {
    struct Case {
        const char* what;
        short width, height;
        std::vector<LUVComponent> colours;
        std::vector<int> runs;  // run lengths of the first row, in drawing order
    };
    const Case l_cases[] = {
        {"1 pixel of 10000: 0.12 + 1", 100, 100, {{1, 0, 50, 0, 0, nullptr}}, {1}},
        {"50 pixels of 1200: 50 + 1", 40, 30, {{50, 0, 50, 0, 0, nullptr}}, {51}},
        // The mean (53.75) is nearer to L = 50 than to 60: drawn first though listed second.
        {"two colours", 40, 30, {{30, 0, 60, 0, 0, nullptr}, {50, 0, 50, 0, 0, nullptr}}, {51, 31}},
    };
    for (const Case& c : l_cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Rgb> l_row = rowPixels(bandOf(c.colours, c.width, c.height, 2), 0);
        std::vector<int> l_runs;
        for (std::size_t i = 0; i < l_row.size(); ++i) {
            if (l_row[i] == Rgb{0, 0, 0}) break;
            if (i == 0 || !(l_row[i] == l_row[i - 1])) l_runs.push_back(0);
            ++l_runs.back();
        }
        EXPECT_EQ(l_runs, c.runs);
        for (std::size_t i = 0; i < l_row.size(); ++i) {
            if (l_row[i] == Rgb{0, 0, 0}) {
                for (; i < l_row.size(); ++i) ASSERT_EQ(l_row[i], (Rgb{0, 0, 0})) << "black after the runs, " << i;
            }
        }
    }
    // The dominant row leaves out the colour with a share of 0.2 or less.
    const std::vector<Rgb> l_dominant =
        rowPixels(bandOf({{10, 0, 90, 0, 0, nullptr}, {90, 0, 20, 0, 0, nullptr}}, 40, 30, 2), 1);
    EXPECT_FALSE(l_dominant[90] == (Rgb{0, 0, 0}));
    EXPECT_EQ(l_dominant[91], (Rgb{0, 0, 0}));
}

TEST(ShadesBand, ColoursOfTheInputConversionComeBackWithinOneStep) {
    // The conversion back to RGB inverts the input conversion up to rounding.
    const Rgb l_colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}, {200, 100, 50}, {10, 20, 30}};
    for (const Rgb& c : l_colours) {
        SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b);
        double L, u, v;
        M_RSST::convertRgb2Luv(static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                               static_cast<unsigned char>(c.b), L, u, v);
        const Rgb p = rowPixels(bandOf({{100, 0, L, u, v, nullptr}}, 10, 10, 2), 0)[0];
        EXPECT_NEAR(p.r, c.r, 1);
        EXPECT_NEAR(p.g, c.g, 1);
        EXPECT_NEAR(p.b, c.b, 1);
    }
}

TEST(ShadesDump, HeaderDeclaresEveryRowWritten) {
    ScratchDirectory l_folder;
    // Three regions: band = 3 + 1200 / 6 = 203 rows, and a black row, each.
    StageTwoFixture f(
        12, 6, [](int x, int) { return grey(x < 4   ? 60
                                            : x < 8 ? 128
                                                    : 255); }, 3, false);
    ASSERT_EQ(f.m_engine.nreg, 3u);
    const std::vector<unsigned> l_sizes = f.sizes();
    f.m_engine.writeColorShades();
    EXPECT_EQ(f.sizes(), l_sizes);
    const std::string l_text = readFile("shades.ppm");
    EXPECT_EQ(l_text.substr(0, 17), "P3\n1200 612\n255\n\n");
    EXPECT_EQ(l_text.back(), '\n');
    const Pnm p = readPnm("shades.ppm");
    EXPECT_EQ(p.m_magic, "P3");
    EXPECT_EQ(p.m_iWidth, 1200);
    ASSERT_EQ(p.m_iHeight, 612);
    ASSERT_EQ(p.m_samples.size(), 3u * 1200 * 612);
    // Each region's colour fills its rows (24 of 72 pixels: a run of 401), then black.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(testing::Message() << "band " << k);
        const std::size_t l_uiFirst = static_cast<std::size_t>(k) * 204 * 3600;
        const std::size_t l_uiLastRow = l_uiFirst + 203 * 3600;
        EXPECT_GT(p.m_samples[l_uiFirst], 0);
        EXPECT_EQ(p.m_samples[l_uiFirst + 400 * 3], p.m_samples[l_uiFirst]);
        EXPECT_EQ(p.m_samples[l_uiFirst + 401 * 3], 0);
        EXPECT_EQ(p.m_samples[l_uiLastRow - 3600], p.m_samples[l_uiFirst]);  // the last dominant row
        for (std::size_t i = l_uiLastRow; i < l_uiLastRow + 3600; ++i) ASSERT_EQ(p.m_samples[i], 0) << i;
    }
}

TEST(ShadesDump, AnEngineWithoutRegionsWritesAnEmptyPicture) {
    ScratchDirectory l_folder;
    M_RSST l_engine;  // no region, no link: no band, and no division by the region count
    l_engine.writeColorShades();
    EXPECT_EQ(readFile("shades.ppm"), "P3\n1200 0\n255\n");
}

TEST(ShadesDump, RefusesAFileItCannotOpen) {
    ScratchDirectory l_folder;
    StageTwoFixture f(10, 6, halves, 2, false);
    std::filesystem::create_directory("shades.ppm");
    EXPECT_EQ(errorMessageOf([&] { f.m_engine.writeColorShades(); }),
              "\nM_RSST::writeColorShades(), Open file failed!!!");
    std::filesystem::create_directory("contours.ppm");
    std::string l_error;
    stderrOf([&] { l_error = errorMessageOf([&] { f.m_engine.writeContours(); }); });
    EXPECT_EQ(l_error, "\nsaveUCHARTableAsImage, Open file failed!!!");
}

}  // namespace

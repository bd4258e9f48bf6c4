#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "rsst/m_rsst.h"
#include "rsst/offline/offline_test_util.h"

namespace {

using offline_test::exists;
using offline_test::readFile;
using offline_test::ScratchDirectory;
using offline_test::stderrOf;
using offline_test::writeFile;

std::string lineOf(const std::string& text, int index) {
    std::size_t l_uiStart = 0;
    for (int i = 0; i < index; ++i) l_uiStart = text.find('\n', l_uiStart) + 1;
    return text.substr(l_uiStart, text.find('\n', l_uiStart) - l_uiStart);
}

int lineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST(RegionSearch, BalanceOfColourVariationAndContrast) {
    const ScratchDirectory l_dir;
    M_RSST R;
    struct Case {
        const char* name;
        std::function<double(int)> colourVar, contrast;
        int expected;
    };
    const std::vector<Case> l_cases = {
        {"flat curves", [](int) { return 5.0; }, [](int) { return 7.0; }, 2},
        {"a valley at 10; a lower value beyond 29 does not count",
         [](int n) { return n == 50  ? -5.0
                            : n < 30 ? (n - 10.0) * (n - 10.0) + 3
                                     : 500.0; }, [](int) { return 7.0; },
         10},
        {"equal lowest values: the smaller count", [](int n) { return n == 8 || n == 10 ? 3.0 : 100.0; },
         [](int) { return 1.0; }, 8},
        {"contrast scaled to the colour range", [](int n) { return 2.0 * n; }, [](int n) { return 1.0 * n; }, 2},
        {"contrast outweighs colour", [](int n) { return 0.1 * n; }, [](int n) { return n < 20 ? 0.0 : 50.0; }, 20},
    };
    for (const Case& c : l_cases) {
        SCOPED_TRACE(c.name);
        for (int n = 2; n <= 99; ++n) {
            R.m_adColorVar[n] = c.colourVar(n);
            R.m_adContrast[n] = c.contrast(n);
        }
        EXPECT_EQ(stderrOf([&] { EXPECT_EQ(R.findOptimalNumberOfReg3(), c.expected); }).substr(0, 16),
                  "\n l_ColorVarMax=");
        // Normalised in place: a second search reads the same curves and picks the same count.
        EXPECT_EQ(stderrOf([&] { EXPECT_EQ(R.findOptimalNumberOfReg3(), c.expected); }).substr(0, 16),
                  "\n l_ColorVarMax=");
        EXPECT_EQ(lineCount(readFile("log_CombinedCost.txt")), 98);
    }
    // The last case, colour 2n and contrast n: both normalised to 2n - 4, combined 0.8 (n - 2) in float.
    for (int n = 2; n <= 99; ++n) {
        R.m_adColorVar[n] = 2.0 * n;
        R.m_adContrast[n] = n;
    }
    EXPECT_EQ(stderrOf([&] { R.findOptimalNumberOfReg3(); }), "\n l_ColorVarMax=198.000000, l_ContrastMax=99.000000");
    EXPECT_EQ(R.m_adColorVar[50], 96.0);
    EXPECT_EQ(R.m_adContrast[50], 96.0);
    EXPECT_EQ(lineOf(readFile("log_ColorVar.txt"), 48), "50 96.000000");
    EXPECT_EQ(lineOf(readFile("log_ColorContrast.txt"), 0), "2 0.000000");
    EXPECT_EQ(lineOf(readFile("log_CombinedCost.txt"), 48), "50 38.400002");
}

TEST(RegionSearch, KneeOfTheAccumulatedCost) {
    const ScratchDirectory l_dir;
    M_RSST R;
    // One merge of cost 1 at 10 regions: the accumulated cost is 1 up to 10 and 0 above; the first
    // point on the low side of the step, 11, lies farthest from the chord.
    for (int n = 0; n <= 100; ++n) R.m_adCost[n] = n == 10 ? 1.0 : 0.0;
    EXPECT_EQ(R.findOptimalNumberOfReg4(), 11);
    const std::string l_costs = readFile("costs.txt");
    EXPECT_EQ(lineCount(l_costs), 98);
    EXPECT_EQ(lineOf(l_costs, 0), "2 1.000000");
    EXPECT_EQ(lineOf(l_costs, 8), "10 1.000000");
    EXPECT_EQ(lineOf(l_costs, 9), "11 0.000000");
    const std::string l_line = readFile("line.txt");
    EXPECT_EQ(lineOf(l_line, 0), "2 1.000000");
    EXPECT_EQ(lineOf(l_line, 97), "99 0.804829");  // the chord reaches 0 at 499
    EXPECT_TRUE(exists("linep.txt"));

    // A smooth knee: costs falling geometrically; the perpendicular there meets the plot area.
    for (int n = 2; n <= 99; ++n) R.m_adCost[n] = std::pow(0.8, n);
    const int l_iKnee = R.findOptimalNumberOfReg4();
    EXPECT_GT(l_iKnee, 2);
    EXPECT_LT(l_iKnee, 30);
    const std::string l_linep = readFile("linep.txt");
    EXPECT_NE(l_linep.find(std::to_string(l_iKnee) + " "), std::string::npos);
    for (int i = 0; i < lineCount(l_linep); ++i)
        EXPECT_GT(std::stod(lineOf(l_linep, i).substr(lineOf(l_linep, i).find(' '))), 0.0);

    // No cost at all: no point is off the chord, the search answers 2.
    for (int n = 2; n <= 99; ++n) R.m_adCost[n] = 0.0;
    EXPECT_EQ(R.findOptimalNumberOfReg4(), 2);
}

TEST(RegionSearch, CurveFilesThatCannotBeCreatedAreReported) {
    const ScratchDirectory l_dir;
    std::filesystem::create_directory("costs.txt");  // a folder where the file should go
    M_RSST R;
    for (int n = 0; n <= 100; ++n) R.m_adCost[n] = n == 10 ? 1.0 : 0.0;
    int l_iKnee = 0;
    EXPECT_EQ(stderrOf([&] { l_iKnee = R.findOptimalNumberOfReg4(); }),
              "\nERROR! findOptimalNumberOfReg4(), file costs.txt could not be opened! ");
    EXPECT_EQ(l_iKnee, 11);
    EXPECT_TRUE(exists("line.txt"));
}

// What findOptimumMapping writes to standard error and to prob2.txt (empty when it writes none)
// on one route, from the good.txt and bad.txt of the working directory.
struct SearchOutput {
    std::string report, prob2;
};
SearchOutput searchOn(Route route) {
    std::filesystem::remove("prob2.txt");
    M_RSST R;
    R.m_eRoute = route;
    SearchOutput l_out;
    l_out.report = stderrOf([&] { R.findOptimumMapping(); });
    l_out.prob2 = readFile("prob2.txt");
    return l_out;
}

TEST(MappingSearch, PerfectlySeparatedSamplesKeepTheFirstSetting) {
    const ScratchDirectory l_dir;
    // Every corrected good value stays below every corrected bad one: the first setting scores 0
    // and nothing replaces it. The last good sample follows the last separator: no image has it.
    writeFile("good.txt", "1 0.001 0.005\n1 0.001 0.02\n0 0 0\n1 0.001 0.03\n0 0 0\n1 0.001 0.01\n");
    writeFile("bad.txt", "2 1000 0.001\n1 1000 0.015\n1 1000 0.5\n0 0 0\n3 1000 -1\n0 0 0\n");
    for (const Route l_route : {Route::FAST, Route::PLAIN}) {
        SCOPED_TRACE(l_route == Route::FAST ? "fast" : "plain");
        const SearchOutput l_out = searchOn(l_route);
        EXPECT_EQ(
            l_out.report,
            "\n Number Of Dumped Images = 2"
            "\n l_lastGood4Image[1] = 2, l_lastBad4Image[1] = 3"
            "\n l_lastGood4Image[2] = 3, l_lastBad4Image[2] = 4"
            "\nQUALITY FOR COLOR [AVG]: l_bestQuality=0.00000"
            "\n\tFOUND BETTER PAR: l_best_p0=0.01200, l_best_p1=0.01000, l_best_p2=3.0000000, l_bestQuality=0.0000000");
        EXPECT_EQ(lineCount(l_out.prob2), 100);
        // 1 / g: 1 / p1 at 0, 1 at p0 = 0.012, p1 from 2 p0 on.
        EXPECT_EQ(l_out.prob2.substr(0, 20), "\n0.000000 100.000000");
        EXPECT_NE(l_out.prob2.find("\n0.020000 "), std::string::npos);
        EXPECT_EQ(l_out.prob2.substr(l_out.prob2.size() - 18), "\n0.990000 0.010000");
    }
}

TEST(MappingSearch, FastRouteWritesTheLinesOfTheDoubleLoopOnRandomSamples) {
    std::mt19937 l_rng(3);
    std::uniform_real_distribution<float> l_unit(0.0f, 1.0f), l_s(-0.004f, 0.03f), l_w(0.5f, 2.0f);
    for (int l_iRound = 0; l_iRound < 4; ++l_iRound) {
        SCOPED_TRACE(l_iRound);
        const ScratchDirectory l_dir;
        std::string l_good, l_bad;
        char l_line[96];
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 150 + 40 * k; ++i) {
                // Good values grow with s, bad ones fall: the correction can pull them apart.
                const float s = l_s(l_rng);
                std::snprintf(l_line, sizeof l_line, "%f %f %f\n", l_w(l_rng), 0.3f * l_unit(l_rng) + 8 * s, s);
                l_good += l_line;
                const float t = l_s(l_rng);
                std::snprintf(l_line, sizeof l_line, "%f %f %f\n", l_w(l_rng), 0.3f * l_unit(l_rng) + 0.2f - 4 * t, t);
                l_bad += l_line;
            }
            l_good += "0 0 0\n";
            l_bad += "0 0 0\n";
        }
        writeFile("good.txt", l_good);
        writeFile("bad.txt", l_bad);
        const SearchOutput l_plain = searchOn(Route::PLAIN);
        ASSERT_GE(std::count(l_plain.report.begin(), l_plain.report.end(), '\t'), 2)
            << "the samples should improve more than once";
        const SearchOutput l_fast = searchOn(Route::FAST);
        EXPECT_EQ(l_fast.report, l_plain.report);
        EXPECT_EQ(l_fast.prob2, l_plain.prob2);
    }
}

TEST(MappingSearch, OnlyComparingPairsAddTheirWeight) {
    const ScratchDirectory l_dir;
    // The bad sample of infinite weight lies above the good one: it adds nothing, the other bad
    // sample adds its weight 1 over two pairs.
    writeFile("good.txt", "1 1 0.001\n0 0 0\n");
    writeFile("bad.txt", "inf 5 0.001\n1 0.5 0.001\n0 0 0\n");
    for (const Route l_route : {Route::FAST, Route::PLAIN}) {
        const std::string l_report = searchOn(l_route).report;
        EXPECT_NE(l_report.find("\nQUALITY FOR COLOR [AVG]: l_bestQuality=0.50000"), std::string::npos) << l_report;
    }
    EXPECT_EQ(searchOn(Route::FAST).report, searchOn(Route::PLAIN).report);
}

TEST(MappingSearch, FilesThatCannotBeReadOrDoNotPairUp) {
    const ScratchDirectory l_dir;
    M_RSST R;
    writeFile("good.txt", "1 1 0\n0 0 0\n");
    EXPECT_EQ(stderrOf([&] { R.findOptimumMapping(); }), "\nERROR! FILE COULD NOT BE CREATED!");
    writeFile("bad.txt", "1 0.5 0\n0 0 0\n1 0.5 0\n0 0 0\n");
    EXPECT_EQ(stderrOf([&] { R.findOptimumMapping(); }),
              "\n Number Of Dumped Images = 1\nERROR! findOptimumMapping(), good.txt holds 1 images, bad.txt 2!");
    EXPECT_FALSE(exists("prob2.txt"));
    // Reading stops at 100000 samples: the separator after them is never seen, so good.txt
    // holds one image like bad.txt.
    std::string l_many = "1 1 0\n0 0 0\n";
    for (int i = 0; i < 100000; ++i) l_many += "1 2 0\n";
    writeFile("good.txt", l_many + "0 0 0\n");
    writeFile("bad.txt", "1 0.5 0\n0 0 0\n");
    const std::string l_report = stderrOf([&] { R.findOptimumMapping(); });
    EXPECT_EQ(l_report.rfind("\n Number Of Dumped Images = 1\n l_lastGood4Image[1] = 1, l_lastBad4Image[1] = 1\n", 0),
              0u)
        << l_report;
}

}  // namespace

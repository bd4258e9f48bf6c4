/*
 * Checks the engine's text-file statistics: addSeparator appends a marker value to a file of
 * numbers, and calcStat reads such a file, reports mean and deviation on standard error and writes
 * a histogram to a second file. Each test runs in its own scratch folder, made before the first
 * relative file name is used, and compares captured error text and file contents exactly or by a
 * telling part.
 */
#include <gtest/gtest.h>

#include <string>

#include "rsst/m_rsst.h"
#include "rsst/offline/offline_test_util.h"

namespace {

using offline_test::exists;
using offline_test::readFile;
using offline_test::ScratchDirectory;
using offline_test::stderrOf;
using offline_test::UNOPENABLE;
using offline_test::writeFile;

TEST(StatisticsFile, SeparatorsAreAppended) {
    const ScratchDirectory l_dir;
    M_RSST l_engine;
    writeFile("v.txt", "1\n");
    l_engine.addSeparator("v.txt");
    // A second call must add another line, so the file is extended and not rewritten.
    l_engine.addSeparator("v.txt");
    EXPECT_EQ(readFile("v.txt"), "1\n-1000000000.000000\n-1000000000.000000\n");
    l_engine.addSeparator("new.txt");
    EXPECT_EQ(readFile("new.txt"), "-1000000000.000000\n");
    EXPECT_EQ(stderrOf([&] { l_engine.addSeparator(nullptr); }), "\n\nERROR! addSeparator(), input pointers are NULL!");
    EXPECT_EQ(stderrOf([&] { l_engine.addSeparator(UNOPENABLE); }),
              std::string("\nERROR! addSeparator(), file ") + UNOPENABLE + " could not be opened! ");
}

TEST(StatisticsFile, MeanDeviationAndBins) {
    const ScratchDirectory l_dir;
    M_RSST l_engine;
    // 1, 2, 3 fall into bins 492, 500 and 507, one value each: the histogram stays empty.
    writeFile("three.txt", "1\n2\n3\n");
    // The deviation divides by the count, not the count less one: sqrt(2/3) = 0.816497.
    EXPECT_EQ(stderrOf([&] { l_engine.calcStat("three.txt", "three-out.txt"); }),
              "\n\nAVERAGE from three.txt: 2.000000, number of links=3\nSTDVAR from three.txt: 0.816497");
    EXPECT_TRUE(exists("three-out.txt"));
    EXPECT_EQ(readFile("three-out.txt"), "");
    // Deviation sqrt(0.8): the pairs fall into bins 493 and 506, printed at their start values.
    writeFile("five.txt", "1 1 2 3 3");
    EXPECT_EQ(stderrOf([&] { l_engine.calcStat("five.txt", "five-out.txt"); }),
              "\n\nAVERAGE from five.txt: 2.000000, number of links=5\nSTDVAR from five.txt: 0.894427");
    // Bin 500 starts at the mean and each bin is 0.16 deviations wide, so bin 493 starts at 2 - 7
    // * 0.16 * 0.894427 = 0.998242. The lone 2 in bin 500 is not printed.
    EXPECT_EQ(readFile("five-out.txt"), "0.998242 2\n2.858650 2\n");
    // Separators count like any value.
    writeFile("separated.txt", "1\n-1000000000.000000\n");
    EXPECT_NE(stderrOf([&] { l_engine.calcStat("separated.txt", "separated-out.txt"); }).find("number of links=2"),
              std::string::npos);
}

TEST(StatisticsFile, ValuesOutsideTheBinsEndTheOperation) {
    const ScratchDirectory l_dir;
    M_RSST l_engine;
    // Equal values: the deviation is 0 and no value has a bin.
    writeFile("flat.txt", "4\n4\n4\n");
    // Mean and deviation are still reported before the error ends the call, but no output file is
    // left behind.
    EXPECT_EQ(
        stderrOf([&] { l_engine.calcStat("flat.txt", "flat-out.txt"); }),
        "\n\nAVERAGE from flat.txt: 4.000000, number of links=3\nSTDVAR from flat.txt: 0.000000ERROR in calcStat()!");
    EXPECT_FALSE(exists("flat-out.txt"));
    // One far value among many small ones lies beyond bin 999.
    std::string l_text;
    // A lone outlier among n near-equal values lies about sqrt(n) deviations from the mean. With n
    // = 10000 that is 100, or bin 500 + 100 / 0.16 = 1125; a few hundred values would keep it
    // inside the bins.
    for (int i = 0; i < 10000; ++i) l_text += std::to_string(i % 2) + "\n";
    writeFile("outlier.txt", l_text + "1000000\n");
    EXPECT_NE(stderrOf([&] { l_engine.calcStat("outlier.txt", "outlier-out.txt"); }).find("ERROR in calcStat()!"),
              std::string::npos);
    EXPECT_FALSE(exists("outlier-out.txt"));
}

TEST(StatisticsFile, FilesThatCannotBeOpened) {
    const ScratchDirectory l_dir;
    M_RSST l_engine;
    EXPECT_EQ(stderrOf([&] { l_engine.calcStat(UNOPENABLE, "out.txt"); }),
              std::string("\nERROR! calcStat(), file ") + UNOPENABLE + " could not be opened! ");
    EXPECT_FALSE(exists("out.txt"));
    writeFile("three.txt", "1\n2\n3\n");
    const std::string l_report = stderrOf([&] { l_engine.calcStat("three.txt", UNOPENABLE); });
    const std::string l_expected = std::string("\nERROR! calcStat(), file ") + UNOPENABLE + " could not be opened! ";
    // Being strictly longer shows that statistics came before the open error, and keeps the
    // unsigned subtraction below from wrapping.
    ASSERT_GT(l_report.size(), l_expected.size());
    EXPECT_EQ(l_report.substr(l_report.size() - l_expected.size()), l_expected);
    EXPECT_EQ(stderrOf([&] { l_engine.calcStat(nullptr, "out.txt"); }),
              "\n\nERROR! calcStat(), input pointers are NULL!");
}

}  // namespace

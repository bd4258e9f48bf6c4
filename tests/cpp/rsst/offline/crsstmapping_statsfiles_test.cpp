/*
 * Writes small text files into a scratch directory, runs the file statistics of CRSSTMapping over
 * them and compares both the numbers and the exact text on standard error. A value of -1e9 is a
 * separator: the histogram and the median of a file leave it out, while avgMinMax ends an example
 * at it. The error cases also check that the caller's outputs keep their old values when a file
 * cannot be opened.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rsst/offline/crsstmapping.h"
#include "rsst/offline/offline_test_util.h"

namespace {

using offline_test::ScratchDirectory;
using offline_test::stderrOf;
using offline_test::UNOPENABLE;
using offline_test::writeFile;

// The histogram depends on the range that init1 stores. The threshold in the middle and the width
// 1 only shape the mass tables, which no test here reads.
std::unique_ptr<CRSSTMapping> mappingOver(float min, float max) {
    auto m = std::make_unique<CRSSTMapping>();
    m->init1(min, max, 0.0f, (min + max) / 2, 1.0f, true);
    return m;
}

// Over this range the scale is 1, so a value's bin is its whole part.
TEST(StatisticsFiles, HistogramInTheMappingsBins) {
    const ScratchDirectory l_dir;
    const auto m = mappingOver(0.0f, 19999.0f);
    writeFile("values.txt", "-5\n0\n0.5\n3 4\n19998.7\n25000\n-1000000000.000000\n-999999999\n4.9\n");
    // Filled with 42 to show that the counts are cleared first and not added to.
    std::vector<unsigned> l_counts(MAPPING_BINS, 42);
    m->calcStat4File("values.txt", l_counts.data());
    // Below the range into bin 0, above it into the last bin, separators nowhere.
    EXPECT_EQ(l_counts[0], 3u);
    // The 3 shares its line with the 4, so a space divides values as a line end does. Fractions
    // are cut off, not rounded: 4.9 joins 4 in bin 4, as 0.5 joined 0 in bin 0.
    EXPECT_EQ(l_counts[3], 1u);
    EXPECT_EQ(l_counts[4], 2u);
    EXPECT_EQ(l_counts[19998], 1u);
    EXPECT_EQ(l_counts[19999], 1u);
    // Ten values were written and eight are counted: -999999999 becomes -1e9 when rounded to a
    // float, so it is left out like the separator before it.
    unsigned l_uiTotal = 0;
    for (const unsigned c : l_counts) l_uiTotal += c;
    EXPECT_EQ(l_uiTotal, 8u);

    // The 42 must survive here: the counts may be cleared only once the file is open.
    std::vector<unsigned> l_untouched(MAPPING_BINS, 42);
    EXPECT_EQ(stderrOf([&] { m->calcStat4File(UNOPENABLE, l_untouched.data()); }),
              std::string("\nERROR! calcStat4File(), file ") + UNOPENABLE + " could not be opened! ");
    EXPECT_EQ(l_untouched[0], 42u);
    EXPECT_EQ(stderrOf([&] { m->calcStat4File(nullptr, l_untouched.data()); }),
              "\n\nERROR! calcStat4File(), input pointers are NULL!");
    EXPECT_EQ(stderrOf([&] { m->calcStat4File("values.txt", nullptr); }),
              "\n\nERROR! calcStat4File(), input pointers are NULL!");
}

TEST(StatisticsFiles, RangeScaleFromTheCallersBounds) {
    const ScratchDirectory l_dir;
    const auto m = mappingOver(0.0f, 1.0f);
    writeFile("a.txt", "1\n2\n");
    // The file holds 1 and 2, yet the bounds 10 and 30 stay as passed in, and the scale is 19999 /
    // (30 - 10).
    float l_fMin = 10, l_fMax = 30, l_fScale = 0;
    m->calcRange4File("a.txt", UNOPENABLE, l_fMin, l_fMax, l_fScale);  // a second file that cannot be opened is skipped
    EXPECT_EQ(l_fScale, 19999 / 20.0f);
    EXPECT_EQ(l_fMin, 10.0f);
    EXPECT_EQ(l_fMax, 30.0f);
    // Set to a value no valid range gives, so that a write by the failing call would show.
    l_fScale = -1;
    // A first file that cannot be opened is reported with calcStat4File's text.
    EXPECT_EQ(stderrOf([&] { m->calcRange4File(UNOPENABLE, "a.txt", l_fMin, l_fMax, l_fScale); }),
              std::string("\nERROR! calcStat4File(), file ") + UNOPENABLE + " could not be opened! ");
    EXPECT_EQ(l_fScale, -1.0f);
    EXPECT_EQ(stderrOf([&] { m->calcRange4File("a.txt", nullptr, l_fMin, l_fMax, l_fScale); }),
              "\n\nERROR! calcRange4File(), input pointers are NULL!");
}

TEST(StatisticsFiles, MinimaAndMaximaOfTheExamples) {
    const ScratchDirectory l_dir;
    const auto m = mappingOver(0.0f, 1.0f);
    // An example counts only when a separator closes it. That leaves 1, 5 and 2, 8, while the 7 at
    // the end belongs to none. The means are (1 + 2) / 2 = 1.5 and (5 + 8) / 2 = 6.5; two examples
    // are too few for the member median, which warns once for the minima and once for the maxima
    // and gives 0.
    writeFile("v.txt", "1\n5\n-1000000000.000000\n2\n8\n-1000000000.000000\n7\n");
    float l_fAvgMin = -1, l_fMedMin = -1, l_fAvgMax = -1, l_fMedMax = -1;
    const std::string l_report = stderrOf([&] { m->avgMinMax("v.txt", l_fAvgMin, l_fMedMin, l_fAvgMax, l_fMedMax); });
    EXPECT_EQ(l_report,
              "\n\nAVGMINMAX for v.txt"
              "\nmin[0]=1.000000, max[0]=5.000000"
              "\nmin[1]=2.000000, max[1]=8.000000"
              "\n\nnumberOfExamples=2"
              "\nWARNING: median(), The Array has less than three elements!"
              "\nWARNING: median(), The Array has less than three elements!"
              "\navg_min=1.500000, avg_max=6.500000"
              "\nmed_min=0.000000, med_max=0.000000");
    EXPECT_EQ(l_fAvgMin, 1.5f);
    EXPECT_EQ(l_fAvgMax, 6.5f);
    EXPECT_EQ(l_fMedMin, 0.0f);
    EXPECT_EQ(l_fMedMax, 0.0f);
}

TEST(StatisticsFiles, EmptyExamplesAndMoreThanAThousandExamples) {
    const ScratchDirectory l_dir;
    const auto m = mappingOver(0.0f, 1.0f);
    // Example k holds the value k; example 3 is empty: left out of the means, its minimum 1e9
    // (not a separator) stays in the median of the minima, its maximum -1e9 drops out of the other.
    std::string l_text;
    const int EXAMPLES = 1501;
    // The last example gets its separator too; without it, it would not be counted.
    for (int k = 0; k < EXAMPLES; ++k) l_text += (k == 3 ? std::string() : std::to_string(k) + "\n") + "-1e9\n";
    writeFile("v.txt", l_text);
    float l_fAvgMin, l_fMedMin, l_fAvgMax, l_fMedMax;
    const std::string l_report = stderrOf([&] { m->avgMinMax("v.txt", l_fAvgMin, l_fMedMin, l_fAvgMax, l_fMedMax); });
    // The empty example keeps its number, so the last one is 1500 and the count 1501.
    EXPECT_NE(l_report.find("\nmin[3]=1000000000.000000, max[3]=-1000000000.000000"), std::string::npos);
    EXPECT_NE(l_report.find("\nmin[1500]=1500.000000, max[1500]=1500.000000"), std::string::npos);
    EXPECT_NE(l_report.find("\n\nnumberOfExamples=1501"), std::string::npos);
    // The sum of 0 to 1500 without the 3, divided by the 1500 examples that hold a value.
    const double l_dMean = (1500.0 * 1501 / 2 - 3) / 1500;
    EXPECT_FLOAT_EQ(l_fAvgMin, static_cast<float>(l_dMean));
    EXPECT_FLOAT_EQ(l_fAvgMax, static_cast<float>(l_dMean));
    EXPECT_EQ(l_fMedMin, 751.0f);  // 1500 values 0..1500 without 3, plus 1e9: the middle is 751
    EXPECT_EQ(l_fMedMax, 750.5f);  // 1500 values: the mean of 750 and 751
}

TEST(StatisticsFiles, FileErrorsOfTheExtremes) {
    const auto m = mappingOver(0.0f, 1.0f);
    float a = 3, b = 3, c = 3, d = 3;
    EXPECT_EQ(stderrOf([&] { m->avgMinMax(nullptr, a, b, c, d); }), "\n\nERROR! avgMinMax(), input pointers are NULL!");
    EXPECT_EQ(stderrOf([&] { m->avgMinMax(UNOPENABLE, a, b, c, d); }),
              std::string("\nERROR! avgMinMax(), file ") + UNOPENABLE + " could not be opened! ");
    // Each of the four started at 3, so a sum of 12 stands for all of them being untouched.
    EXPECT_EQ(a + b + c + d, 12.0f);
}

TEST(StatisticsFiles, MedianOfAFile) {
    const ScratchDirectory l_dir;
    const auto m = mappingOver(0.0f, 1.0f);
    // Here the separator does not split the file: 1, 3, 5 and 9 form one array, whose median is (3
    // + 5) / 2 = 4.
    writeFile("v.txt", "5\n-1000000000.000000\n1\n3\n9\n");
    float l_fMedian = 0;
    EXPECT_EQ(stderrOf([&] { l_fMedian = m->median("v.txt"); }),
              "\nFILE v.txt, Number of valid elements 4\nFILE v.txt, l_median 4.000000");
    EXPECT_EQ(l_fMedian, 4.0f);
    // With nothing valid left the array median still runs, so its warning appears between the two
    // lines of the file version.
    writeFile("separators.txt", "-1e9\n-1e9\n");
    EXPECT_EQ(stderrOf([&] { l_fMedian = m->median("separators.txt"); }),
              "\nFILE separators.txt, Number of valid elements 0"
              "\nWARNING: median(), The Array has less than three elements!"
              "\nFILE separators.txt, l_median 0.000000");
    EXPECT_EQ(l_fMedian, 0.0f);
    EXPECT_EQ(stderrOf([&] { l_fMedian = m->median(UNOPENABLE); }),
              std::string("\nERROR! median(), file ") + UNOPENABLE + " could not be opened! ");
    EXPECT_EQ(l_fMedian, 0.0f);
    EXPECT_EQ(stderrOf([&] { l_fMedian = m->median(static_cast<const char*>(nullptr)); }),
              "\n\nERROR! median(), input pointers are NULL!");
}

}  // namespace

/*
 * Checks the three tables of a CRSSTMapping, which give each bin a mass for doubt, for merge and
 * for don't-merge. They are filled by one of the shape functions, copied from the caller or
 * computed from good and bad counts, and can then be written to text files. Bin i stands for the
 * value m_fMin + i / m_fScale, where the scale is 19999 divided by the width of the range. Most
 * tests choose a range with scale 1, so that bin numbers and values agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rsst/offline/crsstmapping.h"
#include "rsst/offline/offline_test_util.h"

namespace {

using offline_test::readFile;
using offline_test::ScratchDirectory;
using offline_test::stderrOf;
using offline_test::UNOPENABLE;

// Over [0, 19999] the scale is exactly 1 and bin i stands for the value i.
constexpr float LO = 0.0f, HI = 19999.0f;

// One row checks one bin of one shape. m_init carries the whole call with its parameters, so
// shapes with different signatures fit into one table.
struct ShapeCase {
    const char* m_pName;
    std::function<void(CRSSTMapping&)> m_init;
    const char* m_pThresholdReport;  // what the shape writes to standard error
    int m_iBin;
    float m_fDoubt, m_fMerge, m_fDontMerge;
};

TEST(MappingShapes, MassesAtAndAroundTheirThresholds) {
    // The inner lambda copies the flag, because it runs long after the outer call and its
    // parameter are gone. The doubt falls from 1 at 10000 to the floor 0.2 at 500 on either side:
    // at 9750 it is 1 - 0.8 * 250 / 500 = 0.6, and the remaining 0.4 goes to the side the flag
    // selects.
    auto init1 = [](bool below) { return [below](CRSSTMapping& m) { m.init1(LO, HI, 0.2f, 10000, 1000, below); }; };
    // Here the last number is a slope, not a width: 500 away from 5000 the doubt has lost 500 *
    // 0.001 and is 0.5. At 3000 the line would be below zero, and the floor 0.1 holds it.
    auto init3 = [](CRSSTMapping& m) { m.init3(LO, HI, 0.1f, 5000, 0.001f, false); };
    // The flanks differ in width, 4000 below the threshold and 2000 above, so the doubt is halved
    // at 2000 on one side and at 5000 on the other.
    auto init2 = [](CRSSTMapping& m) { m.init2(LO, HI, 0.0f, 4000, 6000, true); };
    // The lower flank is half of 1000, so 9750 is its middle. The upper one is 4000 wide, so its
    // middle is 12000 and the doubt is gone by 14000.
    auto initColor = [](CRSSTMapping& m) { m.initColor(LO, HI, 0.0f, 10000, 1000, true); };
    // With c = 0 the feet are the class values 2000 and 6000. With c = 0.5 each moves halfway to
    // the threshold, to 3000 and 5000, so the doubt of 0.5 moves from 3000 to 3500.
    auto initAvg = [](float c) { return [c](CRSSTMapping& m) { m.init_avg(LO, HI, 0.0f, 2000, 6000, c, true); }; };
    // The reliability scales the merge and don't-merge masses, and what they lose is added to the
    // doubt. At 3000 the plain shape has 0.5 each for doubt and merge; halving the merge leaves
    // 0.25 and raises the doubt to 0.75. Outside the feet the doubt therefore stays at 0.5.
    auto initFinal = [](CRSSTMapping& m) { m.init_final(LO, HI, 2000, 4000, 8000, 0.5f); };
    // The doubt takes 0.2 everywhere and the ramp divides the other 0.8. At 2000 the rising ramp
    // is 0.2, so merge gets 0.16 and don't-merge 0.64; the falling one swaps the two.
    auto initColor1 = [](bool rising) {
        return [rising](CRSSTMapping& m) { m.initColor1(LO, HI, 0.2f, 4000, 8000, rising); };
    };
    // The ramp runs from 8000 to 12000 and divides the 0.5 that the doubt leaves. At 9000 it has
    // risen a quarter of the way, which gives 0.125 to one side and 0.375 to the other.
    auto initRamp = [](bool falling) {
        return [falling](CRSSTMapping& m) { m.init(LO, HI, 0.5f, 10000, 4000, falling); };
    };
    // init2, init_avg and initColor1 write their threshold to standard error; the other shapes
    // must write nothing.
    const char* const THR = "\nTHR=4000.000000";
    const std::vector<ShapeCase> l_cases = {
        // Feet at 9500 and 10500, floor 0.2; merge below.
        {"init1", init1(true), "", 10000, 1.0f, 0.0f, 0.0f},
        {"init1", init1(true), "", 9999, 0.9984f, 0.0016f, 0.0f},
        {"init1", init1(true), "", 9750, 0.6f, 0.4f, 0.0f},
        {"init1", init1(true), "", 10250, 0.6f, 0.0f, 0.4f},
        {"init1", init1(true), "", 9500, 0.2f, 0.8f, 0.0f},
        {"init1", init1(true), "", 9000, 0.2f, 0.8f, 0.0f},
        {"init1", init1(true), "", 11000, 0.2f, 0.0f, 0.8f},
        {"init1 merge above", init1(false), "", 9750, 0.6f, 0.0f, 0.4f},
        {"init1 merge above", init1(false), "", 10250, 0.6f, 0.4f, 0.0f},
        // Merge-below false puts the merge mass above the threshold.
        {"init3", init3, "", 5000, 1.0f, 0.0f, 0.0f},
        {"init3", init3, "", 4500, 0.5f, 0.0f, 0.5f},
        {"init3", init3, "", 5500, 0.5f, 0.5f, 0.0f},
        {"init3", init3, "", 3000, 0.1f, 0.0f, 0.9f},
        // Lower foot at value 0, upper foot at 6000.
        {"init2", init2, THR, 4000, 1.0f, 0.0f, 0.0f},
        {"init2", init2, THR, 0, 0.0f, 1.0f, 0.0f},
        {"init2", init2, THR, 2000, 0.5f, 0.5f, 0.0f},
        {"init2", init2, THR, 5000, 0.5f, 0.0f, 0.5f},
        {"init2", init2, THR, 7000, 0.0f, 0.0f, 1.0f},
        // The upper flank eight times wider than the lower one.
        {"initColor", initColor, "", 9750, 0.5f, 0.5f, 0.0f},
        {"initColor", initColor, "", 9400, 0.0f, 1.0f, 0.0f},
        {"initColor", initColor, "", 12000, 0.5f, 0.0f, 0.5f},
        {"initColor", initColor, "", 14000, 0.0f, 0.0f, 1.0f},
        // Threshold at the midpoint 4000 of the class values; c moves the feet in.
        {"init_avg", initAvg(0.0f), THR, 4000, 1.0f, 0.0f, 0.0f},
        {"init_avg", initAvg(0.0f), THR, 3000, 0.5f, 0.5f, 0.0f},
        {"init_avg", initAvg(0.0f), THR, 5000, 0.5f, 0.0f, 0.5f},
        {"init_avg c 0.5", initAvg(0.5f), THR, 3500, 0.5f, 0.5f, 0.0f},
        {"init_avg c 0.5", initAvg(0.5f), THR, 4500, 0.5f, 0.0f, 0.5f},
        {"init_avg c 0.5", initAvg(0.5f), THR, 3000, 0.0f, 1.0f, 0.0f},
        // Discounted by the reliability 0.5.
        {"init_final", initFinal, "", 4000, 1.0f, 0.0f, 0.0f},
        {"init_final", initFinal, "", 3000, 0.75f, 0.25f, 0.0f},
        {"init_final", initFinal, "", 6000, 0.75f, 0.0f, 0.25f},
        {"init_final", initFinal, "", 0, 0.5f, 0.5f, 0.0f},
        {"init_final", initFinal, "", 19999, 0.5f, 0.0f, 0.5f},
        // Constant doubt 0.2; the ramp is 0.5 at the threshold.
        {"initColor1", initColor1(true), THR, 0, 0.2f, 0.0f, 0.8f},
        {"initColor1", initColor1(true), THR, 2000, 0.2f, 0.16f, 0.64f},
        {"initColor1", initColor1(true), THR, 4000, 0.2f, 0.4f, 0.4f},
        {"initColor1", initColor1(true), THR, 6000, 0.2f, 0.56f, 0.24f},
        {"initColor1", initColor1(true), THR, 19999, 0.2f, 0.8f, 0.0f},
        {"initColor1 falling", initColor1(false), THR, 2000, 0.2f, 0.64f, 0.16f},
        // Constant doubt 0.5, a ramp of width 4000 centred on 10000.
        {"init", initRamp(false), "", 6000, 0.5f, 0.0f, 0.5f},
        {"init", initRamp(false), "", 9000, 0.5f, 0.125f, 0.375f},
        {"init", initRamp(false), "", 10000, 0.5f, 0.25f, 0.25f},
        {"init", initRamp(false), "", 14000, 0.5f, 0.5f, 0.0f},
        {"init merge falling", initRamp(true), "", 9000, 0.5f, 0.375f, 0.125f},
    };
    // All cases share one mapping, so each shape has to overwrite everything the previous one left
    // in the tables.
    const auto l_pMapping = std::make_unique<CRSSTMapping>();
    CRSSTMapping& m = *l_pMapping;
    for (const ShapeCase& c : l_cases) {
        SCOPED_TRACE(testing::Message() << c.m_pName << " at " << c.m_iBin);
        EXPECT_EQ(stderrOf([&] { c.m_init(m); }), c.m_pThresholdReport);
        EXPECT_EQ(m.m_fMin, LO);
        EXPECT_EQ(m.m_fMax, HI);
        EXPECT_EQ(m.m_fScale, 1.0f);
        EXPECT_NEAR(m.m_afDoubt[c.m_iBin], c.m_fDoubt, 1e-5);
        EXPECT_NEAR(m.m_afMerge[c.m_iBin], c.m_fMerge, 1e-5);
        EXPECT_NEAR(m.m_afDontMerge[c.m_iBin], c.m_fDontMerge, 1e-5);
        // The row names one bin, but the rules hold for every bin: the masses sum to one and none
        // is negative. The sum alone would let a negative mass pass if another made up for it.
        for (int i = 0; i < MAPPING_BINS; ++i) {
            ASSERT_NEAR(m.m_afDoubt[i] + m.m_afMerge[i] + m.m_afDontMerge[i], 1.0, 1e-6) << "bin " << i;
            ASSERT_GE(m.m_afDoubt[i], 0.0f);
            ASSERT_GE(m.m_afMerge[i], 0.0f);
            ASSERT_GE(m.m_afDontMerge[i], 0.0f);
        }
    }
}

TEST(MappingShapes, NoBinFallsExactlyOnAThresholdBetweenBinValues) {
    // Over [0, 100] the bins nearest 50 stand for 49.9975 and 50.0025: the doubt peaks at 0.9998.
    const auto m = std::make_unique<CRSSTMapping>();
    // The feet lie 10 away from the threshold, at 40 and 60. Bin 9999 is 0.0025 below 50, so its
    // doubt is 1 - 0.8 * 0.0025 / 10 = 0.9998.
    m->init1(0, 100, 0.2f, 50, 20, true);
    EXPECT_FLOAT_EQ(m->m_fScale, 199.99f);
    EXPECT_NEAR(m->m_afDoubt[9999], 0.9998, 1e-5);
    EXPECT_NEAR(m->m_afDoubt[10000], 0.9998, 1e-5);
    EXPECT_NEAR(m->m_afMerge[9999], 0.0002, 1e-5);
    EXPECT_NEAR(m->m_afDontMerge[10000], 0.0002, 1e-5);
    // The tolerance is wider because bin 9000 stands for 45.00225 and its doubt is about 0.60018.
    EXPECT_NEAR(m->m_afDoubt[9000], 0.6, 1e-3);  // 45.0
    EXPECT_FLOAT_EQ(m->m_afDoubt[7000], 0.2f);   // 35.0, below the foot at 40
    EXPECT_FLOAT_EQ(m->m_afMerge[2000], 0.8f);
    EXPECT_FLOAT_EQ(m->m_afDontMerge[18000], 0.8f);
}

TEST(MappingShapes, CopyingInitTakesTheCallersTables) {
    // These are no valid masses on purpose: the three tables differ in nearly every bin, which
    // would reveal a mix-up, and negative or large values show that nothing is clamped or
    // normalised.
    std::vector<float> d(MAPPING_BINS), g(MAPPING_BINS), b(MAPPING_BINS);
    for (int i = 0; i < MAPPING_BINS; ++i) {
        d[i] = static_cast<float>(i);
        g[i] = -static_cast<float>(i);
        b[i] = 7.0f;
    }
    const auto m = std::make_unique<CRSSTMapping>();
    m->init(2.0f, 4.0f, d.data(), g.data(), b.data());
    EXPECT_EQ(m->m_fScale, 19999 / 2.0f);
    EXPECT_EQ(m->m_afDoubt[123], 123.0f);
    EXPECT_EQ(m->m_afMerge[19999], -19999.0f);
    EXPECT_EQ(m->m_afDontMerge[0], 7.0f);
    EXPECT_EQ(m->binValue(19999), 4.0f);
    // A null table is reported and nothing changes.
    EXPECT_EQ(stderrOf([&] { m->init(0.0f, 1.0f, d.data(), nullptr, b.data()); }),
              "\n\nERROR! init(), input pointers are NULL!");
    // The rejected call asked for a minimum of 0, so the pointers must be checked before the range
    // is stored.
    EXPECT_EQ(m->m_fMin, 2.0f);
}

TEST(MappingComputeTBM, TenExampleRuleAndTiesAndTheWrittenTables) {
    const ScratchDirectory l_dir;
    const auto l_pMapping = std::make_unique<CRSSTMapping>();
    CRSSTMapping& m = *l_pMapping;
    // The range is set by hand because no shape is used, and computeTBM needs it for the bin
    // values it writes.
    m.m_fMin = LO;
    m.m_fMax = HI;
    m.m_fScale = 1.0f;
    struct Bin {
        unsigned bad, good;
        float doubt, merge, dontMerge;
    };
    // With n = bad + good above 10, the larger count gets its share of n as mass and the doubt
    // gets the rest; the smaller count gets nothing. For 2 bad and 9 good, merge is 9 / 11 and
    // doubt 2 / 11. Up to ten examples, the doubt keeps everything.
    const std::vector<Bin> l_bins = {
        {5, 5, 1.0f, 0.0f, 0.0f},                   // n = 10 is not above 10
        {6, 6, 0.5f, 0.0f, 0.5f},                   // a tie goes to don't-merge
        {2, 9, 1.0f - 9.0f / 11, 9.0f / 11, 0.0f},  // merge 9/11
        {0, 0, 1.0f, 0.0f, 0.0f},
        {11, 0, 0.0f, 0.0f, 1.0f},
        {0, 11, 0.0f, 1.0f, 0.0f},
        {10, 1, 1.0f - 10.0f / 11, 0.0f, 10.0f / 11},
    };
    for (std::size_t i = 0; i < l_bins.size(); ++i) {
        m.m_auiBadCount[i] = l_bins[i].bad;
        m.m_auiGoodCount[i] = l_bins[i].good;
    }
    m.computeTBM();
    for (std::size_t i = 0; i < l_bins.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(m.m_afDoubt[i], l_bins[i].doubt);
        EXPECT_FLOAT_EQ(m.m_afMerge[i], l_bins[i].merge);
        EXPECT_FLOAT_EQ(m.m_afDontMerge[i], l_bins[i].dontMerge);
    }
    // computeTBM writes its log files under fixed names, which is why the test needs a scratch
    // directory. In the first ten bins a line has 18 characters, so 72 cover four lines and an
    // offset of 18 skips one.
    const std::string l_merge = readFile("log_merge.txt");
    EXPECT_EQ(l_merge.substr(0, 72), "0.000000 0.000000\n1.000000 0.000000\n2.000000 0.818182\n3.000000 0.000000\n");
    EXPECT_EQ(std::count(l_merge.begin(), l_merge.end(), '\n'), MAPPING_BINS);
    EXPECT_EQ(readFile("log_doubt.txt").substr(0, 36), "0.000000 1.000000\n1.000000 0.500000\n");
    EXPECT_EQ(readFile("log_dontmerge.txt").substr(18, 18), "1.000000 0.500000\n");
}

TEST(MappingFiles, TableAndHistogramBytes) {
    const ScratchDirectory l_dir;
    const auto l_pMapping = std::make_unique<CRSSTMapping>();
    CRSSTMapping& m = *l_pMapping;
    m.init3(LO, HI, 0.0f, 1.0f, 1.0f, true);  // only for the range
    std::vector<float> l_table(MAPPING_BINS);
    std::vector<unsigned> l_counts(MAPPING_BINS);
    // Multiples of 0.25 are exact in binary, so their six decimals are known without rounding.
    const char* const QUARTERS[4] = {"0.000000", "0.250000", "0.500000", "0.750000"};
    std::string l_expectedTable, l_expectedCounts;
    for (int i = 0; i < MAPPING_BINS; ++i) {
        l_table[i] = static_cast<float>(i % 4) * 0.25f;
        l_counts[i] = static_cast<unsigned>(i % 7);
        l_expectedTable += std::to_string(i) + ".000000 " + QUARTERS[i % 4] + "\n";
        l_expectedCounts += std::to_string(i) + ".000000 " + std::to_string(i % 7) + "\n";
    }
    m.saveArrayF("table.txt", l_table.data());
    m.saveArrayUI("counts.txt", l_counts.data());
    EXPECT_EQ(readFile("table.txt"), l_expectedTable);
    EXPECT_EQ(readFile("counts.txt"), l_expectedCounts);
}

TEST(MappingFiles, ResampledTable) {
    const ScratchDirectory l_dir;
    const auto l_pMapping = std::make_unique<CRSSTMapping>();
    CRSSTMapping& m = *l_pMapping;
    m.init3(0.0f, 1.0f, 0.0f, 0.5f, 1.0f, true);
    // Only the two end bins differ from 0.5, so a line with another value must have read an end
    // bin.
    std::vector<float> l_table(MAPPING_BINS, 0.5f);
    l_table[0] = 0.25f;
    l_table[MAPPING_BINS - 1] = 0.75f;
    // The ends of the range read the end bins; inside it, bins of equal values interpolate to them.
    m.saveArrayF("four.txt", l_table.data(), 4);
    EXPECT_EQ(readFile("four.txt"),
              "0.000000 0.250000\n0.250000 0.500000\n0.500000 0.500000\n0.750000 0.500000\n1.000000 0.750000\n");
    // Ten float steps of 0.1 overshoot 1: ten lines, the last at 0.9.
    m.saveArrayF("ten.txt", l_table.data(), 10);
    const std::string l_ten = readFile("ten.txt");
    EXPECT_EQ(std::count(l_ten.begin(), l_ten.end(), '\n'), 10);
    EXPECT_EQ(l_ten.substr(l_ten.size() - 18), "0.900000 0.500000\n");
    // Interpolation between two neighbouring bins: 0.25 lies between bins 4999 and 5000.
    for (int i = 0; i < MAPPING_BINS; ++i) l_table[i] = static_cast<float>(i);
    // Four steps start five lines, as both ends are written. The second is at 0.25, which is
    // position 0.25 * 19999 = 4999.75 in the table; as each bin holds its own number, the
    // interpolated value is that position.
    m.saveArrayF("linear.txt", l_table.data(), 4);
    // The second line is longer than 18 characters, so its number is cut after four decimals,
    // which still suffices for the tolerance of 0.001.
    const std::string l_second = readFile("linear.txt").substr(18, 18);
    EXPECT_EQ(l_second.substr(0, 9), "0.250000 ");
    EXPECT_NEAR(std::stod(l_second.substr(9)), 4999.75, 1e-3);
}

TEST(MappingFiles, WritersReportNullArgumentsAndFilesThatCannotBeOpened) {
    const ScratchDirectory l_dir;
    const auto l_pMapping = std::make_unique<CRSSTMapping>();
    CRSSTMapping& m = *l_pMapping;
    std::vector<float> l_table(MAPPING_BINS);
    std::vector<unsigned> l_counts(MAPPING_BINS);
    // The three writers share these two texts, and the comparison is exact, so a change of wording
    // in one writer fails its cases here.
    const std::string NULLS = "\n\nERROR! calcStat4File(), input pointers are NULL!";
    const std::string UNOPENED = std::string("\nERROR! saveStat(), file ") + UNOPENABLE + " could not be opened! ";
    struct Case {
        const char* name;
        // The calls capture the mapping and the tables by reference and must run while those still
        // exist, which the loop below ensures.
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> l_cases = {
        {"table, null path", [&] { m.saveArrayF(nullptr, l_table.data()); }, NULLS},
        {"table, null table", [&] { m.saveArrayF("x.txt", nullptr); }, NULLS},
        {"table, unopenable", [&] { m.saveArrayF(UNOPENABLE, l_table.data()); }, UNOPENED},
        {"steps, null path", [&] { m.saveArrayF(nullptr, l_table.data(), 4); }, NULLS},
        {"steps, null table", [&] { m.saveArrayF("x.txt", nullptr, 4); }, NULLS},
        {"steps, unopenable", [&] { m.saveArrayF(UNOPENABLE, l_table.data(), 4); }, UNOPENED},
        {"steps, none", [&] { m.saveArrayF("x.txt", l_table.data(), 0); },
         "\nERROR! saveArrayF(), the number of steps must be positive!"},
        {"steps, negative", [&] { m.saveArrayF("x.txt", l_table.data(), -3); },
         "\nERROR! saveArrayF(), the number of steps must be positive!"},
        {"counts, null path", [&] { m.saveArrayUI(nullptr, l_counts.data()); }, NULLS},
        {"counts, null counts", [&] { m.saveArrayUI("x.txt", nullptr); }, NULLS},
        {"counts, unopenable", [&] { m.saveArrayUI(UNOPENABLE, l_counts.data()); }, UNOPENED},
    };
    for (const Case& c : l_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stderrOf(c.call), c.message);
        // A rejected call must not leave an empty file either, so the arguments have to be checked
        // before the file is opened.
        EXPECT_FALSE(offline_test::exists("x.txt"));
    }
}

}  // namespace

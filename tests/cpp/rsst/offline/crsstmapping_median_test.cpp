/*
 * Checks the two median functions, a free one and a member of CRSSTMapping, first against results
 * worked out by hand and then against each other on random arrays. Both run on a fast and a plain
 * route; the random tests take the free function on the plain route as the reference. The free
 * function gets its route as an argument, the member reads it from m_eRoute. Results are compared
 * as bit patterns, and the generators have fixed seeds, so a failing round can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rsst/offline/crsstmapping.h"
#include "rsst/offline/offline_test_util.h"

namespace {

using offline_test::stderrOf;

// Comparing floats with == would take 0.0f and -0.0f for equal and a NaN for different from
// itself; their bits tell the zeros apart and let an identical NaN match.
std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Both functions on both routes: the entry checks, and the sort's rules on hand-sorted arrays.
TEST(Median, EntryChecksAndSortRulesOfTheTwoFunctions) {
    const auto l_pMapping = std::make_unique<CRSSTMapping>();
    CRSSTMapping& M = *l_pMapping;
    const std::string SHORT = "\nWARNING: median(), The Array has less than three elements!";
    // The two functions have separate expected values because they part below three elements: the
    // free one still computes, the member warns and returns 0. Only the member's report is listed,
    // since the free one must stay silent in every case.
    struct Case {
        const char* name;
        std::vector<float> values;
        float free, member;
        const char* memberReport;
    };
    // Worked examples: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5. With 5, -1e9,
    // 1, 3 the separator goes and the middle of 1, 3, 5 is 3. Two values skip that step, so 2 and
    // -1e9 are averaged to -5e8.
    const std::vector<Case> l_cases = {
        {"odd", {3, 1, 2}, 2, 2, ""},
        {"even", {4, 1, 3, 2}, 2.5f, 2.5f, ""},
        {"separator dropped", {5, -1e9f, 1, 3}, 3, 3, ""},
        {"every value a separator", {-1e9f, -2e9f, -1e9f}, 0, 0, ""},
        // Sorted: 5, 7, then nothing below 1e9 is left and 1e9, 3e9, 2e9 stay as the swaps left them.
        {"values from 1e9 on are never selected", {2e9f, 1e9f, 7, 3e9f, 5}, 1e9f, 1e9f, ""},
        // Equal values keep their order: the first of the smallest is taken.
        {"zeros keep their order", {-0.0f, 0.0f, 0.0f, -0.0f}, 0.0f, 0.0f, ""},
        {"zeros keep their order, odd", {0.0f, -0.0f, -0.0f}, -0.0f, -0.0f, ""},
        {"two values", {3, 4}, 3.5f, 0, SHORT.c_str()},
        {"two values, no separator test", {2, -1e9f}, -5e8f, 0, SHORT.c_str()},
        {"one value", {7}, 7, 0, SHORT.c_str()},
    };
    for (const Route l_route : {Route::FAST, Route::PLAIN}) {
        SCOPED_TRACE(l_route == Route::FAST ? "fast" : "plain");
        M.m_eRoute = l_route;
        for (const Case& c : l_cases) {
            SCOPED_TRACE(c.name);
            const int n = static_cast<int>(c.values.size());
            EXPECT_EQ(stderrOf([&] { EXPECT_EQ(bitsOf(median(c.values.data(), n, l_route)), bitsOf(c.free)); }), "");
            EXPECT_EQ(stderrOf([&] { EXPECT_EQ(bitsOf(M.median(c.values.data(), n)), bitsOf(c.member)); }),
                      c.memberReport);
        }
        // Starts at a value no call here returns, so the 0 below must come from the call with the
        // null pointer.
        float l_fResult = -1;
        EXPECT_EQ(stderrOf([&] { l_fResult = median(nullptr, 3, l_route); }), "median(), Null pointer!");
        EXPECT_EQ(l_fResult, 0.0f);
        EXPECT_EQ(stderrOf([&] { l_fResult = M.median(nullptr, 3); }), "\nWARNING: median(), Null pointer!");
        EXPECT_EQ(l_fResult, 0.0f);
        EXPECT_EQ(median(l_cases[0].values.data(), 0, l_route), 0.0f);
    }
}

// Values that exercise every rule of the sort: ties, both zeros, separators, values at and above
// 1e9 and NaN (never moved), infinities.
float awkwardValue(std::mt19937& rng) {
    // The last two entries sit close to the limits: floats are 64 apart here, so 999999936 is the
    // largest one below 1e9 and -999999872 lies two above -1e9.
    static const float SPECIAL[] = {0.0f,
                                    -0.0f,
                                    1e9f,
                                    2.5e9f,
                                    -1e9f,
                                    -3e9f,
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN(),
                                    999999936.0f,
                                    -999999872.0f};
    // The upper bound 10 of l_special is the last index of SPECIAL and has to follow its length.
    std::uniform_int_distribution<int> l_kind(0, 9), l_small(-3, 3), l_special(0, 10);
    std::uniform_real_distribution<float> l_real(-1e3f, 1e3f);
    const int k = l_kind(rng);
    // Four draws in ten give one of only seven whole numbers, which makes ties frequent even in
    // short arrays.
    if (k < 4) return static_cast<float>(l_small(rng));
    if (k < 7) return l_real(rng);
    return SPECIAL[l_special(rng)];
}

// The fast route against the plain selection sort, for both functions.
TEST(Median, FastRouteEqualsTheSelectionSortOnRandomArrays) {
    std::mt19937 l_rng(12);
    // Lengths start at three because the member answers 0 below that and could not match the free
    // function.
    std::uniform_int_distribution<int> l_length(3, 40);
    const auto l_pFast = std::make_unique<CRSSTMapping>();
    const auto l_pPlain = std::make_unique<CRSSTMapping>();
    l_pPlain->m_eRoute = Route::PLAIN;
    ASSERT_EQ(l_pFast->m_eRoute, Route::FAST);
    for (int l_iRound = 0; l_iRound < 20000; ++l_iRound) {
        std::vector<float> a(static_cast<std::size_t>(l_length(l_rng)));
        for (float& v : a) v = awkwardValue(l_rng);
        const int n = static_cast<int>(a.size());
        const float l_fExpected = median(a.data(), n, Route::PLAIN);
        // Leaves the route out, so the default argument is held to the same result.
        ASSERT_EQ(bitsOf(median(a.data(), n)), bitsOf(l_fExpected)) << "round " << l_iRound;
        ASSERT_EQ(bitsOf(median(a.data(), n, Route::FAST)), bitsOf(l_fExpected)) << "round " << l_iRound;
        ASSERT_EQ(bitsOf(l_pFast->median(a.data(), n)), bitsOf(l_fExpected)) << "round " << l_iRound;
        ASSERT_EQ(bitsOf(l_pPlain->median(a.data(), n)), bitsOf(l_fExpected)) << "round " << l_iRound;
    }
}

TEST(Median, FastRouteEqualsTheSelectionSortOnLargeArrays) {
    std::mt19937 l_rng(5);
    std::uniform_real_distribution<float> l_contrast(0.0f, 3000.0f);
    struct Case {
        const char* name;
        double share;  // of values drawn by awkwardValue instead of plain contrasts
    };
    for (const Case& c :
         {Case{"plain values", 0.0}, Case{"some awkward values", 0.02}, Case{"mostly awkward values", 0.9}}) {
        SCOPED_TRACE(c.name);
        std::bernoulli_distribution l_awkward(c.share);
        std::vector<float> a(6001);
        for (float& v : a) v = l_awkward(l_rng) ? awkwardValue(l_rng) : l_contrast(l_rng);
        // Without awkward values nothing is dropped, so 6001 elements take the single middle value
        // and 6000 the mean of two.
        for (const int n : {6001, 6000})
            EXPECT_EQ(bitsOf(median(a.data(), n)), bitsOf(median(a.data(), n, Route::PLAIN))) << n;
    }
}

}  // namespace

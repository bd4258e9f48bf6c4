#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "rsst/stage2/pellayout/m_rsst_fast_binadesum.h"
#include "test_support.h"

namespace {

using bpt::stage2::applyIncrement;
using bpt::stage2::BinadeIncrement;
using bpt::stage2::binadeOf;

double addOneByOne(double s, const std::vector<double>& terms) {
    for (const double t : terms) s = s + t;
    return s;
}

// The terms spread over the three sums and V's lanes as the colour variation spreads them: term
// k of pel i is term 3 i + k, one pel per lane, the lanes after the last pel left empty.
template <typename V>
double incrementOf(int e, const std::vector<double>& terms) {
    constexpr std::size_t N = bpt::stage2::LaneTraits<V>::COUNT;
    BinadeIncrement<3, V> l_increment(e);
    const std::size_t l_uiPels = (terms.size() + 2) / 3;
    std::vector<double> l_adPadded(terms);
    l_adPadded.resize(3 * (l_uiPels + N), 0.0);
    for (std::size_t p = 0; p < l_uiPels; p += N) {
        for (int k = 0; k < 3; ++k) {
            V t = {};
            for (std::size_t l = 0; l < N && p + l < l_uiPels; ++l) t[l] = l_adPadded[3 * (p + l) + k];
            l_increment.add(k, t);
        }
    }
    return l_increment.increment();
}

// The shortcut's answer for s and the terms: true with the sum when it takes it. Both lane widths
// must agree.
bool shortcut(double s, const std::vector<double>& terms, double& sum) {
    int e;
    if (!binadeOf(s, e)) return false;
    const double l_dTwo = incrementOf<bpt::stage2::Lanes>(e, terms);
    const double l_dFour = incrementOf<bpt::stage2::Lanes4>(e, terms);
    EXPECT_TRUE(sameBits(l_dTwo, l_dFour) || (l_dTwo != l_dTwo && l_dFour != l_dFour));
    sum = s;
    return applyIncrement(sum, e, l_dTwo);
}

TEST(BinadeSum, BinadeOfPositiveNormalNumbers) {
    int e = 0;
    ASSERT_TRUE(binadeOf(1.0, e));
    EXPECT_EQ(e, 0);
    ASSERT_TRUE(binadeOf(3.999, e));
    EXPECT_EQ(e, 1);
    ASSERT_TRUE(binadeOf(std::ldexp(1.0, -700), e));
    EXPECT_EQ(e, -700);
    ASSERT_TRUE(binadeOf(std::nextafter(1024.0, 0.0), e));
    EXPECT_EQ(e, 9);
    for (const double s : {0.0, -0.0, -2.0, std::numeric_limits<double>::denorm_min(), std::ldexp(1.0, -1000),
                           std::ldexp(1.0, 1010), HUGE_VAL, std::nan("")}) {
        SCOPED_TRACE(s);
        EXPECT_FALSE(binadeOf(s, e));
    }
}

// Random sums in several binades, with terms from far below the grid step up to the binade
// itself, runs of equal terms and exact halves of the grid step mixed in: wherever the shortcut
// takes a sum, it gives the additions' bits, and it takes most of those that stay in the binade.
TEST(BinadeSum, ShortcutGivesTheBitsOfTheAdditionsOneByOne) {
    std::mt19937_64 l_rng(20240601);
    std::uniform_real_distribution<double> l_unit(0.0, 1.0);
    std::uniform_int_distribution<int> l_count(1, 40), l_below(1, 70), l_kind(0, 29);
    unsigned l_uiTaken = 0, l_uiStaying = 0, l_uiStayingTaken = 0;
    for (int l_iTrial = 0; l_iTrial < 20000; ++l_iTrial) {
        const int e = std::vector<int>{-30, 0, 17, 40}[l_iTrial % 4];
        const double s = std::ldexp(1.0 + l_unit(l_rng), e);
        const double h = std::ldexp(1.0, e - 53);
        std::vector<double> l_adTerms(static_cast<std::size_t>(l_count(l_rng)));
        const int l_iBelow = l_below(l_rng);
        for (double& t : l_adTerms) {
            switch (l_kind(l_rng)) {
                case 0: t = 0.0; break;
                case 1: t = h * static_cast<double>(2 * (l_rng() % 1000) + 1); break;  // a tie
                case 2: t = h * static_cast<double>(2 * (l_rng() % 1000)); break;      // on the grid
                default: t = std::ldexp(l_unit(l_rng), e - l_iBelow); break;
            }
        }
        const double l_dOneByOne = addOneByOne(s, l_adTerms);
        double l_dSum = 0;
        const bool l_bTaken = shortcut(s, l_adTerms, l_dSum);
        if (l_bTaken) {
            ++l_uiTaken;
            ASSERT_TRUE(sameBits(l_dSum, l_dOneByOne)) << "trial " << l_iTrial;
        }
        bool l_bTie = false;
        for (const double t : l_adTerms) l_bTie = l_bTie || std::fmod(t, 2 * h) == h;
        if (!l_bTie && l_dOneByOne < std::ldexp(1.0, e + 1)) {
            ++l_uiStaying;
            if (l_bTaken) ++l_uiStayingTaken;
        }
    }
    EXPECT_GT(l_uiTaken, 5000u);
    EXPECT_EQ(l_uiStayingTaken, l_uiStaying) << "a sum without ties that stays in its binade was refused";
}

// Half a grid step rounds to the even neighbour: up from an odd running sum, down from an even
// one. The shortcut cannot tell them apart and refuses both.
TEST(BinadeSum, HalfAGridStepIsRefused) {
    const double l_dEven = 1.0, l_dOdd = std::nextafter(1.0, 2.0);
    const std::vector<double> l_adTerms{0.25, std::ldexp(1.0, -53)};
    ASSERT_TRUE(sameBits(addOneByOne(l_dEven, l_adTerms), 1.25));
    ASSERT_FALSE(sameBits(addOneByOne(l_dOdd, l_adTerms), l_dOdd + 0.25));
    double l_dSum;
    EXPECT_FALSE(shortcut(l_dEven, l_adTerms, l_dSum));
    EXPECT_FALSE(shortcut(l_dOdd, l_adTerms, l_dSum));
    EXPECT_TRUE(shortcut(l_dOdd, {0.25, std::ldexp(1.0, -54)}, l_dSum));
    EXPECT_TRUE(sameBits(l_dSum, addOneByOne(l_dOdd, {0.25, std::ldexp(1.0, -54)})));
}

TEST(BinadeSum, SumsThatLeaveTheBinadeAreRefused) {
    const double s = std::nextafter(2.0, 0.0);  // the last double of the binade of 1
    double l_dSum;
    EXPECT_FALSE(shortcut(s, {std::ldexp(1.0, -52)}, l_dSum));
    EXPECT_FALSE(shortcut(1.5, {0.25, 0.25}, l_dSum));
    EXPECT_FALSE(shortcut(1.0, {1.0}, l_dSum));             // one term as large as the binade
    EXPECT_FALSE(shortcut(1.0, {0.6, 0.6, -0.0}, l_dSum));  // the increments alone reach 2^e
    ASSERT_TRUE(shortcut(1.5, {0.25, 0.125}, l_dSum));
    EXPECT_EQ(l_dSum, 1.875);
}

TEST(BinadeSum, TermsThatAreNotNumbersAreRefused) {
    double l_dSum;
    EXPECT_FALSE(shortcut(1.0, {0.5, std::nan("")}, l_dSum));
    EXPECT_FALSE(shortcut(1.0, {HUGE_VAL, 0.0}, l_dSum));
    const double l_dRefused = std::nan("");
    double s = 1.0;
    EXPECT_FALSE(applyIncrement(s, 0, l_dRefused));
    EXPECT_EQ(s, 1.0);
}

}  // namespace

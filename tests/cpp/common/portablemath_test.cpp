/*
 * Compares the exp, log and pow of bpt::math with references of differing strictness. exp and log
 * may differ slightly from the C library, whereas pow must match its expected double exactly. The
 * pow tests take their references from a table of special cases, from operations that round
 * correctly themselves, and from long double products. Random arguments come from fixed seeds, so
 * a run repeats its draws with the same standard library.
 */
#include "common/portablemath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

TEST(PortableMath, ExpAndLogAgreeWithTheCLibrary) {
    const double l_adPoints[] = {-699.0, -45.3, -10.0, -1.0,     -0.34657, -1e-9, 0.0,
                                 1e-9,   0.5,   1.0,   2.302585, 17.7,     300.0};
    for (const double x : l_adPoints) {
        SCOPED_TRACE(x);
        // The results run from about 1e-304 to 1e130, so the ratio is tested: an absolute
        // tolerance would pass anything at the small end and be too strict at the large one.
        EXPECT_NEAR(bpt::math::exp(x) / std::exp(x), 1.0, 1e-14);
    }
    const double l_adPositive[] = {1e-300, 1e-9,      0.1, 0.5,  0.70710678, 0.7071068,
                                   1.0,    1.0000001, 2.0, 10.0, 12345.678,  1e200};
    for (const double x : l_adPositive) {
        SCOPED_TRACE(x);
        // The tolerance is absolute while the logarithm is below 1 in size, since log(1) is 0 and
        // allows no relative error, and relative above that: for 1e200, whose logarithm is about
        // 460.5, it is 4.6e-12.
        EXPECT_NEAR(bpt::math::log(x), std::log(x), 1e-14 * std::max(1.0, std::fabs(std::log(x))));
    }
}

// These limits are finite where std::exp and std::log would give infinity or NaN: e^800 is near
// 1e347, beyond a double, yet the result is 1e300, and log gives -1e300 for zero and negative
// arguments alike.
TEST(PortableMath, OutOfRangeArgumentsGiveTheirLimits) {
    EXPECT_EQ(bpt::math::exp(-800.0), 0.0);
    EXPECT_EQ(bpt::math::exp(800.0), 1e300);
    EXPECT_EQ(bpt::math::log(0.0), -1e300);
    EXPECT_EQ(bpt::math::log(-3.0), -1e300);
}

TEST(PortableMath, LogPassesNaNAndInfinity) {
    const double l_dInfinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(bpt::math::log(l_dInfinity), l_dInfinity);
    EXPECT_TRUE(std::isnan(bpt::math::log(std::numeric_limits<double>::quiet_NaN())));
}

namespace {

struct PowerCase {
    double x, y, expected;
};

// Plain equality would fail for two NaNs and would take -0.0 for 0.0, yet the table tells both
// apart: -0.0 cubed is -0.0, while its square is 0.0.
bool sameDouble(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

}  // namespace

// The special values of the C standard, and results that are doubles exactly.
TEST(PortablePower, SpecialAndExactCases) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Some rows rest on rounding. 2^-1075 lies halfway between 0 and the smallest subnormal,
    // 2^-1074, and the tie goes to the even 0. The double -0.1 is not exactly a tenth, but 1024
    // raised to it is so close to 0.5 that it rounds there. 1e300 is an even whole number, as all
    // doubles of that size are, so -1 raised to it is 1.
    const PowerCase l_aCases[] = {{nan, 0.0, 1.0},
                                  {1.0, nan, 1.0},
                                  {-1.0, inf, 1.0},
                                  {-1.0, -inf, 1.0},
                                  {-1.0, 1e300, 1.0},
                                  {-1.0, 7.0, -1.0},
                                  {0.5, inf, 0.0},
                                  {0.5, -inf, inf},
                                  {3.0, inf, inf},
                                  {3.0, -inf, 0.0},
                                  {0.0, 3.0, 0.0},
                                  {-0.0, 3.0, -0.0},
                                  {-0.0, 2.0, 0.0},
                                  {-0.0, 0.5, 0.0},
                                  {0.0, -1.0, inf},
                                  {-0.0, -1.0, -inf},
                                  {-0.0, -2.0, inf},
                                  {inf, 0.5, inf},
                                  {inf, -2.0, 0.0},
                                  {-inf, 3.0, -inf},
                                  {-inf, 0.5, inf},
                                  {-inf, -3.0, -0.0},
                                  {-inf, -0.5, 0.0},
                                  {-8.0, 1.0 / 3, nan},
                                  {2.0, nan, nan},
                                  {nan, 2.0, nan},
                                  {2.0, 1e300, inf},
                                  {0.5, 1e300, 0.0},
                                  {2.0, -1e300, 0.0},
                                  {1.0000001, 1e30, inf},
                                  {4.0, 0.5, 2.0},
                                  {2.0, -3.0, 0.125},
                                  {9.0, 1.5, 27.0},
                                  {1.5, 4.0, 5.0625},
                                  {-1.5, 3.0, -3.375},
                                  {10.0, 2.0, 100.0},
                                  {0.0625, 0.25, 0.5},
                                  {1024.0, -0.1, 0.5},
                                  {2.0, 1023.0, 0x1p1023},
                                  {2.0, 1024.0, inf},
                                  {2.0, -1074.0, 0x1p-1074},
                                  {2.0, -1075.0, 0.0},
                                  {0x1p-1074, 0.5, 0x1p-537},
                                  {0x1p-600, 2.0, 0.0},
                                  {0x1p-300, 3.0, 0x1p-900},
                                  {0x1p-268, 4.0, 0x1p-1072},
                                  {-3.0, 4.0, 81.0},
                                  {7.0, 3.0, 343.0}};
    for (const PowerCase& c : l_aCases) {
        SCOPED_TRACE(testing::Message() << "pow(" << c.x << ", " << c.y << ")");
        EXPECT_PRED2(sameDouble, bpt::math::pow(c.x, c.y), c.expected);
    }
}

// Oracles that round correctly themselves: the square root and the division, over many binades
// (subnormal and huge arguments included), and a power with few bits that is exact.
TEST(PortablePower, RoundsAsTheSquareRootAndTheReciprocal) {
    std::mt19937_64 l_random(2024);
    std::uniform_real_distribution<double> l_mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> l_exponent(-1074, 1023);
    for (int i = 0; i < 200000; ++i) {
        const double x = std::ldexp(l_mantissa(l_random), l_exponent(l_random));
        if (x == 0 || std::isinf(x)) continue;
        ASSERT_EQ(bpt::math::pow(x, 0.5), std::sqrt(x)) << std::hexfloat << x;
        // Between these bounds the reciprocal is a normal double too, so neither side of the
        // comparison is subnormal or overflows.
        if (x > 0x1p-1022 && x < 0x1p1022) {
            ASSERT_EQ(bpt::math::pow(x, -1.0), 1.0 / x) << std::hexfloat << x;
        }
        // The floor leaves a whole number of 17 bits, so m * m needs at most 34 bits and m * m * m
        // at most 51, which fit the 53 of a double without rounding. Dividing the exponent by 4
        // limits it to -268 to 255, which keeps the cube within the normal range.
        const double m = std::ldexp(std::floor(l_mantissa(l_random) * 65536), l_exponent(l_random) / 4);
        ASSERT_EQ(bpt::math::pow(m * m, 1.5), m * m * m) << std::hexfloat << m;
    }
}

// x^3 and x^4 are rounded once: against long double products (64 bits or more), where those
// leave no doubt, with subnormal and overflowing results among them.
TEST(PortablePower, SmallWholePowersRoundCorrectly) {
    volatile long double l_dProbe = 1.0L;
    // 2^-63 is the last place of a 64-bit significand at 1, so the sum stays 1 if the arithmetic
    // really rounds to fewer bits, whatever digits claims. The volatile makes the addition happen
    // at run time.
    if (std::numeric_limits<long double>::digits < 64 || l_dProbe + 0x1p-63L == 1.0L) {
        GTEST_SKIP() << "long double has no 64-bit arithmetic here";
    }
    std::mt19937_64 l_random(4);
    std::uniform_real_distribution<double> l_mantissa(1.0, 2.0);
    // With exponents up to 300 either way the cube stays normal, but the fourth power leaves the
    // range of a double at both ends: from 2^256 on it overflows.
    std::uniform_int_distribution<int> l_exponent(-300, 300);
    int l_iChecked = 0;
    for (int i = 0; i < 300000; ++i) {
        const double x = (i % 2 ? -1 : 1) * std::ldexp(l_mantissa(l_random), l_exponent(l_random));
        for (const int n : {3, 4}) {
            const long double l_dX = x;
            const long double l_dExact = n == 3 ? l_dX * l_dX * l_dX : (l_dX * l_dX) * (l_dX * l_dX);
            const double l_dNearest = static_cast<double>(l_dExact);
            // An infinite or zero result has no last place to measure the distance in, so it is
            // left out.
            if (std::isinf(l_dNearest) || l_dNearest == 0) continue;
            // the distance of the estimate from the midpoint, in units of the double's last place
            const long double l_dUnit = std::nextafter(std::fabs(l_dNearest), 0.0) - std::fabs(l_dNearest);
            const long double l_dOff = std::fabs((l_dExact - l_dNearest) / l_dUnit);
            // The long double product is itself rounded, with an error of a few 2048ths of the
            // double's last place. Within 0.01 of a midpoint that could tip the reference to the
            // wrong neighbour, so such cases are skipped.
            if (std::fabs(l_dOff - 0.5L) < 0.01L) continue;
            ++l_iChecked;
            ASSERT_EQ(bpt::math::pow(x, n), l_dNearest) << std::hexfloat << x << " ^ " << n;
        }
    }
    // The loop makes 600000 candidates; this floor keeps the test from passing because the skips
    // above left too few comparisons.
    EXPECT_GT(l_iChecked, 500000);
}

#include "common/portablemath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

TEST(PortableMath, ExpAndLogAgreeWithTheCLibrary) {
    const double l_adPoints[] = {-699.0, -45.3, -10.0, -1.0,     -0.34657, -1e-9, 0.0,
                                 1e-9,   0.5,   1.0,   2.302585, 17.7,     300.0};
    for (const double x : l_adPoints) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(bpt::math::exp(x) / std::exp(x), 1.0, 1e-14);
    }
    const double l_adPositive[] = {1e-300, 1e-9,      0.1, 0.5,  0.70710678, 0.7071068,
                                   1.0,    1.0000001, 2.0, 10.0, 12345.678,  1e200};
    for (const double x : l_adPositive) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(bpt::math::log(x), std::log(x), 1e-14 * std::max(1.0, std::fabs(std::log(x))));
    }
}

TEST(PortableMath, OutOfRangeArgumentsGiveTheirLimits) {
    EXPECT_EQ(bpt::math::exp(-800.0), 0.0);
    EXPECT_EQ(bpt::math::exp(800.0), 1e300);
    EXPECT_EQ(bpt::math::log(0.0), -1e300);
    EXPECT_EQ(bpt::math::log(-3.0), -1e300);
}

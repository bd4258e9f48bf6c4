#include "common/portablemath.h"

#include <cmath>

namespace bpt::math {

namespace {

constexpr double LN2_HIGH = 6.93147180369123816490e-01;  // ln 2 in two parts, the first exact
constexpr double LN2_LOW = 1.90821492927058770002e-10;   // in few bits so that k * LN2_HIGH is exact
constexpr double INVERSE_FACTORIALS[14] = {
    1.0,        1.0,         1.0 / 2,      1.0 / 6,       1.0 / 24,       1.0 / 120,       1.0 / 720,
    1.0 / 5040, 1.0 / 40320, 1.0 / 362880, 1.0 / 3628800, 1.0 / 39916800, 1.0 / 479001600, 1.0 / 6227020800.0};
constexpr double INV_LN2 = 1.44269504088896338700e+00;

}  // namespace

double exp(double x) {
    if (x < -700.0) return 0.0;
    if (x > 700.0) return 1e300;
    // x = k ln 2 + r with |r| <= ln 2 / 2; e^r by its Taylor series, then scaled by 2^k exactly.
    const double k = std::nearbyint(x * INV_LN2);
    const double r = (x - k * LN2_HIGH) - k * LN2_LOW;
    double l_dSum = INVERSE_FACTORIALS[13];  // the series to r^13 by Horner's rule
    for (int n = 12; n >= 0; --n) l_dSum = l_dSum * r + INVERSE_FACTORIALS[n];
    return std::ldexp(l_dSum, static_cast<int>(k));
}

double log(double x) {
    if (x != x || x > 1.7976931348623157e308) return x;  // NaN and +infinity, as the C library's
    if (!(x > 0.0)) return -1e300;
    // x = m 2^e with m in [sqrt(1/2), sqrt(2)); log m = 2 atanh(s), s = (m - 1) / (m + 1).
    int e = 0;
    double m = std::frexp(x, &e);
    if (m < 0.70710678118654752440) {
        m *= 2.0;
        --e;
    }
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double l_dPower = s, l_dSum = 0.0;
    for (int n = 1; n <= 41; n += 2) {
        l_dSum += l_dPower / n;
        l_dPower *= s2;
    }
    return 2.0 * l_dSum + e * LN2_HIGH + e * LN2_LOW;
}

}  // namespace bpt::math

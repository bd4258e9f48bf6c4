// The power x^y of portablemath.h: double-double arithmetic (each value an unevaluated sum of two
// doubles), built from IEEE additions, multiplications and divisions alone, which every processor
// and compiler rounds alike when nothing contracts them (-ffp-contract=off).
//
// x^y = e^(y log x). log x = k ln 2 + log(1 / invc) + log(1 + r), with invc a short reciprocal
// of the nearest of 94 points and r = m invc - 1 exact; e^t = 2^q 2^(j / 128) e^r with
// |r| <= ln 2 / 256. Both series run in double-double, the small terms in double. The relative
// error of the sum before its rounding is below 2^-95 for |y log x| <= 1, and below
// |y log x| 2^-95 beyond: the result is x^y rounded to the nearest double unless x^y lies that
// close to the midpoint between two doubles (a result in the subnormal range may be one unit
// off then, too). Whole exponents up to 4 are computed exactly in integers and always rounded
// correctly.
#include <cstdint>
#include <cstring>

#include "common/portablemath.h"

namespace bpt::math {

namespace {

std::uint64_t bitsOf(double x) {
    std::uint64_t l_uiBits;
    std::memcpy(&l_uiBits, &x, sizeof l_uiBits);
    return l_uiBits;
}

double fromBits(std::uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// x 2^n rounded once, for |x| below 2^60 and n from -2000 on: before the last factor, every step
// is exact.
double scaleByPowerOfTwo(double x, int n) {
    const auto l_power = [](int k) { return fromBits(static_cast<std::uint64_t>(1023 + k) << 52); };
    while (n > 1023) {
        x *= l_power(1023);
        n -= 1023;
    }
    if (n < -1022) return (x * l_power(n + 1000)) * l_power(-1000);
    return x * l_power(n);
}

struct DD {
    double hi, lo;  // value hi + lo, |lo| at most half a unit in the last place of hi
};

DD twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return DD{s, (a - (s - bb)) + (b - bb)};
}

DD fastTwoSum(double a, double b) {  // |a| >= |b|, or a == 0
    const double s = a + b;
    return DD{s, b - (s - a)};
}

// Veltkamp's split: hi holds the upper 26 bits of a, lo the rest (|a| below 2^995).
void split(double a, double& hi, double& lo) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    hi = c - (c - a);
    lo = a - hi;
}

DD twoProduct(double a, double b) {  // a * b exactly, by Dekker's product
    const double p = a * b;
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    return DD{p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

DD add(DD a, DD b) {
    DD s = twoSum(a.hi, b.hi);
    const DD t = twoSum(a.lo, b.lo);
    s.lo += t.hi;
    s = fastTwoSum(s.hi, s.lo);
    s.lo += t.lo;
    return fastTwoSum(s.hi, s.lo);
}

// Cheaper, for the first pass: the error is relative to the larger operand, not to the sum.
DD quickAdd(DD a, DD b) {
    DD s = twoSum(a.hi, b.hi);
    s.lo += a.lo + b.lo;
    return fastTwoSum(s.hi, s.lo);
}

DD mul(DD a, DD b) {
    DD p = twoProduct(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fastTwoSum(p.hi, p.lo);
}

DD mul(DD a, double b) {
    DD p = twoProduct(a.hi, b);
    p.lo += a.lo * b;
    return fastTwoSum(p.hi, p.lo);
}

DD div(DD a, DD b) {
    const double q1 = a.hi / b.hi;
    DD r = add(a, mul(b, -q1));
    const double q2 = r.hi / b.hi;
    r = add(r, mul(b, -q2));
    const double q3 = r.hi / b.hi;
    return add(fastTwoSum(q1, q2), DD{q3, 0.0});
}

// The nearest integer to x, |x| < 2^51, in the rounding of every IEEE machine.
double nearestInteger(double x) {
    constexpr double SHIFT = 6755399441055744.0;  // 1.5 * 2^52
    return (x + SHIFT) - SHIFT;
}

constexpr DD LN2{0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr double INV_LN2_128 = 0x1.71547652b82fep+7;  // 128 / ln 2
constexpr double SQRT2 = 0x1.6a09e667f3bcdp+0;
constexpr double LOG_START = 0.6875;  // the reciprocals cover [0.6875, 1.421875) in steps of 1/128
constexpr int LOG_POINTS = 94;

// log w for w in [1/2, 2] by 2 atanh(s), s = (w - 1) / (w + 1), all in double-double: for the
// tables only, once.
DD slowLog(double w) {
    const DD s = div(twoSum(w, -1.0), twoSum(w, 1.0));
    const DD s2 = mul(s, s);
    DD l_sum{0.0, 0.0};
    for (int n = 61; n >= 1; n -= 2) l_sum = add(mul(l_sum, s2), div(DD{1.0, 0.0}, DD{static_cast<double>(n), 0.0}));
    return mul(mul(l_sum, s), 2.0);
}

// e^a for |a| <= 1 by its Taylor series in double-double: for the tables only, once.
DD slowExp(DD a) {
    DD l_sum{1.0, 0.0};
    for (int n = 40; n >= 1; --n) l_sum = add(div(mul(l_sum, a), DD{static_cast<double>(n), 0.0}), DD{1.0, 0.0});
    return l_sum;
}

struct Tables {
    double invc[LOG_POINTS];  // about 1 / c for the midpoint c of step i, in 20 binary places
    DD logc[LOG_POINTS];      // log(1 / invc)
    DD exp2[128];             // 2^(j / 128)
    double ln2Part[3];        // ln 2 / 128 = sum of the parts; the first two in 35 bits
    DD third, fifth, sixth, twentyFourth;
    Tables() {
        third = div(DD{1.0, 0.0}, DD{3.0, 0.0});
        fifth = div(DD{1.0, 0.0}, DD{5.0, 0.0});
        sixth = div(DD{1.0, 0.0}, DD{6.0, 0.0});
        twentyFourth = div(DD{1.0, 0.0}, DD{24.0, 0.0});
        for (int i = 0; i < LOG_POINTS; ++i) {
            const double c = LOG_START + (i + 0.5) / 128;
            invc[i] = nearestInteger(1048576.0 / c) / 1048576.0;
            const DD l_log = slowLog(invc[i]);
            logc[i] = DD{-l_log.hi, -l_log.lo};
        }
        for (int j = 0; j < 128; ++j) exp2[j] = slowExp(mul(LN2, j / 128.0));
        const double l_dMask = fromBits(bitsOf(LN2.hi) & ~((std::uint64_t{1} << 18) - 1));
        DD l_rest = add(DD{LN2.hi - l_dMask, 0.0}, DD{LN2.lo, 0.0});
        const double l_dSecond = fromBits(bitsOf(l_rest.hi) & ~((std::uint64_t{1} << 18) - 1));
        l_rest = add(l_rest, DD{-l_dSecond, 0.0});
        ln2Part[0] = l_dMask / 128;
        ln2Part[1] = l_dSecond / 128;
        ln2Part[2] = l_rest.hi / 128;
    }
};

const Tables& tables() {
    static const Tables l_tables;
    return l_tables;
}

// x = 2^e c (1 + r) with c = 1 / invc of step i: r exact, |r| < 2^-7.4.
struct LogReduction {
    int e, i;
    DD r;
};

LogReduction reduceForLog(double x, const Tables& T) {
    const std::uint64_t l_uiBits = bitsOf(x);
    LogReduction l_red;
    l_red.e = static_cast<int>(l_uiBits >> 52) - 1023;
    double m = fromBits((l_uiBits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1023} << 52));
    if (m > SQRT2) {
        m *= 0.5;
        ++l_red.e;
    }
    l_red.i = static_cast<int>((m - LOG_START) * 128);
    const double invc = T.invc[l_red.i];
    // r = m invc - 1 exactly: m in a part of 32 bits and one of 21, invc in 21 bits.
    const double l_dHigh = fromBits(bitsOf(m) & ~((std::uint64_t{1} << 21) - 1));
    l_red.r = twoSum(l_dHigh * invc - 1.0, (m - l_dHigh) * invc);
    return l_red;
}

// log x for a positive normal x, to about 2^-100 absolute.
DD accurateLog(double x, const Tables& T) {
    const LogReduction l_red = reduceForLog(x, T);
    const DD& r = l_red.r;
    const int e = l_red.e, i = l_red.i;
    // log(1 + r) = r - r^2/2 + r^3/3 - ..., |r| < 2^-7.4: to r^14, the terms from r^7 in double.
    double l_dTail = 1.0 / 14;
    for (int n = 13; n >= 7; --n) l_dTail = l_dTail * -r.hi + 1.0 / n;
    DD p{l_dTail * r.hi, 0.0};  // the sum from -r^7/7 on, over r^5
    const DD COEFFICIENTS[6] = {{1.0, 0.0}, {-0.5, 0.0}, T.third, {-0.25, 0.0}, T.fifth, {-T.sixth.hi, -T.sixth.lo}};
    p = add(p, COEFFICIENTS[5]);
    for (int n = 4; n >= 0; --n) p = add(mul(p, r), COEFFICIENTS[n]);
    p = mul(p, r);
    const DD l_power = add(twoProduct(e, LN2.hi), DD{e * LN2.lo, 0.0});
    return add(add(l_power, T.logc[i]), p);
}

// log x to about 2^-76 absolute: the series to r^10, from r^3 on in double.
DD fastLog(double x, const Tables& T) {
    const LogReduction l_red = reduceForLog(x, T);
    const double r = l_red.r.hi;
    static constexpr double COEFFICIENTS[7] = {1.0 / 9, -1.0 / 8, 1.0 / 7, -1.0 / 6, 1.0 / 5, -1.0 / 4, 1.0 / 3};
    double l_dTail = -1.0 / 10;
    for (const double c : COEFFICIENTS) l_dTail = l_dTail * r + c;
    DD l_square = twoProduct(r, r);
    l_square.lo += 2 * r * l_red.r.lo;
    const DD l_power = quickAdd(twoProduct(l_red.e, LN2.hi), DD{l_red.e * LN2.lo, 0.0});
    DD l_sum =
        quickAdd(quickAdd(quickAdd(l_power, T.logc[l_red.i]), l_red.r), DD{-0.5 * l_square.hi, -0.5 * l_square.lo});
    return fastTwoSum(l_sum.hi, l_sum.lo + l_dTail * (r * l_square.hi));
}

// t = k ln 2 / 128 + r with |r| <= ln 2 / 256 nearly, k = 128 q + j; q is returned.
DD reduceForExp(DD t, const Tables& T, int& q, int& j) {
    const double kd = nearestInteger(t.hi * INV_LN2_128);
    const std::int64_t k = static_cast<std::int64_t>(kd);
    j = static_cast<int>(k & 127);
    q = static_cast<int>((k - j) / 128);
    const DD r = twoSum(t.hi - kd * T.ln2Part[0], -kd * T.ln2Part[1]);
    return fastTwoSum(r.hi, r.lo + (t.lo - kd * T.ln2Part[2]));
}

// e^r to about 2^-80 relative: the series to r^7, from r^3 on in double; times 2^(j / 128).
DD fastExp(DD t, const Tables& T, int& q) {
    int j = 0;
    const DD r = reduceForExp(t, T, q, j);
    double l_dTail = 1.0 / 5040;
    static constexpr double INVERSE_FACTORIALS[4] = {1.0 / 720, 1.0 / 120, 1.0 / 24, 1.0 / 6};
    for (const double f : INVERSE_FACTORIALS) l_dTail = l_dTail * r.hi + f;
    DD l_square = twoProduct(r.hi, r.hi);
    l_square.lo += 2 * r.hi * r.lo;
    DD l_sum = quickAdd(quickAdd(DD{1.0, 0.0}, r), DD{0.5 * l_square.hi, 0.5 * l_square.lo});
    l_sum = fastTwoSum(l_sum.hi, l_sum.lo + l_dTail * (r.hi * l_square.hi));
    return mul(T.exp2[j], l_sum);
}

// e^t as a double-double 2^q (hi + lo) with hi + lo in [1/2, 2], for |t.hi| < 746.
DD accurateExp(DD t, const Tables& T, int& q) {
    int j = 0;
    const DD r = reduceForExp(t, T, q, j);
    // e^r = 1 + r + r^2/2 + ..., |r| < 2^-8.4: to r^10, the terms from r^5 in double.
    double l_dTail = 1.0 / 3628800;
    static constexpr double INVERSE_FACTORIALS[5] = {1.0 / 362880, 1.0 / 40320, 1.0 / 5040, 1.0 / 720, 1.0 / 120};
    for (const double f : INVERSE_FACTORIALS) l_dTail = l_dTail * r.hi + f;
    DD p{l_dTail, 0.0};
    const DD COEFFICIENTS[5] = {{1.0, 0.0}, {1.0, 0.0}, {0.5, 0.0}, T.sixth, T.twentyFourth};
    for (int n = 4; n >= 0; --n) p = add(mul(p, r), COEFFICIENTS[n]);
    return mul(T.exp2[j], p);
}

// 2^q (hi + lo) rounded to the nearest double, if the relative error bound of hi + lo leaves no
// doubt; false otherwise.
bool roundIfClear(DD value, int q, double error, double& result) {
    const double l_dError = error * value.hi;
    const double l_dLow = value.hi + (value.lo - l_dError);
    if (l_dLow != value.hi + (value.lo + l_dError)) return false;
    result = scaleByPowerOfTwo(l_dLow, q);
    if (result >= 0x1p-1022) return true;  // normal: the scaling was exact
    // Subnormal: the low part joins before the one rounding to the coarser grid.
    const double l_dCoarse = scaleByPowerOfTwo(value.hi, q);
    const double l_dRest = (value.hi - scaleByPowerOfTwo(l_dCoarse, -q)) + value.lo;
    result = l_dCoarse + scaleByPowerOfTwo(l_dRest, q);
    return true;
}

// The general case: x positive and finite, y finite with |y| < 2^64, not one of the exact cases.
// First to about 2^-72 relative; where that leaves the rounding in doubt, to about 2^-100.
double positivePower(double x, double y) {
    const Tables& T = tables();
    int l_iScale = 0;
    if (x < 0x1p-1022) {  // subnormal: scaled into the normal range, its logarithm corrected
        x *= 0x1p54;
        l_iScale = -54;
    }
    const double l_dAbsY = y < 0 ? -y : y;
    for (int l_iPass = 0; l_iPass < 2; ++l_iPass) {
        DD l_log = l_iPass == 0 ? fastLog(x, T) : accurateLog(x, T);
        if (l_iScale != 0) l_log = add(l_log, mul(LN2, static_cast<double>(l_iScale)));
        const DD t = mul(l_log, y);
        if (t.hi > 709.8) return fromBits(std::uint64_t{0x7ff} << 52);  // above the largest double
        if (t.hi < -745.2) return 0.0;                                  // below half the smallest
        int q = 0;
        const DD l_value = l_iPass == 0 ? fastExp(t, T, q) : accurateExp(t, T, q);
        const double l_dWeight = 1 + l_dAbsY + (t.hi < 0 ? -t.hi : t.hi);
        double l_dResult = 0;
        if (roundIfClear(l_value, q, l_dWeight * (l_iPass == 0 ? 0x1p-70 : 0x1p-95), l_dResult)) return l_dResult;
        if (l_iPass == 1) {  // within the error of a midpoint: the nearest to the estimate
            roundIfClear(l_value, q, 0.0, l_dResult);
            return l_dResult;
        }
    }
    return 0.0;  // not reached
}

// Whether y is a whole number, and whether it is odd.
bool isWhole(double y) {
    const double a = y < 0 ? -y : y;
    return a >= 0x1p52 || nearestInteger(a) == a;
}

bool isOdd(double y) {
    const double a = y < 0 ? -y : y;
    return a < 0x1p53 && isWhole(a) && !isWhole(a * 0.5);
}

// |x|^n for a finite nonzero x and n = 3 or 4, exactly in integers, rounded once to nearest even.
double smallWholePower(double x, int n) {
    std::uint64_t l_uiBits = bitsOf(x) & ~(std::uint64_t{1} << 63);
    int l_iExponent = static_cast<int>(l_uiBits >> 52);
    std::uint64_t l_uiMantissa = l_uiBits & ((std::uint64_t{1} << 52) - 1);
    if (l_iExponent == 0) {
        l_iExponent = 1;  // subnormal: no hidden bit
    } else {
        l_uiMantissa |= std::uint64_t{1} << 52;
    }
    const int l_iUnit = l_iExponent - 1075;      // |x| = mantissa 2^unit
    std::uint64_t l_auiLimbs[4] = {1, 0, 0, 0};  // the product, 64 bits a limb, lowest first
    for (int step = 0; step < n; ++step) {
        __extension__ typedef unsigned __int128 Wide;
        Wide l_uCarry = 0;
        for (std::uint64_t& l_uiLimb : l_auiLimbs) {
            l_uCarry += static_cast<Wide>(l_uiLimb) * l_uiMantissa;
            l_uiLimb = static_cast<std::uint64_t>(l_uCarry);
            l_uCarry >>= 64;
        }
    }
    int l_iLength = 0;  // bit length of the product
    for (int i = 3; i >= 0 && l_iLength == 0; --i)
        if (l_auiLimbs[i] != 0) l_iLength = 64 * i + 64 - __builtin_clzll(l_auiLimbs[i]);
    const int l_iUnitOfProduct = n * l_iUnit;  // |x|^n = product 2^(n unit)
    // Keep 53 bits, fewer where the result is subnormal (its last place is 2^-1074).
    int l_iDrop = l_iLength - 53;
    if (l_iUnitOfProduct + l_iDrop < -1074) l_iDrop = -1074 - l_iUnitOfProduct;
    if (l_iDrop <= 0) return scaleByPowerOfTwo(static_cast<double>(l_auiLimbs[0]), l_iUnitOfProduct);
    if (l_iDrop > l_iLength) return 0.0;  // below half the smallest subnormal
    auto bit = [&](int i) { return (l_auiLimbs[i / 64] >> (i % 64)) & 1u; };
    std::uint64_t l_uiKept = 0;
    for (int i = l_iLength - 1; i >= l_iDrop; --i) l_uiKept = l_uiKept << 1 | bit(i);
    const bool l_bHalf = bit(l_iDrop - 1) != 0;
    bool l_bBelowHalf = false;  // any bit set below the half
    for (int i = 0; i < l_iDrop - 1 && !l_bBelowHalf; ++i) l_bBelowHalf = bit(i) != 0;
    if (l_bHalf && (l_bBelowHalf || (l_uiKept & 1u) != 0)) ++l_uiKept;
    return scaleByPowerOfTwo(static_cast<double>(l_uiKept), l_iUnitOfProduct + l_iDrop);
}

}  // namespace

double pow(double x, double y) {
    const double l_dInfinity = fromBits(std::uint64_t{0x7ff} << 52);
    if (y == 0 || x == 1) return 1.0;
    if (x != x || y != y) return x + y;  // NaN
    const double a = x < 0 ? -x : x;
    if (a == 1 && isWhole(y)) return isOdd(y) ? x : 1.0;
    const double l_dAbsY = y < 0 ? -y : y;
    if (l_dAbsY == l_dInfinity) {
        if (a == 1) return 1.0;
        return (a < 1) == (y < 0) ? l_dInfinity : 0.0;
    }
    const bool l_bOdd = isOdd(y);
    const bool l_bNegativeResult = (bitsOf(x) >> 63) != 0 && l_bOdd;  // -0 and -inf included
    double l_dResult;
    if (a == 0) {
        l_dResult = y < 0 ? l_dInfinity : 0.0;
    } else if (a == l_dInfinity) {
        l_dResult = y < 0 ? 0.0 : l_dInfinity;
    } else if (x < 0 && !isWhole(y)) {
        return (x - x) / (x - x);  // NaN
    } else if (y == 1) {
        l_dResult = a;
    } else if (y == 2) {
        l_dResult = a * a;
    } else if (y == 3 || y == 4) {
        l_dResult = smallWholePower(a, static_cast<int>(y));
    } else if (l_dAbsY >= 0x1p64) {  // |y log a| above 2^11: no double in range
        l_dResult = (a < 1) == (y > 0) ? 0.0 : l_dInfinity;
    } else {
        l_dResult = positivePower(a, y);
    }
    return l_bNegativeResult ? -l_dResult : l_dResult;
}

}  // namespace bpt::math

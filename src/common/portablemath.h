#ifndef BPT_COMMON_PORTABLEMATH_H
#define BPT_COMMON_PORTABLEMATH_H

// Exponential, logarithm and power from additions, multiplications and divisions only, so that
// results that depend on them are the same bits on every machine and C library (the C library's
// exp, log and pow differ in the last bit between versions, processors and C libraries).
namespace bpt::math {

// exp and log: about 1e-15 relative error.

// e^x; 0 below -700 and 1e300 above 700.
double exp(double x);
// Natural logarithm of x > 0; -1e300 for x <= 0, x itself for NaN and +infinity.
double log(double x);
// x^y rounded to the nearest double, with the C library's special cases (pow(x, 0) = pow(1, y) = 1,
// NaN for a negative x and a y that is not whole, infinities and signed zeros). Whole y from 1 to
// 4 are always rounded correctly; other y are unless x^y lies within 2^-95 max(1, |y log x|) of
// the midpoint between two doubles (portablepow.cpp).
double pow(double x, double y);

}  // namespace bpt::math

#endif

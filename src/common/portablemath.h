#ifndef BPT_COMMON_PORTABLEMATH_H
#define BPT_COMMON_PORTABLEMATH_H

// Exponential and logarithm from additions, multiplications and divisions only, so that results
// that depend on them are the same bits on every machine and C library (the C library's exp and
// log may differ in the last bit between versions and processors). About 1e-15 relative error.
namespace bpt::math {

// e^x; 0 below -700 and 1e300 above 700.
double exp(double x);
// Natural logarithm of x > 0; -1e300 for x <= 0.
double log(double x);

}  // namespace bpt::math

#endif

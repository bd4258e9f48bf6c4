// The pair score of findOptimumMapping by counting instead of comparing every pair.
//
// Why it is exact: the double loop adds, for every pair whose good value exceeds the bad one,
// the bad sample's float weight to a double sum. Here every bad sample adds its weight times the
// number of good values above its own, once, in the bad file's order. The terms are the same:
// NaN values compare with nothing on either side, and a bad sample that no good value exceeds
// adds nothing here either (so its infinite or NaN weight cannot reach the sum). Each product is
// exact (a weight of 24 significant bits times a count below 2^17). Every partial sum of either
// route is a whole multiple of q, the finest bit of the weights that take part, and at most B,
// the sum of |weight| over the comparing pairs; while B stays within 2^53 q no addition rounds,
// so both routes give the exact sum, bit for bit. That covers integer weights at any size, and
// weights of 24 significant bits near 1 up to about 5 x 10^8 comparing pairs in one image.
// Beyond that bound both sums round, each in its own order, and the scores may differ in their
// last bits (far below the seven digits printed).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "rsst/offline/m_rsst_pairscore.h"

double bpt::search::pairScoreFast(const Samples& good, const std::vector<double>& goodValues, const Samples& bad,
                                  const std::vector<double>& badValues, std::vector<double>& sorted) {
    return averageOverImages(good, bad, [&](int g0, int g1, int b0, int b1) {
        sorted.clear();
        for (int a = g0; a < g1; ++a)
            if (!std::isnan(goodValues[static_cast<std::size_t>(a)]))
                sorted.push_back(goodValues[static_cast<std::size_t>(a)]);
        std::sort(sorted.begin(), sorted.end());
        double l_dSum = 0;
        for (int b = b0; b < b1; ++b) {
            const double v = badValues[static_cast<std::size_t>(b)];
            if (std::isnan(v)) continue;  // compares above nothing
            const auto l_above = sorted.end() - std::upper_bound(sorted.begin(), sorted.end(), v);
            if (l_above > 0) l_dSum += bad.m_afWeight[static_cast<std::size_t>(b)] * static_cast<double>(l_above);
        }
        return l_dSum;
    });
}

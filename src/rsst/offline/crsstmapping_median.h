#ifndef BPT_RSST_CRSSTMAPPING_MEDIAN_H
#define BPT_RSST_CRSSTMAPPING_MEDIAN_H

// The steps the two median functions share after their entry checks, on either route: the
// values that are not separators, sorted by selection, and the middle element or the mean of the
// two middle ones.
#include <vector>

#include "common/route.h"

namespace bpt::median {

// Median of the values of `values[0 .. count)` that are not separators; 0 when none is left.
// Raises "median(), Memory allocation error!" when the copy cannot be made.
float ofValues(const float* values, int count, Route route);

// The middle of `a` (at least one value) after the selection sort, by the sort itself: the plain
// route (crsstmapping_median.cpp).
float middleBySelectionSort(std::vector<float>& a);
// The same value in O(m log m) at most (crsstmapping_fast_median.cpp).
float middleBySelectionSortFast(std::vector<float>& a);

}  // namespace bpt::median

#endif

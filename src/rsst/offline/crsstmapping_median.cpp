// Medians of arrays of values: the entry checks of the two median functions, and the selection
// sort that skips separators and leaves values of 1e9 and above where the swaps carry them.
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "common/errormsg.h"
#include "common/warningmsg.h"
#include "rsst/offline/crsstmapping.h"
#include "rsst/offline/crsstmapping_median.h"
#include "rsst/offline/offline_files.h"

float bpt::median::middleBySelectionSort(std::vector<float>& a) {
    const std::size_t m = a.size();
    for (std::size_t p = 0; p < m; ++p) {
        // The first of the smallest values strictly below 1e9 from p on; none leaves p as it is.
        float l_fSmallest = 1e9f;
        std::size_t l_uiAt = p;
        for (std::size_t j = p; j < m; ++j) {
            if (a[j] < l_fSmallest) {
                l_fSmallest = a[j];
                l_uiAt = j;
            }
        }
        std::swap(a[p], a[l_uiAt]);
    }
    if (m % 2 == 1) return a[(m - 1) / 2];
    return (a[m / 2 - 1] + a[m / 2]) / 2;
}

float bpt::median::ofValues(const float* values, int count, Route route) {
    if (count <= 0) return 0.0f;
    std::vector<float> a;
    try {
        a.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        ErrorMsg("median(), Memory allocation error!");
    }
    for (int i = 0; i < count; ++i)
        if (!bpt::offline::isSeparator(values[i])) a.push_back(values[i]);
    if (a.empty()) return 0.0f;  // nothing to take the median of
    return route == Route::PLAIN ? middleBySelectionSort(a) : middleBySelectionSortFast(a);
}

float median(const float* values, int count) { return median(values, count, Route::FAST); }

float median(const float* values, int count, Route route) {
    if (values == nullptr) {
        std::fprintf(stderr, "median(), Null pointer!");
        return 0.0f;
    }
    if (count == 1) return values[0];
    if (count == 2) return (values[0] + values[1]) / 2;
    return bpt::median::ofValues(values, count, route);
}

float CRSSTMapping::median(const float* values, int count) const {
    if (values == nullptr) {
        bpt::WarningMsg("median(), Null pointer!");
        return 0.0f;
    }
    if (count < 3) {
        bpt::WarningMsg("median(), The Array has less than three elements!");
        return 0.0f;
    }
    return bpt::median::ofValues(values, count, m_eRoute);
}

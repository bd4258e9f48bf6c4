// Medians of arrays of values, as a selection sort that skips separators and values of 1e9 and
// above would find them, in O(m log m) at most.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "common/errormsg.h"
#include "rsst/crsstmapping.h"
#include "rsst/offline_files.h"

namespace {

// The sort moves only values strictly below 1e9 (NaN is not) into place; others keep whatever
// position the swaps leave them in.
bool isSelectable(float v) { return v < 1e9f; }

// Places the sort would leave at positions `lo` and `hi` (lo <= hi < a.size()), by following the
// sort itself: at every position p the first of the smallest selectable values from p on is
// swapped into p. A tree over the positions finds that value in O(log m), and positions past
// `hi` are never reached, so this costs O(m + hi log m).
void followSelectionSort(std::vector<float>& a, std::size_t hi) {
    const std::size_t m = a.size();
    std::size_t l_uiLeaves = 1;
    while (l_uiLeaves < m) l_uiLeaves *= 2;
    // best[k]: index of the first smallest selectable value under node k, or -1.
    std::vector<long long> best(2 * l_uiLeaves, -1);
    auto better = [&](long long left, long long right) {
        if (left < 0) return right;
        if (right < 0) return left;
        return a[static_cast<std::size_t>(right)] < a[static_cast<std::size_t>(left)] ? right : left;
    };
    for (std::size_t i = 0; i < m; ++i) best[l_uiLeaves + i] = isSelectable(a[i]) ? static_cast<long long>(i) : -1;
    for (std::size_t k = l_uiLeaves - 1; k >= 1; --k) best[k] = better(best[2 * k], best[2 * k + 1]);
    auto update = [&](std::size_t i) {
        std::size_t k = l_uiLeaves + i;
        for (k /= 2; k >= 1; k /= 2) best[k] = better(best[2 * k], best[2 * k + 1]);
    };
    for (std::size_t p = 0; p <= hi; ++p) {
        const long long j = best[1];
        if (j < 0) return;  // nothing selectable is left: no later position changes either
        std::swap(a[p], a[static_cast<std::size_t>(j)]);
        best[l_uiLeaves + p] = -1;  // position p is final
        update(p);
        if (static_cast<std::size_t>(j) != p) {
            best[l_uiLeaves + static_cast<std::size_t>(j)] = isSelectable(a[static_cast<std::size_t>(j)]) ? j : -1;
            update(static_cast<std::size_t>(j));
        }
    }
}

// Element k of the array after the sort, for k below the number of selectable values, when no
// two selectable values compare equal with different bits (only +0 and -0 can): the sorted
// prefix is then unique.
bool sortedPrefixIsUnique(const std::vector<float>& a, std::size_t hi) {
    std::size_t l_uiSelectable = 0;
    bool l_bPositiveZero = false, l_bNegativeZero = false;
    for (const float v : a) {
        if (!isSelectable(v)) continue;
        ++l_uiSelectable;
        if (v == 0.0f) (std::signbit(v) ? l_bNegativeZero : l_bPositiveZero) = true;
    }
    return hi < l_uiSelectable && !(l_bPositiveZero && l_bNegativeZero);
}

// Steps shared by both median functions: the values that are not separators, sorted as above,
// and the middle element or the mean of the two middle ones.
float medianOfValues(const float* values, int count) {
    if (count <= 0) return 0.0f;
    std::vector<float> a;
    try {
        a.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        ErrorMsg("median(), Memory allocation error!");
    }
    for (int i = 0; i < count; ++i)
        if (!rsst_offline::isSeparator(values[i])) a.push_back(values[i]);
    const std::size_t m = a.size();
    if (m == 0) return 0.0f;  // nothing to take the median of
    const std::size_t hi = m / 2, lo = m % 2 == 1 ? hi : hi - 1;
    if (sortedPrefixIsUnique(a, hi)) {
        // The selectable values first (any order), then the hi-th smallest of them at hi.
        const auto l_end = std::partition(a.begin(), a.end(), isSelectable);
        std::nth_element(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(hi), l_end);
        if (lo != hi) *(a.begin() + static_cast<std::ptrdiff_t>(lo)) = *std::max_element(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(hi));
    } else {
        followSelectionSort(a, hi);
    }
    if (lo == hi) return a[hi];
    return (a[lo] + a[hi]) / 2;
}

}  // namespace

float median(const float* values, int count) {
    if (values == nullptr) {
        std::fprintf(stderr, "median(), Null pointer!");
        return 0.0f;
    }
    if (count == 1) return values[0];
    if (count == 2) return (values[0] + values[1]) / 2;
    return medianOfValues(values, count);
}

float CRSSTMapping::median(const float* values, int count) const {
    if (values == nullptr) {
        WarningMsg("median(), Null pointer!");
        return 0.0f;
    }
    if (count < 3) {
        WarningMsg("median(), The Array has less than three elements!");
        return 0.0f;
    }
    return medianOfValues(values, count);
}

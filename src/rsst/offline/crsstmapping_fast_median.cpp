// The middle of an array after the medians' selection sort, without sorting it by selection.
//
// Why it is exact: the sort moves into every position p the first of the smallest values below
// 1e9 from p on, and leaves values at or above 1e9 (and NaN, which compares with nothing) wherever
// the swaps carry them. When the values below 1e9 contain no +0 beside a -0 (the only values that
// compare equal with different bits), the first k positions after the sort hold the k smallest of
// them in ascending order whatever order they came in, so a selection (std::nth_element) over
// those values finds the same bits. Otherwise the sort's own swaps are followed with a tree of
// minima over the positions, up to the middle only: the positions of ties, and of the values the
// sort never selects, come out as the sort leaves them.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "rsst/offline/crsstmapping_median.h"

namespace {

// The sort moves only values strictly below 1e9 (NaN is not) into place; others keep whatever
// position the swaps leave them in.
bool isSelectable(float v) { return v < 1e9f; }

// Places the sort would leave at positions 0 to `hi` (hi < a.size()), by following the sort
// itself: at every position p the first of the smallest selectable values from p on is swapped
// into p. A tree over the positions finds that value in O(log m), and positions past `hi` are
// never reached, so this costs O(m + hi log m).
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

// Whether the sorted prefix up to `hi` is the same for every order of the selectable values:
// they reach past `hi`, and no two of them compare equal with different bits (only +0 and -0 can).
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

}  // namespace

float bpt::median::middleBySelectionSortFast(std::vector<float>& a) {
    const std::size_t m = a.size();
    const std::size_t hi = m / 2, lo = m % 2 == 1 ? hi : hi - 1;
    if (sortedPrefixIsUnique(a, hi)) {
        // The selectable values first (any order), then the hi-th smallest of them at hi.
        const auto l_end = std::partition(a.begin(), a.end(), isSelectable);
        std::nth_element(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(hi), l_end);
        if (lo != hi) a[lo] = *std::max_element(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(hi));
    } else {
        followSelectionSort(a, hi);
    }
    if (lo == hi) return a[hi];
    return (a[lo] + a[hi]) / 2;
}

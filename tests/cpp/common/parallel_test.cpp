/*
 * Checks how parallelFor splits the indices from 0 to count among numbered parts, and that
 * parallelParts foretells their number. The callbacks record their ranges and count visits, and
 * the test reads these records after the call returns, which relies on every part having finished
 * by then. The last two tests cover an exception from one part and the bounds of the default
 * thread count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "common/parallel.h"

namespace {

// Every index is visited exactly once, by parts that are consecutive and numbered in order, for
// counts that divide evenly, unevenly, below the minimum part and zero.
TEST(ParallelFor, PartsCoverTheRangeOnceInOrder) {
    struct Case {
        int threads, count, minimumPart, parts;
    };
    // The minimum part limits the split: 1000 indices in parts of at least 400 allow only 2, and
    // 399 still get 1. Three indices on 4 threads make 3 parts, and zero or negative thread counts
    // act as one thread.
    const Case l_cases[] = {{1, 1000, 1, 1}, {4, 1000, 1, 4},   {4, 1001, 1, 4},  {3, 10, 1, 3},
                            {4, 3, 1, 3},    {4, 1000, 400, 2}, {4, 399, 400, 1}, {8, 8, 1, 8},
                            {4, 0, 1, 1},    {0, 50, 1, 1},     {-3, 50, 1, 1}};
    for (const Case& c : l_cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.count) + " indices");
        EXPECT_EQ(bpt::parallelParts(c.threads, c.count, c.minimumPart), c.parts);
        std::vector<std::atomic<int>> l_visits(static_cast<std::size_t>(c.count));
        // Each part writes only its own slot, so plain ints suffice here, while the visit counters
        // are atomic because a faulty split could make two parts share an index.
        std::vector<int> l_first(static_cast<std::size_t>(c.parts), -1), l_end(static_cast<std::size_t>(c.parts), -1);
        std::atomic<int> l_calls{0};
        bpt::parallelFor(c.threads, c.count, c.minimumPart, [&](int first, int end, int part) {
            ++l_calls;
            l_first[static_cast<std::size_t>(part)] = first;
            l_end[static_cast<std::size_t>(part)] = end;
            for (int i = first; i < end; ++i) ++l_visits[static_cast<std::size_t>(i)];
        });
        for (const std::atomic<int>& v : l_visits) ASSERT_EQ(v.load(), 1);
        // With no indices parallelParts still says 1, but the callback is not called, so the range
        // checks below are skipped.
        EXPECT_EQ(l_calls.load(), c.count == 0 ? 0 : c.parts);
        if (c.count == 0) continue;
        EXPECT_EQ(l_first[0], 0);
        EXPECT_EQ(l_end[static_cast<std::size_t>(c.parts) - 1], c.count);
        for (int p = 1; p < c.parts; ++p) {
            EXPECT_EQ(l_first[static_cast<std::size_t>(p)], l_end[static_cast<std::size_t>(p) - 1]);
            EXPECT_LT(l_first[static_cast<std::size_t>(p)], l_end[static_cast<std::size_t>(p)]);
        }
    }
}

// A part that throws does not stop the others, and its exception reaches the caller once all
// parts have finished.
TEST(ParallelFor, AnExceptionOfAPartReachesTheCallerAfterEveryPart) {
    std::vector<std::atomic<int>> l_visits(400);
    EXPECT_THROW(bpt::parallelFor(4, 400, 1,
                                  [&](int first, int end, int part) {
                                      // Part 2 counts its indices before it throws, so all 400
                                      // counters must be 1 afterwards, its own included.
                                      for (int i = first; i < end; ++i) ++l_visits[static_cast<std::size_t>(i)];
                                      if (part == 2) throw std::runtime_error("part 2");
                                  }),
                 std::runtime_error);
    for (const std::atomic<int>& v : l_visits) ASSERT_EQ(v.load(), 1);
}

TEST(ParallelFor, DefaultThreadCountIsTheCoresUpToFour) {
    const int n = bpt::defaultThreadCount();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 4);
    // hardware_concurrency may return 0 when the count is unknown; then only the bounds above are
    // checked.
    if (std::thread::hardware_concurrency() >= 4) {
        EXPECT_EQ(n, 4);
    }
}

}  // namespace

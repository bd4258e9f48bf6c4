// Segmenters used at the same time on threads of their own share nothing: each gives the masks it
// gives alone. ./run test runs this under ThreadSanitizer too, where a shared write would be a
// reported race.
#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <vector>

#include "segmenter/bptsegmenter.h"
#include "segmenter/detail/bptsegmenter_impl.h"

using bpt::detail::SCRIBBLE_BACKGROUND;
using bpt::detail::SCRIBBLE_FOREGROUND;

namespace {

// Patches of a few colours with a little noise: large enough that the region graph's lists take
// pages of their own and grow while stage one merges.
std::vector<unsigned char> patchyRgb(int width, int height, unsigned seed) {
    std::vector<unsigned char> l_rgb(static_cast<std::size_t>(3) * width * height);
    unsigned l_state = seed;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const int l_iPatch = (r / 23 * 7 + c / 31 + static_cast<int>(seed)) % 5;
            for (int k = 0; k < 3; ++k) {
                l_state = l_state * 1664525u + 1013904223u;
                l_rgb[3 * (static_cast<std::size_t>(r) * width + c) + k] =
                    static_cast<unsigned char>(40 * l_iPatch + 20 * k + (l_state >> 29));
            }
        }
    }
    return l_rgb;
}

std::vector<unsigned char> strokes(int width, int height) {
    std::vector<unsigned char> l_scribbles(static_cast<std::size_t>(width) * height, 0);
    for (int r = 2; r < height - 2; ++r) {
        l_scribbles[static_cast<std::size_t>(r) * width + width / 4] = SCRIBBLE_FOREGROUND;
        l_scribbles[static_cast<std::size_t>(r) * width + 3 * width / 4] = SCRIBBLE_BACKGROUND;
    }
    return l_scribbles;
}

struct Job {
    int m_iWidth, m_iHeight;
    std::vector<unsigned char> m_rgb, m_scribbles;
    std::vector<unsigned char> m_exact, m_refined;

    void run(int threads) {
        BptSegmenter l_segmenter;
        l_segmenter.setThreads(threads);
        l_segmenter.init(m_iWidth, m_iHeight, m_rgb.data());
        m_exact.assign(m_scribbles.size(), 99);
        m_refined.assign(m_scribbles.size(), 99);
        l_segmenter.update(m_scribbles.data(), m_exact.data());
        l_segmenter.update(m_scribbles.data(), m_refined.data(), BptSegmenter::Mode::Refined);
    }
};

TEST(BptSegmenterConcurrency, TwoSegmentersOnThreadsGiveTheMasksOfEachAlone) {
    std::vector<Job> l_jobs;
    for (const unsigned l_uiSeed : {1u, 2u}) {
        const int w = 288 + 32 * static_cast<int>(l_uiSeed), h = 200;
        l_jobs.push_back(Job{w, h, patchyRgb(w, h, l_uiSeed), strokes(w, h), {}, {}});
    }
    std::vector<Job> l_alone = l_jobs;
    for (Job& j : l_alone) j.run(1);
    // Each segmenter with threads of its own as well.
    std::vector<std::thread> l_threads;
    for (Job& j : l_jobs) l_threads.emplace_back([&j] { j.run(2); });
    for (std::thread& t : l_threads) t.join();
    for (std::size_t i = 0; i < l_jobs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(l_jobs[i].m_exact, l_alone[i].m_exact);
        EXPECT_EQ(l_jobs[i].m_refined, l_alone[i].m_refined);
        EXPECT_NE(l_jobs[i].m_exact, std::vector<unsigned char>(l_jobs[i].m_exact.size(), 0));
    }
}

}  // namespace

#ifndef BPT_RSST_M_RSST_PAIRSCORE_H
#define BPT_RSST_M_RSST_PAIRSCORE_H

// The labelled samples of findOptimumMapping and the score of one setting on them, on either
// route: for every image, the weights of the bad samples that a good sample's value exceeds,
// summed over all pairs and divided by the number of pairs; the mean over the images.
#include <cstddef>
#include <vector>

namespace bpt::search {

// Labelled samples of one file: weight, value and the argument of the correction, and the image
// starts (first entry 0, entry k + 1 the end of image k).
struct Samples {
    std::vector<float> m_afWeight, m_afValue, m_afArgument;
    std::vector<int> m_aiStarts{0};
    int images() const { return static_cast<int>(m_aiStarts.size()) - 1; }
};

// The score of step 4 from the sum of one image's pairs, imageSum(g0, g1, b0, b1) over the good
// samples [g0, g1) and the bad samples [b0, b1) of the image.
template <typename ImageSum>
double averageOverImages(const Samples& good, const Samples& bad, ImageSum imageSum) {
    const int l_iImages = good.images();
    double l_dTotal = 0;
    for (int k = 0; k < l_iImages; ++k) {
        const int g0 = good.m_aiStarts[static_cast<std::size_t>(k)],
                  g1 = good.m_aiStarts[static_cast<std::size_t>(k) + 1];
        const int b0 = bad.m_aiStarts[static_cast<std::size_t>(k)],
                  b1 = bad.m_aiStarts[static_cast<std::size_t>(k) + 1];
        l_dTotal += imageSum(g0, g1, b0, b1) / (static_cast<double>(b1 - b0) * (g1 - g0));
    }
    return l_dTotal / l_iImages;
}

// The plain route: the double loop over the good (outer) and bad (inner) samples of every image
// (m_rsst_search.cpp). `goodValues` and `badValues` are the samples' values as the setting
// corrects them; both files hold the same number of images.
double pairScore(const Samples& good, const std::vector<double>& goodValues, const Samples& bad,
                 const std::vector<double>& badValues);

// The fast route: the same score by counting, after sorting the good values of every image
// (m_rsst_fast_pairscore.cpp). `sorted` is working memory, reused from call to call.
double pairScoreFast(const Samples& good, const std::vector<double>& goodValues, const Samples& bad,
                     const std::vector<double>& badValues, std::vector<double>& sorted);

}  // namespace bpt::search

#endif

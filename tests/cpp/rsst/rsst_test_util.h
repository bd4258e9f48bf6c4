#ifndef BPT_TESTS_RSST_TEST_UTIL_H
#define BPT_TESTS_RSST_TEST_UTIL_H

// Helpers of the engine's tests under tests/cpp/rsst/: test images, the region graph, random graphs
// and checks of the heap and of the leaves below a node.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <vector>

#include "rsst/m_rsst.h"
#include "test_support.h"

namespace rsst_test {

// Fills an RGB storage of width x height (x first) from a colour function.
inline void fillImage(S_CImageStorage& image, short width, short height,
                      const std::function<RgbPixel(int x, int y)>& colour) {
    image.allocateStorage(width, height, CM_RGB);
    for (short x = 0; x < width; ++x)
        for (short y = 0; y < height; ++y) image.writePixelRgb(x, y, colour(x, y));
}

inline RgbPixel grey(unsigned char level) { return RgbPixel{level, level, level}; }

// Flat patches of a few colours with some noise on top: many exact ties and many distinct costs.
inline void fillPatchyNoise(S_CImageStorage& image, short width, short height, unsigned seed) {
    std::mt19937 l_rng(seed);
    std::uniform_int_distribution<int> l_byte(0, 255), l_noise(-12, 12), l_patch(2, 9);
    const int l_iPatch = l_patch(l_rng);
    std::vector<RgbPixel> l_palette(16);
    for (RgbPixel& p : l_palette)
        p = RgbPixel{static_cast<unsigned char>(l_byte(l_rng)), static_cast<unsigned char>(l_byte(l_rng)),
                     static_cast<unsigned char>(l_byte(l_rng))};
    const bool l_bNoisy = seed % 2 == 0;
    fillImage(image, width, height, [&](int x, int y) {
        RgbPixel p = l_palette[((x / l_iPatch) * 7 + (y / l_iPatch) * 3) % l_palette.size()];
        if (l_bNoisy) {
            auto jitter = [&](unsigned char c) {
                const int v = c + l_noise(l_rng);
                return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            };
            p = RgbPixel{jitter(p.r), jitter(p.g), jitter(p.b)};
        }
        return p;
    });
}

// The first steps of the pipeline without the size check: frame, planes, parameters, stage-one
// functions, tree and graph. Leaves the engine ready for merging with every block alive.
inline void buildGraph(M_RSST& engine, S_CImageStorage& image, CBinaryTree& tree) {
    engine.convertInput2LUV(&image);
    engine.setSizeDependentParameters();
    engine.m_pLinkCost = &M_RSST::linkCost_ColorAndSize;
    engine.m_pJointProperties = &M_RSST::jointProperties_ColorMean;
    tree.allocateTree(engine.m_sHeight * engine.m_sWidth);
    engine.rsst_initRSST(&tree);
}

// Builds the graph of `count` random patchy images (seeds firstSeed on, extents from 5 x 5 up to
// maxWidth x maxHeight drawn from rngSeed) and hands each engine, ready to merge, to `check`.
inline void forRandomGraphs(unsigned rngSeed, unsigned firstSeed, unsigned count, int maxWidth, int maxHeight,
                            const std::function<void(M_RSST&, CBinaryTree&)>& check) {
    std::mt19937 l_rng(rngSeed);
    std::uniform_int_distribution<int> l_w(5, maxWidth), l_h(5, maxHeight);
    for (unsigned l_uiSeed = firstSeed; l_uiSeed < firstSeed + count; ++l_uiSeed) {
        const short W = static_cast<short>(l_w(l_rng)), H = static_cast<short>(l_h(l_rng));
        SCOPED_TRACE(testing::Message() << "seed " << l_uiSeed << ", " << W << " x " << H);
        S_CImageStorage l_image;
        fillPatchyNoise(l_image, W, H, l_uiSeed);
        CBinaryTree l_tree;
        M_RSST l_engine;
        buildGraph(l_engine, l_image, l_tree);
        check(l_engine, l_tree);
    }
}

// Heap order, back-indices and live-link invariants, checked against a scan of the heap.
inline void expectValidHeap(const M_RSST& engine) {
    for (unsigned p = 1; p <= engine.nlink; ++p) {
        const M_RSST::RSSTLink* l_pLink = engine.m_pLPA[p];
        ASSERT_EQ(l_pLink->m_uiHeapPos, p);
        if (p >= 2) {
            ASSERT_LE(engine.m_pLPA[p / 2]->m_dCost, l_pLink->m_dCost) << "heap order at " << p;
        }
        ASSERT_NE(l_pLink->m_iFirst, l_pLink->m_iSecond);
    }
}

// Leaves below a tree node.
inline std::set<int> leafPixels(const CBinaryTree& tree, int node, int frameWidth) {
    std::set<int> l_pixels;
    std::vector<int> l_stack{node};
    while (!l_stack.empty()) {
        const STreeNode& n = tree.m_pNodes[l_stack.back()];
        l_stack.pop_back();
        if (n.firstChild < 0) {
            l_pixels.insert(n.y * frameWidth + n.x);
        } else {
            l_stack.push_back(n.firstChild);
            l_stack.push_back(n.secondChild);
        }
    }
    return l_pixels;
}

}  // namespace rsst_test

#endif

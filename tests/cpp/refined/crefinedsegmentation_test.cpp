// The refined mode through the facade, on small made-up images.
#include "refined/crefinedsegmentation.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "refined/crefined_colourmodel.h"
#include "segmenter/bptsegmenter.h"
#include "segmenter/detail/bptsegmenter_impl.h"
#include "test_support.h"

using bpt::detail::RESULT_BACKGROUND;
using bpt::detail::RESULT_FOREGROUND;
using bpt::detail::RESULT_UNDECIDED;
using bpt::detail::SCRIBBLE_BACKGROUND;
using bpt::detail::SCRIBBLE_FOREGROUND;
using bpt::refined::CColourMixture;
using bpt::refined::SWeightedColour;

namespace {

using Bytes = std::vector<unsigned char>;
using Mode = BptSegmenter::Mode;

// A dark left part (columns below split) and a bright right part, a little noise on both.
Bytes halves(int width, int height, int split, unsigned seed) {
    std::mt19937 l_random(seed);
    Bytes l_rgb(3 * static_cast<std::size_t>(width) * height);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            for (int k = 0; k < 3; ++k) {
                l_rgb[3 * (static_cast<std::size_t>(r) * width + c) + k] =
                    static_cast<unsigned char>((c < split ? 40 : 190) + l_random() % 24);
            }
        }
    }
    return l_rgb;
}

Bytes noise(int width, int height, unsigned seed) {
    std::mt19937 l_random(seed);
    Bytes l_rgb(3 * static_cast<std::size_t>(width) * height);
    for (unsigned char& b : l_rgb) b = static_cast<unsigned char>(l_random());
    return l_rgb;
}

void mark(Bytes& scribbles, int width, int r0, int r1, int c0, int c1, unsigned char code) {
    for (int r = r0; r < r1; ++r) {
        for (int c = c0; c < c1; ++c) scribbles[static_cast<std::size_t>(r) * width + c] = code;
    }
}

Bytes segment(BptSegmenter& segmenter, const Bytes& scribbles, Mode mode) {
    Bytes l_result(scribbles.size(), 7);
    segmenter.update(scribbles.data(), l_result.data(), mode);
    return l_result;
}

}  // namespace

TEST(RefinedMask, FollowsAClearEdgeToThePixelAndDecidesEverything) {
    struct SCase {
        int width, height, split;
    };
    // Even and odd extents; the odd last column and row copy their neighbours.
    const SCase l_cases[] = {{64, 48, 23}, {65, 49, 40}, {40, 31, 17}};
    for (const SCase& c : l_cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        BptSegmenter l_seg;
        l_seg.init(c.width, c.height, halves(c.width, c.height, c.split, 3).data());
        Bytes l_scribbles(static_cast<std::size_t>(c.width) * c.height, 0);
        mark(l_scribbles, c.width, 10, 14, 3, 8, SCRIBBLE_FOREGROUND);
        mark(l_scribbles, c.width, 20, 22, c.width - 8, c.width - 4, SCRIBBLE_BACKGROUND);
        const Bytes l_result = segment(l_seg, l_scribbles, Mode::Refined);
        for (int r = 0; r < c.height; ++r) {
            for (int col = 0; col < c.width; ++col) {
                ASSERT_EQ(l_result[static_cast<std::size_t>(r) * c.width + col],
                          col < c.split ? RESULT_FOREGROUND : RESULT_BACKGROUND)
                    << r << "," << col;
            }
        }
    }
}

TEST(RefinedMask, WithoutBothKindsEverythingIsUndecided) {
    BptSegmenter l_seg;
    l_seg.init(33, 27, halves(33, 27, 12, 5).data());
    Bytes l_scribbles(33 * 27, 0);
    EXPECT_EQ(segment(l_seg, l_scribbles, Mode::Refined), Bytes(33 * 27, RESULT_UNDECIDED));
    mark(l_scribbles, 33, 3, 6, 3, 6, SCRIBBLE_FOREGROUND);
    EXPECT_EQ(segment(l_seg, l_scribbles, Mode::Refined), Bytes(33 * 27, RESULT_UNDECIDED));
    // Too small for a tree: nothing to cut.
    BptSegmenter l_small;
    l_small.init(4, 20, halves(4, 20, 2, 5).data());
    Bytes l_both(4 * 20, SCRIBBLE_BACKGROUND);
    l_both[0] = SCRIBBLE_FOREGROUND;
    EXPECT_EQ(segment(l_small, l_both, Mode::Refined), Bytes(4 * 20, RESULT_UNDECIDED));
}

// Scribbles that cut the tree into more zones than the exact mode's table holds.
TEST(RefinedMask, AnyNumberOfZonesGivesAFullMaskKeepingEveryScribble) {
    const int W = 181, H = 171;  // odd: scribbles on the last row and column too
    const Bytes l_rgb = noise(W, H, 9);
    Bytes l_scribbles(static_cast<std::size_t>(W) * H, 0);
    for (int r = 0; r < H; ++r) {
        if (r % 3 == 2) continue;  // rows left to decide
        for (int c = 0; c < W; ++c)
            l_scribbles[static_cast<std::size_t>(r) * W + c] =
                (r + c) % 2 == 0 ? SCRIBBLE_FOREGROUND : SCRIBBLE_BACKGROUND;
    }
    {
        BptSegmenter l_exact;
        l_exact.init(W, H, l_rgb.data());
        Bytes l_result(l_scribbles.size());
        EXPECT_EQ(errorMessageOf([&] { l_exact.update(l_scribbles.data(), l_result.data()); }),
                  "neighbourhoods_ExtractReg -> TOO MANY REGIONS!");
    }
    BptSegmenter l_seg;
    l_seg.init(W, H, l_rgb.data());
    const Bytes l_result = segment(l_seg, l_scribbles, Mode::Refined);
    for (std::size_t i = 0; i < l_result.size(); ++i) {
        if (l_scribbles[i] != 0)
            ASSERT_EQ(l_result[i], l_scribbles[i]) << i;
        else
            ASSERT_TRUE(l_result[i] == RESULT_FOREGROUND || l_result[i] == RESULT_BACKGROUND) << i;
    }
}

// Refined calls depend only on their own scribbles, and calls of one mode never change what the
// other returns: the exact mode's results, including its odd last column that keeps what its
// earlier calls wrote, are those of the same exact calls without the refined ones in between.
TEST(RefinedMask, CallsOfEitherModeLeaveTheOtherAndLaterOnesAlone) {
    const int W = 57, H = 46;
    const Bytes l_rgb = halves(W, H, 30, 11);
    std::vector<Bytes> l_sets;
    for (unsigned s = 0; s < 4; ++s) {
        std::mt19937 l_random(s);
        Bytes l_scribbles(static_cast<std::size_t>(W) * H, 0);
        for (int k = 0; k < 6; ++k) {
            const int r = static_cast<int>(l_random() % (H - 3)), c = static_cast<int>(l_random() % (W - 3));
            mark(l_scribbles, W, r, r + 3, c, W, k % 2 == 0 ? SCRIBBLE_FOREGROUND : SCRIBBLE_BACKGROUND);
        }
        l_sets.push_back(l_scribbles);
    }
    l_sets.insert(l_sets.begin() + 2, Bytes(static_cast<std::size_t>(W) * H, SCRIBBLE_FOREGROUND));  // one kind
    BptSegmenter l_mixed, l_exactOnly;
    l_mixed.init(W, H, l_rgb.data());
    l_exactOnly.init(W, H, l_rgb.data());
    for (int l_iRound = 0; l_iRound < 2; ++l_iRound) {
        for (std::size_t i = 0; i < l_sets.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "round " << l_iRound << ", set " << i);
            BptSegmenter l_fresh;
            l_fresh.init(W, H, l_rgb.data());
            EXPECT_EQ(segment(l_mixed, l_sets[i], Mode::Refined), segment(l_fresh, l_sets[i], Mode::Refined));
            EXPECT_EQ(segment(l_mixed, l_sets[i], Mode::Exact), segment(l_exactOnly, l_sets[i], Mode::Exact));
        }
    }
}

// A bright background with dark squares: the object at the left, with a foreground stroke, and
// one of the same colours at the right, far from it and stroked by nothing. The foreground model
// prefers the right square's colours, so only the link to the strokes keeps it out.
TEST(RefinedMask, ForegroundColoursCutOffFromTheForegroundStrokesStayBackground) {
    const int W = 96, H = 64;
    std::mt19937 l_random(11);
    const auto l_inObject = [](int r, int c) { return r >= 16 && r < 48 && c >= 8 && c < 32; };
    const auto l_inIsland = [](int r, int c) { return r >= 20 && r < 44 && c >= 60 && c < 84; };
    Bytes l_rgb(3 * static_cast<std::size_t>(W) * H);
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) {
            const int l_iBase = l_inObject(r, c) || l_inIsland(r, c) ? 40 : 190;
            for (int k = 0; k < 3; ++k)
                l_rgb[3 * (static_cast<std::size_t>(r) * W + c) + k] =
                    static_cast<unsigned char>(l_iBase + l_random() % 24);
        }
    }
    Bytes l_scribbles(static_cast<std::size_t>(W) * H, 0);
    mark(l_scribbles, W, 28, 32, 14, 26, SCRIBBLE_FOREGROUND);
    mark(l_scribbles, W, 2, 5, 36, 56, SCRIBBLE_BACKGROUND);
    BptSegmenter::Impl l_seg;
    l_seg.init(W, H, l_rgb.data());
    SRefinedParameters& l_parameters = l_seg.segmentation->m_refined.m_parameters;
    ASSERT_TRUE(l_parameters.connected);
    for (const bool l_bConnected : {true, false}) {
        SCOPED_TRACE(l_bConnected ? "connected" : "by colour alone");
        l_parameters.connected = l_bConnected;
        Bytes l_result(l_scribbles.size(), 7);
        l_seg.updateRefined(l_scribbles.data(), l_result.data());
        for (int r = 0; r < H; ++r) {
            for (int c = 0; c < W; ++c) {
                const bool l_bForeground = l_inObject(r, c) || (!l_bConnected && l_inIsland(r, c));
                ASSERT_EQ(l_result[static_cast<std::size_t>(r) * W + c],
                          l_bForeground ? RESULT_FOREGROUND : RESULT_BACKGROUND)
                    << r << "," << c;
            }
        }
    }
}

TEST(ColourMixture, ColoursNearTheFittedOnesCostLess) {
    std::vector<SWeightedColour> l_points;
    for (int i = 0; i < 20; ++i) {
        l_points.push_back({{30.0 + i % 3, 10.0, -5.0 + i % 2}, 1.0});
        l_points.push_back({{80.0, -20.0 + i % 4, 40.0}, 2.0});
    }
    l_points.push_back({{0.0, 0.0, 0.0}, 0.0});  // weightless: ignored
    CColourMixture l_model;
    l_model.fit(l_points, 5);
    EXPECT_GE(l_model.components(), 2);
    EXPECT_LE(l_model.components(), 5);
    const double l_adNear1[3] = {31.0, 10.0, -4.5}, l_adNear2[3] = {80.0, -18.5, 40.0};
    const double l_adBetween[3] = {36.0, 12.0, -2.0}, l_adFar[3] = {0.0, 100.0, -100.0};
    EXPECT_LT(l_model.cost(l_adNear1), l_model.cost(l_adBetween));
    EXPECT_LT(l_model.cost(l_adNear2), l_model.cost(l_adBetween));
    EXPECT_LT(l_model.cost(l_adBetween), l_model.cost(l_adFar));
    EXPECT_EQ(l_model.cost(l_adFar), CColourMixture::MAX_COST);
    CColourMixture l_empty;
    l_empty.fit({{{1.0, 2.0, 3.0}, 0.0}}, 5);
    EXPECT_EQ(l_empty.components(), 0);
    EXPECT_EQ(l_empty.cost(l_adNear1), 0.0);
}

#include "segmenter/bptsegmenter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "segmenter/detail/bptsegmenter_impl.h"
#include "test_support.h"

using bpt::detail::Image;
using bpt::detail::RESULT_BACKGROUND;
using bpt::detail::RESULT_FOREGROUND;
using bpt::detail::RESULT_UNDECIDED;
using bpt::detail::SCRIBBLE_BACKGROUND;
using bpt::detail::SCRIBBLE_FOREGROUND;

namespace {

// Pseudo-random bytes, distinct enough that every pixel differs from its neighbours.
std::vector<unsigned char> noiseRgb(int width, int height, unsigned seed) {
    std::vector<unsigned char> l_rgb(static_cast<std::size_t>(3) * width * height);
    unsigned l_state = seed;
    for (unsigned char& l_byte : l_rgb) {
        l_state = l_state * 1664525u + 1013904223u;
        l_byte = static_cast<unsigned char>(l_state >> 24);
    }
    return l_rgb;
}

// A dark left half and a bright right half: a clear object for two strokes.
std::vector<unsigned char> halvesRgb(int width, int height) {
    std::vector<unsigned char> l_rgb(static_cast<std::size_t>(3) * width * height);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const unsigned char l_level = c < width / 2 ? 30 + (r + c) % 5 : 210 + (r * c) % 7;
            for (int k = 0; k < 3; ++k) l_rgb[3 * (r * width + c) + k] = l_level;
        }
    }
    return l_rgb;
}

// A foreground stroke down the left half and a background stroke down the right half, both
// inside the even extents, so both reach tree leaves.
std::vector<unsigned char> bothStrokes(int width, int height) {
    std::vector<unsigned char> l_scribbles(static_cast<std::size_t>(width) * height, 0);
    if (width < 4) return l_scribbles;
    for (int r = 1; r < height - 2; ++r) {
        l_scribbles[r * width + 1] = SCRIBBLE_FOREGROUND;
        l_scribbles[r * width + width - 3] = SCRIBBLE_BACKGROUND;
    }
    return l_scribbles;
}

std::vector<unsigned char> foregroundOnly(int width, int height) {
    std::vector<unsigned char> l_scribbles(static_cast<std::size_t>(width) * height, 0);
    l_scribbles[width + 1] = SCRIBBLE_FOREGROUND;
    return l_scribbles;
}

}  // namespace

TEST(BptSegmenterCodes, EveryScribbleByteMapsToItsLabel) {
    BptSegmenter::Impl l_impl;
    l_impl.alloc(256, 1);
    std::vector<unsigned char> l_bytes(256);
    for (int b = 0; b < 256; ++b) l_bytes[b] = static_cast<unsigned char>(b);
    const Image<unsigned char> l_scribbles(256, 1, l_bytes.data(), false);
    l_impl.writeLabels(l_scribbles);
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const int l_expected = b == 1 ? LABEL_FOREGROUND : b == 2 ? LABEL_BACKGROUND : LABEL_NONE;
        EXPECT_EQ(l_impl.labels->rows[0][b], l_expected);
    }
}

TEST(BptSegmenterCodes, MaskLabelsBecomeResultBytes) {
    struct Case {
        int label;
        unsigned char code;
    };
    const Case l_cases[] = {{LABEL_FOREGROUND, 1}, {LABEL_BACKGROUND, 2}, {LABEL_NONE, 0}, {LABEL_MIXED, 0}, {5, 0}};
    constexpr unsigned l_count = sizeof l_cases / sizeof l_cases[0];
    BptSegmenter::Impl l_impl;
    l_impl.alloc(l_count, 2);
    for (unsigned i = 0; i < l_count; ++i) {
        l_impl.mask->rows[0][i] = l_cases[i].label;
        l_impl.mask->rows[1][l_count - 1 - i] = l_cases[i].label;
    }
    std::vector<unsigned char> l_bytes(2 * l_count, 99);
    Image<unsigned char> l_result(l_count, 2, l_bytes.data(), false);
    l_impl.writeResult(l_result);
    for (unsigned i = 0; i < l_count; ++i) {
        SCOPED_TRACE(l_cases[i].label);
        EXPECT_EQ(l_bytes[i], l_cases[i].code);
        EXPECT_EQ(l_bytes[2 * l_count - 1 - i], l_cases[i].code);
    }
}

// x of the colour storage is the image row, y the column; a non-square image shows a swap.
TEST(BptSegmenterInit, SplitsInterleavedBytesIntoRowsFirstStorage) {
    constexpr int l_width = 9, l_height = 6;
    const std::vector<unsigned char> l_rgb = noiseRgb(l_width, l_height, 1);
    BptSegmenter::Impl l_impl;
    l_impl.init(l_width, l_height, l_rgb.data());
    const S_CImageStorage& l_image = l_impl.segmentation->m_image;
    ASSERT_EQ(l_image.m_sWidth, l_height);
    ASSERT_EQ(l_image.m_sHeight, l_width);
    for (int r = 0; r < l_height; ++r) {
        for (int c = 0; c < l_width; ++c) {
            RgbPixel l_pixel;
            l_image.readPixelRgb(static_cast<short>(r), static_cast<short>(c), l_pixel);
            const unsigned char* l_expected = &l_rgb[3 * (r * l_width + c)];
            EXPECT_EQ(l_pixel.r, l_expected[0]) << r << "," << c;
            EXPECT_EQ(l_pixel.g, l_expected[1]) << r << "," << c;
            EXPECT_EQ(l_pixel.b, l_expected[2]) << r << "," << c;
        }
    }
}

TEST(BptSegmenterPlanes, SameSizeInitKeepsPlanesAndRenewsSegmentation) {
    constexpr int l_width = 8, l_height = 6;
    const std::vector<unsigned char> l_rgb = noiseRgb(l_width, l_height, 2);
    BptSegmenter::Impl l_impl;
    l_impl.init(l_width, l_height, l_rgb.data());
    ASSERT_GT(l_impl.segmentation->m_tree.m_iNumberOfLeaves, 0);
    const Image<int>* l_pLabels = l_impl.labels.get();
    const Image<int>* l_pMask = l_impl.mask.get();
    l_impl.mask->rows[5][7] = LABEL_NONE;
    l_impl.labels->rows[0][0] = 42;

    l_impl.realloc(l_width, l_height);
    EXPECT_EQ(l_impl.labels.get(), l_pLabels);
    EXPECT_EQ(l_impl.mask.get(), l_pMask);
    EXPECT_EQ(l_impl.mask->rows[5][7], LABEL_NONE);
    EXPECT_EQ(l_impl.labels->rows[0][0], 42);
    // A fresh segmentation object: no tree until it is pre-segmented.
    EXPECT_EQ(l_impl.segmentation->m_tree.m_iNumberOfLeaves, 0);
}

TEST(BptSegmenterPlanes, OtherSizeInitRecreatesZeroPlanes) {
    struct Size {
        int width, height;
    };
    const Size l_sizes[] = {{8, 7}, {7, 6}, {6, 8}};  // other width, other height, both swapped
    for (const Size& l_size : l_sizes) {
        SCOPED_TRACE(::testing::Message() << l_size.width << " x " << l_size.height);
        BptSegmenter::Impl l_impl;
        l_impl.realloc(8, 6);
        l_impl.mask->rows[0][0] = LABEL_NONE;
        l_impl.labels->rows[0][0] = LABEL_NONE;
        l_impl.realloc(l_size.width, l_size.height);
        EXPECT_EQ(l_impl.width, l_size.width);
        EXPECT_EQ(l_impl.height, l_size.height);
        for (const Image<int>* l_pPlane : {l_impl.labels.get(), l_impl.mask.get()}) {
            ASSERT_EQ(l_pPlane->width, static_cast<unsigned>(l_size.width));
            ASSERT_EQ(l_pPlane->height, static_cast<unsigned>(l_size.height));
            for (int l_value : l_pPlane->pixels) EXPECT_EQ(l_value, 0);
        }
    }
}

TEST(BptSegmenterUpdate, TooSmallImageGivesAllUndecided) {
    constexpr int l_width = 4, l_height = 9;
    const std::vector<unsigned char> l_rgb = noiseRgb(l_width, l_height, 3);
    BptSegmenter l_seg;
    l_seg.init(l_width, l_height, l_rgb.data());
    std::vector<unsigned char> l_scribbles(l_width * l_height, 0);
    l_scribbles[0] = SCRIBBLE_FOREGROUND;
    l_scribbles[l_width * l_height - 1] = SCRIBBLE_BACKGROUND;
    std::vector<unsigned char> l_result(l_width * l_height, 99);
    l_seg.update(l_scribbles.data(), l_result.data());
    EXPECT_EQ(l_result, std::vector<unsigned char>(l_width * l_height, RESULT_UNDECIDED));
}

// Pixels of an odd last row or column have no leaf: with both kinds of scribble their result
// comes from what the mask plane held before: background (0) in a new plane, undecided once a
// call without both kinds has filled the plane, and still undecided after a same-size init.
struct OddCase {
    int width, height;
};
void PrintTo(const OddCase& c, std::ostream* os) { *os << c.width << " x " << c.height; }
class BptSegmenterOddExtent : public ::testing::TestWithParam<OddCase> {
protected:
    // Codes of the pixels outside the even extents.
    static std::vector<unsigned char> outside(const std::vector<unsigned char>& result, int width, int height) {
        std::vector<unsigned char> l_codes;
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                if (r >= height / 2 * 2 || c >= width / 2 * 2) l_codes.push_back(result[r * width + c]);
            }
        }
        return l_codes;
    }
};

TEST_P(BptSegmenterOddExtent, LastRowOrColumnShowsThePreviousMask) {
    const OddCase l_case = GetParam();
    const int w = l_case.width, h = l_case.height;
    const std::vector<unsigned char> l_rgb = halvesRgb(w, h);
    const std::vector<unsigned char> l_both = bothStrokes(w, h);
    const std::vector<unsigned char> l_fgOnly = foregroundOnly(w, h);
    const std::size_t l_outside = static_cast<std::size_t>(w * h - (w / 2 * 2) * (h / 2 * 2));
    const std::vector<unsigned char> l_allBackground(l_outside, RESULT_BACKGROUND);
    const std::vector<unsigned char> l_allUndecided(l_outside, RESULT_UNDECIDED);
    std::vector<unsigned char> l_result(w * h, 99);

    BptSegmenter l_seg;
    l_seg.init(w, h, l_rgb.data());
    l_seg.update(l_both.data(), l_result.data());
    EXPECT_EQ(outside(l_result, w, h), l_allBackground);
    EXPECT_EQ(l_result[1 * w + 1], RESULT_FOREGROUND);
    EXPECT_EQ(l_result[1 * w + w - 3], RESULT_BACKGROUND);

    l_seg.update(l_fgOnly.data(), l_result.data());
    EXPECT_EQ(l_result, std::vector<unsigned char>(w * h, RESULT_UNDECIDED));

    l_seg.update(l_both.data(), l_result.data());
    EXPECT_EQ(outside(l_result, w, h), l_allUndecided);

    l_seg.init(w, h, l_rgb.data());  // same size: the plane and its undecided border stay
    l_seg.update(l_both.data(), l_result.data());
    EXPECT_EQ(outside(l_result, w, h), l_allUndecided);

    const std::vector<unsigned char> l_other = halvesRgb(w + 1, h + 1);
    l_seg.init(w + 1, h + 1, l_other.data());
    l_seg.init(w, h, l_rgb.data());  // a size change recreated the plane
    l_seg.update(l_both.data(), l_result.data());
    EXPECT_EQ(outside(l_result, w, h), l_allBackground);
}

INSTANTIATE_TEST_SUITE_P(Extents, BptSegmenterOddExtent,
                         ::testing::Values(OddCase{13, 10},   // odd width: the last column
                                           OddCase{10, 13},   // odd height: the last row
                                           OddCase{13, 11}),  // both
                         [](const ::testing::TestParamInfo<OddCase>& l_info) {
                             return std::to_string(l_info.param.width) + "x" + std::to_string(l_info.param.height);
                         });

// Says stop at the first fraction of at least stopAt; counts what it heard.
class StopAt : public ProgressListener {
public:
    explicit StopAt(double stopAt) : m_dStopAt(stopAt) {}
    bool progress(double fraction) override {
        ++heard;
        last = fraction;
        return fraction < m_dStopAt;
    }
    int heard = 0;
    double last = -1;

private:
    double m_dStopAt;
};

constexpr const char* NO_IMAGE = "BptSegmenter::update(...) -> No image: init has not succeeded!";

// update without a segmented image refuses with a message and leaves both buffers alone, where
// it would otherwise read a tree that does not exist.
TEST(BptSegmenterUpdate, WithoutImageRaisesAndTouchesNothing) {
    constexpr int w = 12, h = 10;
    const std::vector<unsigned char> l_scribbles = bothStrokes(w, h);
    std::vector<unsigned char> l_result(w * h, 99);
    BptSegmenter l_never;
    EXPECT_EQ(errorMessageOf([&] { l_never.update(l_scribbles.data(), l_result.data()); }), NO_IMAGE);
    EXPECT_EQ(l_result, std::vector<unsigned char>(w * h, 99));

    const std::vector<unsigned char> l_rgb = halvesRgb(w, h);
    BptSegmenter l_cancelled;
    StopAt l_stop(0.5);
    EXPECT_THROW(l_cancelled.init(w, h, l_rgb.data(), &l_stop), CancelledError);
    EXPECT_EQ(errorMessageOf([&] { l_cancelled.update(l_scribbles.data(), l_result.data()); }), NO_IMAGE);
    EXPECT_EQ(l_result, std::vector<unsigned char>(w * h, 99));
}

// A listener hears init up to 1 and changes no result byte; after a cancelled init the facade
// takes the next init as a fresh one.
TEST(BptSegmenterInit, ListenedOrCancelledInitLeavesTheSameMasks) {
    constexpr int w = 64, h = 48;
    const std::vector<unsigned char> l_rgb = noiseRgb(w, h, 11);
    const std::vector<unsigned char> l_scribbles = bothStrokes(w, h);
    std::vector<unsigned char> l_plain(w * h), l_heard(w * h, 99), l_again(w * h, 99);
    BptSegmenter l_seg;
    l_seg.init(w, h, l_rgb.data());
    l_seg.update(l_scribbles.data(), l_plain.data());

    BptSegmenter l_listened;
    StopAt l_never(2.0);
    l_listened.init(w, h, l_rgb.data(), &l_never);
    EXPECT_GT(l_never.heard, 10);
    EXPECT_EQ(l_never.last, 1.0);
    l_listened.update(l_scribbles.data(), l_heard.data());
    EXPECT_EQ(l_heard, l_plain);

    BptSegmenter l_retried;
    StopAt l_soon(0.3);
    EXPECT_THROW(l_retried.init(w, h, l_rgb.data(), &l_soon), CancelledError);
    l_retried.init(w, h, l_rgb.data(), nullptr);
    l_retried.update(l_scribbles.data(), l_again.data());
    EXPECT_EQ(l_again, l_plain);
}

// The route reaches the segmentation object and its engine of the next init; set after an init,
// it changes the getMask route of the current one. Either way the result bytes stay the same.
TEST(BptSegmenterRoute, ReachesTheSegmentationObjectAndKeepsTheResult) {
    const int W = 40, H = 30;
    const std::vector<unsigned char> l_rgb = noiseRgb(W, H, 5);
    const std::vector<unsigned char> l_scribbles = bothStrokes(W, H);
    BptSegmenter l_fast, l_plain;
    EXPECT_EQ(l_fast.route(), Route::FAST);
    l_plain.setRoute(Route::PLAIN);
    l_fast.init(W, H, l_rgb.data());
    l_plain.init(W, H, l_rgb.data());
    std::vector<unsigned char> l_fastResult(static_cast<std::size_t>(W) * H, 7), l_plainResult(l_fastResult);
    l_fast.update(l_scribbles.data(), l_fastResult.data());
    l_plain.update(l_scribbles.data(), l_plainResult.data());
    EXPECT_EQ(l_fastResult, l_plainResult);

    BptSegmenter::Impl l_impl;
    l_impl.route = Route::PLAIN;
    l_impl.init(W, H, l_rgb.data());
    EXPECT_EQ(l_impl.segmentation->route(), Route::PLAIN);
    EXPECT_EQ(l_impl.segmentation->m_rsst.m_eRoute, Route::PLAIN);
    EXPECT_FALSE(l_impl.segmentation->hasMaskCache());

    l_fast.setRoute(Route::PLAIN);  // after init: getMask on the plain route from now on
    std::vector<unsigned char> l_again(l_fastResult.size(), 7);
    l_fast.update(l_scribbles.data(), l_again.data());
    EXPECT_EQ(l_again, l_plainResult);
}

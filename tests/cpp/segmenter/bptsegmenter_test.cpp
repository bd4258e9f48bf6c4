#include "segmenter/bptsegmenter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
    const std::vector<unsigned char> l_rgb = halvesRgb(w, h);
    for (const BptSegmenter::Mode l_mode : {BptSegmenter::Mode::Exact, BptSegmenter::Mode::Refined}) {
        SCOPED_TRACE(l_mode == BptSegmenter::Mode::Exact ? "exact" : "refined");
        std::vector<unsigned char> l_result(w * h, 99);
        BptSegmenter l_never;
        EXPECT_EQ(errorMessageOf([&] { l_never.update(l_scribbles.data(), l_result.data(), l_mode); }), NO_IMAGE);
        EXPECT_EQ(l_result, std::vector<unsigned char>(w * h, 99));

        BptSegmenter l_cancelled;
        StopAt l_stop(0.5);
        EXPECT_THROW(l_cancelled.init(w, h, l_rgb.data(), &l_stop), CancelledError);
        EXPECT_EQ(errorMessageOf([&] { l_cancelled.update(l_scribbles.data(), l_result.data(), l_mode); }), NO_IMAGE);
        EXPECT_EQ(l_result, std::vector<unsigned char>(w * h, 99));
    }
}

// A listener that makes one call into the segmenter whose init it hears, the first time it is
// called, and keeps the message of what that call threw.
class CallsBack : public ProgressListener {
public:
    explicit CallsBack(std::function<void()> call) : m_call(std::move(call)) {}
    bool progress(double) override {
        if (!m_bCalled) {
            m_bCalled = true;
            try {
                m_call();
                thrown = "<no error>";
            } catch (const std::logic_error& e) {
                thrown = e.what();
            }
        }
        return true;
    }
    std::string thrown;

private:
    std::function<void()> m_call;
    bool m_bCalled = false;
};

// A call into a segmenter from the listener of its own init would destroy the segmentation
// object that init is building, or start a second one in it: it is refused at once, and the
// outer init goes on to the tree it would have built anyway.
TEST(BptSegmenterInit, CallsFromItsOwnListenerAreRefused) {
    constexpr int w = 48, h = 40;
    const std::vector<unsigned char> l_rgb = noiseRgb(w, h, 3);
    const std::vector<unsigned char> l_scribbles = bothStrokes(w, h);
    std::vector<unsigned char> l_expected(w * h);
    BptSegmenter l_reference;
    l_reference.init(w, h, l_rgb.data());
    l_reference.update(l_scribbles.data(), l_expected.data());

    BptSegmenter l_seg;
    std::vector<unsigned char> l_inner(w * h, 99);
    const struct {
        const char* name;
        std::function<void()> call;
        const char* message;
    } l_cases[] = {
        {"init", [&] { l_seg.init(w, h, l_rgb.data()); },
         "BptSegmenter::init(...) -> Called from the progress listener of its own init!"},
        {"init with a listener", [&] { l_seg.init(w, h, l_rgb.data(), nullptr); },
         "BptSegmenter::init(...) -> Called from the progress listener of its own init!"},
        {"update", [&] { l_seg.update(l_scribbles.data(), l_inner.data()); },
         "BptSegmenter::update(...) -> Called from the progress listener of its own init!"},
        {"refined update", [&] { l_seg.update(l_scribbles.data(), l_inner.data(), BptSegmenter::Mode::Refined); },
         "BptSegmenter::update(...) -> Called from the progress listener of its own init!"},
    };
    for (const auto& l_case : l_cases) {
        SCOPED_TRACE(l_case.name);
        CallsBack l_listener(l_case.call);
        l_seg.init(w, h, l_rgb.data(), &l_listener);
        EXPECT_EQ(l_listener.thrown, l_case.message);
        EXPECT_EQ(l_inner, std::vector<unsigned char>(w * h, 99));
        std::vector<unsigned char> l_result(w * h, 99);
        l_seg.update(l_scribbles.data(), l_result.data());
        EXPECT_EQ(l_result, l_expected);
    }
}

// Runs body in a child process and returns its exit status (-1 when it did not exit normally):
// for limits that must not reach the test program itself.
int inChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t l_pid = fork();
    if (l_pid == 0) {
        int l_iStatus = 99;
        try {
            l_iStatus = body();
        } catch (...) {
        }
        std::fflush(nullptr);
        std::_Exit(l_iStatus);
    }
    int l_iStatus = 0;
    if (l_pid < 0 || waitpid(l_pid, &l_iStatus, 0) != l_pid || !WIFEXITED(l_iStatus)) return -1;
    return WEXITSTATUS(l_iStatus);
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), 0 where the system has none.
std::uint64_t statusBytes(const char* field) {
    std::FILE* l_pFile = std::fopen("/proc/self/status", "r");
    if (l_pFile == nullptr) return 0;
    char l_acLine[256];
    std::uint64_t l_uiValue = 0;
    const std::size_t l_uiLength = std::strlen(field);
    while (std::fgets(l_acLine, sizeof l_acLine, l_pFile) != nullptr) {
        if (std::strncmp(l_acLine, field, l_uiLength) == 0 && l_acLine[l_uiLength] == ':') {
            l_uiValue = std::strtoull(l_acLine + l_uiLength + 1, nullptr, 10) * 1024;
            break;
        }
    }
    std::fclose(l_pFile);
    return l_uiValue;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BPT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BPT_SANITIZED 1
#endif
#endif

// Under ulimit -v, an image that cannot fit in what is left of the address space is refused
// before anything is allocated, with the size it needs; one that fits is segmented as usual.
TEST(BptSegmenterInit, RefusesAnImageThatCannotFitBeforeAllocating) {
#ifdef BPT_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
#else
    constexpr int w = 3000, h = 3000;  // needs about 1.7 GB
    const int l_iStatus = inChild([] {
        const rlim_t l_limit = statusBytes("VmSize") + (rlim_t{256} << 20);
        const struct rlimit l_rlimit { l_limit, l_limit };
        if (setrlimit(RLIMIT_AS, &l_rlimit) != 0) return 10;
        BptSegmenter l_seg;
        const std::vector<unsigned char> l_small = noiseRgb(32, 32, 1);
        l_seg.init(32, 32, l_small.data());
        // The pixels are not allocated either: the refusal must not depend on them.
        std::string l_message;
        try {
            l_seg.init(w, h, nullptr);
            return 11;
        } catch (const NotEnoughMemoryError& e) {
            l_message = e.what();
        }
        const std::string l_expected =
            "BptSegmenter::init(...) -> Not enough memory: a 3000 x 3000 image needs "
            "about 1.8 GB, more than this process can hold (the address space "
            "left under ulimit -v: ";
        if (l_message.rfind(l_expected, 0) != 0) {
            std::fprintf(stderr, "message: %s\n", l_message.c_str());
            return 12;
        }
        std::vector<unsigned char> l_result(32 * 32);
        const std::vector<unsigned char> l_scribbles = bothStrokes(32, 32);
        if (errorMessageOf([&] { l_seg.update(l_scribbles.data(), l_result.data()); }) != NO_IMAGE) return 13;
        l_seg.init(32, 32, l_small.data());
        l_seg.update(l_scribbles.data(), l_result.data());
        BptSegmenter l_free;
        std::vector<unsigned char> l_freeResult(32 * 32);
        l_free.init(32, 32, l_small.data());
        l_free.update(l_scribbles.data(), l_freeResult.data());
        return l_result == l_freeResult ? 0 : 14;
    });
    EXPECT_EQ(l_iStatus, 0);
#endif
}

// The estimate covers what a session really takes at its peak, and not by a wide margin: a
// session on 0.5 MP, measured in a process of its own.
TEST(BptSegmenterMemory, EstimateCoversTheMeasuredPeak) {
#ifdef BPT_SANITIZED
    GTEST_SKIP() << "the sanitizers' own memory blurs the measure";
#else
    constexpr int w = 800, h = 640;
    const std::vector<unsigned char> l_rgb = noiseRgb(w, h, 9);
    const std::vector<unsigned char> l_scribbles = bothStrokes(w, h);
    std::vector<unsigned char> l_result(w * h);
    const std::uint64_t l_uiEstimate = BptSegmenter::memoryEstimate(w, h);
    const int l_iStatus = inChild([&] {
        const std::uint64_t l_uiBefore = statusBytes("VmRSS");
        {
            BptSegmenter l_seg;
            l_seg.init(w, h, l_rgb.data());
            l_seg.update(l_scribbles.data(), l_result.data());
            l_seg.update(l_scribbles.data(), l_result.data(), BptSegmenter::Mode::Refined);
        }
        const std::uint64_t l_uiPeak = statusBytes("VmHWM") - l_uiBefore;
        std::printf("estimate %.1f MB, measured peak %.1f MB\n", l_uiEstimate / 1048576.0, l_uiPeak / 1048576.0);
        if (l_uiPeak == 0) return 20;
        if (l_uiPeak > l_uiEstimate) return 21;
        return l_uiPeak * 5 / 4 + (std::uint64_t{16} << 20) >= l_uiEstimate ? 0 : 22;
    });
    EXPECT_EQ(l_iStatus, 0) << "20: nothing measured, 21: the peak is above the estimate, 22: far below it";
#endif
}

TEST(BptSegmenterMemory, EstimateGrowsWithThePixels) {
    const struct {
        int width, height;
        std::uint64_t bytes;
    } l_cases[] = {
        {1, 1, 210 + (16u << 20)},
        {0, -5, 210 + (16u << 20)},
        {1280, 800, 1280ull * 800 * 210 + (16u << 20)},
        {32767, 32767, 32767ull * 32767 * 210 + (16u << 20)},
    };
    for (const auto& l_case : l_cases) {
        SCOPED_TRACE(std::to_string(l_case.width) + " x " + std::to_string(l_case.height));
        EXPECT_EQ(BptSegmenter::memoryEstimate(l_case.width, l_case.height), l_case.bytes);
    }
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

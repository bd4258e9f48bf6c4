// libFuzzer target for the facade: an image of 1 to 64 rows and columns, its pixels taken raw
// from the input or painted as rectangles, and 1 to 3 scribble planes, each segmented twice.
// Every call is checked against what must hold whatever the input:
//  - result codes are 0, 1 or 2;
//  - without foreground and background scribbles on tree leaves, or for an image of 4 or fewer
//    rows or columns, everything is undecided;
//  - a scribbled pixel that has a leaf keeps its label;
//  - a call repeated with the same scribbles gives the same result;
//  - the segmentation object's getMask on its fast route equals its plain route, run next on
//    the same object (a route set after pre_segment changes getMask only, and the plain route
//    rebuilds every label from the scribbles);
//  - the facade's result bytes equal the segmentation object's mask, translated;
//  - the refined mode decides nothing without both kinds of scribble on tree leaves, and
//    otherwise every pixel, each scribbled pixel (with a leaf or not) with its own label; a
//    repeated refined call gives the same result, and the exact call after it the exact result.
// A std::runtime_error is allowed where every route raises it with the same message.
//
// Input layout: byte 0 width - 1 (mod 64), byte 1 height - 1 (mod 64), byte 2 flags (bits 0-1
// scribble planes - 1, clamped to 3; bit 2 raw pixels; bit 3 raw scribbles), then the pixels,
// then the planes. Raw data is read cyclically, so short inputs still fill everything.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "interactive/csemiautimgseg.h"
#include "segmenter/bptsegmenter.h"
#include "segmenter/detail/bptsegmenter_impl.h"

using bpt::detail::RESULT_BACKGROUND;
using bpt::detail::RESULT_FOREGROUND;
using bpt::detail::RESULT_UNDECIDED;
using bpt::detail::SCRIBBLE_BACKGROUND;
using bpt::detail::SCRIBBLE_FOREGROUND;

namespace {

constexpr int MAX_SIDE = 64;
constexpr int TINY_SIDE = 4;  // images with this many rows or columns or fewer have no tree
constexpr std::uint8_t NO_SCRIBBLE = 0;

// Reads the fuzzer's bytes front to back; past the end it yields zeros.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_pData(data), m_uiSize(size) {}
    std::uint8_t next() { return m_uiPos < m_uiSize ? m_pData[m_uiPos++] : 0; }
    // count bytes taken cyclically from what is left (zeros when nothing is).
    std::vector<std::uint8_t> cyclic(std::size_t count) {
        std::vector<std::uint8_t> l_bytes(count, 0);
        const std::size_t l_uiLeft = m_uiSize - m_uiPos;
        if (l_uiLeft == 0) return l_bytes;
        for (std::size_t i = 0; i < count; ++i) l_bytes[i] = m_pData[m_uiPos + i % l_uiLeft];
        m_uiPos += count < l_uiLeft ? count : l_uiLeft;
        return l_bytes;
    }

private:
    const std::uint8_t* m_pData;
    std::size_t m_uiSize;
    std::size_t m_uiPos = 0;
};

[[noreturn]] void fail(const char* what, int row = -1, int column = -1) {
    std::fprintf(stderr, "invariant broken: %s (row %d, column %d)\n", what, row, column);
    std::abort();
}

// A background colour and up to 8 rectangles of other colours: flat areas the engine merges.
std::vector<std::uint8_t> paintedPixels(Reader& in, int width, int height) {
    std::vector<std::uint8_t> l_rgb(static_cast<std::size_t>(3) * width * height);
    const std::uint8_t l_background[3] = {in.next(), in.next(), in.next()};
    for (std::size_t i = 0; i < l_rgb.size(); ++i) l_rgb[i] = l_background[i % 3];
    const int l_iRectangles = in.next() % 9;
    for (int k = 0; k < l_iRectangles; ++k) {
        const int r0 = in.next() % height, c0 = in.next() % width;
        const int r1 = r0 + 1 + in.next() % height, c1 = c0 + 1 + in.next() % width;
        const std::uint8_t l_colour[3] = {in.next(), in.next(), in.next()};
        for (int r = r0; r < r1 && r < height; ++r) {
            for (int c = c0; c < c1 && c < width; ++c) {
                for (int k3 = 0; k3 < 3; ++k3) l_rgb[3 * (static_cast<std::size_t>(r) * width + c) + k3] = l_colour[k3];
            }
        }
    }
    return l_rgb;
}

// Up to 8 strokes, each a run of one byte code going right or down; any code is allowed.
std::vector<std::uint8_t> strokePlane(Reader& in, int width, int height) {
    std::vector<std::uint8_t> l_plane(static_cast<std::size_t>(width) * height, NO_SCRIBBLE);
    const int l_iStrokes = in.next() % 9;
    for (int k = 0; k < l_iStrokes; ++k) {
        int r = in.next() % height, c = in.next() % width;
        const std::uint8_t l_shape = in.next();
        const std::uint8_t l_code = in.next();
        const bool l_bDown = (l_shape & 0x80) != 0;
        for (int step = 0; step <= (l_shape & 0x7f) && r < height && c < width; ++step) {
            l_plane[static_cast<std::size_t>(r) * width + c] = l_code;
            (l_bDown ? r : c) += 1;
        }
    }
    return l_plane;
}

int labelOf(std::uint8_t code) {
    if (code == SCRIBBLE_FOREGROUND) return LABEL_FOREGROUND;
    if (code == SCRIBBLE_BACKGROUND) return LABEL_BACKGROUND;
    return LABEL_NONE;
}

std::uint8_t resultOf(int label) {
    if (label == LABEL_FOREGROUND) return RESULT_FOREGROUND;
    if (label == LABEL_BACKGROUND) return RESULT_BACKGROUND;
    return RESULT_UNDECIDED;
}

// An int plane [row][column], as the facade hands them to the segmentation object.
struct Plane {
    std::vector<int> pixels;
    std::vector<int*> rows;
    int width;
    Plane(int columns, int height, int value)
        : pixels(static_cast<std::size_t>(columns) * height, value), rows(height), width(columns) {
        for (int r = 0; r < height; ++r) rows[r] = pixels.data() + static_cast<std::size_t>(r) * width;
    }
    Plane(const Plane& o) : Plane(o.width, static_cast<int>(o.rows.size()), 0) { pixels = o.pixels; }
    Plane& operator=(const Plane&) = delete;
    int** rowArray() { return rows.data(); }
};

std::unique_ptr<CSemiAutImgSeg> preSegmented(const std::vector<std::uint8_t>& rgb, int width, int height) {
    std::vector<std::uint8_t> l_planes[3];
    std::vector<unsigned char*> l_rows[3];
    for (int k = 0; k < 3; ++k) {
        l_planes[k].resize(static_cast<std::size_t>(width) * height);
        for (std::size_t i = 0; i < l_planes[k].size(); ++i) l_planes[k][i] = rgb[3 * i + k];
        for (int r = 0; r < height; ++r) l_rows[k].push_back(l_planes[k].data() + static_cast<std::size_t>(r) * width);
    }
    auto l_pSeg = std::make_unique<CSemiAutImgSeg>();
    l_pSeg->pre_segment(height, width, l_rows[0].data(), l_rows[1].data(), l_rows[2].data());
    return l_pSeg;
}

template <typename Work>
std::optional<std::string> errorOf(Work&& work) {
    try {
        work();
    } catch (const std::runtime_error& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// Standard error goes to /dev/null while it lives: the engine warns about every tiny image,
// which would bury the fuzzer's own lines. Used only around the init of tiny images, which
// build no tree, so a sanitizer report is unlikely to be lost to it.
class QuietStandardError {
public:
    QuietStandardError() : m_iSaved(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        const int l_iNull = open("/dev/null", O_WRONLY);
        if (l_iNull >= 0) {
            dup2(l_iNull, STDERR_FILENO);
            close(l_iNull);
        }
    }
    ~QuietStandardError() {
        std::fflush(stderr);
        if (m_iSaved < 0) return;
        dup2(m_iSaved, STDERR_FILENO);
        close(m_iSaved);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int m_iSaved;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const int width = 1 + in.next() % MAX_SIDE;
    const int height = 1 + in.next() % MAX_SIDE;
    const std::uint8_t l_flags = in.next();
    const int l_iPlanes = 1 + (l_flags & 3) % 3;
    const bool l_bRawPixels = (l_flags & 4) != 0;
    const bool l_bRawScribbles = (l_flags & 8) != 0;
    const std::size_t l_uiPixels = static_cast<std::size_t>(width) * height;

    const std::vector<std::uint8_t> l_rgb = l_bRawPixels ? in.cyclic(3 * l_uiPixels) : paintedPixels(in, width, height);
    std::vector<std::vector<std::uint8_t>> l_planes;
    for (int p = 0; p < l_iPlanes; ++p)
        l_planes.push_back(l_bRawScribbles ? in.cyclic(l_uiPixels) : strokePlane(in, width, height));

    const bool l_bTiny = width <= TINY_SIDE || height <= TINY_SIDE;
    BptSegmenter l_facade;
    std::unique_ptr<CSemiAutImgSeg> l_pSeg;
    std::optional<QuietStandardError> l_quiet;
    if (l_bTiny) l_quiet.emplace();
    const std::optional<std::string> l_initErrors[2] = {
        errorOf([&] { l_facade.init(width, height, l_rgb.data()); }),
        errorOf([&] { l_pSeg = preSegmented(l_rgb, width, height); }),
    };
    l_quiet.reset();
    if (l_initErrors[0] != l_initErrors[1]) fail("init outcomes differ");
    if (l_initErrors[0]) return 0;

    const int l_iLeafRows = height & ~1, l_iLeafColumns = width & ~1;
    Plane l_fastMask(width, height, 0), l_plainMask(width, height, 0);  // the facade's new plane is 0 too
    std::vector<std::uint8_t> l_result(l_uiPixels), l_again(l_uiPixels);
    for (const std::vector<std::uint8_t>& l_codes : l_planes) {
        Plane l_labels(width, height, LABEL_NONE);
        bool l_bForeground = false, l_bBackground = false;
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                const int l_iLabel = labelOf(l_codes[static_cast<std::size_t>(r) * width + c]);
                l_labels.rows[r][c] = l_iLabel;
                if (r >= l_iLeafRows || c >= l_iLeafColumns) continue;
                l_bForeground = l_bForeground || l_iLabel == LABEL_FOREGROUND;
                l_bBackground = l_bBackground || l_iLabel == LABEL_BACKGROUND;
            }
        }
        Plane l_plainLabels(l_labels);

        l_plainMask.pixels = l_fastMask.pixels;  // pixels without a leaf keep what they held
        const std::optional<std::string> l_errors[3] = {
            errorOf([&] { l_facade.update(l_codes.data(), l_result.data()); }),
            errorOf([&] { l_pSeg->getMask(l_labels.rowArray(), l_fastMask.rowArray()); }),
            errorOf([&] {
                l_pSeg->setRoute(Route::PLAIN);
                l_pSeg->getMask(l_plainLabels.rowArray(), l_plainMask.rowArray());
            }),
        };
        l_pSeg->setRoute(Route::FAST);
        if (l_errors[0] != l_errors[1] || l_errors[0] != l_errors[2]) fail("segment outcomes differ");
        if (l_errors[0]) return 0;  // the natives destroy the segmenter here
        if (l_fastMask.pixels != l_plainMask.pixels) fail("fast and plain masks differ");

        l_facade.update(l_codes.data(), l_again.data());
        if (l_again != l_result) fail("a repeated call differs");

        const bool l_bUndecided = l_bTiny || !(l_bForeground && l_bBackground);
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                const std::size_t i = static_cast<std::size_t>(r) * width + c;
                const std::uint8_t l_code = l_result[i];
                if (l_code > RESULT_BACKGROUND) fail("result code outside 0..2", r, c);
                if (l_code != resultOf(l_fastMask.rows[r][c])) fail("facade and segmentation object differ", r, c);
                if (l_bUndecided && l_code != RESULT_UNDECIDED) fail("decided without both kinds of scribble", r, c);
                const bool l_bLeaf = !l_bTiny && r < l_iLeafRows && c < l_iLeafColumns;
                const int l_iLabel = labelOf(l_codes[i]);
                if (!l_bUndecided && l_bLeaf && l_iLabel != LABEL_NONE && l_code != resultOf(l_iLabel))
                    fail("a scribbled pixel lost its label", r, c);
            }
        }

        std::vector<std::uint8_t> l_refined(l_uiPixels), l_refinedAgain(l_uiPixels);
        l_facade.update(l_codes.data(), l_refined.data(), BptSegmenter::Mode::Refined);
        l_facade.update(l_codes.data(), l_refinedAgain.data(), BptSegmenter::Mode::Refined);
        if (l_refinedAgain != l_refined) fail("a repeated refined call differs");
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                const std::size_t i = static_cast<std::size_t>(r) * width + c;
                const std::uint8_t l_code = l_refined[i];
                const int l_iLabel = labelOf(l_codes[i]);
                if (l_bUndecided && l_code != RESULT_UNDECIDED) fail("refined: decided without both kinds", r, c);
                if (!l_bUndecided && l_code != RESULT_FOREGROUND && l_code != RESULT_BACKGROUND)
                    fail("refined: a pixel left undecided", r, c);
                if (!l_bUndecided && l_iLabel != LABEL_NONE && l_code != resultOf(l_iLabel))
                    fail("refined: a scribbled pixel lost its label", r, c);
            }
        }
        l_facade.update(l_codes.data(), l_again.data());
        if (l_again != l_result) fail("an exact call after refined ones differs");
    }
    return 0;
}

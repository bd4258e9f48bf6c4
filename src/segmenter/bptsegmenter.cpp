#include "segmenter/bptsegmenter.h"

#include "segmenter/detail/bptsegmenter_impl.h"
#include "segmenter/detail/livecount.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "common/errormsg.h"
#include "common/memory.h"
#include "segmenter/presegfile/presegmentationfile.h"

using bpt::parallelFor;
using bpt::detail::Image;
using bpt::detail::RESULT_BACKGROUND;
using bpt::detail::RESULT_FOREGROUND;
using bpt::detail::RESULT_UNDECIDED;
using bpt::detail::SCRIBBLE_BACKGROUND;
using bpt::detail::SCRIBBLE_FOREGROUND;

namespace {

int labelOfScribble(unsigned char code) {
    if (code == SCRIBBLE_FOREGROUND) return LABEL_FOREGROUND;
    if (code == SCRIBBLE_BACKGROUND) return LABEL_BACKGROUND;
    return LABEL_NONE;
}

// The byte codes of the facade's buffers, for the fast route that reads and writes them itself.
const CSemiAutImgSeg::SByteCodes BYTE_CODES{SCRIBBLE_FOREGROUND, SCRIBBLE_BACKGROUND, RESULT_FOREGROUND,
                                            RESULT_BACKGROUND, RESULT_UNDECIDED};

std::atomic<int> g_liveSegmenters{0};

unsigned char resultOfLabel(int label) {
    if (label == LABEL_BACKGROUND) return RESULT_BACKGROUND;
    if (label == LABEL_FOREGROUND) return RESULT_FOREGROUND;
    return RESULT_UNDECIDED;
}

// The memory estimate (tools/dev/peak_memory.cpp measures it): a session's peak comes when
// stage one's region graph has just been built, and grows with the pixels alone.
constexpr std::uint64_t ESTIMATE_BYTES_PER_PIXEL = 210;
constexpr std::uint64_t ESTIMATE_FIXED_BYTES = std::uint64_t{16} << 20;
// Below what any measured session took: an image is refused only when even this cannot fit.
constexpr std::uint64_t CERTAIN_BYTES_PER_PIXEL = 190;

std::uint64_t pixelsOf(int width, int height) {
    return static_cast<std::uint64_t>(std::max(1, width)) * static_cast<std::uint64_t>(std::max(1, height));
}

// Bytes in the unit that reads best: "812.3 MB", "80.0 GB".
std::string sizeText(std::uint64_t bytes) {
    char l_acText[32];
    const double l_dMegabytes = static_cast<double>(bytes) / (1 << 20);
    if (l_dMegabytes < 1024)
        std::snprintf(l_acText, sizeof l_acText, "%.1f MB", l_dMegabytes);
    else
        std::snprintf(l_acText, sizeof l_acText, "%.1f GB", l_dMegabytes / 1024);
    return l_acText;
}

}  // namespace

NotEnoughMemoryError::~NotEnoughMemoryError() = default;

std::uint64_t BptSegmenter::memoryEstimate(int width, int height) {
    return pixelsOf(width, height) * ESTIMATE_BYTES_PER_PIXEL + ESTIMATE_FIXED_BYTES;
}

void BptSegmenter::Impl::refuseReentry(const char* operation) const {
    if (!initRunning) return;
    throw std::logic_error(std::string("BptSegmenter::") + operation +
                           "(...) -> Called from the progress listener of its own init!");
}

void BptSegmenter::Impl::refuseUnholdable(int newWidth, int newHeight) {
    const bpt::memory::Limit l_limit = bpt::memory::holdableLimit();
    if (pixelsOf(newWidth, newHeight) * CERTAIN_BYTES_PER_PIXEL <= l_limit.bytes) return;
    char l_acMessage[256];
    std::snprintf(l_acMessage, sizeof l_acMessage,
                  "BptSegmenter::init(...) -> Not enough memory: a %d x %d image needs about %s, more than "
                  "this process can hold (%s: %s)!",
                  newWidth, newHeight, sizeText(memoryEstimate(newWidth, newHeight)).c_str(), l_limit.what,
                  sizeText(l_limit.bytes).c_str());
    throw NotEnoughMemoryError(l_acMessage);
}

BptSegmenter::Impl::~Impl() {
    dealloc();
    segmentation.reset();
}

void BptSegmenter::Impl::alloc(int newWidth, int newHeight) {
    width = newWidth;
    height = newHeight;
    labels = std::make_unique<Image<int>>(newWidth, newHeight);
    mask = std::make_unique<Image<int>>(newWidth, newHeight);
}

void BptSegmenter::Impl::dealloc() {
    labels.reset();
    mask.reset();
    refinedMask.reset();
}

void BptSegmenter::Impl::realloc(int newWidth, int newHeight) {
    segmentation.reset();
    segmentation = std::make_unique<CSemiAutImgSeg>();
    segmentation->setRoute(route);
    segmentation->setThreads(threads);
    if (labels && mask && newWidth == width && newHeight == height) return;
    dealloc();
    alloc(newWidth, newHeight);
}

void BptSegmenter::Impl::init(int newWidth, int newHeight, const unsigned char* rgb, ProgressListener* listener) {
    refuseReentry("init");
    // The image held goes first: its memory counts for the new one, and a refused init holds none.
    segmentation.reset();
    refuseUnholdable(newWidth, newHeight);
    realloc(newWidth, newHeight);
    struct Running {
        bool& flag;
        explicit Running(bool& running) : flag(running) { flag = true; }
        ~Running() { flag = false; }
    } l_running{initRunning};
    // A segmentation object whose pre-segmentation did not finish holds no usable tree: it goes,
    // so that update refuses to run instead of reading it.
    struct Incomplete {
        std::unique_ptr<CSemiAutImgSeg>& segmentation;
        bool done = false;
        ~Incomplete() {
            if (!done) segmentation.reset();
        }
    } l_incomplete{segmentation};
    // The segmentation object takes the number of rows first, and the interleaved bytes as they
    // are: its colour image is the one copy of the pixels that it keeps.
    segmentation->pre_segment(newHeight, newWidth, rgb, listener);
    l_incomplete.done = true;
}

void BptSegmenter::Impl::initFromPresegmentation(int newWidth, int newHeight, const unsigned char* rgb,
                                                 const std::string& path, ProgressListener* listener) {
    namespace file = bpt::presegfile;
    refuseReentry("initFromPresegmentation");
    // Unlike init, the image held stays while the new one is made: a file that does not fit
    // must leave it in use.
    refuseUnholdable(newWidth, newHeight);
    const file::SImage l_image{newHeight, newWidth, file::hashPixels(rgb, newHeight, newWidth, route)};
    // Everything new is made beside the current state, which changes only once nothing can fail.
    auto l_pSegmentation = std::make_unique<CSemiAutImgSeg>();
    l_pSegmentation->setRoute(route);
    l_pSegmentation->setThreads(threads);
    {
        const std::vector<std::uint8_t> l_bytes = file::readFile(path, file::maximumFileBytes(l_image));
        file::decode(l_bytes.data(), l_bytes.size(), l_image, &l_pSegmentation->m_tree, path, threadsForRows());
    }
    {
        struct Running {
            bool& flag;
            explicit Running(bool& running) : flag(running) { flag = true; }
            ~Running() { flag = false; }
        } l_running{initRunning};
        l_pSegmentation->pre_segmentWithTree(newHeight, newWidth, rgb, listener);
    }
    // The planes as init leaves them: kept for an image of the same size, new ones otherwise.
    std::unique_ptr<Image<int>> l_pLabels, l_pMask;
    const bool l_bSameSize = labels && mask && newWidth == width && newHeight == height;
    if (!l_bSameSize) {
        l_pLabels = std::make_unique<Image<int>>(newWidth, newHeight);
        l_pMask = std::make_unique<Image<int>>(newWidth, newHeight);
    }
    segmentation = std::move(l_pSegmentation);
    if (l_bSameSize) return;
    refinedMask.reset();
    labels = std::move(l_pLabels);
    mask = std::move(l_pMask);
    width = newWidth;
    height = newHeight;
}

void BptSegmenter::Impl::savePresegmentation(const std::string& path) const {
    namespace file = bpt::presegfile;
    refuseReentry("savePresegmentation");
    if (!segmentation)
        file::fail(PresegmentationError::Reason::NoImage, path, "nothing to save: no init has succeeded");
    // The pixels as init received them, from the one copy the segmentation object keeps.
    const S_CImageStorage& l_stored = segmentation->m_image;
    std::vector<unsigned char> l_rgb(std::size_t{3} * static_cast<std::size_t>(width) * height);
    std::size_t i = 0;
    for (short x = 0; x < l_stored.m_sWidth; ++x) {
        for (short y = 0; y < l_stored.m_sHeight; ++y, i += 3) {
            RgbPixel l_pixel{};
            l_stored.readPixelRgb(x, y, l_pixel);
            l_rgb[i] = l_pixel.r;
            l_rgb[i + 1] = l_pixel.g;
            l_rgb[i + 2] = l_pixel.b;
        }
    }
    const file::SImage l_image{height, width, file::hashPixels(l_rgb.data(), height, width, route)};
    file::writeFileAtomically(path, file::encode(segmentation->m_tree, l_image, path));
}

void BptSegmenter::Impl::update(const unsigned char* scribbles, unsigned char* result) {
    refuseReentry("update");
    if (!segmentation) ErrorMsg("BptSegmenter::update(...) -> No image: init has not succeeded!");
    // The fast route reads the scribble bytes and writes the result bytes in its own passes; the
    // label plane is then not written (nothing reads it before the next translation).
    if (route == Route::FAST && segmentation->getMaskFromBytes(scribbles, mask->rowArray(), result, BYTE_CODES)) return;
    // The wrapper is only read; Image has no read-only flavour.
    const Image<unsigned char> l_scribbles(width, height, const_cast<unsigned char*>(scribbles), false);
    writeLabels(l_scribbles);
    segmentation->getMask(labels->rowArray(), mask->rowArray());
    Image<unsigned char> l_result(width, height, result, false);
    writeResult(l_result);
}

int BptSegmenter::Impl::threadsForRows() const { return route == Route::FAST ? threads : 1; }

void BptSegmenter::Impl::updateRefined(const unsigned char* scribbles, unsigned char* result) {
    refuseReentry("update");
    if (!segmentation) ErrorMsg("BptSegmenter::update(...) -> No image: init has not succeeded!");
    const Image<unsigned char> l_scribbles(width, height, const_cast<unsigned char*>(scribbles), false);
    writeLabels(l_scribbles);
    if (!refinedMask) refinedMask = std::make_unique<Image<int>>(width, height);
    segmentation->getRefinedMask(labels->rowArray(), refinedMask->rowArray());
    Image<unsigned char> l_result(width, height, result, false);
    writeResult(*refinedMask, l_result);
}

// Both translations are row by row, each row on its own, so the rows are cut into parts.
void BptSegmenter::Impl::writeLabels(const Image<unsigned char>& scribbles) {
    const int l_iMinimumRows = std::max(1, MINIMUM_PART_PIXELS / std::max(1, width));
    parallelFor(threadsForRows(), static_cast<int>(labels->height), l_iMinimumRows,
                [&](int first, int end, int /*part*/) {
                    for (int r = first; r < end; ++r) {
                        for (unsigned int c = 0; c < labels->width; ++c)
                            labels->rows[r][c] = labelOfScribble(scribbles.rows[r][c]);
                    }
                });
}

void BptSegmenter::Impl::writeResult(const Image<int>& plane, Image<unsigned char>& result) const {
    const int l_iMinimumRows = std::max(1, MINIMUM_PART_PIXELS / std::max(1, width));
    parallelFor(threadsForRows(), static_cast<int>(plane.height), l_iMinimumRows,
                [&](int first, int end, int /*part*/) {
                    for (int r = first; r < end; ++r) {
                        for (unsigned int c = 0; c < plane.width; ++c)
                            result.rows[r][c] = resultOfLabel(plane.rows[r][c]);
                    }
                });
}

int bpt::detail::liveSegmenters() { return g_liveSegmenters.load(); }

BptSegmenter::BptSegmenter() : m_pImpl(std::make_unique<Impl>()) { ++g_liveSegmenters; }

BptSegmenter::~BptSegmenter() { --g_liveSegmenters; }

void BptSegmenter::init(int width, int height, const unsigned char* rgb) { m_pImpl->init(width, height, rgb); }

void BptSegmenter::init(int width, int height, const unsigned char* rgb, ProgressListener* listener) {
    m_pImpl->init(width, height, rgb, listener);
}

void BptSegmenter::update(const unsigned char* scribbles, unsigned char* result) { m_pImpl->update(scribbles, result); }

void BptSegmenter::update(const unsigned char* scribbles, unsigned char* result, Mode mode) {
    if (mode == Mode::Refined)
        m_pImpl->updateRefined(scribbles, result);
    else
        m_pImpl->update(scribbles, result);
}

void BptSegmenter::setRoute(Route route) {
    m_pImpl->route = route;
    if (m_pImpl->segmentation) m_pImpl->segmentation->setRoute(route);
}

Route BptSegmenter::route() const { return m_pImpl->route; }

void BptSegmenter::setThreads(int threads) {
    m_pImpl->threads = std::max(1, threads);
    if (m_pImpl->segmentation) m_pImpl->segmentation->setThreads(threads);
}

int BptSegmenter::threads() const { return m_pImpl->threads; }

int BptSegmenter::width() const { return m_pImpl->width; }

int BptSegmenter::height() const { return m_pImpl->height; }

void BptSegmenter::savePresegmentation(const std::string& path) const { m_pImpl->savePresegmentation(path); }

void BptSegmenter::initFromPresegmentation(int width, int height, const unsigned char* rgb, const std::string& path,
                                           ProgressListener* listener) {
    m_pImpl->initFromPresegmentation(width, height, rgb, path, listener);
}

void BptSegmenter::checkPresegmentation(int width, int height, const unsigned char* rgb, const std::string& path) {
    namespace file = bpt::presegfile;
    const file::SImage l_image{height, width, file::hashPixels(rgb, height, width)};
    const std::vector<std::uint8_t> l_bytes = file::readFile(path, file::maximumFileBytes(l_image));
    file::decode(l_bytes.data(), l_bytes.size(), l_image, nullptr, path);
}

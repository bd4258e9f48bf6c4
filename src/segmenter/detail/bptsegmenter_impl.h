#ifndef BPT_SEGMENTER_BPTSEGMENTER_IMPL_H
#define BPT_SEGMENTER_BPTSEGMENTER_IMPL_H

// The facade's private state, BptSegmenter::Impl, and the byte codes of its buffers. Included by
// bptsegmenter.cpp and by the tests, benchmarks and developer tools that reach inside it.
#include <memory>
#include <string>

#include "common/parallel.h"
#include "interactive/csemiautimgseg.h"
#include "segmenter/bptsegmenter.h"
#include "segmenter/detail/image.h"

namespace bpt::detail {

// Byte codes of the scribble and result buffers that Java sees. Background is 2 here, while the
// integer planes use LABEL_BACKGROUND = 0.
constexpr unsigned char SCRIBBLE_FOREGROUND = 1;
constexpr unsigned char SCRIBBLE_BACKGROUND = 2;
constexpr unsigned char RESULT_UNDECIDED = 0;
constexpr unsigned char RESULT_FOREGROUND = 1;
constexpr unsigned char RESULT_BACKGROUND = 2;

}  // namespace bpt::detail

// The facade's state: the segmentation object of the current image (new at every init) and the
// two [row][column] label planes, which survive any init of the same size. The mask plane is
// never cleared between updates: pixels without a tree leaf keep what an earlier call wrote.
// Hidden, unlike the class it belongs to: only the facade's own functions reach it.
struct BPT_HIDDEN BptSegmenter::Impl {
    std::unique_ptr<CSemiAutImgSeg> segmentation;
    std::unique_ptr<bpt::detail::Image<int>> labels;
    std::unique_ptr<bpt::detail::Image<int>> mask;
    int width = 0;
    int height = 0;
    Route route = Route::FAST;  // handed to every new segmentation object
    // Handed over likewise, before the pre-segmentation; also the threads of the two translations.
    int threads = bpt::defaultThreadCount();
    // The refined mode's mask plane, apart from the exact one so that the pixels the exact mode
    // leaves untouched never see a refined result. Created at the first refined update.
    std::unique_ptr<bpt::detail::Image<int>> refinedMask;
    // True while init runs: a call from its progress listener into this object is refused.
    bool initRunning = false;

    Impl() = default;
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void alloc(int newWidth, int newHeight);
    void dealloc();
    void realloc(int newWidth, int newHeight);

    void init(int newWidth, int newHeight, const unsigned char* rgb, ProgressListener* listener = nullptr);
    void initFromPresegmentation(int newWidth, int newHeight, const unsigned char* rgb, const std::string& path,
                                 ProgressListener* listener);
    void savePresegmentation(const std::string& path) const;
    // Throws std::logic_error naming the operation while init runs (a call from its listener).
    void refuseReentry(const char* operation) const;
    // Throws NotEnoughMemoryError when the image cannot possibly fit in this process.
    static void refuseUnholdable(int newWidth, int newHeight);
    void update(const unsigned char* scribbles, unsigned char* result);
    void updateRefined(const unsigned char* scribbles, unsigned char* result);

    // Fewer pixels than this a thread are not worth a thread's start.
    static constexpr int MINIMUM_PART_PIXELS = 1 << 16;
    // The threads of the translations: `threads` on the fast route, 1 on the plain one.
    int threadsForRows() const;
    // The two translations of update, between the byte buffers and the integer planes.
    void writeLabels(const bpt::detail::Image<unsigned char>& scribbles);
    void writeResult(bpt::detail::Image<unsigned char>& result) const { writeResult(*mask, result); }
    void writeResult(const bpt::detail::Image<int>& plane, bpt::detail::Image<unsigned char>& result) const;
};

#endif

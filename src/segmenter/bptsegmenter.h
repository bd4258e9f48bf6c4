#ifndef BPT_SEGMENTER_BPTSEGMENTER_H
#define BPT_SEGMENTER_BPTSEGMENTER_H

// The library's C++ API: the BptSegmenter facade, called by the JNI natives and by C++ programs
// (#include <bptsegment/segmenter/bptsegmenter.h>).
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/export.h"
#include "common/progress.h"
#include "common/route.h"
#include "segmenter/presegmentation.h"

// What init throws when an image needs more memory than the process can ever hold (see
// BptSegmenter::memoryEstimate): a std::runtime_error like every other fault of the library,
// raised before anything of the image is allocated.
class BPT_API NotEnoughMemoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ~NotEnoughMemoryError() override;
};

// The facade between the Java byte buffers and the segmentation object: splits interleaved RGB
// into planes for init, turns scribble bytes into labels and the mask into result bytes.
// Byte codes: scribbles 1 = foreground, 2 = background, else none; result 1 / 2 / 0 = undecided.
class BPT_API BptSegmenter {
public:
    // Exact: the mask the partition tree's zones define, bit for bit. Refined (opt-in): a graph
    // cut over the same tree's fine regions and along their boundary, which decides every pixel
    // and does not leak (CRefinedSegmentation); its masks differ from the exact ones.
    enum class Mode { Exact, Refined };

    BptSegmenter();
    ~BptSegmenter();
    BptSegmenter(const BptSegmenter&) = delete;
    BptSegmenter& operator=(const BptSegmenter&) = delete;

    // The memory, in bytes, that a session on a width x height image holds at its peak: the init,
    // where the peak lies, and any update calls after it, in either mode. The caller's rgb buffer
    // is not counted. Measured sessions on photos and flat frames of 0.26 to 16 megapixels
    // peaked at 195 to 207 bytes a pixel; this is 210 bytes a pixel and 16 MB. Extents below 1
    // count as 1.
    static std::uint64_t memoryEstimate(int width, int height);

    // rgb holds 3 x width x height bytes, R, G, B, row after row. An image that needs more memory
    // than the process can ever hold (physical memory and swap, its control group's limit, or the
    // address space left under ulimit -v) is refused with NotEnoughMemoryError before anything is
    // allocated. Called from the progress listener of its own running init, init and update throw
    // std::logic_error and change nothing.
    void init(int width, int height, const unsigned char* rgb);
    // The same, telling listener (when not null) how far it has come; the listener may cancel it,
    // and init then throws CancelledError. The tree is the same bit for bit as without a listener.
    // After any failure of init no image is held until the next init succeeds.
    void init(int width, int height, const unsigned char* rgb, ProgressListener* listener);
    // Both buffers hold width x height bytes of the last init. Without an image held (no init yet,
    // or the last one failed) it raises std::runtime_error and touches neither buffer.
    void update(const unsigned char* scribbles, unsigned char* result);
    // update in the given mode; Mode::Exact is the same as update above.
    void update(const unsigned char* scribbles, unsigned char* result, Mode mode);

    // The route of the segmentation object and its engine (docs/ROUTES.md): FAST by default;
    // PLAIN runs every operation under its fixed name, for tests that compare the two. Both give
    // the same masks. Set before init, it covers the pre-segmentation too; after init, getMask.
    void setRoute(Route route);
    Route route() const;

    // Threads for the passes of the fast route that write disjoint parts (in init the input
    // conversion, the graph's construction and the mask cache's build; in update the
    // translations and the mask cache's writes): the machine's cores up to 4 at first, 1 for
    // everything on the calling thread, below 1 counted as 1. No count changes any result, and
    // no thread outlives a call. Takes effect at once: a count set before init covers init.
    void setThreads(int threads);
    int threads() const;

    int width() const;
    int height() const;

    // ---- Pre-segmentation files (docs/PRESEGMENTATION.md) ----
    // Writes what the last successful init made to path, through a temporary file in the same
    // folder renamed over path, so no half-written file ever carries the name. Raises
    // PresegmentationError: NoImage without an image, Unwritable when the file cannot be written.
    void savePresegmentation(const std::string& path) const;
    // init from a file that savePresegmentation wrote for the same pixels: no merging, and every
    // update afterwards, in both modes, returns what it returns after init(width, height, rgb).
    // A file that does not fit (another photo or size, another version, truncated, damaged, not
    // a pre-segmentation) raises PresegmentationError naming the reason, and the segmenter stays
    // as it was, with its image if it held one. The listener (when not null) hears the progress
    // of what remains to be made from the tree and may cancel it, with the same outcome.
    void initFromPresegmentation(int width, int height, const unsigned char* rgb, const std::string& path,
                                 ProgressListener* listener = nullptr);
    // Raises the PresegmentationError that initFromPresegmentation would raise for this file and
    // these pixels, and otherwise returns: the file is read and its tree checked, nothing built.
    static void checkPresegmentation(int width, int height, const unsigned char* rgb, const std::string& path);

    struct Impl;

private:
    std::unique_ptr<Impl> m_pImpl;
};

#endif

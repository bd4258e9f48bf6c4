#ifndef BPT_COMMON_PROGRESS_FILL_H
#define BPT_COMMON_PROGRESS_FILL_H

// Filling a large vector while a progress listener keeps hearing: for the passes of the
// pre-segmentation (the mask cache, the refined partition) that start from arrays of a pixel or
// a node each.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/memory.h"
#include "common/progress.h"

namespace bpt::progress {

// Elements filled between two heartbeats: some milliseconds of writing fresh pages.
constexpr std::size_t FILL_PIECE = std::size_t{1} << 22;

// bpt::memory::assignPresent (large pages made present on up to `threads` threads, then the
// values written), in rounds and pieces of FILL_PIECE elements with the meter's heartbeat between
// them (which throws CancelledError when the listener asks to stop): a frame of many megapixels
// takes long enough to fill for the listener to be due. The vector then holds count elements.
template <typename T>
void assignHeard(std::vector<T>& values, std::size_t count, const T& value, ProgressMeter& progress, int threads = 1) {
    bpt::memory::reserveOnLargePages(values, count);
    bpt::memory::populateForWriting(values.data(), count * sizeof(T), threads, [&progress] { progress.heartbeat(); });
    values.clear();
    while (values.size() < count) {
        if (!values.empty()) progress.heartbeat();
        values.insert(values.end(), std::min(FILL_PIECE, count - values.size()), value);
    }
}

}  // namespace bpt::progress

#endif

#ifndef BPT_COMMON_PROGRESS_FILL_H
#define BPT_COMMON_PROGRESS_FILL_H

// Filling a large vector while a progress listener keeps hearing: for the passes of the
// pre-segmentation (the mask cache, the refined partition) that start from arrays of a pixel or
// a node each.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/progress.h"

namespace bpt::progress {

// Elements filled between two heartbeats: some milliseconds of writing fresh pages.
constexpr std::size_t FILL_PIECE = std::size_t{1} << 22;

// vector.assign(count, value), in pieces of FILL_PIECE elements with the meter's heartbeat
// between them (which throws CancelledError when the listener asks to stop): a frame of many
// megapixels takes long enough to fill for the listener to be due. The vector then holds count
// elements, with room for count.
template <typename T>
void assignHeard(std::vector<T>& vector, std::size_t count, const T& value, ProgressMeter& progress) {
    vector.clear();
    vector.reserve(count);
    while (vector.size() < count) {
        if (!vector.empty()) progress.heartbeat();
        vector.insert(vector.end(), std::min(FILL_PIECE, count - vector.size()), value);
    }
}

}  // namespace bpt::progress

#endif

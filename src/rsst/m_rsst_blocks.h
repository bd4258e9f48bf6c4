#ifndef BPT_RSST_M_RSST_BLOCKS_H
#define BPT_RSST_M_RSST_BLOCKS_H

// The checks of the engine's block allocations, with rsst_emalloc's messages: a request of
// count x elementSize bytes is refused before it is made when it is empty or does not fit in a
// size, and an allocation that failed raises the allocation error.
#include <cstddef>
#include <cstdint>

#include "common/errormsg.h"

namespace bpt::blocks {

inline void checkBlockSize(std::size_t count, std::size_t elementSize) {
    if (count == 0 || elementSize == 0) ErrorMsg("M_RSST::rsst_emalloc(n) -> Wrong size: <= 0!");
    if (count > SIZE_MAX / elementSize)
        ErrorMsg("M_RSST::rsst_emalloc(n) -> Wrong size: the request does not fit in memory!");
}

inline void* checkedBlock(void* block) {
    if (block == nullptr) ErrorMsg("M_RSST::rsst_emalloc(n) -> memory allocation error.");
    return block;
}

}  // namespace bpt::blocks

#endif

#include "common/memory.h"

#include <cstdint>

#include <sys/mman.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace bpt_memory {

void populateForWriting(void* block, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t PAGE = 4096;
    if (block == nullptr || bytes < (std::size_t{1} << 20)) return;
    // Only the whole pages inside the block: the ones it shares with its neighbours are theirs.
    const std::uintptr_t l_uiStart = (reinterpret_cast<std::uintptr_t>(block) + PAGE - 1) / PAGE * PAGE;
    const std::uintptr_t l_uiEnd = (reinterpret_cast<std::uintptr_t>(block) + bytes) / PAGE * PAGE;
    // A refusal (an older kernel, no memory left to back the pages now) only means that the
    // pages fault in one by one later, as they would have anyway.
    if (l_uiEnd > l_uiStart) madvise(reinterpret_cast<void*>(l_uiStart), l_uiEnd - l_uiStart, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)bytes;
#endif
}

void returnFreeMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace bpt_memory

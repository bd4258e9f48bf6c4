#include "common/memory.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/parallel.h"

// Pages straight from the system: mmap on POSIX systems, VirtualAlloc on Windows, and elsewhere
// the allocator's zeroed blocks (which still read as zeros where pages are given back).
#if defined(_WIN32)
#define BPT_PAGES_WINDOWS 1
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace bpt::memory {

void populateForWriting(void* block, std::size_t bytes, int threads) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t PAGE = 4096;
    // Fewer pages than this a thread are not worth a thread's start: 4 MB.
    constexpr int MINIMUM_PAGES = 1024;
    if (block == nullptr || bytes < (std::size_t{1} << 20)) return;
    // Only the whole pages inside the block: the ones it shares with its neighbours are theirs.
    const std::uintptr_t l_uiStart = (reinterpret_cast<std::uintptr_t>(block) + PAGE - 1) / PAGE * PAGE;
    const std::uintptr_t l_uiEnd = (reinterpret_cast<std::uintptr_t>(block) + bytes) / PAGE * PAGE;
    if (l_uiEnd <= l_uiStart) return;
    const std::size_t l_uiPages = (l_uiEnd - l_uiStart) / PAGE;
    if (threads <= 1 || l_uiPages > static_cast<std::size_t>(INT_MAX)) {
        // A refusal (an older kernel, no memory left to back the pages now) only means that the
        // pages fault in one by one later, as they would have anyway.
        madvise(reinterpret_cast<void*>(l_uiStart), l_uiEnd - l_uiStart, MADV_POPULATE_WRITE);
        return;
    }
    bpt::parallelFor(threads, static_cast<int>(l_uiPages), MINIMUM_PAGES, [&](int first, int end, int /*part*/) {
        madvise(reinterpret_cast<void*>(l_uiStart + static_cast<std::uintptr_t>(first) * PAGE),
                static_cast<std::size_t>(end - first) * PAGE, MADV_POPULATE_WRITE);
    });
#else
    (void)block;
    (void)bytes;
    (void)threads;
#endif
}

void* alignedAllocate(std::size_t alignment, std::size_t bytes) {
#if defined(BPT_PAGES_WINDOWS)
    return _aligned_malloc(bytes, alignment);
#else
    return std::aligned_alloc(alignment, bytes);
#endif
}

void alignedFree(void* block) {
#if defined(BPT_PAGES_WINDOWS)
    _aligned_free(block);
#else
    std::free(block);
#endif
}

void* mapPages(std::size_t bytes) {
#if defined(BPT_PAGES_WINDOWS)
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);  // zeroed pages
#elif defined(MAP_ANONYMOUS)
    void* const l_pBlock = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return l_pBlock == MAP_FAILED ? nullptr : l_pBlock;
#else
    return std::calloc(bytes, 1);
#endif
}

void unmapPages(void* block, std::size_t bytes) {
    if (block == nullptr) return;
#if defined(BPT_PAGES_WINDOWS)
    (void)bytes;
    VirtualFree(block, 0, MEM_RELEASE);
#elif defined(MAP_ANONYMOUS)
    munmap(block, bytes);
#else
    (void)bytes;
    std::free(block);
#endif
}

void* remapPages(void* block, std::size_t bytes, std::size_t newBytes) {
#if !defined(BPT_PAGES_WINDOWS) && defined(MAP_ANONYMOUS) && defined(MREMAP_MAYMOVE)
    void* const l_pMoved = mremap(block, bytes, newBytes, MREMAP_MAYMOVE);
    return l_pMoved == MAP_FAILED ? nullptr : l_pMoved;
#else
    void* const l_pMoved = mapPages(newBytes);
    if (l_pMoved == nullptr) return nullptr;
    std::memcpy(l_pMoved, block, bytes < newBytes ? bytes : newBytes);
    unmapPages(block, bytes);
    return l_pMoved;
#endif
}

void releasePages(void* block, std::size_t from, std::size_t to) {
#if !defined(BPT_PAGES_WINDOWS) && defined(MAP_ANONYMOUS) && defined(MADV_DONTNEED)
    const long l_lPage = sysconf(_SC_PAGESIZE);
    const std::uintptr_t PAGE = l_lPage > 0 ? static_cast<std::uintptr_t>(l_lPage) : 4096;
#else
    const std::uintptr_t PAGE = 4096;
#endif
    const std::uintptr_t l_uiBase = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t l_uiStart = (l_uiBase + from + PAGE - 1) / PAGE * PAGE;
    const std::uintptr_t l_uiEnd = (l_uiBase + to) / PAGE * PAGE;
    if (l_uiEnd <= l_uiStart) return;
    void* const l_pStart = reinterpret_cast<void*>(l_uiStart);
#if !defined(BPT_PAGES_WINDOWS) && defined(MAP_ANONYMOUS) && defined(MADV_DONTNEED)
    madvise(l_pStart, l_uiEnd - l_uiStart, MADV_DONTNEED);
#else
    // Kept, and cleared (on Windows too: decommitting and committing them again could fail
    // half-way and lose the block).
    std::memset(l_pStart, 0, l_uiEnd - l_uiStart);
#endif
}

void returnFreeMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace bpt::memory

#ifndef BPT_COMMON_MEMORY_H
#define BPT_COMMON_MEMORY_H

// Memory helpers for the large working blocks: pages made present at once, pages straight from the
// system, and free memory handed back. Used by the engine, the compact graph, the segmentation
// object and the JNI natives.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace bpt::memory {

// Makes the pages of a block that is about to be written in full present at once. A large block
// is fresh memory from the system, whose pages would otherwise each fault in on their first
// write, one trap per page: one call for all of them is several times cheaper. Small blocks, and
// systems without the call, are left to fault in as before. Nothing about the contents changes.
// On up to `threads` threads, each makes a part of the pages present: most of the time goes
// into clearing the fresh pages, which the system does for several threads at once.
void populateForWriting(void* block, std::size_t bytes, int threads = 1);
// The same in rounds of some tens of megabytes a thread, with between() called after each round
// but the last, on the calling thread: a block of gigabytes takes long enough to make it there
// for a progress listener. What between() throws ends the call (the pages not made present yet
// fault in as they are written).
void populateForWriting(void* block, std::size_t bytes, int threads, const std::function<void()>& between);

// Asks the system for large pages (2 MB on x86-64) for a block of at least 4 MB that is about to
// be written: Linux's transparent huge pages, where they are given on request (the setting
// "madvise") or always. Fewer pages to fault in and clear, and far fewer misses of the
// processor's address cache in random passes over the block; a large page takes its memory all
// at once, so this is for blocks that are written in full. Call it before the first write (then
// populateForWriting). Elsewhere, and where the system says no, the pages stay small.
void adviseLargePages(void* block, std::size_t bytes);

// Room for count values, on large pages when it must be made (the old values are then gone).
template <class T>
void reserveOnLargePages(std::vector<T>& values, std::size_t count) {
    if (values.capacity() >= count) return;
    std::vector<T>().swap(values);
    values.reserve(count);
    adviseLargePages(values.data(), count * sizeof(T));
}

// values.assign(count, value) on large pages made present at once (reserveOnLargePages, then
// populateForWriting on up to `threads` threads) before the values are written: for the large
// arrays that are filled right after they are made, whose fresh pages would otherwise fault in
// one by one during the fill.
template <class T>
void assignPresent(std::vector<T>& values, std::size_t count, const T& value, int threads = 1) {
    reserveOnLargePages(values, count);
    populateForWriting(values.data(), count * sizeof(T), threads);
    values.assign(count, value);
}

// Hands the free memory that the allocator keeps for reuse back to the system, where the
// allocator can (glibc); elsewhere it does nothing. Its cost grows with the free memory held,
// so it is for moments when nothing is waiting, such as freeing a forgotten object.
void returnFreeMemory();

// Blocks aligned to `alignment` bytes (a power of two that divides `bytes`) from the allocator,
// null when it refuses; alignedFree gives one back. std::aligned_alloc and std::free, but for
// Windows, whose C library has its own pair.
void* alignedAllocate(std::size_t alignment, std::size_t bytes);
void alignedFree(void* block);

// Blocks of whole pages straight from the system, for the large working blocks that die long
// before the session does: unmapping one gives its memory back at once, its unused pages take no
// memory until they are first written, and it grows without copying. Fresh pages read as zeros.
// mapPages returns null when the system refuses; remapPages then leaves the block as it was.
void* mapPages(std::size_t bytes);
void unmapPages(void* block, std::size_t bytes);
void* remapPages(void* block, std::size_t bytes, std::size_t newBytes);
// Gives back the pages that lie wholly inside bytes [from, to) of a block of mapPages, whose
// contents are no longer needed: they read as zeros if they are ever read again.
// On Windows the blocks come from VirtualAlloc, grow by a copy, and released pages are cleared
// but kept (memory.cpp).
void releasePages(void* block, std::size_t from, std::size_t to);
// Cuts a block of mapPages of `bytes` down to its first `newBytes`, in place: the whole pages
// behind them go back to the system with their addresses, which no one may read again. The block
// then counts as one of newBytes (for unmapPages and remapPages). Where the block does not come
// from the system's pages, nothing is given back.
void shrinkPages(void* block, std::size_t bytes, std::size_t newBytes);

// The most memory this process could ever hold at once, as far as the system says, and which of
// its limits that is: the physical memory and swap, the memory and swap limits of the process's
// own control group (cgroup v2), and the address space that RLIMIT_AS leaves beside what the
// process has mapped already. Resident memory never exceeds any of them, so a need above this
// cannot be met; a need below it may still fail. bytes is UINT64_MAX when no limit is known.
struct Limit {
    std::uint64_t bytes;
    const char* what;
};
Limit holdableLimit();

}  // namespace bpt::memory

#endif

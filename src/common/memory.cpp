#include "common/memory.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/parallel.h"

// Pages straight from the system: mmap on POSIX systems, VirtualAlloc on Windows, and elsewhere
// the allocator's zeroed blocks (which still read as zeros where pages are given back).
#if defined(_WIN32)
#define BPT_PAGES_WINDOWS 1
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sysinfo.h>
#endif
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

// ThreadSanitizer does not follow a block that mremap moves: the old place keeps the shadow of
// the writes made there, and the next block the system puts there reads as racing with them.
// Its builds grow page blocks by copying (mapPages, memcpy, unmapPages), which it follows.
#if defined(__SANITIZE_THREAD__)
#define BPT_MEMORY_REMAP_BY_COPY 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BPT_MEMORY_REMAP_BY_COPY 1
#endif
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

void populateForWriting(void* block, std::size_t bytes, int threads, const std::function<void()>& between) {
    // 8 MB a thread: some milliseconds of clearing pages.
    const std::size_t l_uiRound = (std::size_t{8} << 20) * static_cast<std::size_t>(std::max(1, threads));
    char* const l_pBlock = static_cast<char*>(block);
    for (std::size_t l_uiDone = 0; l_uiDone < bytes; l_uiDone += l_uiRound) {
        if (l_uiDone > 0 && between) between();
        populateForWriting(l_pBlock + l_uiDone, std::min(l_uiRound, bytes - l_uiDone), threads);
    }
}

void adviseLargePages(void* block, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Two large pages of x86-64 (and of aarch64 with 4 KB pages): a smaller block may hold none.
    constexpr std::size_t SMALLEST_BLOCK = std::size_t{4} << 20;
    constexpr std::uintptr_t PAGE = 4096;
    if (block == nullptr || bytes < SMALLEST_BLOCK) return;
    // Every page the block touches, those it shares with its neighbours too (the advice changes
    // no byte): the system gives large pages where they fit inside, and a block of its own
    // (mapPages) stays one mapping, which remapPages needs.
    const std::uintptr_t l_uiStart = reinterpret_cast<std::uintptr_t>(block) / PAGE * PAGE;
    const std::uintptr_t l_uiEnd = (reinterpret_cast<std::uintptr_t>(block) + bytes + PAGE - 1) / PAGE * PAGE;
    // A refusal (no such pages, a kernel without them) leaves the small pages.
    if (l_uiEnd > l_uiStart) madvise(reinterpret_cast<void*>(l_uiStart), l_uiEnd - l_uiStart, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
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
#if !defined(BPT_PAGES_WINDOWS) && defined(MAP_ANONYMOUS) && defined(MREMAP_MAYMOVE) && \
    !defined(BPT_MEMORY_REMAP_BY_COPY)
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

void shrinkPages(void* block, std::size_t bytes, std::size_t newBytes) {
#ifdef MAP_ANONYMOUS
    const long l_lPage = sysconf(_SC_PAGESIZE);
    const std::uintptr_t PAGE = l_lPage > 0 ? static_cast<std::uintptr_t>(l_lPage) : 4096;
    const std::uintptr_t l_uiBase = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t l_uiStart = (l_uiBase + newBytes + PAGE - 1) / PAGE * PAGE;
    const std::uintptr_t l_uiEnd = (l_uiBase + bytes + PAGE - 1) / PAGE * PAGE;
    if (block != nullptr && l_uiEnd > l_uiStart) munmap(reinterpret_cast<void*>(l_uiStart), l_uiEnd - l_uiStart);
#else
    (void)block;
    (void)bytes;
    (void)newBytes;
#endif
}

namespace {

constexpr std::uint64_t NO_LIMIT = UINT64_MAX;

#if !defined(BPT_PAGES_WINDOWS)
// The system's small text files are read with C stdio, not iostreams: the jar's native carries
// the C++ runtime inside it, and a file stream would bring all of the runtime's locales along.
struct SFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, SFileCloser>;

// The next word of a file (characters up to white space), after any white space; empty at the end.
std::string nextWord(std::FILE* file) {
    std::string l_word;
    int l_char = std::fgetc(file);
    while (l_char != EOF && std::isspace(l_char)) l_char = std::fgetc(file);
    while (l_char != EOF && !std::isspace(l_char)) {
        l_word.push_back(static_cast<char>(l_char));
        l_char = std::fgetc(file);
    }
    return l_word;
}

// The next line of a file, without its line feed; false at the end.
bool nextLine(std::FILE* file, std::string& line) {
    line.clear();
    int l_char = std::fgetc(file);
    if (l_char == EOF) return false;
    while (l_char != EOF && l_char != '\n') {
        line.push_back(static_cast<char>(l_char));
        l_char = std::fgetc(file);
    }
    return true;
}

#endif

#ifdef __linux__
// The first word of a file: a number of bytes, or NO_LIMIT for "max", a missing file or anything
// else that is not a number.
std::uint64_t bytesInFile(const std::string& path) {
    const File l_file(std::fopen(path.c_str(), "r"));
    if (!l_file) return NO_LIMIT;
    const std::string l_word = nextWord(l_file.get());
    if (l_word.empty() || l_word.find_first_not_of("0123456789") != std::string::npos) return NO_LIMIT;
    return std::strtoull(l_word.c_str(), nullptr, 10);
}

std::uint64_t sum(std::uint64_t a, std::uint64_t b) { return a > NO_LIMIT - b ? NO_LIMIT : a + b; }

// The directory of the process's own cgroup v2 group, or empty.
std::string cgroupDirectory() {
    const File l_file(std::fopen("/proc/self/cgroup", "r"));
    if (!l_file) return std::string();
    std::string l_line;
    while (nextLine(l_file.get(), l_line)) {
        if (l_line.rfind("0::", 0) == 0) return "/sys/fs/cgroup" + l_line.substr(3);
    }
    return std::string();
}
#endif

#if !defined(BPT_PAGES_WINDOWS)
// The address space the process has mapped, from /proc/self/statm (in pages); 0 when unknown.
std::uint64_t mappedBytes() {
    const File l_file(std::fopen("/proc/self/statm", "r"));
    if (!l_file) return 0;
    const std::string l_word = nextWord(l_file.get());
    if (l_word.empty() || l_word.find_first_not_of("0123456789") != std::string::npos) return 0;
    const std::uint64_t l_uiPages = std::strtoull(l_word.c_str(), nullptr, 10);
    const long l_lPage = sysconf(_SC_PAGESIZE);
    return l_uiPages * static_cast<std::uint64_t>(l_lPage > 0 ? l_lPage : 4096);
}
#endif

}  // namespace

Limit holdableLimit() {
    Limit l_limit{NO_LIMIT, "no known limit"};
    const auto l_consider = [&](std::uint64_t bytes, const char* what) {
        if (bytes < l_limit.bytes) l_limit = Limit{bytes, what};
    };
#ifdef __linux__
    std::uint64_t l_uiSwap = 0;
    struct sysinfo l_info {};
    if (sysinfo(&l_info) == 0) {
        const std::uint64_t l_uiUnit = l_info.mem_unit == 0 ? 1 : l_info.mem_unit;
        l_uiSwap = static_cast<std::uint64_t>(l_info.totalswap) * l_uiUnit;
        l_consider(sum(static_cast<std::uint64_t>(l_info.totalram) * l_uiUnit, l_uiSwap), "physical memory and swap");
    }
    const std::string l_group = cgroupDirectory();
    if (!l_group.empty()) {
        const std::uint64_t l_uiMemory = bytesInFile(l_group + "/memory.max");
        const std::uint64_t l_uiGroupSwap = bytesInFile(l_group + "/memory.swap.max");
        if (l_uiMemory != NO_LIMIT)
            l_consider(sum(l_uiMemory, l_uiGroupSwap < l_uiSwap ? l_uiGroupSwap : l_uiSwap),
                       "the control group's limit");
    }
#endif
#if defined(BPT_PAGES_WINDOWS)
    // The commit limit: physical memory and the page files.
    MEMORYSTATUSEX l_status{};
    l_status.dwLength = sizeof l_status;
    if (GlobalMemoryStatusEx(&l_status)) l_consider(l_status.ullTotalPageFile, "physical memory and the page file");
#else
    struct rlimit l_rlimit {};
    if (getrlimit(RLIMIT_AS, &l_rlimit) == 0 && l_rlimit.rlim_cur != RLIM_INFINITY) {
        const std::uint64_t l_uiCap = static_cast<std::uint64_t>(l_rlimit.rlim_cur);
        const std::uint64_t l_uiMapped = mappedBytes();
        l_consider(l_uiCap > l_uiMapped ? l_uiCap - l_uiMapped : 0, "the address space left under ulimit -v");
    }
#endif
    return l_limit;
}

void returnFreeMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace bpt::memory

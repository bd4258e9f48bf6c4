// Linked into the jar's native library only, which carries the C++ runtime (libstdc++, libgcc)
// inside it: the runtime's archives were built against this machine's glibc and would otherwise
// need a glibc as new as this one. The linker sends their calls of newer glibc functions here
// (-Wl,--wrap, java/CMakeLists.txt), and these use what older glibc versions provide:
// - the pthread functions that glibc 2.34 moved into libc with a new version: their first version;
// - __libc_single_threaded (glibc 2.32): "not known to be single-threaded", so the runtime always
//   takes its atomic paths (a JVM runs many threads anyway);
// - getentropy (2.25) and arc4random (2.36), reached only by std::random_device, which the
//   library never makes: the getrandom system call;
// - fstat64 (2.33; before, an inline function of the headers), which the file streams call: the
//   fstat system call, whose record on these 64-bit processors is glibc's struct stat64;
// - fstat and lstat (2.33 likewise), which the pre-segmentation files and the atomic writer call:
//   the fstat and newfstatat system calls (lstat is newfstatat without following a link; aarch64
//   has no lstat call), whose records are glibc's struct stat on these processors;
// - _dl_find_object (2.35), with which the unwinder finds the frame tables of a code address:
//   dl_iterate_phdr, which the unwinder used before.
// What a native needs in the end is checked by tools/dev/check_natives.sh.

#include <cstddef>  // first, for __GLIBC__

#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__aarch64__))

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#if defined(__x86_64__)
#define BPT_GLIBC_FIRST "GLIBC_2.2.5"
#else
#define BPT_GLIBC_FIRST "GLIBC_2.17"
#endif

extern "C" {

// The first versions of the pthread functions, under names of their own.
int bptOldPthreadCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
int bptOldPthreadJoin(pthread_t, void**);
int bptOldPthreadDetach(pthread_t);
int bptOldPthreadOnce(pthread_once_t*, void (*)());
int bptOldPthreadKeyCreate(pthread_key_t*, void (*)(void*));
__asm__(".symver bptOldPthreadCreate, pthread_create@" BPT_GLIBC_FIRST);
__asm__(".symver bptOldPthreadJoin, pthread_join@" BPT_GLIBC_FIRST);
__asm__(".symver bptOldPthreadDetach, pthread_detach@" BPT_GLIBC_FIRST);
__asm__(".symver bptOldPthreadOnce, pthread_once@" BPT_GLIBC_FIRST);
__asm__(".symver bptOldPthreadKeyCreate, __pthread_key_create@" BPT_GLIBC_FIRST);

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    return bptOldPthreadCreate(thread, attributes, start, argument);
}

int __wrap_pthread_join(pthread_t thread, void** result) { return bptOldPthreadJoin(thread, result); }

int __wrap_pthread_detach(pthread_t thread) { return bptOldPthreadDetach(thread); }

int __wrap_pthread_once(pthread_once_t* once, void (*routine)()) { return bptOldPthreadOnce(once, routine); }

int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    return bptOldPthreadKeyCreate(key, destructor);
}

char __wrap___libc_single_threaded = 0;

int __wrap_getentropy(void* buffer, std::size_t length) {
    if (length > 256) {
        errno = EIO;
        return -1;
    }
    auto* l_pBytes = static_cast<unsigned char*>(buffer);
    std::size_t l_done = 0;
    while (l_done < length) {
        const long l_got = syscall(SYS_getrandom, l_pBytes + l_done, length - l_done, 0);
        if (l_got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        l_done += static_cast<std::size_t>(l_got);
    }
    return 0;
}

int __wrap_fstat64(int descriptor, struct stat64* status) {
    return static_cast<int>(syscall(SYS_fstat, descriptor, status));
}

int __wrap_fstat(int descriptor, struct stat* status) {
    return static_cast<int>(syscall(SYS_fstat, descriptor, status));
}

int __wrap_lstat(const char* path, struct stat* status) {
    return static_cast<int>(syscall(SYS_newfstatat, AT_FDCWD, path, status, AT_SYMLINK_NOFOLLOW));
}

// As glibc's own, it cannot fail: without a source of randomness it ends the process.
std::uint32_t __wrap_arc4random() {
    std::uint32_t l_value = 0;
    if (__wrap_getentropy(&l_value, sizeof l_value) != 0) abort();
    return l_value;
}

}  // extern "C"

namespace {

struct SFindObject {
    std::uintptr_t pc;
    void* start;
    void* end;
    void* ehFrame;
    bool found;
};

int findObjectOf(dl_phdr_info* info, std::size_t, void* data) {
    auto* l_pFind = static_cast<SFindObject*>(data);
    std::uintptr_t l_low = UINTPTR_MAX;
    std::uintptr_t l_high = 0;
    bool l_holds = false;
    void* l_pEhFrame = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& l_header = info->dlpi_phdr[i];
        const std::uintptr_t l_start = info->dlpi_addr + l_header.p_vaddr;
        if (l_header.p_type == PT_LOAD) {
            const std::uintptr_t l_end = l_start + l_header.p_memsz;
            if (l_start < l_low) l_low = l_start;
            if (l_end > l_high) l_high = l_end;
            if (l_pFind->pc >= l_start && l_pFind->pc < l_end) l_holds = true;
        } else if (l_header.p_type == PT_GNU_EH_FRAME) {
            l_pEhFrame = reinterpret_cast<void*>(l_start);
        }
    }
    if (!l_holds) return 0;
    l_pFind->start = reinterpret_cast<void*>(l_low);
    l_pFind->end = reinterpret_cast<void*>(l_high);
    l_pFind->ehFrame = l_pEhFrame;
    l_pFind->found = true;
    return 1;
}

}  // namespace

extern "C" int __wrap__dl_find_object(void* pc, dl_find_object* result) {
    SFindObject l_find{reinterpret_cast<std::uintptr_t>(pc), nullptr, nullptr, nullptr, false};
    dl_iterate_phdr(findObjectOf, &l_find);
    if (!l_find.found) return -1;
    *result = dl_find_object{};
    result->dlfo_map_start = l_find.start;
    result->dlfo_map_end = l_find.end;
    result->dlfo_eh_frame = l_find.ehFrame;
    return 0;
}

#endif

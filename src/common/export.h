#ifndef BPT_COMMON_EXPORT_H
#define BPT_COMMON_EXPORT_H

// The library's code is compiled with hidden visibility, so the shared library exports only what
// carries BPT_API: the classes and functions a program calls. Everything else stays inside it,
// free to change without a program noticing, and costs no dynamic symbol. A class carries the mark
// whole, so that its type information (thrown exceptions, listeners a program derives) is one
// object across the library's boundary.
// BPT_API_ENUM marks an enumeration, whose type information crosses the boundary too.
// On Windows a DLL exports what carries __declspec(dllexport) instead (no enumeration, which has
// no code), and there is nothing to hide: BPT_HIDDEN marks private parts for ELF only.
#if defined(_WIN32)
#define BPT_API __declspec(dllexport)
#define BPT_API_ENUM
#define BPT_HIDDEN
#else
#define BPT_API __attribute__((visibility("default")))
#define BPT_API_ENUM BPT_API
#define BPT_HIDDEN __attribute__((visibility("hidden")))
#endif

#endif

#ifndef BPT_COMMON_EXPORT_H
#define BPT_COMMON_EXPORT_H

// The library's code is compiled with hidden visibility, so the shared library exports only what
// carries BPT_API: the classes and functions a program calls. Everything else stays inside it,
// free to change without a program noticing, and costs no dynamic symbol. A class carries the mark
// whole, so that its type information (thrown exceptions, listeners a program derives) is one
// object across the library's boundary.
#define BPT_API __attribute__((visibility("default")))

#endif

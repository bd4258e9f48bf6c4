#ifndef BPT_COMMON_VERSION_H
#define BPT_COMMON_VERSION_H

// The version of the library, as "0.1.0": major, minor and patch, from the build.
const char* LibraryVersion();

#endif

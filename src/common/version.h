#ifndef BPT_COMMON_VERSION_H
#define BPT_COMMON_VERSION_H

#include "common/export.h"

// The version of the library, as "0.2.0": major, minor and patch, from the build.
BPT_API const char* LibraryVersion();

#endif

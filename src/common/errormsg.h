#ifndef BPT_COMMON_ERRORMSG_H
#define BPT_COMMON_ERRORMSG_H

#include "common/export.h"

// Every fatal fault of the library is raised here as a std::runtime_error carrying a fixed text
// that names the class, the operation and the fault. Nothing below the JNI layer catches it.
[[noreturn]] BPT_API void ErrorMsg(const char* message);

#endif

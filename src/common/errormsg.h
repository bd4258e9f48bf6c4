#ifndef BPT_COMMON_ERRORMSG_H
#define BPT_COMMON_ERRORMSG_H

// Every fatal fault of the library is raised here as a std::runtime_error carrying a fixed text
// that names the class, the operation and the fault. Nothing below the JNI layer catches it.
[[noreturn]] void ErrorMsg(const char* message);

#endif

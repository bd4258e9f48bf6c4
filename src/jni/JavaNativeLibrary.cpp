// The native of tarvo.segment.algorithm.NativeLibrary: the version of the library that was
// loaded. The Java side compares it with the version its jar was built with right after loading,
// so a stale or foreign library (which lacks this function or reports another version) is refused
// with one clear message before any other native runs.

#include <jni.h>

#include "common/version.h"

extern "C" {

JNIEXPORT jstring JNICALL Java_tarvo_segment_algorithm_NativeLibrary_nativeVersion(JNIEnv* env, jclass) {
    // A null result leaves the VM's OutOfMemoryError pending.
    return env->NewStringUTF(LibraryVersion());
}

}  // extern "C"

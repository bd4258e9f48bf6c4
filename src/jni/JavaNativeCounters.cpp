// The natives of tarvo.segment.algorithm.NativeCounters: counts of the library's live native
// objects, for tests and diagnostics that show what a Java object frees.

#include <jni.h>

#include "segmenter/detail/livecount.h"

extern "C" {

JNIEXPORT jint JNICALL Java_tarvo_segment_algorithm_NativeCounters_liveSegmenters(JNIEnv*, jclass) {
    return bpt::detail::liveSegmenters();
}

}  // extern "C"

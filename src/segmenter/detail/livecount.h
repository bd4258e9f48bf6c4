#ifndef BPT_SEGMENTER_LIVECOUNT_H
#define BPT_SEGMENTER_LIVECOUNT_H

// How many BptSegmenter objects exist in the process: counted by the facade's constructor and
// destructor, read by the JNI natives for the Java tests that show native objects are freed.
namespace bpt::detail {

int liveSegmenters();

}  // namespace bpt::detail

#endif

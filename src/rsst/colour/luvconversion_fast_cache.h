#ifndef BPT_RSST_COLOUR_LUVCONVERSION_FAST_CACHE_H
#define BPT_RSST_COLOUR_LUVCONVERSION_FAST_CACHE_H

// The fast route of the input conversion: a photo repeats most of its colours many times, and a
// conversion costs a power (bpt::math::pow, in double-double arithmetic), so the last conversions
// are remembered by colour and repeated colours are copied. The values are those of rgbToLuv
// (luvconversion.h), bit for bit.
#include "common/progress.h"
#include "storage/s_cimagestorage.h"

namespace bpt::colour {

// Writes the L*u*v* conversion of every pixel (x, y) of the width x height frame of `image` into
// the planes L, U and V, as convertInput2LUV's own loop does, with a progress report after each x.
// With more than one thread the x are cut into parts, each converted with a cache of its own;
// the calling thread converts the first part and reports its progress as the whole's.
void convertThroughCache(const S_CImageStorage& image, short width, short height, double* const* L, double* const* U,
                         double* const* V, ProgressMeter& progress, int threads = 1);

// The same conversion rounded to floats, three a pixel, L*, u*, v*, the pixels row after row (x
// after x): luv[3 (x height + y) + k], with the same parts and reports. For the refined mode's
// colours, which need no planes of doubles on the way.
void convertToFloatsThroughCache(const S_CImageStorage& image, short width, short height, float* luv,
                                 ProgressMeter& progress, int threads = 1);

}  // namespace bpt::colour

#endif

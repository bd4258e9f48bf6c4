#ifndef BPT_RSST_COLOUR_LUVCONVERSION_ROUNDINGS_H
#define BPT_RSST_COLOUR_LUVCONVERSION_ROUNDINGS_H

// The colours whose cube root of Y glibc's pow rounds to the other neighbour of the exact value
// than bpt::math::pow does, for rgbToLuv (luvconversion.cpp). Written by tools/dev/lightness_roundings.
#include <cstddef>
#include <cstdint>

namespace bpt::colour {

// Ascending; each entry is red << 17 | green << 9 | blue << 1 | up, where up = 1 when glibc's
// value is the next double above bpt::math::pow's and 0 when it is the one below.
extern const std::uint32_t LIGHTNESS_ROUNDINGS[];
extern const std::size_t LIGHTNESS_ROUNDING_COUNT;

}  // namespace bpt::colour

#endif

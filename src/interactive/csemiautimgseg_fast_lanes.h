#ifndef BPT_INTERACTIVE_CSEMIAUTIMGSEG_FAST_LANES_H
#define BPT_INTERACTIVE_CSEMIAUTIMGSEG_FAST_LANES_H

// Sixteen bytes at once for the row passes of the mask cache: eight 16-bit zone numbers or
// sixteen scribble bytes, in the compiler's vector types (SSE2 on x86-64, NEON on aarch64, plain
// code elsewhere). Loads and stores go through memcpy, so no alignment is assumed.
#include <cstdint>
#include <cstring>

namespace bpt::lanes {

using ZoneLanes = std::uint16_t __attribute__((vector_size(16)));
using ByteLanes = std::uint8_t __attribute__((vector_size(16)));
constexpr int ZONE_LANES = 8;
constexpr int BYTE_LANES = 16;

template <class Lanes, class T>
inline Lanes load(const T* p) {
    Lanes l_lanes;
    std::memcpy(&l_lanes, p, sizeof l_lanes);
    return l_lanes;
}

// True when some lane is not zero.
template <class Lanes>
inline bool any(const Lanes& lanes) {
    std::uint64_t l_auWords[2];
    std::memcpy(l_auWords, &lanes, sizeof l_auWords);
    return (l_auWords[0] | l_auWords[1]) != 0;
}

// The end of the run of equal zone numbers that starts at zones[first], at most end.
inline int runEnd(const std::uint16_t* zones, int first, int end) {
    const std::uint16_t z = zones[first];
    int c = first + 1;
    const ZoneLanes l_same = ZoneLanes{} + z;
    while (c + ZONE_LANES <= end && !any(load<ZoneLanes>(zones + c) != l_same)) c += ZONE_LANES;
    while (c < end && zones[c] == z) ++c;
    return c;
}

}  // namespace bpt::lanes

#endif

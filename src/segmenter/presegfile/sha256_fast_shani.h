#ifndef BPT_SEGMENTER_PRESEGFILE_SHA256_FAST_SHANI_H
#define BPT_SEGMENTER_PRESEGFILE_SHA256_FAST_SHANI_H

// The fast route of SHA-256's compression (docs/ROUTES.md): the SHA instructions of x86-64
// processors. Called by Sha256 (sha256.cpp) where the processor has them.
#include <cstddef>
#include <cstdint>

namespace bpt::presegfile {

// Whether this processor runs compressWithShaInstructions (always false off x86-64).
bool hasShaInstructions();

// The compression of count blocks of 64 bytes into state, as that many calls of the plain
// compression would leave it. Only where hasShaInstructions() holds.
void compressWithShaInstructions(std::uint32_t state[8], const std::uint32_t roundConstants[64],
                                 const std::uint8_t* blocks, std::size_t count);

}  // namespace bpt::presegfile

#endif

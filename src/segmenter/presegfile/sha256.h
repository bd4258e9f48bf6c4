#ifndef BPT_SEGMENTER_PRESEGFILE_SHA256_H
#define BPT_SEGMENTER_PRESEGFILE_SHA256_H

// SHA-256 (FIPS 180-4) of a byte range, and CRC-32 (the IEEE polynomial of zlib and PNG): the
// pixel hash and the closing checksum of a pre-segmentation file (presegmentationfile.h).
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/route.h"

namespace bpt::presegfile {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Fed in pieces of any size; digest() ends the message (the object is spent afterwards). On
// Route::FAST the blocks are compressed with the processor's SHA instructions where it has them
// (sha256_fast_shani.h); Route::PLAIN, and processors without them, take compress below. The
// digest is the same.
class Sha256 {
public:
    explicit Sha256(Route route = Route::FAST);
    void add(const void* data, std::size_t size);
    Sha256Digest digest();

private:
    std::uint32_t m_auState[8];
    std::uint8_t m_acBlock[64];
    std::size_t m_uiBlockBytes = 0;
    std::uint64_t m_uiTotalBytes = 0;
    bool m_bShaInstructions;
    void compress(const std::uint8_t* block);
    void compressBlocks(const std::uint8_t* blocks, std::size_t count);
};

Sha256Digest sha256(const void* data, std::size_t size, Route route = Route::FAST);

// The CRC-32 of data, continued from crc (0 for a fresh start): crc32(b, crc32(a)) is the CRC of
// a followed by b.
std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace bpt::presegfile

#endif

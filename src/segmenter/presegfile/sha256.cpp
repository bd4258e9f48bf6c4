/*
 * Hashes a byte stream with SHA-256 and, separately, computes CRC-32 from lookup tables built
 * once. Input passes from add() through compressBlocks(), which hands whole blocks to the
 * SHA-instruction routine or to compress(); both advance the same eight words of m_auState. Bytes
 * short of a block wait in m_acBlock until more arrive or digest() pads them. The call order is
 * any number of add() calls, then a single digest(), because the padding goes through the same
 * state and buffer.
 */
#include "segmenter/presegfile/sha256.h"

#include <algorithm>
#include <cstring>

#include "segmenter/presegfile/sha256_fast_shani.h"

namespace bpt::presegfile {

namespace {

// clang-format off
constexpr std::uint32_t ROUND_CONSTANTS[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
// clang-format on

inline std::uint32_t rotateRight(std::uint32_t v, int bits) { return (v >> bits) | (v << (32 - bits)); }

// The byte-wise table of the reflected IEEE polynomial 0xEDB88320, eight tables deep for
// slicing by eight bytes.
struct CrcTables {
    // table[t][i] is what byte i contributes to the register once t more bytes have passed through
    // it.
    std::uint32_t table[8][256];
    CrcTables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // One step per bit: i = 128 shifts down to 1 in seven steps and the eighth leaves
            // 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[0][i] = c;
        }
        // Needs table[0] complete, since each deeper entry looks up an arbitrary index in it.
        for (std::uint32_t i = 0; i < 256; ++i) {
            for (int t = 1; t < 8; ++t) table[t][i] = (table[t - 1][i] >> 8) ^ table[0][table[t - 1][i] & 0xff];
        }
    }
};

// The tables are built on the first call; the language makes this initialisation happen once even
// when threads race to it.
const CrcTables& crcTables() {
    static const CrcTables s_tables;
    return s_tables;
}

}  // namespace

Sha256::Sha256(Route route)
    : m_auState{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      m_acBlock{},
      m_bShaInstructions(route == Route::FAST && hasShaInstructions()) {}

// A count of 0 leaves the state unchanged on both routes, which add() relies on when no whole
// block remains.
void Sha256::compressBlocks(const std::uint8_t* blocks, std::size_t count) {
    if (m_bShaInstructions) {
        compressWithShaInstructions(m_auState, ROUND_CONSTANTS, blocks, count);
        return;
    }
    for (; count > 0; --count, blocks += 64) compress(blocks);
}

void Sha256::compress(const std::uint8_t* block) {
    std::uint32_t w[64];
    // Words are big-endian whatever the host's byte order: bytes 61 62 63 80 (hex) give
    // 0x61626380. Widening before the shift keeps the top byte out of a signed int's sign bit.
    for (int i = 0; i < 16; ++i) {
        w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
               (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
    }
    // Each word is built from those 16, 15, 7 and 2 places back, so the loop must run upwards.
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = m_auState[0], b = m_auState[1], c = m_auState[2], d = m_auState[3];
    std::uint32_t e = m_auState[4], f = m_auState[5], g = m_auState[6], h = m_auState[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t s1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + s1 + choice + ROUND_CONSTANTS[i] + w[i];
        const std::uint32_t s0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + majority;
        // The shift runs from h down to a so that each variable is read before it is overwritten;
        // e must take d before d takes c.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The sums wrap modulo 2^32, as the algorithm requires.
    m_auState[0] += a;
    m_auState[1] += b;
    m_auState[2] += c;
    m_auState[3] += d;
    m_auState[4] += e;
    m_auState[5] += f;
    m_auState[6] += g;
    m_auState[7] += h;
}

void Sha256::add(const void* data, std::size_t size) {
    const std::uint8_t* l_pBytes = static_cast<const std::uint8_t*>(data);
    m_uiTotalBytes += size;
    // Tops up a waiting partial block first. With 40 bytes held and 100 added, 24 complete the
    // block, 64 are compressed straight from the input and 12 are kept.
    if (m_uiBlockBytes > 0) {
        const std::size_t l_uiTake = std::min(size, sizeof m_acBlock - m_uiBlockBytes);
        std::memcpy(m_acBlock + m_uiBlockBytes, l_pBytes, l_uiTake);
        m_uiBlockBytes += l_uiTake;
        l_pBytes += l_uiTake;
        size -= l_uiTake;
        // The input is used up here; going on would reset m_uiBlockBytes to 0 and lose the waiting
        // bytes.
        if (m_uiBlockBytes < sizeof m_acBlock) return;
        compressBlocks(m_acBlock, 1);
        m_uiBlockBytes = 0;
    }
    const std::size_t l_uiBlocks = size / sizeof m_acBlock;
    compressBlocks(l_pBytes, l_uiBlocks);
    l_pBytes += l_uiBlocks * sizeof m_acBlock;
    size -= l_uiBlocks * sizeof m_acBlock;
    if (size > 0) std::memcpy(m_acBlock, l_pBytes, size);
    // Stays below 64 between calls, which leaves digest() room for its 0x80 byte.
    m_uiBlockBytes = size;
}

Sha256Digest Sha256::digest() {
    const std::uint64_t l_uiBits = m_uiTotalBytes * 8;
    m_acBlock[m_uiBlockBytes++] = 0x80;
    // The length needs the last 8 bytes of a block. A 55-byte tail becomes 56 with the marker and
    // still fits; a 56-byte tail becomes 57 and takes an extra block.
    if (m_uiBlockBytes > 56) {
        std::memset(m_acBlock + m_uiBlockBytes, 0, sizeof m_acBlock - m_uiBlockBytes);
        compressBlocks(m_acBlock, 1);
        m_uiBlockBytes = 0;
    }
    std::memset(m_acBlock + m_uiBlockBytes, 0, 56 - m_uiBlockBytes);
    // The message length in bits, taken before padding, most significant byte first.
    for (int i = 0; i < 8; ++i) m_acBlock[56 + i] = static_cast<std::uint8_t>(l_uiBits >> (56 - 8 * i));
    compressBlocks(m_acBlock, 1);
    Sha256Digest l_digest;
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 4; ++k) l_digest[4 * i + k] = static_cast<std::uint8_t>(m_auState[i] >> (24 - 8 * k));
    }
    return l_digest;
}

Sha256Digest sha256(const void* data, std::size_t size, Route route) {
    Sha256 l_hash(route);
    l_hash.add(data, size);
    return l_hash.digest();
}

// Inverting on entry undoes the inversion on return, which is what lets a previous result be
// continued; a size of 0 returns crc unchanged.
std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc) {
    const std::uint32_t(&t)[8][256] = crcTables().table;
    const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t c = ~crc;
    // The register is folded into the first four bytes. The first byte has seven more behind it
    // and so uses table 7, the last uses table 0. For 20 bytes this runs twice and leaves four to
    // the byte loop.
    for (; size >= 8; size -= 8, p += 8) {
        const std::uint32_t lo = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                      std::uint32_t{p[3]} << 24);
        c = t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
            t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; size > 0; --size, ++p) c = t[0][(c ^ *p) & 0xff] ^ (c >> 8);
    return ~c;
}

}  // namespace bpt::presegfile

// The fast route of SHA-256's compression: the SHA extensions of x86-64 processors (SHA-NI), which
// run two rounds an instruction and the message schedule in two more. The same state as the
// plain Sha256::compress for every block; chosen at run time where the processor has them.
#include "segmenter/presegfile/sha256_fast_shani.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define BPT_SHA256_SHANI 1
#endif

namespace bpt::presegfile {

#ifdef BPT_SHA256_SHANI

bool hasShaInstructions() {
    static const bool s_bHas = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
        const bool l_bSse = (c & bit_SSSE3) != 0 && (c & bit_SSE4_1) != 0;
        if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
        return l_bSse && (b & bit_SHA) != 0;
    }();
    return s_bHas;
}

__attribute__((target("sha,sse4.1,ssse3"))) void compressWithShaInstructions(std::uint32_t state[8],
                                                                             const std::uint32_t roundConstants[64],
                                                                             const std::uint8_t* blocks,
                                                                             std::size_t count) {
    // The words of every 16 bytes are big-endian.
    const __m128i l_byteOrder = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The instructions keep the state as A, B, E, F and C, D, G, H.
    __m128i l_abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i l_efgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    l_abcd = _mm_shuffle_epi32(l_abcd, 0xB1);                // C D A B
    l_efgh = _mm_shuffle_epi32(l_efgh, 0x1B);                // E F G H
    __m128i l_abef = _mm_alignr_epi8(l_abcd, l_efgh, 8);     // A B E F
    __m128i l_cdgh = _mm_blend_epi16(l_efgh, l_abcd, 0xF0);  // C D G H
    for (; count > 0; --count, blocks += 64) {
        const __m128i l_abefBefore = l_abef, l_cdghBefore = l_cdgh;
        // w[g % 4] holds the words 4 g to 4 g + 3 of the schedule during group g of four rounds.
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), l_byteOrder);
        for (int g = 0; g < 16; ++g) {
            __m128i l_wk =
                _mm_add_epi32(w[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&roundConstants[4 * g])));
            l_cdgh = _mm_sha256rnds2_epu32(l_cdgh, l_abef, l_wk);
            l_wk = _mm_shuffle_epi32(l_wk, 0x0E);
            l_abef = _mm_sha256rnds2_epu32(l_abef, l_cdgh, l_wk);
            if (g < 12) {
                // Words 4 g + 16 to 4 g + 19: w[t - 16] + s0(w[t - 15]), then + w[t - 7], then
                // + s1(w[t - 2]).
                __m128i l_next = _mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]);
                l_next = _mm_add_epi32(l_next, _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4));
                w[g & 3] = _mm_sha256msg2_epu32(l_next, w[(g + 3) & 3]);
            }
        }
        l_abef = _mm_add_epi32(l_abef, l_abefBefore);
        l_cdgh = _mm_add_epi32(l_cdgh, l_cdghBefore);
    }
    const __m128i l_feba = _mm_shuffle_epi32(l_abef, 0x1B);
    const __m128i l_dchg = _mm_shuffle_epi32(l_cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(l_feba, l_dchg, 0xF0));  // D C B A
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(l_dchg, l_feba, 8));     // H G F E
}

#else

bool hasShaInstructions() { return false; }

void compressWithShaInstructions(std::uint32_t* /*state*/, const std::uint32_t* /*roundConstants*/,
                                 const std::uint8_t* /*blocks*/, std::size_t /*count*/) {}

#endif

}  // namespace bpt::presegfile

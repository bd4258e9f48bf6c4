#include "rsst/colour/luvconversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "common/portablemath.h"
#include "rsst/colour/luvconversion_roundings.h"

namespace {

// The conversion as it was first written, on the C library's pow.
void referenceLuv(unsigned char red, unsigned char green, unsigned char blue, double& L, double& u, double& v) {
    const double R = std::pow(red / 255.0, 2.22222222), G = std::pow(green / 255.0, 2.22222222),
                 B = std::pow(blue / 255.0, 2.22222222);
    const double Y = (0.212671 * R + 0.71516 * G) + 0.072169 * B;
    if (Y == 0.0) {
        L = u = v = 0.0;
        return;
    }
    L = Y < 0.008856 ? 903.3 * Y : 116 * std::pow(Y, 0.33333333) - 16;
    const double X = (0.412453 * R + 0.35758 * G) + 0.180423 * B;
    const double Z = (0.019334 * R + 0.119193 * G) + 0.950227 * B;
    const double D = (X + 15 * Y) + 3 * Z;
    u = (13 * L) * ((4 * X) / D - 0.197839);
    v = (13 * L) * ((9 * Y) / D - 0.468342);
}

// Whether the C library's pow is the one whose values the conversion keeps: glibc's with fused
// multiply-add (every aarch64, x86-64 with FMA and AVX2 or with FMA4). glibc's version without
// it rounds some of these powers otherwise.
bool referencePowerHere() {
#if defined(__GLIBC__) && defined(__aarch64__)
    return true;
#elif defined(__GLIBC__) && defined(__x86_64__)
    __builtin_cpu_init();
    return (__builtin_cpu_supports("fma") && __builtin_cpu_supports("avx2")) || __builtin_cpu_supports("fma4");
#else
    return false;
#endif
}

}  // namespace

// All 2^24 colours, so every value that reaches either power: the conversion equals the one on
// glibc's pow bit for bit.
TEST(LuvConversion, EveryColourAsOnTheCLibraryPower) {
    if (!referencePowerHere()) {
        GTEST_SKIP() << "no glibc pow with fused multiply-add here to compare with";
    }
    for (int c = 0; c < 256; ++c)
        ASSERT_EQ(bpt::colour::linearValue(static_cast<unsigned char>(c)), std::pow(c / 255.0, 2.22222222)) << c;
    const unsigned l_uiParts = std::max(2u, std::min(16u, std::thread::hardware_concurrency()));
    std::atomic<unsigned> l_uiMismatches{0}, l_uiFirst{1u << 24};
    std::vector<std::thread> l_threads;
    for (unsigned part = 0; part < l_uiParts; ++part) {
        l_threads.emplace_back([&, part] {
            for (std::uint32_t c = part; c < (1u << 24); c += l_uiParts) {
                const unsigned char r = c >> 16, g = c >> 8 & 0xff, b = c & 0xff;
                double L, u, v, rL, ru, rv;
                bpt::colour::rgbToLuv(r, g, b, L, u, v);
                referenceLuv(r, g, b, rL, ru, rv);
                if (L != rL || u != ru || v != rv) {
                    ++l_uiMismatches;
                    unsigned l_uiSeen = l_uiFirst.load();
                    while (c < l_uiSeen && !l_uiFirst.compare_exchange_weak(l_uiSeen, c)) {
                    }
                }
            }
        });
    }
    for (std::thread& t : l_threads) t.join();
    EXPECT_EQ(l_uiMismatches.load(), 0u) << "first colour " << std::hex << l_uiFirst.load();
}

// The lookup of the listed colours needs them ascending, once each, and only colours that take
// the cube root belong there.
TEST(LuvConversion, ListedColoursAscendAndTakeTheCubeRoot) {
    ASSERT_GT(bpt::colour::LIGHTNESS_ROUNDING_COUNT, 0u);
    for (std::size_t i = 0; i < bpt::colour::LIGHTNESS_ROUNDING_COUNT; ++i) {
        const std::uint32_t l_uiEntry = bpt::colour::LIGHTNESS_ROUNDINGS[i];
        if (i > 0) {
            ASSERT_LT(bpt::colour::LIGHTNESS_ROUNDINGS[i - 1] >> 1, l_uiEntry >> 1) << i;
        }
        const std::uint32_t c = l_uiEntry >> 1;
        ASSERT_LT(c, 1u << 24) << i;
        ASSERT_GE(bpt::colour::luminance(c >> 16, c >> 8 & 0xff, c & 0xff), 0.008856) << std::hex << c;
    }
}

// A listed colour's root is the neighbour of the library's own power, on the listed side.
TEST(LuvConversion, ListedColoursTakeTheNeighbourOfTheOwnPower) {
    for (std::size_t i = 0; i < bpt::colour::LIGHTNESS_ROUNDING_COUNT; i += 97) {
        const std::uint32_t l_uiEntry = bpt::colour::LIGHTNESS_ROUNDINGS[i], c = l_uiEntry >> 1;
        const unsigned char r = c >> 16, g = c >> 8 & 0xff, b = c & 0xff;
        const double l_dOwn = bpt::math::pow(bpt::colour::luminance(r, g, b), bpt::colour::LIGHTNESS_EXPONENT);
        const double l_dExpected = std::nextafter(l_dOwn, (l_uiEntry & 1u) != 0 ? 2.0 : 0.0);
        ASSERT_EQ(bpt::colour::lightnessRoot(r, g, b), l_dExpected) << std::hex << c;
    }
}

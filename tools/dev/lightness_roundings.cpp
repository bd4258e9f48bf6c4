// Writes src/rsst/colour/luvconversion_roundings.cpp to standard output: the colours whose cube
// root of Y glibc's pow rounds otherwise than bpt::math::pow. Run on glibc with fused
// multiply-add (x86-64 with FMA and AVX2, or aarch64), whose pow defined the engine's values:
//   build-bench/bin/bpt_lightness_roundings > src/rsst/colour/luvconversion_roundings.cpp
// It fails when a value of the gamma table differs, which no list can mend.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/portablemath.h"
#include "rsst/colour/luvconversion.h"

namespace {

std::uint64_t bitsOf(double x) {
    std::uint64_t l_uiBits;
    std::memcpy(&l_uiBits, &x, sizeof l_uiBits);
    return l_uiBits;
}

}  // namespace

int main() {
    for (int c = 0; c < 256; ++c) {
        if (bpt::math::pow(c / 255.0, bpt::colour::GAMMA) != std::pow(c / 255.0, bpt::colour::GAMMA)) {
            std::fprintf(stderr, "the linear value of %d differs from the C library's\n", c);
            return 1;
        }
    }
    std::vector<std::uint32_t> l_entries;
    unsigned l_uiRoots = 0;
    for (std::uint32_t l_uiColour = 0; l_uiColour < (1u << 24); ++l_uiColour) {
        const unsigned char r = l_uiColour >> 16 & 0xff, g = l_uiColour >> 8 & 0xff, b = l_uiColour & 0xff;
        const double Y = bpt::colour::luminance(r, g, b);
        if (!(Y >= 0.008856)) continue;
        ++l_uiRoots;
        const double l_dOwn = bpt::math::pow(Y, bpt::colour::LIGHTNESS_EXPONENT);
        const double l_dLibrary = std::pow(Y, bpt::colour::LIGHTNESS_EXPONENT);
        if (l_dOwn == l_dLibrary) continue;
        const std::int64_t l_iSteps = static_cast<std::int64_t>(bitsOf(l_dLibrary) - bitsOf(l_dOwn));
        if (l_iSteps != 1 && l_iSteps != -1) {
            std::fprintf(stderr, "colour %06x: the C library's root is %lld steps away\n", l_uiColour,
                         static_cast<long long>(l_iSteps));
            return 1;
        }
        l_entries.push_back(l_uiColour << 1 | (l_iSteps == 1 ? 1u : 0u));
    }
    std::printf(
        "// Written by tools/dev/lightness_roundings.cpp: %zu of the %u colours whose Y reaches the\n"
        "// cube root. Each entry is red << 17 | green << 9 | blue << 1 | up.\n"
        "#include \"rsst/colour/luvconversion_roundings.h\"\n\n"
        "// clang-format off\n"
        "const std::uint32_t bpt::colour::LIGHTNESS_ROUNDINGS[] = {",
        l_entries.size(), l_uiRoots);
    for (std::size_t i = 0; i < l_entries.size(); ++i)
        std::printf("%s0x%07x,", i % 10 == 0 ? "\n    " : " ", l_entries[i]);
    if (l_entries.empty()) std::printf("0");
    std::printf("\n};\n// clang-format on\n\nconst std::size_t bpt::colour::LIGHTNESS_ROUNDING_COUNT = %zu;\n",
                l_entries.size());
    return 0;
}

// CIE L*u*v* of an 8-bit RGB colour: gamma 2.22222222 linearisation through a table, the
// fixed RGB-to-XYZ matrix, and the white point's chromaticities. The constants and the order of
// every sum are the engine's: its merge order depends on the last bit of these values.
//
// The two powers are the library's own (bpt::math::pow), the same bits on every machine. They
// equal glibc's pow, with which the engine was first defined, on every value they receive: the
// 256 bytes of the gamma table, and the Y of every colour that reaches the cube root, but for
// the colours of luvconversion_roundings.cpp, where glibc rounds to the other neighbour of the
// exact value and the result takes that neighbour, too.
#include "rsst/colour/luvconversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/portablemath.h"
#include "rsst/colour/luvconversion_roundings.h"

namespace {

// Linear RGB to CIE XYZ, one row per coordinate.
constexpr double XYZ_X[3] = {0.412453, 0.35758, 0.180423};
constexpr double XYZ_Y[3] = {0.212671, 0.71516, 0.072169};
constexpr double XYZ_Z[3] = {0.019334, 0.119193, 0.950227};

// L* from Y: linear below the threshold, a cube root above it.
constexpr double L_THRESHOLD = 0.008856;
constexpr double L_SLOPE = 903.3;
constexpr double L_SCALE = 116;
constexpr double L_OFFSET = 16;

// Chromaticities u'n and v'n of the white point.
constexpr double WHITE_U = 0.197839;
constexpr double WHITE_V = 0.468342;

// Linearised channel values c' = (c / 255)^gamma for every byte, computed once.
struct LinearTable {
    double value[256];
    LinearTable() {
        for (int c = 0; c < 256; ++c) value[c] = bpt::math::pow(c / 255.0, bpt::colour::GAMMA);
    }
};

const LinearTable& linearTable() {
    static const LinearTable l_table;
    return l_table;
}

double luminanceOf(const double* lin, unsigned char red, unsigned char green, unsigned char blue) {
    return (XYZ_Y[0] * lin[red] + XYZ_Y[1] * lin[green]) + XYZ_Y[2] * lin[blue];
}

// The neighbour of x towards +infinity (up) or 0, for a positive normal x.
double neighbour(double x, bool up) {
    std::uint64_t l_uiBits;
    std::memcpy(&l_uiBits, &x, sizeof l_uiBits);
    l_uiBits = up ? l_uiBits + 1 : l_uiBits - 1;
    std::memcpy(&x, &l_uiBits, sizeof x);
    return x;
}

// Where the listed colours of each 4096th of the colour cube start, by the colour's top 12 bits.
struct RoundingIndex {
    static constexpr unsigned SHIFT = 12;
    std::uint32_t start[(1u << (24 - SHIFT)) + 1];
    RoundingIndex() {
        std::size_t l_uiEntry = 0;
        for (std::uint32_t part = 0; part <= (1u << (24 - SHIFT)); ++part) {
            while (l_uiEntry < bpt::colour::LIGHTNESS_ROUNDING_COUNT &&
                   (bpt::colour::LIGHTNESS_ROUNDINGS[l_uiEntry] >> (SHIFT + 1)) < part)
                ++l_uiEntry;
            start[part] = static_cast<std::uint32_t>(l_uiEntry);
        }
    }
};

const RoundingIndex& roundingIndex() {
    static const RoundingIndex l_index;
    return l_index;
}

}  // namespace

double bpt::colour::linearValue(unsigned char c) { return linearTable().value[c]; }

double bpt::colour::luminance(unsigned char red, unsigned char green, unsigned char blue) {
    return luminanceOf(linearTable().value, red, green, blue);
}

double bpt::colour::lightnessRoot(unsigned char red, unsigned char green, unsigned char blue) {
    const double l_dRoot =
        bpt::math::pow(luminanceOf(linearTable().value, red, green, blue), bpt::colour::LIGHTNESS_EXPONENT);
    const std::uint32_t l_uiKey = static_cast<std::uint32_t>(red) << 17 | static_cast<std::uint32_t>(green) << 9 |
                                  static_cast<std::uint32_t>(blue) << 1;
    const RoundingIndex& l_index = roundingIndex();
    const std::uint32_t l_uiPart = l_uiKey >> (RoundingIndex::SHIFT + 1);
    const std::uint32_t* const l_pEnd = LIGHTNESS_ROUNDINGS + l_index.start[l_uiPart + 1];
    const std::uint32_t* const l_pFound =
        std::lower_bound(LIGHTNESS_ROUNDINGS + l_index.start[l_uiPart], l_pEnd, l_uiKey);
    if (l_pFound == l_pEnd || (*l_pFound >> 1) != (l_uiKey >> 1)) return l_dRoot;
    return neighbour(l_dRoot, (*l_pFound & 1u) != 0);
}

void bpt::colour::rgbToLuv(unsigned char red, unsigned char green, unsigned char blue, double& L, double& u,
                           double& v) {
    const LinearTable& l_lin = linearTable();
    const double R = l_lin.value[red], G = l_lin.value[green], B = l_lin.value[blue];
    const double Y = (XYZ_Y[0] * R + XYZ_Y[1] * G) + XYZ_Y[2] * B;
    if (Y == 0.0) {
        L = u = v = 0.0;
        return;
    }
    L = Y < L_THRESHOLD ? L_SLOPE * Y : L_SCALE * lightnessRoot(red, green, blue) - L_OFFSET;
    const double X = (XYZ_X[0] * R + XYZ_X[1] * G) + XYZ_X[2] * B;
    const double Z = (XYZ_Z[0] * R + XYZ_Z[1] * G) + XYZ_Z[2] * B;
    const double D = (X + 15 * Y) + 3 * Z;
    u = (13 * L) * ((4 * X) / D - WHITE_U);
    v = (13 * L) * ((9 * Y) / D - WHITE_V);
}

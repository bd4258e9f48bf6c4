// CIE L*u*v* of an 8-bit RGB colour: gamma 2.22222222 linearisation through a table, the
// fixed RGB-to-XYZ matrix, and the white point's chromaticities. The constants and the order of
// every sum are the engine's: its merge order depends on the last bit of these values.
#include "rsst/colour/luvconversion.h"

#include <cmath>

namespace {

constexpr double GAMMA = 2.22222222;

// Linear RGB to CIE XYZ, one row per coordinate.
constexpr double XYZ_X[3] = {0.412453, 0.35758, 0.180423};
constexpr double XYZ_Y[3] = {0.212671, 0.71516, 0.072169};
constexpr double XYZ_Z[3] = {0.019334, 0.119193, 0.950227};

// L* from Y: linear below the threshold, a cube root above it.
constexpr double L_THRESHOLD = 0.008856;
constexpr double L_SLOPE = 903.3;
constexpr double L_EXPONENT = 0.33333333;
constexpr double L_SCALE = 116;
constexpr double L_OFFSET = 16;

// Chromaticities u'n and v'n of the white point.
constexpr double WHITE_U = 0.197839;
constexpr double WHITE_V = 0.468342;

// Linearised channel values c' = (c / 255)^gamma for every byte, computed once.
struct LinearTable {
    double value[256];
    LinearTable() {
        for (int c = 0; c < 256; ++c) value[c] = std::pow(c / 255.0, GAMMA);
    }
};

const LinearTable& linearTable() {
    static const LinearTable l_table;
    return l_table;
}

}  // namespace

void bpt::colour::rgbToLuv(unsigned char red, unsigned char green, unsigned char blue, double& L, double& u,
                           double& v) {
    const LinearTable& l_lin = linearTable();
    const double R = l_lin.value[red], G = l_lin.value[green], B = l_lin.value[blue];
    const double Y = (XYZ_Y[0] * R + XYZ_Y[1] * G) + XYZ_Y[2] * B;
    if (Y == 0.0) {
        L = u = v = 0.0;
        return;
    }
    L = Y < L_THRESHOLD ? L_SLOPE * Y : L_SCALE * std::pow(Y, L_EXPONENT) - L_OFFSET;
    const double X = (XYZ_X[0] * R + XYZ_X[1] * G) + XYZ_X[2] * B;
    const double Z = (XYZ_Z[0] * R + XYZ_Z[1] * G) + XYZ_Z[2] * B;
    const double D = (X + 15 * Y) + 3 * Z;
    u = (13 * L) * ((4 * X) / D - WHITE_U);
    v = (13 * L) * ((9 * Y) / D - WHITE_V);
}

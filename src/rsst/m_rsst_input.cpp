// Conversion of the colour image to CIE L*u*v* planes, and the parameters that follow from the
// frame size. The frame is the storage cut down to even extents.
#include <cmath>

#include "rsst/m_rsst.h"
#include "rsst/m_rsst_fast_conversioncache.h"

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

void M_RSST::convertRgb2Luv(unsigned char red, unsigned char green, unsigned char blue, double& L, double& u,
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

void M_RSST::convertInput2LUV(S_CImageStorage* image) {
    m_sHeight = image->m_sHeight;
    m_sWidth = image->m_sWidth;
    if (m_sHeight % 2 != 0) --m_sHeight;
    if (m_sWidth % 2 != 0) --m_sWidth;
    m_aL.allocateArray(m_sWidth, m_sHeight);
    m_aU.allocateArray(m_sWidth, m_sHeight);
    m_aV.allocateArray(m_sWidth, m_sHeight);
    double* const* const l_L = m_aL.getPtr2Array();
    double* const* const l_U = m_aU.getPtr2Array();
    double* const* const l_V = m_aV.getPtr2Array();
    if (m_eRoute == Route::FAST) {
        rsst_fast::convertThroughCache(*image, m_sWidth, m_sHeight, l_L, l_U, l_V, m_progress, threadsOnRoute());
        return;
    }
    // x outer, y inner: consecutive writes land on consecutive elements of one column block.
    for (short x = 0; x < m_sWidth; ++x) {
        for (short y = 0; y < m_sHeight; ++y) {
            RgbPixel l_pixel;
            image->readPixelRgb(x, y, l_pixel);
            convertRgb2Luv(l_pixel.r, l_pixel.g, l_pixel.b, l_L[x][y], l_U[x][y], l_V[x][y]);
        }
        m_progress.report(static_cast<double>(x + 1) / m_sWidth);
    }
}

void M_RSST::setSizeDependentParameters() {
    m_uiPixelCount = static_cast<unsigned>(m_sHeight) * static_cast<unsigned>(m_sWidth);
    const double s = std::sqrt(static_cast<double>(m_uiPixelCount)) / 25;
    unsigned t = static_cast<unsigned>(s);
    if (s - t > 0.5) t = t + 1;  // an exact half goes down
    if (t < 2) t = 2;
    m_uiContourWindow = t;
}

// Conversion of the colour image to CIE L*u*v* planes, and the parameters that follow from the
// frame size. The frame is the storage cut down to even extents.
#include <cmath>

#include "rsst/m_rsst.h"
#include "rsst/m_rsst_fast_conversioncache.h"

namespace {

constexpr double GAMMA = 2.22222222;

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
        rsst_fast::convertThroughCache(*image, m_sWidth, m_sHeight, l_L, l_U, l_V);
        return;
    }
    // x outer, y inner: consecutive writes land on consecutive elements of one column block.
    for (short x = 0; x < m_sWidth; ++x) {
        for (short y = 0; y < m_sHeight; ++y) {
            RgbPixel l_pixel;
            image->readPixelRgb(x, y, l_pixel);
            convertRgb2Luv(l_pixel.r, l_pixel.g, l_pixel.b, l_L[x][y], l_U[x][y], l_V[x][y]);
        }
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

// Conversion of the colour image to CIE L*u*v* planes, and the parameters that follow from the
// frame size. The frame is the storage cut down to even extents.
#include <cmath>

#include "rsst/colour/luvconversion.h"
#include "rsst/colour/luvconversion_fast_cache.h"
#include "rsst/m_rsst.h"

void M_RSST::convertRgb2Luv(unsigned char red, unsigned char green, unsigned char blue, double& L, double& u,
                            double& v) {
    bpt::colour::rgbToLuv(red, green, blue, L, u, v);
}

void M_RSST::convertInput2LUV(S_CImageStorage* image) {
    m_sHeight = image->m_sHeight;
    m_sWidth = image->m_sWidth;
    if (m_sHeight % 2 != 0) --m_sHeight;
    if (m_sWidth % 2 != 0) --m_sWidth;
    // Each plane is many small blocks, which at many megapixels take long enough to get for a
    // listener to be due.
    m_aL.allocateArray(m_sWidth, m_sHeight);
    m_progress.heartbeat();
    m_aU.allocateArray(m_sWidth, m_sHeight);
    m_progress.heartbeat();
    m_aV.allocateArray(m_sWidth, m_sHeight);
    m_progress.heartbeat();
    double* const* const l_L = m_aL.getPtr2Array();
    double* const* const l_U = m_aU.getPtr2Array();
    double* const* const l_V = m_aV.getPtr2Array();
    if (m_eRoute == Route::FAST) {
        bpt::colour::convertThroughCache(*image, m_sWidth, m_sHeight, l_L, l_U, l_V, m_progress, threadsOnRoute());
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

// Smoothing of the L*u*v* planes with a fixed 3 x 3 kernel, for callers that want it between the
// input conversion and the region graph. Samples outside the frame repeat the nearest border
// element, so every output element receives all nine weights.
#include "rsst/m_rsst.h"

namespace {

// The one-dimensional weights; the kernel is their outer product, whose sum is 0.98982601 and
// not 1, so a uniform plane darkens slightly.
constexpr double BLUR_WEIGHTS[3] = {0.2236, 0.5477, 0.2236};

int clampIndex(int i, int extent) { return i < 0 ? 0 : i >= extent ? extent - 1 : i; }

void copyPlane(double* const* from, double* const* to, int width, int height) {
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) to[x][y] = from[x][y];
}

}  // namespace

void M_RSST::gaussianBlur() {
    double* const* const l_ppL = m_aL.getPtr2Array();
    double* const* const l_ppU = m_aU.getPtr2Array();
    double* const* const l_ppV = m_aV.getPtr2Array();
    T_Array<double> l_copyL, l_copyU, l_copyV, l_kernel;  // released on every way out
    l_copyL.allocateArray(m_sWidth, m_sHeight);
    l_copyU.allocateArray(m_sWidth, m_sHeight);
    l_copyV.allocateArray(m_sWidth, m_sHeight);
    l_kernel.allocateArray(3, 3);
    double* const* const K = l_kernel.m_ppArray;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) K[r][c] = BLUR_WEIGHTS[r] * BLUR_WEIGHTS[c];

    const int W = m_sWidth, H = m_sHeight;
    double* const* const l_ppTL = l_copyL.m_ppArray;
    double* const* const l_ppTU = l_copyU.m_ppArray;
    double* const* const l_ppTV = l_copyV.m_ppArray;
    copyPlane(l_ppL, l_ppTL, W, H);
    copyPlane(l_ppU, l_ppTU, W, H);
    copyPlane(l_ppV, l_ppTV, W, H);
    for (int x = 0; x < W; ++x) {
        for (int y = 0; y < H; ++y) {
            double l_dL = 0, l_dU = 0, l_dV = 0;
            for (int r = 0; r < 3; ++r) {
                const int X = clampIndex(x + r - 1, W);
                for (int c = 0; c < 3; ++c) {
                    const int Y = clampIndex(y + c - 1, H);
                    l_dL += K[r][c] * l_ppTL[X][Y];
                    l_dU += K[r][c] * l_ppTU[X][Y];
                    l_dV += K[r][c] * l_ppTV[X][Y];
                }
            }
            l_ppL[x][y] = l_dL;
            l_ppU[x][y] = l_dU;
            l_ppV[x][y] = l_dV;
        }
    }
}

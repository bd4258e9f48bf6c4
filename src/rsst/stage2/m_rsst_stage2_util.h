#ifndef BPT_RSST_M_RSST_STAGE2_UTIL_H
#define BPT_RSST_M_RSST_STAGE2_UTIL_H

// Helpers shared by the stage-two sources (colour models, contours, cost, driver): the walk over
// the regions of the live links, and the pixel-neighbourhood rules of the contours. Directions
// number the eight neighbours clockwise from (x, y - 1): 0 up, 2 right, 4 down, 6 left.
#include <cstdlib>
#include <initializer_list>

#include "common/errormsg.h"
#include "rsst/m_rsst.h"

namespace bpt::stage2 {

// Calls visit(r, region) once for every region that ends a live link, in the order in which the
// heap meets them (positions 1 to nlink, first region before second). A region's size serves as
// the visited mark: sizes[r] keeps it while the walk runs, and every size comes back afterwards.
// If visit throws, the sizes cleared so far stay cleared.
template <typename Visit>
void visitLinkedRegions(M_RSST& engine, unsigned* sizes, Visit visit) {
    for (unsigned p = 1; p <= engine.nlink; ++p) {
        for (const int r : {engine.m_pLPA[p]->m_iFirst, engine.m_pLPA[p]->m_iSecond}) {
            M_RSST::RSSTRegion& R = engine.m_pRegions[r];
            if (R.m_uiSize == 0) continue;
            visit(r, R);
            sizes[r] = R.m_uiSize;
            R.m_uiSize = 0;
        }
    }
    for (unsigned p = 1; p <= engine.nlink; ++p) {
        engine.m_pRegions[engine.m_pLPA[p]->m_iFirst].m_uiSize = sizes[engine.m_pLPA[p]->m_iFirst];
        engine.m_pRegions[engine.m_pLPA[p]->m_iSecond].m_uiSize = sizes[engine.m_pLPA[p]->m_iSecond];
    }
}

// The same walk with a scratch array of (W + 1) x (H + 1) entries from rsst_emalloc, released on
// every way out.
template <typename Visit>
void forEachLinkedRegion(M_RSST& engine, const char* scratchMessage, Visit visit) {
    const std::size_t l_uiEntries =
        (static_cast<std::size_t>(engine.m_sWidth) + 1) * (static_cast<std::size_t>(engine.m_sHeight) + 1);
    struct Scratch {
        unsigned* m_puiSizes;
        ~Scratch() { std::free(m_puiSizes); }
    } l_scratch{static_cast<unsigned*>(engine.rsst_emalloc(l_uiEntries, sizeof(unsigned)))};
    if (l_scratch.m_puiSizes == nullptr) ErrorMsg(scratchMessage);
    visitLinkedRegions(engine, l_scratch.m_puiSizes, visit);
}

// The squared distance between the mean colours of the two regions of the link at heap position p:
// the contrast of that link in the partition statistics.
inline double linkContrast(const M_RSST& engine, unsigned p) {
    const M_RSST::RSSTRegion& A = engine.m_pRegions[engine.m_pLPA[p]->m_iFirst];
    const M_RSST::RSSTRegion& B = engine.m_pRegions[engine.m_pLPA[p]->m_iSecond];
    const double dL = A.m_dL - B.m_dL, du = A.m_dU - B.m_dU, dv = A.m_dV - B.m_dV;
    return dL * dL + du * du + dv * dv;
}

// Calls visit(region, L, u, v) for every pel but the first of every region that ends a live link,
// in the order of forEachLinkedRegion, with the pel's colour from the L*u*v* planes. The sums of
// the partition statistics over the pels are built on it.
template <typename Visit>
void forEachCountedPel(M_RSST& engine, const char* scratchMessage, Visit visit) {
    const double* const* const l_L = engine.m_aL.getPtr2Array();
    const double* const* const l_U = engine.m_aU.getPtr2Array();
    const double* const* const l_V = engine.m_aV.getPtr2Array();
    const int W = engine.m_sWidth;
    forEachLinkedRegion(engine, scratchMessage, [&](int, const M_RSST::RSSTRegion& R) {
        for (const M_RSST::RSSTPel* l_pPel = R.m_pFirstPel->m_pNext; l_pPel != nullptr; l_pPel = l_pPel->m_pNext) {
            const int x = l_pPel->m_iPixel % W, y = l_pPel->m_iPixel / W;
            visit(R, l_L[x][y], l_U[x][y], l_V[x][y]);
        }
    });
}

// Splits pixel indices y * W + x into (x, y) without an integer division per pixel: the quotient
// from the rounded reciprocal of W is off by at most one and is corrected.
class PixelSplitter {
public:
    explicit PixelSplitter(int width) : m_iWidth(width), m_dInverse(1.0 / width) {}
    void operator()(int pixel, int& x, int& y) const {
        y = static_cast<int>(pixel * m_dInverse);
        x = pixel - y * m_iWidth;
        if (x < 0) {
            --y;
            x += m_iWidth;
        } else if (x >= m_iWidth) {
            ++y;
            x -= m_iWidth;
        }
    }

private:
    int m_iWidth;
    double m_dInverse;
};

// The length weight of a contour point on the frame border.
constexpr float FRAME_BORDER_WEIGHT = 1.0f;

// Neighbour offsets by direction.
constexpr int DX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int DY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

inline bool onFrameBorder(int x, int y, int width, int height) {
    return x == 0 || y == 0 || x == width - 1 || y == height - 1;
}

// All four 4-neighbours of (x, y), which is off the frame border, hold `region`.
inline bool isInterior(const int* const* map, int x, int y, int region) {
    return map[x][y - 1] == region && map[x][y + 1] == region && map[x - 1][y] == region && map[x + 1][y] == region;
}

// Bit k set when the neighbour in direction k of (x, y), off the frame border, holds `region`.
inline unsigned sameMask(const int* const* map, int x, int y, int region) {
    unsigned l_uiMask = 0;
    for (int k = 0; k < 8; ++k)
        if (map[x + DX[k]][y + DY[k]] == region) l_uiMask |= 1u << k;
    return l_uiMask;
}

// Length weight of a pixel whose same-region neighbours are the bits of `mask`: 4.0 when there
// is none; otherwise, walking the circle once from the lowest same direction, each gap of other
// directions adds 1.4142 (more even than odd directions), 1.2071 (as many) or 1.0 (fewer), and a
// gap of seven directions doubles the weight. The sum is a float; each constant is added in
// double and rounded.
constexpr float weightOfMaskUncached(unsigned mask) {
    if (mask == 0) return 4.0f;
    int s = 0;
    while (((mask >> s) & 1u) == 0) ++s;
    float w = 0.0f;
    int l_iGap = 0, e = 0, o = 0;
    for (int i = 1; i <= 8; ++i) {  // the last step comes back to s and closes the last gap
        const int d = (s + i) % 8;
        if (((mask >> d) & 1u) == 0) {
            ++l_iGap;
            if (d % 2 == 0)
                ++e;
            else
                ++o;
            continue;
        }
        if (l_iGap > 0 && e > 0) {
            if (e > o)
                w = static_cast<float>(w + 1.4142);
            else if (e == o)
                w = static_cast<float>(w + 1.2071);
            else
                w = static_cast<float>(w + 1.0);
        }
        if (l_iGap == 7) w = w * 2;
        l_iGap = e = o = 0;
    }
    return w;
}

struct WeightTable {
    float m_afWeight[256];
    constexpr WeightTable() : m_afWeight() {
        for (unsigned m = 0; m < 256; ++m) m_afWeight[m] = weightOfMaskUncached(m);
    }
};

constexpr WeightTable WEIGHTS{};

inline float weightOfMask(unsigned mask) { return WEIGHTS.m_afWeight[mask & 0xffu]; }

// Appends a point to a contour record unless it already holds CONTOUR_MAX_POINTS; a dropped
// point counts in no total. Points off the frame border count in the inner length too.
inline void appendPoint(RSSTContour& contour, int x, int y, float weight, float curvature) {
    const unsigned i = contour.m_uiNumberOfPixels;
    if (i >= CONTOUR_MAX_POINTS) return;
    contour.m_afWeight[i] = weight;
    contour.m_fLength += weight;
    contour.m_aiX[i] = x;
    contour.m_aiY[i] = y;
    contour.m_afCurvature[i] = curvature;
    contour.m_uiNumberOfPixels = i + 1;
    if (x != 0 && y != 0 && x != contour.m_iMaxX && y != contour.m_iMaxY) contour.m_fInnerLength += weight;
}

}  // namespace bpt::stage2

#endif

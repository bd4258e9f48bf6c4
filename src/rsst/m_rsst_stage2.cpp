// Stage two: merges the regions left by stage one down to one with the colour-and-contour cost,
// recording before every merge the cost of the link merged, the average colour variation inside
// the regions and the average contrast between them.
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "common/errormsg.h"
#include "rsst/m_rsst.h"
#include "rsst/m_rsst_fast_binadesum.h"
#include "rsst/m_rsst_fast_boundarytables.h"
#include "rsst/m_rsst_fast_pellayout.h"
#include "rsst/m_rsst_stage2_util.h"

namespace {

constexpr double CONTRAST_CAP = 3000.0;

// Clears the engine's pointers to the driver's layout and boundary tables when the driver leaves,
// also on a throw.
class LayoutPointerReset {
public:
    explicit LayoutPointerReset(M_RSST& engine) : m_rEngine(engine) {}
    ~LayoutPointerReset() {
        m_rEngine.m_pPelLayout = nullptr;
        m_rEngine.m_pBoundaryCache = nullptr;
    }
    LayoutPointerReset(const LayoutPointerReset&) = delete;
    LayoutPointerReset& operator=(const LayoutPointerReset&) = delete;

private:
    M_RSST& m_rEngine;
};

}  // namespace

void M_RSST::merge_ColorAndContour() {
    m_pLinkCost = &M_RSST::linkCost_TBM;
    m_pJointProperties = &M_RSST::jointProperties_ColortAndContour;
    RSSTBoundaryTables l_boundaries;
    RSSTPelLayout l_layout;
    const LayoutPointerReset l_reset(*this);  // cleared before the layout and the tables go
    // The layout goes first, so that its colour numbering is over, and its hash table released,
    // before the boundary tables fill. Without the planes, it waits for the first colour
    // variation, which fails where calcAvgColVariat would.
    bool l_bLaidOut = false;
    const bool l_bPlanes = m_aL.m_ppArray != nullptr && m_aU.m_ppArray != nullptr && m_aV.m_ppArray != nullptr;
    if (l_bPlanes && nreg > 1) {
        l_bLaidOut = l_layout.build(*this);
        if (l_bLaidOut) m_pPelLayout = &l_layout;
    }
    m_pBoundaryCache = &l_boundaries;
    rsst_recalculateCosts();
    if (nreg > INITREGNUM) ErrorMsg("In M_RSST::merge_ColorAndContour(), nreg > INITREGNUM !");

    for (bool l_bFirst = true; nreg > 1; l_bFirst = false) {
        const unsigned n = nreg;
        m_adCost[n] = m_pLPA[1]->m_dCost;
        if (l_bFirst) {
            // Plane access fails here, as calcAvgColVariat would, when a plane is missing.
            m_aL.getPtr2Array();
            m_aU.getPtr2Array();
            m_aV.getPtr2Array();
        }
        m_adColorVar[n] = l_bLaidOut ? l_layout.colourVariation(*this) : calcAvgColVariat(0.05);
        m_adContrast[n] = calcAvgContrast(0.05);

        const RSSTRegion& l_survivor = m_pRegions[m_pLPA[1]->m_iFirst];
        const RSSTRegion& l_absorbed = m_pRegions[m_pLPA[1]->m_iSecond];
        rsst_mergeCheapestLink();
        if (l_bLaidOut) l_layout.join(l_survivor, l_absorbed);
    }
}

double M_RSST::calcAvgContrast(double) {
    double l_dSum = 0;
    for (unsigned p = 1; p <= nlink; ++p) {
        const RSSTRegion& A = m_pRegions[m_pLPA[p]->m_iFirst];
        const RSSTRegion& B = m_pRegions[m_pLPA[p]->m_iSecond];
        const double dL = A.m_dL - B.m_dL, du = A.m_dU - B.m_dU, dv = A.m_dV - B.m_dV;
        l_dSum += dL * dL + du * du + dv * dv;
    }
    const double l_dContrast = l_dSum / nlink;
    return l_dContrast > CONTRAST_CAP ? CONTRAST_CAP : l_dContrast;
}

double M_RSST::calcAvgColVariat(double) {
    const double* const* const l_L = m_aL.getPtr2Array();
    const double* const* const l_U = m_aU.getPtr2Array();
    const double* const* const l_V = m_aV.getPtr2Array();
    const int W = m_sWidth;
    double sum = 0;
    unsigned count = 0;
    rsst_stage2::forEachLinkedRegion(*this, "M_RSST::calcPSNR(...) -> Memory allocation error!", [&](int, RSSTRegion& R) {
        const double L = R.m_dL, u = R.m_dU, v = R.m_dV;
        for (const RSSTPel* l_pPel = R.m_pFirstPel->m_pNext; l_pPel != nullptr; l_pPel = l_pPel->m_pNext) {
            const int x = l_pPel->m_iPixel % W, y = l_pPel->m_iPixel / W;
            const double dL = l_L[x][y] - L, du = l_U[x][y] - u, dv = l_V[x][y] - v;
            ++count;
            sum = sum + dL * dL + du * du + dv * dv;
        }
    });
    return sum / count;
}

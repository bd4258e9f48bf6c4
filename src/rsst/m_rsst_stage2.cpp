// Stage two: merges the regions left by stage one down to one with the colour-and-contour cost,
// recording before every merge the cost of the link merged, the average colour variation inside
// the regions and the average contrast between them.
#include <memory>
#include <initializer_list>
#include <new>
#include <vector>

#include "common/errormsg.h"
#include "rsst/m_rsst.h"
#include "rsst/m_rsst_stage2_util.h"

namespace {

constexpr double CONTRAST_CAP = 3000.0;

struct PelColour {
    double L, u, v;
};

// The pixel colours of the stage-two regions in pel-list order, so that the colour variation,
// taken before every merge, streams through memory in its own summation order. Each region that
// stage two starts with owns one segment, its pixels in its pel-list order; a region's pel list
// is the chain of the segments of the regions merged into it, in merge order, exactly as the
// merge step appends the absorbed pel list after the survivor's. Segments are numbered by the
// regions' LUV model index.
class PelOrderedColours {
public:
    // Lays out the colours of every region that ends a live link. False, with nothing laid out,
    // when the regions' model indices cannot number the segments (or memory is short); the
    // caller then takes the colours from the planes.
    bool build(M_RSST& engine) {
        const unsigned l_uiSegments = engine.m_uiNumberOfLUVModels;
        m_aiNext.assign(l_uiSegments, -1);
        m_aiLast.assign(l_uiSegments, -1);
        m_auiBegin.assign(l_uiSegments, 0);
        m_auiEnd.assign(l_uiSegments, 0);
        std::vector<int> l_aiOwner(l_uiSegments, -1);
        std::size_t l_uiPixels = 0;
        bool l_bValid = true;
        forEachRegion(engine, [&](int r, const M_RSST::RSSTRegion& R) {
            const int k = R.m_iLUVModel;
            if (k < 0 || static_cast<unsigned>(k) >= l_uiSegments || (l_aiOwner[k] >= 0 && l_aiOwner[k] != r)) {
                l_bValid = false;
            } else if (l_aiOwner[k] < 0) {
                l_aiOwner[k] = r;
                l_uiPixels += R.m_uiSize;
            }
        });
        if (!l_bValid || l_uiPixels == 0) return false;
        m_pColours.reset(new (std::nothrow) PelColour[l_uiPixels]);
        if (m_pColours == nullptr) return false;

        const double* const* const l_L = engine.m_aL.getPtr2Array();
        const double* const* const l_U = engine.m_aU.getPtr2Array();
        const double* const* const l_V = engine.m_aV.getPtr2Array();
        const int W = engine.m_sWidth;
        std::size_t l_uiNext = 0;
        forEachRegion(engine, [&](int, const M_RSST::RSSTRegion& R) {
            const int k = R.m_iLUVModel;
            if (m_aiLast[k] >= 0) return;  // laid out at an earlier link
            m_auiBegin[k] = l_uiNext;
            for (const M_RSST::RSSTPel* l_pPel = R.m_pFirstPel; l_pPel != nullptr; l_pPel = l_pPel->m_pNext) {
                const int x = l_pPel->m_iPixel % W, y = l_pPel->m_iPixel / W;
                m_pColours[l_uiNext++] = PelColour{l_L[x][y], l_U[x][y], l_V[x][y]};
            }
            m_auiEnd[k] = l_uiNext;
            m_aiLast[k] = k;
        });
        return true;
    }

    // Follows the merge step: the absorbed region's chain goes after the survivor's.
    void join(const M_RSST::RSSTRegion& survivor, const M_RSST::RSSTRegion& absorbed) {
        const int s = survivor.m_iLUVModel, a = absorbed.m_iLUVModel;
        m_aiNext[m_aiLast[s]] = a;
        m_aiLast[s] = m_aiLast[a];
    }

    // calcAvgColVariat on the laid-out colours: the same regions in the same order, the same
    // pixels in the same order, the same sums.
    double avgColVariat(M_RSST& engine) const {
        std::vector<bool> l_abVisited(m_aiNext.size(), false);
        double sum = 0;
        unsigned count = 0;
        forEachRegion(engine, [&](int, const M_RSST::RSSTRegion& R) {
            const int k = R.m_iLUVModel;
            if (l_abVisited[k]) return;
            l_abVisited[k] = true;
            const double L = R.m_dL, u = R.m_dU, v = R.m_dV;
            for (int l_iSegment = k; l_iSegment >= 0; l_iSegment = m_aiNext[l_iSegment]) {
                const PelColour* l_pColour = m_pColours.get() + m_auiBegin[l_iSegment];
                const PelColour* const l_pEnd = m_pColours.get() + m_auiEnd[l_iSegment];
                if (l_iSegment == k) ++l_pColour;  // the region's first pel does not count
                if (l_pColour >= l_pEnd) continue;
                count += static_cast<unsigned>(l_pEnd - l_pColour);
                for (; l_pColour < l_pEnd; ++l_pColour) {
                    const double dL = l_pColour->L - L, du = l_pColour->u - u, dv = l_pColour->v - v;
                    sum = sum + dL * dL + du * du + dv * dv;
                }
            }
        });
        return sum / count;
    }

private:
    // Every region of the live links in heap order, a region once per link end.
    template <typename Visit>
    static void forEachRegion(const M_RSST& engine, Visit visit) {
        for (unsigned p = 1; p <= engine.nlink; ++p) {
            for (const int r : {engine.m_pLPA[p]->m_iFirst, engine.m_pLPA[p]->m_iSecond})
                visit(r, engine.m_pRegions[r]);
        }
    }

    std::unique_ptr<PelColour[]> m_pColours;
    std::vector<std::size_t> m_auiBegin, m_auiEnd;
    std::vector<int> m_aiNext, m_aiLast;
};

}  // namespace

void M_RSST::merge_ColorAndContour() {
    m_pLinkCost = &M_RSST::linkCost_TBM;
    m_pJointProperties = &M_RSST::jointProperties_ColortAndContour;
    rsst_recalculateCosts();
    if (nreg > INITREGNUM) ErrorMsg("In M_RSST::merge_ColorAndContour(), nreg > INITREGNUM !");

    PelOrderedColours l_colours;
    bool l_bLaidOut = false;
    for (bool l_bFirst = true; nreg > 1; l_bFirst = false) {
        const unsigned n = nreg;
        m_adCost[n] = m_pLPA[1]->m_dCost;
        if (l_bFirst) {
            // Plane access fails here, as calcAvgColVariat would, when a plane is missing.
            m_aL.getPtr2Array();
            m_aU.getPtr2Array();
            m_aV.getPtr2Array();
            l_bLaidOut = l_colours.build(*this);
        }
        m_adColorVar[n] = l_bLaidOut ? l_colours.avgColVariat(*this) : calcAvgColVariat(0.05);
        m_adContrast[n] = calcAvgContrast(0.05);

        RSSTRegion& l_survivor = m_pRegions[m_pLPA[1]->m_iFirst];
        RSSTRegion& l_absorbed = m_pRegions[m_pLPA[1]->m_iSecond];
        rsst_mergeCheapestLink();
        if (l_bLaidOut) l_colours.join(l_survivor, l_absorbed);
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

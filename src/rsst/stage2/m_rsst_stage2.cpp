// Stage two: merges the regions left by stage one down to one with the colour-and-contour cost,
// recording before every merge the cost of the link merged, the average colour variation inside
// the regions and the average contrast between them.

#include "common/errormsg.h"
#include "rsst/m_rsst.h"
#include "rsst/stage1/m_rsst_mergestep.h"
#include "rsst/stage2/m_rsst_fast_boundarytables.h"
#include "rsst/stage2/m_rsst_stage2_util.h"
#include "rsst/stage2/m_rsst_tbm.h"
#include "rsst/stage2/pellayout/m_rsst_fast_pellayout.h"

using bpt::RSSTBoundaryTables;
using bpt::RSSTPelLayout;

namespace {

constexpr double CONTRAST_CAP = 3000.0;

// The argument with which the driver calls the two statistics, which do not read it.
constexpr double STATISTICS_ARGUMENT = 0.05;

// The loop of merge_ColorAndContour on either route: the cost and joint properties as given,
// and the colour variation from the layout where there is one.
template <typename Joint, typename Cost>
void mergeDownToOne(M_RSST& engine, Joint& joint, Cost& cost, RSSTPelLayout* layout) {
    engine.rsst_recalculateCostsWith(cost);
    if (engine.nreg > INITREGNUM) ErrorMsg("In M_RSST::merge_ColorAndContour(), nreg > INITREGNUM !");

    const unsigned l_uiStart = engine.nreg;
    engine.m_progress.report(0);  // the layout and the costs are ready
    for (bool l_bFirst = true; engine.nreg > 1; l_bFirst = false) {
        const unsigned n = engine.nreg;
        engine.m_adCost[n] = engine.m_pLPA[1]->m_dCost;
        if (l_bFirst) {
            // Plane access fails here, as calcAvgColVariat would, when a plane is missing.
            engine.m_aL.getPtr2Array();
            engine.m_aU.getPtr2Array();
            engine.m_aV.getPtr2Array();
        }
        engine.m_adColorVar[n] =
            layout != nullptr ? layout->colourVariation(engine) : engine.calcAvgColVariat(STATISTICS_ARGUMENT);
        engine.m_adContrast[n] = engine.calcAvgContrast(STATISTICS_ARGUMENT);

        const M_RSST::RSSTRegion& l_survivor = engine.m_pRegions[engine.m_pLPA[1]->m_iFirst];
        const M_RSST::RSSTRegion& l_absorbed = engine.m_pRegions[engine.m_pLPA[1]->m_iSecond];
        engine.rsst_mergeCheapestLinkWith(joint, cost);
        if (layout != nullptr) layout->join(l_survivor, l_absorbed);
        engine.m_progress.report(static_cast<double>(l_uiStart - engine.nreg) / (l_uiStart - 1));
    }
}

}  // namespace

void M_RSST::merge_ColorAndContour() {
    m_pLinkCost = &M_RSST::linkCost_TBM;
    m_pJointProperties = &M_RSST::jointProperties_ColortAndContour;
    if (m_eRoute == Route::PLAIN) {
        const auto l_joint = [this](RSSTRegion* absorbed, RSSTRegion* survivor) {
            (this->*m_pJointProperties)(absorbed, survivor);
        };
        const auto l_cost = [this](RSSTRegion* first, RSSTRegion* second) {
            return (this->*m_pLinkCost)(first, second);
        };
        mergeDownToOne(*this, l_joint, l_cost, nullptr);
        return;
    }
    // The fast route: the layout goes first, so that its colour numbering is over, and its hash
    // table released, before the boundary tables fill. Without the planes, there is no layout,
    // and the first colour variation fails where calcAvgColVariat would.
    RSSTPelLayout l_layout;
    bool l_bLaidOut = false;
    const bool l_bPlanes = m_aL.m_ppArray != nullptr && m_aU.m_ppArray != nullptr && m_aV.m_ppArray != nullptr;
    if (l_bPlanes && nreg > 1) l_bLaidOut = l_layout.build(*this);
    RSSTPelLayout* const l_pLayout = l_bLaidOut ? &l_layout : nullptr;
    RSSTBoundaryTables l_tables;
    const auto l_joint = [this, l_pLayout, &l_tables](RSSTRegion* absorbed, RSSTRegion* survivor) {
        bpt::tbm::jointProperties(*this, absorbed, survivor, l_pLayout, &l_tables);
    };
    const auto l_cost = [this, &l_tables](RSSTRegion* first, RSSTRegion* second) {
        return bpt::tbm::linkCost(*this, *first, *second, &l_tables);
    };
    mergeDownToOne(*this, l_joint, l_cost, l_pLayout);
}

double M_RSST::calcAvgContrast(double) {
    double l_dSum = 0;
    for (unsigned p = 1; p <= nlink; ++p) l_dSum += bpt::stage2::linkContrast(*this, p);
    const double l_dContrast = l_dSum / nlink;
    return l_dContrast > CONTRAST_CAP ? CONTRAST_CAP : l_dContrast;
}

double M_RSST::calcAvgColVariat(double) {
    double sum = 0;
    unsigned count = 0;
    // The message names calcPSNR on purpose: that text is fixed, and callers compare it.
    bpt::stage2::forEachCountedPel(*this, "M_RSST::calcPSNR(...) -> Memory allocation error!",
                                   [&](const RSSTRegion& R, double L, double u, double v) {
                                       const double dL = L - R.m_dL, du = u - R.m_dU, dv = v - R.m_dV;
                                       ++count;
                                       sum = sum + dL * dL + du * du + dv * dv;
                                   });
    return sum / count;
}

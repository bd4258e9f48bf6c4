// The merge step and the heap's re-costing with the functions installed in m_pJointProperties
// and m_pLinkCost, as both stages call them; the steps themselves are m_rsst_mergestep.h's.
#include "rsst/stage1/m_rsst_mergestep.h"
#include "rsst/m_rsst.h"

void M_RSST::rsst_mergeCheapestLink() {
    const auto l_joint = [this](RSSTRegion* absorbed, RSSTRegion* survivor) {
        (this->*m_pJointProperties)(absorbed, survivor);
    };
    const auto l_cost = [this](RSSTRegion* first, RSSTRegion* second) { return (this->*m_pLinkCost)(first, second); };
    rsst_mergeCheapestLinkWith(l_joint, l_cost);
}

namespace {

// The cost installed in m_pLinkCost, as a callable.
struct InstalledCost {
    M_RSST& engine;
    double operator()(M_RSST::RSSTRegion* first, M_RSST::RSSTRegion* second) const {
        return (engine.*engine.m_pLinkCost)(first, second);
    }
};

}  // namespace

void M_RSST::rsst_recostLink(RSSTLink* link) {
    InstalledCost l_cost{*this};
    rsst_recostLinkWith(link, l_cost);
}

void M_RSST::rsst_updateLinks(int absorbed, int survivor) {
    InstalledCost l_cost{*this};
    rsst_updateLinksWith(absorbed, survivor, l_cost);
}

void M_RSST::rsst_recalculateCosts() {
    InstalledCost l_cost{*this};
    rsst_recalculateCostsWith(l_cost);
}

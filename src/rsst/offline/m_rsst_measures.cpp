// Measures of the current partition for tuning and evaluation: live links per region, the median
// contrast between adjacent regions and the PSNR of the regions' mean colours.
#include <cmath>
#include <cstdlib>
#include <memory>

#include "common/errormsg.h"
#include "common/portablemath.h"
#include "rsst/m_rsst.h"
#include "rsst/offline/crsstmapping.h"
#include "rsst/stage2/m_rsst_stage2_util.h"

namespace {

constexpr double MEDIAN_CONTRAST_CAP = 2000.0;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

void M_RSST::extractLinkNumbers() {
    bpt::stage2::forEachLinkedRegion(
        *this, "M_RSST::extractLinkNumbers(...) -> Memory allocation error!", [](int, RSSTRegion& R) {
            unsigned l_uiLinks = 0;
            // Removed links may still sit in the list: they do not count.
            for (const RSSTLinkNode* l_pNode = R.m_pLinkList; l_pNode != nullptr; l_pNode = l_pNode->m_pNext)
                if (l_pNode->m_pLink->m_uiHeapPos != 0) ++l_uiLinks;
            R.m_uiLinkCount = l_uiLinks;
        });
}

double M_RSST::calcMedianContrast(double) {
    const std::unique_ptr<float, FreeDeleter> l_pContrasts(
        static_cast<float*>(std::malloc((static_cast<std::size_t>(nlink) + 1) * sizeof(float))));
    if (l_pContrasts == nullptr) ErrorMsg("M_RSST::calcMedianContrast(...) -> Memory allocation error!");
    float* const l_afContrast = l_pContrasts.get();
    for (unsigned p = 1; p <= nlink; ++p) l_afContrast[p - 1] = static_cast<float>(bpt::stage2::linkContrast(*this, p));
    const float m = median(l_afContrast, static_cast<int>(nlink), m_eRoute);
    return m > MEDIAN_CONTRAST_CAP ? MEDIAN_CONTRAST_CAP : m;
}

double M_RSST::calcPSNR(double) {
    double sum = 0;
    unsigned count = 0;
    bpt::stage2::forEachCountedPel(*this, "M_RSST::calcPSNR(...) -> Memory allocation error!",
                                   [&](const RSSTRegion& R, double L, double u, double v) {
                                       ++count;
                                       sum = sum + std::abs(L - R.m_dL) + std::abs(u - R.m_dU) + std::abs(v - R.m_dV);
                                   });
    const double e = (sum / 3) / count;
    return 20 * bpt::math::log(200 / e);
}

// Stage-two colour models: every region keeps the mean colours of the stage-one regions it is made
// of, and derives from them its dominant colours, their self-similarity and their mean chroma.
// The cost of stage two compares two regions through these derived values.
#include <cmath>
#include <new>

#include "common/errormsg.h"
#include "rsst/m_rsst.h"
#include "rsst/stage2/m_rsst_stage2_util.h"
#include "rsst/stage2/m_rsst_tbm.h"

namespace {

constexpr double DOMINANCE_RADIUS = 15.0;
constexpr double DOMINANCE_SHARE = 0.2;

void releaseList(LUVComponent*& first, LUVComponent*& last) {
    for (LUVComponent* l_pNode = first; l_pNode != nullptr;) {
        LUVComponent* const l_pNext = l_pNode->next;
        delete l_pNode;
        l_pNode = l_pNext;
    }
    first = nullptr;
    last = nullptr;
}

void appendNode(LUVComponent*& first, LUVComponent*& last, LUVComponent* node) {
    if (last == nullptr)
        first = node;
    else
        last->next = node;
    last = node;
}

// Pixels of the colour list within the dominance radius of `colour`, itself included.
unsigned nearCount(const LUVComponent* list, const LUVComponent& colour) {
    unsigned l_uiNear = 0;
    for (const LUVComponent* k = list; k != nullptr; k = k->next)
        if (std::sqrt(bpt::tbm::squaredDistance(colour, *k)) < DOMINANCE_RADIUS) l_uiNear += k->count;
    return l_uiNear;
}

}  // namespace

CLUVColorModel::~CLUVColorModel() { releaseLists(); }

void CLUVColorModel::appendColor(unsigned count, double L, double u, double v) {
    appendNode(m_pFirstColor, m_pLastColor, new LUVComponent{count, 0.0, L, u, v, nullptr});
    m_uiNumberOfPels += count;
}

void CLUVColorModel::updateDominantColors() {
    releaseList(m_pFirstDominant, m_pLastDominant);
    m_uiNumberOfDominantPels = 0;

    unsigned l_uiTotal = 0;
    for (const LUVComponent* c = m_pFirstColor; c != nullptr; c = c->next) l_uiTotal += c->count;

    // Identical colours stay separate nodes: each counts the other as near.
    for (const LUVComponent* c = m_pFirstColor; c != nullptr; c = c->next) {
        const double l_dShare = static_cast<double>(nearCount(m_pFirstColor, *c)) / l_uiTotal;
        if (!(l_dShare > DOMINANCE_SHARE)) continue;
        appendNode(m_pFirstDominant, m_pLastDominant, new LUVComponent{c->count, 0.0, c->L, c->u, c->v, nullptr});
        m_uiNumberOfDominantPels += c->count;
    }

    for (LUVComponent* d = m_pFirstDominant; d != nullptr; d = d->next)
        d->weight = d->count / static_cast<double>(m_uiNumberOfDominantPels);

    // Every ordered pair counts, each node meeting itself too.
    double l_dSelf = 0.0;
    for (const LUVComponent* i = m_pFirstDominant; i != nullptr; i = i->next)
        for (const LUVComponent* j = m_pFirstDominant; j != nullptr; j = j->next)
            l_dSelf += (i->weight * j->weight) * bpt::tbm::similarityKernel(*i, *j);
    m_dSelfSimilarity = l_dSelf;

    // An empty dominant list gives 0 / 0: the cost of stage two tests for it.
    double l_dChromaSum = 0.0;
    unsigned l_uiCount = 0;
    for (const LUVComponent* d = m_pFirstDominant; d != nullptr; d = d->next) {
        l_dChromaSum += d->count * std::sqrt(d->u * d->u + d->v * d->v);
        l_uiCount += d->count;
    }
    m_dChroma = l_dChromaSum / static_cast<double>(l_uiCount);
}

void CLUVColorModel::releaseLists() {
    releaseList(m_pFirstColor, m_pLastColor);
    releaseList(m_pFirstDominant, m_pLastDominant);
}

int M_RSST::allocateLUVModels(int n) {
    if (m_pLUVModels != nullptr) ErrorMsg("M_RSST::allocateLUVMOdels(...), allocateLUVMOdels already allocated!");
    m_pLUVModels = n < 0 ? nullptr : new (std::nothrow) CLUVColorModel[n];
    if (m_pLUVModels == nullptr) ErrorMsg("M_RSST::allocateLUVMOdels(...), Memory allocation error!");
    m_uiNumberOfLUVModels = static_cast<unsigned>(n);
    return 1;
}

void M_RSST::extractLUVModels() {
    unsigned i = 0;
    bpt::stage2::forEachLinkedRegion(*this, "M_RSST::extractHistograms(...) -> Memory allocation error!",
                                     [&](int, RSSTRegion& R) {
                                         if (i >= m_uiNumberOfLUVModels)
                                             ErrorMsg("M_RSST::extractLUVModels(...) -> Number of LUV Models Excided!");
                                         CLUVColorModel& l_model = m_pLUVModels[i];
                                         l_model.appendColor(R.m_uiSize, R.m_dL, R.m_dU, R.m_dV);
                                         l_model.updateDominantColors();
                                         R.m_iLUVModel = static_cast<int>(i);
                                         ++i;
                                     });
}

int M_RSST::deallocateLUVModels() {
    if (m_pLUVModels == nullptr) ErrorMsg("M_RSST::deallocateLUVMOdels(...), Models NOT allocated!");
    delete[] m_pLUVModels;  // each model releases the nodes of both its lists
    m_pLUVModels = nullptr;
    m_uiNumberOfLUVModels = 0;
    return 1;
}

// Stage two: merges the regions left by stage one down to one with the colour-and-contour cost,
// recording before every merge the cost of the link merged, the average colour variation inside
// the regions and the average contrast between them.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "common/errormsg.h"
#include "rsst/m_rsst.h"
#include "rsst/m_rsst_pellayout.h"
#include "rsst/m_rsst_stage2_util.h"

namespace {

constexpr double CONTRAST_CAP = 3000.0;

// Partitions whose colour variation is evaluated side by side. One sum waits for its previous
// addition at every step; eight independent sums, paired in the two lanes of a vector register,
// keep the floating-point units busy.
constexpr int CHAINS = 8;
static_assert(CHAINS % 2 == 0, "chains go in pairs");

// Two doubles in one vector register. Each lane rounds exactly as a scalar double does (the build
// never contracts to fused multiply-adds), so pairing two sums changes neither.
typedef double Lanes __attribute__((vector_size(16)));

// One chain of the side-by-side evaluation: where its plan stands.
template <typename Run>
struct Chain {
    const Run* m_pRun;
    const Run* m_pRunEnd;
    const unsigned* m_pColour;
    const unsigned* m_pColourEnd;
    double L, u, v;
    double m_dSum;

    // Moves to the next run with pels when the current one is used up; false at the plan's end.
    bool ready(const unsigned* colours) {
        while (m_pColour == m_pColourEnd) {
            if (m_pRun == m_pRunEnd) return false;
            m_pColour = colours + m_pRun->m_uiBegin;
            m_pColourEnd = colours + m_pRun->m_uiEnd;
            L = m_pRun->L;
            u = m_pRun->u;
            v = m_pRun->v;
            ++m_pRun;
        }
        return true;
    }

    // One pel: ((sum + dL^2) + du^2) + dv^2, as calcAvgColVariat adds it.
    template <typename Colour>
    void add(const Colour& colour) {
        const double dL = colour.L - L, du = colour.u - u, dv = colour.v - v;
        m_dSum = m_dSum + dL * dL + du * du + dv * dv;
    }
};

// Advances chains 2p and 2p + 1 in the lanes of pair p, all pairs in step, for as long as every
// chain has pels left; each lane makes exactly the additions of Chain::add in its own order.
template <int N, typename Run, typename Colour>
void advanceInPairs(Chain<Run> (&c)[N], const unsigned* colours, const Colour* table) {
    constexpr int P = N / 2;
    for (;;) {
        bool l_bAll = true;
        for (int k = 0; k < N; ++k) l_bAll = c[k].ready(colours) && l_bAll;
        if (!l_bAll) return;
        std::ptrdiff_t l_iSteps = c[0].m_pColourEnd - c[0].m_pColour;
        for (int k = 1; k < N; ++k)
            if (c[k].m_pColourEnd - c[k].m_pColour < l_iSteps) l_iSteps = c[k].m_pColourEnd - c[k].m_pColour;

        Lanes l_sum[P], l_L[P], l_U[P], l_V[P];
        const unsigned* l_apColour[N];
        for (int k = 0; k < N; ++k) l_apColour[k] = c[k].m_pColour;
        for (int p = 0; p < P; ++p) {
            const Chain<Run>& a = c[2 * p];
            const Chain<Run>& b = c[2 * p + 1];
            l_sum[p] = Lanes{a.m_dSum, b.m_dSum};
            l_L[p] = Lanes{a.L, b.L};
            l_U[p] = Lanes{a.u, b.u};
            l_V[p] = Lanes{a.v, b.v};
        }
        for (std::ptrdiff_t i = 0; i < l_iSteps; ++i) {
            for (int p = 0; p < P; ++p) {
                const Colour& a = table[l_apColour[2 * p][i]];
                const Colour& b = table[l_apColour[2 * p + 1][i]];
                const Lanes dL = Lanes{a.L, b.L} - l_L[p];
                const Lanes du = Lanes{a.u, b.u} - l_U[p];
                const Lanes dv = Lanes{a.v, b.v} - l_V[p];
                l_sum[p] = l_sum[p] + dL * dL + du * du + dv * dv;
            }
        }
        for (int p = 0; p < P; ++p) {
            c[2 * p].m_dSum = l_sum[p][0];
            c[2 * p + 1].m_dSum = l_sum[p][1];
        }
        for (int k = 0; k < N; ++k) c[k].m_pColour += l_iSteps;
    }
}

// Numbers distinct colours by their exact bits, with an open-addressing table of numbers + 1.
// Neighbouring pels often share their colour, so the last colour is checked first.
class ColourNumbers {
public:
    template <typename Colour>
    unsigned numberOf(double L, double u, double v, std::vector<Colour>& colours) {
        const Key l_key{bitsOf(L), bitsOf(u), bitsOf(v)};
        if (l_key == m_lastKey && !colours.empty()) return m_uiLast;
        if (2 * (colours.size() + 1) > m_auiSlots.size()) grow(colours);
        m_lastKey = l_key;
        for (std::size_t i = slotOf(l_key);; i = (i + 1) & (m_auiSlots.size() - 1)) {
            const unsigned l_uiSlot = m_auiSlots[i];
            if (l_uiSlot == 0) {
                colours.push_back(Colour{L, u, v});
                m_auiSlots[i] = static_cast<unsigned>(colours.size());
                return m_uiLast = static_cast<unsigned>(colours.size() - 1);
            }
            if (keyOf(colours[l_uiSlot - 1]) == l_key) return m_uiLast = l_uiSlot - 1;
        }
    }

private:
    struct Key {
        std::uint64_t L, u, v;
        bool operator==(const Key& k) const { return L == k.L && u == k.u && v == k.v; }
    };

    static std::uint64_t bitsOf(double d) {
        std::uint64_t l_uiBits;
        std::memcpy(&l_uiBits, &d, sizeof l_uiBits);
        return l_uiBits;
    }

    template <typename Colour>
    static Key keyOf(const Colour& c) {
        return Key{bitsOf(c.L), bitsOf(c.u), bitsOf(c.v)};
    }

    // Multiplicative hashing: the high bits of the product mix every bit of the key.
    std::size_t slotOf(const Key& k) const {
        const std::uint64_t h = k.L * 0x9E3779B97F4A7C15ull ^ k.u * 0xC2B2AE3D27D4EB4Full ^ k.v * 0x165667B19E3779F9ull;
        return static_cast<std::size_t>((h ^ (h >> 29)) * 0xFF51AFD7ED558CCDull >> m_iShift);
    }

    template <typename Colour>
    void grow(const std::vector<Colour>& colours) {
        m_auiSlots.assign(m_auiSlots.empty() ? 1024 : 2 * m_auiSlots.size(), 0);
        m_iShift = 64;
        for (std::size_t l_uiSize = m_auiSlots.size(); l_uiSize > 1; l_uiSize /= 2) --m_iShift;
        for (std::size_t k = 0; k < colours.size(); ++k) {
            std::size_t i = slotOf(keyOf(colours[k]));
            while (m_auiSlots[i] != 0) i = (i + 1) & (m_auiSlots.size() - 1);
            m_auiSlots[i] = static_cast<unsigned>(k + 1);
        }
    }

    std::vector<unsigned> m_auiSlots;
    int m_iShift = 64;
    Key m_lastKey{0, 0, 0};
    unsigned m_uiLast = 0;
};

// Every region of the live links in heap order, a region once per link end.
template <typename Visit>
void forEachLinkEnd(const M_RSST& engine, Visit visit) {
    for (unsigned p = 1; p <= engine.nlink; ++p) {
        for (const int r : {engine.m_pLPA[p]->m_iFirst, engine.m_pLPA[p]->m_iSecond}) visit(engine.m_pRegions[r], r);
    }
}

// Clears the engine's pointer to the stage-two layout when the driver leaves, also on a throw.
class LayoutPointerReset {
public:
    explicit LayoutPointerReset(M_RSST& engine) : m_rEngine(engine) {}
    ~LayoutPointerReset() { m_rEngine.m_pPelLayout = nullptr; }
    LayoutPointerReset(const LayoutPointerReset&) = delete;
    LayoutPointerReset& operator=(const LayoutPointerReset&) = delete;

private:
    M_RSST& m_rEngine;
};

}  // namespace

RSSTPelLayout::~RSSTPelLayout() { evaluatePlans(); }

bool RSSTPelLayout::build(const M_RSST& engine) {
    const std::size_t l_uiSegments = engine.m_uiNumberOfLUVModels;
    m_aiNext.assign(l_uiSegments, -1);
    m_aiLast.assign(l_uiSegments, -1);
    m_auiBegin.assign(l_uiSegments, 0);
    m_auiEnd.assign(l_uiSegments, 0);
    std::vector<int> l_aiOwner(l_uiSegments, -1);
    std::size_t l_uiPels = 0;
    bool l_bValid = true;
    forEachLinkEnd(engine, [&](const M_RSST::RSSTRegion& R, int r) {
        const int k = R.m_iLUVModel;
        if (k < 0 || static_cast<std::size_t>(k) >= l_uiSegments || (l_aiOwner[k] >= 0 && l_aiOwner[k] != r)) {
            l_bValid = false;
        } else if (l_aiOwner[k] < 0) {
            l_aiOwner[k] = r;
            l_uiPels += R.m_uiSize;
        }
    });
    if (!l_bValid || l_uiPels == 0) return false;
    m_pPositions.reset(new (std::nothrow) Position[l_uiPels]);
    m_puiColours.reset(new (std::nothrow) unsigned[l_uiPels]);
    if (m_pPositions == nullptr || m_puiColours == nullptr) return false;

    const double* const* const l_L = engine.m_aL.getPtr2Array();
    const double* const* const l_U = engine.m_aU.getPtr2Array();
    const double* const* const l_V = engine.m_aV.getPtr2Array();
    const int W = engine.m_sWidth;
    ColourNumbers l_numbers;
    const rsst_stage2::PixelSplitter l_split(W);
    std::size_t l_uiNext = 0;
    forEachLinkEnd(engine, [&](const M_RSST::RSSTRegion& R, int) {
        const int k = R.m_iLUVModel;
        if (m_aiLast[k] >= 0) return;  // laid out at an earlier link
        m_auiBegin[k] = l_uiNext;
        for (const M_RSST::RSSTPel* l_pPel = R.m_pFirstPel; l_pPel != nullptr; l_pPel = l_pPel->m_pNext) {
            int x, y;
            l_split(l_pPel->m_iPixel, x, y);
            m_puiColours[l_uiNext] = l_numbers.numberOf(l_L[x][y], l_U[x][y], l_V[x][y], m_colours);
            m_pPositions[l_uiNext++] = Position{static_cast<short>(x), static_cast<short>(y)};
        }
        m_auiEnd[k] = l_uiNext;
        m_aiLast[k] = k;
    });
    return true;
}

void RSSTPelLayout::join(const M_RSST::RSSTRegion& survivor, const M_RSST::RSSTRegion& absorbed) {
    const int s = survivor.m_iLUVModel, a = absorbed.m_iLUVModel;
    m_aiNext[m_aiLast[s]] = a;
    m_aiLast[s] = m_aiLast[a];
}

bool RSSTPelLayout::covers(const M_RSST::RSSTRegion& region) const {
    return region.m_iLUVModel >= 0 && static_cast<std::size_t>(region.m_iLUVModel) < m_aiLast.size() &&
           m_aiLast[region.m_iLUVModel] >= 0;
}

void RSSTPelLayout::planColourVariation(const M_RSST& engine, double& result) {
    Plan l_plan{{}, 0, &result};
    std::vector<bool> l_abVisited(m_aiNext.size(), false);
    forEachLinkEnd(engine, [&](const M_RSST::RSSTRegion& R, int) {
        const int k = R.m_iLUVModel;
        if (l_abVisited[k]) return;
        l_abVisited[k] = true;
        for (int s = k; s >= 0; s = m_aiNext[s]) {
            // The region's first pel does not count.
            const std::size_t l_uiBegin = s == k ? m_auiBegin[s] + 1 : m_auiBegin[s];
            if (l_uiBegin >= m_auiEnd[s]) continue;
            l_plan.m_runs.push_back(Run{l_uiBegin, m_auiEnd[s], R.m_dL, R.m_dU, R.m_dV});
            l_plan.m_uiCount += static_cast<unsigned>(m_auiEnd[s] - l_uiBegin);
        }
    });
    m_pending.push_back(std::move(l_plan));
    if (m_pending.size() == CHAINS) evaluatePlans();
}

template <int N>
void RSSTPelLayout::evaluate(const Plan* const* plans) {
    const unsigned* const l_puiColours = m_puiColours.get();
    Chain<Run> c[N];
    for (int k = 0; k < N; ++k) {
        const std::vector<Run>& l_runs = plans[k]->m_runs;
        c[k] = Chain<Run>{l_runs.data(), l_runs.data() + l_runs.size(), nullptr, nullptr, 0, 0, 0, 0};
    }
    if constexpr (N % 2 == 0) advanceInPairs(c, l_puiColours, m_colours.data());
    for (int k = 0; k < N; ++k) {
        while (c[k].ready(l_puiColours))
            for (; c[k].m_pColour < c[k].m_pColourEnd; ++c[k].m_pColour) c[k].add(m_colours[*c[k].m_pColour]);
        *plans[k]->m_pdResult = c[k].m_dSum / plans[k]->m_uiCount;
    }
}

void RSSTPelLayout::evaluatePlans() {
    std::size_t i = 0;
    for (; i + CHAINS <= m_pending.size(); i += CHAINS) {
        const Plan* l_apPlans[CHAINS];
        for (int k = 0; k < CHAINS; ++k) l_apPlans[k] = &m_pending[i + k];
        evaluate<CHAINS>(l_apPlans);
    }
    for (; i < m_pending.size(); ++i) {
        const Plan* l_pPlan = &m_pending[i];
        evaluate<1>(&l_pPlan);
    }
    m_pending.clear();
}

void M_RSST::merge_ColorAndContour() {
    m_pLinkCost = &M_RSST::linkCost_TBM;
    m_pJointProperties = &M_RSST::jointProperties_ColortAndContour;
    rsst_recalculateCosts();
    if (nreg > INITREGNUM) ErrorMsg("In M_RSST::merge_ColorAndContour(), nreg > INITREGNUM !");

    RSSTPelLayout l_layout;
    const LayoutPointerReset l_reset(*this);  // cleared before the layout goes
    bool l_bLaidOut = false;
    for (bool l_bFirst = true; nreg > 1; l_bFirst = false) {
        const unsigned n = nreg;
        m_adCost[n] = m_pLPA[1]->m_dCost;
        if (l_bFirst) {
            // Plane access fails here, as calcAvgColVariat would, when a plane is missing.
            m_aL.getPtr2Array();
            m_aU.getPtr2Array();
            m_aV.getPtr2Array();
            l_bLaidOut = l_layout.build(*this);
            if (l_bLaidOut) m_pPelLayout = &l_layout;
        }
        if (l_bLaidOut)
            l_layout.planColourVariation(*this, m_adColorVar[n]);
        else
            m_adColorVar[n] = calcAvgColVariat(0.05);
        m_adContrast[n] = calcAvgContrast(0.05);

        const RSSTRegion& l_survivor = m_pRegions[m_pLPA[1]->m_iFirst];
        const RSSTRegion& l_absorbed = m_pRegions[m_pLPA[1]->m_iSecond];
        rsst_mergeCheapestLink();
        if (l_bLaidOut) l_layout.join(l_survivor, l_absorbed);
    }
    l_layout.evaluatePlans();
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

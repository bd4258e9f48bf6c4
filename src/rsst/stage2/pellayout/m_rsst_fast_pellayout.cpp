// The pel layout of stage two (m_rsst_fast_pellayout.h): the colour numbering, the layout of the
// pels in pel-list order and the colour variation added stretch by stretch.
#include "rsst/stage2/pellayout/m_rsst_fast_pellayout.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "rsst/stage2/m_rsst_stage2_util.h"
#include "rsst/stage2/pellayout/m_rsst_fast_binadesum.h"
#include "rsst/stage2/pellayout/m_rsst_fast_colourkernel.h"

namespace bpt {

namespace {

// A stretch cache slot that holds no binade yet.
constexpr int NO_BINADE = INT_MIN;

std::uint64_t bitsOf(double d) {
    std::uint64_t l_uiBits;
    std::memcpy(&l_uiBits, &d, sizeof l_uiBits);
    return l_uiBits;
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

// Calls visit(x, y) for the pixels of a W x H frame tile by tile, TILE x TILE pixels each, x
// outer; stops after `limit` pixels or when visit returns false. Returns the pixels visited. A tile
// keeps both the planes' columns (x-major) and the pel block's rows (y-major) it reads in cache.
constexpr int TILE = 64;

// The layout is built in passes that must not stop half way (the pel block carries colour numbers
// meanwhile): they let the listener hear the last fraction every this many and one more pixels
// when it is due, and keep a cancel for the first report of the merging.
constexpr std::size_t HEARD_EVERY = (1 << 16) - 1;

template <typename Visit>
std::size_t visitTiles(int W, int H, std::size_t limit, Visit visit) {
    std::size_t l_uiVisited = 0;
    for (int x0 = 0; x0 < W; x0 += TILE) {
        for (int y0 = 0; y0 < H; y0 += TILE) {
            const int x1 = W - x0 < TILE ? W : x0 + TILE, y1 = H - y0 < TILE ? H : y0 + TILE;
            for (int x = x0; x < x1; ++x) {
                for (int y = y0; y < y1; ++y) {
                    if (l_uiVisited == limit || !visit(x, y)) return l_uiVisited;
                    ++l_uiVisited;
                }
            }
        }
    }
    return l_uiVisited;
}

// The pel block holds pixel p at item p, so an item's pixel index repeats its place in the block.
// While the layout is built, the items carry the numbers of their pixels' colours in that field
// instead: numbered tile by tile, which reads the planes and writes the block in cache-sized
// pieces, and read back while the pel lists are followed, at no extra memory access. The pixel
// indices go back when the numbers are no longer needed, also on a throw.
class PelBlockNumbers {
public:
    explicit PelBlockNumbers(M_RSST& engine)
        : m_pBlock(engine.m_pPL), m_iWidth(engine.m_sWidth), m_iHeight(engine.m_sHeight) {}
    ~PelBlockNumbers() { restore(); }
    PelBlockNumbers(const PelBlockNumbers&) = delete;
    PelBlockNumbers& operator=(const PelBlockNumbers&) = delete;

    // Numbers the colours of every pixel into its item. False, with nothing numbered, when an item
    // does not hold its own pixel index or the frame has more pixels than an int counts. Lets the
    // listener hear every HEARD_EVERY + 1 pixels when due, keeping a cancel for later.
    template <typename Colour>
    bool number(const M_RSST& engine, std::vector<Colour>& colours, ProgressMeter& progress) {
        const int W = m_iWidth, H = m_iHeight;
        if (m_pBlock == nullptr || W <= 0 || H <= 0 || static_cast<long long>(W) * H > INT_MAX) return false;
        const double* const* const l_L = engine.m_aL.getPtr2Array();
        const double* const* const l_U = engine.m_aU.getPtr2Array();
        const double* const* const l_V = engine.m_aV.getPtr2Array();
        ColourNumbers l_numbers;
        bool l_bOwn = true;
        std::size_t l_uiVisited = 0;
        m_uiNumbered = visitTiles(W, H, SIZE_MAX, [&](int x, int y) {
            if ((++l_uiVisited & HEARD_EVERY) == 0) progress.keepAlive();
            M_RSST::RSSTPel& l_item = m_pBlock[static_cast<std::size_t>(y) * W + x];
            if (l_item.m_iPixel != y * W + x) return l_bOwn = false;
            const double L = l_L[x][y], u = l_U[x][y], v = l_V[x][y];
            // The pixel to the left was numbered before, in this tile or the one before.
            if (x > 0) {
                const int l_iLeft = m_pBlock[static_cast<std::size_t>(y) * W + x - 1].m_iPixel;
                const Colour& c = colours[static_cast<std::size_t>(l_iLeft)];
                if (bitsOf(c.L) == bitsOf(L) && bitsOf(c.u) == bitsOf(u) && bitsOf(c.v) == bitsOf(v)) {
                    l_item.m_iPixel = l_iLeft;
                    return true;
                }
            }
            l_item.m_iPixel = static_cast<int>(l_numbers.numberOf(L, u, v, colours));
            return true;
        });
        if (l_bOwn) return true;
        restore();
        return false;
    }

    // Puts the pixel indices back into the items numbered so far.
    void restore() {
        const int W = m_iWidth;
        visitTiles(m_iWidth, m_iHeight, m_uiNumbered, [&](int x, int y) {
            m_pBlock[static_cast<std::size_t>(y) * W + x].m_iPixel = y * W + x;
            return true;
        });
        m_uiNumbered = 0;
    }

private:
    M_RSST::RSSTPel* m_pBlock;
    int m_iWidth, m_iHeight;
    std::size_t m_uiNumbered = 0;
};

// Every region of the live links in heap order, a region once per link end.
template <typename Visit>
void forEachLinkEnd(const M_RSST& engine, Visit visit) {
    for (unsigned p = 1; p <= engine.nlink; ++p) {
        for (const int r : {engine.m_pLPA[p]->m_iFirst, engine.m_pLPA[p]->m_iSecond}) visit(engine.m_pRegions[r], r);
    }
}

}  // namespace

bool RSSTPelLayout::build(M_RSST& engine) {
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

    PelBlockNumbers l_inBlock(engine);
    if (l_inBlock.number(engine, m_colours, engine.m_progress) && layOutFromBlock(engine, engine.m_progress))
        return true;
    l_inBlock.restore();
    m_colours.clear();
    m_aiLast.assign(l_uiSegments, -1);
    layOutFromPlanes(engine, engine.m_progress);
    return true;
}

void RSSTPelLayout::layOutFromPlanes(const M_RSST& engine, ProgressMeter& progress) {
    const double* const* const l_L = engine.m_aL.getPtr2Array();
    const double* const* const l_U = engine.m_aU.getPtr2Array();
    const double* const* const l_V = engine.m_aV.getPtr2Array();
    ColourNumbers l_numbers;
    const bpt::stage2::PixelSplitter l_split(engine.m_sWidth);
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
            if ((l_uiNext & HEARD_EVERY) == 0) progress.keepAlive();
        }
        m_auiEnd[k] = l_uiNext;
        m_aiLast[k] = k;
    });
}

// The pel lists followed once more, each pel's colour number read from the pel itself and its
// pixel from its place in the block. False, with the segments half written, when a pel lies
// outside the block or a list is longer than its region.
bool RSSTPelLayout::layOutFromBlock(const M_RSST& engine, ProgressMeter& progress) {
    const M_RSST::RSSTPel* const l_pBlock = engine.m_pPL;
    const std::size_t l_uiItems = static_cast<std::size_t>(engine.m_sWidth) * engine.m_sHeight;
    const int W = engine.m_sWidth;
    std::size_t l_uiNext = 0;
    bool l_bInside = true;
    forEachLinkEnd(engine, [&](const M_RSST::RSSTRegion& R, int) {
        const int k = R.m_iLUVModel;
        if (!l_bInside || m_aiLast[k] >= 0) return;  // laid out at an earlier link
        m_auiBegin[k] = l_uiNext;
        const std::size_t l_uiEnd = l_uiNext + R.m_uiSize;
        for (const M_RSST::RSSTPel* l_pPel = R.m_pFirstPel; l_pPel != nullptr; l_pPel = l_pPel->m_pNext) {
            const std::uintptr_t l_uiOffset =
                reinterpret_cast<std::uintptr_t>(l_pPel) - reinterpret_cast<std::uintptr_t>(l_pBlock);
            const std::size_t p = l_uiOffset / sizeof(M_RSST::RSSTPel);
            if (p >= l_uiItems || &l_pBlock[p] != l_pPel || l_uiNext == l_uiEnd) {
                l_bInside = false;
                return;
            }
            const int y = static_cast<int>(p / static_cast<std::size_t>(W)), x = static_cast<int>(p) - y * W;
            m_puiColours[l_uiNext] = static_cast<unsigned>(l_pPel->m_iPixel);
            m_pPositions[l_uiNext++] = Position{static_cast<short>(x), static_cast<short>(y)};
            if ((l_uiNext & HEARD_EVERY) == 0) progress.keepAlive();
        }
        m_auiEnd[k] = l_uiNext;
        m_aiLast[k] = k;
    });
    return l_bInside;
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

double RSSTPelLayout::colourVariation(const M_RSST& engine) {
    m_abVisited.assign(m_aiNext.size(), false);
    if (m_segmentCaches.size() != m_aiNext.size()) m_segmentCaches.resize(m_aiNext.size());
    double l_dSum = 0;
    unsigned l_uiCount = 0;
    forEachLinkEnd(engine, [&](const M_RSST::RSSTRegion& R, int) {
        const int k = R.m_iLUVModel;
        if (m_abVisited[k]) return;
        m_abVisited[k] = true;
        const Colour l_mean{R.m_dL, R.m_dU, R.m_dV};
        for (int s = k; s >= 0; s = m_aiNext[s]) {
            // The region's first pel does not count.
            const std::size_t l_uiBegin = s == k ? m_auiBegin[s] + 1 : m_auiBegin[s];
            if (l_uiBegin >= m_auiEnd[s]) continue;
            l_uiCount += static_cast<unsigned>(m_auiEnd[s] - l_uiBegin);
            l_dSum = addRun(static_cast<std::size_t>(s), l_uiBegin, l_mean, l_dSum);
        }
    });
    return l_dSum / l_uiCount;
}

double RSSTPelLayout::addRun(std::size_t segment, std::size_t begin, const Colour& mean, double sum) {
    SegmentCache& C = m_segmentCaches[segment];
    const std::uint64_t l_auiMean[3] = {bitsOf(mean.L), bitsOf(mean.u), bitsOf(mean.v)};
    const std::size_t l_uiEnd = m_auiEnd[segment];
    if (!C.m_bSet || C.m_uiBegin != begin || C.m_auiMean[0] != l_auiMean[0] || C.m_auiMean[1] != l_auiMean[1] ||
        C.m_auiMean[2] != l_auiMean[2]) {
        C.m_bSet = true;
        C.m_uiBegin = begin;
        std::memcpy(C.m_auiMean, l_auiMean, sizeof l_auiMean);
        C.m_stretches.assign((l_uiEnd - begin + m_uiStretch - 1) / m_uiStretch,
                             StretchCache{{NO_BINADE, NO_BINADE}, {0, 0}, 0});
    }
    std::size_t j = 0;
    for (std::size_t b = begin; b < l_uiEnd; b += m_uiStretch, ++j)
        sum = addStretch(C.m_stretches[j], b, l_uiEnd - b < m_uiStretch ? l_uiEnd : b + m_uiStretch, mean, sum);
    return sum;
}

double RSSTPelLayout::addStretch(StretchCache& cache, std::size_t begin, std::size_t end, const Colour& mean,
                                 double sum) const {
    int e;
    if (bpt::stage2::binadeOf(sum, e)) {
        int l_iSlot = cache.m_aiBinade[0] == e ? 0 : cache.m_aiBinade[1] == e ? 1 : -1;
        if (l_iSlot < 0) {
            l_iSlot = static_cast<int>(cache.m_uiNext);
            cache.m_uiNext ^= 1u;
            cache.m_aiBinade[l_iSlot] = e;
            cache.m_adIncrement[l_iSlot] = increment(begin, end, mean, e);
        }
        if (bpt::stage2::applyIncrement(sum, e, cache.m_adIncrement[l_iSlot])) return sum;
    }
    return addOneByOne(begin, end, mean, sum);
}

double RSSTPelLayout::addOneByOne(std::size_t begin, std::size_t end, const Colour& mean, double sum) const {
    const unsigned* const l_puiColours = m_puiColours.get();
    const Colour* const l_pTable = m_colours.data();
    for (std::size_t i = begin; i < end; ++i) {
        // ((sum + dL^2) + du^2) + dv^2, as calcAvgColVariat adds a pel.
        const Colour& c = l_pTable[l_puiColours[i]];
        const double dL = c.L - mean.L, du = c.u - mean.u, dv = c.v - mean.v;
        sum = sum + dL * dL + du * du + dv * dv;
    }
    return sum;
}

double RSSTPelLayout::increment(std::size_t begin, std::size_t end, const Colour& mean, int binade) const {
    static_assert(sizeof(Colour) == 3 * sizeof(double), "colours are consecutive (L, u, v) triples");
    return bpt::fast::binadeIncrement(m_puiColours.get() + begin, end - begin, &m_colours.data()->L, mean.L, mean.u,
                                      mean.v, binade);
}

}  // namespace bpt

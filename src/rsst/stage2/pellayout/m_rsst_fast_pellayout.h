#ifndef BPT_RSST_M_RSST_FAST_PELLAYOUT_H
#define BPT_RSST_M_RSST_FAST_PELLAYOUT_H

// The pixels of the stage-two regions laid out in pel-list order, for the two passes of stage two
// that visit every pixel: the colour variation before each merge, and the repainting of the region
// map in each merge. Each region that stage two starts with owns one segment, its pixels in its
// pel-list order; a region's pel list is the chain of the segments of the regions merged into it,
// in merge order, exactly as the merge step appends the absorbed list after the survivor's.
// Segments are numbered by the regions' LUV model index. Two arrays describe the pels: their
// positions (x, y), and the numbers of their colours in a table of the distinct L*u*v* colours of
// the planes, the only array that the colour variation streams through.
//
// The colour variation of a partition is one long sum in pel order. Stretches of a segment whose
// region keeps its mean from one partition to the next add the same terms again; the layout keeps,
// per stretch, the binade increments of m_rsst_fast_binadesum.h for the last binades asked, so that a
// later partition adds such a stretch in one exact step and only the stretches that a shortcut
// cannot serve are added pel by pel. The results are those of calcAvgColVariat bit for bit. The fast
// route of the stage-two driver owns the layout and hands it to the joint properties
// (bpt::tbm::jointProperties).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rsst/m_rsst.h"

namespace bpt {

class RSSTPelLayout {
public:
    // Pels per stretch of the colour-variation shortcut.
    static constexpr std::size_t DEFAULT_STRETCH = 1024;

    explicit RSSTPelLayout(std::size_t stretch = DEFAULT_STRETCH) : m_uiStretch(stretch < 1 ? 1 : stretch) {}
    RSSTPelLayout(const RSSTPelLayout&) = delete;
    RSSTPelLayout& operator=(const RSSTPelLayout&) = delete;

    // Lays out every region that ends a live link, reading the colours from the planes. False,
    // with nothing laid out, when the model indices cannot number the segments or memory is short.
    // The engine's pel block lends its pixel indices for colour numbers while it runs and has
    // them back when it returns.
    bool build(M_RSST& engine);

    // Follows the merge step: the absorbed region's chain goes after the survivor's.
    void join(const M_RSST::RSSTRegion& survivor, const M_RSST::RSSTRegion& absorbed);

    // Whether the region's pels are laid out (its model index numbers a segment).
    bool covers(const M_RSST::RSSTRegion& region) const;

    // Calls visit(x, y) for every pel of a covered region, in pel-list order.
    template <typename Visit>
    void forEachPel(const M_RSST::RSSTRegion& region, Visit visit) const {
        for (int s = region.m_iLUVModel; s >= 0; s = m_aiNext[s])
            for (std::size_t i = m_auiBegin[s]; i < m_auiEnd[s]; ++i) visit(m_pPositions[i].m_sX, m_pPositions[i].m_sY);
    }

    // calcAvgColVariat of the engine's current partition, whose regions the layout covers.
    double colourVariation(const M_RSST& engine);

private:
    struct Position {
        short m_sX, m_sY;
    };
    struct Colour {
        double L, u, v;
    };
    // The increments of one stretch for the last two binades asked; NaN where refused.
    struct StretchCache {
        int m_aiBinade[2];
        double m_adIncrement[2];
        unsigned m_uiNext;
    };
    // What the stretch caches of a segment describe: the run from its pel m_uiBegin to its end,
    // measured against the mean whose bits m_auiMean holds.
    struct SegmentCache {
        bool m_bSet = false;
        std::size_t m_uiBegin = 0;
        std::uint64_t m_auiMean[3] = {0, 0, 0};
        std::vector<StretchCache> m_stretches;
    };

    bool layOutFromBlock(const M_RSST& engine, ProgressMeter& progress);
    void layOutFromPlanes(const M_RSST& engine, ProgressMeter& progress);
    double addRun(std::size_t segment, std::size_t begin, const Colour& mean, double sum);
    double addStretch(StretchCache& cache, std::size_t begin, std::size_t end, const Colour& mean, double sum) const;
    double addOneByOne(std::size_t begin, std::size_t end, const Colour& mean, double sum) const;
    double increment(std::size_t begin, std::size_t end, const Colour& mean, int binade) const;

    std::size_t m_uiStretch;
    std::unique_ptr<Position[]> m_pPositions;
    std::unique_ptr<unsigned[]> m_puiColours;
    std::vector<Colour> m_colours;
    std::vector<std::size_t> m_auiBegin, m_auiEnd;
    std::vector<int> m_aiNext, m_aiLast;
    std::vector<SegmentCache> m_segmentCaches;
    std::vector<bool> m_abVisited;
};

}  // namespace bpt

#endif

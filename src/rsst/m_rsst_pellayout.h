#ifndef BPT_RSST_M_RSST_PELLAYOUT_H
#define BPT_RSST_M_RSST_PELLAYOUT_H

// The pixels of the stage-two regions laid out in pel-list order, for the two passes of stage two
// that visit every pixel: the colour variation before each merge, and the repainting of the region
// map in each merge. Each region that stage two starts with owns one segment, its pixels in its
// pel-list order; a region's pel list is the chain of the segments of the regions merged into it,
// in merge order, exactly as the merge step appends the absorbed list after the survivor's.
// Segments are numbered by the regions' LUV model index. Two arrays describe the pels: their
// positions (x, y), and the numbers of their colours in a table of the distinct L*u*v* colours of
// the planes, the only array that the colour variation streams through.
//
// The colour variation of each partition is planned when it is due (which pixels, in which order,
// against which means) and evaluated later, several partitions side by side: each is still one
// sum in its own order, so the results are those of calcAvgColVariat bit for bit. The merge
// driver of stage two owns the layout; the engine points at it (m_pPelLayout) only while the
// driver runs.
#include <cstddef>
#include <memory>
#include <vector>

#include "rsst/m_rsst.h"

class RSSTPelLayout {
public:
    RSSTPelLayout() = default;
    // Evaluates the plans still pending, so that a merge that throws leaves the entries of the
    // partitions before it written.
    ~RSSTPelLayout();
    RSSTPelLayout(const RSSTPelLayout&) = delete;
    RSSTPelLayout& operator=(const RSSTPelLayout&) = delete;

    // Lays out every region that ends a live link, reading the colours from the planes. False,
    // with nothing laid out, when the model indices cannot number the segments or memory is short.
    bool build(const M_RSST& engine);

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

    // Plans calcAvgColVariat of the engine's current partition; `result` receives it when the
    // plans are evaluated.
    void planColourVariation(const M_RSST& engine, double& result);

    // Evaluates every pending plan.
    void evaluatePlans();

private:
    struct Position {
        short m_sX, m_sY;
    };
    struct Colour {
        double L, u, v;
    };
    // A stretch of consecutive pels measured against one region mean.
    struct Run {
        std::size_t m_uiBegin, m_uiEnd;
        double L, u, v;
    };
    struct Plan {
        std::vector<Run> m_runs;
        unsigned m_uiCount;
        double* m_pdResult;
    };

    template <int CHAINS>
    void evaluate(const Plan* const* plans);

    std::unique_ptr<Position[]> m_pPositions;
    std::unique_ptr<unsigned[]> m_puiColours;
    std::vector<Colour> m_colours;
    std::vector<std::size_t> m_auiBegin, m_auiEnd;
    std::vector<int> m_aiNext, m_aiLast;
    std::vector<Plan> m_pending;
};

#endif

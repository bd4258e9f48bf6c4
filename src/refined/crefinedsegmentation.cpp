#include "refined/crefinedsegmentation.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "common/memory.h"
#include "common/parallel.h"
#include "common/portablemath.h"
#include "common/progress_fill.h"
#include "refined/crefined_colourmodel.h"
#include "refined/crefined_maxflow.h"
#include "rsst/colour/luvconversion_fast_cache.h"

using bpt::refined::CColourMixture;
using bpt::refined::CTwoLabelCut;
using bpt::refined::SWeightedColour;

namespace {

// The band's pixel cut runs in square tiles of this side.
constexpr int BAND_TILE = 32;
// Width of the strips along the tile borders that the second pass cuts again.
constexpr int BAND_SEAM = 4;

// Side of the cubic cells of L*u*v* that group the image's colours: the colour models are
// fitted to and evaluated at the cells' mean colours, which are far fewer than the pixels.
constexpr double CELL = 3.0;

// The passes over pixels, nodes or edges report after this many and one more.
constexpr std::size_t HEARD_EVERY = (1 << 14) - 1;

// Fewer pixels than this a thread are not worth a thread's start.
constexpr int MINIMUM_PART_PIXELS = 1 << 16;

int minimumRows(int columns) { return std::max(1, MINIMUM_PART_PIXELS / std::max(1, columns)); }

float distance2(const float* a, const float* b) {
    const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return static_cast<float>((d0 * d0 + d1 * d1) + d2 * d2);
}

float contrastWeight(double beta, float distance2) {
    const double x = beta * distance2;
    return x < 40.0 ? static_cast<float>(bpt::math::exp(-x)) : 0.0f;  // e^-40 is nothing beside 1
}

// L*, u*, v* of every frame pixel as three floats, row after row, through the engine's conversion
// of the input (x is the image row), its doubles rounded on the way. The block is left unset until
// the threads write it: setting hundreds of megabytes first, on one thread, took a large frame a
// fraction of a second in which the listener heard nothing.
std::unique_ptr<float[]> colours(const S_CImageStorage& image, int rows, int columns, int threads,
                                 ProgressMeter& progress) {
    const std::size_t l_uPixels = static_cast<std::size_t>(rows) * columns;
    std::unique_ptr<float[]> l_afColours(new float[3 * l_uPixels]);
    bpt::memory::adviseLargePages(l_afColours.get(), 3 * l_uPixels * sizeof(float));
    bpt::memory::populateForWriting(l_afColours.get(), 3 * l_uPixels * sizeof(float), threads);
    bpt::colour::convertToFloatsThroughCache(image, static_cast<short>(rows), static_cast<short>(columns),
                                             l_afColours.get(), progress, threads);
    return l_afColours;
}

}  // namespace

CRefinedSegmentation::CRefinedSegmentation() : m_pCut(std::make_unique<CTwoLabelCut>()) {}

CRefinedSegmentation::~CRefinedSegmentation() = default;

void CRefinedSegmentation::build(const CBinaryTree& tree, const S_CImageStorage& image, int threads,
                                 ProgressMeter* progress) {
    m_iRegions = 0;
    m_iRows = std::max<int>(0, image.m_sWidth);
    m_iColumns = std::max<int>(0, image.m_sHeight);
    m_iFrameRows = m_iRows & ~1;
    m_iFrameColumns = m_iColumns & ~1;
    const int n = tree.m_iNumberOfLeaves;
    if (n <= 0 || tree.m_iNumberOfNodes != 2 * n - 1) return;  // no complete tree: nothing to refine
    // Each pass a step of the meter's window, by its share of the time on a large photo; every
    // pass reports as it goes (rows or items at a time), so that the listener hears it and may
    // stop it within the pass. A build that does not end (a cancel) leaves nothing built and
    // frees what it had made.
    ProgressMeter l_silent;
    ProgressMeter& P = progress != nullptr ? *progress : l_silent;
    struct Unfinished {
        CRefinedSegmentation& refined;
        bool done = false;
        ~Unfinished() {
            if (!done) refined.release();
        }
    } l_unfinished{*this};
    P.beginStep(0.3);
    const std::unique_ptr<float[]> l_afColours = colours(image, m_iFrameRows, m_iFrameColumns, threads, P);
    P.report(1);
    P.beginStep(0.45);
    buildWeights(l_afColours.get(), threads, P);
    P.report(1);
    P.beginStep(0.6);
    buildRegions(tree, threads, P);
    P.report(1);
    P.beginStep(0.75);
    buildBins(l_afColours.get(), threads, P);
    P.report(1);
    P.beginStep(0.9);
    buildEdges(P);
    P.report(1);
    P.beginStep(1.0);
    buildAdjacency(P);
    P.report(1);
    l_unfinished.done = true;
}

void CRefinedSegmentation::release() {
    m_iRegions = 0;
    m_dBeta = 0.0;
    std::vector<std::int32_t>().swap(m_aiRegion);
    std::vector<float>().swap(m_afRight);
    std::vector<float>().swap(m_afDown);
    std::vector<std::uint32_t>().swap(m_auBin);
    std::vector<SWeightedColour>().swap(m_bins);
    std::vector<SRegionEdge>().swap(m_edges);
    std::vector<std::int32_t>().swap(m_aiAdjacentStart);
    std::vector<std::int32_t>().swap(m_aiAdjacent);
}

std::size_t CRefinedSegmentation::bytes() const {
    return (m_afRight.capacity() + m_afDown.capacity()) * sizeof(float) + m_aiRegion.capacity() * sizeof(std::int32_t) +
           m_auBin.capacity() * sizeof(std::uint32_t) + m_bins.capacity() * sizeof(SWeightedColour) +
           m_edges.capacity() * sizeof(SRegionEdge) +
           (m_aiAdjacentStart.capacity() + m_aiAdjacent.capacity()) * sizeof(std::int32_t);
}

void CRefinedSegmentation::buildWeights(const float* colours, int threads, ProgressMeter& progress) {
    const std::size_t l_uPixels = static_cast<std::size_t>(m_iFrameRows) * m_iFrameColumns;
    const std::size_t l_uStride = static_cast<std::size_t>(m_iFrameColumns);
    bpt::progress::assignHeard(m_afRight, l_uPixels, 0.0f, progress, threads);
    bpt::progress::assignHeard(m_afDown, l_uPixels, 0.0f, progress, threads);
    // Squared colour differences first; beta = 1 / (2 <d^2>) over all 4-adjacent pairs measures
    // contrast against the image's own. The sum runs in pixel order on the calling thread; the
    // weights, each from its own difference, are computed for parts of the rows at once.
    double l_dSum = 0.0;
    std::size_t l_uPairs = 0;
    for (int r = 0; r < m_iFrameRows; ++r) {
        for (int c = 0; c < m_iFrameColumns; ++c) {
            const std::size_t p = static_cast<std::size_t>(r) * l_uStride + c;
            if (c + 1 < m_iFrameColumns) {
                m_afRight[p] = distance2(&colours[3 * p], &colours[3 * (p + 1)]);
                l_dSum += m_afRight[p];
                ++l_uPairs;
            }
            if (r + 1 < m_iFrameRows) {
                m_afDown[p] = distance2(&colours[3 * p], &colours[3 * (p + l_uStride)]);
                l_dSum += m_afDown[p];
                ++l_uPairs;
            }
        }
        progress.report(0.5 * (r + 1) / m_iFrameRows);
    }
    const double l_dMean = l_uPairs > 0 ? l_dSum / static_cast<double>(l_uPairs) : 0.0;
    m_dBeta = l_dMean > 0.0 ? 1.0 / (2.0 * l_dMean) : 0.0;
    // The calling thread's part reports after each of its rows; a cancel there lets the other
    // parts end theirs.
    bpt::parallelFor(threads, m_iFrameRows, minimumRows(m_iFrameColumns), [&](int first, int end, int part) {
        for (int r = first; r < end; ++r) {
            for (int c = 0; c < m_iFrameColumns; ++c) {
                const std::size_t p = static_cast<std::size_t>(r) * l_uStride + c;
                if (c + 1 < m_iFrameColumns) m_afRight[p] = contrastWeight(m_dBeta, m_afRight[p]);
                if (r + 1 < m_iFrameRows) m_afDown[p] = contrastWeight(m_dBeta, m_afDown[p]);
            }
            if (part == 0) progress.report(0.5 + 0.5 * (r + 1 - first) / (end - first));
        }
    });
}

void CRefinedSegmentation::buildRegions(const CBinaryTree& tree, int threads, ProgressMeter& progress) {
    // The partition with K regions is the tree cut below its last K - 1 merges: the regions are
    // the nodes created before that point whose parent was created after it.
    const int n = tree.m_iNumberOfLeaves;
    const int N = tree.m_iNumberOfNodes;
    const int l_iPerRegion = std::max(1, m_parameters.pixelsPerRegion);
    const int K = std::max(1, std::min(n, n / l_iPerRegion));
    const int l_iCut = N - (K - 1);
    std::vector<std::int32_t> l_aiRegionOfNode;
    bpt::progress::assignHeard(l_aiRegionOfNode, static_cast<std::size_t>(N), std::int32_t{-1}, progress, threads);
    int l_iRegions = 0;
    const double l_dItems = static_cast<double>(N) + n;
    for (int i = N - 1; i >= 0; --i) {  // parents before children: a parent has the larger index
        if ((i & HEARD_EVERY) == 0) progress.report((static_cast<double>(N) - i) / l_dItems);
        if (i >= l_iCut) continue;
        const int p = tree.m_pNodes[i].parent;
        l_aiRegionOfNode[static_cast<std::size_t>(i)] =
            (p < 0 || p >= l_iCut) ? l_iRegions++ : l_aiRegionOfNode[static_cast<std::size_t>(p)];
    }
    m_iRegions = l_iRegions;
    bpt::progress::assignHeard(m_aiRegion, static_cast<std::size_t>(m_iFrameRows) * m_iFrameColumns, std::int32_t{0},
                               progress, threads);
    for (int i = 0; i < n; ++i) {
        if ((i & HEARD_EVERY) == 0) progress.report((static_cast<double>(N) + i) / l_dItems);
        const STreeNode& l_leaf = tree.m_pNodes[i];
        m_aiRegion[static_cast<std::size_t>(l_leaf.x) * m_iFrameColumns + l_leaf.y] =
            l_aiRegionOfNode[static_cast<std::size_t>(i)];
    }
}

void CRefinedSegmentation::buildBins(const float* colours, int threads, ProgressMeter& progress) {
    const std::size_t l_uPixels = m_aiRegion.size();
    double l_adMin[3] = {1e300, 1e300, 1e300}, l_adMax[3] = {-1e300, -1e300, -1e300};
    const double l_dItems = 2.0 * static_cast<double>(l_uPixels);
    for (std::size_t p = 0; p < l_uPixels; ++p) {
        if ((p & HEARD_EVERY) == 0) progress.report(static_cast<double>(p) / l_dItems);
        for (int k = 0; k < 3; ++k) {
            l_adMin[k] = std::min(l_adMin[k], static_cast<double>(colours[3 * p + k]));
            l_adMax[k] = std::max(l_adMax[k], static_cast<double>(colours[3 * p + k]));
        }
    }
    std::size_t l_auCells[3];
    for (int k = 0; k < 3; ++k) l_auCells[k] = static_cast<std::size_t>((l_adMax[k] - l_adMin[k]) / CELL) + 1;
    std::vector<std::int32_t> l_aiBinOfCell(l_auCells[0] * l_auCells[1] * l_auCells[2], -1);
    bpt::progress::assignHeard(m_auBin, l_uPixels, std::uint32_t{0}, progress, threads);
    m_bins.clear();
    for (std::size_t p = 0; p < l_uPixels; ++p) {
        if ((p & HEARD_EVERY) == 0) progress.report(static_cast<double>(l_uPixels + p) / l_dItems);
        std::size_t l_uCell = 0;
        for (int k = 0; k < 3; ++k) {
            const std::size_t l_uIndex = static_cast<std::size_t>((colours[3 * p + k] - l_adMin[k]) / CELL);
            l_uCell = l_uCell * l_auCells[k] + std::min(l_uIndex, l_auCells[k] - 1);
        }
        std::int32_t& l_iBin = l_aiBinOfCell[l_uCell];
        if (l_iBin < 0) {
            l_iBin = static_cast<std::int32_t>(m_bins.size());
            m_bins.push_back(SWeightedColour{{0.0, 0.0, 0.0}, 0.0});
        }
        SWeightedColour& l_bin = m_bins[static_cast<std::size_t>(l_iBin)];
        for (int k = 0; k < 3; ++k) l_bin.colour[k] += colours[3 * p + k];
        l_bin.weight += 1.0;
        m_auBin[p] = static_cast<std::uint32_t>(l_iBin);
    }
    for (SWeightedColour& l_bin : m_bins) {
        for (double& c : l_bin.colour) c /= l_bin.weight;
        l_bin.weight = 0.0;
    }
}

void CRefinedSegmentation::buildEdges(ProgressMeter& progress) {
    // Neighbour lists keyed by the smaller region, filled in scan order.
    std::vector<std::vector<std::pair<std::int32_t, double>>> l_neighbours(static_cast<std::size_t>(m_iRegions));
    const auto l_add = [&](std::size_t p, std::size_t q, double w) {
        std::int32_t a = m_aiRegion[p], b = m_aiRegion[q];
        if (a == b) return;
        if (a > b) std::swap(a, b);
        for (auto& l_entry : l_neighbours[static_cast<std::size_t>(a)]) {
            if (l_entry.first == b) {
                l_entry.second += w;
                return;
            }
        }
        l_neighbours[static_cast<std::size_t>(a)].emplace_back(b, w);
    };
    for (int r = 0; r < m_iFrameRows; ++r) {
        for (int c = 0; c < m_iFrameColumns; ++c) {
            const std::size_t p = static_cast<std::size_t>(r) * m_iFrameColumns + c;
            if (c + 1 < m_iFrameColumns) l_add(p, p + 1, m_afRight[p]);
            if (r + 1 < m_iFrameRows) l_add(p, p + static_cast<std::size_t>(m_iFrameColumns), m_afDown[p]);
        }
        progress.report(0.8 * (r + 1) / m_iFrameRows);
    }
    m_edges.clear();
    for (std::int32_t a = 0; a < m_iRegions; ++a) {
        if ((a & HEARD_EVERY) == 0) progress.report(0.8 + 0.2 * a / m_iRegions);
        auto& l_list = l_neighbours[static_cast<std::size_t>(a)];
        std::sort(l_list.begin(), l_list.end());
        for (const auto& l_entry : l_list) m_edges.push_back(SRegionEdge{a, l_entry.first, l_entry.second});
    }
}

void CRefinedSegmentation::buildAdjacency(ProgressMeter& progress) {
    const std::size_t K = static_cast<std::size_t>(m_iRegions);
    // Both directions of every edge, grouped by region.
    m_aiAdjacentStart.assign(K + 1, 0);
    const std::size_t E = m_edges.size();
    const double l_dItems = 2.0 * static_cast<double>(E) + 1;
    for (std::size_t i = 0; i < E; ++i) {
        if ((i & HEARD_EVERY) == 0) progress.report(static_cast<double>(i) / l_dItems);
        const SRegionEdge& e = m_edges[i];
        ++m_aiAdjacentStart[static_cast<std::size_t>(e.first) + 1];
        ++m_aiAdjacentStart[static_cast<std::size_t>(e.second) + 1];
    }
    for (std::size_t k = 1; k <= K; ++k) m_aiAdjacentStart[k] += m_aiAdjacentStart[k - 1];
    m_aiAdjacent.assign(2 * m_edges.size(), 0);
    std::vector<std::int32_t> l_aiNext(m_aiAdjacentStart.begin(), m_aiAdjacentStart.end() - 1);
    for (std::size_t i = 0; i < E; ++i) {
        if ((i & HEARD_EVERY) == 0) progress.report(static_cast<double>(E + i) / l_dItems);
        const SRegionEdge& e = m_edges[i];
        m_aiAdjacent[static_cast<std::size_t>(l_aiNext[static_cast<std::size_t>(e.first)]++)] = e.second;
        m_aiAdjacent[static_cast<std::size_t>(l_aiNext[static_cast<std::size_t>(e.second)]++)] = e.first;
    }
}

void CRefinedSegmentation::keepConnected(const std::vector<int>& foreground) {
    // m_acRegionLabel holds the cut: a walk over adjacent foreground regions from those holding
    // foreground strokes finds what hangs together with them; the rest of the foreground goes.
    const std::size_t K = static_cast<std::size_t>(m_iRegions);
    std::vector<unsigned char> l_acReached(K, 0);
    std::vector<std::int32_t> l_aiQueue;
    for (std::size_t k = 0; k < K; ++k) {
        if (m_acRegionLabel[k] != 0 && foreground[k] > 0) {
            l_acReached[k] = 1;
            l_aiQueue.push_back(static_cast<std::int32_t>(k));
        }
    }
    for (std::size_t i = 0; i < l_aiQueue.size(); ++i) {
        const std::size_t a = static_cast<std::size_t>(l_aiQueue[i]);
        for (std::int32_t j = m_aiAdjacentStart[a]; j < m_aiAdjacentStart[a + 1]; ++j) {
            const std::size_t b = static_cast<std::size_t>(m_aiAdjacent[static_cast<std::size_t>(j)]);
            if (m_acRegionLabel[b] != 0 && l_acReached[b] == 0) {
                l_acReached[b] = 1;
                l_aiQueue.push_back(static_cast<std::int32_t>(b));
            }
        }
    }
    for (std::size_t k = 0; k < K; ++k) m_acRegionLabel[k] &= l_acReached[k];
}

void CRefinedSegmentation::getMask(int** scribbles, int** mask) {
    const std::size_t l_uPixels = static_cast<std::size_t>(m_iFrameRows) * m_iFrameColumns;
    // Scribbles on the tree's pixels, per colour cell (for the models) and per region.
    std::vector<double> l_adForegroundCells(m_bins.size(), 0.0), l_adBackgroundCells(m_bins.size(), 0.0);
    std::vector<int> l_aiForeground(static_cast<std::size_t>(m_iRegions), 0);
    std::vector<int> l_aiBackground(static_cast<std::size_t>(m_iRegions), 0);
    bool l_bForeground = false, l_bBackground = false;
    for (int r = 0; r < m_iFrameRows && isBuilt(); ++r) {
        for (int c = 0; c < m_iFrameColumns; ++c) {
            const int l_iLabel = scribbles[r][c];
            if (l_iLabel != LABEL_FOREGROUND && l_iLabel != LABEL_BACKGROUND) continue;
            const std::size_t p = static_cast<std::size_t>(r) * m_iFrameColumns + c;
            const std::size_t l_uRegion = static_cast<std::size_t>(m_aiRegion[p]);
            if (l_iLabel == LABEL_FOREGROUND) {
                l_adForegroundCells[m_auBin[p]] += 1.0;
                ++l_aiForeground[l_uRegion];
                l_bForeground = true;
            } else {
                l_adBackgroundCells[m_auBin[p]] += 1.0;
                ++l_aiBackground[l_uRegion];
                l_bBackground = true;
            }
        }
    }
    if (!l_bForeground || !l_bBackground) {
        for (int r = 0; r < m_iRows; ++r) {
            for (int c = 0; c < m_iColumns; ++c) mask[r][c] = LABEL_NONE;
        }
        return;
    }

    // Colour models and the cost of every colour cell under each.
    std::vector<SWeightedColour> l_points = m_bins;
    std::vector<double> l_adForegroundCost(m_bins.size()), l_adBackgroundCost(m_bins.size());
    const auto l_fitModels = [&](const std::vector<double>& foregroundCells,
                                 const std::vector<double>& backgroundCells) {
        CColourMixture l_foreground, l_background;
        for (std::size_t b = 0; b < l_points.size(); ++b) l_points[b].weight = foregroundCells[b];
        l_foreground.fit(l_points, m_parameters.components);
        for (std::size_t b = 0; b < l_points.size(); ++b) l_points[b].weight = backgroundCells[b];
        l_background.fit(l_points, m_parameters.components);
        for (std::size_t b = 0; b < m_bins.size(); ++b) {
            l_adForegroundCost[b] = l_foreground.cost(m_bins[b].colour);
            l_adBackgroundCost[b] = l_background.cost(m_bins[b].colour);
        }
    };
    l_fitModels(l_adForegroundCells, l_adBackgroundCells);

    // Regions that hold scribbles of both kinds: their pixels decide one by one in the band.
    std::vector<unsigned char> l_acConflict(static_cast<std::size_t>(m_iRegions), 0);
    for (std::size_t u = 0; u < l_acConflict.size(); ++u)
        l_acConflict[u] = l_aiForeground[u] > 0 && l_aiBackground[u] > 0 ? 1 : 0;

    // Regions: the costs of their pixels, fixed where scribbles of one kind only lie.
    std::vector<double> l_adRegionFg(static_cast<std::size_t>(m_iRegions), 0.0);
    std::vector<double> l_adRegionBg(static_cast<std::size_t>(m_iRegions), 0.0);
    m_acLabel.resize(l_uPixels);
    const int l_iRounds = std::max(0, m_parameters.reestimate);
    for (int l_iRound = 0; l_iRound <= l_iRounds; ++l_iRound) {
        if (l_iRound > 0) {  // the models again, from the pixels of each side of the last cut
            std::fill(l_adForegroundCells.begin(), l_adForegroundCells.end(), 0.0);
            std::fill(l_adBackgroundCells.begin(), l_adBackgroundCells.end(), 0.0);
            for (std::size_t p = 0; p < l_uPixels; ++p)
                (m_acLabel[p] != 0 ? l_adForegroundCells : l_adBackgroundCells)[m_auBin[p]] += 1.0;
            l_fitModels(l_adForegroundCells, l_adBackgroundCells);
        }
        std::fill(l_adRegionFg.begin(), l_adRegionFg.end(), 0.0);
        std::fill(l_adRegionBg.begin(), l_adRegionBg.end(), 0.0);
        for (std::size_t p = 0; p < l_uPixels; ++p) {
            const std::size_t l_uRegion = static_cast<std::size_t>(m_aiRegion[p]);
            l_adRegionFg[l_uRegion] += l_adForegroundCost[m_auBin[p]];
            l_adRegionBg[l_uRegion] += l_adBackgroundCost[m_auBin[p]];
        }
        m_pCut->reset(m_iRegions);
        for (int k = 0; k < m_iRegions; ++k) {
            const std::size_t u = static_cast<std::size_t>(k);
            if (l_aiForeground[u] > 0 && l_aiBackground[u] == 0) {
                m_pCut->addLabelCosts(k, 0.0, CTwoLabelCut::HARD);
            } else if (l_aiBackground[u] > 0 && l_aiForeground[u] == 0) {
                m_pCut->addLabelCosts(k, CTwoLabelCut::HARD, 0.0);
            } else {
                m_pCut->addLabelCosts(k, l_adRegionFg[u], l_adRegionBg[u]);
            }
        }
        for (const SRegionEdge& l_edge : m_edges)
            m_pCut->addEdge(l_edge.first, l_edge.second, m_parameters.smoothness * l_edge.weight);
        m_pCut->solve();
        m_acRegionLabel.resize(static_cast<std::size_t>(m_iRegions));
        for (int k = 0; k < m_iRegions; ++k)
            m_acRegionLabel[static_cast<std::size_t>(k)] = m_pCut->isForeground(k) ? 1 : 0;
        if (m_parameters.connected) keepConnected(l_aiForeground);
        for (std::size_t p = 0; p < l_uPixels; ++p)
            m_acLabel[p] = m_acRegionLabel[static_cast<std::size_t>(m_aiRegion[p])];
    }

    refineBand(scribbles, l_adForegroundCost, l_adBackgroundCost, l_acConflict);
    writeMask(scribbles, mask);
}

void CRefinedSegmentation::refineBand(int** scribbles, const std::vector<double>& foregroundCost,
                                      const std::vector<double>& backgroundCost,
                                      const std::vector<unsigned char>& conflict) {
    const int R = m_iFrameRows, C = m_iFrameColumns;
    const std::size_t l_uPixels = static_cast<std::size_t>(R) * C;
    const std::size_t l_uStride = static_cast<std::size_t>(C);
    // Distances (+1) to the cut, up to the band's half width, by a breadth-first walk from the
    // pixels on either side of it and from every pixel of a region that holds both kinds.
    m_acInBand.assign(l_uPixels, 0);
    unsigned char* const l_pBand = m_acInBand.data();
    const unsigned char* const l_pLabel = m_acLabel.data();
    for (int r = 0; r < R; ++r) {  // both pixels of every 4-adjacent pair whose labels differ
        const std::size_t l_uRow = static_cast<std::size_t>(r) * l_uStride;
        for (std::size_t c = 0; c + 1 < l_uStride; ++c) {
            const unsigned char d = l_pLabel[l_uRow + c] ^ l_pLabel[l_uRow + c + 1];
            l_pBand[l_uRow + c] |= d;
            l_pBand[l_uRow + c + 1] |= d;
        }
        if (r + 1 == R) continue;
        for (std::size_t c = 0; c < l_uStride; ++c) {
            const unsigned char d = l_pLabel[l_uRow + c] ^ l_pLabel[l_uRow + l_uStride + c];
            l_pBand[l_uRow + c] |= d;
            l_pBand[l_uRow + l_uStride + c] |= d;
        }
    }
    if (std::find(conflict.begin(), conflict.end(), 1) != conflict.end()) {
        for (std::size_t p = 0; p < l_uPixels; ++p) l_pBand[p] |= conflict[static_cast<std::size_t>(m_aiRegion[p])];
    }
    std::vector<std::uint32_t> l_auQueue;
    for (std::size_t p = 0; p < l_uPixels; ++p) {
        if (l_pBand[p] != 0) l_auQueue.push_back(static_cast<std::uint32_t>(p));
    }
    const int l_iBand = std::max(1, std::min(m_parameters.band, 250));
    for (std::size_t i = 0; i < l_auQueue.size(); ++i) {
        const std::size_t p = l_auQueue[i];
        const unsigned char d = m_acInBand[p];
        if (d >= l_iBand) continue;
        const int r = static_cast<int>(p / l_uStride), c = static_cast<int>(p % l_uStride);
        const auto l_visit = [&](std::size_t q) {
            if (m_acInBand[q] == 0) {
                m_acInBand[q] = static_cast<unsigned char>(d + 1);
                l_auQueue.push_back(static_cast<std::uint32_t>(q));
            }
        };
        if (c + 1 < C) l_visit(p + 1);
        if (c > 0) l_visit(p - 1);
        if (r + 1 < R) l_visit(p + l_uStride);
        if (r > 0) l_visit(p - l_uStride);
    }
    if (l_auQueue.empty()) return;
    // The band is cut tile by tile, each tile with the labels around it fixed: a band cut in one
    // piece is a long ribbon, which gives the max-flow long augmenting paths, and square pieces
    // keep them short. A second pass, on tiles offset by half a tile, cuts again the band pixels
    // near the first pass's tile borders, so that no border stays where the first pass left it.
    // Every tile lowers the energy or keeps it.
    std::vector<std::uint32_t> l_auBand;
    for (std::size_t p = 0; p < l_uPixels; ++p) {
        if (m_acInBand[p] != 0) l_auBand.push_back(static_cast<std::uint32_t>(p));
    }
    cutTiles(scribbles, foregroundCost, backgroundCost, l_auBand, 0);
    const auto l_nearBorder = [&](std::uint32_t p) {
        const int r = static_cast<int>(p / l_uStride) % BAND_TILE, c = static_cast<int>(p % l_uStride) % BAND_TILE;
        return r < BAND_SEAM || r >= BAND_TILE - BAND_SEAM || c < BAND_SEAM || c >= BAND_TILE - BAND_SEAM;
    };
    // Marks of the pixels that the second pass cuts; the others count as fixed.
    std::vector<std::uint32_t> l_auSeams;
    for (const std::uint32_t p : l_auBand) {
        if (l_nearBorder(p))
            l_auSeams.push_back(p);
        else
            m_acInBand[p] = 0;
    }
    cutTiles(scribbles, foregroundCost, backgroundCost, l_auSeams, BAND_TILE / 2);
}

void CRefinedSegmentation::cutTiles(int** scribbles, const std::vector<double>& foregroundCost,
                                    const std::vector<double>& backgroundCost, const std::vector<std::uint32_t>& pixels,
                                    int offset) {
    const int R = m_iFrameRows, C = m_iFrameColumns;
    const std::size_t l_uStride = static_cast<std::size_t>(C);
    const int l_iAcross = (C + offset) / BAND_TILE + 1;
    const int l_iDown = (R + offset) / BAND_TILE + 1;
    const auto l_tileOf = [&](std::size_t p) {
        const int r = static_cast<int>(p / l_uStride), c = static_cast<int>(p % l_uStride);
        return ((r + offset) / BAND_TILE) * l_iAcross + (c + offset) / BAND_TILE;
    };
    // The pixels grouped by tile, in scan order within a tile.
    std::vector<std::uint32_t> l_auStart(static_cast<std::size_t>(l_iAcross) * l_iDown + 1, 0);
    for (const std::uint32_t p : pixels) ++l_auStart[static_cast<std::size_t>(l_tileOf(p)) + 1];
    for (std::size_t t = 1; t < l_auStart.size(); ++t) l_auStart[t] += l_auStart[t - 1];
    std::vector<std::uint32_t> l_auOrder(pixels.size());
    {
        std::vector<std::uint32_t> l_auNext(l_auStart.begin(), l_auStart.end() - 1);
        for (const std::uint32_t p : pixels) l_auOrder[l_auNext[static_cast<std::size_t>(l_tileOf(p))]++] = p;
    }
    for (std::size_t t = 0; t + 1 < l_auStart.size(); ++t) {
        if (l_auStart[t] == l_auStart[t + 1]) continue;
        cutTile(scribbles, foregroundCost, backgroundCost, &l_auOrder[l_auStart[t]], l_auStart[t + 1] - l_auStart[t],
                offset, [&](std::size_t q) { return m_acInBand[q] != 0 && l_tileOf(q) == static_cast<int>(t); });
    }
}

template <typename InTile>
void CRefinedSegmentation::cutTile(int** scribbles, const std::vector<double>& foregroundCost,
                                   const std::vector<double>& backgroundCost, const std::uint32_t* pixels,
                                   std::size_t count, int offset, InTile inTile) {
    const int R = m_iFrameRows, C = m_iFrameColumns;
    const std::size_t l_uStride = static_cast<std::size_t>(C);
    // Node of every pixel of the tile, by its place in the tile.
    const auto l_place = [&](std::size_t p) {
        const int r = static_cast<int>(p / l_uStride) + offset, c = static_cast<int>(p % l_uStride) + offset;
        return static_cast<std::size_t>((r % BAND_TILE) * BAND_TILE + c % BAND_TILE);
    };
    m_aiTileNode.resize(static_cast<std::size_t>(BAND_TILE) * BAND_TILE);
    for (std::size_t i = 0; i < count; ++i) m_aiTileNode[l_place(pixels[i])] = static_cast<std::int32_t>(i);
    m_pCut->reset(static_cast<int>(count));
    const double l_dSmooth = m_parameters.smoothness;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t p = pixels[i];
        const int r = static_cast<int>(p / l_uStride), c = static_cast<int>(p % l_uStride);
        const int node = static_cast<int>(i);
        const int l_iScribble = scribbles[r][c];
        if (l_iScribble == LABEL_FOREGROUND)
            m_pCut->addLabelCosts(node, 0.0, CTwoLabelCut::HARD);
        else if (l_iScribble == LABEL_BACKGROUND)
            m_pCut->addLabelCosts(node, CTwoLabelCut::HARD, 0.0);
        else
            m_pCut->addLabelCosts(node, foregroundCost[m_auBin[p]], backgroundCost[m_auBin[p]]);
        const auto l_pair = [&](std::size_t q, float weight, bool forward) {
            const double w = l_dSmooth * weight;
            if (inTile(q)) {
                if (forward) m_pCut->addEdge(node, m_aiTileNode[l_place(q)], w);
            } else if (m_acLabel[q] != 0) {
                m_pCut->addLabelCosts(node, 0.0, w);  // a fixed foreground neighbour
            } else {
                m_pCut->addLabelCosts(node, w, 0.0);
            }
        };
        if (c + 1 < C) l_pair(p + 1, m_afRight[p], true);
        if (c > 0) l_pair(p - 1, m_afRight[p - 1], false);
        if (r + 1 < R) l_pair(p + l_uStride, m_afDown[p], true);
        if (r > 0) l_pair(p - l_uStride, m_afDown[p - l_uStride], false);
    }
    m_pCut->solve();
    for (std::size_t i = 0; i < count; ++i) m_acLabel[pixels[i]] = m_pCut->isForeground(static_cast<int>(i)) ? 1 : 0;
}

void CRefinedSegmentation::writeMask(int** scribbles, int** mask) const {
    const int R = m_iFrameRows, C = m_iFrameColumns;
    for (int r = 0; r < R; ++r) {
        const unsigned char* l_pLabel = &m_acLabel[static_cast<std::size_t>(r) * C];
        for (int c = 0; c < C; ++c) mask[r][c] = l_pLabel[c] != 0 ? LABEL_FOREGROUND : LABEL_BACKGROUND;
        if (C < m_iColumns) mask[r][C] = mask[r][C - 1];  // the odd last column copies its neighbour
    }
    if (R < m_iRows) {
        for (int c = 0; c < m_iColumns; ++c) mask[R][c] = mask[R - 1][c];  // and the odd last row
    }
    // Scribbles off the tree's pixels are not part of the cut, but keep their label all the same.
    for (int r = 0; r < m_iRows; ++r) {
        for (int c = (r < R ? C : 0); c < m_iColumns; ++c) {
            if (scribbles[r][c] == LABEL_FOREGROUND || scribbles[r][c] == LABEL_BACKGROUND)
                mask[r][c] = scribbles[r][c];
        }
    }
}

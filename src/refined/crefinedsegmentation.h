#ifndef BPT_INTERACTIVE_CREFINEDSEGMENTATION_H
#define BPT_INTERACTIVE_CREFINEDSEGMENTATION_H

// CRefinedSegmentation, the opt-in refined mode, and its parameters. The segmentation object builds
// it at the end of pre-segmentation; the facade calls it for Mode::Refined.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/export.h"
#include "common/progress.h"
#include "storage/s_cimagestorage.h"
#include "tree/cbinarytree.h"

// The refined mode's colour models and graph cut (refined/crefined_colourmodel.h,
// refined/crefined_maxflow.h) are internal: only named here, they stay out of the installed headers.
namespace bpt::refined {
struct SWeightedColour;
class CTwoLabelCut;
}  // namespace bpt::refined

// The few parameters of the refined mask; the defaults are what the library uses.
struct SRefinedParameters {
    // Size of the fine partition: the tree cut into about one region per this many pixels.
    int pixelsPerRegion = 256;
    // Gaussians per colour model (foreground, background): enough for the several materials of a
    // patterned object or its surroundings.
    int components = 8;
    // Weight of a boundary against the colour costs: a 4-adjacent pixel pair of equal colours
    // that the mask separates costs as much as this many nats of colour likelihood (a pair whose
    // colours differ by the image's typical contrast costs e^-1/2 of it, a strong edge nearly 0).
    double smoothness = 200.0;
    // Half width, in pixels, of the band along the region cut in which pixels decide one by one.
    int band = 3;
    // Whether the foreground must hang together with the foreground strokes: after every region
    // cut, foreground regions that no chain of foreground regions links to a region holding a
    // foreground stroke turn background, so that areas far from every foreground stroke whose
    // colours merely resemble the foreground's stay out.
    bool connected = true;
    // Rounds of refitting both colour models to the pixels on either side of the region cut and
    // cutting again (the regions holding scribbles keep their fixed labels): the models then
    // describe the object and its surroundings rather than just the stroked colours.
    int reestimate = 1;
};

// The refined mask of one pre-segmented image: a two-label graph cut over a fine partition taken
// from the partition tree (colour models fitted to the scribbled pixels, boundaries weighted by
// contrast), then a pixel-level cut in a narrow band along the region cut. build() keeps what
// every call needs: colours, fine regions, their adjacency; getMask() depends on nothing else.
class BPT_API CRefinedSegmentation {
public:
    SRefinedParameters m_parameters;

    CRefinedSegmentation();
    ~CRefinedSegmentation();
    CRefinedSegmentation(const CRefinedSegmentation&) = delete;
    CRefinedSegmentation& operator=(const CRefinedSegmentation&) = delete;

    // From a complete tree and the image it was built from (x = image row, y = image column).
    // threads: how many may share the passes whose parts write disjoint data (the colour
    // conversion and copy, the contrast weights); no count changes a bit. progress, when given,
    // is a meter with a window opened for the build, whose steps are its passes (it may cancel
    // during any of them; the object is then left as a fresh one, holding nothing).
    void build(const CBinaryTree& tree, const S_CImageStorage& image, int threads = 1,
               ProgressMeter* progress = nullptr);
    bool isBuilt() const { return m_iRegions > 0; }
    // Planes indexed [row][column]. With both kinds of scribble on the tree's pixels every pixel
    // of the mask becomes 1 or 0, each scribbled pixel its own label; otherwise every pixel -1.
    void getMask(int** scribbles, int** mask);

    int regions() const { return m_iRegions; }
    std::size_t bytes() const;

private:
    struct SRegionEdge {
        int first, second;
        double weight;  // sum of the contrast weights of the pixel pairs along the boundary
    };

    int m_iRows = 0, m_iColumns = 0;            // of the image
    int m_iFrameRows = 0, m_iFrameColumns = 0;  // of the tree's pixels: even extents
    int m_iRegions = 0;
    double m_dBeta = 0.0;  // contrast scale: exp(-beta d^2)
    // Per frame pixel p = row * m_iFrameColumns + column.
    std::vector<std::int32_t> m_aiRegion;
    // Contrast weights exp(-beta d^2) of the pairs (p, p + 1) and (p, p + m_iFrameColumns); 0 off
    // the frame.
    std::vector<float> m_afRight, m_afDown;
    std::vector<std::uint32_t> m_auBin;
    std::vector<bpt::refined::SWeightedColour> m_bins;  // mean colour of every colour cell the image uses
    std::vector<SRegionEdge> m_edges;
    // Region adjacency lists (m_aiAdjacentStart per region into m_aiAdjacent).
    std::vector<std::int32_t> m_aiAdjacentStart, m_aiAdjacent;

    // Scratch of one call.
    std::vector<unsigned char> m_acRegionLabel;          // per region: 1 foreground, 0 background
    std::vector<unsigned char> m_acLabel;                // per frame pixel: 1 foreground, 0 background
    std::vector<unsigned char> m_acInBand;               // per frame pixel: distance to the cut + 1, 0 outside
    std::vector<std::int32_t> m_aiTileNode;              // node of the band cut at each place of a tile
    std::unique_ptr<bpt::refined::CTwoLabelCut> m_pCut;  // made with the object, reused by every call

    void buildWeights(const float* colours, int threads, ProgressMeter& progress);
    // threads: for making the pages of the large arrays present (memory.h); the passes
    // themselves run on the calling thread.
    void buildRegions(const CBinaryTree& tree, int threads, ProgressMeter& progress);
    void buildBins(const float* colours, int threads, ProgressMeter& progress);
    void buildEdges(ProgressMeter& progress);
    void buildAdjacency(ProgressMeter& progress);
    // Frees what a build made: nothing is built after it.
    void release();
    void keepConnected(const std::vector<int>& foreground);
    void refineBand(int** scribbles, const std::vector<double>& foregroundCost,
                    const std::vector<double>& backgroundCost, const std::vector<unsigned char>& conflict);
    void cutTiles(int** scribbles, const std::vector<double>& foregroundCost, const std::vector<double>& backgroundCost,
                  const std::vector<std::uint32_t>& pixels, int offset);
    template <typename InTile>
    void cutTile(int** scribbles, const std::vector<double>& foregroundCost, const std::vector<double>& backgroundCost,
                 const std::uint32_t* pixels, std::size_t count, int offset, InTile inTile);
    void writeMask(int** scribbles, int** mask) const;
};

#endif

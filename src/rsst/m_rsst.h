#ifndef BPT_RSST_M_RSST_H
#define BPT_RSST_M_RSST_H

// M_RSST, the region-merging engine: its records, state and operations (defined in the stage
// folders of rsst/), the progress shares of its steps, the stage-two colour model and contour
// records. Used by the segmentation object, bpt-tune, the tests and the benchmarks.
#include <cstddef>
#include <cstdio>

#include "common/export.h"
#include "common/progress.h"
#include "common/route.h"
#include "storage/s_cimagestorage.h"
#include "storage/t_array.h"
#include "tree/cbinarytree.h"

// Regions at which stage one stops and stage two starts.
constexpr unsigned INITREGNUM = 100;

// The progress of processFrame. Each step ends at a share of the whole that matches its time on
// a large photo (16 megapixels): stage one's merging takes most of it, the tree and the graph it
// starts from about a tenth, stage two and what comes before it another tenth. Stage one reports once every MERGES
// merges: some milliseconds.
namespace bpt::progress {
constexpr double CONVERSION_END = 0.010;
constexpr double TREE_END = 0.025;  // the tree's nodes made present
constexpr double GRAPH_END = 0.092;
constexpr double GRAPH_BLOCKS = 0.3;   // of the graph's step: its blocks made present
constexpr double GRAPH_REGIONS = 0.6;  // of the graph's step: blocks and regions
constexpr double STAGE_ONE_END = 0.883;
constexpr double MODELS_END = 0.929;
constexpr double STAGE_TWO_END = 1.0;
constexpr unsigned MERGES = 4096;
}  // namespace bpt::progress

// One colour of a region's colour model, a node of the colour list or of the dominant list.
struct LUVComponent {
    unsigned count = 0;
    double weight = 0.0;  // count / m_uiNumberOfDominantPels, dominant list only
    double L = 0.0, u = 0.0, v = 0.0;
    LUVComponent* next = nullptr;
};

// The stage-two colour description of a region: the mean colours of the stage-one regions it is
// made of, the dominant ones among them, their self-similarity and their mean chroma. The model
// owns the nodes of both lists; the engine releases them through deallocateLUVModels().
class BPT_API CLUVColorModel {
public:
    unsigned m_uiNumberOfPels = 0;
    unsigned m_uiNumberOfDominantPels = 0;
    LUVComponent* m_pFirstColor = nullptr;
    LUVComponent* m_pLastColor = nullptr;
    LUVComponent* m_pFirstDominant = nullptr;
    LUVComponent* m_pLastDominant = nullptr;
    double m_dSelfSimilarity = 0.0;
    double m_dChroma = 0.0;

    CLUVColorModel() = default;
    ~CLUVColorModel();
    CLUVColorModel(const CLUVColorModel&) = delete;
    CLUVColorModel& operator=(const CLUVColorModel&) = delete;

    // Appends a colour after the tail of the colour list and adds its count to m_uiNumberOfPels.
    void appendColor(unsigned count, double L, double u, double v);
    void updateDominantColors();
    void releaseLists();
};

constexpr unsigned CONTOUR_MAX_POINTS = 5000;

// The curvature of a contour point that gets no trace: every point of a fresh contour, and the
// points of a contour shorter than the contour window (or of any contour while traces are off).
constexpr float CURVATURE_UNTRACED = 0.25f;

// The boundary pixels of one stage-two region with their length weights and curvatures.
struct RSSTContour {
    unsigned m_uiNumberOfPixels;
    float m_fLength;
    float m_fInnerLength;
    int m_iLabel;
    int m_aiX[CONTOUR_MAX_POINTS + 1];
    int m_aiY[CONTOUR_MAX_POINTS + 1];
    float m_afCurvature[CONTOUR_MAX_POINTS + 1];
    float m_afWeight[CONTOUR_MAX_POINTS + 1];
    int m_iMaxX;
    int m_iMaxY;
};

// The region-merging engine. processFrame() turns one colour image into a binary partition tree:
// one region per pixel, merged along the cheapest 4-adjacency link until one region remains,
// by mean colour and size down to INITREGNUM regions, then by colour models and contours.
// The members are public: tuning programs and tests read the statistics, parameters and blocks.
class BPT_API M_RSST {
public:
    struct RSSTLink;

    struct RSSTLinkNode {
        RSSTLink* m_pLink;
        RSSTLinkNode* m_pNext;
    };

    struct RSSTPel {
        int m_iPixel;  // y * m_sWidth + x
        RSSTPel* m_pNext;
    };

    struct RSSTRegion {
        double m_dL, m_dU, m_dV;  // mean colour in stage one
        unsigned m_uiSize;
        RSSTLinkNode* m_pLinkList;
        RSSTPel* m_pFirstPel;
        RSSTPel* m_pLastPel;
        int m_iLUVModel;
        int m_iContour;
        unsigned m_uiLinkCount;
        int m_iTreeNode;
    };

    struct RSSTLink {
        unsigned m_uiHeapPos;  // 1 to nlink while live; 0 once removed
        double m_dCost;
        int m_iFirst;
        int m_iSecond;
    };

    using LinkCostFunction = double (M_RSST::*)(RSSTRegion*, RSSTRegion*);
    using JointPropertiesFunction = void (M_RSST::*)(RSSTRegion*, RSSTRegion*);

    short m_sHeight = 0;
    short m_sWidth = 0;
    unsigned nlink = 0;
    unsigned nreg = 0;
    RSSTRegion* m_pRegions = nullptr;
    RSSTLink** m_pLPA = nullptr;  // [0] is the link record block, whose record 0 is the sentinel
    RSSTPel* m_pPL = nullptr;
    RSSTLinkNode* m_pLinkNodes = nullptr;
    LinkCostFunction m_pLinkCost = &M_RSST::linkCost_ColorAndSize;
    JointPropertiesFunction m_pJointProperties = &M_RSST::jointProperties_ColorMean;
    RSSTContour* m_pContours = nullptr;
    CLUVColorModel* m_pLUVModels = nullptr;
    T_Array<int> m_aRegionMap;
    T_Array<int> m_aContourMap;
    T_Array<double> m_aL, m_aU, m_aV;
    CBinaryTree* m_pTree = nullptr;
    float m_fColorLow = 0.0f, m_fColorMid = 104.0f, m_fColorHigh = 208.0f;
    float m_fShapeLow = 0.74f, m_fShapeMid = 1.09f, m_fShapeHigh = 1.44f;
    float m_fBorderLow = 0.07f, m_fBorderMid = 0.5f, m_fBorderHigh = 1.0f;
    unsigned m_uiNumberOfContours = 0;
    unsigned m_uiNumberOfLUVModels = 0;
    double m_adCost[INITREGNUM + 1];
    double m_adColorVar[INITREGNUM + 1];
    double m_adContrast[INITREGNUM + 1];
    unsigned m_uiPixelCount = 0;
    unsigned m_uiContourWindow = 0;
    // Working state of the engine's own heap, beside the fixed members above.
    // Mirror of the heap's costs: m_pdHeapCost[p] is the cost of the link at m_pLPA[p], so that
    // sifting compares contiguous doubles instead of following a pointer per comparison. Entry 0
    // holds the sentinel's -1.0. Allocated with the link pointer array.
    double* m_pdHeapCost = nullptr;
    // Per-region stamps of the merge that last listed the region as a neighbour of a survivor;
    // turns the duplicate search of a merge into one look-up per link. Allocated with the regions.
    unsigned* m_puiNeighbourMark = nullptr;
    unsigned m_uiMergeStamp = 0;
    // False once any NaN cost has entered the heap: the heap is then ordered only where its
    // comparisons happened to hold, and re-costing takes none of the shortcuts of rsst_recostLink.
    // Set by rsst_initLinks.
    bool m_bCostsOrdered = true;
    // Whether the contour operations trace the curvature of every contour point. No cost reads a
    // curvature, so processFrame, which releases the contours before anyone can read them, turns
    // the traces off; callers that run the steps themselves get them.
    bool m_bTraceCurvatures = true;

    // ---- Fast routes (docs/ROUTES.md) ----
    // Which route the pipeline takes where a step has two: FAST runs the compact stage-one graph
    // (m_rsst_fast_compactgraph), the conversion cache (rsst/colour/luvconversion_fast_cache), and in
    // stage two the pel layout (m_rsst_fast_pellayout) and the boundary tables
    // (m_rsst_fast_boundarytables); PLAIN runs the operations under their fixed names. Both give
    // the same tree, statistics and live state. The offline routines read it too: the median of
    // calcMedianContrast (crsstmapping_fast_median) and the pair score of findOptimumMapping
    // (m_rsst_fast_pairscore).
    Route m_eRoute = Route::FAST;
    // Threads for the passes of processFrame on the fast route whose parts write disjoint data,
    // each part computed in the order of the single pass (the input conversion, the regions, tree
    // leaves and link costs of the compact graph, the first touch of the large blocks), so the
    // count changes no bit. Starts at the machine's cores up to 4; 1 runs everything on the
    // calling thread; values below 1 count as 1. The plain route always runs on the calling
    // thread. Every thread is started and joined inside one pass.
    int m_iThreads = defaultThreads();
    int threadsOnRoute() const { return m_eRoute == Route::FAST && m_iThreads > 1 ? m_iThreads : 1; }
    // Hears the progress of processFrame and may cancel it (CancelledError). It has no listener
    // unless the caller attaches one; the merge loops then run exactly as without it. A cancelled
    // processFrame leaves a tree that is not complete (stage one's merge nodes may lack their
    // children's parents): it is for throwing away.
    ProgressMeter m_progress;

    M_RSST() = default;
    ~M_RSST();
    M_RSST(const M_RSST&) = delete;
    M_RSST& operator=(const M_RSST&) = delete;

    // ---- The fixed interface, by source ----

    // Pipeline and memory (m_rsst.cpp).
    void processFrame(S_CImageStorage& image, CBinaryTree& tree);
    void* rsst_emalloc(int n);
    void rsst_freeMemory();

    // Link heap and adjacency lists (m_rsst_heap.cpp).
    void rsst_setLink(int first, int second);
    unsigned rsst_upHeapLPA(unsigned k);
    unsigned rsst_reheapLPA(unsigned k);
    void rsst_updateLinks(int absorbed, int survivor);
    void rsst_recalculateCosts();

    // Region graph (m_rsst_graph.cpp).
    void rsst_initRSST(CBinaryTree* tree);
    void rsst_initRegionsArray(CBinaryTree* tree);
    void rsst_initLinks();
    void rsst_initPL();
    void rsst_initRSST();
    void rsst_initRegionsArray();

    // Input conversion (m_rsst_input.cpp).
    void convertInput2LUV(S_CImageStorage* image);
    void setSizeDependentParameters();

    // Stage one and the merge step (m_rsst_stage1.cpp).
    void merge_AvgColorAndSize(bool recalculate, unsigned target);
    double linkCost_ColorAndSize(RSSTRegion* first, RSSTRegion* second);
    void jointProperties_ColorMean(RSSTRegion* absorbed, RSSTRegion* survivor);
    void rsst_mergeCheapestLink();

    // Colour models (m_rsst_colormodels.cpp).
    int allocateLUVModels(int n);
    void extractLUVModels();
    int deallocateLUVModels();

    // Contours (m_rsst_contours.cpp).
    int allocateContours(int n);
    void extractContours();
    int deallocateContours();
    int checkPixelACLW(int& x, int& y, int& direction, unsigned label);
    int checkPixelCLW(int& x, int& y, int& direction, unsigned label);
    int checkPixelACLW(int& x, int& y, int& direction, unsigned label, unsigned label2);
    int checkPixelCLW(int& x, int& y, int& direction, unsigned label, unsigned label2);

    // Stage two and its statistics (m_rsst_stage2.cpp).
    void merge_ColorAndContour();
    double calcAvgContrast(double);
    double calcAvgColVariat(double);

    // Stage-two cost and joint properties (m_rsst_cost.cpp).
    double linkCost_TBM(RSSTRegion* first, RSSTRegion* second);
    void jointProperties_ColortAndContour(RSSTRegion* absorbed, RSSTRegion* survivor);

    // Offline tuning and partition measures. Nothing in the library calls them; they report bad
    // arguments and files that cannot be opened or created as "ERROR!" lines on standard error.
    // Statistics files (m_rsst_stats.cpp).
    void addSeparator(const char* path);
    void calcStat(const char* path, const char* outPath);
    // Region-count and mapping searches (m_rsst_search.cpp). Reg3 rewrites m_adColorVar and
    // m_adContrast in normalised form.
    int findOptimalNumberOfReg3();
    int findOptimalNumberOfReg4();
    void findOptimumMapping();
    // Measures of the current partition, between rsst_initRSST and rsst_freeMemory
    // (m_rsst_measures.cpp).
    void extractLinkNumbers();
    double calcMedianContrast(double);
    double calcPSNR(double);

    // Diagnostic dumps and smoothing, for offline use: nothing in the pipeline calls them. The
    // dumps write plain-text PGM and PPM files and their progress on standard error; they read
    // the contours and colour models, so they belong between the steps of stage two
    // (m_rsst_dumps.cpp, m_rsst_blur.cpp).
    // `table` as a grey-level image, table[x][y] at column x and row y, each value's low 8 bits.
    void saveUCHARTableAsImage(unsigned int** table, int width, int height, const char* path);
    // The same with each value v shown as v * 255 / (frame pixel count), so counts up to the
    // pixel count span the grey scale.
    void saveTableAsImage(unsigned int** table, int width, int height, const char* path);
    // "contours.ppm" (a grey-level file despite its name): the curvature of every contour point,
    // 0 to 0.0625 spread over the grey scale and higher ones white, on a black frame.
    void writeContours();
    // "shades.ppm": one band per region, its colours as runs proportional to their pixel counts
    // above the same runs of its dominant colours, then a black row. The header declares the rows
    // that are written.
    void writeColorShades();
    // The band of one colour model, band rows and a black one, into an open file.
    void writeRegionShades(std::FILE* file, CLUVColorModel* model, int band);
    // Smooths m_aL, m_aU and m_aV in place with a 3 x 3 kernel whose weights sum to 0.98982601.
    void gaussianBlur();
    // Opt-in, off by default: processFrame then runs gaussianBlur() between the input conversion
    // and the region graph, which gives another tree than the default pre-segmentation.
    bool m_bBlurInput = false;

    // ---- Steps and helpers beyond the fixed interface ----

    // The stage-two part of processFrame, on the regions that stage one left: colour models and
    // contours, merge_ColorAndContour down to one region, models and contours released; the
    // curvature traces are off meanwhile. The blocks stay for rsst_freeMemory (m_rsst.cpp).
    void rsst_mergeStageTwo();
    // What stage two merges with, on the regions that stage one left: a colour model for each
    // region, then a contour, with the curvature traces as m_bTraceCurvatures says. The costs stay
    // those of stage one. Progress goes to the current step: 0.4 with the models, 0.8 with the
    // contours (m_rsst.cpp).
    void rsst_prepareStageTwo();
    // Allocates count records of elementSize bytes; the size is computed in 64 bits and a request
    // that cannot be expressed is refused instead of wrapping around (m_rsst.cpp).
    void* rsst_emalloc(std::size_t count, std::size_t elementSize);
    // As rsst_emalloc(count, elementSize), with the block zeroed.
    void* rsst_ecalloc(std::size_t count, std::size_t elementSize);

    // The heap's own working steps (m_rsst_heap.cpp). rsst_reheapLPA(k) for a link whose cost c
    // is given: stores the link at k, then moves it.
    unsigned rsst_siftLink(unsigned k, RSSTLink* link, double c);
    // The sift-down part of rsst_siftLink, for the link stored at k (heap position k) whose parent
    // costs no more than c; a link that stays at k has only its mirrored cost rewritten.
    unsigned rsst_siftDownLink(unsigned k, RSSTLink* link, double c);
    // Re-costs a live link with m_pLinkCost and moves it as rsst_reheapLPA at its heap position
    // would, touching the heap only where the change of its cost can move something.
    void rsst_recostLink(RSSTLink* link);

    // The merge step and the heap's re-costing with the joint properties and the cost given as
    // callables, (RSSTRegion* absorbed, RSSTRegion* survivor) and (RSSTRegion*, RSSTRegion*) ->
    // double, instead of m_pJointProperties and m_pLinkCost (m_rsst_mergestep.h). The stage-two
    // driver hands its fast route's tables to the cost and joint properties this way.
    template <typename Joint, typename Cost>
    void rsst_mergeCheapestLinkWith(Joint& joint, Cost& cost);
    template <typename Cost>
    void rsst_recostLinkWith(RSSTLink* link, Cost& cost);
    template <typename Cost>
    void rsst_updateLinksWith(int absorbed, int survivor, Cost& cost);
    template <typename Cost>
    void rsst_recalculateCostsWith(Cost& cost);

    // The L*u*v* of one RGB colour, as convertInput2LUV converts every pixel (m_rsst_input.cpp).
    static void convertRgb2Luv(unsigned char red, unsigned char green, unsigned char blue, double& L, double& u,
                               double& v);

    // rsst_initRSST(tree) followed by merge_AvgColorAndSize(false, target) with the stage-one
    // functions installed (m_rsst_stage1.cpp). On the fast route it works on the compact graph
    // (m_rsst_fast_compactgraph.h), which is written into the blocks at the end: the same merges,
    // tree and pel lists, and afterwards the same live regions, adjacency lists (without the
    // removed links), links and heap; records of dead regions and links are left zeroed, and a
    // removed link keeps no cost. On the plain route, and for frames beyond the compact graph's
    // numbering, it runs rsst_initRSST(tree) (or rsst_initRSST() without a tree) and
    // merge_AvgColorAndSize. processFrame uses it. Called from processFrame on the fast route, it
    // releases the L*u*v* planes while the compact graph holds the colours, and converts the
    // input image again afterwards (unless the planes were blurred), to the same values.
    void rsst_initAndMergeStageOne(CBinaryTree* tree, unsigned target);
    // The colour image that processFrame is converting, null outside it.
    const S_CImageStorage* m_pInput = nullptr;

    // Contour measures shared by the contours and the stage-two cost (m_rsst_contours.cpp).
    // Length weight of a pixel off the frame border; flags[k] tells whether the neighbour in
    // direction k counts as the same region.
    static float contourWeight(const bool flags[8]);
    // Curvature of the contour point (x, y) of a contour that holds numberOfPoints points.
    float contourCurvature(int x, int y, unsigned numberOfPoints);

private:
    // The thread count a new engine starts with, bpt::defaultThreadCount (m_rsst.cpp): behind a
    // function of the engine, the thread helpers stay out of this header and out of the exports.
    static int defaultThreads();
};

#endif

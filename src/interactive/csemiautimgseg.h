#ifndef BPT_INTERACTIVE_CSEMIAUTIMGSEG_H
#define BPT_INTERACTIVE_CSEMIAUTIMGSEG_H

// CSemiAutImgSeg, the segmentation object behind the facade, and its zone records: the
// pre-segmentation, zones, assignment and the exact mask. Defined in the csemiautimgseg*.cpp files
// of this folder.
#include <memory>

#include "common/export.h"
#include "common/progress.h"
#include "common/route.h"
#include "refined/crefinedsegmentation.h"
#include "rsst/m_rsst.h"
#include "storage/s_cimagestorage.h"
#include "tree/cbinarytree.h"

// Capacity of the zone table; at most MAX_ZONES - 1 zones can be used by one getMask call.
constexpr unsigned MAX_ZONES = 15000;

struct SNeighbour {
    int zone;
    int count;  // 4-adjacent pixel pairs seen between the two zones
    SNeighbour* pPrev;
    SNeighbour* pNext;
};

// One zone of the partition tree as the interactive stage sees it.
struct SNeighbourhood {
    SNeighbour* pFirstNeighbour;
    SNeighbour* pLastNeighbour;
    int label;
    int numberOfPixels;
    double colour[3];  // sums of blue, green, red while summing; then v*, u*, L* of the mean
    double minDistanceFG;
    double minDistanceBG;
};

// The segmentation object of one image: owns the colour image, the engine and the partition
// tree, pre-segments once and then answers any number of getMask calls from the same tree.
// It is large (it embeds the zone table and the engine) and always lives on the heap.
class BPT_API CSemiAutImgSeg {
public:
    SNeighbourhood m_neighbourhoods[MAX_ZONES];
    S_CImageStorage m_image;
    M_RSST m_rsst;
    CBinaryTree m_tree;

    CSemiAutImgSeg();
    ~CSemiAutImgSeg();
    CSemiAutImgSeg(const CSemiAutImgSeg&) = delete;
    CSemiAutImgSeg& operator=(const CSemiAutImgSeg&) = delete;

    // Row arrays: red[r][c] is the red byte of row r, column c. The number of rows comes first.
    void pre_segment(int rows, int columns, unsigned char** red, unsigned char** green, unsigned char** blue);
    // The same, reporting its progress to listener (when not null), which may cancel it: it then
    // throws CancelledError and the object is left as after any other failure.
    void pre_segment(int rows, int columns, unsigned char** red, unsigned char** green, unsigned char** blue,
                     ProgressListener* listener);
    // The same from interleaved bytes, R, G, B a pixel, row after row: the pixels go straight into
    // the colour image, with no planes of their own on the way.
    void pre_segment(int rows, int columns, const unsigned char* rgb, ProgressListener* listener);
    // The same without the engine, for a tree read back from a file: m_tree already holds the
    // complete tree that the engine builds for these pixels (or none, for an image of 4 or fewer
    // rows or columns). The rest of the pre-segmentation (the zone records, the mask cache, the
    // refined mode's partition) is made as pre_segment makes it, so getMask and getRefinedMask
    // answer as after pre_segment.
    void pre_segmentWithTree(int rows, int columns, const unsigned char* rgb, ProgressListener* listener);

    // Planes indexed [row][column]: scribbles 1 / 0 / -1, mask receives 1 / 0 / -1.
    void getMask(int** scribbles, int** mask);
    bool initializeTreeFromScribbles(int** scribbles);
    void constructMaskWithFilling(int** scribbles);
    void constructMaskWithoutFilling(int** scribbles);
    void updateLabels4AssignedZones();

    void neighbourhoods_Clean(unsigned int zone);
    void neighbourhoods_UpdateListOfNeighbours(int zone, int neighbour);
    void neighbourhoods_ExtractReg(CBinaryTree* tree);

    void calcMinFGBGDistances();
    int assignUnlabelledZoneWithMaxConfid();
    void recalcFGBGMinDistances(int zone);
    void assignRegions();

    // ---- Fast routes (docs/ROUTES.md) ----
    // The route of this object and of its engine (M_RSST::m_eRoute). FAST, the default: getMask
    // answers from the mask cache (csemiautimgseg_fast_maskcache), and where that declines, the
    // plain steps run with the two-pass propagation of the tree and the confidence queues of the
    // assignment; the engine takes its fast routes. PLAIN runs every operation under its fixed
    // name and builds no mask cache. Both give the same tree, zones, records and mask. A route
    // set after pre_segment changes getMask only; the cache exists only if pre_segment ran FAST.
    // The mask cache remembers the node labels and zones it wrote and writes only those that
    // change; this object's own steps that write them (the plain ones) make it forget, so code
    // that writes m_tree's labels or zones by other means must not expect the cache to notice.
    void setRoute(Route route);
    Route route() const { return m_eRoute; }

    // Threads for the passes of the fast route whose parts write disjoint data (in pre_segment
    // the engine's, see M_RSST::m_iThreads, the mask cache's build and the refined partition's,
    // which then run side by side, each with this count; in getMask the mask cache's node, zone
    // map and mask writes), so the count changes no bit of any result. Starts at the machine's
    // cores up to 4; 1 runs everything on the calling thread; values below 1 count as 1. A count
    // set before pre_segment covers it. The plain route always runs on the calling thread. No
    // thread outlives a call.
    void setThreads(int threads);
    int threads() const { return m_iThreads; }

    // True once pre_segment has built the flat copies of a complete tree through which getMask
    // answers without walking the node array (csemiautimgseg_fast_maskcache.cpp).
    bool hasMaskCache() const { return m_pMaskCache != nullptr; }

    // The opt-in refined mask (crefinedsegmentation.h): a graph cut over a fine partition taken
    // from the same tree, refined at pixel level along the cut. Planes as for getMask; with both
    // kinds of scribble every pixel is decided, otherwise every pixel is -1. It reads nothing
    // that getMask writes and getMask reads nothing of it, so the two modes never influence
    // each other. pre_segment prepares it.
    void getRefinedMask(int** scribbles, int** mask);
    CRefinedSegmentation m_refined;

    // The facade's segment in fewer passes, on the fast route: getMask with the scribbles read
    // straight from bytes (one a pixel, row after row; the two scribble codes mark foreground and
    // background, any other byte is no scribble), and the result bytes (likewise) written in the
    // pass that writes the mask: the code of every pixel's mask value, for 1, 0 and any other.
    // False, with nothing written, where getMask's cached route would decline; the facade then
    // takes its usual steps.
    struct SByteCodes {
        unsigned char scribbleForeground = 0, scribbleBackground = 0;
        unsigned char resultForeground = 0, resultBackground = 0, resultUndecided = 0;
    };
    bool getMaskFromBytes(const unsigned char* scribbles, int** mask, unsigned char* result, const SByteCodes& codes);

    // assignRegions through two confidence queues (csemiautimgseg_fast_assignment.cpp): the same
    // zones decided in the same order.
    void assignRegionsByConfidenceQueues();

private:
    struct SMaskCache;
    std::unique_ptr<SMaskCache> m_pMaskCache;
    Route m_eRoute = Route::FAST;
    int m_iThreads;

    // assignRegions or its fast route, as the route says.
    void assignRegionsOnRoute();

    // The threads a pass may use: m_iThreads on the fast route, 1 on the plain one.
    int threadsOnRoute() const { return m_eRoute == Route::FAST ? m_iThreads : 1; }

    void buildMaskCache();
    // The mask cache on a thread of its own while the calling thread builds the refined mode's
    // partition (csemiautimgseg_fast_cachedmask.cpp): the two read the tree and the image and
    // write nothing the other reads, so the order between them changes no bit. On the fast route
    // with more than one thread, for trees of at least this many leaves.
    void buildMaskCacheBesideRefined();
    static constexpr int MINIMUM_SIDE_BY_SIDE_LEAVES = 1 << 16;
    // pre_segment once m_image holds the pixels.
    void pre_segmentImage(ProgressListener* listener);
    // What pre_segment does once m_tree is complete.
    void pre_segmentAfterTree();
    bool getMaskFromCache(int** scribbles, int** mask);
    SMaskCache* usableMaskCache();
    bool zonesFromCache();
    void writeMaskFromCache(int** mask, unsigned char* result, const SByteCodes& codes);
    // Tells the mask cache that node labels or zones are being written by other steps, so that
    // its next call cannot rely on what it wrote itself.
    void forgetWrittenTree();

    // Steps of neighbourhoods_ExtractReg on the rows of a zone map, [row][column].
    void neighbourhoods_SumColours(int row, const int* zones);
    // Integer pixel count and colour sums of one zone.
    struct SZoneSums {
        long long pixels = 0, red = 0, green = 0, blue = 0;
    };
    void neighbourhoods_AddSums(int zones, const SZoneSums* sums);
    void neighbourhoods_MeanColours(int zones);
    // Zone maps of int (the plain one) or of 16-bit zone numbers (the mask cache's).
    template <class Zone>
    void neighbourhoods_LinkUndecidedZones(const Zone* above, const Zone* centre, const Zone* below);
    void neighbourhoods_ExtractFromCache(int zones, int threads, bool compared);
};

#endif

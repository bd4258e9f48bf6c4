#include "interactive/csemiautimgseg.h"

#include <algorithm>

#include "common/memory.h"
#include "common/parallel.h"
#include "interactive/maskcache/csemiautimgseg_fast_maskcache.h"

CSemiAutImgSeg::CSemiAutImgSeg() : m_iThreads(bpt::defaultThreadCount()) {
    m_rsst.m_iThreads = m_iThreads;
    // Only the list heads need a value here: neighbourhoods_Clean frees from them and writes
    // every other field of a record before anything reads it.
    for (SNeighbourhood& l_record : m_neighbourhoods) {
        l_record.pFirstNeighbour = nullptr;
        l_record.pLastNeighbour = nullptr;
    }
}

CSemiAutImgSeg::~CSemiAutImgSeg() {
    m_image.deallocateStorage();
    for (unsigned l_uiZone = 0; l_uiZone < MAX_ZONES; ++l_uiZone) neighbourhoods_Clean(l_uiZone);
}

namespace {

// Attaches a listener to the engine's progress for one scope; detached also on a throw, so that
// the engine never keeps the address of a listener that is gone.
class AttachedListener {
public:
    AttachedListener(ProgressMeter& meter, ProgressListener* listener) : m_rMeter(meter) { m_rMeter.attach(listener); }
    ~AttachedListener() { m_rMeter.attach(nullptr); }
    AttachedListener(const AttachedListener&) = delete;
    AttachedListener& operator=(const AttachedListener&) = delete;

private:
    ProgressMeter& m_rMeter;
};

// The share of pre_segment's progress that the engine's processFrame takes on a large photo; the
// mask cache and the refined mode's partition take the rest.
constexpr double PROGRESS_ENGINE_END = 0.925;

}  // namespace

void CSemiAutImgSeg::pre_segment(int rows, int columns, unsigned char** red, unsigned char** green,
                                 unsigned char** blue) {
    pre_segment(rows, columns, red, green, blue, nullptr);
}

void CSemiAutImgSeg::pre_segment(int rows, int columns, unsigned char** red, unsigned char** green,
                                 unsigned char** blue, ProgressListener* listener) {
    // x is the image row and y the image column: the engine, the tree leaves and the zone map
    // all inherit this from the colour storage.
    m_image.allocateStorage(static_cast<short>(rows), static_cast<short>(columns), CM_RGB);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            RgbPixel l_pixel;
            l_pixel.r = red[r][c];
            l_pixel.g = green[r][c];
            l_pixel.b = blue[r][c];
            m_image.writePixelRgb(static_cast<short>(r), static_cast<short>(c), l_pixel);
        }
    }
    pre_segmentImage(listener);
}

void CSemiAutImgSeg::pre_segment(int rows, int columns, const unsigned char* rgb, ProgressListener* listener) {
    m_image.assignRgbBytes(static_cast<short>(rows), static_cast<short>(columns), rgb);
    pre_segmentImage(listener);
}

void CSemiAutImgSeg::pre_segmentImage(ProgressListener* listener) {
    const AttachedListener l_listener(m_rsst.m_progress, listener);
    ProgressMeter& l_progress = m_rsst.m_progress;
    l_progress.beginWindow(PROGRESS_ENGINE_END);
    m_rsst.processFrame(m_image, m_tree);
    l_progress.beginWindow(1.0);
    pre_segmentAfterTree();
}

void CSemiAutImgSeg::pre_segmentWithTree(int rows, int columns, const unsigned char* rgb, ProgressListener* listener) {
    m_image.assignRgbBytes(static_cast<short>(rows), static_cast<short>(columns), rgb);
    const AttachedListener l_listener(m_rsst.m_progress, listener);
    m_rsst.m_progress.beginWindow(1.0);
    pre_segmentAfterTree();
}

void CSemiAutImgSeg::pre_segmentAfterTree() {
    ProgressMeter& l_progress = m_rsst.m_progress;
    for (unsigned l_uiZone = 0; l_uiZone < MAX_ZONES; ++l_uiZone) neighbourhoods_Clean(l_uiZone);
    m_pMaskCache.reset();
    if (m_eRoute == Route::FAST && threadsOnRoute() > 1 && m_tree.m_iNumberOfLeaves >= MINIMUM_SIDE_BY_SIDE_LEAVES) {
        buildMaskCacheBesideRefined();
    } else {
        l_progress.beginStep(0.6);  // the mask cache; the refined mode's partition takes the rest
        if (m_eRoute == Route::FAST) buildMaskCache();
        l_progress.report(1);
        l_progress.beginWindow(1.0);  // the partition's passes are its steps
        m_refined.build(m_tree, m_image, threadsOnRoute(), &l_progress);
    }
    // The engine's working memory is gone; what the allocator kept of it for reuse goes back to
    // the system too, since the session may hold its image for long.
    bpt::memory::returnFreeMemory();
    l_progress.complete();
}

void CSemiAutImgSeg::setRoute(Route route) {
    m_eRoute = route;
    m_rsst.m_eRoute = route;
}

void CSemiAutImgSeg::setThreads(int threads) {
    m_iThreads = std::max(1, threads);
    m_rsst.m_iThreads = m_iThreads;
}

void CSemiAutImgSeg::assignRegionsOnRoute() {
    if (m_eRoute == Route::FAST)
        assignRegionsByConfidenceQueues();
    else
        assignRegions();
}

void CSemiAutImgSeg::getRefinedMask(int** scribbles, int** mask) { m_refined.getMask(scribbles, mask); }

void CSemiAutImgSeg::getMask(int** scribbles, int** mask) {
    // The cached route leaves exactly the state of the plain one below. It declines, before
    // changing anything, without a complete tree, without both kinds of scribble, with scribble
    // values other than 1, 0 and -1, and with too many zones, whose error the plain route raises.
    if (m_eRoute == Route::FAST && getMaskFromCache(scribbles, mask)) return;
    if (initializeTreeFromScribbles(scribbles)) {
        constructMaskWithFilling(scribbles);
        const STreeNode* l_pLeaves = m_tree.m_pNodes;
        for (int i = 0; i < m_tree.m_iNumberOfLeaves; ++i) mask[l_pLeaves[i].x][l_pLeaves[i].y] = l_pLeaves[i].label;
        return;
    }
    // Without both kinds of scribble nothing is decided, including the pixels that have no leaf.
    for (int x = 0; x < m_image.m_sWidth; ++x) {
        for (int y = 0; y < m_image.m_sHeight; ++y) mask[x][y] = LABEL_NONE;
    }
}

bool CSemiAutImgSeg::initializeTreeFromScribbles(int** scribbles) {
    forgetWrittenTree();
    const int l_iLeaves = m_tree.m_iNumberOfLeaves;
    STreeNode* l_pNodes = m_tree.m_pNodes;
    for (int i = l_iLeaves; i < m_tree.m_iNumberOfNodes; ++i) l_pNodes[i].label = LABEL_NONE;
    m_tree.m_iNumberOfBGLeaves = 0;
    m_tree.m_iNumberOfFGLeaves = 0;
    if (l_iLeaves <= 0) return false;  // the engine built no tree: the image is too small

    for (int i = 0; i < l_iLeaves; ++i) {
        STreeNode& l_leaf = l_pNodes[i];
        l_leaf.label = scribbles[l_leaf.x][l_leaf.y];
        if (l_leaf.label == LABEL_FOREGROUND) m_tree.m_piFGLeaves[m_tree.m_iNumberOfFGLeaves++] = i;
        if (l_leaf.label == LABEL_BACKGROUND) m_tree.m_piBGLeaves[m_tree.m_iNumberOfBGLeaves++] = i;
    }
    return m_tree.m_iNumberOfFGLeaves > 0 && m_tree.m_iNumberOfBGLeaves > 0;
}

void CSemiAutImgSeg::constructMaskWithFilling(int** scribbles) {
    constructMaskWithoutFilling(scribbles);
    neighbourhoods_ExtractReg(&m_tree);
    calcMinFGBGDistances();
    assignRegionsOnRoute();
    updateLabels4AssignedZones();
}

void CSemiAutImgSeg::constructMaskWithoutFilling(int** /*scribbles: the labels already sit in the leaves*/) {
    forgetWrittenTree();
    m_tree.propagateLabelsFromLeafes2Root();
    if (m_eRoute == Route::FAST)
        m_tree.propagateLabelsFromRoot2LeafesInTwoPasses();
    else
        m_tree.propagateLabelsFromRoot2Leafes();
}

void CSemiAutImgSeg::updateLabels4AssignedZones() {
    forgetWrittenTree();
    STreeNode* l_pLeaves = m_tree.m_pNodes;
    for (int i = 0; i < m_tree.m_iNumberOfLeaves; ++i) {
        if (l_pLeaves[i].label == LABEL_NONE) l_pLeaves[i].label = m_neighbourhoods[l_pLeaves[i].zone].label;
    }
}

// Uses the library below the facade, as a tuning program or a test of the engine would: the
// segmentation object, the engine and its tree, the refined mode, the storage classes and the
// offline mapping, each through the installed headers. Every call here must resolve against
// what the shared library exports, and the results of the different ways in must agree.
#include <bptsegment/common/errormsg.h>
#include <bptsegment/common/progress.h>
#include <bptsegment/common/route.h>
#include <bptsegment/common/version.h>
#include <bptsegment/interactive/csemiautimgseg.h>
#include <bptsegment/refined/crefinedsegmentation.h>
#include <bptsegment/rsst/m_rsst.h>
#include <bptsegment/rsst/offline/crsstmapping.h>
#include <bptsegment/segmenter/bptsegmenter.h>
#include <bptsegment/storage/s_imagestorage.h>
#include <bptsegment/storage/s_regionstorage.h>
#include <bptsegment/tree/cbinarytree.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The extents differ, so swapped rows and columns would not go unnoticed. The segmentation object
// takes rows first, while the facade's init takes the width, COLUMNS, first.
constexpr int ROWS = 48, COLUMNS = 64;

int g_failures = 0;

// A failed check is printed and counted but does not stop the run, so one run lists several
// failures; main turns the count into the exit status.
void check(bool condition, const char* what) {
    if (!condition) {
        std::printf("FAILED: %s\n", what);
        ++g_failures;
    }
}

// A dark left half and a red right half with a little texture, R, G, B a pixel, row after row.
std::vector<unsigned char> image() {
    std::vector<unsigned char> l_rgb(3 * ROWS * COLUMNS);
    for (int r = 0; r < ROWS; ++r) {
        for (int c = 0; c < COLUMNS; ++c) {
            unsigned char* p = &l_rgb[3 * (r * COLUMNS + c)];
            // Ranges over 0 to 10, for example 13 % 11 = 2 at row 0, column 1. Red is thus 20 to
            // 30 on the left and 200 to 210 on the right, which fits a byte.
            const unsigned char l_texture = static_cast<unsigned char>((r * 7 + c * 13) % 11);
            p[0] = static_cast<unsigned char>((c < COLUMNS / 2 ? 20 : 200) + l_texture);
            p[1] = static_cast<unsigned char>(30 + l_texture);
            p[2] = static_cast<unsigned char>(40 + (r % 3));
        }
    }
    return l_rgb;
}

// A [row][column] plane of ints over its own storage.
struct Plane {
    // The row pointers point into this vector's buffer, so it must keep its size. A copied Plane
    // would still point at the values of the one it was copied from.
    std::vector<int> values;
    std::vector<int*> rows;
    explicit Plane(int fill) : values(ROWS * COLUMNS, fill), rows(ROWS) {
        for (int r = 0; r < ROWS; ++r) rows[r] = &values[r * COLUMNS];
    }
    int** get() { return rows.data(); }
};

// Foreground strokes on the right half, background on the left, as planes and as facade bytes.
void scribble(Plane& labels, std::vector<unsigned char>& bytes) {
    // The strokes cover rows 10 to 37 of one column each. The two encodings differ: background is
    // 0 in a plane but 2 in the bytes, where 0 means no scribble.
    for (int r = 10; r < 38; ++r) {
        labels.rows[r][50] = LABEL_FOREGROUND;
        bytes[r * COLUMNS + 50] = 1;
        labels.rows[r][10] = LABEL_BACKGROUND;
        bytes[r * COLUMNS + 10] = 2;
    }
}

class Stopper : public ProgressListener {
public:
    bool progress(double fraction) override {
        // Stored before the decision, so after a stop it holds the fraction that was refused. The
        // initial -1 lies below every fraction, which tells a listener that was never called.
        heard = fraction;
        return fraction < 0.5;
    }
    double heard = -1;
};

class Recorder : public ProgressListener {
public:
    bool progress(double fraction) override {
        last = fraction;
        ++calls;
        return true;
    }
    double last = -1;
    int calls = 0;
};

// Compares the structure only: counts, links and leaf pixels, node by node in index order. Labels
// and zones are left out because they come from scribbles, and one of the trees compared has
// already been through getMask.
bool sameTree(const CBinaryTree& a, const CBinaryTree& b) {
    if (a.m_iNumberOfNodes != b.m_iNumberOfNodes || a.m_iNumberOfLeaves != b.m_iNumberOfLeaves) return false;
    for (int i = 0; i < a.m_iNumberOfNodes; ++i) {
        const STreeNode& x = a.m_pNodes[i];
        const STreeNode& y = b.m_pNodes[i];
        if (x.firstChild != y.firstChild || x.secondChild != y.secondChild || x.parent != y.parent || x.x != y.x ||
            x.y != y.y)
            return false;
    }
    return true;
}

void segmentationObjectAndFacade(const std::vector<unsigned char>& rgb) {
    // Mask planes start as the facade's do, so that pixels without a tree leaf agree too.
    Plane l_scribbles(LABEL_NONE), l_mask(LABEL_BACKGROUND), l_refined(99);
    // The result starts at 99, a value the facade's encoding does not use, so a byte that update
    // leaves unwritten fails the comparison.
    std::vector<unsigned char> l_bytes(ROWS * COLUMNS, 0), l_result(ROWS * COLUMNS, 99);
    scribble(l_scribbles, l_bytes);

    auto l_seg = std::make_unique<CSemiAutImgSeg>();
    l_seg->setThreads(1);
    l_seg->pre_segment(ROWS, COLUMNS, rgb.data(), nullptr);
    check(l_seg->hasMaskCache(), "pre_segment on the fast route builds the mask cache");
    l_seg->getMask(l_scribbles.get(), l_mask.get());
    // The counter is shared by the whole process and reset by each propagation, so it is read
    // directly after the call it belongs to.
    check(glob_NumberOfNodeUpdated > 0, "getMask counts the node labels it writes");
    // Row 24 crosses both strokes, but columns 60 and 3 are not scribbled, so these labels must
    // have spread from columns 50 and 10.
    check(l_mask.rows[24][60] == LABEL_FOREGROUND && l_mask.rows[24][3] == LABEL_BACKGROUND,
          "the exact mask follows the two halves");

    BptSegmenter l_facade;
    l_facade.init(COLUMNS, ROWS, rgb.data());
    l_facade.update(l_bytes.data(), l_result.data());
    bool l_bSame = true;
    for (int i = 0; i < ROWS * COLUMNS; ++i) {
        const int m = l_mask.values[i];
        // Translates plane labels to facade bytes: 1 stays 1, 0 becomes 2, and anything else, such
        // as LABEL_NONE, becomes 0.
        const unsigned char l_expected = m == LABEL_FOREGROUND ? 1 : m == LABEL_BACKGROUND ? 2 : 0;
        l_bSame = l_bSame && l_result[i] == l_expected;
    }
    check(l_bSame, "the facade's bytes are the segmentation object's mask");

    // The plain route gives the same mask.
    auto l_plain = std::make_unique<CSemiAutImgSeg>();
    // The route is chosen before pre_segment, since that is the call that builds the mask cache or
    // does without it.
    l_plain->setRoute(Route::PLAIN);
    l_plain->pre_segment(ROWS, COLUMNS, rgb.data(), nullptr);
    Plane l_plainMask(LABEL_BACKGROUND);
    l_plain->getMask(l_scribbles.get(), l_plainMask.get());
    check(l_plain->route() == Route::PLAIN && !l_plain->hasMaskCache(), "the plain route builds no mask cache");
    check(l_plainMask.values == l_mask.values, "both routes give the same mask");

    // The engine and a tree of the program's own give the segmentation object's tree.
    M_RSST l_engine;
    CBinaryTree l_tree;
    S_CImageStorage l_image;
    l_image.copyFrom(&l_seg->m_image, CM_RGB);
    l_engine.processFrame(l_image, l_tree);
    // Each merge adds one inner node, so n leaves end in 2n - 1 nodes under a single root. The
    // tree's own leaf count is used because a pixel may have no leaf.
    check(l_tree.m_iNumberOfNodes == 2 * l_tree.m_iNumberOfLeaves - 1, "processFrame builds a complete tree");
    check(sameTree(l_tree, l_seg->m_tree), "the engine gives the segmentation object's tree");

    // The refined mode from the program's own object gives the segmentation object's refined mask.
    CRefinedSegmentation l_own;
    // Needs the tree finished by processFrame above, and the same image it was built from.
    l_own.build(l_tree, l_image);
    check(l_own.isBuilt() && l_own.regions() > 0 && l_own.bytes() > 0, "the refined partition is built");
    Plane l_ownMask(99);
    l_own.getMask(l_scribbles.get(), l_ownMask.get());
    l_seg->getRefinedMask(l_scribbles.get(), l_refined.get());
    check(l_ownMask.values == l_refined.values, "a refined segmentation of the same tree gives the same mask");
    bool l_bDecided = true;
    // The plane started at 99, so this also catches pixels that getRefinedMask did not write.
    for (const int v : l_refined.values) l_bDecided = l_bDecided && (v == LABEL_FOREGROUND || v == LABEL_BACKGROUND);
    check(l_bDecided && l_refined.rows[20][50] == LABEL_FOREGROUND && l_refined.rows[20][10] == LABEL_BACKGROUND,
          "the refined mask decides every pixel and keeps the scribbles");
}

void progressAcrossTheBoundary(const std::vector<unsigned char>& rgb) {
    auto l_seg = std::make_unique<CSemiAutImgSeg>();
    Recorder l_recorder;
    l_seg->pre_segment(ROWS, COLUMNS, rgb.data(), &l_recorder);
    check(l_recorder.calls > 1 && l_recorder.last == 1.0, "the listener hears the progress up to 1");

    auto l_cancelled = std::make_unique<CSemiAutImgSeg>();
    Stopper l_stopper;
    bool l_bCaught = false;
    try {
        // The listener returns false at the first fraction of 0.5 or more. If the call returned
        // normally instead, l_bCaught would stay false and the check below would fail.
        l_cancelled->pre_segment(ROWS, COLUMNS, rgb.data(), &l_stopper);
    } catch (const CancelledError&) {
        l_bCaught = true;
    }
    check(l_bCaught && l_stopper.heard >= 0.5, "a listener's stop arrives as CancelledError");

    // The computing side, driven by the program itself.
    Recorder l_heard;
    ProgressMeter l_meter(&l_heard);
    // The three meter calls are expected to reach the listener twice, the last time with exactly
    // 1.0.
    l_meter.beginStep(0.5);
    l_meter.report(1.0);
    l_meter.complete();
    check(l_heard.last == 1.0 && l_heard.calls == 2, "the meter reports each step and the end");
}

void storageAndFaults() {
    S_ImageStorage l_plane(2, 3, PT_FLOAT);
    l_plane.getFloatArray()[1][2] = 300.9f;
    S_ImageStorage l_bytes;
    l_bytes.copyFrom(&l_plane, PT_UCHAR);
    // 300.9 truncates to 300, which is 256 + 44, so the low byte is 44. The conversion wraps and
    // does not clamp to 255.
    check(l_bytes.getUCharArray()[1][2] == 44, "a float converts to the low byte of its truncation");
    int l_iValue = 0;
    l_plane.readPixel(1, 2, l_iValue);
    check(l_iValue == 300, "readPixel converts to the asked type");

    S_CImageStorage l_colour(2, 2, CM_YUV);
    RgbPixel l_grey;
    l_grey.r = l_grey.g = l_grey.b = 128;
    l_colour.writePixelRgb(0, 1, l_grey);
    YuvPixel l_yuv;
    l_colour.readPixelYuv(0, 1, l_yuv);
    // Equal red, green and blue leave no colour difference, and 128 is the zero point of chroma
    // stored in a byte.
    check(l_yuv.u == 128 && l_yuv.v == 128, "grey has no chroma in YUV");

    S_RegionStorage l_regions(4, 4);
    // The new region already holds (1, 1), so adding (1, 2) brings it to two pels while the
    // registry still counts one region.
    E_RegionInfo* l_pRegion = l_regions.newRegion(1, 1);
    check(l_regions.addPel2Region(l_pRegion, 1, 2) && l_regions.checkIfRegHasPel(l_pRegion, 1, 2) &&
              l_pRegion->m_iNumberOfPels == 2 && l_regions.m_iNumberOfRegions == 1,
          "a region holds the pels added to it");

    bool l_bRaised = false;
    try {
        // Valid coordinates of the 4 x 4 map run from 0 to 3.
        l_regions.newRegion(9, 9);
    } catch (const std::runtime_error&) {
        l_bRaised = true;
    }
    check(l_bRaised, "a pel off the map raises std::runtime_error");
    try {
        ErrorMsg("consumer fault");
    } catch (const std::runtime_error& e) {
        check(std::strcmp(e.what(), "consumer fault") == 0, "ErrorMsg raises its text");
    }

    CLUVColorModel l_model;
    l_model.appendColor(3, 50, 1, 2);
    l_model.appendColor(5, 60, 3, 4);
    // The pel counts of the two colours add up, 3 + 5 = 8, and two separate entries make the first
    // and last pointers differ.
    check(l_model.m_uiNumberOfPels == 8 && l_model.m_pFirstColor != l_model.m_pLastColor,
          "the colour model lists its colours");
}

void offlineMapping() {
    // An even number of values: sorted they are 1, 2, 3, 4, 5, 9, so the middle falls between 3
    // and 4. The checks ask only that all ways of computing the median agree exactly, not which
    // value they return.
    const float l_afValues[] = {5.0f, 1.0f, 4.0f, 2.0f, 3.0f, 9.0f};
    auto l_mapping = std::make_unique<CRSSTMapping>();
    const float l_fFast = l_mapping->median(l_afValues, 6);
    l_mapping->m_eRoute = Route::PLAIN;
    const float l_fPlain = l_mapping->median(l_afValues, 6);
    check(l_fFast == l_fPlain && l_fFast == median(l_afValues, 6, Route::PLAIN) && median(l_afValues, 6) == l_fFast,
          "both routes of both medians agree");
    // The mapping is still on the plain route set above when its bins are filled here.
    l_mapping->init3(0.0f, 1.0f, 0.1f, 0.5f, 1.8f, true);
    check(l_mapping->binValue(0) == 0.0f && l_mapping->m_afDoubt[MAPPING_BINS / 2] > 0.9f,
          "the mapping's doubt peaks at its threshold");
}

}  // namespace

// The parts share only the image, which stays const, and the failure count. An exception that no
// part catches ends the program before the summary line.
int main() {
    const std::vector<unsigned char> l_rgb = image();
    segmentationObjectAndFacade(l_rgb);
    progressAcrossTheBoundary(l_rgb);
    storageAndFaults();
    offlineMapping();
    std::printf("bptsegment %s below the facade: %s\n", LibraryVersion(), g_failures == 0 ? "ok" : "FAILED");
    return g_failures == 0 ? 0 : 1;
}

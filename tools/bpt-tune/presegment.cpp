/*
 * Takes a photo through the engine in one of two ways. presegment() leaves the whole run to
 * processFrame(), while prepareFrame(), stage one, startStageTwo() and single merges take the same
 * road in steps, so that a caller can stop at a chosen partition. Both ways work on the caller's
 * Frame, whose engine keeps a pointer to the tree beside it.
 */
#include "presegment.h"

#include <cstdio>

#include "workdir.h"

namespace bpt_tune {

namespace {

void checkSize(const Photo& photo) {
    if (photo.m_iRows <= 4 || photo.m_iColumns <= 4)
        throw FileError("photo " + photo.m_path + " is too small to segment (" + std::to_string(photo.m_iColumns) +
                        " x " + std::to_string(photo.m_iRows) + ", at least 5 x 5 needed)");
}

// Says so on standard output whenever the planes are smoothed: the partition that follows is
// not the library's default pre-segmentation.
void noteBlur(const PresegmentOptions& options) {
    if (options.m_bBlur)
        std::printf(
            "note: --blur smooths the L*u*v* planes before the region graph: this is not the default "
            "pre-segmentation\n");
}

// Columns come first, so the size reads as width x height.
std::string describe(const Photo& photo) {
    return "pre-segmenting " + photo.m_path + " (" + std::to_string(photo.m_iColumns) + " x " +
           std::to_string(photo.m_iRows) + ")";
}

}  // namespace

PresegmentOptions presegmentOptions(const CommandLine& commandLine) {
    PresegmentOptions l_options;
    l_options.m_bBlur = commandLine.has("--blur");
    return l_options;
}

void prepareFrame(const Photo& photo, const PresegmentOptions& options, Frame& frame) {
    checkSize(photo);
    noteBlur(options);
    fillStorage(photo, frame.m_image);
    M_RSST& R = frame.m_rsst;
    R.convertInput2LUV(&frame.m_image);
    // Has to follow the conversion, which fills the planes it smooths, and precede the region
    // graph built from them.
    if (options.m_bBlur) R.gaussianBlur();
    R.setSizeDependentParameters();
    R.m_pLinkCost = &M_RSST::linkCost_ColorAndSize;
    R.m_pJointProperties = &M_RSST::jointProperties_ColorMean;
    R.m_pTree = &frame.m_tree;
    frame.m_tree.allocateTree(R.m_sHeight * R.m_sWidth);
}

void presegment(const Photo& photo, const PresegmentOptions& options, Frame& frame) {
    checkSize(photo);
    noteBlur(options);
    const Progress l_progress(describe(photo));
    fillStorage(photo, frame.m_image);
    // Here the blur is passed as a flag for processFrame() to act on, where prepareFrame() calls
    // gaussianBlur() itself.
    frame.m_rsst.m_bBlurInput = options.m_bBlur;
    frame.m_rsst.processFrame(frame.m_image, frame.m_tree);
}

// Both function pointers are changed before the costs are recalculated. Otherwise the links would
// keep their stage-one costs, and the first merges would be chosen by them.
void startStageTwo(M_RSST& R) {
    R.rsst_prepareStageTwo();
    R.m_pLinkCost = &M_RSST::linkCost_TBM;
    R.m_pJointProperties = &M_RSST::jointProperties_ColortAndContour;
    R.rsst_recalculateCosts();
}

void presegmentDownTo(const Photo& photo, const PresegmentOptions& options, unsigned regions, Frame& frame) {
    prepareFrame(photo, options, frame);
    M_RSST& R = frame.m_rsst;
    R.rsst_initAndMergeStageOne(&frame.m_tree, INITREGNUM);
    startStageTwo(R);
    while (R.nreg > regions) R.rsst_mergeCheapestLink();
}

}  // namespace bpt_tune

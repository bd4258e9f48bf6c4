#include "presegment.h"

#include "workdir.h"

namespace bpt_tune {

namespace {

void checkSize(const Photo& photo) {
    if (photo.m_iRows <= 4 || photo.m_iColumns <= 4)
        throw FileError("photo " + photo.m_path + " is too small to segment (" + std::to_string(photo.m_iColumns) +
                        " x " + std::to_string(photo.m_iRows) + ", at least 5 x 5 needed)");
}

void refuseBlur(const PresegmentOptions& options) {
    if (options.m_bBlur) throw UsageError("--blur is not available in this build");
}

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
    refuseBlur(options);
    fillStorage(photo, frame.m_image);
    M_RSST& R = frame.m_rsst;
    R.convertInput2LUV(&frame.m_image);
    R.setSizeDependentParameters();
    R.m_pLinkCost = &M_RSST::linkCost_ColorAndSize;
    R.m_pJointProperties = &M_RSST::jointProperties_ColorMean;
    R.m_pTree = &frame.m_tree;
    frame.m_tree.allocateTree(R.m_sHeight * R.m_sWidth);
}

void presegment(const Photo& photo, const PresegmentOptions& options, Frame& frame) {
    checkSize(photo);
    refuseBlur(options);
    const Progress l_progress(describe(photo));
    fillStorage(photo, frame.m_image);
    frame.m_rsst.processFrame(frame.m_image, frame.m_tree);
}

}  // namespace bpt_tune

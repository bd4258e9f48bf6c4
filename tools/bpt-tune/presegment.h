#ifndef BPT_TUNE_PRESEGMENT_H
#define BPT_TUNE_PRESEGMENT_H

// bpt-tune's pre-segmentation, whole or down to a number of regions, and its --blur option. Used by
// the regions, measures and dump subcommands.
#include "commandline.h"
#include "photo.h"
#include "rsst/m_rsst.h"
#include "storage/s_cimagestorage.h"
#include "tree/cbinarytree.h"

namespace bpt_tune {

// Options of the subcommands that pre-segment a photo, read from their command line by
// presegmentOptions().
struct PresegmentOptions {
    // Smooth the L*u*v* planes between the input conversion and the region graph ("--blur"),
    // with M_RSST::gaussianBlur. The partition is then not the default one, and the functions
    // below say so on standard output.
    bool m_bBlur = false;
};

// The help line of "--blur" for the subcommands that declare it.
constexpr const char* BLUR_HELP = "smooth the L*u*v* planes before the region graph (not the default pre-segmentation)";

// Reads the options above from a command line that declared them (an undeclared one stays off).
PresegmentOptions presegmentOptions(const CommandLine& commandLine);

// A photo inside the engine: its colour storage, the engine and the partition tree.
struct Frame {
    S_CImageStorage m_image;
    M_RSST m_rsst;
    CBinaryTree m_tree;
};

// Everything the pipeline does before the region graph: the colour storage, the L*u*v* planes,
// the size-dependent parameters, the stage-one functions and the tree. Throws FileError for a
// photo the engine refuses (4 or fewer rows or columns).
void prepareFrame(const Photo& photo, const PresegmentOptions& options, Frame& frame);

// The whole pre-segmentation, as the segmentation object runs it: afterwards the tree and the
// stage-two statistics of the engine are those of processFrame. Notes its progress on standard
// error when it takes more than a second.
void presegment(const Photo& photo, const PresegmentOptions& options, Frame& frame);

// The start of stage two on the current partition of at most INITREGNUM regions: colour models,
// contours (curvatures included), the stage-two functions and the costs they give.
void startStageTwo(M_RSST& R);

// The pre-segmentation up to the partition of stage two with `regions` regions (at most
// INITREGNUM; a frame of fewer pixels starts stage two with one region a pixel), whose colour
// models and contours, curvatures included, stay alive for the engine's operations on them. The
// merges are those of presegment().
void presegmentDownTo(const Photo& photo, const PresegmentOptions& options, unsigned regions, Frame& frame);

}  // namespace bpt_tune

#endif

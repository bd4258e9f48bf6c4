#ifndef BPT_TUNE_PRESEGMENT_H
#define BPT_TUNE_PRESEGMENT_H

#include "commandline.h"
#include "photo.h"
#include "rsst/m_rsst.h"
#include "storage/s_cimagestorage.h"
#include "tree/cbinarytree.h"

namespace bpt_tune {

// Options of the subcommands that pre-segment a photo, read from their command line by
// presegmentOptions().
struct PresegmentOptions {
    // Smooth the L*u*v* planes between the input conversion and the region graph ("--blur").
    bool m_bBlur = false;
};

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

}  // namespace bpt_tune

#endif

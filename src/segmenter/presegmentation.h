#ifndef BPT_SEGMENTER_PRESEGMENTATION_H
#define BPT_SEGMENTER_PRESEGMENTATION_H

// PresegmentationError, what BptSegmenter raises when a pre-segmentation file cannot be written,
// read or used for the photo at hand (#include <bptsegment/segmenter/presegmentation.h>; the
// facade's header includes it). The file's layout is in docs/PRESEGMENTATION.md.
#include <stdexcept>
#include <string>

#include "common/export.h"

// The message names the file and the reason: "pre-segmentation file PATH: REASON".
class BPT_API PresegmentationError : public std::runtime_error {
public:
    enum class Reason {
        Unreadable,      // the file cannot be opened or read
        Unwritable,      // the file or its temporary neighbour cannot be written or renamed
        NotAFile,        // no pre-segmentation file: the first bytes are not its magic number
        FormatVersion,   // a layout this library does not read
        LibraryVersion,  // written by another version of the library, whose trees may differ
        Truncated,       // shorter than its header says
        Length,          // longer than its header says, or a length beyond what the image allows
        Checksum,        // the closing CRC-32 does not match: a byte changed
        ImageSize,       // of an image of another size
        Pixels,          // of another photo of the same size: the pixels' SHA-256 differs
        Tree,            // the tree it holds is no partition tree of the image
        NoImage,         // nothing to save: no init has succeeded
    };
    PresegmentationError(Reason reason, const std::string& message);
    Reason reason() const { return m_eReason; }

private:
    Reason m_eReason;
};

#endif

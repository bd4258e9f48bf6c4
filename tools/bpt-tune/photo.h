#ifndef BPT_TUNE_PHOTO_H
#define BPT_TUNE_PHOTO_H

// bpt-tune's photo reader (PNG, JPEG or binary PPM) and the fill of the engine's colour storage.
// Used by the subcommands that take a PHOTO.
#include <string>
#include <vector>

#include "storage/s_cimagestorage.h"

namespace bpt_tune {

// A photo as 8-bit RGB, three bytes a pixel, row after row.
struct Photo {
    std::string m_path;
    int m_iRows = 0;
    int m_iColumns = 0;
    std::vector<unsigned char> m_rgb;
};

// Reads a PNG, JPEG or binary PPM file; throws FileError when it cannot be read or is larger
// than the engine's 32767 x 32767.
Photo readPhoto(const std::string& path);

// Fills a colour storage as the segmentation object does: x is the image row, y the column.
void fillStorage(const Photo& photo, S_CImageStorage& storage);

}  // namespace bpt_tune

#endif

#ifndef BPT_SEGMENTER_PRESEGFILE_PRESEGMENTATIONFILE_H
#define BPT_SEGMENTER_PRESEGFILE_PRESEGMENTATIONFILE_H

// The pre-segmentation file: a partition tree with the size and SHA-256 of the photo it belongs
// to, the versions that wrote it and a closing CRC-32 (docs/PRESEGMENTATION.md). Written and read
// by BptSegmenter; the reader trusts nothing in the bytes and allocates only what the size of the
// caller's image allows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "segmenter/presegfile/sha256.h"
#include "segmenter/presegmentation.h"
#include "tree/cbinarytree.h"

namespace bpt::presegfile {

// The layout this code writes and the only one it reads.
constexpr std::uint32_t FORMAT_VERSION = 1;
// Bytes before the tree's payload, and the CRC-32 after it.
constexpr std::size_t HEADER_BYTES = 84;
constexpr std::size_t TRAILER_BYTES = 4;

// The image a file is written for or checked against: rows x columns, RGB row after row.
struct SImage {
    int rows = 0;
    int columns = 0;
    Sha256Digest pixels{};  // sha256 of the 3 x rows x columns bytes
};

// The hash of the pixels as the file records it (route: Sha256's).
Sha256Digest hashPixels(const unsigned char* rgb, int rows, int columns, Route route = Route::FAST);

// Leaves the engine builds for an image: one per pixel of the frame cut to even extents, none
// for images of 4 or fewer rows or columns.
int leavesOfImage(int rows, int columns);

// The file's bytes for a complete tree of image (or for the empty tree of a tiny image).
// Raises PresegmentationError (Tree, for the file name) for a tree that is not one the engine
// builds for it.
std::vector<std::uint8_t> encode(const CBinaryTree& tree, const SImage& image, const std::string& name);

// The largest file a tree of image can take; a reader reads no more.
std::size_t maximumFileBytes(const SImage& image);

// Checks the bytes of a file against image and, when tree is not null, writes the tree into it
// (allocated anew; the nodes are written on up to threads threads). name is the file's name for
// the messages. Raises PresegmentationError for anything that does not fit, before touching tree.
void decode(const std::uint8_t* data, std::size_t size, const SImage& image, CBinaryTree* tree, const std::string& name,
            int threads = 1);

// The file's bytes, at most maxBytes of them (more raise Length without reading them).
std::vector<std::uint8_t> readFile(const std::string& path, std::size_t maxBytes);

// Writes bytes under path through bpt::files::writeAtomically (common/atomicfile.h): a temporary
// file in the same folder, forced to the disk and renamed over path, so that a reader never sees
// a half-written file under the final name; a link or anything but a regular file at path is
// refused. Raises PresegmentationError (Unwritable) with the reason.
void writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes);

// "pre-segmentation file NAME: REASON".
[[noreturn]] void fail(PresegmentationError::Reason reason, const std::string& name, const std::string& what);

}  // namespace bpt::presegfile

#endif

// libFuzzer target for the pre-segmentation file reader: any bytes, read as the file of a small
// image (1 to 24 rows and columns), must either be refused with a PresegmentationError, leaving
// the tree it was to fill as it was, or give a partition tree on which pre-segmentation finishes
// and both modes segment: result codes 0 to 2, scribbled pixels with a leaf keep their label.
// Nothing may read or allocate beyond what the image allows (ASan, and libFuzzer's malloc limit).
//
// Input layout: byte 0 width - 1 (mod 24), byte 1 height - 1 (mod 24), byte 2 flags, byte 3 the
// seed of the image's pixels (flat blocks with noise), then the file. The flags mend what a
// mutation can hardly find by itself, so that the fuzzer reaches the tree: bit 0 writes the
// image's size and pixel hash into the header, bit 1 the payload's length as the bytes give it,
// bit 2 the closing CRC-32 (after the other two).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "interactive/csemiautimgseg.h"
#include "segmenter/presegfile/presegmentationfile.h"
#include "test_support.h"

namespace file = bpt::presegfile;

namespace {

constexpr int MAX_SIDE = 24;
constexpr std::size_t PREFIX = 4;
constexpr std::size_t AT_ROWS = 28, AT_COLUMNS = 32, AT_PIXELS = 36, AT_PAYLOAD = 76;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

std::vector<unsigned char> pixels(int width, int height, std::uint8_t seed) {
    std::vector<unsigned char> l_rgb(static_cast<std::size_t>(3) * width * height);
    unsigned l_state = seed;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            l_state = l_state * 1664525u + 1013904223u;
            const int l_iBlock = (r / 4 + c / 5 + seed) % 3;
            for (int k = 0; k < 3; ++k)
                l_rgb[3 * (static_cast<std::size_t>(r) * width + c) + k] =
                    static_cast<unsigned char>(60 * l_iBlock + 40 * k + (l_state >> 29));
        }
    }
    return l_rgb;
}

void putU32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < PREFIX) return 0;
    const int width = 1 + data[0] % MAX_SIDE, height = 1 + data[1] % MAX_SIDE;
    const std::uint8_t l_flags = data[2];
    const std::vector<unsigned char> l_rgb = pixels(width, height, data[3]);
    const file::SImage l_image{height, width, file::hashPixels(l_rgb.data(), height, width)};
    std::vector<std::uint8_t> l_file(data + PREFIX, data + size);
    if ((l_flags & 1) && l_file.size() >= AT_PIXELS + 32) {
        putU32(&l_file[AT_ROWS], static_cast<std::uint32_t>(height));
        putU32(&l_file[AT_COLUMNS], static_cast<std::uint32_t>(width));
        std::memcpy(&l_file[AT_PIXELS], l_image.pixels.data(), l_image.pixels.size());
    }
    if ((l_flags & 2) && l_file.size() >= file::HEADER_BYTES + file::TRAILER_BYTES) {
        const std::uint64_t l_uiPayload = l_file.size() - file::HEADER_BYTES - file::TRAILER_BYTES;
        for (int i = 0; i < 8; ++i) l_file[AT_PAYLOAD + i] = static_cast<std::uint8_t>(l_uiPayload >> (8 * i));
    }
    if ((l_flags & 4) && l_file.size() >= file::TRAILER_BYTES)
        putU32(&l_file[l_file.size() - file::TRAILER_BYTES],
               file::crc32(l_file.data(), l_file.size() - file::TRAILER_BYTES));

    auto l_pSeg = std::make_unique<CSemiAutImgSeg>();
    l_pSeg->setThreads(1);
    CBinaryTree& l_tree = l_pSeg->m_tree;
    try {
        file::decode(l_file.data(), l_file.size(), l_image, &l_tree, "fuzz");
    } catch (const PresegmentationError&) {
        if (l_tree.m_pNodes != nullptr || l_tree.m_iNumberOfNodes != 0) fail("a refused file changed the tree");
        return 0;
    }
    const int n = file::leavesOfImage(height, width);
    if (l_tree.m_iNumberOfLeaves != n || l_tree.m_iNumberOfNodes != (n > 0 ? 2 * n - 1 : 0))
        fail("an accepted tree of the wrong size");
    l_pSeg->pre_segmentWithTree(height, width, l_rgb.data(), nullptr);

    // Foreground on the first frame row, background on the last, as int planes [row][column].
    IntPlane l_scribbles(height, width, LABEL_NONE), l_mask(height, width, 0), l_refined(height, width, 0);
    for (int c = 0; c < (width & ~1); ++c) {
        l_scribbles.rows[0][c] = LABEL_FOREGROUND;
        if ((height & ~1) > 1) l_scribbles.rows[(height & ~1) - 1][c] = LABEL_BACKGROUND;
    }
    try {
        l_pSeg->getMask(l_scribbles.rowArray(), l_mask.rowArray());
    } catch (const std::runtime_error&) {
        return 0;  // too many zones, which a hostile tree may give: the plain error of segment
    }
    l_pSeg->getRefinedMask(l_scribbles.rowArray(), l_refined.rowArray());
    for (int r = 0; r < (height & ~1) && n > 0; ++r) {
        for (int c = 0; c < (width & ~1); ++c) {
            const int l_iMask = l_mask.rows[r][c], l_iRefined = l_refined.rows[r][c];
            if (l_iMask < LABEL_NONE || l_iMask > LABEL_FOREGROUND) fail("a mask value outside -1..1");
            if (l_iRefined != LABEL_FOREGROUND && l_iRefined != LABEL_BACKGROUND) fail("refined: a pixel undecided");
            const int l_iScribble = l_scribbles.rows[r][c];
            if (l_iScribble != LABEL_NONE && (l_iMask != l_iScribble || l_iRefined != l_iScribble))
                fail("a scribbled pixel lost its label");
        }
    }
    return 0;
}

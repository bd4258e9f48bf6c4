/*
 * Maps a photo onto a coarser grid of boxes and carries colours, scribbles and mask codes between
 * the two. The constructor works out where each band of columns and rows starts, and the scaling
 * methods take their boxes from these tables, so scaling down and scaling up agree on which pixels
 * belong together. Photo colours and scribbles go down to preview size, and a preview mask comes
 * back up through scaleUp. decideAlongTheCut then refines that enlarged mask in place, so it has
 * to run after scaleUp. The caller owns the buffers and must size them, as no method checks them.
 */
#include "python/previewscale.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace bpt {

namespace {

constexpr unsigned char FOREGROUND = 1;
constexpr unsigned char BACKGROUND = 2;
// Being zero, this code lets the scribble loops test eight pixels with a single comparison.
constexpr unsigned char UNDECIDED = 0;

// The nearest whole number, halves upwards: Java's Math.round for the positive values here.
double roundHalfUp(double value) {
    // Comparing the fraction avoids floor(value + 0.5), where the addition itself can round up:
    // 0.49999999999999994 + 0.5 gives 1.0, while this returns 0.
    const double l_dFloor = std::floor(value);
    return value - l_dFloor >= 0.5 ? l_dFloor + 1.0 : l_dFloor;
}

// Band i begins at i * extent / boxes rounded down, and the extra last entry is the extent itself.
// An extent of 10 in 4 boxes gives 0, 2, 5, 7, 10, so bands of 2, 3, 2 and 3. The product is
// formed in 64 bits because it can exceed an int. boxes must not be 0.
std::vector<int> starts(int extent, int boxes) {
    std::vector<int> l_aiStart(static_cast<std::size_t>(boxes) + 1);
    for (int i = 0; i <= boxes; ++i) l_aiStart[i] = static_cast<int>(static_cast<std::int64_t>(i) * extent / boxes);
    return l_aiStart;
}

// Inverts starts(): the bounds 0, 2, 5, 7, 10 become 0, 0, 1, 1, 1, 2, 2, 3, 3, 3.
std::vector<int> boxes(const std::vector<int>& start, int extent) {
    std::vector<int> l_aiBox(static_cast<std::size_t>(extent));
    for (std::size_t i = 0; i + 1 < start.size(); ++i) {
        for (int p = start[i]; p < start[i + 1]; ++p) l_aiBox[p] = static_cast<int>(i);
    }
    return l_aiBox;
}

}  // namespace

// Each preview extent must lie between 1 and the photo's extent, otherwise bands come out empty
// and scaleDown has no pixels to average. The box tables read the start tables, so the start
// members must stay declared before them in the class.
PreviewScale::PreviewScale(int width, int height, int previewWidth, int previewHeight)
    : m_iWidth(width),
      m_iHeight(height),
      m_iPreviewWidth(previewWidth),
      m_iPreviewHeight(previewHeight),
      m_aiColumnStart(starts(width, previewWidth)),
      m_aiRowStart(starts(height, previewHeight)),
      m_aiColumnBox(boxes(m_aiColumnStart, width)),
      m_aiRowBox(boxes(m_aiRowStart, height)) {}

// Divides both sides by the square root of the pixel ratio, which keeps the proportions. For 4000
// x 3000 and a target of 131072 the factor is about 9.568, giving 418 x 314, or 131252 pixels.
std::optional<PreviewScale> PreviewScale::of(int width, int height, std::int64_t previewPixels) {
    const double l_dPixels = static_cast<double>(width) * height;
    const double l_dTarget = static_cast<double>(previewPixels);
    if (l_dPixels <= MIN_REDUCTION * l_dTarget) return std::nullopt;
    const double l_dFactor = std::sqrt(l_dPixels / l_dTarget);
    // The clamp to 1 and the photo's own side keeps every band at one pixel or more.
    const int l_iWidth = static_cast<int>(std::min<double>(width, std::max(1.0, roundHalfUp(width / l_dFactor))));
    const int l_iHeight = static_cast<int>(std::min<double>(height, std::max(1.0, roundHalfUp(height / l_dFactor))));
    // Very long photos end here: 40000 x 20 with a target of 131072 would be only 8 rows high.
    if (l_iWidth < MIN_EXTENT || l_iHeight < MIN_EXTENT) return std::nullopt;
    return PreviewScale(width, height, l_iWidth, l_iHeight);
}

// Beyond the large-photo limit the target falls with the square root of the size: 2048 x 2048
// gives 92682. At four times the limit, such as 4096 x 2048, it reaches the lower bound of 65536
// and stays there for larger photos.
int PreviewScale::defaultPixels(int width, int height) {
    const std::int64_t l_iPixels = static_cast<std::int64_t>(width) * height;
    if (l_iPixels <= LARGE_PHOTO_PIXELS) return DEFAULT_PIXELS;
    const double l_dShrunk =
        DEFAULT_PIXELS * std::sqrt(static_cast<double>(LARGE_PHOTO_PIXELS) / static_cast<double>(l_iPixels));
    return std::max(LEAST_DEFAULT_PIXELS, static_cast<int>(roundHalfUp(l_dShrunk)));
}

// Works through one band of photo rows at a time, adding each row into three running sums per
// preview column, so the photo is read in memory order and only one preview row of sums is held.
void PreviewScale::scaleDown(const unsigned char* rgb, unsigned char* small) const {
    // Box sums stay below 2^31: a box has at most 2048 x 2048 pixels (extents up to 32767 in at
    // least MIN_EXTENT boxes), of at most 255 each.
    std::vector<std::int64_t> l_aiSums(3 * static_cast<std::size_t>(m_iPreviewWidth));
    for (int pr = 0; pr < m_iPreviewHeight; ++pr) {
        // The sums are reused by every band and must start again from zero.
        std::fill(l_aiSums.begin(), l_aiSums.end(), 0);
        for (int r = m_aiRowStart[pr]; r < m_aiRowStart[pr + 1]; ++r) {
            const unsigned char* l_pRow = rgb + 3 * static_cast<std::size_t>(r) * m_iWidth;
            for (int pc = 0; pc < m_iPreviewWidth; ++pc) {
                std::int64_t l_iRed = 0, l_iGreen = 0, l_iBlue = 0;
                for (int c = m_aiColumnStart[pc]; c < m_aiColumnStart[pc + 1]; ++c) {
                    l_iRed += l_pRow[3 * c];
                    l_iGreen += l_pRow[3 * c + 1];
                    l_iBlue += l_pRow[3 * c + 2];
                }
                l_aiSums[3 * pc] += l_iRed;
                l_aiSums[3 * pc + 1] += l_iGreen;
                l_aiSums[3 * pc + 2] += l_iBlue;
            }
        }
        const std::int64_t l_iRows = m_aiRowStart[pr + 1] - m_aiRowStart[pr];
        for (int pc = 0; pc < m_iPreviewWidth; ++pc) {
            const std::int64_t l_iCount = l_iRows * (m_aiColumnStart[pc + 1] - m_aiColumnStart[pc]);
            unsigned char* l_pTo = small + 3 * (static_cast<std::size_t>(pr) * m_iPreviewWidth + pc);
            // Adding half the count before dividing rounds to the nearest value: a sum of 100 over
            // 6 pixels gives 103 / 6 = 17. A box full of 255 still gives 255, so the result fits a
            // byte.
            for (int k = 0; k < 3; ++k)
                l_pTo[k] = static_cast<unsigned char>((l_aiSums[3 * pc + k] + l_iCount / 2) / l_iCount);
        }
    }
}

// Counts the two kinds of scribble separately for each box and compares them at the end. Unmarked
// pixels have no vote, so one foreground pixel in an otherwise empty box makes it foreground.
void PreviewScale::scaleDownScribbles(const unsigned char* scribbles, unsigned char* small) const {
    const std::size_t l_uiBoxes = static_cast<std::size_t>(m_iPreviewWidth) * m_iPreviewHeight;
    std::vector<int> l_aiForeground(l_uiBoxes), l_aiBackground(l_uiBoxes);
    for (int r = 0; r < m_iHeight; ++r) {
        const std::size_t l_uiRow = static_cast<std::size_t>(m_aiRowBox[r]) * m_iPreviewWidth;
        const unsigned char* l_pCodes = scribbles + static_cast<std::size_t>(r) * m_iWidth;
        // Most pixels carry no scribble: eight of them are passed over at once when all are 0.
        int c = 0;
        for (; c + 8 <= m_iWidth; c += 8) {
            std::uint64_t l_uiEight;
            // memcpy allows the read at any alignment, and a test against zero does not depend on
            // byte order.
            std::memcpy(&l_uiEight, l_pCodes + c, sizeof l_uiEight);
            if (l_uiEight == 0) continue;
            for (int k = c; k < c + 8; ++k) {
                if (l_pCodes[k] == FOREGROUND) ++l_aiForeground[l_uiRow + m_aiColumnBox[k]];
                if (l_pCodes[k] == BACKGROUND) ++l_aiBackground[l_uiRow + m_aiColumnBox[k]];
            }
        }
        // Takes the columns left after the last full group of eight: with a width of 21 these are
        // 16 to 20.
        for (; c < m_iWidth; ++c) {
            if (l_pCodes[c] == FOREGROUND) ++l_aiForeground[l_uiRow + m_aiColumnBox[c]];
            if (l_pCodes[c] == BACKGROUND) ++l_aiBackground[l_uiRow + m_aiColumnBox[c]];
        }
    }
    for (std::size_t i = 0; i < l_uiBoxes; ++i) {
        // Equal counts, including none of either kind, leave the box undecided.
        small[i] = l_aiForeground[i] > l_aiBackground[i]   ? FOREGROUND
                   : l_aiBackground[i] > l_aiForeground[i] ? BACKGROUND
                                                           : UNDECIDED;
    }
}

// Fills the first photo row of each band box by box, then copies it to the band's other rows. The
// bands tile the photo, so every byte of codes is written and its earlier content does not matter.
void PreviewScale::scaleUp(const unsigned char* previewCodes, unsigned char* codes) const {
    const std::size_t l_uiWidth = static_cast<std::size_t>(m_iWidth);
    for (int pr = 0; pr < m_iPreviewHeight; ++pr) {
        unsigned char* l_pFirst = codes + static_cast<std::size_t>(m_aiRowStart[pr]) * l_uiWidth;
        for (int pc = 0; pc < m_iPreviewWidth; ++pc) {
            std::fill(l_pFirst + m_aiColumnStart[pc], l_pFirst + m_aiColumnStart[pc + 1],
                      previewCodes[static_cast<std::size_t>(pr) * m_iPreviewWidth + pc]);
        }
        for (int r = m_aiRowStart[pr] + 1; r < m_aiRowStart[pr + 1]; ++r)
            std::memcpy(codes + static_cast<std::size_t>(r) * l_uiWidth, l_pFirst, l_uiWidth);
    }
}

// Works in two passes: the first marks boxes on the cut, the second recolours the pixels of those
// boxes. Labels come from previewCodes and each pixel reads only its own entry of codes, so the
// order in which boxes are handled cannot change the result.
void PreviewScale::decideAlongTheCut(unsigned char* codes, const unsigned char* previewCodes,
                                     const unsigned char* previewRgb, const unsigned char* rgb) const {
    const int pw = m_iPreviewWidth;
    const int ph = m_iPreviewHeight;
    // Must be complete before the second pass, which looks at marks up to two boxes ahead.
    std::vector<char> l_abOnCut(static_cast<std::size_t>(pw) * ph, 0);
    for (int pr = 0; pr < ph; ++pr) {
        for (int pc = 0; pc < pw; ++pc) {
            const unsigned char l_code = previewCodes[pr * pw + pc];
            // Diagonal neighbours count too; the box itself is also compared but can never differ
            // from its own code.
            for (int dr = -1; dr <= 1 && !l_abOnCut[pr * pw + pc]; ++dr) {
                for (int dc = -1; dc <= 1; ++dc) {
                    const int r = pr + dr;
                    const int c = pc + dc;
                    if (r >= 0 && r < ph && c >= 0 && c < pw && previewCodes[r * pw + c] != l_code) {
                        l_abOnCut[pr * pw + pc] = 1;
                        break;
                    }
                }
            }
        }
    }
    // Room for the full window of 5 x 5 boxes.
    int l_aiBoxes[25];
    unsigned char l_aLabels[25];
    for (int pr = 0; pr < ph; ++pr) {
        for (int pc = 0; pc < pw; ++pc) {
            if (!l_abOnCut[pr * pw + pc]) continue;
            int n = 0;
            bool l_bForeground = false;
            bool l_bBackground = false;
            for (int r = std::max(0, pr - 2); r <= std::min(ph - 1, pr + 2); ++r) {
                for (int c = std::max(0, pc - 2); c <= std::min(pw - 1, pc + 2); ++c) {
                    const int b = r * pw + c;
                    // Boxes on the cut are no reference, since their mean colour may blend both
                    // sides.
                    if (l_abOnCut[b]) continue;
                    l_aiBoxes[n] = b;
                    l_aLabels[n] = previewCodes[b];
                    l_bForeground |= l_aLabels[n] == FOREGROUND;
                    l_bBackground |= l_aLabels[n] == BACKGROUND;
                    ++n;
                }
            }
            // With one code only there is nothing to choose between, so the pixels keep what
            // scaleUp gave them.
            if (!l_bForeground || !l_bBackground) continue;
            for (int y = m_aiRowStart[pr]; y < m_aiRowStart[pr + 1]; ++y) {
                for (int x = m_aiColumnStart[pc]; x < m_aiColumnStart[pc + 1]; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y) * m_iWidth + x;
                    const int l_iRed = rgb[3 * at];
                    const int l_iGreen = rgb[3 * at + 1];
                    const int l_iBlue = rgb[3 * at + 2];
                    // The largest possible distance is 3 * 255 * 255 = 195075, so the first
                    // candidate always replaces this.
                    int l_iBest = INT_MAX;
                    unsigned char l_chosen = codes[at];
                    for (int k = 0; k < n; ++k) {
                        const int b = l_aiBoxes[k];
                        const int d0 = l_iRed - previewRgb[3 * b];
                        const int d1 = l_iGreen - previewRgb[3 * b + 1];
                        const int d2 = l_iBlue - previewRgb[3 * b + 2];
                        const int d = d0 * d0 + d1 * d1 + d2 * d2;
                        if (d < l_iBest) {
                            l_iBest = d;
                            l_chosen = l_aLabels[k];
                        } else if (d == l_iBest && l_aLabels[k] != l_chosen) {
                            // When both codes are equally near, the pixel falls back to its own
                            // code, and only a strictly nearer box can change that. With own code
                            // 1 and distances 50 (code 2) and 50 (code 1), the choice goes to 2
                            // and then back to 1.
                            l_chosen = codes[at];
                        }
                    }
                    codes[at] = l_chosen;
                }
            }
        }
    }
}

// Has to follow decideAlongTheCut, which may overwrite scribbled pixels. Rows lie end to end, so
// the whole mask is walked as one run of bytes.
void PreviewScale::keepScribbles(unsigned char* codes, const unsigned char* scribbles) const {
    const std::size_t l_uiPixels = static_cast<std::size_t>(m_iWidth) * m_iHeight;
    std::size_t i = 0;
    for (; i + 8 <= l_uiPixels; i += 8) {
        std::uint64_t l_uiEight;
        std::memcpy(&l_uiEight, scribbles + i, sizeof l_uiEight);
        if (l_uiEight == 0) continue;
        for (std::size_t k = i; k < i + 8; ++k) {
            // Any other scribble value leaves the mask as it is.
            if (scribbles[k] == FOREGROUND || scribbles[k] == BACKGROUND) codes[k] = scribbles[k];
        }
    }
    for (; i < l_uiPixels; ++i) {
        if (scribbles[i] == FOREGROUND || scribbles[i] == BACKGROUND) codes[i] = scribbles[i];
    }
}

// A side of length 1 has no neighbour to copy from and is left alone.
void PreviewScale::fillOddEdges(unsigned char* codes, int width, int height) {
    if (width >= 2 && width % 2 != 0) {
        for (int r = 0; r < height; ++r)
            codes[static_cast<std::size_t>(r) * width + width - 1] =
                codes[static_cast<std::size_t>(r) * width + width - 2];
    }
    // The row comes after the column so that the copied row already has its last pixel filled. In
    // a 5 x 3 mask the corner thus gets the code from row 1, column 3.
    if (height >= 2 && height % 2 != 0) {
        std::memcpy(codes + static_cast<std::size_t>(height - 1) * width,
                    codes + static_cast<std::size_t>(height - 2) * width, static_cast<std::size_t>(width));
    }
}

}  // namespace bpt

#ifndef BPT_PYTHON_PREVIEWSCALE_H
#define BPT_PYTHON_PREVIEWSCALE_H

// The scaled copy of a photo that the Python package's preview pre-segments, and the ways between
// the two; the same boxes, roundings and codes as the image API's preview in Java.
#include <cstdint>
#include <optional>
#include <vector>

namespace bpt {

// Each preview pixel stands for a box of photo pixels; the boxes tile the photo in bands of whole
// rows and columns, and their sides differ by at most one pixel. A preview pixel has the mean
// colour of its box and the scribble that is the more frequent one in it; every photo pixel takes
// the mask code of its box. Byte codes are the facade's: 1 foreground, 2 background, 0 none.
class PreviewScale {
public:
    // A preview is made only when the photo has more than this many times the preview's pixels.
    static constexpr double MIN_REDUCTION = 1.25;
    // A preview narrower or lower than this would say too little; the photo gets none.
    static constexpr int MIN_EXTENT = 16;
    // The default target up to LARGE_PHOTO_PIXELS, then shrinking down to LEAST_DEFAULT_PIXELS.
    static constexpr int DEFAULT_PIXELS = 1 << 17;
    static constexpr std::int64_t LARGE_PHOTO_PIXELS = std::int64_t{1} << 21;
    static constexpr int LEAST_DEFAULT_PIXELS = DEFAULT_PIXELS / 2;

    PreviewScale(int width, int height, int previewWidth, int previewHeight);

    // The scale of a preview of about previewPixels pixels with the photo's proportions, or none
    // when the photo has at most MIN_REDUCTION times that many pixels or the preview would be
    // narrower or lower than MIN_EXTENT.
    static std::optional<PreviewScale> of(int width, int height, std::int64_t previewPixels);

    // The target for a photo when none is set: DEFAULT_PIXELS up to LARGE_PHOTO_PIXELS, then
    // fewer in proportion to the square root of the photo's pixels, at least LEAST_DEFAULT_PIXELS.
    static int defaultPixels(int width, int height);

    int width() const { return m_iWidth; }
    int height() const { return m_iHeight; }
    int previewWidth() const { return m_iPreviewWidth; }
    int previewHeight() const { return m_iPreviewHeight; }

    // The preview's pixels (3 bytes each, RGB), each the rounded mean of its box's.
    void scaleDown(const unsigned char* rgb, unsigned char* small) const;

    // The preview's scribbles: in each box the kind with more pixels there, none on a tie.
    void scaleDownScribbles(const unsigned char* scribbles, unsigned char* small) const;

    // A mask of the photo's size: every pixel the code of its box in the preview's mask.
    void scaleUp(const unsigned char* previewCodes, unsigned char* codes) const;

    // Decides the photo's pixels along the cut of a fully decided preview mask (already scaled up
    // into codes) by their own colours: a box with a neighbour box of the other code is on the
    // cut, and each of its pixels takes the code of the nearest in colour (squared RGB distance,
    // ties keep the code) among the boxes off the cut within two boxes of it, which have the
    // preview's mean colours. A pixel without such boxes of both codes keeps its code.
    void decideAlongTheCut(unsigned char* codes, const unsigned char* previewCodes, const unsigned char* previewRgb,
                           const unsigned char* rgb) const;

    // Gives every pixel scribbled foreground or background that code.
    void keepScribbles(unsigned char* codes, const unsigned char* scribbles) const;

    // An odd last column or row of a mask of width x height takes the codes of its neighbour.
    static void fillOddEdges(unsigned char* codes, int width, int height);

private:
    int m_iWidth;
    int m_iHeight;
    int m_iPreviewWidth;
    int m_iPreviewHeight;
    // First photo column (row) of every preview column (row), and the extent at the end.
    std::vector<int> m_aiColumnStart;
    std::vector<int> m_aiRowStart;
    // Preview column of every photo column, preview row of every photo row.
    std::vector<int> m_aiColumnBox;
    std::vector<int> m_aiRowBox;
};

}  // namespace bpt

#endif

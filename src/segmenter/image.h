#ifndef BPT_SEGMENTER_IMAGE_H
#define BPT_SEGMENTER_IMAGE_H

#include <algorithm>
#include <vector>

// A row-indexed raster: rows[r] points at element 0 of row r, either into the owned pixels or
// into a caller's buffer, which must then outlive the image.
template <typename T>
class Image {
public:
    unsigned int width;
    unsigned int height;
    unsigned int size;
    std::vector<T*> rows;
    std::vector<T> pixels;

    Image(unsigned int w, unsigned int h, bool clear)
        : width(w), height(h), size(w * h), rows(h), pixels(static_cast<std::size_t>(w) * h, T()) {
        if (clear) std::fill(pixels.begin(), pixels.end(), T());
        pointRowsAt(pixels.data());
    }

    Image(unsigned int w, unsigned int h, T* external, bool copy)
        : width(w), height(h), size(w * h), rows(h) {
        if (copy) {
            pixels.assign(external, external + static_cast<std::size_t>(w) * h);
            pointRowsAt(pixels.data());
        } else {
            pointRowsAt(external);
        }
    }

    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    T** rowArray() { return rows.data(); }

private:
    void pointRowsAt(T* base) {
        for (unsigned int r = 0; r < height; ++r) rows[r] = base + static_cast<std::size_t>(r) * width;
    }
};

#endif

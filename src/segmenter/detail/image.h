#ifndef BPT_SEGMENTER_IMAGE_H
#define BPT_SEGMENTER_IMAGE_H

// Image<T>, the row-indexed raster of the facade's label planes and buffer views, with an allocator
// whose fresh memory reads as zeros. Used by BptSegmenter::Impl.
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace bpt::detail {

// Elements of an Image: zeroed by the system rather than written, so that a large plane takes no
// memory until it is written (fresh pages read as zeros), and an element constructed without a
// value is left as the allocation made it.
template <typename T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>&) {}
    T* allocate(std::size_t n) {
        void* const l_pBlock = std::calloc(n, sizeof(T));
        if (l_pBlock == nullptr) throw std::bad_alloc();
        return static_cast<T*>(l_pBlock);
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    template <typename U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const ZeroedAllocator<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const ZeroedAllocator<U>&) const {
        return false;
    }
};

// A row-indexed raster: rows[r] points at element 0 of row r, either into the owned pixels or
// into a caller's buffer, which must then outlive the image.
template <typename T>
class Image {
public:
    unsigned int width;
    unsigned int height;
    unsigned int size;
    std::vector<T*> rows;
    std::vector<T, ZeroedAllocator<T>> pixels;  // zero at first

    // Owned pixels, all zero.
    Image(unsigned int w, unsigned int h)
        : width(w), height(h), size(w * h), rows(h), pixels(static_cast<std::size_t>(w) * h) {
        pointRowsAt(pixels.data());
    }

    Image(unsigned int w, unsigned int h, T* external, bool copy) : width(w), height(h), size(w * h), rows(h) {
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

}  // namespace bpt::detail

#endif

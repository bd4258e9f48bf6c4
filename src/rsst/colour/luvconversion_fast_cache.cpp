#include "rsst/colour/luvconversion_fast_cache.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/parallel.h"
#include "rsst/colour/luvconversion.h"

namespace {

// A slot holds the colour it was filled with, or NONE.
struct ConversionCache {
    static constexpr unsigned BITS = 12;
    static constexpr std::uint32_t NONE = 0xffffffffu;
    struct Slot {
        std::uint32_t colour = NONE;
        double L = 0, u = 0, v = 0;
    };
    std::vector<Slot> slots = std::vector<Slot>(std::size_t{1} << BITS);
    static unsigned slotOf(std::uint32_t colour) { return (colour * 2654435761u) >> (32 - BITS); }
};

// One x of the frame, through the cache.
void convertColumn(const S_CImageStorage& image, short x, short height, double* L, double* U, double* V,
                   ConversionCache& cache) {
    for (short y = 0; y < height; ++y) {
        RgbPixel l_pixel;
        image.readPixelRgb(x, y, l_pixel);
        const std::uint32_t l_uiColour =
            static_cast<std::uint32_t>(l_pixel.r) << 16 | static_cast<std::uint32_t>(l_pixel.g) << 8 | l_pixel.b;
        ConversionCache::Slot& l_slot = cache.slots[ConversionCache::slotOf(l_uiColour)];
        if (l_slot.colour != l_uiColour) {
            bpt::colour::rgbToLuv(l_pixel.r, l_pixel.g, l_pixel.b, l_slot.L, l_slot.u, l_slot.v);
            l_slot.colour = l_uiColour;
        }
        L[y] = l_slot.L;
        U[y] = l_slot.u;
        V[y] = l_slot.v;
    }
}

}  // namespace

void bpt::colour::convertThroughCache(const S_CImageStorage& image, short width, short height, double* const* L,
                                      double* const* U, double* const* V, ProgressMeter& progress, int threads) {
    // Fewer pixels than this a thread are not worth a thread's start.
    constexpr int MINIMUM_PART = 1 << 16;
    const int l_iMinimumColumns = std::max(1, MINIMUM_PART / std::max<int>(1, height));
    bpt::parallelFor(threads, width, l_iMinimumColumns, [&](int first, int end, int part) {
        ConversionCache l_cache;
        for (int x = first; x < end; ++x) {
            convertColumn(image, static_cast<short>(x), height, L[x], U[x], V[x], l_cache);
            if (part == 0) progress.report(static_cast<double>(x + 1) / end);
        }
    });
}

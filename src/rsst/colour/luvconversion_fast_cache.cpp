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

// One x of the frame, through the cache: write(y, slot) for every y.
template <class Write>
void convertColumn(const S_CImageStorage& image, short x, short height, ConversionCache& cache, const Write& write) {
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
        write(y, l_slot);
    }
}

// The x of the frame cut into parts of at least 65536 pixels, each converted with a cache of its
// own; convert(x, cache) for every x, the calling thread's part reporting after each of its x.
template <class Convert>
void convertInParts(short width, short height, ProgressMeter& progress, int threads, const Convert& convert) {
    // Fewer pixels than this a thread are not worth a thread's start.
    constexpr int MINIMUM_PART = 1 << 16;
    const int l_iMinimumColumns = std::max(1, MINIMUM_PART / std::max<int>(1, height));
    bpt::parallelFor(threads, width, l_iMinimumColumns, [&](int first, int end, int part) {
        ConversionCache l_cache;
        for (int x = first; x < end; ++x) {
            convert(static_cast<short>(x), l_cache);
            if (part == 0) progress.report(static_cast<double>(x + 1) / end);
        }
    });
}

}  // namespace

void bpt::colour::convertThroughCache(const S_CImageStorage& image, short width, short height, double* const* L,
                                      double* const* U, double* const* V, ProgressMeter& progress, int threads) {
    convertInParts(width, height, progress, threads, [&](short x, ConversionCache& cache) {
        double *const l_pL = L[x], *const l_pU = U[x], *const l_pV = V[x];
        convertColumn(image, x, height, cache, [&](short y, const ConversionCache::Slot& slot) {
            l_pL[y] = slot.L;
            l_pU[y] = slot.u;
            l_pV[y] = slot.v;
        });
    });
}

void bpt::colour::convertToFloatsThroughCache(const S_CImageStorage& image, short width, short height, float* luv,
                                              ProgressMeter& progress, int threads) {
    convertInParts(width, height, progress, threads, [&](short x, ConversionCache& cache) {
        float* const l_pRow = luv + 3 * static_cast<std::size_t>(x) * static_cast<std::size_t>(height);
        convertColumn(image, x, height, cache, [&](short y, const ConversionCache::Slot& slot) {
            l_pRow[3 * y] = static_cast<float>(slot.L);
            l_pRow[3 * y + 1] = static_cast<float>(slot.u);
            l_pRow[3 * y + 2] = static_cast<float>(slot.v);
        });
    });
}

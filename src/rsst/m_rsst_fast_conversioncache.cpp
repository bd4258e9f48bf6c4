/*
 * Fills the L*u*v* planes pixel by pixel, calling convertRgb2Luv only when the pixel's colour is
 * not already in its slot of a direct-mapped cache that lives for one call.
 */
#include "rsst/m_rsst_fast_conversioncache.h"

#include <cstdint>
#include <vector>

#include "rsst/m_rsst.h"

namespace {

// A slot holds the colour it was filled with, or NONE.
struct ConversionCache {
    static constexpr unsigned BITS = 12;
    // Packed colours fill only 24 bits, so none equals this and an unfilled slot misses.
    static constexpr std::uint32_t NONE = 0xffffffffu;
    struct Slot {
        std::uint32_t colour = NONE;
        double L = 0, u = 0, v = 0;
    };
    std::vector<Slot> slots = std::vector<Slot>(std::size_t{1} << BITS);
    // The product wraps modulo 2^32 and its top 12 bits give an index from 0 to 4095: colour 1
    // goes to slot 2531.
    static unsigned slotOf(std::uint32_t colour) { return (colour * 2654435761u) >> (32 - BITS); }
};

}  // namespace

void rsst_fast::convertThroughCache(const S_CImageStorage& image, short width, short height, double* const* L,
                                    double* const* U, double* const* V) {
    ConversionCache l_cache;
    for (short x = 0; x < width; ++x) {
        for (short y = 0; y < height; ++y) {
            RgbPixel l_pixel;
            image.readPixelRgb(x, y, l_pixel);
            const std::uint32_t l_uiColour = static_cast<std::uint32_t>(l_pixel.r) << 16 |
                                             static_cast<std::uint32_t>(l_pixel.g) << 8 | l_pixel.b;
            ConversionCache::Slot& l_slot = l_cache.slots[ConversionCache::slotOf(l_uiColour)];
            // Colours sharing a slot replace each other; comparing the whole colour makes a
            // collision cost a conversion, not a wrong value.
            if (l_slot.colour != l_uiColour) {
                M_RSST::convertRgb2Luv(l_pixel.r, l_pixel.g, l_pixel.b, l_slot.L, l_slot.u, l_slot.v);
                l_slot.colour = l_uiColour;
            }
            L[x][y] = l_slot.L;
            U[x][y] = l_slot.u;
            V[x][y] = l_slot.v;
        }
    }
}

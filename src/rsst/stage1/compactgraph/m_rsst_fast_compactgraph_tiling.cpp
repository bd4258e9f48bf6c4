// The compact graph's numbering: regions in slots by square tiles of the frame, links by the slot
// they start from, and the way back to the engine's pixel and link record numbers.
#include "rsst/stage1/compactgraph/m_rsst_fast_compactgraph.h"

namespace bpt::compact {

std::size_t Graph::slotCount(std::size_t width, std::size_t height) {
    return ((width + TILE_MASK) >> TILE_BITS) * ((height + TILE_MASK) >> TILE_BITS) << (2 * TILE_BITS);
}

bool Graph::fits(std::size_t width, std::size_t height) {
    // The list arena, with its default room, stays below NO_BLOCK, and the largest link number
    // (below 2 slots + 2) leaves the two flag bits of an entry free.
    const std::size_t l_uiSlots = slotCount(width, height);
    return (l_uiSlots << INITIAL_LIST_CLASS) + 2 * width * height < NO_BLOCK && 2 * l_uiSlots + 2 <= ENTRY_LINK;
}

void Graph::coordinatesOf(std::uint32_t slot, std::size_t& x, std::size_t& y) const {
    const std::size_t l_uiTile = slot >> (2 * TILE_BITS);
    x = (l_uiTile % m_uiTilesX) << TILE_BITS | (slot & TILE_MASK);
    y = (l_uiTile / m_uiTilesX) << TILE_BITS | ((slot >> TILE_BITS) & TILE_MASK);
}

int Graph::pixelOf(int slot) const {
    std::size_t x, y;
    coordinatesOf(m_puiOriginalSlot[slot], x, y);
    return static_cast<int>(y * m_uiWidth + x);
}

// Horizontal links are numbered row by row from 1, vertical ones after them.
std::size_t Graph::recordOf(unsigned link) const {
    if (m_puiOriginalLink != nullptr) link = m_puiOriginalLink[link];
    std::size_t x, y;
    coordinatesOf((link - 1) >> 1, x, y);
    if (((link - 1) & 1) == 0) return y * (m_uiWidth - 1) + x + 1;
    return m_uiHeight * (m_uiWidth - 1) + y * m_uiWidth + x + 1;
}

}  // namespace bpt::compact

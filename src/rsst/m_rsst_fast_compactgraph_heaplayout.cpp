// The compact graph's heap layout: the table of levels (see m_rsst_fast_compactgraph_heaplayout.h).
#include "rsst/m_rsst_fast_compactgraph_heaplayout.h"

namespace rsst_compact {

void HeapLayout::plan(std::size_t lastPosition, bool blocked) {
    // Every level in place: slot = k.
    for (Level& l_level : m_aLevels) l_level = Level{0, 63, 0};
    m_bBlocked = false;
    m_uiEntries = lastPosition + 1;
    const unsigned D = 63 - static_cast<unsigned>(__builtin_clzll(lastPosition | 1));  // the deepest level
    // A heap of a few pages gains nothing from blocks: it needs at least one group of levels
    // above its deepest level.
    if (!blocked || D <= BLOCK_LEVELS) return;
    m_bBlocked = true;
    // The groups end just above the deepest level; the levels left above the first group (one
    // to BLOCK_LEVELS) stay in place in block 0.
    unsigned l_uiFirst = D % BLOCK_LEVELS;
    if (l_uiFirst == 0) l_uiFirst = BLOCK_LEVELS;
    std::size_t l_uiBlocks = 1;
    for (unsigned l_uiTop = l_uiFirst; l_uiTop + BLOCK_LEVELS <= D; l_uiTop += BLOCK_LEVELS) {
        // The owners are the positions of the level above the group, numbered from 2^(top - 1);
        // the offsets wrap around as unsigned values, and so come out right in the sum.
        const std::size_t l_uiOwners = std::size_t{1} << (l_uiTop - 1);
        for (unsigned l_uiDepth = 1; l_uiDepth <= BLOCK_LEVELS; ++l_uiDepth) {
            m_aLevels[l_uiTop + l_uiDepth - 1] =
                Level{((l_uiBlocks - l_uiOwners) << BLOCK_BITS) + (std::uint64_t{1} << l_uiDepth), static_cast<std::uint16_t>(l_uiDepth),
                      static_cast<std::uint16_t>(BLOCK_BITS)};
        }
        l_uiBlocks += l_uiOwners;
    }
    // The deepest level, and any below it (whose positions are never stored), flat after the
    // blocks.
    const std::size_t l_uiFlat = l_uiBlocks << BLOCK_BITS;
    for (unsigned l_uiDepth = D; l_uiDepth < 64; ++l_uiDepth) m_aLevels[l_uiDepth] = Level{l_uiFlat - (std::uint64_t{1} << D), 63, 0};
    m_uiEntries = l_uiFlat + lastPosition - (std::size_t{1} << D) + 1;
    for (unsigned l_uiDepth = 1; l_uiDepth < 64; ++l_uiDepth) {
        const Level& l_level = m_aLevels[l_uiDepth];
        if (l_level.m_uiShift == 63)
            m_aSteps[l_uiDepth] = Step{l_level.m_uiOffset, ~std::uint64_t{0}, 0, 0};
        else if (l_level.m_uiShift == 1)  // k owns the block: offset + (k << 8) + 2k - (k << 1)
            m_aSteps[l_uiDepth] = Step{l_level.m_uiOffset, 0, ~std::uint64_t{0}, 0};
        else
            m_aSteps[l_uiDepth] = Step{0, 0, 0, ~std::uint64_t{0}};
    }
}

}  // namespace rsst_compact

// The compact graph's renumbering, each time half of its live regions are gone.
#include <cstdint>
#include <cstring>

#include "rsst/stage1/compactgraph/m_rsst_fast_compactgraph.h"

namespace bpt::compact {

// Renumbers the live regions and links densely, in the order of their old numbers, and drops the
// removed links from the adjacency lists. Nothing that decides a merge changes: the heap keeps
// its positions and costs, every list keeps the order of its live links, and a removed link only
// ever names an absorbed region and the region listing it, so no stamp it set could matter. The
// live part of the graph then fills far fewer cache lines. Everything moves down in place; the
// old numbers are kept for exportTo.
void Graph::compact() {
    const std::size_t l_uiSlots = m_uiSlots, l_uiLinkRecords = m_uiLinkRecords, R = nreg;
    m_uiCompactAt = R / 2 >= m_uiMinimumCompaction ? static_cast<unsigned>(R / 2) : 0;
    // The stamps start again from 0 afterwards, so their block holds the new region numbers
    // until then.
    std::uint32_t* const l_puiSlotMap = m_puiMark;

    // Regions: every live one moves down to the next free number, never above its own.
    // A renumbering of millions of regions takes long enough for the listener to be due: it
    // hears the last fraction again every 2^15 records, and a cancel waits for the end.
    constexpr std::size_t HEARD_EVERY = (std::size_t{1} << 15) - 1;
    std::size_t r = 0;
    for (std::size_t l_uiSlot = 0; l_uiSlot < l_uiSlots; ++l_uiSlot) {
        if ((l_uiSlot & HEARD_EVERY) == 0) m_rProgress.keepAlive();
        if (m_pColours[l_uiSlot].m_uiSize == 0) continue;
        l_puiSlotMap[l_uiSlot] = static_cast<std::uint32_t>(r);
        m_pColours[r] = m_pColours[l_uiSlot];
        m_pRegions[r] = m_pRegions[l_uiSlot];
        m_puiOriginalSlot[r] = m_puiOriginalSlot[l_uiSlot];
        ++r;
    }
    // Nothing reads a region past the new numbers again: their memory goes back before the
    // link map takes some, while the tree and the pel lists that merging fills grow. (The
    // stamps' block holds the slot map until the links are done.)
    m_colourBlock.releaseFrom(R, sizeof(Colour));
    m_regionBlock.releaseFrom(R, sizeof(Region));
    m_originalSlotBlock.releaseFrom(R, sizeof(std::uint32_t));

    AlignedBlock l_linkMapBlock;
    std::uint32_t* const l_puiLinkMap =
        static_cast<std::uint32_t*>(l_linkMapBlock.allocate(l_uiLinkRecords, sizeof(std::uint32_t)));
    // Until the first renumbering, a link number is its own original.
    const bool l_bFirst = m_puiOriginalLink == nullptr;
    if (l_bFirst) {
        m_puiOriginalLink = static_cast<std::uint32_t*>(
            m_originalLinkBlock.allocate(static_cast<std::size_t>(nlink) + 1, sizeof(std::uint32_t)));
        m_puiOriginalLink[0] = 0;
    }

    // Links: the live ones (those with a heap position) likewise, with their ends renumbered.
    std::uint32_t l_uiNext = 1;
    for (std::size_t l = 1; l < l_uiLinkRecords; ++l) {
        if ((l & HEARD_EVERY) == 0) m_rProgress.keepAlive();
        const unsigned l_uiPos = m_puiHeapPos[l];
        if (l_uiPos == 0) {
            l_puiLinkMap[l] = 0;
            continue;
        }
        const Link l_link = m_pLinks[l];
        l_puiLinkMap[l] = l_uiNext;
        m_pLinks[l_uiNext] =
            Link{static_cast<int>(l_puiSlotMap[l_link.m_iFirst]), static_cast<int>(l_puiSlotMap[l_link.m_iSecond])};
        m_puiHeapPos[l_uiNext] = l_uiPos;
        m_puiOriginalLink[l_uiNext] = l_bFirst ? static_cast<std::uint32_t>(l) : m_puiOriginalLink[l];
        ++l_uiNext;
    }
    l_puiLinkMap[0] = 0;

    std::memset(m_puiMark, 0, R * sizeof(unsigned));
    m_uiMergeStamp = 0;

    // Every list keeps its block and the order of its live links. The blocks lie anywhere in the
    // arena, and the numbers they hold anywhere in the map: both are asked for ahead.
    constexpr std::size_t AHEAD = 16;
    for (std::size_t i = 0; i < R; ++i) {
        if ((i & HEARD_EVERY) == 0) m_rProgress.keepAlive();
        if (i + AHEAD < R) __builtin_prefetch(&m_puiLists[m_pRegions[i + AHEAD].m_uiBegin]);
        if (i + AHEAD / 2 < R) {
            const Region& l_ahead = m_pRegions[i + AHEAD / 2];
            for (std::uint32_t e = 0; e < l_ahead.m_uiLength && e < 8; ++e)
                __builtin_prefetch(&l_puiLinkMap[m_puiLists[l_ahead.m_uiBegin + e] & ENTRY_LINK]);
        }
        Region& l_region = m_pRegions[i];
        // The colour flags stay; the places of a long array are written anew.
        std::uint32_t* const l_puiList = m_puiLists + l_region.m_uiBegin;
        std::uint32_t l_uiKept = 0;
        for (std::uint32_t e = 0; e < l_region.m_uiLength; ++e) {
            const std::uint32_t l_uiEntry = l_puiList[e];
            const std::uint32_t l_uiLink = l_puiLinkMap[l_uiEntry & ENTRY_LINK];
            if (l_uiLink == 0) continue;
            if (keepsPlaces(l_region)) {
                const Link& l_link = m_pLinks[l_uiLink];
                placeOf(l_uiLink, l_link.m_iFirst == static_cast<int>(i) ? 0 : 1) =
                    l_region.m_uiBegin + l_uiKept - l_region.m_uiOrigin;
            }
            l_puiList[l_uiKept++] = l_uiLink | (l_uiEntry & ENTRY_EQUAL);
        }
        l_region.m_uiLength = l_uiKept;
    }
    for (unsigned p = 1; p <= nlink; ++p) {
        if ((p & HEARD_EVERY) == 0) m_rProgress.keepAlive();
        if (p + AHEAD <= nlink) __builtin_prefetch(&l_puiLinkMap[m_pHeap[p + AHEAD].m_uiLink]);
        m_pHeap[p].m_uiLink = l_puiLinkMap[m_pHeap[p].m_uiLink];
    }
    m_uiAheadCount = 0;  // the next merge picks its candidates anew
    m_uiSlots = R;
    m_uiLinkRecords = l_uiNext;
    // Nor a link past the new numbers.
    m_markBlock.releaseFrom(R, sizeof(unsigned));
    m_linkBlock.releaseFrom(l_uiNext, sizeof(Link));
    m_posBlock.releaseFrom(l_uiNext, sizeof(unsigned));
    m_placeBlock.releaseFrom(2 * static_cast<std::size_t>(l_uiNext), sizeof(std::uint32_t));
    m_originalLinkBlock.releaseFrom(l_uiNext, sizeof(std::uint32_t));
}

}  // namespace bpt::compact

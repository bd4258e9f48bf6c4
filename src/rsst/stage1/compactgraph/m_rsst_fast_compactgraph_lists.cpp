// The compact graph's memory: cache-line aligned blocks, and the list arena that holds every
// region's adjacency array in a block of a power-of-two capacity, with a free list per capacity.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/errormsg.h"
#include "common/memory.h"
#include "rsst/m_rsst_blocks.h"
#include "rsst/stage1/compactgraph/m_rsst_fast_compactgraph.h"

namespace bpt::compact {

namespace {

constexpr std::size_t CACHE_LINE = 64;

// The smallest c with 2^c >= capacity, for capacities of at least 2.
unsigned capacityClass(std::uint32_t capacity) { return 32 - static_cast<unsigned>(__builtin_clz(capacity - 1)); }

// Blocks from this size on get pages of their own.
constexpr std::size_t MAPPED_BLOCK = std::size_t{1} << 20;

std::size_t wholeLines(std::size_t count, std::size_t elementSize) {
    bpt::blocks::checkBlockSize(count, elementSize);
    if (count * elementSize > SIZE_MAX - CACHE_LINE)  // rounding up to whole lines must not wrap
        ErrorMsg("M_RSST::rsst_emalloc(n) -> Wrong size: the request does not fit in memory!");
    return (count * elementSize + CACHE_LINE - 1) / CACHE_LINE * CACHE_LINE;
}

}  // namespace

void* AlignedBlock::allocate(std::size_t count, std::size_t elementSize, Fill fill, int threads, ProgressMeter* heard) {
    release();
    const std::size_t l_uiBytes = wholeLines(count, elementSize);
    m_bMapped = l_uiBytes >= MAPPED_BLOCK;
    m_pBlock = bpt::blocks::checkedBlock(m_bMapped ? bpt::memory::mapPages(l_uiBytes)
                                                   : bpt::memory::alignedAllocate(CACHE_LINE, l_uiBytes));
    m_uiBytes = l_uiBytes;
    if (fill == WRITTEN_IN_FULL && heard != nullptr)
        bpt::memory::populateForWriting(m_pBlock, l_uiBytes, threads, [heard] { heard->heartbeat(); });
    else if (fill == WRITTEN_IN_FULL)
        bpt::memory::populateForWriting(m_pBlock, l_uiBytes, threads);
    if (fill == ZEROED && !m_bMapped) std::memset(m_pBlock, 0, l_uiBytes);  // fresh pages are zero
    return m_pBlock;
}

void* AlignedBlock::grow(std::size_t count, std::size_t elementSize) {
    const std::size_t l_uiBytes = wholeLines(count, elementSize);
    if (m_bMapped) {
        m_pBlock = bpt::blocks::checkedBlock(bpt::memory::remapPages(m_pBlock, m_uiBytes, l_uiBytes));
        m_uiBytes = l_uiBytes;
        return m_pBlock;
    }
    AlignedBlock l_grown;
    void* const l_pGrown = l_grown.allocate(count, elementSize, SPARSE);
    std::memcpy(l_pGrown, m_pBlock, std::min(m_uiBytes, l_uiBytes));
    swap(l_grown);
    return m_pBlock;
}

void AlignedBlock::releaseFrom(std::size_t count, std::size_t elementSize) {
    if (!m_bMapped || count * elementSize >= m_uiBytes) return;
    // Cut, not only released: the addresses go back too, so that the graph's blocks reserve about
    // what they hold while the engine's arrays are made for the hand-over.
    bpt::memory::shrinkPages(m_pBlock, m_uiBytes, count * elementSize);
    m_uiBytes = count * elementSize;
}

void AlignedBlock::release() {
    if (m_bMapped)
        bpt::memory::unmapPages(m_pBlock, m_uiBytes);
    else
        bpt::memory::alignedFree(m_pBlock);
    m_pBlock = nullptr;
    m_uiBytes = 0;
    m_bMapped = false;
}

void AlignedBlock::release(ProgressMeter& heard) {
    constexpr std::size_t PIECE = std::size_t{64} << 20;
    while (m_bMapped && m_uiBytes > PIECE) {
        releaseFrom(m_uiBytes - PIECE, 1);
        heard.heartbeat();
    }
    release();
}

void AlignedBlock::swap(AlignedBlock& other) noexcept {
    std::swap(m_pBlock, other.m_pBlock);
    std::swap(m_uiBytes, other.m_uiBytes);
    std::swap(m_bMapped, other.m_bMapped);
}

// Makes room for entries more at the front or the back of a region's list. A list that has to
// move goes to a block that fits it with the new entries, on the side it grows to, and its
// links keep their places: the origin moves with it.
void Graph::makeRoom(Region& region, std::uint32_t entries, bool atFront) {
    const bool l_bBefore = (region.m_uiFrontFirst != 0) == atFront;
    const std::uint32_t l_uiEnd = region.m_uiBegin + region.m_uiLength;
    const std::uint32_t l_uiRoom = l_bBefore ? region.m_uiBegin - region.m_uiBlock
                                             : region.m_uiBlock + (std::uint32_t{1} << region.m_uiClass) - l_uiEnd;
    if (entries <= l_uiRoom) return;
    const std::uint32_t l_uiNeeded = region.m_uiLength + entries;
    const unsigned l_uiClass = std::max(INITIAL_LIST_CLASS, capacityClass(std::max<std::uint32_t>(l_uiNeeded, 2)));
    const std::uint32_t l_uiBlock = allocateList(l_uiClass);
    const std::uint32_t l_uiBegin =
        l_bBefore ? l_uiBlock + (std::uint32_t{1} << l_uiClass) - region.m_uiLength : l_uiBlock;
    std::memcpy(m_puiLists + l_uiBegin, m_puiLists + region.m_uiBegin, region.m_uiLength * sizeof(std::uint32_t));
    freeList(region.m_uiBlock, region.m_uiClass);
    const bool l_bHadPlaces = keepsPlaces(region);
    region.m_uiOrigin += l_uiBegin - region.m_uiBegin;
    region.m_uiBlock = l_uiBlock;
    region.m_uiBegin = l_uiBegin;
    region.m_uiClass = static_cast<std::uint16_t>(l_uiClass);
    if (l_bHadPlaces || !keepsPlaces(region)) return;
    // Long from now on: the places of its entries are written once here.
    const int l_iRegion = static_cast<int>(&region - m_pRegions);
    for (std::uint32_t i = 0; i < region.m_uiLength; ++i) {
        const std::uint32_t l_uiLink = m_puiLists[l_uiBegin + i] & ENTRY_LINK;
        const Link& l_link = m_pLinks[l_uiLink];
        if (l_link.m_iFirst == l_iRegion || l_link.m_iSecond == l_iRegion)
            placeOf(l_uiLink, l_link.m_iFirst == l_iRegion ? 0 : 1) = l_uiBegin + i - region.m_uiOrigin;
    }
}

std::uint32_t Graph::allocateList(unsigned capacityClass) {
    std::uint32_t& l_uiFree = m_auiFreeLists[capacityClass];
    if (l_uiFree != NO_BLOCK) {
        const std::uint32_t l_uiBlock = l_uiFree;
        l_uiFree = m_puiLists[l_uiBlock];
        return l_uiBlock;
    }
    const std::size_t l_uiCapacity = std::size_t{1} << capacityClass;
    if (m_uiListUsed + l_uiCapacity > m_uiListCapacity) {
        const std::size_t l_uiGrown = m_uiListCapacity + m_uiListCapacity / 2 + l_uiCapacity;
        if (l_uiGrown >= NO_BLOCK)
            ErrorMsg("M_RSST::rsst_emalloc(n) -> Wrong size: the request does not fit in memory!");
        m_puiLists = static_cast<std::uint32_t*>(m_listBlock.grow(l_uiGrown, sizeof(std::uint32_t)));
        m_uiListCapacity = l_uiGrown;
    }
    const std::uint32_t l_uiBlock = static_cast<std::uint32_t>(m_uiListUsed);
    m_uiListUsed += l_uiCapacity;
    return l_uiBlock;
}

void Graph::freeList(std::uint32_t offset, unsigned capacityClass) {
    std::uint32_t& l_uiFree = m_auiFreeLists[capacityClass];
    m_puiLists[offset] = l_uiFree;
    l_uiFree = offset;
}

}  // namespace bpt::compact

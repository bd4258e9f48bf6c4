// The compact graph's memory: cache-line aligned blocks, and the list arena that holds every
// region's adjacency array in a block of a power-of-two capacity, with a free list per capacity.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/errormsg.h"
#include "common/memory.h"
#include "rsst/m_rsst_blocks.h"
#include "rsst/m_rsst_fast_compactgraph.h"

namespace rsst_compact {

namespace {

constexpr std::size_t CACHE_LINE = 64;

// The smallest c with 2^c >= capacity, for capacities of at least 2.
unsigned capacityClass(std::uint32_t capacity) {
    return 32 - static_cast<unsigned>(__builtin_clz(capacity - 1));
}

}  // namespace

void* AlignedBlock::allocate(std::size_t count, std::size_t elementSize) {
    release();
    rsst_blocks::checkBlockSize(count, elementSize);
    if (count * elementSize > SIZE_MAX - CACHE_LINE)  // rounding up to whole lines must not wrap
        ErrorMsg("M_RSST::rsst_emalloc(n) -> Wrong size: the request does not fit in memory!");
    const std::size_t l_uiBytes = (count * elementSize + CACHE_LINE - 1) / CACHE_LINE * CACHE_LINE;
    m_pBlock = rsst_blocks::checkedBlock(std::aligned_alloc(CACHE_LINE, l_uiBytes));
    // The graph writes its blocks in full while it is built, all but the list arena's spare room.
    bpt_memory::populateForWriting(m_pBlock, l_uiBytes);
    return m_pBlock;
}

void AlignedBlock::release() {
    std::free(m_pBlock);
    m_pBlock = nullptr;
}

void AlignedBlock::swap(AlignedBlock& other) noexcept { std::swap(m_pBlock, other.m_pBlock); }

void Graph::reserveList(Region& region, std::uint32_t entries) {
    if (entries <= region.m_uiCapacity) return;
    const unsigned l_uiClass = capacityClass(entries);
    const std::uint32_t l_uiBlock = allocateList(l_uiClass);
    std::memcpy(m_puiLists + l_uiBlock, m_puiLists + region.m_uiList, region.m_uiLength * sizeof(std::uint32_t));
    freeList(region.m_uiList, region.m_uiCapacity);
    region.m_uiList = l_uiBlock;
    region.m_uiCapacity = std::uint32_t{1} << l_uiClass;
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
        if (l_uiGrown >= NO_BLOCK) ErrorMsg("M_RSST::rsst_emalloc(n) -> Wrong size: the request does not fit in memory!");
        AlignedBlock l_grown;
        std::uint32_t* const l_puiGrown = static_cast<std::uint32_t*>(l_grown.allocate(l_uiGrown, sizeof(std::uint32_t)));
        std::memcpy(l_puiGrown, m_puiLists, m_uiListUsed * sizeof(std::uint32_t));
        m_listBlock.swap(l_grown);
        m_puiLists = l_puiGrown;
        m_uiListCapacity = l_uiGrown;
    }
    const std::uint32_t l_uiBlock = static_cast<std::uint32_t>(m_uiListUsed);
    m_uiListUsed += l_uiCapacity;
    return l_uiBlock;
}

void Graph::freeList(std::uint32_t offset, std::uint32_t capacity) {
    std::uint32_t& l_uiFree = m_auiFreeLists[capacityClass(capacity)];
    m_puiLists[offset] = l_uiFree;
    l_uiFree = offset;
}

}  // namespace rsst_compact

#ifndef BPT_RSST_M_RSST_FAST_COMPACTGRAPH_HEAPLAYOUT_H
#define BPT_RSST_M_RSST_FAST_COMPACTGRAPH_HEAPLAYOUT_H

// Where the compact graph keeps each position of its link heap. The heap is the same implicit
// binary heap whatever the layout: position k has the children 2k and 2k + 1, and every sift
// compares and moves the same positions. Only the entry a position is stored in differs.
//
// Flat, position k is entry k: a sift down from the root of a photo's heap visits a new page at
// every level below the eighth, and the deepest levels lie far beyond what the TLB maps.
//
// Blocked, the heap is cut into subtrees of seven levels, each stored in a block of 256 entries
// (one 4 KB page of 16-byte entries): below a position p (the block's owner) its two children,
// their four children and so on, down to the 128 positions seven levels below p, at the block's
// entries 2 to 255 in the order of a heap rooted at entry 1 (which, with entry 0, stays unused).
// A sift through seven levels then stays in one page, and two siblings are always neighbours.
// The levels are grouped from the deepest full level up: the few levels above the first group
// keep their own positions in block 0 (entry 0 is the sentinel), and the deepest level, which is
// usually partly filled, is stored flat after the last block, so that no block holds empty
// entries. The entries a blocked heap needs exceed the flat heap's by less than one in a hundred.
//
// The mapping is a table of one record per level: slot = offset + (p << ownerShift) + k - (p <<
// shift) with p = k >> shift, which is offset + k for the levels kept in place and the flat level
// (whose shift leaves p = 0), and the block entry for the others (p the block's owner).
#include <cstddef>
#include <cstdint>

namespace rsst_compact {

class HeapLayout {
public:
    // Levels of a block, and its entries.
    static constexpr unsigned BLOCK_LEVELS = 7;
    static constexpr unsigned BLOCK_BITS = 8;
    static constexpr std::size_t BLOCK_ENTRIES = std::size_t{1} << BLOCK_BITS;

    // Lays out positions 0 to lastPosition, blocked or flat.
    void plan(std::size_t lastPosition, bool blocked);
    bool blocked() const { return m_bBlocked; }
    // Entries the layout takes.
    std::size_t entries() const { return m_uiEntries; }

    // Flat, the branch is always predicted and the position serves as its own address at once.
    std::size_t slotOf(std::size_t k) const {
        if (!m_bBlocked) return k;
        const Level& l_level = m_aLevels[63 - __builtin_clzll(k | 1)];
        const std::size_t p = k >> l_level.m_uiShift;
        return l_level.m_uiOffset + (p << l_level.m_uiOwnerShift) + k - (p << l_level.m_uiShift);
    }
    // The level of position k (the root's is 0).
    static unsigned depthOf(std::size_t k) { return 63 - static_cast<unsigned>(__builtin_clzll(k | 1)); }
    // The slot of position 2k, the first child of position k (in slot s), with childDepth the
    // level of the child: a sift follows the children from slot to slot without the table of
    // levels, in a few operations that depend on nothing but k and s. (2k + 1 is the next slot.)
    std::size_t childSlot(unsigned childDepth, std::size_t k, std::size_t s) const {
        if (!m_bBlocked) return 2 * k;
        const Step& l_step = m_aSteps[childDepth];
        return l_step.m_uiOffset + ((k << BLOCK_BITS) & l_step.m_uiNewBlock) + ((k + k) & l_step.m_uiInPlace) +
               ((s + (s & (BLOCK_ENTRIES - 1))) & l_step.m_uiSameBlock);
    }

private:
    // The fields are of types that no store of the heap's entries or positions can alias, so
    // that a sift need not read the table anew after every store.
    struct Level {
        std::uint64_t m_uiOffset;
        std::uint16_t m_uiShift;
        std::uint16_t m_uiOwnerShift;
    };
    // The way to a level's positions from their parents' slots: in place (offset + 2k), at the
    // top of the blocks that the parents own (offset + 256 k), or in the parent's block (its
    // entry e has the children 2e and 2e + 1, s + (s & 255)); two of the three masks are 0.
    struct Step {
        std::uint64_t m_uiOffset;
        std::uint64_t m_uiInPlace;
        std::uint64_t m_uiNewBlock;
        std::uint64_t m_uiSameBlock;
    };
    Level m_aLevels[64] = {};
    Step m_aSteps[64] = {};
    std::size_t m_uiEntries = 0;
    bool m_bBlocked = false;
};

}  // namespace rsst_compact

#endif

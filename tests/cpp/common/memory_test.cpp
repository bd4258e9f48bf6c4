#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "common/memory.h"

namespace {

// Populating makes pages present and nothing else: what the block holds stays, at its unaligned
// edges too, and blocks too small to bother with, or none, are accepted.
TEST(Memory, PopulatingKeepsWhatABlockHolds) {
    const std::size_t l_uiBytes = (std::size_t{8} << 20) + 123;
    unsigned char* const l_pBlock = static_cast<unsigned char*>(std::malloc(l_uiBytes + 1));
    ASSERT_NE(l_pBlock, nullptr);
    unsigned char* const l_pData = l_pBlock + 1;  // not on a page boundary
    for (std::size_t i = 0; i < l_uiBytes; i += 511) l_pData[i] = static_cast<unsigned char>(i * 7 + 1);
    l_pData[l_uiBytes - 1] = 0x5a;
    bpt::memory::populateForWriting(l_pData, l_uiBytes);
    std::size_t l_uiChanged = 0;
    for (std::size_t i = 0; i < l_uiBytes; i += 511) l_uiChanged += l_pData[i] != static_cast<unsigned char>(i * 7 + 1);
    EXPECT_EQ(l_uiChanged, 0u);
    EXPECT_EQ(l_pData[l_uiBytes - 1], 0x5a);

    unsigned char l_aSmall[64] = {9};
    bpt::memory::populateForWriting(l_aSmall, sizeof l_aSmall);
    EXPECT_EQ(l_aSmall[0], 9);
    bpt::memory::populateForWriting(nullptr, l_uiBytes);
    std::free(l_pBlock);
}

// A block of pages of its own: zero at first, its contents kept when it grows (also when it
// moves), and after a release the pages wholly inside the range read as zeros while the bytes
// around them, on partly covered pages, stay.
TEST(Memory, PagesGrowWithTheirContentsAndReleasedOnesReadAsZeros) {
    constexpr std::size_t PAGE = 4096;
    const std::size_t l_uiBytes = 64 * PAGE;
    unsigned char* l_pBlock = static_cast<unsigned char*>(bpt::memory::mapPages(l_uiBytes));
    ASSERT_NE(l_pBlock, nullptr);
    EXPECT_EQ(l_pBlock[0], 0);
    EXPECT_EQ(l_pBlock[l_uiBytes - 1], 0);
    for (std::size_t i = 0; i < l_uiBytes; ++i) l_pBlock[i] = static_cast<unsigned char>(i % 251 + 1);

    // Far beyond anything the mapping could have grown into where it lies.
    const std::size_t l_uiGrown = 64 * l_uiBytes;
    l_pBlock = static_cast<unsigned char*>(bpt::memory::remapPages(l_pBlock, l_uiBytes, l_uiGrown));
    ASSERT_NE(l_pBlock, nullptr);
    std::size_t l_uiChanged = 0;
    for (std::size_t i = 0; i < l_uiBytes; ++i) l_uiChanged += l_pBlock[i] != static_cast<unsigned char>(i % 251 + 1);
    EXPECT_EQ(l_uiChanged, 0u);
    EXPECT_EQ(l_pBlock[l_uiGrown - 1], 0);

    // From the middle of page 3 to the middle of page 10: pages 4 to 9 go.
    bpt::memory::releasePages(l_pBlock, 3 * PAGE + 100, 10 * PAGE + 100);
    for (std::size_t i = 0; i < l_uiBytes; ++i) {
        const bool l_bReleased = i >= 4 * PAGE && i < 10 * PAGE;
        const unsigned char l_expected = l_bReleased ? 0 : static_cast<unsigned char>(i % 251 + 1);
        if (l_pBlock[i] != l_expected) {
            ADD_FAILURE() << "byte " << i << " is " << int{l_pBlock[i]} << ", not " << int{l_expected};
            break;
        }
    }
    bpt::memory::unmapPages(l_pBlock, l_uiGrown);
}

}  // namespace

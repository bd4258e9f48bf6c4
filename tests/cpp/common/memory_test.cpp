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
    bpt_memory::populateForWriting(l_pData, l_uiBytes);
    std::size_t l_uiChanged = 0;
    for (std::size_t i = 0; i < l_uiBytes; i += 511) l_uiChanged += l_pData[i] != static_cast<unsigned char>(i * 7 + 1);
    EXPECT_EQ(l_uiChanged, 0u);
    EXPECT_EQ(l_pData[l_uiBytes - 1], 0x5a);

    unsigned char l_aSmall[64] = {9};
    bpt_memory::populateForWriting(l_aSmall, sizeof l_aSmall);
    EXPECT_EQ(l_aSmall[0], 9);
    bpt_memory::populateForWriting(nullptr, l_uiBytes);
    std::free(l_pBlock);
}

}  // namespace

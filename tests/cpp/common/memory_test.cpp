#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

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

// Asking for large pages changes nothing a block holds, and a block of pages of its own that
// asked for them still grows in place or by moving (it stays one mapping).
TEST(Memory, LargePagesKeepWhatABlockHoldsAndLetItGrow) {
    const std::size_t l_uiBytes = std::size_t{9} << 20;
    unsigned char* const l_pBlock = static_cast<unsigned char*>(bpt::memory::mapPages(l_uiBytes));
    ASSERT_NE(l_pBlock, nullptr);
    for (std::size_t i = 0; i < l_uiBytes; i += 4093) l_pBlock[i] = static_cast<unsigned char>(i % 251 + 1);
    bpt::memory::adviseLargePages(l_pBlock + 1, l_uiBytes - 1);
    bpt::memory::populateForWriting(l_pBlock, l_uiBytes, 2);
    unsigned char* const l_pGrown =
        static_cast<unsigned char*>(bpt::memory::remapPages(l_pBlock, l_uiBytes, 3 * l_uiBytes));
    ASSERT_NE(l_pGrown, nullptr);
    std::size_t l_uiChanged = 0;
    for (std::size_t i = 0; i < l_uiBytes; i += 4093)
        l_uiChanged += l_pGrown[i] != static_cast<unsigned char>(i % 251 + 1);
    EXPECT_EQ(l_uiChanged, 0u);
    EXPECT_EQ(l_pGrown[3 * l_uiBytes - 1], 0);
    bpt::memory::unmapPages(l_pGrown, 3 * l_uiBytes);
    unsigned char l_aSmall[64] = {9};
    bpt::memory::adviseLargePages(l_aSmall, sizeof l_aSmall);
    bpt::memory::adviseLargePages(nullptr, l_uiBytes);
    EXPECT_EQ(l_aSmall[0], 9);
}

// assignPresent is assign: the count and the value, from an empty vector, from a shorter one and
// from a longer one that keeps its block.
TEST(Memory, AssignPresentGivesTheValues) {
    std::vector<int> l_values;
    const std::size_t l_uiLarge = (std::size_t{6} << 20) / sizeof(int) + 5;
    for (const std::size_t l_uiCount : {std::size_t{0}, std::size_t{3}, l_uiLarge, std::size_t{7}, l_uiLarge + 1}) {
        SCOPED_TRACE(l_uiCount);
        const int l_iValue = static_cast<int>(l_uiCount % 1000) - 1;
        bpt::memory::assignPresent(l_values, l_uiCount, l_iValue, 3);
        ASSERT_EQ(l_values.size(), l_uiCount);
        EXPECT_EQ(std::count(l_values.begin(), l_values.end(), l_iValue), static_cast<std::ptrdiff_t>(l_uiCount));
    }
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

#ifdef __linux__
// These two look at the addresses of the mappings themselves, as Linux hands them out.

// Cutting a block keeps its head as it was and gives the addresses of its whole tail pages back:
// a mapping can be made there again, while the page the new end lies in stays with the block.
TEST(Memory, ACutBlockKeepsItsHeadAndGivesItsTailsAddressesBack) {
    constexpr std::size_t PAGE = 4096;
    const std::size_t l_uiBytes = 32 * PAGE, l_uiKept = 5 * PAGE + 100;
    unsigned char* const l_pBlock = static_cast<unsigned char*>(bpt::memory::mapPages(l_uiBytes));
    ASSERT_NE(l_pBlock, nullptr);
    for (std::size_t i = 0; i < l_uiBytes; ++i) l_pBlock[i] = static_cast<unsigned char>(i % 253 + 1);
    bpt::memory::shrinkPages(l_pBlock, l_uiBytes, l_uiKept);
    std::size_t l_uiChanged = 0;
    for (std::size_t i = 0; i < 6 * PAGE; ++i) l_uiChanged += l_pBlock[i] != static_cast<unsigned char>(i % 253 + 1);
    EXPECT_EQ(l_uiChanged, 0u);  // the head, and the rest of the page of its end
    for (const std::size_t l_uiPage : {std::size_t{6}, std::size_t{31}}) {
        void* const l_pWanted = l_pBlock + l_uiPage * PAGE;
        void* const l_pAgain =
            mmap(l_pWanted, PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        EXPECT_EQ(l_pAgain, l_pWanted) << "page " << l_uiPage;
        if (l_pAgain != MAP_FAILED) munmap(l_pAgain, PAGE);
    }
    void* const l_pHead = mmap(l_pBlock + 5 * PAGE, PAGE, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    EXPECT_EQ(l_pHead, MAP_FAILED);  // still the block's
    bpt::memory::unmapPages(l_pBlock, l_uiKept);
}

// A block that grows where it cannot stay gives its old place back to the system: another
// thread, with nothing ordering the two, can move a block of its own there and finds its own
// contents in it. Under ThreadSanitizer, whose runtime does not follow mremap, a block moved by it
// would leave the first thread's writes in the shadow of the old place, and the second thread's
// writes there would be reported as a race: that build grows blocks by copying, which it follows.
TEST(Memory, AGrownBlockLeavesItsOldPagesToTheNextMapping) {
    constexpr std::size_t PAGE = 4096;
    constexpr std::size_t BYTES = std::size_t{2} << 20;
    unsigned char* l_pBlock = nullptr;
    unsigned char* l_pOld = nullptr;
    void* l_pGuard = MAP_FAILED;
    // The old place once the block has grown, or 1 when it could not: handed over with no
    // ordering, as the system hands over pages.
    constexpr std::uintptr_t FAILED = 1;
    std::atomic<std::uintptr_t> l_uiVacated{0};
    std::size_t l_uiDirty = 0;
    bool l_bFree = false;
    std::thread l_first([&] {
        l_pBlock = static_cast<unsigned char*>(bpt::memory::mapPages(BYTES));
        l_pOld = l_pBlock;
        if (l_pBlock == nullptr) {
            l_uiVacated.store(FAILED, std::memory_order_relaxed);
            return;
        }
        // A page right behind the block, so that it cannot grow where it is.
        l_pGuard = mmap(l_pBlock + BYTES, PAGE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        for (std::size_t i = 0; i < BYTES; i += 64) l_pBlock[i] = 1;
        l_pBlock = static_cast<unsigned char*>(bpt::memory::remapPages(l_pBlock, BYTES, 32 * BYTES));
        l_uiVacated.store(l_pBlock == nullptr ? FAILED : reinterpret_cast<std::uintptr_t>(l_pOld),
                          std::memory_order_relaxed);
        if (l_pBlock == nullptr) return;
        for (std::size_t i = 0; i < BYTES; i += 64) l_pBlock[i] = 2;
    });
    std::thread l_second([&] {
        std::uintptr_t l_uiOld = 0;
        while ((l_uiOld = l_uiVacated.load(std::memory_order_relaxed)) == 0) std::this_thread::yield();
        if (l_uiOld == FAILED) return;
        // A block of this thread moved into the old place, as a block that grows may be.
        void* const l_pWanted = reinterpret_cast<void*>(l_uiOld);
        unsigned char* const l_pOwn = static_cast<unsigned char*>(bpt::memory::mapPages(BYTES));
        if (l_pOwn == nullptr) return;
        for (std::size_t i = 0; i < BYTES; i += 64) l_pOwn[i] = 3;
        // The system may have handed the old place over by itself; a move onto it would then
        // overlap and fail.
        void* const l_pMoved =
            l_pOwn == l_pWanted ? l_pOwn : mremap(l_pOwn, BYTES, BYTES, MREMAP_MAYMOVE | MREMAP_FIXED, l_pWanted);
        l_bFree = l_pMoved == l_pWanted;
        unsigned char* const p = static_cast<unsigned char*>(l_bFree ? l_pMoved : l_pOwn);
        for (std::size_t i = 0; i < BYTES; i += 64) {
            l_uiDirty += p[i] != 3;
            p[i] = 4;
        }
        bpt::memory::unmapPages(p, BYTES);
    });
    l_first.join();
    l_second.join();
    ASSERT_NE(l_pBlock, nullptr);
    EXPECT_NE(l_pBlock, l_pOld);
    EXPECT_TRUE(l_bFree);
    EXPECT_EQ(l_uiDirty, 0u);
    std::size_t l_uiLost = 0;
    for (std::size_t i = 0; i < BYTES; i += 64) l_uiLost += l_pBlock[i] != 2;
    EXPECT_EQ(l_uiLost, 0u);
    bpt::memory::unmapPages(l_pBlock, 32 * BYTES);
    if (l_pGuard != MAP_FAILED) munmap(l_pGuard, PAGE);
}
#endif

}  // namespace

// In rounds, the call between them comes after each round but the last, the block holds what it
// held, and a throw from between ends the populating.
TEST(Memory, PopulatingInRoundsCallsBetweenThemAndStopsAtAThrow) {
    const std::size_t l_uiBytes = (std::size_t{40} << 20) + 5;  // five rounds of 8 MB and a bit
    unsigned char* const l_pBlock = static_cast<unsigned char*>(bpt::memory::mapPages(l_uiBytes));
    ASSERT_NE(l_pBlock, nullptr);
    l_pBlock[l_uiBytes - 1] = 0x77;
    int l_iCalls = 0;
    bpt::memory::populateForWriting(l_pBlock, l_uiBytes, 1, [&] { ++l_iCalls; });
    EXPECT_EQ(l_iCalls, 5);
    EXPECT_EQ(l_pBlock[0], 0);
    EXPECT_EQ(l_pBlock[l_uiBytes - 1], 0x77);
    l_iCalls = 0;
    EXPECT_THROW(bpt::memory::populateForWriting(l_pBlock, l_uiBytes, 2,
                                                 [&] {
                                                     ++l_iCalls;
                                                     throw 1;
                                                 }),
                 int);
    EXPECT_EQ(l_iCalls, 1);
    bpt::memory::unmapPages(l_pBlock, l_uiBytes);
}

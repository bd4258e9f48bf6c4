/*
 * Drives T_Array through allocation, element access, refusal and release, and checks its extents,
 * its pointer array and the exact text of its errors along the way. An element is reached as
 * array[x][y], so the first extent counts separately allocated column blocks and the second is
 * their length. Messages are collected by errorMessageOf, which returns a marker when nothing was
 * raised, so a call that succeeds unexpectedly fails the comparison. CountedCell replaces int
 * where blocks must be counted or made to fail; its counters are static, so the tests that use it
 * set them before allocating.
 */
#include "storage/t_array.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>

#include "test_support.h"

namespace {

// The messages are compared whole, so the spelling heigth and the two forms T_Array and T_array
// are part of the expected text.
const std::string kWrongDimensions =
    "T_Array::allocateArray( short int width, short int heigth ) -> Allocation error! (wrong array dimensions)";
const std::string kAlreadyAllocated =
    "T_array::allocateArray( short int width, short int heigth ), Array already allocated!";
const std::string kMemoryError =
    "T_array::allocateArray( short int width, short int heigth ), Memory allocation error!";
const std::string kArrayNotAllocated = "T_Array::getPtr2Array( void ), Array has NOT been allocated!";
const std::string kPtrNotAllocated =
    "T_Array::getPtr2Element( short int x, short int y ), Array has NOT been allocated!";
const std::string kPtrWrongCoordinates =
    "T_Array::getPtr2Element( short int x, short int y ), Wrong pixel coordinates!";
const std::string kCPtrNotAllocated =
    "T_Array::getCPtr2Element( short int x, short int y ) const, Array has NOT been allocated!";
const std::string kCPtrWrongCoordinates =
    "T_Array::getCPtr2Element( short int x, short int y ) const, Wrong pixel coordinates!";
const std::string kWriteNotAllocated =
    "T_Array::writeElement( short int x, short int y, const T& element ), Array has NOT been allocated yet!";
const std::string kWriteWrongCoordinates =
    "T_Array::writeElement( short int x, short int y, const T& element ), Wrong pixel coordinates!";

// One text for each accessor, or <no error> for one that returned normally.
struct AccessorMessages {
    std::string getPtr, getCPtr, write;
};

// The three element accessors' messages for one (x, y), in the order getPtr2Element,
// getCPtr2Element, writeElement.
AccessorMessages accessorMessages(T_Array<int>& array, short x, short y) {
    // getCPtr2Element is reached through a const reference, so this helper compiles only while it
    // stays a const member.
    const T_Array<int>& l_const = array;
    // A braced list is evaluated from left to right, so the write runs last. If the coordinates
    // are accepted it stores 7 in the element, so the helper suits calls that are expected to
    // fail.
    return {errorMessageOf([&] { array.getPtr2Element(x, y); }), errorMessageOf([&] { l_const.getCPtr2Element(x, y); }),
            errorMessageOf([&] { array.writeElement(x, y, 7); })};
}

// Holds for coordinates inside or outside the extents, since the pointer is checked first.
// getPtr2Array is included because it needs an allocated array too.
void expectUnallocated(T_Array<int>& array, short x, short y) {
    const AccessorMessages l_messages = accessorMessages(array, x, y);
    EXPECT_EQ(l_messages.getPtr, kPtrNotAllocated);
    EXPECT_EQ(l_messages.getCPtr, kCPtrNotAllocated);
    EXPECT_EQ(l_messages.write, kWriteNotAllocated);
    EXPECT_EQ(errorMessageOf([&] { array.getPtr2Array(); }), kArrayNotAllocated);
}

// Needs an allocated array; on an unallocated one the accessors report that instead. getPtr2Array
// takes no coordinates and is left out.
void expectWrongCoordinates(T_Array<int>& array, short x, short y) {
    const AccessorMessages l_messages = accessorMessages(array, x, y);
    EXPECT_EQ(l_messages.getPtr, kPtrWrongCoordinates);
    EXPECT_EQ(l_messages.getCPtr, kCPtrWrongCoordinates);
    EXPECT_EQ(l_messages.write, kWriteWrongCoordinates);
}

// An element type whose blocks come from a counted allocator that can be told to fail, so the
// clean-up after a failed block allocation is observable. The pointer array uses the global one.
struct CountedCell {
    int value;
    static int s_iAllocationsBeforeFailure;  // negative: never fail
    static int s_iLiveBlocks;

    static void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
        // Tested before the decrement, so a count of 2 lets two blocks through and refuses the
        // third. The count then stays at 0 and later requests fail too, until a test resets it.
        if (s_iAllocationsBeforeFailure == 0) return nullptr;
        if (s_iAllocationsBeforeFailure > 0) --s_iAllocationsBeforeFailure;
        void* l_pBlock = ::operator new[](size, std::nothrow);
        if (l_pBlock != nullptr) ++s_iLiveBlocks;
        return l_pBlock;
    }
    static void operator delete[](void* block) noexcept {
        // Deleting null does nothing in C++, so it must not lower the count; otherwise clean-up
        // that passes null for a block never obtained would look like a double release.
        if (block == nullptr) return;
        --s_iLiveBlocks;
        ::operator delete[](block);
    }
};
int CountedCell::s_iAllocationsBeforeFailure = -1;
int CountedCell::s_iLiveBlocks = 0;

TEST(TArray, DefaultIsEmptyAndReleasingItIsHarmless) {
    T_Array<int> l_array;
    EXPECT_EQ(l_array.m_sWidth, -1);
    EXPECT_EQ(l_array.m_sHeight, -1);
    EXPECT_EQ(l_array.m_ppArray, nullptr);
    l_array.deallocateArray();
    l_array.deallocateArray();
    EXPECT_EQ(l_array.m_sWidth, -1);
    EXPECT_EQ(l_array.m_sHeight, -1);
    expectUnallocated(l_array, 0, 0);
}

TEST(TArray, UnallocatedIsReportedBeforeCoordinates) {
    T_Array<int> l_array;
    // Both coordinates lie outside the extents, yet the missing allocation is what gets reported.
    expectUnallocated(l_array, -1, 40);
    // Released arrays keep their extents, so in-range coordinates must still fail on the pointer.
    l_array.allocateArray(3, 2);
    l_array.deallocateArray();
    EXPECT_EQ(l_array.m_sWidth, 3);
    EXPECT_EQ(l_array.m_sHeight, 2);
    EXPECT_EQ(l_array.m_ppArray, nullptr);
    expectUnallocated(l_array, 1, 1);
}

TEST(TArray, ElementsAreAddressedByColumnBlocks) {
    T_Array<int> l_array;
    l_array.allocateArray(4, 3);
    // With y below 10 each element gets its own value, for example 32 at (3, 2), so swapped or
    // overlapping coordinates would show.
    for (short x = 0; x < 4; ++x)
        for (short y = 0; y < 3; ++y) l_array.writeElement(x, y, 10 * x + y);
    const T_Array<int>& l_const = l_array;
    int** l_ppColumns = l_array.getPtr2Array();
    EXPECT_EQ(l_ppColumns, l_array.m_ppArray);
    for (short x = 0; x < 4; ++x) {
        for (short y = 0; y < 3; ++y) {
            SCOPED_TRACE(testing::Message() << "x=" << x << " y=" << y);
            EXPECT_EQ(l_ppColumns[x][y], 10 * x + y);
            // Addresses are compared, not values: both accessors must hand out the stored element
            // itself, not a copy.
            EXPECT_EQ(l_array.getPtr2Element(x, y), &l_ppColumns[x][y]);
            EXPECT_EQ(l_const.getCPtr2Element(x, y), &l_ppColumns[x][y]);
        }
    }
}

TEST(TArray, EveryCoordinateOutsideTheExtentsIsRejected) {
    struct Case {
        short x, y;
    };
    // Just below zero, at the extent itself, at both ends of short, and both coordinates wrong
    // together. The last valid indices are 3 and 2.
    const Case l_cases[] = {{-1, 0}, {4, 0}, {0, -1}, {0, 3}, {-32768, 1}, {32767, 1}, {1, -32768}, {1, 32767}, {4, 3}};
    T_Array<int> l_array;
    l_array.allocateArray(4, 3);
    for (const Case& c : l_cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x << " y=" << c.y);
        expectWrongCoordinates(l_array, c.x, c.y);
    }
}

TEST(TArray, ZeroExtentsAllocateButHoldNoElement) {
    T_Array<int> l_noColumns;
    l_noColumns.allocateArray(0, 5);
    // Zero columns still give a non-null pointer array, so the accessors complain about
    // coordinates and not about a missing allocation.
    EXPECT_NE(l_noColumns.m_ppArray, nullptr);
    EXPECT_EQ(l_noColumns.m_sWidth, 0);
    EXPECT_EQ(l_noColumns.m_sHeight, 5);
    expectWrongCoordinates(l_noColumns, 0, 0);
    EXPECT_EQ(l_noColumns.getPtr2Array(), l_noColumns.m_ppArray);

    T_Array<int> l_emptyColumns;
    l_emptyColumns.allocateArray(3, 0);
    EXPECT_NE(l_emptyColumns.m_ppArray, nullptr);
    // Column 2 exists but has length 0, so y = 0 is already out of range.
    expectWrongCoordinates(l_emptyColumns, 2, 0);
}

TEST(TArray, LargestExtentsReachTheirLastElement) {
    T_Array<unsigned char> l_wide;
    // 32767 is the largest 16-bit short, so the last valid index is 32766. One-byte elements keep
    // the data of each array at 65534 bytes.
    l_wide.allocateArray(32767, 2);
    l_wide.writeElement(32766, 1, 200);
    EXPECT_EQ(l_wide.getPtr2Array()[32766][1], 200);

    T_Array<unsigned char> l_tall;
    l_tall.allocateArray(2, 32767);
    l_tall.writeElement(1, 32766, 201);
    EXPECT_EQ(*l_tall.getPtr2Element(1, 32766), 201);
}

TEST(TArray, NegativeExtentsLeaveTheArrayAsItWas) {
    struct Case {
        short width, height;
    };
    // One negative extent is enough for refusal, even beside a valid or a zero one.
    const Case l_cases[] = {{3, -1}, {-1, 3}, {-1, -1}, {-32768, 0}};
    for (const Case& c : l_cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        T_Array<int> l_empty;
        EXPECT_EQ(errorMessageOf([&] { l_empty.allocateArray(c.width, c.height); }), kWrongDimensions);
        EXPECT_EQ(l_empty.m_sWidth, -1);
        EXPECT_EQ(l_empty.m_sHeight, -1);
        EXPECT_EQ(l_empty.m_ppArray, nullptr);

        // The extents are checked before the allocation state.
        T_Array<int> l_full;
        l_full.allocateArray(2, 2);
        EXPECT_EQ(errorMessageOf([&] { l_full.allocateArray(c.width, c.height); }), kWrongDimensions);
        EXPECT_EQ(l_full.m_sWidth, 2);
        EXPECT_EQ(l_full.m_sHeight, 2);
    }
}

TEST(TArray, SecondAllocationIsRefusedUntilReleased) {
    T_Array<int> l_array;
    l_array.allocateArray(3, 2);
    l_array.writeElement(2, 1, 42);
    // Kept to show that the refused call did not replace the pointer array.
    int** const l_ppBefore = l_array.m_ppArray;
    EXPECT_EQ(errorMessageOf([&] { l_array.allocateArray(5, 5); }), kAlreadyAllocated);
    EXPECT_EQ(l_array.m_sWidth, 3);
    EXPECT_EQ(l_array.m_sHeight, 2);
    EXPECT_EQ(l_array.m_ppArray, l_ppBefore);
    EXPECT_EQ(*l_array.getPtr2Element(2, 1), 42);

    l_array.deallocateArray();
    l_array.allocateArray(5, 4);
    EXPECT_EQ(l_array.m_sWidth, 5);
    EXPECT_EQ(l_array.m_sHeight, 4);
    // The last element under the new extents; under the old 3 x 2 it would be refused.
    l_array.writeElement(4, 3, 1);
}

TEST(TArray, FailedBlockAllocationReleasesEverythingObtained) {
    struct Case {
        int blocksBeforeFailure;
    };
    const Case l_cases[] = {{0}, {2}, {3}};  // the first, a middle and the last of four blocks
    for (const Case& c : l_cases) {
        SCOPED_TRACE(testing::Message() << "blocks before failure: " << c.blocksBeforeFailure);
        // The counters outlive each case and each test, so both are set before the array asks for
        // its first block.
        CountedCell::s_iLiveBlocks = 0;
        CountedCell::s_iAllocationsBeforeFailure = c.blocksBeforeFailure;
        T_Array<CountedCell> l_array;
        // Four columns ask for four blocks. With a count of 2, two are obtained, the third fails,
        // and both must be given back by the time the error arrives.
        EXPECT_EQ(errorMessageOf([&] { l_array.allocateArray(4, 3); }), kMemoryError);
        EXPECT_EQ(l_array.m_ppArray, nullptr);
        EXPECT_EQ(CountedCell::s_iLiveBlocks, 0);

        // The failed array is unallocated, not half-allocated: a new allocation goes through.
        CountedCell::s_iAllocationsBeforeFailure = -1;
        l_array.allocateArray(4, 3);
        EXPECT_EQ(CountedCell::s_iLiveBlocks, 4);
        l_array.deallocateArray();
        EXPECT_EQ(CountedCell::s_iLiveBlocks, 0);
    }
}

TEST(TArray, DestructorReleasesEveryBlock) {
    CountedCell::s_iLiveBlocks = 0;
    CountedCell::s_iAllocationsBeforeFailure = -1;
    {
        T_Array<CountedCell> l_array;
        l_array.allocateArray(6, 2);
        // Six columns make six blocks. No deallocateArray follows, so leaving the scope is what
        // must release them.
        EXPECT_EQ(CountedCell::s_iLiveBlocks, 6);
    }
    EXPECT_EQ(CountedCell::s_iLiveBlocks, 0);
}

}  // namespace

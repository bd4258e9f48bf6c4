#include "storage/s_imagestorage.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "test_support.h"

namespace {

const std::string kNotAllocated = "S_ImageStorage -> this image type has NOT been alocated!";
const std::string kNoType = "S_ColorImage -> primary color plane has NOT been specified!";
const std::string kWrongDimensions =
    "T_Array::allocateArray( short int width, short int heigth ) -> Allocation error! (wrong array dimensions)";

constexpr PrimaryType kTypes[] = {PT_UCHAR, PT_SHORT, PT_FLOAT, PT_INT, PT_DOUBLE};

// Which of the five planes hold memory, in declaration order.
std::array<bool, 5> allocatedPlanes(const S_ImageStorage& storage) {
    return {storage.m_UCharArray.m_ppArray != nullptr, storage.m_ShortArray.m_ppArray != nullptr,
            storage.m_FloatArray.m_ppArray != nullptr, storage.m_IntArray.m_ppArray != nullptr,
            storage.m_DoubleArray.m_ppArray != nullptr};
}

std::array<bool, 5> onlyPlane(PrimaryType type) {
    std::array<bool, 5> l_planes{};
    l_planes[type - 1] = true;
    return l_planes;
}

// The getter of the given type: its plane pointer, or the message it raises.
std::string getterMessage(const S_ImageStorage& storage, PrimaryType type) {
    return errorMessageOf([&] {
        switch (type) {
            case PT_UCHAR: storage.getUCharArray(); break;
            case PT_SHORT: storage.getShortArray(); break;
            case PT_FLOAT: storage.getFloatArray(); break;
            case PT_INT: storage.getIntArray(); break;
            default: storage.getDoubleArray(); break;
        }
    });
}

void expectNoGetterSucceeds(const S_ImageStorage& storage) {
    for (const PrimaryType l_type : kTypes) {
        SCOPED_TRACE(testing::Message() << "getter of type " << l_type);
        EXPECT_EQ(getterMessage(storage, l_type), kNotAllocated);
    }
}

void expectEmpty(const S_ImageStorage& storage) {
    EXPECT_EQ(storage.m_sWidth, -1);
    EXPECT_EQ(storage.m_sHeight, -1);
    EXPECT_EQ(storage.m_PrimaryType, PT_UNDEFINED);
    EXPECT_EQ(allocatedPlanes(storage), (std::array<bool, 5>{}));
}

TEST(ImageStorage, DefaultIsEmptyAndStaysEmptyWhenReleased) {
    S_ImageStorage l_storage;
    expectEmpty(l_storage);
    expectNoGetterSucceeds(l_storage);
    l_storage.deallocateStorage();
    l_storage.deallocateStorage();
    expectEmpty(l_storage);
}

TEST(ImageStorage, EachTypeAllocatesOnlyItsOwnPlane) {
    for (const PrimaryType l_type : kTypes) {
        SCOPED_TRACE(testing::Message() << "type " << l_type);
        const S_ImageStorage l_storage(4, 3, l_type);
        EXPECT_EQ(l_storage.m_sWidth, 4);
        EXPECT_EQ(l_storage.m_sHeight, 3);
        EXPECT_EQ(l_storage.m_PrimaryType, l_type);
        EXPECT_EQ(allocatedPlanes(l_storage), onlyPlane(l_type));
        for (const PrimaryType l_other : kTypes)
            EXPECT_EQ(getterMessage(l_storage, l_other), l_other == l_type ? "<no error>" : kNotAllocated);
    }
}

TEST(ImageStorage, GetterIndexesThePlaneByXThenY) {
    S_ImageStorage l_storage(4, 3, PT_INT);
    int** l_ppPlane = l_storage.getIntArray();
    EXPECT_EQ(l_ppPlane, l_storage.m_IntArray.m_ppArray);
    l_ppPlane[3][2] = 99;  // the last element of a 4 x 3 plane
    EXPECT_EQ(*l_storage.m_IntArray.getPtr2Element(3, 2), 99);
    EXPECT_EQ(l_storage.m_IntArray.m_sWidth, 4);
    EXPECT_EQ(l_storage.m_IntArray.m_sHeight, 3);
    EXPECT_EQ(getterMessage(l_storage, PT_FLOAT), kNotAllocated);
}

TEST(ImageStorage, UnknownTypeKeepsTheRecordedShapeButNoPlane) {
    const PrimaryType l_badTypes[] = {PT_UNDEFINED, static_cast<PrimaryType>(6)};
    for (const PrimaryType l_type : l_badTypes) {
        SCOPED_TRACE(testing::Message() << "type " << l_type);
        S_ImageStorage l_storage(2, 2, PT_DOUBLE);
        EXPECT_EQ(errorMessageOf([&] { l_storage.allocateStorage(4, 3, l_type); }), kNoType);
        EXPECT_EQ(l_storage.m_sWidth, 4);
        EXPECT_EQ(l_storage.m_sHeight, 3);
        EXPECT_EQ(l_storage.m_PrimaryType, l_type);
        EXPECT_EQ(allocatedPlanes(l_storage), (std::array<bool, 5>{}));
        expectNoGetterSucceeds(l_storage);
    }
}

TEST(ImageStorage, GetterOfTheRecordedTypeFailsWithoutItsPlane) {
    S_ImageStorage l_storage;
    EXPECT_EQ(errorMessageOf([&] { l_storage.allocateStorage(-1, 3, PT_INT); }), kWrongDimensions);
    EXPECT_EQ(l_storage.m_PrimaryType, PT_INT);  // recorded before the plane is allocated
    EXPECT_EQ(l_storage.m_IntArray.m_ppArray, nullptr);
    EXPECT_EQ(getterMessage(l_storage, PT_INT), kNotAllocated);
}

TEST(ImageStorage, ReallocationReleasesThePreviousPlane) {
    S_ImageStorage l_storage(5, 5, PT_DOUBLE);
    l_storage.allocateStorage(6, 2, PT_UCHAR);
    EXPECT_EQ(allocatedPlanes(l_storage), onlyPlane(PT_UCHAR));
    EXPECT_EQ(getterMessage(l_storage, PT_DOUBLE), kNotAllocated);
    l_storage.getUCharArray()[5][1] = 255;

    // The same type again with other extents reshapes the plane.
    l_storage.allocateStorage(1, 7, PT_UCHAR);
    EXPECT_EQ(l_storage.m_UCharArray.m_sWidth, 1);
    EXPECT_EQ(l_storage.m_UCharArray.m_sHeight, 7);
    l_storage.deallocateStorage();
    expectEmpty(l_storage);
}

TEST(ImageStorage, FailingConstructorRaisesTheAllocationMessage) {
    EXPECT_EQ(errorMessageOf([] { S_ImageStorage l_storage(4, 3, PT_UNDEFINED); }), kNoType);
    EXPECT_EQ(errorMessageOf([] { S_ImageStorage l_storage(4, -3, PT_FLOAT); }), kWrongDimensions);
}

}  // namespace

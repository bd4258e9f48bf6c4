/*
 * Checks S_ImageStorage, which holds one two-dimensional plane in one of five element types. The
 * first group of tests follows allocation, reallocation, release and failure by reading the public
 * members and calling the typed getters. The second group fills a source through those getters,
 * passes it to copyFrom and reads the target back. Errors are compared as whole message texts,
 * with "<no error>" standing for a call that raised nothing. A recorded type or shape does not
 * prove that a plane exists, so the tests check the two separately.
 */
#include "storage/s_imagestorage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "test_support.h"

namespace {

// These texts are compared in full, so any change of wording in the storage has to be repeated
// here.
const std::string kNotAllocated = "S_ImageStorage -> this image type has NOT been alocated!";
const std::string kNoType = "S_ColorImage -> primary color plane has NOT been specified!";
const std::string kWrongDimensions =
    "T_Array::allocateArray( short int width, short int heigth ) -> Allocation error! (wrong array dimensions)";

// Listed in the order of the flags in allocatedPlanes; the loops below rely on this list to cover
// each type that owns a plane.
constexpr PrimaryType kTypes[] = {PT_UCHAR, PT_SHORT, PT_FLOAT, PT_INT, PT_DOUBLE};

// Which of the five planes hold memory, in declaration order.
std::array<bool, 5> allocatedPlanes(const S_ImageStorage& storage) {
    return {storage.m_UCharArray.m_ppArray != nullptr, storage.m_ShortArray.m_ppArray != nullptr,
            storage.m_FloatArray.m_ppArray != nullptr, storage.m_IntArray.m_ppArray != nullptr,
            storage.m_DoubleArray.m_ppArray != nullptr};
}

std::array<bool, 5> onlyPlane(PrimaryType type) {
    std::array<bool, 5> l_planes{};
    // The enum values of the five types must run from 1 to 5 in plane order: a type of value 3
    // sets flag 2, the float plane. An undefined type must not be passed, as its index is not a
    // plane's.
    l_planes[type - 1] = true;
    return l_planes;
}

// The getter of the given type: its plane pointer, or the message it raises.
std::string getterMessage(const S_ImageStorage& storage, PrimaryType type) {
    // A getter that returns normally gives "<no error>"; its pointer is dropped, so nothing is
    // read through it.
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

// Suits storages without any plane, whatever type they record.
void expectNoGetterSucceeds(const S_ImageStorage& storage) {
    for (const PrimaryType l_type : kTypes) {
        SCOPED_TRACE(testing::Message() << "getter of type " << l_type);
        EXPECT_EQ(getterMessage(storage, l_type), kNotAllocated);
    }
}

// The empty state is more than a missing plane: the extents are back at -1 and the type is
// undefined. A failed allocation does not pass this check, since it keeps what it recorded.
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
    // Releasing must work with nothing allocated and also when repeated, so it runs twice before
    // the state is checked again.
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
        // All 25 pairs of stored and requested type are tried. A getter never converts: it answers
        // for its own type and raises for the other four.
        for (const PrimaryType l_other : kTypes)
            EXPECT_EQ(getterMessage(l_storage, l_other), l_other == l_type ? "<no error>" : kNotAllocated);
    }
}

TEST(ImageStorage, GetterIndexesThePlaneByXThenY) {
    S_ImageStorage l_storage(4, 3, PT_INT);
    // The first index runs over the width and the second over the height, so valid indices are
    // [0..3][0..2].
    int** l_ppPlane = l_storage.getIntArray();
    EXPECT_EQ(l_ppPlane, l_storage.m_IntArray.m_ppArray);
    l_ppPlane[3][2] = 99;  // the last element of a 4 x 3 plane
    EXPECT_EQ(*l_storage.m_IntArray.getPtr2Element(3, 2), 99);
    EXPECT_EQ(l_storage.m_IntArray.m_sWidth, 4);
    EXPECT_EQ(l_storage.m_IntArray.m_sHeight, 3);
    EXPECT_EQ(getterMessage(l_storage, PT_FLOAT), kNotAllocated);
}

TEST(ImageStorage, UnknownTypeKeepsTheRecordedShapeButNoPlane) {
    // One value is the undefined type and the other lies just past the five types, which end at 5.
    const PrimaryType l_badTypes[] = {PT_UNDEFINED, static_cast<PrimaryType>(6)};
    for (const PrimaryType l_type : l_badTypes) {
        SCOPED_TRACE(testing::Message() << "type " << l_type);
        // Starting with a live plane shows that a refused type still costs the storage its old
        // contents: the 2 x 2 double plane is gone afterwards, while the new 4 x 3 shape stays
        // recorded.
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
    // The type is valid here and the width is not, so the failure comes from the array and not
    // from the choice of plane.
    EXPECT_EQ(errorMessageOf([&] { l_storage.allocateStorage(-1, 3, PT_INT); }), kWrongDimensions);
    EXPECT_EQ(l_storage.m_PrimaryType, PT_INT);  // recorded before the plane is allocated
    EXPECT_EQ(l_storage.m_IntArray.m_ppArray, nullptr);
    // The recorded type matches this getter, so only a test of the plane pointer itself can make
    // it raise.
    EXPECT_EQ(getterMessage(l_storage, PT_INT), kNotAllocated);
}

TEST(ImageStorage, ReallocationReleasesThePreviousPlane) {
    S_ImageStorage l_storage(5, 5, PT_DOUBLE);
    l_storage.allocateStorage(6, 2, PT_UCHAR);
    EXPECT_EQ(allocatedPlanes(l_storage), onlyPlane(PT_UCHAR));
    EXPECT_EQ(getterMessage(l_storage, PT_DOUBLE), kNotAllocated);
    // Index 5 is valid only in the new width of 6; the old plane ended at 4.
    l_storage.getUCharArray()[5][1] = 255;

    // The same type again with other extents reshapes the plane.
    l_storage.allocateStorage(1, 7, PT_UCHAR);
    EXPECT_EQ(l_storage.m_UCharArray.m_sWidth, 1);
    EXPECT_EQ(l_storage.m_UCharArray.m_sHeight, 7);
    l_storage.deallocateStorage();
    expectEmpty(l_storage);
}

TEST(ImageStorage, FailingConstructorRaisesTheAllocationMessage) {
    // Both ways to fail are covered: no usable type with good extents, then a good type with a
    // negative height.
    EXPECT_EQ(errorMessageOf([] { S_ImageStorage l_storage(4, 3, PT_UNDEFINED); }), kNoType);
    EXPECT_EQ(errorMessageOf([] { S_ImageStorage l_storage(4, -3, PT_FLOAT); }), kWrongDimensions);
}

// Element (x, y) of the storage's own plane, read through its getter, as a double (every element
// type converts to double exactly).
double elementOf(const S_ImageStorage& storage, short x, short y) {
    // The recorded type selects the getter, so the storage must hold its plane; without one the
    // getter raises. PT_DOUBLE takes the default branch.
    switch (storage.m_PrimaryType) {
        case PT_UCHAR: return storage.getUCharArray()[x][y];
        case PT_SHORT: return storage.getShortArray()[x][y];
        case PT_FLOAT: return storage.getFloatArray()[x][y];
        case PT_INT: return storage.getIntArray()[x][y];
        default: return storage.getDoubleArray()[x][y];
    }
}

// Writes a value given as a double into element (x, y) of the storage's own plane; the value
// must be representable in the element type.
void setElement(S_ImageStorage& storage, short x, short y, double value) {
    // The rule on the value matters because C++ leaves the conversion of an out-of-range floating
    // value to an integer type undefined.
    switch (storage.m_PrimaryType) {
        case PT_UCHAR: storage.getUCharArray()[x][y] = static_cast<unsigned char>(value); break;
        case PT_SHORT: storage.getShortArray()[x][y] = static_cast<short>(value); break;
        // The cast rounds to the nearest float, so a table value of 0.1 is stored as 0.1f, which
        // is what its row expects back.
        case PT_FLOAT: storage.getFloatArray()[x][y] = static_cast<float>(value); break;
        case PT_INT: storage.getIntArray()[x][y] = static_cast<int>(value); break;
        default: storage.getDoubleArray()[x][y] = value; break;
    }
}

// The value is stored as type from, converted to type to, and must then equal expected exactly.
struct ConversionCase {
    PrimaryType from;
    double value;
    PrimaryType to;
    double expected;
};

// Infinity serves as a source without an integer value and also as the result of narrowing 1e300
// to float.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Integer targets keep the truncated value modulo 2^8, 2^16 or 2^32. So 300 - 256 gives 44, 40000
// - 65536 gives -25536, and -40000.7 becomes -40000, then + 65536 gives 25536. For floats,
// 16777217 lies halfway between 16777216 and 16777218 and goes to the one with the even
// significand. No row expects NaN, which would fail an equality test even against itself.
const ConversionCase kConversions[] = {
    // truncation toward zero, never rounding and never the floor
    {PT_FLOAT, 3.7, PT_INT, 3},
    {PT_FLOAT, -3.7, PT_INT, -3},
    {PT_DOUBLE, 32767.99, PT_SHORT, 32767},
    {PT_DOUBLE, -0.9, PT_UCHAR, 0},
    {PT_DOUBLE, -1.5, PT_UCHAR, 255},
    // integer sources keep their low bits in two's complement
    {PT_INT, 300, PT_UCHAR, 44},
    {PT_INT, -1, PT_UCHAR, 255},
    {PT_SHORT, -1, PT_UCHAR, 255},
    {PT_INT, 40000, PT_SHORT, -25536},
    {PT_INT, -32769, PT_SHORT, 32767},
    {PT_FLOAT, 300.9, PT_UCHAR, 44},
    // widening keeps the value and its sign
    {PT_SHORT, -2, PT_INT, -2},
    {PT_UCHAR, 200, PT_SHORT, 200},
    {PT_UCHAR, 255, PT_INT, 255},
    {PT_SHORT, -32768, PT_DOUBLE, -32768},
    {PT_INT, 2147483647, PT_DOUBLE, 2147483647},
    {PT_FLOAT, 0.1, PT_DOUBLE, static_cast<double>(0.1f)},
    // the nearest float
    {PT_INT, 16777217, PT_FLOAT, 16777216},
    {PT_INT, 16777219, PT_FLOAT, 16777220},
    {PT_DOUBLE, 0.1, PT_FLOAT, static_cast<double>(0.1f)},
    {PT_DOUBLE, 1e300, PT_FLOAT, kInf},
    // truncated values beyond the target's range wrap like integer sources
    {PT_DOUBLE, 65836.0, PT_UCHAR, 44},
    {PT_FLOAT, 40000.0, PT_SHORT, -25536},
    {PT_DOUBLE, -40000.7, PT_SHORT, 25536},
    {PT_DOUBLE, 4294967297.0, PT_INT, 1},
    {PT_DOUBLE, -2147483649.0, PT_INT, 2147483647},
    {PT_DOUBLE, 1e20, PT_INT, 1661992960},  // 1e20 mod 2^32
    {PT_FLOAT, 3e38, PT_UCHAR, 0},          // a multiple of 256
    // values without an integer give 0
    {PT_DOUBLE, kNaN, PT_INT, 0},
    {PT_FLOAT, kInf, PT_SHORT, 0},
    {PT_DOUBLE, -kInf, PT_UCHAR, 0},
};

TEST(PlaneConversion, FollowsTheElementConversionTable) {
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(testing::Message() << "type " << c.from << " value " << c.value << " to type " << c.to);
        S_ImageStorage l_source(2, 1, c.from);
        setElement(l_source, 0, 0, c.value);
        // The neighbour gets a known 0, so a conversion that writes past its own element shows up
        // in the last check.
        setElement(l_source, 1, 0, 0);
        S_ImageStorage l_target;
        l_target.copyFrom(&l_source, c.to);
        // A fatal check, because elementOf chooses its getter by this type and the value checks
        // mean nothing if it is wrong.
        ASSERT_EQ(l_target.m_PrimaryType, c.to);
        EXPECT_EQ(allocatedPlanes(l_target), onlyPlane(c.to));
        EXPECT_EQ(l_target.m_sWidth, 2);
        EXPECT_EQ(l_target.m_sHeight, 1);
        EXPECT_EQ(elementOf(l_target, 0, 0), c.expected);
        EXPECT_EQ(elementOf(l_target, 1, 0), 0.0);
    }
}

TEST(PlaneConversion, EveryElementLandsAtItsOwnPlace) {
    S_ImageStorage l_source(4, 3, PT_SHORT);
    // Each element gets its own value, so swapped indices are noticed: (1, 2) holds -102 and (2,
    // 1) holds -201.
    for (short x = 0; x < 4; ++x)
        for (short y = 0; y < 3; ++y) l_source.getShortArray()[x][y] = static_cast<short>(-100 * x - y);
    S_ImageStorage l_target;
    l_target.copyFrom(&l_source, PT_DOUBLE);
    for (short x = 0; x < 4; ++x)
        for (short y = 0; y < 3; ++y) EXPECT_EQ(l_target.getDoubleArray()[x][y], -100 * x - y) << x << ", " << y;
}

TEST(PlaneConversion, ReusesAPlaneOfTheSameTypeAndExtentsOnly) {
    S_ImageStorage l_source(3, 2, PT_FLOAT);
    for (short x = 0; x < 3; ++x)
        for (short y = 0; y < 2; ++y) l_source.getFloatArray()[x][y] = 10.5f * x + y;

    S_ImageStorage l_target(3, 2, PT_INT);
    // Kept to see whether the conversion writes into the existing plane; the reads below go
    // through this pointer and depend on that.
    int** const l_ppKept = l_target.getIntArray();
    // The converted values run from 0 to 22, so a -7 left over marks an element that was skipped.
    for (short x = 0; x < 3; ++x)
        for (short y = 0; y < 2; ++y) l_ppKept[x][y] = -7;
    l_target.copyFrom(&l_source, PT_INT);
    EXPECT_EQ(l_target.getIntArray(), l_ppKept);
    // Odd x give fractions to truncate: (1, 1) holds 11.5 and becomes 11.
    for (short x = 0; x < 3; ++x)
        for (short y = 0; y < 2; ++y) EXPECT_EQ(l_ppKept[x][y], static_cast<int>(10.5f * x + y)) << x << ", " << y;

    // Other extents: the plane follows the source's.
    S_ImageStorage l_wider(5, 2, PT_FLOAT);
    for (short x = 0; x < 5; ++x)
        for (short y = 0; y < 2; ++y) l_wider.getFloatArray()[x][y] = 1.0f;
    l_target.copyFrom(&l_wider, PT_INT);
    EXPECT_EQ(l_target.m_sWidth, 5);
    EXPECT_EQ(l_target.m_IntArray.m_sWidth, 5);
    EXPECT_EQ(l_target.getIntArray()[4][1], 1);

    // Another type: the old plane goes.
    l_target.copyFrom(&l_wider, PT_UCHAR);
    EXPECT_EQ(allocatedPlanes(l_target), onlyPlane(PT_UCHAR));
    EXPECT_EQ(l_target.getUCharArray()[4][1], 1);
}

TEST(PlaneConversion, ConvertsAStorageIntoItself) {
    S_ImageStorage l_storage(2, 1, PT_FLOAT);
    l_storage.getFloatArray()[0][0] = 2.5f;
    l_storage.getFloatArray()[1][0] = -300.75f;
    l_storage.copyFrom(&l_storage, PT_FLOAT);
    EXPECT_EQ(l_storage.getFloatArray()[1][0], -300.75f);
    // With source and target the same object, the float values must be read before their plane is
    // released. Truncation then turns -300.75 into -300.
    l_storage.copyFrom(&l_storage, PT_SHORT);
    EXPECT_EQ(allocatedPlanes(l_storage), onlyPlane(PT_SHORT));
    EXPECT_EQ(l_storage.getShortArray()[0][0], 2);
    EXPECT_EQ(l_storage.getShortArray()[1][0], -300);
}

TEST(PlaneConversion, RaisesTheMessagesOfItsSteps) {
    const S_ImageStorage l_empty;
    S_ImageStorage l_target;
    // The empty source has extents of -1, and the target cannot get a plane of that shape.
    EXPECT_EQ(errorMessageOf([&] { l_target.copyFrom(&l_empty, PT_INT); }), kWrongDimensions);

    const S_ImageStorage l_source(2, 2, PT_UCHAR);
    EXPECT_EQ(errorMessageOf([&] { l_target.copyFrom(&l_source, PT_UNDEFINED); }), kNoType);
    EXPECT_EQ(allocatedPlanes(l_target), (std::array<bool, 5>{}));

    // A source with extents but no type fails at its first element.
    S_ImageStorage l_untyped;
    EXPECT_EQ(errorMessageOf([&] { l_untyped.allocateStorage(2, 2, PT_UNDEFINED); }), kNoType);
    // PT_INT is a valid target type, so this message is about the source.
    EXPECT_EQ(errorMessageOf([&] { l_target.copyFrom(&l_untyped, PT_INT); }), kNoType);

    int l_iValue = 0;
    // Column 2 is the first one past a width of 2, and the row -1 tried next lies just before the
    // first.
    EXPECT_EQ(errorMessageOf([&] { l_source.readPixel(2, 0, l_iValue); }),
              "T_Array::getCPtr2Element( short int x, short int y ) const, Wrong pixel coordinates!");
    EXPECT_EQ(errorMessageOf([&] { l_source.readPixel(0, -1, l_iValue); }),
              "T_Array::getCPtr2Element( short int x, short int y ) const, Wrong pixel coordinates!");
    S_ImageStorage l_planeless;
    // Leaves PT_DOUBLE recorded without a plane, so reading a pixel reports an unallocated array.
    // The empty storage has no type either, and there the missing type is reported instead.
    EXPECT_EQ(errorMessageOf([&] { l_planeless.allocateStorage(-1, 2, PT_DOUBLE); }), kWrongDimensions);
    EXPECT_EQ(errorMessageOf([&] { l_planeless.readPixel(0, 0, l_iValue); }),
              "T_Array::getCPtr2Element( short int x, short int y ) const, Array has NOT been allocated!");
    EXPECT_EQ(errorMessageOf([&] { l_empty.readPixel(0, 0, l_iValue); }), kNoType);
}

}  // namespace

/*
 * Checks the conversions between RGB, YUV and HSV pixels and the storage that keeps an image in
 * one of these models at a time. Writes take RGB and are converted into the stored model, and each
 * reader converts from the stored model into its own. Small helpers turn thrown errors into
 * strings, so a test can compare the messages of several accessors for one state. allocateStorage
 * sets extents, model and plane together, and the tests pin down what is left of the three when it
 * fails. The later tests cover copying between models and filling from interleaved bytes.
 */
#include "storage/s_cimagestorage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

// The pixel records live in the global namespace, so their comparison and printing must too for
// GoogleTest to find them; static keeps them private to this file.
static bool operator==(const RgbPixel& a, const RgbPixel& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
static bool operator==(const YuvPixel& a, const YuvPixel& b) { return a.y == b.y && a.u == b.u && a.v == b.v; }
static bool operator==(const HsvPixel& a, const HsvPixel& b) { return a.h == b.h && a.s == b.s && a.v == b.v; }
// The unary plus promotes each unsigned char to int; without it the stream would print the raw
// character instead of the number.
static std::ostream& operator<<(std::ostream& out, const RgbPixel& p) {
    return out << "rgb(" << +p.r << ", " << +p.g << ", " << +p.b << ")";
}
static std::ostream& operator<<(std::ostream& out, const YuvPixel& p) {
    return out << "yuv(" << +p.y << ", " << +p.u << ", " << +p.v << ")";
}
// h is an unsigned short and prints as a number by itself, so only s and v need the plus.
static std::ostream& operator<<(std::ostream& out, const HsvPixel& p) {
    return out << "hsv(" << p.h << ", " << +p.s << ", " << +p.v << ")";
}

namespace {

// The texts are compared whole, spelling and punctuation included, so rewording an error in the
// storage means changing it here too.
const std::string kAllocateNoModel = "S_CImageStorage::allocateStorage() -> primary color has NOT been specified!";
const std::string kReadRgbNoModel = "S_CImageStorage::readPixelRgb(...) -> primary color model has NOT been specified!";
const std::string kReadYuvNoModel = "S_CImageStorage::readPixelYuv(...) -> primary color model has NOT been specified!";
const std::string kReadHsvNoModel = "S_CImageStorage::readPixelHsv(...) -> primary color model has NOT been specified!";
const std::string kWriteNoModel = "S_ColorImage -> primary color plane has NOT been specified!";
const std::string kRgbGetter = "S_CImageStorage::getRgbArray() -> this color array is NOT from the primary type!";
const std::string kYuvGetter = "S_CImageStorage::getYuvArray() -> this color array is NOT from the primary type!";
const std::string kHsvGetter = "S_CImageStorage::getHsvArray() -> this color array is NOT from the primary type!";
// This text and the four below come from the array under the storage. They show up once a model is
// set, because the missing model is reported first.
const std::string kWrongDimensions =
    "T_Array::allocateArray( short int width, short int heigth ) -> Allocation error! (wrong array dimensions)";
// The writer asks for a mutable element and the readers for a const one, which is why the same
// mistake gives two different texts.
const std::string kWriteWrongCoordinates =
    "T_Array::getPtr2Element( short int x, short int y ), Wrong pixel coordinates!";
const std::string kWriteNotAllocated =
    "T_Array::getPtr2Element( short int x, short int y ), Array has NOT been allocated!";
const std::string kReadWrongCoordinates =
    "T_Array::getCPtr2Element( short int x, short int y ) const, Wrong pixel coordinates!";
const std::string kReadNotAllocated =
    "T_Array::getCPtr2Element( short int x, short int y ) const, Array has NOT been allocated!";

// The models that own a plane. CM_UNDEFINED is left out, so a loop over this list can ask for the
// plane of each entry.
constexpr ColorModel kModels[] = {CM_RGB, CM_YUV, CM_HSV};

// Takes ints so that tests can pass plain arithmetic. The casts keep the low byte, so 256 would
// silently become 0; the values have to stay within 0..255.
RgbPixel rgb(int r, int g, int b) {
    RgbPixel l_pixel;
    l_pixel.r = static_cast<unsigned char>(r);
    l_pixel.g = static_cast<unsigned char>(g);
    l_pixel.b = static_cast<unsigned char>(b);
    return l_pixel;
}
YuvPixel yuv(int y, int u, int v) {
    YuvPixel l_pixel;
    l_pixel.y = static_cast<unsigned char>(y);
    l_pixel.u = static_cast<unsigned char>(u);
    l_pixel.v = static_cast<unsigned char>(v);
    return l_pixel;
}
// Hue is wider than a byte: values up to 65535 survive the cast, which the tests with hues of 360
// and above rely on.
HsvPixel hsv(int h, int s, int v) {
    HsvPixel l_pixel;
    l_pixel.h = static_cast<unsigned short>(h);
    l_pixel.s = static_cast<unsigned char>(s);
    l_pixel.v = static_cast<unsigned char>(v);
    return l_pixel;
}

// The pixel starts with non-zero values, so a reader that returned without writing anything would
// not pass for one that read a zero pixel.
RgbPixel readRgb(const S_CImageStorage& storage, short x, short y) {
    RgbPixel l_pixel = rgb(1, 2, 3);
    storage.readPixelRgb(x, y, l_pixel);
    return l_pixel;
}
YuvPixel readYuv(const S_CImageStorage& storage, short x, short y) {
    YuvPixel l_pixel = yuv(1, 2, 3);
    storage.readPixelYuv(x, y, l_pixel);
    return l_pixel;
}
HsvPixel readHsv(const S_CImageStorage& storage, short x, short y) {
    HsvPixel l_pixel = hsv(1, 2, 3);
    storage.readPixelHsv(x, y, l_pixel);
    return l_pixel;
}

// Messages of the three readers and the writer at (x, y), in that order.
struct AccessMessages {
    std::string readRgb, readYuv, readHsv, write;
};
// The last call is a real write: at a valid pixel it would succeed and leave rgb(1, 1, 1) behind.
// The callers use this helper only in states where all four accesses are expected to throw.
AccessMessages accessMessages(S_CImageStorage& storage, short x, short y) {
    return {errorMessageOf([&] { readRgb(storage, x, y); }), errorMessageOf([&] { readYuv(storage, x, y); }),
            errorMessageOf([&] { readHsv(storage, x, y); }),
            errorMessageOf([&] { storage.writePixelRgb(x, y, rgb(1, 1, 1)); })};
}

// Expects the missing model to be reported ahead of other problems. A default storage has extents
// of -1, so (0, 0) is also outside it, yet the message must still be the one about the model.
void expectNoModel(S_CImageStorage& storage) {
    const AccessMessages l_messages = accessMessages(storage, 0, 0);
    EXPECT_EQ(l_messages.readRgb, kReadRgbNoModel);
    EXPECT_EQ(l_messages.readYuv, kReadYuvNoModel);
    EXPECT_EQ(l_messages.readHsv, kReadHsvNoModel);
    EXPECT_EQ(l_messages.write, kWriteNoModel);
}

// Messages of the three getters, in the order RGB, YUV, HSV; "<no error>" where one succeeds.
struct GetterMessages {
    std::string rgb, yuv, hsv;
};
// Runs on a const storage and drops the returned pointers, so asking for the messages changes
// nothing.
GetterMessages getterMessages(const S_CImageStorage& storage) {
    return {errorMessageOf([&] { storage.getRgbArray(); }), errorMessageOf([&] { storage.getYuvArray(); }),
            errorMessageOf([&] { storage.getHsvArray(); })};
}

// Looks at the plane pointer directly, because the getters throw when the plane is missing. Values
// other than CM_RGB and CM_YUV are answered for the HSV plane, so pass one of kModels.
bool planeAllocated(const S_CImageStorage& storage, ColorModel model) {
    switch (model) {
        case CM_RGB: return storage.m_RgbArray.m_ppArray != nullptr;
        case CM_YUV: return storage.m_YuvArray.m_ppArray != nullptr;
        default: return storage.m_HsvArray.m_ppArray != nullptr;
    }
}

// Checks the two other planes as well, so a plane left over from an earlier model is noticed. With
// CM_UNDEFINED it would require that no plane exists.
void expectOnlyPlane(const S_CImageStorage& storage, ColorModel model) {
    for (const ColorModel l_model : kModels) EXPECT_EQ(planeAllocated(storage, l_model), l_model == model);
}

// A 4 x 3 RGB image with a distinct colour per pixel; x and y are not interchangeable.
void fillGradient(S_CImageStorage& storage) {
    // The largest values at 4 x 3 are 60 * 3 + 7 = 187, 80 * 2 + 3 = 163 and 17 * 3 * 2 = 102, so
    // no channel wraps. A width of 6 would reach 307 and wrap in the byte. Pixel (1, 2) is rgb(67,
    // 163, 34) and (2, 1) is rgb(127, 83, 34).
    for (short x = 0; x < storage.m_sWidth; ++x)
        for (short y = 0; y < storage.m_sHeight; ++y)
            storage.writePixelRgb(x, y, rgb(60 * x + 7, 80 * y + 3, 17 * x * y));
}

// ---------------------------------------------------------------------------------------------
// Conversions

struct ConversionCase {
    // Each back conversion starts from the rounded column beside it, not from the original colour,
    // so its result may differ from rgb by the rounding loss.
    RgbPixel rgb;
    YuvPixel yuv;         // convertRgb2Yuv(rgb)
    RgbPixel rgbFromYuv;  // convertYuv2Rgb(yuv)
    HsvPixel hsv;         // convertRgb2Hsv(rgb)
    RgbPixel rgbFromHsv;  // convertHsv2Rgb(hsv)
};

// s is the difference between the largest and smallest channel, not a ratio. For rgb(200, 100,
// 50): v = 200, s = 200 - 50 = 150, h = 60 * (100 - 50) / 150 = 20. A rounded hue can cost a step
// on the way back: rgb(17, 200, 117) has hue 152.8, stored as 153, and returns with blue 118.
const ConversionCase kConversions[] = {
    {rgb(255, 0, 0), yuv(76, 85, 255), rgb(254, 0, 0), hsv(0, 255, 255), rgb(255, 0, 0)},
    {rgb(0, 255, 0), yuv(150, 43, 21), rgb(0, 255, 0), hsv(120, 255, 255), rgb(0, 255, 0)},
    {rgb(0, 0, 255), yuv(29, 255, 107), rgb(0, 0, 254), hsv(240, 255, 255), rgb(0, 0, 255)},
    {rgb(10, 20, 30), yuv(18, 135, 122), rgb(9, 19, 30), hsv(210, 20, 30), rgb(10, 20, 30)},
    {rgb(200, 100, 50), yuv(124, 86, 182), rgb(200, 99, 49), hsv(20, 150, 200), rgb(200, 100, 50)},
    {rgb(255, 255, 0), yuv(226, 0, 149), rgb(255, 255, 0), hsv(60, 255, 255), rgb(255, 255, 0)},
    {rgb(0, 255, 255), yuv(179, 171, 0), rgb(0, 255, 255), hsv(180, 255, 255), rgb(0, 255, 255)},
    {rgb(255, 0, 255), yuv(105, 212, 235), rgb(255, 0, 254), hsv(300, 255, 255), rgb(255, 0, 255)},
    {rgb(17, 200, 117), yuv(136, 117, 43), rgb(16, 200, 116), hsv(153, 183, 200), rgb(17, 200, 118)},
    // Greys: u and v at the 128 offset, s = 0, v the grey level; both round trips are exact.
    {rgb(0, 0, 0), yuv(0, 128, 128), rgb(0, 0, 0), hsv(0, 0, 0), rgb(0, 0, 0)},
    {rgb(128, 128, 128), yuv(128, 128, 128), rgb(128, 128, 128), hsv(0, 0, 128), rgb(128, 128, 128)},
    {rgb(255, 255, 255), yuv(255, 128, 128), rgb(255, 255, 255), hsv(0, 0, 255), rgb(255, 255, 255)},
    // u = 128.5 and v = 128.5 exactly: an exact half goes down; u = 129.5 gives 129.
    {rgb(0, 0, 1), yuv(0, 128, 128), rgb(0, 0, 0), hsv(240, 1, 1), rgb(0, 0, 1)},
    {rgb(1, 0, 0), yuv(0, 128, 128), rgb(0, 0, 0), hsv(0, 1, 1), rgb(1, 0, 0)},
    {rgb(0, 0, 3), yuv(0, 129, 128), rgb(0, 0, 1), hsv(240, 3, 3), rgb(0, 0, 3)},
    // Hues 7.5 and 127.5 are exact halves and go down; 3.75 goes up.
    {rgb(8, 1, 0), yuv(3, 126, 132), rgb(8, 0, 0), hsv(7, 8, 8), rgb(8, 1, 0)},
    {rgb(16, 1, 0), yuv(5, 125, 136), rgb(16, 0, 0), hsv(4, 16, 16), rgb(16, 1, 0)},
    {rgb(0, 8, 1), yuv(5, 126, 125), rgb(0, 7, 1), hsv(127, 8, 8), rgb(0, 8, 1)},
    // Negative hues truncate toward zero before 360 is added: -0.23, -0.70 give 0; -1.2 gives
    // 359; -7.5 gives 353.
    {rgb(255, 0, 1), yuv(76, 85, 255), rgb(254, 0, 0), hsv(0, 255, 255), rgb(255, 0, 0)},
    {rgb(86, 0, 1), yuv(26, 114, 171), rgb(86, 0, 1), hsv(0, 86, 86), rgb(86, 0, 0)},
    {rgb(50, 0, 1), yuv(15, 120, 153), rgb(50, 0, 0), hsv(359, 50, 50), rgb(50, 0, 1)},
    {rgb(8, 0, 1), yuv(3, 127, 132), rgb(8, 0, 1), hsv(353, 8, 8), rgb(8, 0, 1)},
    // Exactly 124.5 and 242.5, but k first and then H = 60 k in double come out just above the
    // half, so these hues round up.
    {rgb(0, 40, 3), yuv(24, 116, 111), rgb(0, 40, 2), hsv(125, 40, 40), rgb(0, 40, 3)},
    {rgb(1, 0, 24), yuv(3, 140, 127), rgb(1, 0, 24), hsv(243, 24, 24), rgb(1, 0, 24)},
};

// Each conversion gets its input from the table and not from the call before it, so one wrong
// conversion does not make the others fail.
TEST(ColorConversion, TableOfPixels) {
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(testing::Message() << c.rgb);
        EXPECT_EQ(convertRgb2Yuv(c.rgb), c.yuv);
        EXPECT_EQ(convertYuv2Rgb(c.yuv), c.rgbFromYuv);
        EXPECT_EQ(convertRgb2Hsv(c.rgb), c.hsv);
        EXPECT_EQ(convertHsv2Rgb(c.hsv), c.rgbFromHsv);
    }
}

TEST(ColorConversion, HsvSectorsAtTheirMiddle) {
    // s = v = 255: V1 = 1, m = 0, and at f = 0.5 the rising or falling component is 127.5,
    // an exact half that goes down.
    struct Case {
        int h;
        RgbPixel expected;
    };
    // The last two entries are not sector middles: 60 lies on a sector boundary, and 359 is one
    // degree short of red, so blue is 255 / 60 = 4.25, which gives 4.
    const Case l_cases[] = {{30, rgb(255, 127, 0)},  {90, rgb(127, 255, 0)},  {150, rgb(0, 255, 127)},
                            {210, rgb(0, 127, 255)}, {270, rgb(127, 0, 255)}, {330, rgb(255, 0, 127)},
                            {60, rgb(255, 255, 0)},  {359, rgb(255, 0, 4)}};
    for (const Case& c : l_cases) {
        SCOPED_TRACE(testing::Message() << "h=" << c.h);
        EXPECT_EQ(convertHsv2Rgb(hsv(c.h, 255, 255)), c.expected);
    }
    // A case with m above zero: the largest channel is v = 200, the smallest 200 - 100 = 100, and
    // red lies halfway between them at 150.
    EXPECT_EQ(convertHsv2Rgb(hsv(90, 100, 200)), rgb(150, 200, 100));
}

TEST(ColorConversion, Hue360ReadsAsHue0AndLargerHuesDoNotFail) {
    // Some pairs, such as s = 255 with v = 80, cannot come from an RGB pixel, since a difference
    // of channels never exceeds the largest one. Hue 360 must agree with hue 0 for these too.
    const int l_chromas[] = {1, 100, 255};
    const int l_values[] = {0, 80, 255};
    for (const int s : l_chromas) {
        for (const int v : l_values) {
            SCOPED_TRACE(testing::Message() << "s=" << s << " v=" << v);
            EXPECT_EQ(convertHsv2Rgb(hsv(360, s, v)), convertHsv2Rgb(hsv(0, s, v)));
        }
    }
    // The loop only compares two results with each other; this fixes the actual colour, so both
    // being wrong in the same way would be caught.
    EXPECT_EQ(convertHsv2Rgb(hsv(360, 255, 255)), rgb(255, 0, 0));
    // Beyond 360 only the absence of an exception is required, and no colour is fixed. 65535 is
    // the largest hue a 16-bit field holds.
    for (const int l_hue : {361, 420, 719, 65535}) {
        SCOPED_TRACE(testing::Message() << "h=" << l_hue);
        EXPECT_NO_THROW(convertHsv2Rgb(hsv(l_hue, 120, 200)));
    }
}

// With s = 0 the largest and smallest channel are equal, so all three become v whatever the hue
// says.
TEST(ColorConversion, GreyIgnoresTheStoredHue) {
    for (const int l_hue : {0, 123, 359, 360}) EXPECT_EQ(convertHsv2Rgb(hsv(l_hue, 0, 77)), rgb(77, 77, 77));
}

// ---------------------------------------------------------------------------------------------
// Storage

TEST(ColorStorage, DefaultIsEmptyAndEveryAccessNamesTheMissingModel) {
    S_CImageStorage l_storage;
    EXPECT_EQ(l_storage.m_sWidth, -1);
    EXPECT_EQ(l_storage.m_sHeight, -1);
    EXPECT_EQ(l_storage.m_ColorModel, CM_UNDEFINED);
    expectNoModel(l_storage);
    const GetterMessages l_getters = getterMessages(l_storage);
    EXPECT_EQ(l_getters.rgb, kRgbGetter);
    EXPECT_EQ(l_getters.yuv, kYuvGetter);
    EXPECT_EQ(l_getters.hsv, kHsvGetter);
    // Releasing an empty storage has to be harmless, also twice in a row, and must leave the
    // extents at -1.
    l_storage.deallocateStorage();
    l_storage.deallocateStorage();
    EXPECT_EQ(l_storage.m_sWidth, -1);
}

// The storage is made anew for each model, so the zero pixels come from the first allocation and
// not from clearing an older image.
TEST(ColorStorage, EachModelStartsZeroAndRoundTripsAWrittenPixel) {
    struct Case {
        ColorModel model;
        RgbPixel freshAsRgb;
        RgbPixel writtenAsRgb;
    };
    // In the YUV plane, zero bytes lie 128 below the neutral u and v, so a fresh pixel is not
    // black as in the other two. The written pixel comes back as rgb(9, 19, 30) because it was
    // rounded to yuv(18, 135, 122) in between.
    const Case l_cases[] = {{CM_RGB, rgb(0, 0, 0), rgb(10, 20, 30)},
                            {CM_YUV, rgb(0, 135, 0), rgb(9, 19, 30)},  // a zero YUV pixel is green
                            {CM_HSV, rgb(0, 0, 0), rgb(10, 20, 30)}};
    for (const Case& c : l_cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model);
        S_CImageStorage l_storage;
        l_storage.allocateStorage(3, 2, c.model);
        EXPECT_EQ(l_storage.m_sWidth, 3);
        EXPECT_EQ(l_storage.m_sHeight, 2);
        EXPECT_EQ(l_storage.m_ColorModel, c.model);
        expectOnlyPlane(l_storage, c.model);
        for (short x = 0; x < 3; ++x)
            for (short y = 0; y < 2; ++y) EXPECT_EQ(readRgb(l_storage, x, y), c.freshAsRgb);
        // (2, 1) is the far corner of a 3 x 2 image. With the axes exchanged, y = 2 would be
        // outside and the write would throw.
        l_storage.writePixelRgb(2, 1, rgb(10, 20, 30));
        EXPECT_EQ(readRgb(l_storage, 2, 1), c.writtenAsRgb);
        // A neighbour in the same row must still be fresh, so the write touched no more than its
        // own pixel there.
        EXPECT_EQ(readRgb(l_storage, 1, 1), c.freshAsRgb);
    }
}

TEST(ColorStorage, EveryReaderConvertsFromEveryStoredModel) {
    // RGB (10, 20, 30) written into each model; the YUV-stored pixel reads as HSV through the
    // byte-quantised RGB (9, 19, 30).
    struct Case {
        ColorModel model;
        RgbPixel asRgb;
        YuvPixel asYuv;
        HsvPixel asHsv;
    };
    // Only the YUV row differs under HSV. From rgb(9, 19, 30): s = 30 - 9 = 21 and h = 240 - 60 *
    // 10 / 21 = 211.4, stored as 211, where the original colour gives 210 and 20.
    const Case l_cases[] = {{CM_RGB, rgb(10, 20, 30), yuv(18, 135, 122), hsv(210, 20, 30)},
                            {CM_YUV, rgb(9, 19, 30), yuv(18, 135, 122), hsv(211, 21, 30)},
                            {CM_HSV, rgb(10, 20, 30), yuv(18, 135, 122), hsv(210, 20, 30)}};
    for (const Case& c : l_cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model);
        S_CImageStorage l_storage(2, 2, c.model);
        l_storage.writePixelRgb(1, 0, rgb(10, 20, 30));
        EXPECT_EQ(readRgb(l_storage, 1, 0), c.asRgb);
        EXPECT_EQ(readYuv(l_storage, 1, 0), c.asYuv);
        EXPECT_EQ(readHsv(l_storage, 1, 0), c.asHsv);
    }
    // A stored hue of 360 reads like hue 0 through every reader.
    S_CImageStorage l_hsv(1, 2, CM_HSV);
    // Written through the plane itself, because writePixelRgb derives the hue from a colour and
    // gives no way to choose 360.
    l_hsv.getHsvArray()[0][0] = hsv(360, 200, 220);
    l_hsv.getHsvArray()[0][1] = hsv(0, 200, 220);
    EXPECT_EQ(readRgb(l_hsv, 0, 0), readRgb(l_hsv, 0, 1));
    EXPECT_EQ(readYuv(l_hsv, 0, 0), readYuv(l_hsv, 0, 1));
}

TEST(ColorStorage, AccessOutsideTheExtentsNamesTheElementAccessor) {
    struct Case {
        short x, y;
    };
    // Each entry breaks one limit: the first x and the first y past the end, then -1 on each axis.
    // y = 2 would still pass if it were compared with the width of 3.
    const Case l_cases[] = {{3, 0}, {0, 2}, {-1, 0}, {0, -1}};
    for (const ColorModel l_model : kModels) {
        S_CImageStorage l_storage(3, 2, l_model);
        for (const Case& c : l_cases) {
            SCOPED_TRACE(testing::Message() << "model " << l_model << " x=" << c.x << " y=" << c.y);
            // A model is set and its plane exists, so the storage's own checks pass and the
            // array's coordinate check is the one that reports.
            const AccessMessages l_messages = accessMessages(l_storage, c.x, c.y);
            EXPECT_EQ(l_messages.readRgb, kReadWrongCoordinates);
            EXPECT_EQ(l_messages.readYuv, kReadWrongCoordinates);
            EXPECT_EQ(l_messages.readHsv, kReadWrongCoordinates);
            EXPECT_EQ(l_messages.write, kWriteWrongCoordinates);
        }
    }
}

TEST(ColorStorage, OnlyTheStoredModelsGetterSucceeds) {
    struct Case {
        ColorModel model;
        GetterMessages expected;
    };
    const Case l_cases[] = {{CM_RGB, {"<no error>", kYuvGetter, kHsvGetter}},
                            {CM_YUV, {kRgbGetter, "<no error>", kHsvGetter}},
                            {CM_HSV, {kRgbGetter, kYuvGetter, "<no error>"}}};
    for (const Case& c : l_cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model);
        const S_CImageStorage l_storage(4, 3, c.model);
        const GetterMessages l_messages = getterMessages(l_storage);
        EXPECT_EQ(l_messages.rgb, c.expected.rgb);
        EXPECT_EQ(l_messages.yuv, c.expected.yuv);
        EXPECT_EQ(l_messages.hsv, c.expected.hsv);
    }
    S_CImageStorage l_rgb(4, 3, CM_RGB);
    // The getter hands out the plane itself and not a copy, so a value stored through it is what
    // the readers see next.
    EXPECT_EQ(l_rgb.getRgbArray(), l_rgb.m_RgbArray.m_ppArray);
    l_rgb.getRgbArray()[3][2] = rgb(1, 2, 3);  // indexed [x][y]
    EXPECT_EQ(readRgb(l_rgb, 3, 2), rgb(1, 2, 3));
}

TEST(ColorStorage, UnknownModelKeepsTheShapeButNoPlane) {
    S_CImageStorage l_storage(3, 2, CM_RGB);
    // The failed call still takes effect in part: the RGB plane is gone and the extents are
    // recorded, but no new plane exists. A caller that catches the error no longer has the old
    // image.
    EXPECT_EQ(errorMessageOf([&] { l_storage.allocateStorage(3, 2, CM_UNDEFINED); }), kAllocateNoModel);
    EXPECT_EQ(l_storage.m_sWidth, 3);
    EXPECT_EQ(l_storage.m_sHeight, 2);
    for (const ColorModel l_model : kModels) EXPECT_FALSE(planeAllocated(l_storage, l_model));
    expectNoModel(l_storage);

    // A value other than the three models is refused with the same text as CM_UNDEFINED.
    EXPECT_EQ(errorMessageOf([&] { l_storage.allocateStorage(3, 2, static_cast<ColorModel>(4)); }), kAllocateNoModel);
    // The constructor passes the error on, so no object comes into being. This is why the lambda
    // builds its own storage and captures nothing.
    EXPECT_EQ(errorMessageOf([] { S_CImageStorage l_bad(3, 2, CM_UNDEFINED); }), kAllocateNoModel);
}

TEST(ColorStorage, NegativeExtentsLeaveTheModelWithoutAPlane) {
    S_CImageStorage l_storage(2, 2, CM_RGB);
    // The model is recorded before the array refuses the extents, which leaves CM_HSV set without
    // a plane. The former RGB plane is lost as well.
    EXPECT_EQ(errorMessageOf([&] { l_storage.allocateStorage(-1, 4, CM_HSV); }), kWrongDimensions);
    EXPECT_EQ(l_storage.m_ColorModel, CM_HSV);
    for (const ColorModel l_model : kModels) EXPECT_FALSE(planeAllocated(l_storage, l_model));
    // With a model set, the accessors get past the model check and fail in the array. The text is
    // about the missing allocation and not about coordinates.
    const AccessMessages l_messages = accessMessages(l_storage, 0, 0);
    EXPECT_EQ(l_messages.readRgb, kReadNotAllocated);
    EXPECT_EQ(l_messages.readYuv, kReadNotAllocated);
    EXPECT_EQ(l_messages.readHsv, kReadNotAllocated);
    EXPECT_EQ(l_messages.write, kWriteNotAllocated);
    // HSV is the stored model here, yet its getter fails with the usual text: a missing plane is
    // reported just like a plane of another model.
    EXPECT_EQ(getterMessages(l_storage).hsv, kHsvGetter);

    EXPECT_EQ(errorMessageOf([] { S_CImageStorage l_bad(4, -2, CM_YUV); }), kWrongDimensions);
}

TEST(ColorStorage, ReallocatingInAnotherModelDiscardsThePixels) {
    S_CImageStorage l_storage(3, 2, CM_RGB);
    fillGradient(l_storage);
    l_storage.allocateStorage(3, 2, CM_HSV);
    expectOnlyPlane(l_storage, CM_HSV);
    // Pixel (0, 0) of the gradient was rgb(7, 3, 0), which would have v = 7 in HSV. Reading zero
    // shows that the old pixels were dropped and not converted.
    for (short x = 0; x < 3; ++x)
        for (short y = 0; y < 2; ++y) EXPECT_EQ(readHsv(l_storage, x, y), hsv(0, 0, 0));
    EXPECT_EQ(getterMessages(l_storage).rgb, kRgbGetter);
    // Unlike a failed allocation, a release resets extents and model together with the planes.
    l_storage.deallocateStorage();
    EXPECT_EQ(l_storage.m_sWidth, -1);
    EXPECT_EQ(l_storage.m_sHeight, -1);
    EXPECT_EQ(l_storage.m_ColorModel, CM_UNDEFINED);
    for (const ColorModel l_model : kModels) EXPECT_FALSE(planeAllocated(l_storage, l_model));
}

// ---------------------------------------------------------------------------------------------
// copyFrom

// Every pixel of target equals the source pixel read in the target's model.
void expectCopyOf(const S_CImageStorage& target, const S_CImageStorage& source, ColorModel model) {
    // These checks are fatal because the loops index the target's plane with the source's extents;
    // a smaller target would be read out of bounds.
    ASSERT_EQ(target.m_sWidth, source.m_sWidth);
    ASSERT_EQ(target.m_sHeight, source.m_sHeight);
    ASSERT_EQ(target.m_ColorModel, model);
    expectOnlyPlane(target, model);
    for (short x = 0; x < source.m_sWidth; ++x) {
        for (short y = 0; y < source.m_sHeight; ++y) {
            SCOPED_TRACE(testing::Message() << "x=" << x << " y=" << y);
            // The target is read straight from its plane and the source through its reader. A
            // fault in the target's own reading therefore cannot hide a wrong copy.
            switch (model) {
                case CM_RGB: EXPECT_EQ(target.getRgbArray()[x][y], readRgb(source, x, y)); break;
                case CM_YUV: EXPECT_EQ(target.getYuvArray()[x][y], readYuv(source, x, y)); break;
                default: EXPECT_EQ(target.getHsvArray()[x][y], readHsv(source, x, y)); break;
            }
        }
    }
}

TEST(ColorCopy, EverySourceModelIntoEveryTargetModel) {
    for (const ColorModel l_from : kModels) {
        // The gradient is written as RGB and converted on the way in, so the source already holds
        // rounded values. The copies are compared with those and not with the original colours.
        S_CImageStorage l_source(4, 3, l_from);
        fillGradient(l_source);
        for (const ColorModel l_to : kModels) {
            SCOPED_TRACE(testing::Message() << "from " << l_from << " to " << l_to);
            S_CImageStorage l_target;
            l_target.copyFrom(&l_source, l_to);
            expectCopyOf(l_target, l_source, l_to);
        }
        // The source is left as it was.
        S_CImageStorage l_reference(4, 3, l_from);
        // Filled in the same way as the source, so equal planes mean that the three copies above
        // did not alter it.
        fillGradient(l_reference);
        EXPECT_EQ(l_source.m_ColorModel, l_from);
        expectCopyOf(l_source, l_reference, l_from);
    }
}

TEST(ColorCopy, RgbIntoHsvMatchesThePixelConversion) {
    S_CImageStorage l_source(4, 3, CM_RGB);
    fillGradient(l_source);
    // Replaces the gradient colour at the far corner with one whose HSV value is known from the
    // conversion table, which gives the test a fixed number besides the computed comparison below.
    l_source.writePixelRgb(3, 2, rgb(200, 100, 50));
    S_CImageStorage l_target;
    l_target.copyFrom(&l_source, CM_HSV);
    EXPECT_EQ(l_target.m_sWidth, 4);
    EXPECT_EQ(l_target.m_sHeight, 3);
    EXPECT_EQ(l_target.m_ColorModel, CM_HSV);
    EXPECT_EQ(l_target.getHsvArray()[3][2], hsv(20, 150, 200));
    for (short x = 0; x < 4; ++x)
        for (short y = 0; y < 3; ++y)
            EXPECT_EQ(l_target.getHsvArray()[x][y], convertRgb2Hsv(l_source.getRgbArray()[x][y]));
}

TEST(ColorCopy, SameModelAndExtentsReuseThePlaneAndOverwriteEveryPixel) {
    S_CImageStorage l_source(4, 3, CM_RGB);
    fillGradient(l_source);
    S_CImageStorage l_target;
    l_target.copyFrom(&l_source, CM_HSV);
    HsvPixel** const l_ppPlane = l_target.getHsvArray();
    // The column pointers are copied out, since the plane pointer alone could stay the same while
    // the columns behind it were replaced.
    std::vector<HsvPixel*> l_columns(l_ppPlane, l_ppPlane + 4);
    // No source pixel converts to hsv(7, 7, 7): only rgb(7, 3, 0) has v = 7, and its hue is 26. A
    // pixel that the second copy skipped would therefore show.
    for (short x = 0; x < 4; ++x)
        for (short y = 0; y < 3; ++y) l_ppPlane[x][y] = hsv(7, 7, 7);
    l_target.copyFrom(&l_source, CM_HSV);
    // A reallocation would hand out the freed column blocks in another order.
    EXPECT_EQ(l_target.getHsvArray(), l_ppPlane);
    EXPECT_EQ(std::vector<HsvPixel*>(l_ppPlane, l_ppPlane + 4), l_columns);
    expectCopyOf(l_target, l_source, CM_HSV);
}

TEST(ColorCopy, OtherExtentsOrModelReallocate) {
    S_CImageStorage l_source(4, 3, CM_YUV);
    fillGradient(l_source);
    struct Case {
        short width, height;
        ColorModel model;
    };
    // The cases are 3 x 4, with the same 12 pixels in another shape, then a different height
    // alone, then a different model alone. A test on the pixel count would wrongly keep the first
    // plane.
    const Case l_cases[] = {{3, 4, CM_RGB}, {4, 2, CM_RGB}, {4, 3, CM_HSV}};
    for (const Case& c : l_cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " model " << c.model);
        S_CImageStorage l_target(c.width, c.height, c.model);
        l_target.copyFrom(&l_source, CM_RGB);
        expectCopyOf(l_target, l_source, CM_RGB);
    }
}

TEST(ColorCopy, IntoItself) {
    S_CImageStorage l_storage(4, 3, CM_RGB);
    fillGradient(l_storage);
    S_CImageStorage l_reference(4, 3, CM_RGB);
    fillGradient(l_reference);

    // Model and extents match, so nothing is reallocated and each pixel is read and written back
    // in place.
    l_storage.copyFrom(&l_storage, CM_RGB);
    expectCopyOf(l_storage, l_reference, CM_RGB);

    // Another model: the allocation discards the pixels before they are read.
    l_storage.copyFrom(&l_storage, CM_YUV);
    EXPECT_EQ(l_storage.m_sWidth, 4);
    EXPECT_EQ(l_storage.m_sHeight, 3);
    expectOnlyPlane(l_storage, CM_YUV);
    // Source and target are the same object, so the copy reads the freshly zeroed plane.
    // Converting an image in place this way loses it; a second storage is needed.
    for (short x = 0; x < 4; ++x)
        for (short y = 0; y < 3; ++y) EXPECT_EQ(l_storage.getYuvArray()[x][y], yuv(0, 0, 0));
}

TEST(ColorCopy, FailuresKeepTheirMessages) {
    S_CImageStorage l_rgb(4, 3, CM_RGB);
    fillGradient(l_rgb);

    const S_CImageStorage l_empty;
    S_CImageStorage l_target(2, 2, CM_HSV);
    // The extents of -1 of an empty source are passed on to the allocation, which refuses them. By
    // then the target has given up its own 2 x 2 image.
    EXPECT_EQ(errorMessageOf([&] { l_target.copyFrom(&l_empty, CM_HSV); }), kWrongDimensions);
    EXPECT_EQ(l_target.m_sWidth, -1);
    EXPECT_FALSE(planeAllocated(l_target, CM_HSV));

    S_CImageStorage l_other(4, 3, CM_RGB);
    // The extents match but the model does not, so the copy reallocates and fails there, and the
    // target's plane is gone.
    EXPECT_EQ(errorMessageOf([&] { l_other.copyFrom(&l_rgb, CM_UNDEFINED); }), kAllocateNoModel);
    for (const ColorModel l_model : kModels) EXPECT_FALSE(planeAllocated(l_other, l_model));

    // A source with extents but no model fails at its first pixel; the target is allocated by then.
    S_CImageStorage l_noModel;
    // A failed allocation is used on purpose here: it is the way to get a storage that has extents
    // but no model.
    EXPECT_EQ(errorMessageOf([&] { l_noModel.allocateStorage(3, 2, CM_UNDEFINED); }), kAllocateNoModel);
    S_CImageStorage l_fresh;
    // The target's model decides which reader is used, hence the message of the YUV reader.
    EXPECT_EQ(errorMessageOf([&] { l_fresh.copyFrom(&l_noModel, CM_YUV); }), kReadYuvNoModel);
    EXPECT_EQ(l_fresh.m_sWidth, 3);
    EXPECT_EQ(l_fresh.m_sHeight, 2);
    expectOnlyPlane(l_fresh, CM_YUV);
}

// ---------------------------------------------------------------------------------------------
// assignRgbBytes

TEST(ColorBytes, InterleavedBytesLandAtRowAndColumn) {
    // Three rows of two columns: pixel (row r, column c) holds bytes 10r + c, 100 + 10r + c and
    // 200 + 10r + c, so a swapped axis or a skipped byte shows in every channel.
    std::vector<unsigned char> l_bytes;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 2; ++c) {
            // The largest byte is 200 + 10 * 2 + 1 = 221, so the values fit and all 18 are
            // distinct.
            for (const int l_iBase : {0, 100, 200}) l_bytes.push_back(static_cast<unsigned char>(l_iBase + 10 * r + c));
        }
    }
    S_CImageStorage l_storage;
    // The first extent counts rows and becomes m_sWidth, so x runs over rows and y over columns
    // here. Pixel (2, 1) starts at byte 3 * (2 * 2 + 1) = 15 and is made of 21, 121 and 221.
    l_storage.assignRgbBytes(3, 2, l_bytes.data());
    EXPECT_EQ(l_storage.m_sWidth, 3);
    EXPECT_EQ(l_storage.m_sHeight, 2);
    EXPECT_EQ(l_storage.m_ColorModel, CM_RGB);
    expectOnlyPlane(l_storage, CM_RGB);
    EXPECT_EQ(readRgb(l_storage, 0, 0), rgb(0, 100, 200));
    EXPECT_EQ(readRgb(l_storage, 0, 1), rgb(1, 101, 201));
    EXPECT_EQ(readRgb(l_storage, 1, 0), rgb(10, 110, 210));
    EXPECT_EQ(readRgb(l_storage, 1, 1), rgb(11, 111, 211));
    EXPECT_EQ(readRgb(l_storage, 2, 0), rgb(20, 120, 220));
    EXPECT_EQ(readRgb(l_storage, 2, 1), rgb(21, 121, 221));
}

TEST(ColorBytes, ReplaceAnImageOfAnotherModelAndExtent) {
    S_CImageStorage l_storage(4, 3, CM_HSV);
    fillGradient(l_storage);
    // One row of two pixels needs 3 * 1 * 2 = 6 bytes; the second pixel starts at byte 3. The call
    // gets no length, so the buffer has to match the extents.
    const unsigned char l_bytes[] = {1, 2, 3, 4, 5, 6};
    l_storage.assignRgbBytes(1, 2, l_bytes);
    EXPECT_EQ(l_storage.m_sWidth, 1);
    EXPECT_EQ(l_storage.m_sHeight, 2);
    expectOnlyPlane(l_storage, CM_RGB);
    EXPECT_EQ(l_storage.getRgbArray()[0][0], rgb(1, 2, 3));
    EXPECT_EQ(l_storage.getRgbArray()[0][1], rgb(4, 5, 6));
}

}  // namespace

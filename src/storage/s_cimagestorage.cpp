/*
 * Converts pixels between RGB, YUV and HSV and manages an image that keeps its pixels in one of
 * these models. Allocation sets the extents and the model and creates the matching plane; the raw
 * array getters then accept only that model. copyFrom() and assignRgbBytes() fill the plane pixel
 * by pixel, converting on the way. Since results are rounded to bytes or whole degrees, a trip
 * through another model can change a pixel slightly.
 */
#include "storage/s_cimagestorage.h"

namespace {

// Nearest byte; an exact half goes down.
unsigned char quantiseNearest(double x) {
    // Truncation is toward zero, so -0.4 gives t = 0 and a negative remainder, hence 0. Above 254
    // the result is fixed at 255, so t + 1 cannot overflow the byte: 84.905 becomes 85 and 255.5
    // becomes 255.
    const double t = static_cast<double>(static_cast<long long>(x));
    if (t < 0) return 0;
    if (t > 254) return 255;
    return static_cast<unsigned char>(x - t > 0.5 ? t + 1 : t);
}

// Clamps before the cast, because converting an out-of-range double to unsigned char is undefined.
unsigned char quantiseTruncate(double x) {
    if (x < 0) return 0;
    if (x > 255) return 255;
    return static_cast<unsigned char>(x);
}

template <typename T>
T** planeOf(const S_CImageStorage& storage, ColorModel model, const T_Array<T>& plane, const char* message) {
    // The model alone does not prove that a plane exists, as allocateStorage() sets it before
    // allocating; hence the test of the pointer too. The return relies on ErrorMsg not coming
    // back.
    if (storage.m_ColorModel != model || plane.m_ppArray == nullptr) ErrorMsg(message);
    return plane.m_ppArray;
}

}  // namespace

// The weights of u and v nearly cancel for equal r, g and b, so greys land on 128 after rounding.
// Pure red (255, 0, 0) gives y = 76, u = 85 and v = 255, the last clamped from 255.5.
YuvPixel convertRgb2Yuv(const RgbPixel& rgb) {
    const double r = rgb.r, g = rgb.g, b = rgb.b;
    YuvPixel l_yuv;
    l_yuv.y = quantiseNearest(0.299 * r + 0.587 * g + 0.114 * b);
    l_yuv.u = quantiseNearest(-0.169 * r - 0.332 * g + 0.5 * b + 128);
    l_yuv.v = quantiseNearest(0.5 * r - 0.419 * g - 0.0813 * b + 128);
    return l_yuv;
}

// Rounds down, unlike the forward conversion: (76, 85, 255) comes back as (254, 0, 0), with red
// cut from 254.75 and the negative green and blue clamped to 0.
RgbPixel convertYuv2Rgb(const YuvPixel& yuv) {
    const double y = yuv.y, u = yuv.u - 128.0, v = yuv.v - 128.0;
    RgbPixel l_rgb;
    l_rgb.r = quantiseTruncate(y + 1.4075 * v);
    l_rgb.g = quantiseTruncate(y - 0.3455 * u - 0.7169 * v);
    l_rgb.b = quantiseTruncate(y + 1.779 * u);
    return l_rgb;
}

HsvPixel convertRgb2Hsv(const RgbPixel& rgb) {
    const int r = rgb.r, g = rgb.g, b = rgb.b;
    int l_max = r > g ? r : g;
    l_max = l_max > b ? l_max : b;
    int l_min = r < g ? r : g;
    l_min = l_min < b ? l_min : b;
    const int d = l_max - l_min;
    HsvPixel l_hsv;
    l_hsv.s = static_cast<unsigned char>(d);
    l_hsv.v = static_cast<unsigned char>(l_max);
    if (d == 0) return l_hsv;  // grey: the hue carries no meaning and stays 0
    // k is the hue in sectors of 60 degrees: red as the maximum is centred on 0, green on 2 and
    // blue on 4. On a tie red is taken before green and green before blue.
    double k;
    if (r == l_max)
        k = static_cast<double>(g - b) / d;
    else if (g == l_max)
        k = static_cast<double>(b - r) / d + 2;
    else
        k = static_cast<double>(r - g) / d + 4;
    const double h = 60 * k;
    int l_hue = static_cast<int>(h);
    if (h - l_hue > 0.5) l_hue += 1;
    // Hues between magenta and red come out negative and are turned by a full circle. For (200,
    // 50, 80), k = -30 / 150 = -0.2, h = -12 and the stored hue is 348.
    if (l_hue < 0) l_hue += 360;
    l_hsv.h = static_cast<unsigned short>(l_hue);
    return l_hsv;
}

RgbPixel convertHsv2Rgb(const HsvPixel& hsv) {
    RgbPixel l_rgb;
    if (hsv.s == 0) {
        l_rgb.r = l_rgb.g = l_rgb.b = hsv.v;
        return l_rgb;
    }
    // As s holds max - min, the smallest channel is v1 - c1, with no multiplication by v1.
    const double v1 = hsv.v / 255.0, c1 = hsv.s / 255.0, m = v1 - c1;
    double red, green, blue;
    if (hsv.h == 360) {
        red = v1;
        green = m;
        blue = m;
    } else {
        // i is the sector and f the position within it; p falls and n rises as f grows. Hue 90
        // with s = 100 and v = 200 gives i = 1 and f = 0.5, so the pixel is (150, 200, 100).
        const double k = hsv.h / 60.0;
        const int i = static_cast<int>(k);
        const double f = k - i;
        const double p = v1 - c1 * f, n = v1 - c1 * (1 - f);
        // Hues above 360 never come out of the conversions; they wrap onto the six sectors.
        switch (i % 6) {
            case 0:
                red = v1;
                green = n;
                blue = m;
                break;
            case 1:
                red = p;
                green = v1;
                blue = m;
                break;
            case 2:
                red = m;
                green = v1;
                blue = n;
                break;
            case 3:
                red = m;
                green = p;
                blue = v1;
                break;
            case 4:
                red = n;
                green = m;
                blue = v1;
                break;
            default:
                red = v1;
                green = m;
                blue = p;
                break;
        }
    }
    // Scaling to 0..1 and back can leave a product just below a whole number; rounding to nearest
    // recovers it where truncation would lose one.
    l_rgb.r = quantiseNearest(255 * red);
    l_rgb.g = quantiseNearest(255 * green);
    l_rgb.b = quantiseNearest(255 * blue);
    return l_rgb;
}

S_CImageStorage::S_CImageStorage(short width, short height, ColorModel model) {
    try {
        allocateStorage(width, height, model);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the cleanup
        // happens here before the exception goes on.
        deallocateStorage();
        throw;
    }
}

S_CImageStorage::~S_CImageStorage() { deallocateStorage(); }

// Releases the old plane first, so earlier pixels and array pointers are gone even when the
// extents and model stay the same.
void S_CImageStorage::allocateStorage(short width, short height, ColorModel model) {
    deallocateStorage();
    m_sWidth = width;
    m_sHeight = height;
    m_ColorModel = model;
    switch (model) {
        case CM_YUV: m_YuvArray.allocateArray(width, height); break;
        case CM_HSV: m_HsvArray.allocateArray(width, height); break;
        case CM_RGB: m_RgbArray.allocateArray(width, height); break;
        default: ErrorMsg("S_CImageStorage::allocateStorage() -> primary color has NOT been specified!");
    }
}

void S_CImageStorage::deallocateStorage() {
    m_RgbArray.deallocateArray();
    m_YuvArray.deallocateArray();
    m_HsvArray.deallocateArray();
    m_sWidth = -1;
    m_sHeight = -1;
    m_ColorModel = CM_UNDEFINED;
}

RgbPixel** S_CImageStorage::getRgbArray() const {
    return planeOf(*this, CM_RGB, m_RgbArray,
                   "S_CImageStorage::getRgbArray() -> this color array is NOT from the primary type!");
}

YuvPixel** S_CImageStorage::getYuvArray() const {
    return planeOf(*this, CM_YUV, m_YuvArray,
                   "S_CImageStorage::getYuvArray() -> this color array is NOT from the primary type!");
}

HsvPixel** S_CImageStorage::getHsvArray() const {
    return planeOf(*this, CM_HSV, m_HsvArray,
                   "S_CImageStorage::getHsvArray() -> this color array is NOT from the primary type!");
}

// Keeps the present plane when model and extents already match, so its array pointer stays valid;
// otherwise it reallocates. With a different model the source must be another object, since
// reallocation releases this one's plane before the loop reads.
void S_CImageStorage::copyFrom(const S_CImageStorage* source, ColorModel model) {
    const bool l_bReuse =
        m_ColorModel == model && m_sWidth == source->m_sWidth && m_sHeight == source->m_sHeight &&
        ((model == CM_RGB && m_RgbArray.m_ppArray != nullptr) || (model == CM_YUV && m_YuvArray.m_ppArray != nullptr) ||
         (model == CM_HSV && m_HsvArray.m_ppArray != nullptr));
    if (!l_bReuse) allocateStorage(source->m_sWidth, source->m_sHeight, model);
    // A copy into itself with its own model reads each pixel before it overwrites it.
    for (short x = 0; x < m_sWidth; ++x) {
        for (short y = 0; y < m_sHeight; ++y) {
            switch (model) {
                case CM_YUV: {
                    YuvPixel l_pixel;
                    source->readPixelYuv(x, y, l_pixel);
                    m_YuvArray.writeElement(x, y, l_pixel);
                    break;
                }
                case CM_HSV: {
                    HsvPixel l_pixel;
                    source->readPixelHsv(x, y, l_pixel);
                    m_HsvArray.writeElement(x, y, l_pixel);
                    break;
                }
                // Only CM_RGB gets here: allocateStorage() rejects an undefined model beforehand.
                default: {
                    RgbPixel l_pixel;
                    source->readPixelRgb(x, y, l_pixel);
                    m_RgbArray.writeElement(x, y, l_pixel);
                    break;
                }
            }
        }
    }
}

// Needs 3 * rows * columns readable bytes without padding between rows. Pixel (x, y) starts at
// byte 3 * (x * columns + y): with 4 columns, (1, 2) starts at 18.
void S_CImageStorage::assignRgbBytes(short rows, short columns, const unsigned char* rgb) {
    allocateStorage(rows, columns, CM_RGB);
    for (short x = 0; x < rows; ++x) {
        for (short y = 0; y < columns; ++y, rgb += 3) writePixelRgb(x, y, RgbPixel{rgb[0], rgb[1], rgb[2]});
    }
}

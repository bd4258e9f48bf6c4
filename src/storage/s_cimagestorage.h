#ifndef BPT_STORAGE_S_CIMAGESTORAGE_H
#define BPT_STORAGE_S_CIMAGESTORAGE_H

// S_CImageStorage, the colour image that the segmentation object holds and the engine reads, with
// the RGB, YUV and HSV pixel types and their conversions.
#include "common/export.h"
#include "storage/t_array.h"

enum ColorModel { CM_UNDEFINED = 0, CM_RGB = 1, CM_YUV = 2, CM_HSV = 3 };

struct RgbPixel {
    unsigned char r = 0, g = 0, b = 0;
};

// u and v carry an offset of 128: 128 means no colour.
struct YuvPixel {
    // The default of all zeros is not black: it converts to RGB (0, 135, 0). Black is (0, 128,
    // 128).
    unsigned char y = 0, u = 0, v = 0;
};

// h in whole degrees (0 to 359, 360 read as 0); s is the chroma max - min, not a ratio; v is max.
struct HsvPixel {
    // Wider than a byte because hues run up to 359.
    unsigned short h = 0;
    unsigned char s = 0;
    unsigned char v = 0;
};

// The conversions between the colour models that the readers and the writer of S_CImageStorage
// apply to each pixel: public operations of the storage, under their own names. Exported: those
// inline members call them from a program's own code.
BPT_API YuvPixel convertRgb2Yuv(const RgbPixel& rgb);
BPT_API RgbPixel convertYuv2Rgb(const YuvPixel& yuv);
BPT_API HsvPixel convertRgb2Hsv(const RgbPixel& rgb);
BPT_API RgbPixel convertHsv2Rgb(const HsvPixel& hsv);

// One colour image held in one of three colour models. Only the plane of the current model is
// allocated; the readers convert from it to any model, the writer converts RGB into it.
class BPT_API S_CImageStorage {
public:
    short m_sWidth = -1;
    short m_sHeight = -1;
    // Selects the plane that each reader and writer touches, so it must change together with the
    // planes, through allocateStorage and deallocateStorage.
    ColorModel m_ColorModel = CM_UNDEFINED;
    T_Array<RgbPixel> m_RgbArray;
    T_Array<YuvPixel> m_YuvArray;
    T_Array<HsvPixel> m_HsvArray;

    S_CImageStorage() = default;
    S_CImageStorage(short width, short height, ColorModel model);
    ~S_CImageStorage();
    S_CImageStorage(const S_CImageStorage&) = delete;
    S_CImageStorage& operator=(const S_CImageStorage&) = delete;

    // Drops the present image first, even when model and extents stay the same; copyFrom is the
    // call that reuses a plane.
    void allocateStorage(short width, short height, ColorModel model);
    void deallocateStorage();

    // The getters do not convert: asking for another model than the stored one is an error. The
    // storage keeps ownership, so the pointer must not be used after a reallocation.
    RgbPixel** getRgbArray() const;
    YuvPixel** getYuvArray() const;
    HsvPixel** getHsvArray() const;

    void copyFrom(const S_CImageStorage* source, ColorModel model);

    // An RGB image of rows x columns from interleaved bytes, R, G and B a pixel, row after row:
    // x is the image row and y the column, which the engine, the tree leaves and the zone map
    // inherit from here.
    void assignRgbBytes(short rows, short columns, const unsigned char* rgb);

    void readPixelRgb(short x, short y, RgbPixel& pixel) const {
        switch (m_ColorModel) {
            case CM_RGB: pixel = *m_RgbArray.getCPtr2Element(x, y); return;
            case CM_YUV: pixel = convertYuv2Rgb(*m_YuvArray.getCPtr2Element(x, y)); return;
            case CM_HSV: pixel = convertHsv2Rgb(*m_HsvArray.getCPtr2Element(x, y)); return;
            default: ErrorMsg("S_CImageStorage::readPixelRgb(...) -> primary color model has NOT been specified!");
        }
    }

    void readPixelYuv(short x, short y, YuvPixel& pixel) const {
        switch (m_ColorModel) {
            case CM_RGB: pixel = convertRgb2Yuv(*m_RgbArray.getCPtr2Element(x, y)); return;
            case CM_YUV: pixel = *m_YuvArray.getCPtr2Element(x, y); return;
            // HSV is rounded to RGB bytes on the way, so two roundings add up.
            case CM_HSV: pixel = convertRgb2Yuv(convertHsv2Rgb(*m_HsvArray.getCPtr2Element(x, y))); return;
            default: ErrorMsg("S_CImageStorage::readPixelYuv(...) -> primary color model has NOT been specified!");
        }
    }

    void readPixelHsv(short x, short y, HsvPixel& pixel) const {
        switch (m_ColorModel) {
            case CM_RGB: pixel = convertRgb2Hsv(*m_RgbArray.getCPtr2Element(x, y)); return;
            // The truncation of the YUV step shows in the result: YUV (76, 85, 255) reads as RGB
            // (254, 0, 0) and hence HSV (0, 254, 254).
            case CM_YUV: pixel = convertRgb2Hsv(convertYuv2Rgb(*m_YuvArray.getCPtr2Element(x, y))); return;
            case CM_HSV: pixel = *m_HsvArray.getCPtr2Element(x, y); return;
            default: ErrorMsg("S_CImageStorage::readPixelHsv(...) -> primary color model has NOT been specified!");
        }
    }

    // Takes RGB whatever the model, so a pixel read back from a YUV or HSV storage may differ
    // slightly from the one written.
    void writePixelRgb(short x, short y, const RgbPixel& pixel) {
        switch (m_ColorModel) {
            case CM_YUV: *m_YuvArray.getPtr2Element(x, y) = convertRgb2Yuv(pixel); return;
            case CM_HSV: *m_HsvArray.getPtr2Element(x, y) = convertRgb2Hsv(pixel); return;
            case CM_RGB: *m_RgbArray.getPtr2Element(x, y) = pixel; return;
            default: ErrorMsg("S_ColorImage -> primary color plane has NOT been specified!");
        }
    }
};

#endif

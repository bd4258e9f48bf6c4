#ifndef BPT_STORAGE_S_IMAGESTORAGE_H
#define BPT_STORAGE_S_IMAGESTORAGE_H

// S_ImageStorage, a single-plane image whose element type is chosen at run time, and its element
// conversion. Used for the zone map of the interactive stage and by the engine's dumps.
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "common/export.h"
#include "storage/t_array.h"

enum PrimaryType { PT_UNDEFINED = 0, PT_UCHAR = 1, PT_SHORT = 2, PT_FLOAT = 3, PT_INT = 4, PT_DOUBLE = 5 };

namespace bpt {

// The element conversion of S_ImageStorage: the language's value conversion from one element type
// to another. Floating-point values are truncated toward zero; an integer target then keeps the
// low 8, 16 or 32 bits of the truncated value, taken in two's complement, as an integer source
// does. A truncated value outside the target's range wraps the same way (300.9 and 65836.0 both
// give the unsigned char 44, 40000.0 the short -25536), so no value is undefined; NaN and the
// infinities give 0. Integer and double values become the nearest float; doubles beyond the
// float range become infinities.
template <typename To, typename From>
To convertPlaneElement(From value) {
    if constexpr (std::is_floating_point_v<To> || std::is_integral_v<From>) {
        return static_cast<To>(value);
    } else {
        const double l_dTruncated = std::trunc(static_cast<double>(value));
        if (!std::isfinite(l_dTruncated)) return To(0);
        constexpr double MODULUS = 4294967296.0;  // 2^32; every step below is exact
        double l_dLow = std::fmod(l_dTruncated, MODULUS);
        if (l_dLow < 0) l_dLow += MODULUS;
        return static_cast<To>(static_cast<std::uint32_t>(l_dLow));
    }
}

}  // namespace bpt

// A single-plane image whose element type is chosen at run time. It owns one plane per element
// type and allocates at most the one that m_PrimaryType names.
class BPT_API S_ImageStorage {
public:
    short m_sWidth = -1;
    short m_sHeight = -1;
    PrimaryType m_PrimaryType = PT_UNDEFINED;
    T_Array<unsigned char> m_UCharArray;
    T_Array<short> m_ShortArray;
    T_Array<float> m_FloatArray;
    T_Array<int> m_IntArray;
    T_Array<double> m_DoubleArray;

    S_ImageStorage() = default;
    S_ImageStorage(short width, short height, PrimaryType type);
    ~S_ImageStorage();
    S_ImageStorage(const S_ImageStorage&) = delete;
    S_ImageStorage& operator=(const S_ImageStorage&) = delete;

    void allocateStorage(short width, short height, PrimaryType type);
    void deallocateStorage();

    unsigned char** getUCharArray() const;
    short** getShortArray() const;
    float** getFloatArray() const;
    int** getIntArray() const;
    double** getDoubleArray() const;

    // Makes this storage an image of `type` with the source's extents, every element converted
    // by convertPlaneElement. A plane of that type and those extents is reused, any other is
    // reallocated. The source may be this storage itself.
    void copyFrom(const S_ImageStorage* source, PrimaryType type);

    // Element (x, y) of the plane of the storage's own type, converted to T.
    template <typename T>
    void readPixel(short x, short y, T& value) const {
        switch (m_PrimaryType) {
            case PT_UCHAR: value = bpt::convertPlaneElement<T>(*m_UCharArray.getCPtr2Element(x, y)); return;
            case PT_SHORT: value = bpt::convertPlaneElement<T>(*m_ShortArray.getCPtr2Element(x, y)); return;
            case PT_FLOAT: value = bpt::convertPlaneElement<T>(*m_FloatArray.getCPtr2Element(x, y)); return;
            case PT_INT: value = bpt::convertPlaneElement<T>(*m_IntArray.getCPtr2Element(x, y)); return;
            case PT_DOUBLE: value = bpt::convertPlaneElement<T>(*m_DoubleArray.getCPtr2Element(x, y)); return;
            default: ErrorMsg("S_ColorImage -> primary color plane has NOT been specified!");
        }
    }

private:
    // Whether the storage is of `type` and holds its plane.
    bool holdsPlane(PrimaryType type) const;
    template <typename T>
    void convertFrom(const S_ImageStorage& source, T** plane);
};

#endif

/*
 * Manages a single-plane image whose element type is picked at run time. allocateStorage records
 * the type and allocates its plane, which the typed getters hand out after a check. copyFrom
 * builds on both: it decides whether the present plane can stay, then convertFrom pulls each
 * element through the source's readPixel, which converts it to the target's type.
 */
#include "storage/s_imagestorage.h"

namespace {

template <typename T>
T** planeOf(const S_ImageStorage& storage, PrimaryType type, const T_Array<T>& plane) {
    // Type and extents are set before the plane is allocated, so a matching type does not prove
    // that a plane exists.
    if (storage.m_PrimaryType != type || plane.m_ppArray == nullptr)
        ErrorMsg("S_ImageStorage -> this image type has NOT been alocated!");
    return plane.m_ppArray;
}

}  // namespace

S_ImageStorage::S_ImageStorage(short width, short height, PrimaryType type) {
    try {
        allocateStorage(width, height, type);
    } catch (...) {
        // A throwing constructor gets no destructor call, so the planes are released here.
        deallocateStorage();
        throw;
    }
}

S_ImageStorage::~S_ImageStorage() { deallocateStorage(); }

void S_ImageStorage::allocateStorage(short width, short height, PrimaryType type) {
    deallocateStorage();
    m_sWidth = width;
    m_sHeight = height;
    m_PrimaryType = type;
    switch (type) {
        case PT_UCHAR: m_UCharArray.allocateArray(width, height); break;
        case PT_SHORT: m_ShortArray.allocateArray(width, height); break;
        case PT_FLOAT: m_FloatArray.allocateArray(width, height); break;
        case PT_INT: m_IntArray.allocateArray(width, height); break;
        case PT_DOUBLE: m_DoubleArray.allocateArray(width, height); break;
        default: ErrorMsg("S_ColorImage -> primary color plane has NOT been specified!");
    }
}

void S_ImageStorage::deallocateStorage() {
    m_UCharArray.deallocateArray();
    m_ShortArray.deallocateArray();
    m_FloatArray.deallocateArray();
    m_IntArray.deallocateArray();
    m_DoubleArray.deallocateArray();
    m_sWidth = -1;
    m_sHeight = -1;
    m_PrimaryType = PT_UNDEFINED;
}

unsigned char** S_ImageStorage::getUCharArray() const { return planeOf(*this, PT_UCHAR, m_UCharArray); }
short** S_ImageStorage::getShortArray() const { return planeOf(*this, PT_SHORT, m_ShortArray); }
float** S_ImageStorage::getFloatArray() const { return planeOf(*this, PT_FLOAT, m_FloatArray); }
int** S_ImageStorage::getIntArray() const { return planeOf(*this, PT_INT, m_IntArray); }
double** S_ImageStorage::getDoubleArray() const { return planeOf(*this, PT_DOUBLE, m_DoubleArray); }

template <typename T>
void S_ImageStorage::convertFrom(const S_ImageStorage& source, T** plane) {
    // The first index is x, the column: planes are addressed [x][y], not [row][column]. The source
    // must cover this storage's extents, which copyFrom ensures.
    for (short x = 0; x < m_sWidth; ++x)
        for (short y = 0; y < m_sHeight; ++y) source.readPixel(x, y, plane[x][y]);
}

bool S_ImageStorage::holdsPlane(PrimaryType type) const {
    if (m_PrimaryType != type) return false;
    switch (type) {
        case PT_UCHAR: return m_UCharArray.m_ppArray != nullptr;
        case PT_SHORT: return m_ShortArray.m_ppArray != nullptr;
        case PT_FLOAT: return m_FloatArray.m_ppArray != nullptr;
        case PT_INT: return m_IntArray.m_ppArray != nullptr;
        case PT_DOUBLE: return m_DoubleArray.m_ppArray != nullptr;
        // PT_UNDEFINED counts as no plane even on an empty storage, where the types match;
        // copyFrom then goes on to allocateStorage, which refuses the type.
        default: return false;
    }
}

void S_ImageStorage::copyFrom(const S_ImageStorage* source, PrimaryType type) {
    const bool l_bReuse = holdsPlane(type) && m_sWidth == source->m_sWidth && m_sHeight == source->m_sHeight;
    // Converting a storage into itself with another type would read the new plane before it is
    // written: the elements are converted from a copy of the old plane instead.
    S_ImageStorage l_copy;
    // A float storage copied into itself as PT_UCHAR first saves its floats in l_copy, then loses
    // that plane to allocateStorage and converts from the copy, 300.9 becoming 44. The inner call
    // has a different source, so it does not recurse further. With the same type the plane is
    // reused and no copy is needed.
    if (source == this && !l_bReuse && holdsPlane(m_PrimaryType)) {
        l_copy.copyFrom(this, m_PrimaryType);
        source = &l_copy;
    }
    if (!l_bReuse) allocateStorage(source->m_sWidth, source->m_sHeight, type);
    switch (type) {
        case PT_UCHAR: convertFrom(*source, getUCharArray()); break;
        case PT_SHORT: convertFrom(*source, getShortArray()); break;
        case PT_FLOAT: convertFrom(*source, getFloatArray()); break;
        case PT_INT: convertFrom(*source, getIntArray()); break;
        // Only PT_DOUBLE is left here, since allocateStorage has refused every type without a
        // plane.
        default: convertFrom(*source, getDoubleArray()); break;
    }
}

#include "storage/s_imagestorage.h"

namespace {

template <typename T>
T** planeOf(const S_ImageStorage& storage, PrimaryType type, const T_Array<T>& plane) {
    if (storage.m_PrimaryType != type || plane.m_ppArray == nullptr)
        ErrorMsg("S_ImageStorage -> this image type has NOT been alocated!");
    return plane.m_ppArray;
}

}  // namespace

S_ImageStorage::S_ImageStorage(short width, short height, PrimaryType type) {
    try {
        allocateStorage(width, height, type);
    } catch (...) {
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

#ifndef BPT_STORAGE_S_IMAGESTORAGE_H
#define BPT_STORAGE_S_IMAGESTORAGE_H

#include "storage/t_array.h"

enum PrimaryType { PT_UNDEFINED = 0, PT_UCHAR = 1, PT_SHORT = 2, PT_FLOAT = 3, PT_INT = 4, PT_DOUBLE = 5 };

// A single-plane image whose element type is chosen at run time. It owns one plane per element
// type and allocates at most the one that m_PrimaryType names.
class S_ImageStorage {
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
};

#endif

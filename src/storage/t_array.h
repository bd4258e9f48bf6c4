#ifndef BPT_STORAGE_T_ARRAY_H
#define BPT_STORAGE_T_ARRAY_H

// T_Array, the 2-D plane behind every storage and the engine's L*u*v* planes; header-only.
#include <new>

#include "common/errormsg.h"

// A 2-D plane addressed (x, y): one block of m_sHeight elements per value of x, plus the block
// of column pointers. The array owns its blocks; every accessor checks its arguments. Hot loops
// take the column pointers once through getPtr2Array() and index them without checks.
template <typename T>
class T_Array {
public:
    short m_sWidth = -1;
    short m_sHeight = -1;
    T** m_ppArray = nullptr;

    T_Array() = default;
    ~T_Array() { deallocateArray(); }
    T_Array(const T_Array&) = delete;
    T_Array& operator=(const T_Array&) = delete;

    void allocateArray(short width, short height) {
        if (width < 0 || height < 0)
            ErrorMsg(
                "T_Array::allocateArray( short int width, short int heigth ) -> Allocation error! (wrong array "
                "dimensions)");
        if (m_ppArray != nullptr)
            ErrorMsg("T_array::allocateArray( short int width, short int heigth ), Array already allocated!");
        m_sWidth = width;
        m_sHeight = height;
        T** l_ppArray = new (std::nothrow) T*[width];
        if (l_ppArray == nullptr)
            ErrorMsg("T_array::allocateArray( short int width, short int heigth ), Memory allocation error!");
        for (short x = 0; x < width; ++x) l_ppArray[x] = nullptr;
        for (short x = 0; x < width; ++x) {
            l_ppArray[x] = new (std::nothrow) T[height];
            if (l_ppArray[x] == nullptr) {
                for (short k = 0; k < x; ++k) delete[] l_ppArray[k];
                delete[] l_ppArray;
                ErrorMsg("T_array::allocateArray( short int width, short int heigth ), Memory allocation error!");
            }
        }
        m_ppArray = l_ppArray;
    }

    // Releases the blocks; the extents stay as they were.
    void deallocateArray() {
        if (m_ppArray == nullptr) return;
        // m_sWidth must still be the width used at allocation, as it sets how many columns are
        // freed.
        for (short x = 0; x < m_sWidth; ++x) {
            delete[] m_ppArray[x];
            m_ppArray[x] = nullptr;
        }
        delete[] m_ppArray;
        m_ppArray = nullptr;
    }

    T** getPtr2Array() const {
        if (m_ppArray == nullptr) ErrorMsg("T_Array::getPtr2Array( void ), Array has NOT been allocated!");
        return m_ppArray;
    }

    T* getPtr2Element(short x, short y) {
        if (m_ppArray == nullptr)
            ErrorMsg("T_Array::getPtr2Element( short int x, short int y ), Array has NOT been allocated!");
        if (!contains(x, y)) ErrorMsg("T_Array::getPtr2Element( short int x, short int y ), Wrong pixel coordinates!");
        return &m_ppArray[x][y];
    }

    const T* getCPtr2Element(short x, short y) const {
        if (m_ppArray == nullptr)
            ErrorMsg("T_Array::getCPtr2Element( short int x, short int y ) const, Array has NOT been allocated!");
        if (!contains(x, y))
            ErrorMsg("T_Array::getCPtr2Element( short int x, short int y ) const, Wrong pixel coordinates!");
        return &m_ppArray[x][y];
    }

    void writeElement(short x, short y, const T& element) {
        if (m_ppArray == nullptr)
            ErrorMsg(
                "T_Array::writeElement( short int x, short int y, const T& element ), Array has NOT been allocated "
                "yet!");
        if (!contains(x, y))
            ErrorMsg("T_Array::writeElement( short int x, short int y, const T& element ), Wrong pixel coordinates!");
        m_ppArray[x][y] = element;
    }

private:
    // With extents 4 x 3, (3, 2) is the last valid element, while (4, 0) and (0, -1) are refused.
    bool contains(short x, short y) const { return x >= 0 && x < m_sWidth && y >= 0 && y < m_sHeight; }
};

#endif

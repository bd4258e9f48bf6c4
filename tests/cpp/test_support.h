#ifndef BPT_TESTS_TEST_SUPPORT_H
#define BPT_TESTS_TEST_SUPPORT_H

// Helpers the C++ test programs share: the message of an expected failure, bit comparisons of
// doubles and [row][column] int planes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// Runs a callable that is expected to fail and returns the what() text of the std::runtime_error
// it raises, or "<no error>" when it returns normally. Other exceptions pass through and fail the test.
template <typename Callable>
std::string errorMessageOf(Callable&& callable) {
    try {
        callable();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "<no error>";
}

// The bits of a double: equal bits, not equal values (0.0 and -0.0 differ, a NaN equals itself).
inline std::uint64_t bitsOf(double value) {
    std::uint64_t l_uiBits;
    std::memcpy(&l_uiBits, &value, sizeof l_uiBits);
    return l_uiBits;
}

inline bool sameBits(double a, double b) { return bitsOf(a) == bitsOf(b); }

// An int plane indexed [row][column], as the facade hands them to the segmentation object.
struct IntPlane {
    int columns;
    std::vector<int> pixels;
    std::vector<int*> rows;

    IntPlane(int rowCount, int columnCount, int value)
        : columns(columnCount), pixels(static_cast<std::size_t>(rowCount) * columnCount, value), rows(rowCount) {
        for (int r = 0; r < rowCount; ++r) rows[r] = pixels.data() + static_cast<std::size_t>(r) * columnCount;
    }
    IntPlane(const IntPlane& o) : IntPlane(static_cast<int>(o.rows.size()), o.columns, 0) { pixels = o.pixels; }
    IntPlane& operator=(const IntPlane&) = delete;
    int** rowArray() { return rows.data(); }
};

#endif

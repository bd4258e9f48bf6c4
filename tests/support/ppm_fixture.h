#ifndef BPT_BENCH_PPM_FIXTURE_H
#define BPT_BENCH_PPM_FIXTURE_H

// Photo fixtures for the benchmarks: binary PPM (P6, maxval 255) files, written by
// tools/dev/ToPpm.java from the example photos. The library reads no image format itself.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/s_cimagestorage.h"

namespace bpt_bench {

struct PpmImage {
    std::string m_name;  // file name without directory and extension
    int m_iRows = 0;
    int m_iColumns = 0;
    std::vector<unsigned char> m_rgb;  // three bytes a pixel, row after row
};

inline PpmImage readPpm(const std::string& path) {
    std::FILE* l_pFile = std::fopen(path.c_str(), "rb");
    if (l_pFile == nullptr) throw std::runtime_error("cannot open " + path);
    PpmImage l_image;
    int l_iMax = 0;
    const int l_iFields = std::fscanf(l_pFile, "P6 %d %d %d", &l_image.m_iColumns, &l_image.m_iRows, &l_iMax);
    if (l_iFields != 3 || l_iMax != 255 || std::fgetc(l_pFile) == EOF) {
        std::fclose(l_pFile);
        throw std::runtime_error(path + " is not a binary PPM with maxval 255");
    }
    l_image.m_rgb.resize(static_cast<std::size_t>(l_image.m_iRows) * l_image.m_iColumns * 3);
    const std::size_t l_uiRead = std::fread(l_image.m_rgb.data(), 1, l_image.m_rgb.size(), l_pFile);
    std::fclose(l_pFile);
    if (l_uiRead != l_image.m_rgb.size()) throw std::runtime_error(path + " is truncated");
    const std::size_t l_uiSlash = path.find_last_of('/');
    l_image.m_name = path.substr(l_uiSlash == std::string::npos ? 0 : l_uiSlash + 1);
    l_image.m_name = l_image.m_name.substr(0, l_image.m_name.find_last_of('.'));
    return l_image;
}

// Fills a colour storage the way the segmentation object does: x is the image row, y the column.
inline void fillStorage(const PpmImage& image, S_CImageStorage& storage) {
    storage.assignRgbBytes(static_cast<short>(image.m_iRows), static_cast<short>(image.m_iColumns), image.m_rgb.data());
}

}  // namespace bpt_bench

#endif

// The mapping's operations on statistics files: histograms in its bins, ranges, per-example
// extremes and medians of files.
#include <cstdio>
#include <new>
#include <vector>

#include "common/errormsg.h"
#include "rsst/offline/crsstmapping.h"
#include "rsst/offline/offline_files.h"

using bpt::offline::isSeparator;
using bpt::offline::TextFile;

void CRSSTMapping::calcStat4File(const char* path, unsigned* values) const {
    if (path == nullptr || values == nullptr) {
        std::fprintf(stderr, "\n\nERROR! calcStat4File(), input pointers are NULL!");
        return;
    }
    TextFile l_file(path, "r", "calcStat4File");
    if (!l_file.isOpen()) return;
    for (int i = 0; i < MAPPING_BINS; ++i) values[i] = 0;
    float v;
    while (l_file.next(v)) {
        if (isSeparator(v)) continue;
        const float l_fBin = (v - m_fMin) * m_fScale;
        // Below the range into bin 0, above it into the last bin; NaN counts in bin 0 too.
        const int l_iBin = l_fBin >= MAPPING_BINS - 1 ? MAPPING_BINS - 1 : l_fBin > 0 ? static_cast<int>(l_fBin) : 0;
        ++values[l_iBin];
    }
}

void CRSSTMapping::calcRange4File(const char* path1, const char* path2, float& min, float& max, float& scale) const {
    if (path1 == nullptr || path2 == nullptr) {
        std::fprintf(stderr, "\n\nERROR! calcRange4File(), input pointers are NULL!");
        return;
    }
    TextFile l_first(path1, "r", "calcStat4File");
    if (!l_first.isOpen()) return;
    float v;
    while (l_first.next(v)) {
    }
    TextFile l_second(path2, "r");
    if (l_second.isOpen())
        while (l_second.next(v)) {
        }
    scale = 19999 / (max - min);
}

void CRSSTMapping::avgMinMax(const char* path, float& avgMin, float& medMin, float& avgMax, float& medMax) const {
    if (path == nullptr) {
        std::fprintf(stderr, "\n\nERROR! avgMinMax(), input pointers are NULL!");
        return;
    }
    TextFile l_file(path, "r", "avgMinMax");
    if (!l_file.isOpen()) return;
    std::fprintf(stderr, "\n\nAVGMINMAX for %s", path);
    // One entry per example, the last one open; the lists grow with the file.
    std::vector<float> l_afMin{1e9f}, l_afMax{-1e9f};
    float v;
    while (l_file.next(v)) {
        const std::size_t k = l_afMin.size() - 1;
        if (isSeparator(v)) {
            std::fprintf(stderr, "\nmin[%d]=%f, max[%d]=%f", static_cast<int>(k), l_afMin[k], static_cast<int>(k),
                         l_afMax[k]);
            l_afMin.push_back(1e9f);
            l_afMax.push_back(-1e9f);
            continue;
        }
        if (v < l_afMin[k]) l_afMin[k] = v;
        if (v > l_afMax[k]) l_afMax[k] = v;
    }
    // Values after the last separator belong to no counted example.
    const int l_iExamples = static_cast<int>(l_afMin.size() - 1);
    std::fprintf(stderr, "\n\nnumberOfExamples=%d", l_iExamples);
    double l_dSumMin = 0, l_dSumMax = 0;
    int l_iCounted = 0;
    for (int k = 0; k < l_iExamples; ++k) {
        // An empty example keeps its maximum at -1e9 and is left out. The bound -999999999
        // compares as a float, -1e9.
        if (l_afMin[k] > -1e9f && l_afMax[k] > -1e9f) {
            l_dSumMin += l_afMin[k];
            l_dSumMax += l_afMax[k];
            ++l_iCounted;
        }
    }
    avgMin = static_cast<float>(l_dSumMin / l_iCounted);
    avgMax = static_cast<float>(l_dSumMax / l_iCounted);
    medMin = median(l_afMin.data(), l_iExamples);
    medMax = median(l_afMax.data(), l_iExamples);
    std::fprintf(stderr, "\navg_min=%f, avg_max=%f", avgMin, avgMax);
    std::fprintf(stderr, "\nmed_min=%f, med_max=%f", medMin, medMax);
}

float CRSSTMapping::median(const char* path) const {
    if (path == nullptr) {
        std::fprintf(stderr, "\n\nERROR! median(), input pointers are NULL!");
        return 0.0f;
    }
    TextFile l_file(path, "r", "median");
    if (!l_file.isOpen()) return 0.0f;
    int l_iValid = 0;
    float v;
    while (l_file.next(v))
        if (!isSeparator(v)) ++l_iValid;
    std::fprintf(stderr, "\nFILE %s, Number of valid elements %d", path, l_iValid);
    std::vector<float> l_afValues;
    try {
        // Never empty, so that an empty file reaches the median's count check, not its null check.
        l_afValues.resize(l_iValid > 0 ? static_cast<std::size_t>(l_iValid) : 1);
    } catch (const std::bad_alloc&) {
        ErrorMsg("median(), Memory allocation error!");
    }
    l_file.rewind();
    int l_iStored = 0;
    while (l_file.next(v)) {
        if (isSeparator(v)) continue;
        // The file may have grown since it was counted.
        if (l_iStored >= l_iValid) {
            std::fprintf(stderr, "ERROR!, median(), exceeded index!");
            continue;
        }
        l_afValues[static_cast<std::size_t>(l_iStored++)] = v;
    }
    const float l_fMedian = median(l_afValues.data(), l_iValid);
    std::fprintf(stderr, "\nFILE %s, l_median %f", path, l_fMedian);
    return l_fMedian;
}

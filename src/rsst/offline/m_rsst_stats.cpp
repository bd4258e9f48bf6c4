// Statistics files of the tuning: separators between the examples of a value file, and the mean,
// standard deviation and distribution of one file.
#include <cmath>
#include <cstdio>

#include "rsst/m_rsst.h"
#include "rsst/offline/offline_files.h"

using bpt::offline::TextFile;

namespace {

// Bin 500 starts at the mean and each bin spans 1 / 6.25 = 0.16 deviations, so the bins reach
// about 80 deviations either way.
constexpr int STAT_BINS = 1000;
constexpr int STAT_CENTRE_BIN = 500;
constexpr double STAT_BINS_PER_DEVIATION = 6.25;

}  // namespace

void M_RSST::addSeparator(const char* path) {
    if (path == nullptr) {
        std::fprintf(stderr, "\n\nERROR! addSeparator(), input pointers are NULL!");
        return;
    }
    TextFile l_file(path, "a", "addSeparator");
    if (!l_file.isOpen()) return;
    // Reads back as the float -1e9, which meets the bound of isSeparator().
    std::fprintf(l_file.get(), "%f\n", -1e9);
}

// Reads the file three times, for mean, deviation and bins, so the values need no storage.
void M_RSST::calcStat(const char* path, const char* outPath) {
    if (path == nullptr || outPath == nullptr) {
        std::fprintf(stderr, "\n\nERROR! calcStat(), input pointers are NULL!");
        return;
    }
    TextFile l_file(path, "r", "calcStat");
    if (!l_file.isOpen()) return;
    // Every value counts here, separators included.
    float v;
    float l_fSum = 0;
    int n = 0;
    while (l_file.next(v)) {
        l_fSum += v;
        ++n;
    }
    // Without values this is 0 / 0, a NaN; the later passes then read nothing and the output file
    // comes out empty.
    const float l_fMean = l_fSum / n;
    std::fprintf(stderr, "\n\nAVERAGE from %s: %f, number of links=%d", path, l_fMean, n);

    l_file.rewind();
    float l_fSquares = 0;
    while (l_file.next(v)) l_fSquares += (l_fMean - v) * (l_fMean - v);
    const double l_dDeviation = std::sqrt(static_cast<double>(l_fSquares / n));
    std::fprintf(stderr, "\nSTDVAR from %s: %f", path, l_dDeviation);

    l_file.rewind();
    int l_aiBins[STAT_BINS] = {};
    // A value 2 deviations above the mean gives 2 * 6.25 + 500 = 512.5, so bin 512, written below
    // as its lower edge, mean + 1.92 deviations.
    while (l_file.next(v)) {
        const double l_dBin =
            std::trunc(static_cast<float>(v - l_fMean) * STAT_BINS_PER_DEVIATION / l_dDeviation + STAT_CENTRE_BIN);
        // Also catches the NaN of a deviation of 0.
        if (!(l_dBin >= 0 && l_dBin < STAT_BINS)) {
            std::fprintf(stderr, "ERROR in calcStat()!");
            return;
        }
        ++l_aiBins[static_cast<int>(l_dBin)];
    }

    // Opened only once every value has its bin: the error return above leaves an existing output
    // file untouched.
    TextFile l_out(outPath, "w", "calcStat");
    if (!l_out.isOpen()) return;
    // Bins with a single value are left out, like empty ones.
    for (int b = 0; b < STAT_BINS; ++b)
        if (l_aiBins[b] > 1)
            std::fprintf(l_out.get(), "%f %d\n",
                         (b - STAT_CENTRE_BIN) * l_dDeviation / STAT_BINS_PER_DEVIATION + l_fMean, l_aiBins[b]);
}

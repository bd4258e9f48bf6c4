#ifndef BPT_RSST_CRSSTMAPPING_H
#define BPT_RSST_CRSSTMAPPING_H

// CRSSTMapping, the belief tables of one link quantity for offline tuning, and the medians of
// arrays. Used by the offline routines, bpt-tune and bench_tuning, never on the segmenting path.
#include "common/export.h"
#include "common/route.h"

// Number of bins of a mapping's tables and histograms: bin 0 stands for m_fMin, bin 19999 for m_fMax.
constexpr int MAPPING_BINS = 20000;

// Belief tables of one measured link quantity for the three hypotheses of the stage-two evidence
// fusion (merge, don't merge, doubt), over MAPPING_BINS bins of a value range. An offline tuning
// aid: filled from a hand-chosen shape or from counted examples (computeTBM) and written to text
// files; nothing in the library creates one. The record is large (about 400 KB): keep it on the heap.
// The tables and the range start at zero, so computeTBM and the writers read defined contents
// even before an initialising operation.
class BPT_API CRSSTMapping {
public:
    unsigned m_auiBadCount[MAPPING_BINS] = {};   // examples that must not merge
    unsigned m_auiGoodCount[MAPPING_BINS] = {};  // examples that must merge
    float m_afDoubt[MAPPING_BINS] = {};
    float m_afMerge[MAPPING_BINS] = {};
    float m_afDontMerge[MAPPING_BINS] = {};
    float m_fMin = 0.0f;    // value of bin 0
    float m_fMax = 0.0f;    // value of bin 19999
    float m_fScale = 0.0f;  // bins per unit: 19999 / (m_fMax - m_fMin)
    // The route of the medians (both median members, and so avgMinMax): FAST finds the middle
    // of the selection sort without sorting (crsstmapping_fast_median.cpp), PLAIN sorts by
    // selection. Both give the same bits.
    Route m_eRoute = Route::FAST;

    // Sets the range and copies MAPPING_BINS values from each table (a null table writes an
    // ERROR! line and copies nothing).
    void init(float min, float max, const float* doubt, const float* merge, const float* dontMerge);

    // Shapes. The first two parameters are the range (min < max). In all but init_final and the
    // two constant-doubt shapes, the doubt peaks at 1 at a threshold t and falls linearly to the
    // floor on both sides; below t the rest goes to merge when mergeBelow is true, to don't-merge
    // otherwise, and the other way round above t.
    void init_avg(float min, float max, float floor, float a, float b, float c, bool mergeBelow);
    void init2(float min, float max, float floor, float t, float h, bool mergeBelow);
    void init3(float min, float max, float floor, float t, float slope, bool mergeBelow);
    void init1(float min, float max, float floor, float t, float width, bool mergeBelow);
    void initColor(float min, float max, float floor, float t, float width, bool mergeBelow);
    void init_final(float min, float max, float a, float t, float b, float reliability);
    void initColor1(float min, float max, float doubt, float t, float h, bool mergeRising);
    void init(float min, float max, float doubt, float t, float width, bool mergeFalling);

    // The three tables from the two histograms, written to "log_doubt.txt", "log_merge.txt" and
    // "log_dontmerge.txt" in the working directory.
    void computeTBM();

    // One line "%f %f\n" (bin value, table entry) per bin.
    void saveArrayF(const char* path, const float* table) const;
    // The table resampled with `steps` steps over the range, by linear interpolation between bins.
    void saveArrayF(const char* path, const float* table, int steps) const;
    // One line "%f %d\n" (bin value, count) per bin.
    void saveArrayUI(const char* path, const unsigned* values) const;

    // Statistics files: one value a line, values at or below -999999999 separate the examples.
    // Fills MAPPING_BINS counts from the values of a file in this mapping's range.
    void calcStat4File(const char* path, unsigned* values) const;
    // Reads both files and sets scale = 19999 / (max - min) for the caller's range.
    void calcRange4File(const char* path1, const char* path2, float& min, float& max, float& scale) const;
    // Averages and medians of the minima and the maxima of the examples of a file.
    void avgMinMax(const char* path, float& avgMin, float& medMin, float& avgMax, float& medMax) const;
    // Median of the values of a file that are not separators; 0 when it cannot be read.
    float median(const char* path) const;
    // Median of an array of at least three values, separators dropped; warns and returns 0 for
    // shorter or null arrays.
    float median(const float* values, int count) const;

    // Value of bin i: i / m_fScale + m_fMin.
    float binValue(int i) const { return static_cast<float>(i) / m_fScale + m_fMin; }

private:
    void setRange(float min, float max);
    // The shared scheme of the five peaked shapes: slopes sL below t and sR from t on.
    void fillPeaked(float floor, float t, float sL, float sR, bool mergeBelow);
};

// Median of an array of any length: one value is returned as it is, two give their mean, three
// or more drop the separators first. 0 for a null array (with a message) or no value left. The
// two-argument form takes the fast route; both routes give the same bits.
BPT_API float median(const float* values, int count);
BPT_API float median(const float* values, int count, Route route);

#endif

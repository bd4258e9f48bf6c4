// The mapping's shapes, its tables from counted examples, and the table and histogram writers.
#include "rsst/offline/crsstmapping.h"

#include <cstdio>
#include <cstring>

#include "rsst/offline/offline_files.h"

using bpt::offline::TextFile;

namespace {

// NaN fails both comparisons and passes through unchanged, so the clamp bounds ordinary numbers
// only.
float clampTo(float x, float lo, float hi) { return x < lo ? lo : x > hi ? hi : x; }
float clamp01(float x) { return clampTo(x, 0.0f, 1.0f); }
// The double overload is chosen by the argument's type, so the two constant-doubt shapes clamp
// their ramp before rounding to float.
double clamp01(double x) { return x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x; }

// The writers' shared check of their arguments; reports a null one.
bool pointersGiven(const char* path, const void* table) {
    if (path != nullptr && table != nullptr) return true;
    std::fprintf(stderr, "\n\nERROR! calcStat4File(), input pointers are NULL!");
    return false;
}

}  // namespace

// Every shape calls this before its loop, because binValue divides by m_fScale and would otherwise
// place the bins in the old range.
void CRSSTMapping::setRange(float min, float max) {
    m_fMin = min;
    m_fMax = max;
    // 20000 bins span 19999 intervals, which puts the last bin on max: a range of 0 to 2 gives
    // 9999.5 bins per unit, and 19999 / 9999.5 is 2.
    m_fScale = 19999 / (m_fMax - m_fMin);
}

void CRSSTMapping::init(float min, float max, const float* doubt, const float* merge, const float* dontMerge) {
    // Checked before anything is written, so a rejected call leaves the previous range and tables
    // intact.
    if (doubt == nullptr || merge == nullptr || dontMerge == nullptr) {
        std::fprintf(stderr, "\n\nERROR! init(), input pointers are NULL!");
        return;
    }
    setRange(min, max);
    // The size is that of the member array, so each source must hold at least MAPPING_BINS floats.
    std::memcpy(m_afDoubt, doubt, sizeof m_afDoubt);
    std::memcpy(m_afMerge, merge, sizeof m_afMerge);
    std::memcpy(m_afDontMerge, dontMerge, sizeof m_afDontMerge);
}

// Doubt is 1 at t and drops by the slope per unit until it meets the floor; what it loses becomes
// belief in a single side, so the three entries of a bin add up to 1. With floor 0.2, t 0.5 and
// both slopes 2, the value 0.3 gets doubt 0.6 and the other 0.4 goes to merge if mergeBelow is
// set.
void CRSSTMapping::fillPeaked(float floor, float t, float sL, float sR, bool mergeBelow) {
    for (int i = 0; i < MAPPING_BINS; ++i) {
        const float u = binValue(i);
        const float d = u < t ? clampTo(1 + (u - t) * sL, floor, 1.0f) : clampTo(1 - (u - t) * sR, floor, 1.0f);
        const float l_fRest = clamp01(1 - d);
        // Below t the rest goes to the side merge-below names, above t to the other one.
        const bool l_bMerge = u < t ? mergeBelow : !mergeBelow;
        const float l_fSide = u == t ? 0.0f : l_fRest;
        m_afDoubt[i] = d;
        m_afMerge[i] = l_bMerge ? l_fSide : 0.0f;
        m_afDontMerge[i] = l_bMerge ? 0.0f : l_fSide;
    }
}

// The threshold is the midpoint of a and b, and c narrows the peak. For a = 2, b = 6, c = 0.5 and
// floor 0.2, t is 4, the feet are 3 and 5, and both slopes are 0.8. A c of 1, or a equal to b,
// puts the feet on t and makes the slopes divide by zero.
void CRSSTMapping::init_avg(float min, float max, float floor, float a, float b, float c, bool mergeBelow) {
    setRange(min, max);
    const float t = (a + b) / 2;
    const float l_fA = a + (t - a) * c;  // the feet, moved towards t by c
    const float l_fB = b - (b - t) * c;
    const float sL = (1 - floor) / (t - l_fA);
    const float sR = (1 - floor) / (l_fB - t);
    std::fprintf(stderr, "\nTHR=%f", t);
    fillPeaked(floor, t, sL, sR, mergeBelow);
}

void CRSSTMapping::init2(float min, float max, float floor, float t, float h, bool mergeBelow) {
    setRange(min, max);
    const float sL = (1 - floor) / t;  // the lower foot sits at value 0
    // The upper foot sits at h, so h must lie above t; floor 0.1, t 0.3 and h 1.2 give slopes 3
    // and 1.
    const float sR = (1 - floor) / (h - t);
    std::fprintf(stderr, "\nTHR=%f", t);
    fillPeaked(floor, t, sL, sR, mergeBelow);
}

void CRSSTMapping::init3(float min, float max, float floor, float t, float slope, bool mergeBelow) {
    setRange(min, max);
    // The floor is reached (1 - floor) / slope away from t, for instance 0.2 away with floor 0.2
    // and slope 4.
    fillPeaked(floor, t, slope, slope, mergeBelow);
}

void CRSSTMapping::init1(float min, float max, float floor, float t, float width, bool mergeBelow) {
    setRange(min, max);
    const float s = 2 * (1 - floor) / width;  // feet at t - width / 2 and t + width / 2
    fillPeaked(floor, t, s, s, mergeBelow);
}

void CRSSTMapping::initColor(float min, float max, float floor, float t, float width, bool mergeBelow) {
    setRange(min, max);
    const float sL = 2 * (1 - floor) / width;
    // Eight times flatter than the left side: the doubt reaches the floor width / 2 below t but
    // only 4 * width above it.
    const float sR = 2 * (1 - floor) / (8 * width);
    fillPeaked(floor, t, sL, sR, mergeBelow);
}

// A triangle of doubt with feet at a and b, whose beliefs are then scaled by the reliability. With
// a = 0, t = 0.4, b = 1 and reliability 0.5, the value 0.1 has d = 0.25, hence merge 0.375 and
// doubt 0.625.
void CRSSTMapping::init_final(float min, float max, float a, float t, float b, float reliability) {
    setRange(min, max);
    const float w = reliability;
    for (int i = 0; i < MAPPING_BINS; ++i) {
        const float u = binValue(i);
        const float d = u < t ? clamp01(1 - (t - u) / (t - a)) : clamp01(1 - (u - t) / (b - t));
        const float l_fMerge = u < t ? clamp01(1 - d) : 0.0f;
        const float l_fDontMerge = u > t ? clamp01(1 - d) : 0.0f;
        m_afMerge[i] = w * l_fMerge;
        m_afDontMerge[i] = w * l_fDontMerge;
        // The belief taken from the sides returns to doubt, which keeps the sum at 1; reliability
        // 0 gives full doubt everywhere.
        m_afDoubt[i] = 1 - w * (1 - d);
    }
}

void CRSSTMapping::initColor1(float min, float max, float doubt, float t, float h, bool mergeRising) {
    setRange(min, max);
    const float q = doubt;
    const double k = (1 - q) * 0.5;
    const float sL = static_cast<float>(k / t);
    const float sR = static_cast<float>(k / (h - t));
    std::fprintf(stderr, "\nTHR=%f", t);
    for (int i = 0; i < MAPPING_BINS; ++i) {
        const float u = binValue(i);
        const double r = u < t ? clamp01(static_cast<double>(u * sL)) : clamp01(0.5 + (u - t) * sR);
        const float l_fRising = static_cast<float>((1 - q) * r);
        const float l_fFalling = static_cast<float>((1 - q) * (1 - r));
        // Doubt is the same in every bin; only the split of the remaining 1 - q depends on the
        // value.
        m_afDoubt[i] = q;
        m_afMerge[i] = mergeRising ? l_fRising : l_fFalling;
        m_afDontMerge[i] = mergeRising ? l_fFalling : l_fRising;
    }
}

void CRSSTMapping::init(float min, float max, float doubt, float t, float width, bool mergeFalling) {
    setRange(min, max);
    const float q = doubt;
    for (int i = 0; i < MAPPING_BINS; ++i) {
        const float u = binValue(i);
        // The ramp is 0 at t - width / 2, 0.5 at t and 1 at t + width / 2. With doubt 0.2, t 10
        // and width 4, the value 11 gives r = 0.75, so rising is 0.6 and falling 0.2.
        const double r = clamp01((u - t) / width + 0.5);
        const float l_fRising = static_cast<float>((1 - q) * r);
        const float l_fFalling = static_cast<float>((1 - q) * (1 - r));
        m_afDoubt[i] = q;
        m_afMerge[i] = mergeFalling ? l_fFalling : l_fRising;
        m_afDontMerge[i] = mergeFalling ? l_fRising : l_fFalling;
    }
}

// Uses the counts already in both histograms. The majority's share becomes its belief and the
// minority's share becomes doubt: 15 good and 5 bad give merge 0.75, don't-merge 0 and doubt 0.25.
void CRSSTMapping::computeTBM() {
    for (int i = 0; i < MAPPING_BINS; ++i) {
        const unsigned b = m_auiBadCount[i], g = m_auiGoodCount[i];
        const double n = static_cast<double>(b) + g;  // a sum that cannot wrap around
        if (n <= 10) {                                // too few examples to decide
            m_afDoubt[i] = 1.0f;
            m_afMerge[i] = 0.0f;
            m_afDontMerge[i] = 0.0f;
        } else if (g > b) {
            m_afMerge[i] = static_cast<float>(g / n);
            m_afDontMerge[i] = 0.0f;
            m_afDoubt[i] = 1 - m_afMerge[i];
        } else {  // ties go to don't-merge
            m_afDontMerge[i] = static_cast<float>(b / n);
            m_afMerge[i] = 0.0f;
            m_afDoubt[i] = 1 - m_afDontMerge[i];
        }
    }
    saveArrayF("log_doubt.txt", m_afDoubt);
    saveArrayF("log_merge.txt", m_afMerge);
    saveArrayF("log_dontmerge.txt", m_afDontMerge);
}

void CRSSTMapping::saveArrayF(const char* path, const float* table) const {
    if (!pointersGiven(path, table)) return;
    const TextFile l_file(path, "w", "saveStat");
    if (!l_file.isOpen()) return;
    for (int i = 0; i < MAPPING_BINS; ++i) std::fprintf(l_file.get(), "%f %f\n", binValue(i), table[i]);
}

void CRSSTMapping::saveArrayUI(const char* path, const unsigned* values) const {
    if (!pointersGiven(path, values)) return;
    const TextFile l_file(path, "w", "saveStat");
    if (!l_file.isOpen()) return;
    for (int i = 0; i < MAPPING_BINS; ++i)
        std::fprintf(l_file.get(), "%f %d\n", binValue(i), static_cast<int>(values[i]));
}

void CRSSTMapping::saveArrayF(const char* path, const float* table, int steps) const {
    if (!pointersGiven(path, table)) return;
    if (steps <= 0) {
        // A step of zero or below would never reach the end of the range.
        std::fprintf(stderr, "\nERROR! saveArrayF(), the number of steps must be positive!");
        return;
    }
    const TextFile l_file(path, "w", "saveStat");
    if (!l_file.isOpen()) return;
    const float l_fStep = (m_fMax - m_fMin) / steps;
    // The position is a running float sum, so rounding can carry it past m_fMax before the end
    // point is written. A range of 0 to 1 in 4 steps is exact and gives five lines.
    for (float v = m_fMin; v <= m_fMax;) {
        double l_dValue;
        if (v <= m_fMin) {
            l_dValue = table[0];
        } else if (v >= m_fMax) {
            l_dValue = table[MAPPING_BINS - 1];
        } else {
            const float l_fBin = (v - m_fMin) * m_fScale;
            // Capped at MAPPING_BINS - 2 so that h + 1 stays inside the table even when rounding
            // pushes the position to the last bin.
            const int h = l_fBin < 0 ? 0 : l_fBin > MAPPING_BINS - 2 ? MAPPING_BINS - 2 : static_cast<int>(l_fBin);
            const float l_fLow = binValue(h), l_fHigh = binValue(h + 1);
            // Weight of the upper bin: over 0 to 1, the value 0.25 falls at position 4999.75, so
            // bin 5000 counts for about 0.75.
            const float t = (v - l_fLow) / (l_fHigh - l_fLow);
            l_dValue = (1.0 - t) * static_cast<double>(table[h]) + static_cast<double>(t) * table[h + 1];
        }
        std::fprintf(l_file.get(), "%f %f\n", v, l_dValue);
        const float l_fNext = v + l_fStep;
        // The negated test also stops on NaN and on a zero step, so a range of no width writes a
        // single line.
        if (!(l_fNext > v)) break;  // a step below the float spacing of v would never end the walk
        v = l_fNext;
    }
}

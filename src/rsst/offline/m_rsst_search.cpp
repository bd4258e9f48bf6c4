// Offline searches: a fitting number of regions from the statistics of stage two, and the
// parameters of a correction of link values from labelled samples.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/portablemath.h"
#include "rsst/m_rsst.h"
#include "rsst/offline/m_rsst_pairscore.h"
#include "rsst/offline/offline_files.h"

using bpt::offline::TextFile;
using bpt::search::Samples;

namespace {

// The region counts the searches look at: the statistics describe partitions of 2 to 99 regions.
constexpr int FIRST_COUNT = 2;
constexpr int LAST_COUNT = 99;
// findOptimalNumberOfReg3 picks among the partitions of at most this many regions.
constexpr int LAST_REG3_CHOICE = 29;

// Writes "%d %f\n" lines for the region counts 2 to 99; a file that cannot be created is
// reported and skipped, the search goes on.
template <typename Value>
void writeCurve(const char* path, const char* operation, Value value) {
    TextFile l_file(path, "w", operation);
    if (!l_file.isOpen()) return;
    for (int n = FIRST_COUNT; n <= LAST_COUNT; ++n) std::fprintf(l_file.get(), "%d %f\n", n, value(n));
}

constexpr std::size_t MAX_SAMPLES = 100000;

// Reads triples until the end of the file (or the first incomplete one) or MAX_SAMPLES samples;
// an all-zero triple starts the next image. False when the file cannot be opened.
bool readSamples(const char* path, Samples& samples) {
    TextFile l_file(path, "r");
    if (!l_file.isOpen()) return false;
    float w, v, s;
    while (samples.m_afValue.size() < MAX_SAMPLES && std::fscanf(l_file.get(), "%f%f%f", &w, &v, &s) == 3) {
        if (w == 0 && v == 0 && s == 0) {
            samples.m_aiStarts.push_back(static_cast<int>(samples.m_afValue.size()));
            continue;
        }
        samples.m_afWeight.push_back(w);
        samples.m_afValue.push_back(v);
        samples.m_afArgument.push_back(s);
    }
    return true;
}

// The correction: p1 below 0, rising through 1 at p0 to 1 / p1 from 2 p0 on.
double correction(double s, double p0, double p1, double p2) {
    if (s < 0) return p1;
    if (s < p0) return (1 - p1) * (bpt::math::pow(s / p0, p2) - 1) + 1;
    if (s < 2 * p0) return 1 / ((1 - p1) * (bpt::math::pow(2 - s / p0, p2) - 1) + 1);
    return 1 / p1;
}

void correctValues(const Samples& samples, double p0, double p1, double p2, std::vector<double>& values) {
    values.resize(samples.m_afValue.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = samples.m_afValue[i] / correction(samples.m_afArgument[i], p0, p1, p2);
}

void writeCorrection(double p0, double p1, double p2) {
    TextFile l_file("prob2.txt", "w");
    if (!l_file.isOpen()) {
        std::fprintf(stderr, "\nERROR! FILE COULD NOT BE CREATED!");
        return;
    }
    for (double s = 0; s <= 1; s += 0.01) std::fprintf(l_file.get(), "\n%f %f", s, 1 / correction(s, p0, p1, p2));
}

}  // namespace

double bpt::search::pairScore(const Samples& good, const std::vector<double>& goodValues, const Samples& bad,
                              const std::vector<double>& badValues) {
    return averageOverImages(good, bad, [&](int g0, int g1, int b0, int b1) {
        double l_dSum = 0;
        for (int a = g0; a < g1; ++a) {
            for (int b = b0; b < b1; ++b)
                if (goodValues[static_cast<std::size_t>(a)] > badValues[static_cast<std::size_t>(b)])
                    l_dSum += bad.m_afWeight[static_cast<std::size_t>(b)];
        }
        return l_dSum;
    });
}

int M_RSST::findOptimalNumberOfReg3() {
    float l_fColorVarMax = -1e9f, l_fColorVarMin = 1e9f, l_fContrastMax = -1e9f, l_fContrastMin = 1e9f;
    for (int n = FIRST_COUNT; n <= LAST_COUNT; ++n) {
        if (m_adColorVar[n] > l_fColorVarMax) l_fColorVarMax = static_cast<float>(m_adColorVar[n]);
        if (m_adColorVar[n] < l_fColorVarMin) l_fColorVarMin = static_cast<float>(m_adColorVar[n]);
        if (m_adContrast[n] > l_fContrastMax) l_fContrastMax = static_cast<float>(m_adContrast[n]);
        if (m_adContrast[n] < l_fContrastMin) l_fContrastMin = static_cast<float>(m_adContrast[n]);
    }
    std::fprintf(stderr, "\n l_ColorVarMax=%f, l_ContrastMax=%f", l_fColorVarMax, l_fContrastMax);
    // Scales the contrast curve to the range of the colour-variation curve.
    const float k =
        l_fContrastMax == l_fContrastMin ? 1.0f : (l_fColorVarMax - l_fColorVarMin) / (l_fContrastMax - l_fContrastMin);
    for (int n = FIRST_COUNT; n <= LAST_COUNT; ++n) {
        m_adColorVar[n] -= l_fColorVarMin;
        m_adContrast[n] = k * (m_adContrast[n] - l_fContrastMin);
    }
    writeCurve("log_ColorVar.txt", "findOptimalNumberOfReg3", [&](int n) { return m_adColorVar[n]; });
    writeCurve("log_ColorContrast.txt", "findOptimalNumberOfReg3", [&](int n) { return m_adContrast[n]; });
    float l_afCombined[LAST_COUNT + 1];
    for (int n = FIRST_COUNT; n <= LAST_COUNT; ++n)
        l_afCombined[n] = static_cast<float>(m_adColorVar[n] - 0.6 * m_adContrast[n]);
    writeCurve("log_CombinedCost.txt", "findOptimalNumberOfReg3", [&](int n) { return l_afCombined[n]; });
    float l_fBest = 1e9f;
    int l_iBest = FIRST_COUNT;
    for (int n = FIRST_COUNT; n <= LAST_REG3_CHOICE; ++n) {
        if (l_afCombined[n] < l_fBest) {
            l_fBest = l_afCombined[n];
            l_iBest = n;
        }
    }
    return l_iBest;
}

int M_RSST::findOptimalNumberOfReg4() {
    // K[n]: the cost spent while 99 down to n regions remained.
    double K[LAST_COUNT + 1];
    K[LAST_COUNT] = m_adCost[LAST_COUNT];
    for (int n = LAST_COUNT - 1; n >= FIRST_COUNT; --n) K[n] = K[n + 1] + m_adCost[n];
    writeCurve("costs.txt", "findOptimalNumberOfReg4", [&](int n) { return K[n]; });
    // The chord through (2, K[2]) and (499, 0), and its perpendiculars of slope m.
    const double d = -K[2] / 497;
    const double e = K[2] - 2 * d;
    writeCurve("line.txt", "findOptimalNumberOfReg4", [&](int n) { return d * n + e; });
    const double m = -1 / d;
    double l_dBest = -1e9;
    int l_iKnee = FIRST_COUNT;
    for (int n = FIRST_COUNT; n <= LAST_COUNT; ++n) {
        const double u = (K[n] - m * n - e) / (d - m);
        const double l_dAlong = u - n, l_dAcross = d * u + e - K[n];
        const double l_dDistance = std::sqrt(l_dAlong * l_dAlong + l_dAcross * l_dAcross);
        if (l_dDistance > l_dBest) {
            l_dBest = l_dDistance;
            l_iKnee = n;
        }
    }
    // The perpendicular through the knee, where it lies between the chord and the zero line.
    const double o = K[l_iKnee] - m * l_iKnee;
    TextFile l_file("linep.txt", "w", "findOptimalNumberOfReg4");
    if (!l_file.isOpen()) return l_iKnee;
    for (int n = FIRST_COUNT; n <= LAST_COUNT; ++n) {
        const double l_dPerpendicular = m * n + o;
        if (d * n + e > l_dPerpendicular && l_dPerpendicular > 0)
            std::fprintf(l_file.get(), "%d %f\n", n, l_dPerpendicular);
    }
    return l_iKnee;
}

void M_RSST::findOptimumMapping() {
    Samples l_bad, l_good;
    const bool l_bBad = readSamples("bad.txt", l_bad);
    const bool l_bGood = readSamples("good.txt", l_good);
    if (!l_bBad || !l_bGood) {
        std::fprintf(stderr, "\nERROR! FILE COULD NOT BE CREATED!");
        return;
    }
    std::fprintf(stderr, "\n Number Of Dumped Images = %d", l_good.images());
    if (l_good.images() != l_bad.images()) {
        // Image k of one file is compared with image k of the other: they must pair up.
        std::fprintf(stderr, "\nERROR! findOptimumMapping(), good.txt holds %d images, bad.txt %d!", l_good.images(),
                     l_bad.images());
        return;
    }
    for (int k = 1; k <= l_good.images(); ++k)
        std::fprintf(stderr, "\n l_lastGood4Image[%d] = %d, l_lastBad4Image[%d] = %d", k,
                     l_good.m_aiStarts[static_cast<std::size_t>(k)], k, l_bad.m_aiStarts[static_cast<std::size_t>(k)]);

    std::vector<double> l_adGood(l_good.m_afValue.begin(), l_good.m_afValue.end());
    std::vector<double> l_adBad(l_bad.m_afValue.begin(), l_bad.m_afValue.end());
    std::vector<double> l_adSorted;
    l_adSorted.reserve(l_adGood.size());
    // The plain route compares every pair; the fast one counts after sorting (m_rsst_fast_pairscore.cpp).
    auto score = [&] {
        return m_eRoute == Route::PLAIN ? bpt::search::pairScore(l_good, l_adGood, l_bad, l_adBad)
                                        : bpt::search::pairScoreFast(l_good, l_adGood, l_bad, l_adBad, l_adSorted);
    };
    std::fprintf(stderr, "\nQUALITY FOR COLOR [AVG]: l_bestQuality=%5.5f", score());

    // The best score starts at 1, not at the uncorrected score.
    double l_dBest = 1.0;
    double p0 = 0.012;
    for (int i0 = 0; i0 < 2; ++i0, p0 = 0.012 + 0.001) {
        double p1 = 0.01;
        for (int i1 = 0; i1 < 5; ++i1, p1 += 0.01) {
            for (const double p2 : {3.0, 4.0, 5.0, 6.0}) {
                correctValues(l_good, p0, p1, p2, l_adGood);
                correctValues(l_bad, p0, p1, p2, l_adBad);
                const double l_dScore = score();
                if (l_dScore < l_dBest) {
                    std::fprintf(
                        stderr,
                        "\n\tFOUND BETTER PAR: l_best_p0=%5.5f, l_best_p1=%5.5f, l_best_p2=%7.7f, l_bestQuality=%7.7f",
                        p0, p1, p2, l_dScore);
                    writeCorrection(p0, p1, p2);
                    l_dBest = l_dScore;
                }
            }
        }
    }
}

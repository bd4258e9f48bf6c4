/*
 * Fits a Gaussian mixture to weighted colours and scores a colour by how poorly the mixture
 * explains it. fit() picks spread-out starting centres, refines them by weighted k-means and turns
 * each cluster that has points into one Gaussian. It stores the inverse covariance and a log
 * factor, so cost() needs no further matrix work. Each fit() replaces the model of the previous
 * one, and cost() only reads it.
 */
#include "refined/crefined_colourmodel.h"

#include <array>
#include <cstddef>

#include "common/portablemath.h"

namespace bpt::refined {

namespace {

// Added to every variance: covers the quantisation of the colours and keeps flat strokes from
// giving a degenerate component.
constexpr double VARIANCE_FLOOR = 4.0;
// A fixed number of rounds, with no test for convergence.
constexpr int KMEANS_ROUNDS = 8;
constexpr double LOG_2PI_CUBED = 5.5136311992280810;  // 3 log(2 pi)

using Centre = std::array<double, 3>;

double distance2(const double a[3], const Centre& b) {
    const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return (d0 * d0 + d1 * d1) + d2 * d2;
}

// Needs at least one centre. The strict comparison gives ties to the lowest index, which keeps
// assignments reproducible.
std::size_t nearest(const double colour[3], const std::vector<Centre>& centres) {
    std::size_t l_uBest = 0;
    double l_dBest = distance2(colour, centres[0]);
    for (std::size_t k = 1; k < centres.size(); ++k) {
        const double d = distance2(colour, centres[k]);
        if (d < l_dBest) {
            l_dBest = d;
            l_uBest = k;
        }
    }
    return l_uBest;
}

// Farthest-point start: the heaviest point, then each time the point whose weight times squared
// distance to its nearest centre is largest (the lowest index on ties).
std::vector<Centre> startingCentres(const std::vector<SWeightedColour>& points, int components) {
    // May return fewer centres than asked for: three distinct colours give at most three, whatever
    // the number of components.
    std::vector<Centre> l_centres;
    std::size_t l_uFirst = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i].weight > points[l_uFirst].weight) l_uFirst = i;
    }
    l_centres.push_back({points[l_uFirst].colour[0], points[l_uFirst].colour[1], points[l_uFirst].colour[2]});
    while (static_cast<int>(l_centres.size()) < components) {
        // Starting from zero means a point lying on a centre can never be picked. Weight counts as
        // well as distance: weight 1 at squared distance 100 scores 100 and beats weight 4 at
        // squared distance 9, which scores 36.
        double l_dBest = 0.0;
        std::size_t l_uBest = points.size();
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double d =
                points[i].weight * distance2(points[i].colour, l_centres[nearest(points[i].colour, l_centres)]);
            if (d > l_dBest) {
                l_dBest = d;
                l_uBest = i;
            }
        }
        if (l_uBest == points.size()) break;  // every point sits on a centre already
        l_centres.push_back({points[l_uBest].colour[0], points[l_uBest].colour[1], points[l_uBest].colour[2]});
    }
    return l_centres;
}

}  // namespace

// The old model is cleared first, so a call without usable points leaves an empty one rather than
// a stale one.
void CColourMixture::fit(const std::vector<SWeightedColour>& points, int components) {
    m_components.clear();
    std::vector<SWeightedColour> l_points;
    for (const SWeightedColour& p : points) {
        // With only positive weights left, a cluster that has points also has a positive weight to
        // divide by.
        if (p.weight > 0.0) l_points.push_back(p);
    }
    if (l_points.empty() || components < 1) return;
    // cost() keeps its terms in an array of MAX_COMPONENTS, so the model must never hold more.
    if (components > MAX_COMPONENTS) components = MAX_COMPONENTS;

    std::vector<Centre> l_centres = startingCentres(l_points, components);
    const std::size_t K = l_centres.size();
    std::vector<std::size_t> l_auAssigned(l_points.size(), 0);
    for (int l_iRound = 0; l_iRound < KMEANS_ROUNDS; ++l_iRound) {
        std::vector<Centre> l_sums(K, Centre{0.0, 0.0, 0.0});
        std::vector<double> l_adWeights(K, 0.0);
        for (std::size_t i = 0; i < l_points.size(); ++i) {
            // The centres stay fixed during the round; the sums are gathered apart and applied
            // once all points are assigned.
            const std::size_t k = nearest(l_points[i].colour, l_centres);
            l_auAssigned[i] = k;
            for (int c = 0; c < 3; ++c) l_sums[k][c] += l_points[i].weight * l_points[i].colour[c];
            l_adWeights[k] += l_points[i].weight;
        }
        for (std::size_t k = 0; k < K; ++k) {
            // A cluster that won no points keeps its centre, which avoids a division by zero and
            // lets it win points in a later round.
            if (l_adWeights[k] > 0.0) {
                for (int c = 0; c < 3; ++c) l_centres[k][c] = l_sums[k][c] / l_adWeights[k];
            }
        }
    }
    // The last round moved the centres after assigning, so the points are matched once more to the
    // final ones.
    for (std::size_t i = 0; i < l_points.size(); ++i) l_auAssigned[i] = nearest(l_points[i].colour, l_centres);

    // One Gaussian per cluster: weight, mean and covariance of its points.
    double l_dTotal = 0.0;
    for (const SWeightedColour& p : l_points) l_dTotal += p.weight;
    for (std::size_t k = 0; k < K; ++k) {
        // The mean is computed afresh because the centre still reflects the assignment before the
        // last one.
        double w = 0.0, mean[3] = {0.0, 0.0, 0.0};
        for (std::size_t i = 0; i < l_points.size(); ++i) {
            if (l_auAssigned[i] != k) continue;
            w += l_points[i].weight;
            for (int c = 0; c < 3; ++c) mean[c] += l_points[i].weight * l_points[i].colour[c];
        }
        // An empty cluster adds no component, so components() can be below the number requested.
        if (!(w > 0.0)) continue;
        for (double& m : mean) m /= w;
        double cov[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
        for (std::size_t i = 0; i < l_points.size(); ++i) {
            if (l_auAssigned[i] != k) continue;
            double d[3];
            for (int c = 0; c < 3; ++c) d[c] = l_points[i].colour[c] - mean[c];
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) cov[a][b] += l_points[i].weight * d[a] * d[b];
            }
        }
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) cov[a][b] /= w;
            // Added after the division by w, so its effect does not depend on the cluster's
            // weight. A cluster of a single colour gets 4 on the diagonal, a determinant of 64 and
            // an inverse diagonal of 0.25.
            cov[a][a] += VARIANCE_FLOOR;
        }
        // The floor keeps this at 64 or more, apart from rounding, so the divisions and the
        // logarithm below are defined.
        const double l_dDet = cov[0][0] * (cov[1][1] * cov[2][2] - cov[1][2] * cov[2][1]) -
                              cov[0][1] * (cov[1][0] * cov[2][2] - cov[1][2] * cov[2][0]) +
                              cov[0][2] * (cov[1][0] * cov[2][1] - cov[1][1] * cov[2][0]);
        SComponent l_comp;
        for (int c = 0; c < 3; ++c) l_comp.mean[c] = mean[c];
        // The inverse is the transposed cofactor matrix divided by the determinant.
        l_comp.inverse[0][0] = (cov[1][1] * cov[2][2] - cov[1][2] * cov[2][1]) / l_dDet;
        l_comp.inverse[0][1] = (cov[0][2] * cov[2][1] - cov[0][1] * cov[2][2]) / l_dDet;
        l_comp.inverse[0][2] = (cov[0][1] * cov[1][2] - cov[0][2] * cov[1][1]) / l_dDet;
        l_comp.inverse[1][0] = (cov[1][2] * cov[2][0] - cov[1][0] * cov[2][2]) / l_dDet;
        l_comp.inverse[1][1] = (cov[0][0] * cov[2][2] - cov[0][2] * cov[2][0]) / l_dDet;
        l_comp.inverse[1][2] = (cov[0][2] * cov[1][0] - cov[0][0] * cov[1][2]) / l_dDet;
        l_comp.inverse[2][0] = (cov[1][0] * cov[2][1] - cov[1][1] * cov[2][0]) / l_dDet;
        l_comp.inverse[2][1] = (cov[0][1] * cov[2][0] - cov[0][0] * cov[2][1]) / l_dDet;
        l_comp.inverse[2][2] = (cov[0][0] * cov[1][1] - cov[0][1] * cov[1][0]) / l_dDet;
        // Each point belongs to exactly one cluster, so the shares w / l_dTotal add up to 1. One
        // single-colour cluster gives 0 - 0.5 * (5.514 + 4.159), about -4.84.
        l_comp.logNorm = bpt::math::log(w / l_dTotal) - 0.5 * (LOG_2PI_CUBED + bpt::math::log(l_dDet));
        m_components.push_back(l_comp);
    }
}

// An empty model returns 0 for every colour. Otherwise the variance floor limits the density, so
// the result runs from about 4.84 up to the cap.
double CColourMixture::cost(const double colour[3]) const {
    if (m_components.empty()) return 0.0;
    // log-sum-exp over the components, led by the largest term.
    double l_adLog[MAX_COMPONENTS];
    double l_dMax = -1e300;
    const std::size_t K = m_components.size();
    for (std::size_t k = 0; k < K; ++k) {
        const SComponent& m = m_components[k];
        double d[3];
        for (int c = 0; c < 3; ++c) d[c] = colour[c] - m.mean[c];
        // The squared distance from the mean, scaled by the inverse covariance. For a
        // single-colour cluster, a colour 4 units away gives 16 * 0.25 = 4 and so adds 2 to the
        // cost.
        double q = 0.0;
        for (int a = 0; a < 3; ++a)
            q += d[a] * ((m.inverse[a][0] * d[0] + m.inverse[a][1] * d[1]) + m.inverse[a][2] * d[2]);
        l_adLog[k] = m.logNorm - 0.5 * q;
        if (l_adLog[k] > l_dMax) l_dMax = l_adLog[k];
    }
    double l_dSum = 0.0;
    // Taking out the largest term makes its exponential 1, so the sum cannot vanish. Logs of -800
    // and -801 would both underflow to 0 directly, but here they give 1 + 0.368.
    for (std::size_t k = 0; k < K; ++k) l_dSum += bpt::math::exp(l_adLog[k] - l_dMax);
    const double l_dCost = -(l_dMax + bpt::math::log(l_dSum));
    return l_dCost < MAX_COST ? l_dCost : MAX_COST;
}

}  // namespace bpt::refined

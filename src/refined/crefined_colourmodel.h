#ifndef BPT_INTERACTIVE_CREFINED_COLOURMODEL_H
#define BPT_INTERACTIVE_CREFINED_COLOURMODEL_H

// The refined mode's colour model, a Gaussian mixture fitted to scribbled colours. Used by
// CRefinedSegmentation.
#include <vector>

namespace bpt::refined {

// A colour with a weight, in L*u*v*: the points a colour model is fitted to.
struct SWeightedColour {
    double colour[3];
    double weight;
};

// A small Gaussian mixture in L*u*v*, fitted to weighted colours by k-means from a farthest-point
// start (no randomness: the same points give the same model), one full covariance a component.
class CColourMixture {
public:
    // Fits up to `components` components; with no point of positive weight the model is empty
    // and every colour is equally (un)likely.
    void fit(const std::vector<SWeightedColour>& points, int components);
    // -log of the mixture density at the colour, capped at MAX_COST.
    double cost(const double colour[3]) const;
    int components() const { return static_cast<int>(m_components.size()); }

    static constexpr double MAX_COST = 60.0;
    static constexpr int MAX_COMPONENTS = 16;

private:
    struct SComponent {
        double mean[3];
        double inverse[3][3];  // inverse covariance
        double logNorm;        // log(weight) - log(sqrt((2 pi)^3 det))
    };
    std::vector<SComponent> m_components;
};

}  // namespace bpt::refined

#endif

#ifndef BPT_INTERACTIVE_CREFINED_MAXFLOW_H
#define BPT_INTERACTIVE_CREFINED_MAXFLOW_H

// The refined mode's two-label cut on Boost.Graph's max-flow. Used by CRefinedSegmentation for the
// region cut and the pixel cuts of the band.
#include <cstddef>
#include <memory>
#include <vector>

namespace bpt::refined {

// A two-label cut over a small graph built for one call: every node pays a cost for each label,
// every edge pays its weight when its two ends take different labels. The minimum is found by
// Boost.Graph's Boykov-Kolmogorov max-flow. Nodes are numbered 0 to nodes - 1 in the order they
// are added; the result does not depend on anything but the graph as built.
class CTwoLabelCut {
public:
    static constexpr double HARD = 1e30;  // a cost large enough to forbid a label

    CTwoLabelCut();
    ~CTwoLabelCut();
    CTwoLabelCut(const CTwoLabelCut&) = delete;
    CTwoLabelCut& operator=(const CTwoLabelCut&) = delete;

    void reset(int nodes);
    int nodes() const { return m_iNodes; }
    // Adds the costs of giving the node the foreground and the background label.
    void addLabelCosts(int node, double foregroundCost, double backgroundCost);
    // Adds weight to the edge between two distinct nodes: paid once when their labels differ.
    void addEdge(int first, int second, double weight);
    // Computes the cut; returns its total cost (the constant part of the label costs excluded).
    double solve();
    // After solve(): whether the node takes the foreground label.
    bool isForeground(int node) const { return m_acForeground[static_cast<std::size_t>(node)] != 0; }

private:
    struct SEdge {
        int first, second;
        double weight;
    };
    int m_iNodes = 0;
    std::vector<double> m_adForegroundCost;
    std::vector<double> m_adBackgroundCost;
    std::vector<SEdge> m_edges;
    std::vector<unsigned char> m_acForeground;
    struct SScratch;
    std::unique_ptr<SScratch> m_pScratch;
};

}  // namespace bpt::refined

#endif

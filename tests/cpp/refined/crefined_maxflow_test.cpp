#include "refined/crefined_maxflow.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using bpt::refined::CTwoLabelCut;

namespace {

struct SGraph {
    int nodes;
    std::vector<std::pair<double, double>> costs;  // foreground, background
    struct SEdge {
        int a, b;
        double w;
    };
    std::vector<SEdge> edges;
};

double energy(const SGraph& g, const std::vector<int>& foreground) {
    double e = 0.0;
    for (int i = 0; i < g.nodes; ++i) e += foreground[i] ? g.costs[i].first : g.costs[i].second;
    for (const auto& l_edge : g.edges) {
        if (foreground[l_edge.a] != foreground[l_edge.b]) e += l_edge.w;
    }
    return e;
}

// The oracle: every labelling tried.
double bruteForceMinimum(const SGraph& g) {
    double l_dBest = 1e300;
    for (unsigned m = 0; m < (1u << g.nodes); ++m) {
        std::vector<int> l_labels(g.nodes);
        for (int i = 0; i < g.nodes; ++i) l_labels[i] = (m >> i) & 1u;
        l_dBest = std::min(l_dBest, energy(g, l_labels));
    }
    return l_dBest;
}

std::vector<int> solve(const SGraph& g) {
    CTwoLabelCut l_cut;
    l_cut.reset(g.nodes);
    for (int i = 0; i < g.nodes; ++i) l_cut.addLabelCosts(i, g.costs[i].first, g.costs[i].second);
    for (const auto& l_edge : g.edges) l_cut.addEdge(l_edge.a, l_edge.b, l_edge.w);
    l_cut.solve();
    std::vector<int> l_labels(g.nodes);
    for (int i = 0; i < g.nodes; ++i) l_labels[i] = l_cut.isForeground(i) ? 1 : 0;
    return l_labels;
}

}  // namespace

TEST(TwoLabelCut, HandMadeGraphsTakeTheirKnownCut) {
    const double H = CTwoLabelCut::HARD;
    struct SCase {
        const char* name;
        SGraph graph;
        std::vector<int> expected;
    };
    const SCase l_cases[] = {
        // A chain fixed at both ends: the weakest edge (between 2 and 3) is cut.
        {"chain",
         {5, {{0, H}, {1, 1}, {1, 1}, {1, 1}, {H, 0}}, {{0, 1, 9}, {1, 2, 8}, {2, 3, 2}, {3, 4, 7}}},
         {1, 1, 1, 0, 0}},
        // The middle node prefers background by 3, but its two foreground neighbours pull with 2
        // each: cutting both costs more than giving in.
        {"pulled", {3, {{0, H}, {3, 0}, {0, H}}, {{0, 1, 2}, {1, 2, 2}}}, {1, 1, 1}},
        // The same with weaker pulls: the node keeps its own preference.
        {"kept", {3, {{0, H}, {3, 0}, {0, H}}, {{0, 1, 1}, {1, 2, 1}}}, {1, 0, 1}},
        // No edges: each node takes its cheaper label.
        {"free", {3, {{1, 2}, {5, 4}, {0, 0.5}}, {}}, {1, 0, 1}},
        // A square whose two hard corners are joined through cheap and dear sides.
        {"square", {4, {{0, H}, {0, 0}, {H, 0}, {0, 0}}, {{0, 1, 5}, {1, 2, 1}, {2, 3, 5}, {3, 0, 1}}}, {1, 1, 0, 0}},
    };
    for (const SCase& c : l_cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> l_labels = solve(c.graph);
        EXPECT_EQ(l_labels, c.expected);
        EXPECT_DOUBLE_EQ(energy(c.graph, l_labels), bruteForceMinimum(c.graph));
    }
}

TEST(TwoLabelCut, RandomGraphsReachTheBruteForceMinimum) {
    std::mt19937 l_random(17);
    std::uniform_real_distribution<double> l_cost(0.0, 10.0);
    for (int l_iTrial = 0; l_iTrial < 200; ++l_iTrial) {
        SGraph g;
        g.nodes = 2 + l_iTrial % 9;
        for (int i = 0; i < g.nodes; ++i) g.costs.emplace_back(l_cost(l_random), l_cost(l_random));
        for (int a = 0; a < g.nodes; ++a) {
            for (int b = a + 1; b < g.nodes; ++b) {
                if (l_random() % 3 == 0) g.edges.push_back({a, b, l_cost(l_random) * 0.5});
            }
        }
        SCOPED_TRACE(l_iTrial);
        EXPECT_NEAR(energy(g, solve(g)), bruteForceMinimum(g), 1e-9);
    }
}

TEST(TwoLabelCut, SolvingAgainGivesTheSameLabels) {
    SGraph g{6,
             {{1, 2}, {2, 1}, {1.5, 1.5}, {0, CTwoLabelCut::HARD}, {3, 1}, {1, 1}},
             {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 0.5}, {4, 5, 2}}};
    EXPECT_EQ(solve(g), solve(g));
}

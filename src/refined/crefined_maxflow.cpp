#include "refined/crefined_maxflow.h"

#include <algorithm>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/property_map/property_map.hpp>
#include <cmath>
#include <cstdint>
#include <utility>

namespace bpt::refined {

namespace {

using Index = std::uint32_t;
using Graph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, boost::no_property,
                                                 boost::no_property, Index, Index>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;
using Edge = boost::graph_traits<Graph>::edge_descriptor;

// The flow runs on whole numbers: with floating-point capacities, rounding leaves arcs that a
// path saturated with a tiny residue, and the search keeps finding paths through them.
using Capacity = std::int64_t;
constexpr double UNITS = 4096.0;                    // capacity units a unit of cost
constexpr Capacity HARD_UNITS = Capacity{1} << 52;  // what CTwoLabelCut::HARD becomes

Capacity units(double cost) {
    if (cost >= CTwoLabelCut::HARD) return HARD_UNITS;
    return static_cast<Capacity>(std::llround(cost * UNITS));
}

}  // namespace

// Working arrays of solve(), kept between calls so that a series of small cuts does not pay for
// fresh memory each time. Arcs are listed in pairs: arc 2k and arc 2k + 1 are each other's reverse.
struct CTwoLabelCut::SScratch {
    std::vector<std::pair<Index, Index>> ends;
    std::vector<Capacity> capacity;
    std::vector<Index> start, position;
    std::vector<std::pair<Index, Index>> sortedEnds;
    std::vector<Capacity> sortedCapacity, residual;
    std::vector<Edge> reverse, predecessor;
    std::vector<boost::default_color_type> colour;
    std::vector<long> distance;

    void add(Index from, Index to, Capacity forward, Capacity backward) {
        ends.emplace_back(from, to);
        capacity.push_back(forward);
        ends.emplace_back(to, from);
        capacity.push_back(backward);
    }
};

CTwoLabelCut::CTwoLabelCut() : m_pScratch(std::make_unique<SScratch>()) {}

CTwoLabelCut::~CTwoLabelCut() = default;

void CTwoLabelCut::reset(int nodes) {
    m_iNodes = nodes;
    m_adForegroundCost.assign(static_cast<std::size_t>(nodes), 0.0);
    m_adBackgroundCost.assign(static_cast<std::size_t>(nodes), 0.0);
    m_edges.clear();
    m_acForeground.assign(static_cast<std::size_t>(nodes), 0);
}

void CTwoLabelCut::addLabelCosts(int node, double foregroundCost, double backgroundCost) {
    m_adForegroundCost[static_cast<std::size_t>(node)] += foregroundCost;
    m_adBackgroundCost[static_cast<std::size_t>(node)] += backgroundCost;
}

void CTwoLabelCut::addEdge(int first, int second, double weight) {
    if (first == second || !(weight > 0.0)) return;
    m_edges.push_back(SEdge{first, second, weight});
}

double CTwoLabelCut::solve() {
    // The source stands for foreground. Only the difference of a node's two costs matters, so each
    // node gets one terminal arc: from the source when it prefers foreground, to the sink otherwise.
    const std::size_t l_uNodes = static_cast<std::size_t>(m_iNodes);
    const Index l_uSource = static_cast<Index>(l_uNodes), l_uSink = static_cast<Index>(l_uNodes + 1);
    SScratch& w = *m_pScratch;
    w.ends.clear();
    w.capacity.clear();
    for (std::size_t i = 0; i < l_uNodes; ++i) {
        const Capacity l_foreground = units(m_adForegroundCost[i]), l_background = units(m_adBackgroundCost[i]);
        if (l_background > l_foreground)
            w.add(l_uSource, static_cast<Index>(i), l_background - l_foreground, 0);
        else if (l_foreground > l_background)
            w.add(static_cast<Index>(i), l_uSink, l_foreground - l_background, 0);
    }
    for (const SEdge& l_edge : m_edges) {
        const Capacity l_weight = units(l_edge.weight);
        if (l_weight > 0)
            w.add(static_cast<Index>(l_edge.first), static_cast<Index>(l_edge.second), l_weight, l_weight);
    }

    // Rows of the graph: arcs ordered by source, keeping their list order within one source.
    const std::size_t l_uArcs = w.ends.size();
    const std::size_t l_uVertices = l_uNodes + 2;
    w.start.assign(l_uVertices + 1, 0);
    for (const auto& l_end : w.ends) ++w.start[l_end.first + 1];
    for (std::size_t v = 0; v < l_uVertices; ++v) w.start[v + 1] += w.start[v];
    w.position.resize(l_uArcs);
    for (std::size_t a = 0; a < l_uArcs; ++a) w.position[a] = w.start[w.ends[a].first]++;
    w.sortedEnds.resize(l_uArcs);
    w.sortedCapacity.resize(l_uArcs);
    for (std::size_t a = 0; a < l_uArcs; ++a) {
        w.sortedEnds[w.position[a]] = w.ends[a];
        w.sortedCapacity[w.position[a]] = w.capacity[a];
    }
    const Graph l_graph(boost::edges_are_sorted, w.sortedEnds.begin(), w.sortedEnds.end(), l_uVertices);
    // Arc a of the list sits at position[a] in the graph; its reverse is arc a ^ 1.
    w.reverse.resize(l_uArcs);
    for (std::size_t a = 0; a < l_uArcs; ++a) w.reverse[w.position[a]] = Edge(w.ends[a ^ 1].first, w.position[a ^ 1]);

    const auto l_edgeIndex = boost::get(boost::edge_index, l_graph);
    const auto l_vertexIndex = boost::get(boost::vertex_index, l_graph);
    w.residual.assign(l_uArcs, 0);
    w.predecessor.assign(l_uVertices, Edge());
    w.colour.assign(l_uVertices, boost::white_color);
    w.distance.assign(l_uVertices, 0);
    const Capacity l_flow = boost::boykov_kolmogorov_max_flow(
        l_graph, boost::make_iterator_property_map(w.sortedCapacity.begin(), l_edgeIndex),
        boost::make_iterator_property_map(w.residual.begin(), l_edgeIndex),
        boost::make_iterator_property_map(w.reverse.begin(), l_edgeIndex),
        boost::make_iterator_property_map(w.predecessor.begin(), l_vertexIndex),
        boost::make_iterator_property_map(w.colour.begin(), l_vertexIndex),
        boost::make_iterator_property_map(w.distance.begin(), l_vertexIndex), l_vertexIndex,
        static_cast<Vertex>(l_uSource), static_cast<Vertex>(l_uSink));
    // Black marks the nodes that the source still reaches through unsaturated arcs.
    for (std::size_t i = 0; i < l_uNodes; ++i) m_acForeground[i] = w.colour[i] == boost::black_color ? 1 : 0;
    return static_cast<double>(l_flow) / UNITS;
}

}  // namespace bpt::refined

#include "interactive/crefined_maxflow.h"

#include <algorithm>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/property_map/property_map.hpp>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

using Graph = boost::compressed_sparse_row_graph<boost::directedS>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;
using Edge = boost::graph_traits<Graph>::edge_descriptor;

// The flow runs on whole numbers: with floating-point capacities, rounding leaves arcs that a
// path saturated with a tiny residue, and the search keeps finding paths through them.
using Capacity = std::int64_t;
constexpr double UNITS = 4096.0;                       // capacity units a unit of cost
constexpr Capacity HARD_UNITS = Capacity{1} << 52;     // what CTwoLabelCut::HARD becomes

Capacity units(double cost) {
    if (cost >= CTwoLabelCut::HARD) return HARD_UNITS;
    return static_cast<Capacity>(std::llround(cost * UNITS));
}

// Directed arcs before they are sorted by source into the graph's rows; every arc has its
// reverse next to it in the list (arc 2k and arc 2k + 1).
struct SArcs {
    std::vector<std::pair<std::size_t, std::size_t>> ends;
    std::vector<Capacity> capacity;
    void add(std::size_t from, std::size_t to, Capacity forward, Capacity backward) {
        ends.emplace_back(from, to);
        capacity.push_back(forward);
        ends.emplace_back(to, from);
        capacity.push_back(backward);
    }
};

}  // namespace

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
    const std::size_t l_uSource = l_uNodes, l_uSink = l_uNodes + 1;
    SArcs l_arcs;
    l_arcs.ends.reserve(2 * (l_uNodes + m_edges.size()));
    l_arcs.capacity.reserve(2 * (l_uNodes + m_edges.size()));
    for (std::size_t i = 0; i < l_uNodes; ++i) {
        const Capacity l_foreground = units(m_adForegroundCost[i]), l_background = units(m_adBackgroundCost[i]);
        if (l_background > l_foreground) l_arcs.add(l_uSource, i, l_background - l_foreground, 0);
        else if (l_foreground > l_background) l_arcs.add(i, l_uSink, l_foreground - l_background, 0);
    }
    for (const SEdge& l_edge : m_edges) {
        const Capacity l_weight = units(l_edge.weight);
        if (l_weight > 0) l_arcs.add(static_cast<std::size_t>(l_edge.first), static_cast<std::size_t>(l_edge.second), l_weight, l_weight);
    }

    // Rows of the graph: arcs ordered by source, keeping their list order within one source.
    const std::size_t l_uArcs = l_arcs.ends.size();
    const std::size_t l_uVertices = l_uNodes + 2;
    std::vector<std::size_t> l_auStart(l_uVertices + 1, 0);
    for (const auto& l_end : l_arcs.ends) ++l_auStart[l_end.first + 1];
    for (std::size_t v = 0; v < l_uVertices; ++v) l_auStart[v + 1] += l_auStart[v];
    std::vector<std::size_t> l_auPosition(l_uArcs);
    {
        std::vector<std::size_t> l_auNext(l_auStart.begin(), l_auStart.end() - 1);
        for (std::size_t a = 0; a < l_uArcs; ++a) l_auPosition[a] = l_auNext[l_arcs.ends[a].first]++;
    }
    std::vector<std::pair<std::size_t, std::size_t>> l_sorted(l_uArcs);
    std::vector<Capacity> l_aCapacity(l_uArcs);
    for (std::size_t a = 0; a < l_uArcs; ++a) {
        l_sorted[l_auPosition[a]] = l_arcs.ends[a];
        l_aCapacity[l_auPosition[a]] = l_arcs.capacity[a];
    }
    const Graph l_graph(boost::edges_are_sorted, l_sorted.begin(), l_sorted.end(), l_uVertices);
    // Arc a of the list sits at l_auPosition[a] in the graph; its reverse is arc a ^ 1.
    std::vector<Edge> l_reverse(l_uArcs);
    for (std::size_t a = 0; a < l_uArcs; ++a) l_reverse[l_auPosition[a]] = Edge(l_arcs.ends[a ^ 1].first, l_auPosition[a ^ 1]);

    const auto l_edgeIndex = boost::get(boost::edge_index, l_graph);
    const auto l_vertexIndex = boost::get(boost::vertex_index, l_graph);
    std::vector<Capacity> l_aResidual(l_uArcs, 0);
    std::vector<Edge> l_predecessor(l_uVertices);
    std::vector<boost::default_color_type> l_colour(l_uVertices, boost::white_color);
    std::vector<long> l_alDistance(l_uVertices, 0);
    const Capacity l_flow = boost::boykov_kolmogorov_max_flow(
        l_graph, boost::make_iterator_property_map(l_aCapacity.begin(), l_edgeIndex),
        boost::make_iterator_property_map(l_aResidual.begin(), l_edgeIndex),
        boost::make_iterator_property_map(l_reverse.begin(), l_edgeIndex),
        boost::make_iterator_property_map(l_predecessor.begin(), l_vertexIndex),
        boost::make_iterator_property_map(l_colour.begin(), l_vertexIndex),
        boost::make_iterator_property_map(l_alDistance.begin(), l_vertexIndex), l_vertexIndex,
        static_cast<Vertex>(l_uSource), static_cast<Vertex>(l_uSink));
    // Black marks the nodes that the source still reaches through unsaturated arcs.
    for (std::size_t i = 0; i < l_uNodes; ++i) m_acForeground[i] = l_colour[i] == boost::black_color ? 1 : 0;
    return static_cast<double>(l_flow) / UNITS;
}

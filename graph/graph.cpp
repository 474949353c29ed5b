#include "graph/graph.h"

namespace quarn {

Graph::Graph(int nodeCount, bool directed)
    : directed(directed),
      nodeCount(nodeCount),
      nodeLabels(static_cast<std::size_t>(nodeCount)),
      outEdges(static_cast<std::size_t>(nodeCount)),
      inEdges(static_cast<std::size_t>(nodeCount)) {}

void Graph::storeEdge(int source, int target, const LabelSet& labels) {
  outEdges[source].assign(target, labels);
  inEdges[target].assign(source, labels);
  if (!directed) {
    outEdges[target].assign(source, labels);
    inEdges[source].assign(target, labels);
  }
  if (static_cast<int>(labels.size()) > maxEdgeLabels) maxEdgeLabels = static_cast<int>(labels.size());
}

}  // namespace quarn

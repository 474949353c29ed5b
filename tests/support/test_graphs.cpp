/*
 * Builds test graphs as text and turns them into Graph objects through the reader. GraphText
 * values come from randomGraph, may pass through orientRandomly or renumbered, and are written out
 * by str for readText to parse. The random steps advance the caller's engine in place, so adding
 * or reordering a draw changes what later calls produce from the same seed.
 */
#include "tests/support/test_graphs.h"

#include <algorithm>
#include <sstream>

#include "search/match_listener.h"
#include "search/occurrences.h"

namespace quarn::testing {

std::unique_ptr<Graph> readText(FileManager& files, const std::string& text, bool directed, const std::string& name) {
  return std::unique_ptr<Graph>(files.readGraphText(text, name, directed));
}

// Both counts come from the vector sizes. Nodes A and B with one edge 0-1 labelled x give the
// lines graph, 2, A, B, 1, "0 1 x".
std::string GraphText::str(const std::string& header) const {
  std::ostringstream out;
  out << header << "\n" << nodeLabels.size() << "\n";
  for (const std::string& labels : nodeLabels) out << labels << "\n";
  out << edges.size() << "\n";
  for (const Edge& edge : edges) {
    out << edge.source << " " << edge.target;
    if (!edge.labels.empty()) out << " " << edge.labels;
    out << "\n";
  }
  return out.str();
}

namespace {

// One to `maxCount` distinct texts prefix0 .. prefix(pool-1), comma-joined;
// zero texts when `allowNone` and the draw says so.
std::string labelList(std::mt19937_64& random, const std::string& prefix, int pool, int maxCount, bool allowNone) {
  std::uniform_int_distribution<int> howMany(allowNone ? 0 : 1, std::max(1, maxCount));
  // Capping at the pool keeps the ids distinct: with a pool of 2 and a draw of 3, two texts come
  // out. An empty pool gives an empty list.
  int count = std::min(howMany(random), pool);
  std::vector<int> ids(pool);
  for (int i = 0; i < pool; ++i) ids[i] = i;
  std::shuffle(ids.begin(), ids.end(), random);
  std::string list;
  for (int i = 0; i < count; ++i) {
    if (i > 0) list += ",";
    list += prefix + std::to_string(ids[i]);
  }
  return list;
}

}  // namespace

GraphText randomGraph(std::mt19937_64& random, const RandomGraphOptions& options) {
  GraphText graph;
  for (int i = 0; i < options.nodes; ++i)
    graph.addNode(labelList(random, "L", options.nodeLabelCount, options.maxNodeLabels, false));
  std::bernoulli_distribution edge(options.edgeProbability);
  for (int s = 0; s < options.nodes; ++s) {
    // Starting at s tries each unordered pair once, so no edge is written twice: three nodes
    // without loops give 0-1, 0-2 and 1-2.
    for (int t = s; t < options.nodes; ++t) {
      if (s == t && !options.selfLoops) continue;
      if (!edge(random)) continue;
      graph.addEdge(s, t,
                    options.edgeLabelCount == 0
                        ? ""
                        : labelList(random, "e", options.edgeLabelCount, options.maxEdgeLabels,
                                    options.unlabelledEdges));
    }
  }
  return graph;
}

GraphText orientRandomly(GraphText graph, std::mt19937_64& random) {
  // Collected apart because appending to graph.edges inside the loop would invalidate its
  // iterators.
  std::vector<GraphText::Edge> edges;
  for (const GraphText::Edge& edge : graph.edges) {
    const int choice = static_cast<int>(random() % 3);
    if (edge.source == edge.target || choice == 0) {
      edges.push_back(edge);
    } else if (choice == 1) {
      edges.push_back({edge.target, edge.source, edge.labels});
    } else {
      edges.push_back(edge);
      // The extra e9 makes the two directions differ: labels "e0" become "e0,e9" on the way back,
      // and none become "e9".
      edges.push_back({edge.target, edge.source, edge.labels + (edge.labels.empty() ? "e9" : ",e9")});
    }
  }
  graph.edges = edges;
  return graph;
}

GraphText renumbered(const GraphText& graph, const std::vector<int>& permutation, std::mt19937_64& random) {
  GraphText result;
  result.nodeLabels.resize(graph.nodeLabels.size());
  // The permutation must hold each node id exactly once, or labels would overwrite each other.
  // With {2, 0, 1}, old node 0's labels move to slot 2 and edge 0-1 becomes 2-0 or 0-2.
  for (std::size_t i = 0; i < graph.nodeLabels.size(); ++i) result.nodeLabels[permutation[i]] = graph.nodeLabels[i];
  for (const GraphText::Edge& edge : graph.edges) {
    // Undirected: either orientation of the line is the same edge.
    bool flip = std::bernoulli_distribution(0.5)(random);
    int s = permutation[edge.source];
    int t = permutation[edge.target];
    result.addEdge(flip ? t : s, flip ? s : t, edge.labels);
  }
  std::shuffle(result.edges.begin(), result.edges.end(), random);
  return result;
}

std::int64_t countMatches(Graph& reference, Graph& pattern) {
  // The count is the search's return value; nothing is read back from the listener.
  EmptyMatchListener listener;
  return countOccurrences(reference, pattern, listener);
}

}  // namespace quarn::testing

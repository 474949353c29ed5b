#ifndef QUARN_TESTS_SUPPORT_TEST_GRAPHS_H
#define QUARN_TESTS_SUPPORT_TEST_GRAPHS_H

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graph/file_manager.h"
#include "graph/graph.h"
#include "machine/matching_machine.h"
#include "search/match_listener.h"

namespace quarn::testing {

/// Reads a graph from inline text through `files`, as the tool would read
/// the same text from a file.
std::unique_ptr<Graph> readText(FileManager& files, const std::string& text, bool directed = false,
                                const std::string& name = "test.graph");

/// A graph in the text format, built edge by edge. Node labels are
/// comma-separated lists ("A" or "A,B"); an empty edge label list writes an
/// edge line with only its two ids.
struct GraphText {
  std::vector<std::string> nodeLabels;
  struct Edge {
    int source;
    int target;
    std::string labels;
  };
  std::vector<Edge> edges;

  int addNode(std::string labels) {
    nodeLabels.push_back(std::move(labels));
    return static_cast<int>(nodeLabels.size()) - 1;
  }
  void addEdge(int source, int target, std::string labels = "") { edges.push_back({source, target, std::move(labels)}); }
  std::string str(const std::string& header = "graph") const;
};

/// Random graphs for differential tests. Node labels are drawn from
/// `nodeLabelCount` texts (L0, L1, ...), each node carrying one to
/// `maxNodeLabels` of them; edge labels likewise from e0, e1, ..., with
/// zero labels allowed when `unlabelledEdges`.
struct RandomGraphOptions {
  int nodes = 6;
  double edgeProbability = 0.4;
  int nodeLabelCount = 2;
  int maxNodeLabels = 1;
  int edgeLabelCount = 1;
  int maxEdgeLabels = 1;
  bool unlabelledEdges = false;
  bool selfLoops = false;
};
GraphText randomGraph(std::mt19937_64& random, const RandomGraphOptions& options);

/// The graph's edge lines given random directions for a directed read: each
/// line kept, flipped, or written both ways with different labels on the
/// reverse line. Self-loops are kept.
GraphText orientRandomly(GraphText graph, std::mt19937_64& random);

/// The same graph with its nodes renumbered by `permutation` (old id ->
/// new id) and its edge lines shuffled.
GraphText renumbered(const GraphText& graph, const std::vector<int>& permutation, std::mt19937_64& random);

/// Runs the whole search with a counting listener and returns the count.
std::int64_t countMatches(Graph& reference, Graph& pattern);

}  // namespace quarn::testing

#endif

#ifndef QUARN_SEARCH_EXTENSION_SEARCH_H
#define QUARN_SEARCH_EXTENSION_SEARCH_H

#include <vector>

#include "../graph/graph.h"

namespace quarn {

/// Depth-first search for automorphisms of a graph that extend a partial
/// mapping. Shared by Graph::isomorphicExtensions, which wants every
/// extension, and by the symmetry step, which needs only the first.
class ExtensionSearch {
 public:
  ExtensionSearch(const Graph& graph, const bool* compatible);

  /// Extends the mapping; appends every complete mapping found, or only the
  /// first when `firstOnly`. Returns true when one was found. The mapping
  /// arrays are restored before it returns.
  bool extend(int* mapping, int* inverseMapping, std::vector<std::vector<int>>& found, int depth, bool firstOnly);

  /// True when the ordered pairs (a, b) and (c, d) are both edges with equal
  /// label sets, or both not edges. An edge without labels is still an edge.
  bool pairsMatch(int a, int b, int c, int d) const;

  /// Distinct nodes adjacent to `node` (an edge in either direction), in
  /// increasing id order; the node itself when it has a self-loop.
  const std::vector<int>& adjacent(int node) const { return adjacent_[node]; }

 private:
  bool recurse(int depth);
  bool acceptable(int next, int target) const;

  const Graph& graph_;
  const bool* compatible_;
  int n_;
  std::vector<std::vector<int>> adjacent_;
  int* mapping_ = nullptr;
  int* inverse_ = nullptr;
  std::vector<std::vector<int>>* found_ = nullptr;
  bool firstOnly_ = false;
  // Scratch of recurse: zero between steps, and the candidates by depth.
  std::vector<int> frontier_;
  std::vector<int> mappedNeighbourCount_;
  std::vector<char> marked_;
  std::vector<std::vector<int>> candidatesAt_;
};

}  // namespace quarn

#endif

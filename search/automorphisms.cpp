#include <algorithm>

#include "search/extension_search.h"

namespace quarn {

ExtensionSearch::ExtensionSearch(const Graph& graph, const bool* compatible)
    : graph_(graph),
      compatible_(compatible),
      n_(graph.nodeCount),
      adjacent_(static_cast<std::size_t>(graph.nodeCount)),
      mappedNeighbourCount_(static_cast<std::size_t>(graph.nodeCount), 0),
      marked_(static_cast<std::size_t>(graph.nodeCount), 0),
      candidatesAt_(static_cast<std::size_t>(graph.nodeCount) + 1) {
  for (int u = 0; u < n_; ++u) {
    std::vector<int>& list = adjacent_[u];
    for (const auto& entry : graph.outEdges[u]) list.push_back(entry.first);
    for (const auto& entry : graph.inEdges[u])
      if (!graph.outEdges[u].contains(entry.first)) list.push_back(entry.first);
    std::sort(list.begin(), list.end());
  }
}

bool ExtensionSearch::pairsMatch(int a, int b, int c, int d) const {
  const LabelSet* first = graph_.outEdges[a].find(b);
  const LabelSet* second = graph_.outEdges[c].find(d);
  if (first == nullptr || second == nullptr) return first == second;
  return *first == *second;
}

bool ExtensionSearch::extend(int* mapping, int* inverseMapping, std::vector<std::vector<int>>& found, int depth,
                             bool firstOnly) {
  mapping_ = mapping;
  inverse_ = inverseMapping;
  found_ = &found;
  firstOnly_ = firstOnly;
  return recurse(depth);
}

// Whether `next` may be mapped onto `target` given the nodes mapped so far:
// equal node labels, and every pair with a mapped node (and the node's own
// pair) keeps its edges in both directions with their labels.
bool ExtensionSearch::acceptable(int next, int target) const {
  if (graph_.nodeLabels[next] != graph_.nodeLabels[target]) return false;
  if (!pairsMatch(next, next, target, target)) return false;
  // Pairs where neither end is adjacent compare equal; it is enough to check
  // the mapped neighbours of `next` and that `target` has no others.
  int mappedNeighbours = 0;
  for (int v : adjacent_[next]) {
    if (v == next || mapping_[v] < 0) continue;
    ++mappedNeighbours;
    if (!pairsMatch(next, v, target, mapping_[v]) || !pairsMatch(v, next, mapping_[v], target)) return false;
  }
  int usedNeighbours = 0;
  for (int w : adjacent_[target])
    if (w != target && inverse_[w] >= 0) ++usedNeighbours;
  return mappedNeighbours == usedNeighbours;
}

bool ExtensionSearch::recurse(int depth) {
  if (depth == n_) {
    found_->emplace_back(mapping_, mapping_ + n_);
    return true;
  }

  // The next node: the unmapped node with the most mapped neighbours, the
  // first found among equals. The scratch is the search's own, so that a
  // step allocates nothing: on patterns with many automorphisms the
  // allocations took nearly a third of the search for them. The counts
  // and marks are left zero again before going deeper; each depth keeps
  // its own candidates.
  std::vector<int>& frontier = frontier_;
  frontier.clear();
  std::vector<int>& mappedNeighbourCount = mappedNeighbourCount_;
  for (int u = 0; u < n_; ++u) {
    if (mapping_[u] < 0) continue;
    for (int v : adjacent_[u]) {
      if (mapping_[v] >= 0) continue;
      if (mappedNeighbourCount[v]++ == 0) frontier.push_back(v);
    }
  }

  int next = -1;
  std::vector<int>& candidates = candidatesAt_[static_cast<std::size_t>(depth)];
  candidates.clear();
  if (frontier.empty()) {
    // Every neighbour of a mapped node is mapped: the graph has another
    // connected part. Start it at its smallest node, which may go anywhere
    // still free.
    for (int v = 0; v < n_ && next < 0; ++v)
      if (mapping_[v] < 0) next = v;
    for (int w = 0; w < n_; ++w)
      if (inverse_[w] < 0 && compatible_[static_cast<std::size_t>(next) * n_ + w]) candidates.push_back(w);
  } else {
    next = frontier[0];
    for (int v : frontier)
      if (mappedNeighbourCount[v] > mappedNeighbourCount[next]) next = v;
    for (int v : frontier) mappedNeighbourCount[v] = 0;
    std::vector<char>& marked = marked_;
    for (int u = 0; u < n_; ++u) {
      if (mapping_[u] < 0) continue;
      for (int w : adjacent_[mapping_[u]]) {
        if (marked[w] || inverse_[w] >= 0 || !compatible_[static_cast<std::size_t>(next) * n_ + w]) continue;
        marked[w] = 1;
        candidates.push_back(w);
      }
    }
    for (int w : candidates) marked[w] = 0;
  }

  bool foundAny = false;
  for (int target : candidates) {
    if (!acceptable(next, target)) continue;
    mapping_[next] = target;
    inverse_[target] = next;
    bool found = recurse(depth + 1);
    inverse_[target] = -1;
    mapping_[next] = -1;
    foundAny = foundAny || found;
    if (found && firstOnly_) return true;
  }
  return foundAny;
}

void Graph::isomorphicExtensions(int* mapping, int* inverseMapping, std::vector<std::vector<int>>& automorphisms,
                                 const bool* compatible, int depth) const {
  ExtensionSearch search(*this, compatible);
  search.extend(mapping, inverseMapping, automorphisms, depth, false);
}

}  // namespace quarn

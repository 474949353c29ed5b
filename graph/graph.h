#ifndef QUARN_GRAPH_GRAPH_H
#define QUARN_GRAPH_GRAPH_H

#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quarn {

/// A set of label ids (node labels or edge labels) with constant-time lookup.
class LabelSet {
 public:
  using Storage = std::unordered_set<int>;
  using const_iterator = Storage::const_iterator;

  LabelSet() = default;
  LabelSet(std::initializer_list<int> labels) : labels_(labels) {}

  bool contains(int label) const { return labels_.count(label) != 0; }
  void insert(int label) { labels_.insert(label); }
  std::size_t size() const { return labels_.size(); }
  bool empty() const { return labels_.empty(); }

  /// True when every member of `subset` is also a member of this set.
  bool includes(const LabelSet& subset) const {
    if (subset.size() > size()) return false;
    for (int label : subset)
      if (!contains(label)) return false;
    return true;
  }

  const_iterator begin() const { return labels_.begin(); }
  const_iterator end() const { return labels_.end(); }

  friend bool operator==(const LabelSet& a, const LabelSet& b) { return a.labels_ == b.labels_; }
  friend bool operator!=(const LabelSet& a, const LabelSet& b) { return !(a == b); }

 private:
  Storage labels_;
};

/// One node's adjacency: neighbour id to the label set of the edge to (or from) it.
class AdjacencyMap {
 public:
  using Storage = std::unordered_map<int, LabelSet>;
  using const_iterator = Storage::const_iterator;

  /// The label set stored for `neighbour`, or null when it is not a neighbour.
  const LabelSet* find(int neighbour) const {
    auto it = entries_.find(neighbour);
    return it == entries_.end() ? nullptr : &it->second;
  }
  bool contains(int neighbour) const { return entries_.count(neighbour) != 0; }
  /// Creates the entry, or replaces the set held there by a copy of `labels`.
  void assign(int neighbour, const LabelSet& labels) { entries_[neighbour] = labels; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  Storage entries_;
};

/// A labelled graph. Node ids run from 0 to nodeCount - 1. Once a read has
/// returned, nothing in the system changes a Graph.
struct Graph {
  /// False: every edge is stored in both directions.
  bool directed = false;
  int nodeCount = 0;
  /// Per node, its node label ids.
  std::vector<LabelSet> nodeLabels;
  /// Per node s: successor t -> label ids of the edge s -> t.
  std::vector<AdjacencyMap> outEdges;
  /// Per node t: predecessor s -> label ids of the edge s -> t.
  std::vector<AdjacencyMap> inEdges;
  /// The largest number of distinct labels that one edge line carried.
  int maxEdgeLabels = 0;

  Graph() = default;
  Graph(int nodeCount, bool directed);

  /// Stores the edge source -> target with `labels`, and the reverse direction
  /// too when the graph is undirected. A later store for the same ordered pair
  /// replaces the earlier set; sets are never merged.
  void storeEdge(int source, int target, const LabelSet& labels);

  /// Appends to `automorphisms` every automorphism of this graph that extends
  /// the partial mapping given by `mapping` / `inverseMapping` (-1 where
  /// unmapped; `depth` nodes are mapped). `compatible` is an n x n row-major
  /// matrix: node x may be mapped onto y only where compatible[x * n + y].
  /// Leaves `mapping` and `inverseMapping` as it found them.
  void isomorphicExtensions(int* mapping, int* inverseMapping,
                            std::vector<std::vector<int>>& automorphisms,
                            const bool* compatible, int depth) const;
};

}  // namespace quarn

#endif

#ifndef QUARN_GRAPH_GRAPH_H
#define QUARN_GRAPH_GRAPH_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace quarn {

/// A set of label ids (node labels or edge labels), kept sorted. Up to three
/// members live inline, so the common one-label set costs 16 bytes and no
/// allocation; lookups are a short scan or a binary search.
class LabelSet {
 public:
  LabelSet() = default;
  LabelSet(std::initializer_list<int> labels);
  /// From members already sorted and without repeats.
  LabelSet(const int* sortedBegin, const int* sortedEnd);
  LabelSet(const LabelSet& other);
  LabelSet(LabelSet&& other) noexcept;
  LabelSet& operator=(const LabelSet& other);
  LabelSet& operator=(LabelSet&& other) noexcept;
  ~LabelSet();

  bool contains(int label) const;
  void insert(int label);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  /// True when every member of `subset` is also a member of this set.
  bool includes(const LabelSet& subset) const {
    // Most sets hold one label or none: those need no merge.
    if (subset.size_ <= 1) return subset.size_ == 0 || contains(subset.inline_[0]);
    return includesSorted(subset);
  }

  /// The set as two words when it has at most three members: equal sets
  /// give equal words and unequal ones unequal words. False for larger
  /// sets. No branch on the size, so a table keyed by the words takes sets
  /// of mixed sizes at the cost of one predictable test.
  bool packedKey(std::uint64_t& low, std::uint64_t& high) const {
    if (size_ > kInline) return false;
    low = std::uint64_t{size_} | std::uint64_t{static_cast<std::uint32_t>(inline_[0])} << 32;
    high = std::uint64_t{static_cast<std::uint32_t>(inline_[1])} | std::uint64_t{static_cast<std::uint32_t>(inline_[2])} << 32;
    return true;
  }

  const int* begin() const { return data(); }
  const int* end() const { return data() + size_; }

  friend bool operator==(const LabelSet& a, const LabelSet& b) {
    if (a.size_ != b.size_) return false;
    // Most sets hold one label or none.
    if (a.size_ <= 1) return a.size_ == 0 || a.inline_[0] == b.inline_[0];
    if (a.onHeap()) return equalOnHeap(a, b);
    for (std::uint32_t i = 0; i < a.size_; ++i)
      if (a.inline_[i] != b.inline_[i]) return false;
    return true;
  }
  friend bool operator!=(const LabelSet& a, const LabelSet& b) { return !(a == b); }

 private:
  static constexpr std::uint32_t kInline = 3;
  bool onHeap() const { return size_ > kInline; }
  int* heap() const;
  void setHeap(int* members);
  const int* data() const { return onHeap() ? heap() : inline_; }
  void release();  // leaves the set empty, its slots zero
  void copyFrom(const LabelSet& other);
  bool includesSorted(const LabelSet& subset) const;
  static bool equalOnHeap(const LabelSet& a, const LabelSet& b);

  std::uint32_t size_ = 0;
  // The members while there are at most three, the slots past them zero
  // (packedKey reads all three); beyond that the bytes of inline_[1] and
  // inline_[2] hold the pointer to the heap array, whose capacity is always
  // exactly size_.
  int inline_[kInline] = {0, 0, 0};
};

/// One node's adjacency: neighbour id to the label set of the edge to (or
/// from) it. Keys are kept sorted in one flat array, their sets in another,
/// so a lookup is a short scan or a binary search and iteration runs in
/// increasing neighbour id.
class AdjacencyMap {
 public:
  /// What iteration yields: `first` is the neighbour, `second` its set.
  struct Entry {
    int first;
    const LabelSet& second;
  };
  class const_iterator {
   public:
    const_iterator(const AdjacencyMap* map, std::size_t at) : map_(map), at_(at) {}
    Entry operator*() const { return Entry{map_->keys_[at_], map_->values_[at_]}; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }
    bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

   private:
    const AdjacencyMap* map_;
    std::size_t at_;
  };

  /// The label set stored for `neighbour`, or null when it is not a neighbour.
  const LabelSet* find(int neighbour) const;
  bool contains(int neighbour) const { return find(neighbour) != nullptr; }
  /// Creates the entry, or replaces the set held there by a copy of `labels`.
  void assign(int neighbour, const LabelSet& labels);
  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, keys_.size()); }

  /// The neighbours in increasing order and their sets, side by side.
  const int* keyData() const { return keys_.data(); }
  const LabelSet* valueData() const { return values_.data(); }

  /// Replaces the whole map; `keys` must be strictly increasing.
  void assignSorted(std::vector<int> keys, std::vector<LabelSet> values);

  /// True when the map has entries and every one of them carries the same
  /// label set of at most one label: then `labelCount` is its size (0 or 1)
  /// and `label` its label. Kept as entries are stored, so it is read without
  /// touching them: a search over many maps learns whether every edge has the
  /// same labels. It may answer false for such a map after a replacement
  /// made the sets equal again; it never answers true for another.
  bool sharesSmallLabelSet(int& labelCount, int& label) const {
    labelCount = sharedCount_;
    label = sharedLabel_;
    return sharedCount_ >= 0;
  }

 private:
  std::size_t position(int neighbour) const;  // first key not below `neighbour`
  // Folds one more entry's set into the shared summary.
  void noteLabels(const LabelSet& labels);

  std::vector<int> keys_;
  std::vector<LabelSet> values_;
  // What sharesSmallLabelSet reports: the shared set's size, kNoEntries, or
  // kMixed (sets differ, or one has more than one label).
  static constexpr int kNoEntries = -2;
  static constexpr int kMixed = -1;
  int sharedCount_ = kNoEntries;
  int sharedLabel_ = 0;
};

/// A labelled graph. Node ids run from 0 to nodeCount - 1. Once a read has
/// returned, nothing in the system changes a Graph.
struct Graph {
  /// False: every edge is stored in both directions with the same labels.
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

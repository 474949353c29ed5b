#ifndef QUARN_GRAPH_GRAPH_H
#define QUARN_GRAPH_GRAPH_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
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
  LabelSet(const LabelSet& other) : size_(other.size_) {
    // Inline sets, nearly all of them, are copied as they stand.
    if (other.onHeap())
      copyHeapFrom(other);
    else
      for (std::uint32_t i = 0; i < kInline; ++i) inline_[i] = other.inline_[i];
  }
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

  /// True when the set has exactly one member, given in `label`: most
  /// nodes carry one label, and a scan of every node's labels then needs no
  /// loop.
  bool single(int& label) const {
    label = inline_[0];
    return size_ == 1;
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
  void copyHeapFrom(const LabelSet& other);  // size_ already set, the slots still zero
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
///
/// The arrays may be a stretch of a block that many maps share: the reader
/// builds one block for a whole graph, so that a graph costs two
/// allocations instead of four per node, and an undirected graph's in-maps
/// share the out-maps' entries. Copies share the block as well; a map that
/// is changed first takes a block of its own.
class AdjacencyMap {
 public:
  /// Arrays that maps point into.
  struct Block {
    std::vector<int> keys;
    std::vector<LabelSet> values;
    /// When set, every value is one of these sets: whoever fills the block
    /// and knows them (the file reader) names them, and whoever reads a
    /// graph whose maps share the block learns the graph's edge label sets
    /// without reading every entry. A map that changes its block clears
    /// them.
    std::shared_ptr<const std::vector<LabelSet>> valueSets;
    /// With valueSets, when not empty: value by value, its place in
    /// valueSets, so that a reader of the block can name each entry's set
    /// by a number it need not look up. Cleared with valueSets.
    std::vector<int> valueIds;
  };

  AdjacencyMap() = default;
  AdjacencyMap(const AdjacencyMap&) = default;
  AdjacencyMap& operator=(const AdjacencyMap&) = default;
  AdjacencyMap(AdjacencyMap&& other) noexcept;
  AdjacencyMap& operator=(AdjacencyMap&& other) noexcept;

  /// What iteration yields: `first` is the neighbour, `second` its set.
  struct Entry {
    int first;
    const LabelSet& second;
  };
  class const_iterator {
   public:
    const_iterator(const AdjacencyMap* map, std::size_t at) : map_(map), at_(at) {}
    Entry operator*() const { return Entry{map_->keyData()[at_], map_->valueData()[at_]}; }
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
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

  /// The neighbours in increasing order and their sets, side by side.
  const int* keyData() const { return block_ ? block_->keys.data() + first_ : nullptr; }
  const LabelSet* valueData() const { return block_ ? block_->values.data() + first_ : nullptr; }
  /// The block the entries lie in, null while the map is empty, and where
  /// in it they start.
  const Block* block() const { return block_.get(); }
  std::size_t blockStart() const { return first_; }

  /// Replaces the whole map; `keys` must be strictly increasing.
  void assignSorted(std::vector<int> keys, std::vector<LabelSet> values);
  /// Replaces the whole map by the `count` entries of `block` from `first`
  /// on, whose keys must be strictly increasing; the block is shared, not
  /// copied.
  void assignShared(std::shared_ptr<const Block> block, std::size_t first, std::size_t count);

  /// True when the map has entries and every one of them carries the same
  /// label set of at most one label: then `labelCount` is its size (0 or 1)
  /// and `label` its label. Reads the entries.
  bool sharesSmallLabelSet(int& labelCount, int& label) const;

 private:
  std::size_t position(int neighbour) const;  // first key not below `neighbour`

  // Gives the map a block holding its entries alone, which it may change.
  Block& ownBlock();

  // The entries are those of block_ from first_ on; a map is 24 bytes, and
  // a graph has two per node.
  std::shared_ptr<const Block> block_;  // null while the map is empty
  std::uint32_t first_ = 0;
  std::uint32_t size_ = 0;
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

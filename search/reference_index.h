#ifndef QUARN_SEARCH_REFERENCE_INDEX_H
#define QUARN_SEARCH_REFERENCE_INDEX_H

#include <cstdint>
#include <memory>
#include <vector>

#include "../graph/graph.h"

namespace quarn {

/// A reference graph's adjacency as the search reads it: each node's
/// neighbour ids, ascending (the Graph's own arrays, read in place: the
/// Graph must outlive the index), each entry with the id of its edge's
/// label set (distinct label sets are interned once), and for references
/// small enough an adjacency bit matrix.
class ReferenceIndex {
 public:
  /// References up to this many nodes get the adjacency bit matrix.
  static constexpr int kMatrixLimit = 16384;
  /// Neighbour lists up to this long are searched instead of a matrix row.
  static constexpr int kShortList = 16;

  explicit ReferenceIndex(const Graph& reference);

  struct Span {
    const int* ids;
    const int* labelSets;
    int size;
  };

  int nodeCount() const { return nodeCount_; }
  /// Entries in all successor lists together: the number of edges, each
  /// counted in both directions when the reference is symmetric.
  std::int64_t successorEntries() const { return successorEntries_; }
  /// The most successors, and predecessors, of any node.
  int maxOutDegree() const { return maxOutDegree_; }
  int maxInDegree() const { return symmetric_ ? maxOutDegree_ : maxInDegree_; }
  /// True when every edge is stored in both directions with equal labels.
  bool symmetric() const { return symmetric_; }

  Span successors(int node) const { return span(outLists_, outLabelBase_, node); }
  Span predecessors(int node) const { return symmetric_ ? successors(node) : span(inLists_, inLabelBase_, node); }

  /// Copies every list into one array, in node order, and reads the lists
  /// there from then on. The arrays of a graph built edge by edge lie
  /// apart, each beside its label sets, so a long search, which visits the
  /// lists again and again, finds them in cache far more often in one
  /// array; a short one does not repay the copy. A graph from the reader
  /// has its lists in one array already, and they stay there. The lists
  /// keep their contents and order, so positions and spans taken before
  /// stay valid.
  void compact() const;

  /// The label set id of the edge source -> target, or -1 when there is none.
  int edgeLabelSet(int source, int target) const;

  bool hasMatrix() const { return rowWords_ > 0; }
  int rowWords() const { return rowWords_; }
  /// Row `node` of the adjacency matrix: bit t set when node -> t is an edge.
  /// Rows are filled the first time they are asked for: a short search
  /// touches few of them, and the untouched pages are never even zeroed.
  const std::uint64_t* row(int node) const {
    std::uint64_t* bits = matrix_.words + static_cast<std::size_t>(node) * rowWords_;
    if (!rowFilled_[node]) fillRow(node, bits);
    return bits;
  }
  /// True when testing an edge out of `node` should read its matrix row:
  /// the row is filled already, or the node's list is too long to search.
  /// Filling a row touches a fresh stretch of memory that the few tests
  /// against a node with a short list would not repay.
  bool prefersRow(int node) const {
    return hasMatrix() && (rowFilled_[node] || successors(node).size > kShortList);
  }
  bool hasEdge(int source, int target) const {
    if (prefersRow(source)) return (row(source)[target >> 6] >> (target & 63)) & 1u;
    return edgeLabelSet(source, target) >= 0;
  }

  int labelSetCount() const { return static_cast<int>(labelSets_.size()); }
  const std::vector<int>& labelSet(int id) const { return labelSets_[id]; }

 private:
  // Where a node's list lies: in the Graph's map, or after compact in the
  // index's own copy; and where its label ids start.
  struct List {
    const int* ids;
    int size;
    int labelOffset;
  };
  static Span span(const std::vector<List>& lists, const int* labelBase, int node) {
    const List& list = lists[node];
    return Span{list.ids, labelBase + list.labelOffset, list.size};
  }
  int nodeCount_ = 0;
  bool symmetric_ = false;
  std::int64_t successorEntries_ = 0;
  int maxOutDegree_ = 0;
  int maxInDegree_ = 0;
  // Mutable for compact; an index serves one search on one thread. A
  // symmetric reference has no predecessor lists of its own.
  mutable std::vector<List> outLists_, inLists_;
  // The label set ids of every entry, node after node, unless every edge
  // has the same label set (or there are no edges): then sharedLabelIds_
  // holds as many zeros (its id) as the longest list has entries, and every
  // list starts there.
  std::vector<int> outLabelSets_, inLabelSets_, sharedLabelIds_;
  const int* outLabelBase_ = nullptr;
  const int* inLabelBase_ = nullptr;
  std::vector<std::vector<int>> labelSets_;  // sorted members, by label set id
  mutable bool compact_ = false;
  mutable std::vector<int> outIds_, inIds_;  // the copies compact makes
  void fillRow(int node, std::uint64_t* bits) const;

  // Blocks of zero pages straight from the system where it has them, so
  // that untouched rows cost nothing whatever the allocator keeps; calloc
  // elsewhere.
  struct ZeroBlock {
    ZeroBlock() = default;
    ~ZeroBlock();
    void allocate(std::size_t size);
    ZeroBlock(const ZeroBlock&) = delete;
    ZeroBlock& operator=(const ZeroBlock&) = delete;
    std::uint64_t* words = nullptr;
    std::size_t bytes = 0;
    bool mapped = false;
  };
  int rowWords_ = 0;
  // Filled lazily by the const accessors; an index serves one search on one
  // thread.
  ZeroBlock matrix_;
  mutable std::vector<char> rowFilled_;
};

/// Which reference label sets contain a wanted set: one bit per label set id.
struct LabelAcceptance {
  std::vector<std::uint64_t> bits;
  bool everyEdge = true;  ///< every reference label set contains it
  bool accepts(int labelSetId) const { return (bits[static_cast<std::size_t>(labelSetId) >> 6] >> (labelSetId & 63)) & 1u; }
};

/// Adds to `table` which reference label sets contain `labels` and returns
/// its index there, or -1 when no test is needed: the set is empty or every
/// reference label set contains it.
int addAcceptance(const ReferenceIndex& index, std::vector<int> labels, std::vector<LabelAcceptance>& table);

}  // namespace quarn

#endif

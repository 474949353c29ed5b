#ifndef QUARN_SEARCH_REFERENCE_INDEX_H
#define QUARN_SEARCH_REFERENCE_INDEX_H

#include <cstdint>
#include <memory>
#include <vector>

#include "../graph/graph.h"

namespace quarn {

/// A read-only flat copy of a reference graph's adjacency for the search:
/// neighbour arrays sorted by id, each entry carrying the id of its edge's
/// label set (distinct label sets are interned once), and for references
/// small enough an adjacency bit matrix. The hash containers of the Graph
/// are never touched during the search.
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
  std::int64_t successorEntries() const { return static_cast<std::int64_t>(outIds_.size()); }
  /// True when every edge is stored in both directions with equal labels.
  bool symmetric() const { return symmetric_; }

  Span successors(int node) const { return span(outOffsets_, outIds_, outLabelSets_, node); }
  Span predecessors(int node) const {
    return symmetric_ ? successors(node) : span(inOffsets_, inIds_, inLabelSets_, node);
  }

  /// The label set id of the edge source -> target, or -1 when there is none.
  int edgeLabelSet(int source, int target) const;

  bool hasMatrix() const { return rowWords_ > 0; }
  int rowWords() const { return rowWords_; }
  /// Row `node` of the adjacency matrix: bit t set when node -> t is an edge.
  /// Rows are filled the first time they are asked for: a short search
  /// touches few of them, and the untouched pages are never even zeroed.
  const std::uint64_t* row(int node) const {
    std::uint64_t* bits = matrix_.get() + static_cast<std::size_t>(node) * rowWords_;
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
  static Span span(const std::vector<int>& offsets, const std::vector<int>& ids, const std::vector<int>& labels,
                   int node) {
    int begin = offsets[node];
    return Span{ids.data() + begin, labels.data() + begin, offsets[node + 1] - begin};
  }

  int nodeCount_ = 0;
  bool symmetric_ = false;
  std::vector<int> outOffsets_, outIds_, outLabelSets_;
  std::vector<int> inOffsets_, inIds_, inLabelSets_;
  std::vector<std::vector<int>> labelSets_;  // sorted members, by label set id
  void fillRow(int node, std::uint64_t* bits) const;

  struct FreeDeleter {
    void operator()(std::uint64_t* words) const;
  };
  int rowWords_ = 0;
  // Filled lazily by the const accessors; an index serves one search on one
  // thread.
  std::unique_ptr<std::uint64_t[], FreeDeleter> matrix_;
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

#ifndef QUARN_SEARCH_REFERENCE_INDEX_H
#define QUARN_SEARCH_REFERENCE_INDEX_H

#include <cstdint>
#include <memory>
#include <vector>

#include "../graph/graph.h"
#include "label_interner.h"

namespace quarn {

/// A reference graph's adjacency as the search reads it: each node's
/// neighbour ids, ascending, all lists in one array (the Graph's own when
/// a read left them so, read in place: the Graph must outlive the index),
/// each entry with the id of its edge's label set (distinct label sets are
/// interned once), and for references small enough an adjacency bit matrix.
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

  /// A node's list. Its label set ids may not be in place yet: read them
  /// from the labelled lists below.
  Span successors(int node) const { return span(out_, node); }
  Span predecessors(int node) const { return symmetric_ ? successors(node) : span(in_, node); }

  /// Lists of one direction, or lists of the caller's own laid out alike
  /// (node v's entries from offsets[v] to offsets[v + 1]), read by span.
  struct ListsView {
    const int* keys = nullptr;
    const int* offsets = nullptr;
    const int* labelBase = nullptr;  // label set ids, at (offset & labelMask)
    int labelMask = ~0;
  };
  ListsView successorLists() const { return view(out_); }
  ListsView predecessorLists() const { return symmetric_ ? view(out_) : view(in_); }
  static Span span(const ListsView& lists, int node) {
    const int begin = lists.offsets[node];
    return Span{lists.keys + begin, lists.labelBase + (begin & lists.labelMask), lists.offsets[node + 1] - begin};
  }
  /// The same lists with every entry's label set id in place. Where a read
  /// left the label sets of every edge known, the ids of a node's entries
  /// are looked up the first time they are asked for: a short search on a
  /// reference with mixed edge labels reads few lists, and looking up every
  /// entry's set took up to two fifths of it.
  Span labelledSuccessors(int node) const {
    if (out_.unlabelled.empty() || !out_.unlabelled[node]) return successors(node);
    return fillLabels(out_, node);
  }
  Span labelledPredecessors(int node) const {
    if (symmetric_) return labelledSuccessors(node);
    if (in_.unlabelled.empty() || !in_.unlabelled[node]) return predecessors(node);
    return fillLabels(in_, node);
  }
  /// Whether some list's label set ids are not in place yet.
  bool labelsLate() const { return !out_.unlabelled.empty(); }
  /// Puts every list's label set ids in place.
  void fillAllLabels() const;

  /// The label set id of the edge source -> target, or -1 when there is none.
  int edgeLabelSet(int source, int target) const;

  bool hasMatrix() const { return rowWords_ > 0; }
  int rowWords() const { return rowWords_; }
  /// Whether the dense search narrows a row of four words in one step: the
  /// processor can (AVX2) and it is allowed to. Rows of three words then
  /// take four, the last one zero, for the search to read and write them
  /// whole.
  static bool narrowsFourWords();
  /// Allows or forbids the above (allowed by default), for the indexes and
  /// domains made from then on: to compare the two ways on one machine.
  static void allowWideRows(bool allowed);
  /// Whether the processor has what narrowsFourWords needs.
  static bool processorHasWideRows();
  /// Whether the processor has a population count instruction: the
  /// search's counts have copies compiled for it.
  static bool processorHasPopcount();
  /// Whether the list search counts a short list's mask with that
  /// instruction: the processor has it and it is allowed to (by default).
  /// allowPopcount(false) makes the searches started from then on count the
  /// portable way, to compare the two.
  static bool countsWithPopcount();
  static void allowPopcount(bool allowed);
  /// The words of a bit row over `nodeCount` reference nodes: of the
  /// matrix's rows and of the candidate domains' alike.
  static int rowWordsFor(int nodeCount) {
    const int words = (nodeCount + 63) / 64;
    return words == 3 && narrowsFourWords() ? 4 : words;
  }
  /// Row `node` of the adjacency matrix: bit t set when node -> t is an edge.
  /// Rows are filled the first time they are asked for: a short search
  /// touches few of them, and the untouched pages are never even zeroed.
  const std::uint64_t* row(int node) const {
    std::uint64_t* bits = matrix_.words + static_cast<std::size_t>(node) * rowWords_;
    if (!rowFilled_[node]) fillRow(node, bits);
    return bits;
  }
  /// Every row of the adjacency matrix, filled, one after another: row v
  /// starts at word v * rowWords(). For searches that read rows at every
  /// step, which then need not ask whether each is filled.
  const std::uint64_t* filledRows() const;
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
  // One direction's lists, one after another in node order: node v's
  // entries are those from offsets[v] to offsets[v + 1], its neighbours in
  // keys, its label set ids in labelBase (or, where every edge has the
  // same label set, the same run of zeros for every list: labelMask is 0).
  // A graph from the reader has its lists in one array already, in node
  // order, and they are read there; the lists of a graph built edge by
  // edge lie apart, and a search, which visits them again and again, finds
  // them in cache far more often once copied together into ownKeys.
  struct Lists {
    const std::vector<AdjacencyMap>* maps = nullptr;
    const int* keys = nullptr;
    std::unique_ptr<int[]> offsets;  // not value-initialised: every entry is written
    std::vector<int> ownKeys;
    // Not value-initialised: filled node by node where unlabelled is set.
    std::unique_ptr<int[]> labelIds;
    const int* labelBase = nullptr;
    int labelMask = ~0;
    // Per node, 1 while its entries' label set ids are not in place; empty
    // when every id is.
    mutable std::vector<char> unlabelled;
  };
  static ListsView view(const Lists& lists) {
    return ListsView{lists.keys, lists.offsets.get(), lists.labelBase, lists.labelMask};
  }
  static Span span(const Lists& lists, int node) { return span(view(lists), node); }
  int nodeCount_ = 0;
  bool symmetric_ = false;
  std::int64_t successorEntries_ = 0;
  int maxOutDegree_ = 0;
  int maxInDegree_ = 0;
  // A symmetric reference has no predecessor lists of its own.
  Lists out_, in_;
  std::vector<int> sharedLabelIds_;  // as many zeros as the longest list has entries
  std::vector<std::vector<int>> labelSets_;  // sorted members, by label set id
  mutable LabelInterner interner_;  // gives the lists filled late their ids
  Span fillLabels(const Lists& lists, int node) const;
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

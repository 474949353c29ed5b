#ifndef QUARN_SEARCH_DOMAINS_H
#define QUARN_SEARCH_DOMAINS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "../graph/graph.h"
#include "domain_bitset.h"
#include "reference_index.h"

namespace quarn {

/// The candidates of every pattern node, over a reference read through
/// `index`. Construction applies the local filter: the reference nodes
/// that carry the node's labels and have as many successors and
/// predecessors. `prune` then removes, until none is left, every candidate
/// that does not support some pattern edge out of its node. Candidates are
/// kept both as a bit row over the reference nodes and as an ascending list.
class CandidateDomains {
 public:
  /// A `searchOnly` filter serves a search and nothing else: once some
  /// node is left without candidates it stops, every domain after it left
  /// empty (the pattern has no match: `anyEmpty`), and it does not record
  /// what `toBitsets` needs.
  CandidateDomains(const Graph& pattern, const Graph& reference, const ReferenceIndex& index,
                   bool searchOnly = false);
  ~CandidateDomains();
  CandidateDomains(const CandidateDomains&) = delete;
  CandidateDomains& operator=(const CandidateDomains&) = delete;

  /// Prunes to the fixpoint and returns true. With `stopAtEmptyDomain` the
  /// pruning stops as soon as some node has no candidate left: then the
  /// pattern has no match and the other domains may hold more than the
  /// fixpoint. With a `workLimit` (in candidates examined) the pruning may
  /// also pause once past it and return false; a later call goes on from
  /// there. Each call examines one node at least. `workDone`, when given,
  /// receives the candidates examined, which may pass the limit by one
  /// node's candidates. Domains only ever shrink,
  /// keeping every node of every match (a pattern self-loop aside, which
  /// pruning tests and a search does not).
  bool prune(bool stopAtEmptyDomain, std::int64_t workLimit = INT64_MAX, std::int64_t* workDone = nullptr);

  /// Removes the candidates of `node` below `first`. Once pruning is done
  /// only: the pruning's own record of the lists is not kept up.
  void keepFrom(int node, int first);

  /// Whether some pattern node has no candidate.
  bool anyEmpty() const { return empty_; }
  int rowWords() const { return words_; }
  const std::uint64_t* row(int node) const { return rows_.data() + static_cast<std::size_t>(node) * words_; }
  const int* members(int node) const {
    const int owner = listOwner_[node];
    if (unlisted_[owner]) listFromRow(owner);
    return candidates_.get() + offsets_[owner];
  }
  int size(int node) const { return ends_[node] - offsets_[node]; }

  /// Not for a `searchOnly` filter.
  std::unique_ptr<DomainBitset[]> toBitsets() const;

 private:
  const Graph& pattern_;
  const ReferenceIndex& index_;
  int words_ = 0;
  std::vector<std::uint64_t> rows_;  // node by node
  // The candidates of node v are candidates_[offsets_[v], ends_[v]), in
  // increasing order, once v has a list of its own (see listOwner_);
  // pruning moves the kept ones to the front.
  std::vector<int> offsets_;
  std::vector<int> ends_;
  std::unique_ptr<int[]> candidates_;
  // A node whose domain came out equal to an earlier node's reads that
  // node's list until one of the two is about to change, and only then
  // gets its own copy in its own range: on meshes and references with few
  // labels most of a large pattern's nodes share a handful of domains of
  // thousands of candidates. listOwner_[v] is the node whose range holds
  // v's list; sharers_ counts the nodes still reading another's.
  std::vector<int> listOwner_;
  int sharers_ = 0;
  void ownLists(int node);
  // A list that the filter got as a bit row is read off the row the first
  // time it is asked for: most searches walk one or two lists, and writing
  // every node's, thousands of candidates each, was most of the filter's
  // time on a large pattern. Set for such an owner until then; its row is
  // unchanged till then, as everything that changes a row lists it first.
  mutable std::vector<char> unlisted_;
  void listFromRow(int node) const;
  // The word count of each node's bit set as filled member by member by
  // the local filter, which pruning leaves as it is.
  std::vector<std::uint64_t> bitsetWords_;
  bool empty_ = false;

  // The pruning's own state, kept between calls of `prune`.
  struct Pruning;
  std::unique_ptr<Pruning> pruning_;
  void startPruning();
};

/// The domains of `CandidateDomains`, pruned to the fixpoint (or, with
/// `stopAtEmptyDomain`, until some node has no candidate left), as one bit
/// set per pattern node. `emptied` tells whether some domain ended empty.
std::unique_ptr<DomainBitset[]> computeDomains(const Graph& pattern, const Graph& reference,
                                               const ReferenceIndex& index, bool stopAtEmptyDomain = false,
                                               bool* emptied = nullptr);

}  // namespace quarn

#endif

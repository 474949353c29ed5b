#ifndef QUARN_TESTS_SUPPORT_BRUTE_FORCE_H
#define QUARN_TESTS_SUPPORT_BRUTE_FORCE_H

#include <cstdint>
#include <functional>
#include <vector>

#include "graph/graph.h"

namespace quarn::testing {

/// Calls `visit` with every embedding counted by bruteForceEmbeddings, as
/// the image of each pattern node indexed by pattern node id.
void forEachEmbedding(const Graph& reference, const Graph& pattern,
                      const std::function<void(const std::vector<int>&)>& visit);

/// Injective maps of the pattern into the reference in which every pattern
/// node's labels are contained in its image's and every pattern edge between
/// two distinct nodes is a reference edge carrying at least its labels.
/// Plain backtracking in node id order, sharing no code with the solver.
std::int64_t bruteForceEmbeddings(const Graph& reference, const Graph& pattern);

/// Bijections of the graph onto itself that keep node label sets and every
/// ordered pair of nodes (a node's own pair included) as a non-edge or an
/// edge with the same label set.
std::int64_t bruteForceAutomorphisms(const Graph& graph);

/// Distinct occurrences: embeddings divided by automorphisms.
std::int64_t bruteForceOccurrences(const Graph& reference, const Graph& pattern);

}  // namespace quarn::testing

#endif

/*
 * Counts how often a pattern graph fits in a reference graph by exhaustive backtracking, with no
 * pruning beyond label, edge and reuse checks. Both walkers assign nodes in index order, test each
 * candidate against the nodes already placed, and recurse until the image is complete. Occurrences
 * are then the embeddings divided by the pattern's automorphisms. Running time grows factorially,
 * so inputs must stay small.
 */
#include "tests/support/brute_force.h"

#include <vector>

namespace quarn::testing {

namespace {

bool labelsContained(const LabelSet& small, const LabelSet& large) {
  for (int label : small)
    if (!large.contains(label)) return false;
  return true;
}

struct EmbeddingWalker {
  const Graph& reference;
  const Graph& pattern;
  const std::function<void(const std::vector<int>&)>& visit;
  std::vector<int> image;
  std::vector<char> used;

  // Whether pattern edge u -> v (u != v) holds under the current images.
  bool edgeHolds(int u, int v) const {
    const LabelSet* wanted = pattern.outEdges[u].find(v);
    // A missing pattern edge sets no condition, so the reference may have extra edges between the
    // images.
    if (wanted == nullptr) return true;
    const LabelSet* have = reference.outEdges[image[u]].find(image[v]);
    return have != nullptr && labelsContained(*wanted, *have);
  }

  void place(int node) {
    if (node == pattern.nodeCount) {
      // The callback sees the live buffer, which later steps overwrite, so it must copy what it
      // keeps.
      visit(image);
      return;
    }
    for (int r = 0; r < reference.nodeCount; ++r) {
      if (used[r] || !labelsContained(pattern.nodeLabels[node], reference.nodeLabels[r])) continue;
      image[node] = r;
      bool ok = true;
      // Only indices below node are compared, since later entries may be -1 or left from an
      // abandoned branch.
      for (int earlier = 0; earlier < node && ok; ++earlier) ok = edgeHolds(node, earlier) && edgeHolds(earlier, node);
      if (!ok) continue;
      used[r] = 1;
      place(node + 1);
      // Only the used flag needs undoing; image[node] is overwritten by the next candidate.
      used[r] = 0;
    }
  }
};

struct AutomorphismCounter {
  const Graph& graph;
  std::vector<int> image;
  std::vector<char> used;
  std::int64_t count = 0;

  bool samePair(int a, int b, int c, int d) const {
    const LabelSet* first = graph.outEdges[a].find(b);
    const LabelSet* second = graph.outEdges[c].find(d);
    // With at least one pointer null, they are equal only if both edges are absent.
    if (first == nullptr || second == nullptr) return first == second;
    return *first == *second;
  }

  void place(int node) {
    if (node == graph.nodeCount) {
      ++count;
      return;
    }
    for (int t = 0; t < graph.nodeCount; ++t) {
      if (used[t] || graph.nodeLabels[node] != graph.nodeLabels[t]) continue;
      image[node] = t;
      bool ok = samePair(node, node, t, t);
      for (int earlier = 0; earlier < node && ok; ++earlier)
        ok = samePair(node, earlier, t, image[earlier]) && samePair(earlier, node, image[earlier], t);
      if (!ok) continue;
      used[t] = 1;
      place(node + 1);
      used[t] = 0;
    }
  }
};

}  // namespace

void forEachEmbedding(const Graph& reference, const Graph& pattern,
                      const std::function<void(const std::vector<int>&)>& visit) {
  EmbeddingWalker walker{reference, pattern, visit, std::vector<int>(pattern.nodeCount, -1),
                         std::vector<char>(reference.nodeCount, 0)};
  walker.place(0);
}

std::int64_t bruteForceEmbeddings(const Graph& reference, const Graph& pattern) {
  std::int64_t count = 0;
  forEachEmbedding(reference, pattern, [&count](const std::vector<int>&) { ++count; });
  return count;
}

std::int64_t bruteForceAutomorphisms(const Graph& graph) {
  AutomorphismCounter counter{graph, std::vector<int>(graph.nodeCount, -1), std::vector<char>(graph.nodeCount, 0)};
  counter.place(0);
  return counter.count;
}

std::int64_t bruteForceOccurrences(const Graph& reference, const Graph& pattern) {
  // The division is exact and the divisor at least 1, because the identity always counts. A
  // two-way edge with equal labels in a like triangle gives 6 / 2 = 3.
  return bruteForceEmbeddings(reference, pattern) / bruteForceAutomorphisms(pattern);
}

}  // namespace quarn::testing

#include "search/symmetry.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include "search/extension_search.h"
#include "search/label_interner.h"

namespace quarn {

namespace {

// The nonzero entries of every node's sorted neighbour profile. Two full rows
// are equal exactly when these lists are, since the zeros sort first and
// every nonzero entry is at least 1.
std::vector<std::vector<int>> neighbourProfiles(const ExtensionSearch& search, int n) {
  std::vector<std::vector<int>> profiles(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    for (int j : search.adjacent(i)) profiles[i].push_back(static_cast<int>(search.adjacent(j).size()));
    std::sort(profiles[i].begin(), profiles[i].end());
  }
  return profiles;
}

// Colours that every automorphism keeps: nodes start coloured by their
// label sets and are recoloured, round after round, by their own colour
// together with the multiset of (direction, edge label set, neighbour
// colour) over their edges, until the number of colours stops growing.
// Nodes of different colours lie in different orbits, and on patterns with
// few symmetries nearly every pair differs, where the neighbour profiles
// alone left many pairs that each cost a failed automorphism search. Every
// round keeps that property, so the rounds are capped: a long path would
// need one per node.
std::vector<int> refinedColours(const Graph& pattern) {
  const int n = pattern.nodeCount;
  constexpr int kMaxRounds = 32;
  LabelInterner labelSets;
  // Per node its edges as (direction, label set id) in the key's high bits,
  // and the neighbour.
  std::vector<std::size_t> edgeOffsets(static_cast<std::size_t>(n) + 1, 0);
  std::vector<std::uint64_t> edgeKinds;
  std::vector<int> neighbours;
  std::vector<int> colour(static_cast<std::size_t>(n));
  for (int v = 0; v < n; ++v) {
    colour[v] = labelSets.idOf(pattern.nodeLabels[v]);
    for (int direction = 0; direction < 2; ++direction) {
      for (const auto& entry : direction == 0 ? pattern.outEdges[v] : pattern.inEdges[v]) {
        edgeKinds.push_back(static_cast<std::uint64_t>(direction) << 63 |
                            static_cast<std::uint64_t>(labelSets.idOf(entry.second)) << 32);
        neighbours.push_back(entry.first);
      }
    }
    edgeOffsets[v + 1] = edgeKinds.size();
  }
  // A node's signature is its colour followed by its edges' keys, sorted;
  // nodes are sorted by signature and numbered by it.
  std::vector<std::uint64_t> keys(edgeKinds.size());
  std::vector<int> order(static_cast<std::size_t>(n));
  std::vector<int> next(static_cast<std::size_t>(n));
  auto less = [&](int a, int b) {
    if (colour[a] != colour[b]) return colour[a] < colour[b];
    return std::lexicographical_compare(keys.begin() + edgeOffsets[a], keys.begin() + edgeOffsets[a + 1],
                                        keys.begin() + edgeOffsets[b], keys.begin() + edgeOffsets[b + 1]);
  };
  std::vector<int> initial(colour);
  std::sort(initial.begin(), initial.end());
  int colours = static_cast<int>(std::unique(initial.begin(), initial.end()) - initial.begin());
  for (int round = 0; round < kMaxRounds; ++round) {
    for (int v = 0; v < n; ++v) {
      for (std::size_t e = edgeOffsets[v]; e < edgeOffsets[v + 1]; ++e)
        keys[e] = edgeKinds[e] | static_cast<std::uint32_t>(colour[neighbours[e]]);
      std::sort(keys.begin() + edgeOffsets[v], keys.begin() + edgeOffsets[v + 1]);
    }
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), less);
    int count = 0;
    for (int i = 0; i < n; ++i) {
      if (i > 0 && less(order[i - 1], order[i])) ++count;
      next[order[i]] = count;
    }
    ++count;
    // The partition only ever splits: the same number of colours is the
    // same partition.
    const bool stable = count == colours;
    colours = count;
    colour.swap(next);
    if (stable || count == n) break;
  }
  return colour;
}

// With `colour`, pairs of different colours are false as well, and their
// profiles are not compared.
std::unique_ptr<bool[]> profileMatrix(const ExtensionSearch& search, int n, const std::vector<int>* colour = nullptr) {
  std::vector<std::vector<int>> profiles = neighbourProfiles(search, n);
  std::unique_ptr<bool[]> same(new bool[static_cast<std::size_t>(n) * n]);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      same[static_cast<std::size_t>(i) * n + j] =
          (colour == nullptr || (*colour)[i] == (*colour)[j]) && profiles[i] == profiles[j];
  return same;
}

struct DisjointSets {
  explicit DisjointSets(int n) : parent(static_cast<std::size_t>(n)) { std::iota(parent.begin(), parent.end(), 0); }
  int find(int v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  }
  void unite(int a, int b) { parent[find(a)] = find(b); }
  std::vector<int> parent;
};

// Every node alone in its colour: the identity is the only automorphism.
// Random patterns and most walks end here.
bool allColoursDistinct(const std::vector<int>& colour) {
  return *std::max_element(colour.begin(), colour.end()) == static_cast<int>(colour.size()) - 1;
}

// The conditions of computeSymmetryConditions, given the pattern's refined
// colours, which show it has symmetries.
SymmetryConditions conditionsByOrbits(const Graph& pattern, const std::vector<int>& colour) {
  const int n = pattern.nodeCount;
  SymmetryConditions conditions(static_cast<std::size_t>(n));
  ExtensionSearch probe(pattern, nullptr);
  std::unique_ptr<bool[]> same = profileMatrix(probe, n, &colour);
  ExtensionSearch search(pattern, same.get());

  // Nodes are taken from the highest id down. At node x the mapping is the
  // identity on the nodes below x, and every automorphism found so far fixes
  // them too (it was found at x or above), so it belongs to the group whose
  // orbit of x is wanted: one set of merged orbits serves every level.
  std::vector<int> mapping(static_cast<std::size_t>(n), -1);
  std::vector<int> inverse(static_cast<std::size_t>(n), -1);
  for (int v = 0; v + 1 < n; ++v) mapping[v] = inverse[v] = v;
  DisjointSets orbits(n);
  std::vector<std::vector<int>> found;

  for (int x = n - 1; x >= 0; --x) {
    for (int y = x + 1; y < n; ++y) {
      if (!same[static_cast<std::size_t>(x) * n + y] || orbits.find(y) == orbits.find(x)) continue;
      // x -> y must agree with the fixed nodes before the search may start.
      if (pattern.nodeLabels[x] != pattern.nodeLabels[y] || !search.pairsMatch(x, x, y, y)) continue;
      bool agrees = true;
      for (int side = 0; side < 2 && agrees; ++side) {
        for (int v : search.adjacent(side == 0 ? x : y)) {
          if (v >= x) break;
          if (!search.pairsMatch(x, v, y, v) || !search.pairsMatch(v, x, v, y)) {
            agrees = false;
            break;
          }
        }
      }
      if (!agrees) continue;

      mapping[x] = y;
      inverse[y] = x;
      found.clear();
      const bool exists = search.extend(mapping.data(), inverse.data(), found, x + 1, true);
      inverse[y] = -1;
      mapping[x] = -1;
      if (exists)
        for (int v = 0; v < n; ++v) orbits.unite(v, found[0][v]);
    }

    for (int y = x + 1; y < n; ++y)
      if (orbits.find(y) == orbits.find(x)) conditions[y].push_back(x);

    // The next node down is no longer fixed.
    if (x > 0) mapping[x - 1] = inverse[x - 1] = -1;
  }
  for (std::vector<int>& list : conditions) std::reverse(list.begin(), list.end());
  return conditions;
}

// The pattern with node order[k] renumbered k; `rank` is the inverse of
// `order`. Each direction's maps share one block, as the reader's do.
Graph rankedCopy(const Graph& pattern, const std::vector<int>& order, const std::vector<int>& rank) {
  const int n = pattern.nodeCount;
  Graph ranked(n, pattern.directed);
  ranked.maxEdgeLabels = pattern.maxEdgeLabels;
  for (int k = 0; k < n; ++k) ranked.nodeLabels[k] = pattern.nodeLabels[order[k]];
  auto copyMaps = [&](const std::vector<AdjacencyMap>& from, std::vector<AdjacencyMap>& to) {
    auto block = std::make_shared<AdjacencyMap::Block>();
    std::vector<std::size_t> start(static_cast<std::size_t>(n) + 1, 0);
    std::vector<std::pair<int, const LabelSet*>> entries;
    for (int k = 0; k < n; ++k) {
      entries.clear();
      for (const auto& entry : from[order[k]]) entries.emplace_back(rank[entry.first], &entry.second);
      std::sort(entries.begin(), entries.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      start[k] = block->keys.size();
      for (const auto& entry : entries) {
        block->keys.push_back(entry.first);
        block->values.push_back(*entry.second);
      }
    }
    start[n] = block->keys.size();
    for (int k = 0; k < n; ++k) to[k].assignShared(block, start[k], start[k + 1] - start[k]);
  };
  copyMaps(pattern.outEdges, ranked.outEdges);
  if (pattern.directed)
    copyMaps(pattern.inEdges, ranked.inEdges);
  else
    ranked.inEdges = ranked.outEdges;
  return ranked;
}

}  // namespace

std::vector<bool> sameProfileMatrix(const Graph& pattern) {
  const int n = pattern.nodeCount;
  ExtensionSearch search(pattern, nullptr);
  std::unique_ptr<bool[]> same = profileMatrix(search, n);
  return std::vector<bool>(same.get(), same.get() + static_cast<std::size_t>(n) * n);
}

SymmetryConditions computeSymmetryConditions(const Graph& pattern) {
  const int n = pattern.nodeCount;
  if (n == 0) return {};
  const std::vector<int> colour = refinedColours(pattern);
  if (allColoursDistinct(colour)) return SymmetryConditions(static_cast<std::size_t>(n));
  return conditionsByOrbits(pattern, colour);
}

SymmetryConditions computeSymmetryConditions(const Graph& pattern, const std::vector<int>& order) {
  const int n = pattern.nodeCount;
  if (n == 0) return {};
  // The colours do not depend on the numbering: a pattern they leave
  // without symmetries needs no copy, nor does the order of the ids, and
  // the copy's colours are these, renumbered.
  const std::vector<int> colour = refinedColours(pattern);
  if (allColoursDistinct(colour)) return SymmetryConditions(static_cast<std::size_t>(n));
  bool byId = true;
  for (int k = 0; k < n; ++k) byId &= order[k] == k;
  if (byId) return conditionsByOrbits(pattern, colour);
  std::vector<int> rank(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) rank[order[k]] = k;
  std::vector<int> rankedColour(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) rankedColour[k] = colour[order[k]];
  const SymmetryConditions byRank = conditionsByOrbits(rankedCopy(pattern, order, rank), rankedColour);
  SymmetryConditions conditions(static_cast<std::size_t>(n));
  for (int y = 0; y < n; ++y)
    for (int x : byRank[y]) conditions[order[y]].push_back(order[x]);
  return conditions;
}

SymmetryConditions symmetryConditionsByEnumeration(const Graph& pattern) {
  const int n = pattern.nodeCount;
  SymmetryConditions conditions(static_cast<std::size_t>(n));
  if (n == 0) return conditions;
  std::vector<std::vector<int>> automorphisms;
  {
    ExtensionSearch probe(pattern, nullptr);
    std::unique_ptr<bool[]> same = profileMatrix(probe, n);
    std::vector<int> mapping(static_cast<std::size_t>(n), -1);
    std::vector<int> inverse(static_cast<std::size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
      if (!same[static_cast<std::size_t>(i) * n]) continue;
      mapping[0] = i;
      inverse[i] = 0;
      pattern.isomorphicExtensions(mapping.data(), inverse.data(), automorphisms, same.get(), 1);
      inverse[i] = -1;
      mapping[0] = -1;
    }
  }

  std::vector<char> retired(automorphisms.size(), 0);
  for (int x = 0; x < n; ++x) {
    std::vector<char> reached(static_cast<std::size_t>(n), 0);
    bool moved = false;
    for (std::size_t a = 0; a < automorphisms.size(); ++a) {
      if (retired[a] || automorphisms[a][x] == x) continue;
      moved = true;
      reached[automorphisms[a][x]] = 1;
    }
    if (moved)
      for (int y = x + 1; y < n; ++y)
        if (reached[y]) conditions[y].push_back(x);
    for (std::size_t a = 0; a < automorphisms.size(); ++a)
      if (automorphisms[a][x] != x) retired[a] = 1;
  }
  return conditions;
}

}  // namespace quarn

// Counts checked against Boost Graph's VF2 (boost/graph/vf2_sub_graph_iso.hpp).
//
// Every case is a reference and a pattern generated from a seed in one of
// several families, written as graph text and read through one FileManager;
// quarn and VF2 are both given the graphs that the reader produced. The
// expected count is VF2's number of non-induced embeddings of the pattern
// (vf2_subgraph_mono; a pattern node's label set contained in its image's, a
// pattern edge's label set contained in its image edge's) divided by VF2's
// number of automorphisms of the pattern (vf2_graph_iso of the pattern onto
// itself, label sets equal). The division must be exact.
//
// Environment:
//   QUARN_VF2_CASES=N  number of cases, shared out over the families
//                      (default 1250; 250 in an address-sanitizer build).
//                      Soak runs raise it, e.g. QUARN_VF2_CASES=20000.
//   QUARN_VF2_SEED=S   base seed (default 20250515). Case i of a family is
//                      generated from (S, family, i) alone, so a failure,
//                      which prints its seed, family, index and both graphs
//                      (and a shrunk pair that still disagrees), recurs with
//                      the same S and any N that reaches it.
//
// Patterns never carry self-loops: quarn does not test a pattern self-loop,
// whereas VF2 would demand one in the reference. References do carry them;
// VF2's monomorphism check skips a reference node's edge to itself, so a
// reference self-loop changes no VF2 count, as Vf2Oracle checks against the
// brute-force counter. A case on which VF2 would find more than
// kEnumerationLimit mappings or try more than kPairLimit candidate pairs is
// skipped; the skips are counted and bounded.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/vf2_sub_graph_iso.hpp>

#include "graph/file_manager.h"
#include "graph/graph.h"
#include "tests/support/brute_force.h"
#include "tests/support/test_graphs.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUARN_VF2_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARN_VF2_SANITIZED 1
#endif
#endif
#ifndef QUARN_VF2_SANITIZED
#define QUARN_VF2_SANITIZED 0
#endif

namespace quarn::testing {
namespace {

constexpr std::int64_t kDefaultCases = QUARN_VF2_SANITIZED ? 250 : 1250;
constexpr std::uint64_t kDefaultSeed = 20250515;
// What VF2 may spend on one count: mappings found and candidate pairs tried.
constexpr std::int64_t kEnumerationLimit = 500'000;
constexpr std::int64_t kPairLimit = 20'000'000;

using Random = std::mt19937_64;

int uniform(Random& random, int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
double uniformReal(Random& random, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(random);
}
bool chance(Random& random, double probability) { return std::bernoulli_distribution(probability)(random); }

// Between `least` and `most` distinct ids below `pool`, ascending.
std::vector<int> drawSet(Random& random, int pool, int least, int most) {
  if (pool <= 0) return {};
  int count = uniform(random, std::min(least, pool), std::min(most, pool));
  std::vector<int> ids(pool);
  for (int i = 0; i < pool; ++i) ids[i] = i;
  std::shuffle(ids.begin(), ids.end(), random);
  ids.resize(count);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Each member of `labels` kept with probability `keep`; at least `least` kept.
std::vector<int> drawSubset(Random& random, const std::vector<int>& labels, double keep, std::size_t least) {
  std::vector<int> kept;
  for (int label : labels)
    if (chance(random, keep)) kept.push_back(label);
  while (kept.size() < std::min(least, labels.size())) {
    int label = labels[uniform(random, 0, static_cast<int>(labels.size()) - 1)];
    if (std::find(kept.begin(), kept.end(), label) == kept.end()) kept.push_back(label);
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

// A graph before it becomes text: label ids per node (texts L0, L1, ...) and
// per edge (texts e0, e1, ...), at most one edge per pair of nodes.
struct Shape {
  struct Edge {
    int source;
    int target;
    std::vector<int> labels;
  };
  std::vector<std::vector<int>> nodeLabels;
  std::vector<Edge> edges;
  std::set<std::pair<int, int>> pairs;

  int size() const { return static_cast<int>(nodeLabels.size()); }
  int addNode(std::vector<int> labels = {0}) {
    nodeLabels.push_back(std::move(labels));
    return size() - 1;
  }
  bool connect(int source, int target, std::vector<int> labels = {}) {
    if (!pairs.insert(std::minmax(source, target)).second) return false;
    edges.push_back({source, target, std::move(labels)});
    return true;
  }
};

Shape withNodes(int count) {
  Shape shape;
  for (int i = 0; i < count; ++i) shape.addNode();
  return shape;
}

// ---- Structures. Every node starts with label L0, every edge unlabelled.

Shape sparseRandom(Random& random, int nodes, int edges) {
  Shape shape = withNodes(nodes);
  for (int tries = 0; static_cast<int>(shape.edges.size()) < edges && tries < 20 * edges; ++tries) {
    int s = uniform(random, 0, nodes - 1);
    int t = uniform(random, 0, nodes - 1);
    if (s != t) shape.connect(s, t);
  }
  return shape;
}

Shape denseRandom(Random& random, int nodes, double probability) {
  Shape shape = withNodes(nodes);
  for (int s = 0; s < nodes; ++s)
    for (int t = s + 1; t < nodes; ++t)
      if (chance(random, probability)) shape.connect(s, t);
  return shape;
}

Shape complete(int nodes) {
  Shape shape = withNodes(nodes);
  for (int s = 0; s < nodes; ++s)
    for (int t = s + 1; t < nodes; ++t) shape.connect(s, t);
  return shape;
}

// Preferential attachment: each new node links to `links` distinct earlier
// nodes drawn with probability proportional to their degree, which grows hubs.
Shape preferentialAttachment(Random& random, int nodes, int links) {
  Shape shape = complete(std::min(nodes, links + 1));
  std::vector<int> endpoints;
  for (const Shape::Edge& edge : shape.edges) {
    endpoints.push_back(edge.source);
    endpoints.push_back(edge.target);
  }
  while (shape.size() < nodes) {
    int node = shape.addNode();
    std::set<int> targets;
    while (static_cast<int>(targets.size()) < links)
      targets.insert(endpoints[uniform(random, 0, static_cast<int>(endpoints.size()) - 1)]);
    for (int target : targets) {
      shape.connect(node, target);
      endpoints.push_back(node);
      endpoints.push_back(target);
    }
  }
  return shape;
}

Shape grid(int width, int height, bool wrap) {
  Shape shape = withNodes(width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int node = y * width + x;
      if (x + 1 < width || wrap) shape.connect(node, y * width + (x + 1) % width);
      if (y + 1 < height || wrap) shape.connect(node, ((y + 1) % height) * width + x);
    }
  }
  return shape;
}

// A width x height grid with one diagonal per square: six neighbours a node.
Shape triangularGrid(int width, int height, bool wrap) {
  Shape shape = grid(width, height, wrap);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if ((x + 1 < width && y + 1 < height) || wrap)
        shape.connect(y * width + x, ((y + 1) % height) * width + (x + 1) % width);
  return shape;
}

Shape cubicGrid(int side, bool wrap) {
  Shape shape = withNodes(side * side * side);
  auto id = [side](int x, int y, int z) { return (z * side + y) * side + x; };
  for (int z = 0; z < side; ++z) {
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        if (x + 1 < side || wrap) shape.connect(id(x, y, z), id((x + 1) % side, y, z));
        if (y + 1 < side || wrap) shape.connect(id(x, y, z), id(x, (y + 1) % side, z));
        if (z + 1 < side || wrap) shape.connect(id(x, y, z), id(x, y, (z + 1) % side));
      }
    }
  }
  return shape;
}

Shape cycle(int nodes) {
  Shape shape = withNodes(nodes);
  for (int i = 0; i < nodes; ++i) shape.connect(i, (i + 1) % nodes);
  return shape;
}

Shape path(int nodes) {
  Shape shape = withNodes(nodes);
  for (int i = 0; i + 1 < nodes; ++i) shape.connect(i, i + 1);
  return shape;
}

Shape completeBipartite(int left, int right) {
  Shape shape = withNodes(left + right);
  for (int s = 0; s < left; ++s)
    for (int t = left; t < left + right; ++t) shape.connect(s, t);
  return shape;
}

Shape hypercube(int dimension) {
  Shape shape = withNodes(1 << dimension);
  for (int node = 0; node < shape.size(); ++node)
    for (int bit = 0; bit < dimension; ++bit) shape.connect(node, node ^ (1 << bit));
  return shape;
}

Shape petersen() {
  Shape shape = withNodes(10);
  for (int i = 0; i < 5; ++i) {
    shape.connect(i, (i + 1) % 5);          // outer cycle
    shape.connect(i, i + 5);                // spoke
    shape.connect(5 + i, 5 + (i + 2) % 5);  // inner pentagram
  }
  return shape;
}

// Two cycles of `ring` nodes joined rung by rung.
Shape prism(int ring) {
  Shape shape = withNodes(2 * ring);
  for (int i = 0; i < ring; ++i) {
    shape.connect(i, (i + 1) % ring);
    shape.connect(ring + i, ring + (i + 1) % ring);
    shape.connect(i, ring + i);
  }
  return shape;
}

// A hub joined to every node of a cycle of `rim` nodes.
Shape wheel(int rim) {
  Shape shape = cycle(rim);
  int hub = shape.addNode();
  for (int i = 0; i < rim; ++i) shape.connect(hub, i);
  return shape;
}

// ---- Labels.

void labelNodes(Shape& shape, Random& random, int pool, int most) {
  for (std::vector<int>& labels : shape.nodeLabels) labels = drawSet(random, pool, 1, most);
}

void labelEdges(Shape& shape, Random& random, int pool, int most, bool allowEmpty) {
  for (Shape::Edge& edge : shape.edges) edge.labels = drawSet(random, pool, allowEmpty ? 0 : 1, most);
}

void addSelfLoops(Shape& shape, Random& random, double fraction, int edgePool) {
  for (int node = 0; node < shape.size(); ++node)
    if (chance(random, fraction)) shape.connect(node, node, drawSet(random, edgePool, 0, 2));
}

// ---- Patterns cut from a reference, so that they occur in it at least once.

struct Adjacency {
  std::vector<std::vector<int>> neighbours;  // self-loops left out
  std::map<std::pair<int, int>, std::vector<int>> labels;

  explicit Adjacency(const Shape& shape) : neighbours(shape.size()) {
    for (const Shape::Edge& edge : shape.edges) {
      if (edge.source == edge.target) continue;
      neighbours[edge.source].push_back(edge.target);
      neighbours[edge.target].push_back(edge.source);
      labels[std::minmax(edge.source, edge.target)] = edge.labels;
    }
  }
};

// Reference nodes and edges of one connected piece.
struct Cut {
  std::vector<int> nodes;
  std::set<std::pair<int, int>> edges;
};

// Up to `size` connected reference nodes outside `taken`, reached by a random
// walk (keeping the edges walked, cycles included) or by a breadth-first
// search (keeping its tree); every further edge among them is added with
// probability `extraEdges`. The chosen nodes are marked in `taken`.
Cut cutPiece(const Adjacency& adjacency, Random& random, int size, double extraEdges, std::vector<char>& taken) {
  const int n = static_cast<int>(adjacency.neighbours.size());
  auto free = [&](int node) { return !taken[node]; };
  int start = -1;
  for (int tries = 0; tries < 64; ++tries) {
    int node = uniform(random, 0, n - 1);
    if (!free(node)) continue;
    if (start < 0) start = node;
    const std::vector<int>& around = adjacency.neighbours[node];
    if (std::any_of(around.begin(), around.end(), free)) {
      start = node;
      break;
    }
  }
  Cut cut;
  if (start < 0) return cut;
  std::vector<char> chosen(n, 0);
  auto choose = [&](int node) {
    chosen[node] = 1;
    cut.nodes.push_back(node);
  };
  choose(start);
  if (chance(random, 0.5)) {
    int current = start;
    for (int step = 0; step < 12 * size; ++step) {
      if (static_cast<int>(cut.nodes.size()) == size && step >= 2 * size) break;
      std::vector<int> next;
      for (int node : adjacency.neighbours[current])
        if (free(node) && (chosen[node] || static_cast<int>(cut.nodes.size()) < size)) next.push_back(node);
      if (next.empty()) {
        if (cut.nodes.size() == 1) break;
        current = cut.nodes[uniform(random, 0, static_cast<int>(cut.nodes.size()) - 1)];
        continue;
      }
      int node = next[uniform(random, 0, static_cast<int>(next.size()) - 1)];
      cut.edges.insert(std::minmax(current, node));
      if (!chosen[node]) choose(node);
      current = node;
    }
  } else {
    for (std::size_t head = 0; head < cut.nodes.size() && static_cast<int>(cut.nodes.size()) < size; ++head) {
      std::vector<int> around = adjacency.neighbours[cut.nodes[head]];
      std::shuffle(around.begin(), around.end(), random);
      for (int node : around) {
        if (!free(node) || chosen[node] || static_cast<int>(cut.nodes.size()) == size) continue;
        cut.edges.insert(std::minmax(cut.nodes[head], node));
        choose(node);
      }
    }
  }
  for (int node : cut.nodes) {
    for (int other : adjacency.neighbours[node])
      if (chosen[other] && chance(random, extraEdges)) cut.edges.insert(std::minmax(node, other));
    taken[node] = 1;
  }
  return cut;
}

// The pattern made of `cuts`: each node carries a non-empty part of its
// reference node's labels, each edge a part (possibly empty) of its
// reference edge's labels.
Shape patternFromCuts(const Shape& reference, const Adjacency& adjacency, const std::vector<Cut>& cuts,
                      Random& random, double keepLabel) {
  Shape pattern;
  std::map<int, int> nodeOf;
  for (const Cut& cut : cuts)
    for (int node : cut.nodes) nodeOf[node] = pattern.addNode(drawSubset(random, reference.nodeLabels[node], keepLabel, 1));
  for (const Cut& cut : cuts)
    for (const auto& [s, t] : cut.edges)
      pattern.connect(nodeOf[s], nodeOf[t], drawSubset(random, adjacency.labels.at({s, t}), keepLabel, 0));
  return pattern;
}

Shape cutPattern(const Shape& reference, Random& random, const std::vector<int>& pieceSizes, double extraEdges,
                 double keepLabel) {
  Adjacency adjacency(reference);
  std::vector<char> taken(reference.size(), 0);
  std::vector<Cut> cuts;
  for (int size : pieceSizes) {
    Cut cut = cutPiece(adjacency, random, size, extraEdges, taken);
    if (!cut.nodes.empty()) cuts.push_back(std::move(cut));
  }
  return patternFromCuts(reference, adjacency, cuts, random, keepLabel);
}

// The same graph with node ids permuted, edge lines in random order and
// orientation; self-loops dropped when `dropSelfLoops`.
Shape shuffled(const Shape& shape, Random& random, bool dropSelfLoops) {
  std::vector<int> permutation(shape.size());
  for (int i = 0; i < shape.size(); ++i) permutation[i] = i;
  std::shuffle(permutation.begin(), permutation.end(), random);
  Shape result;
  result.nodeLabels.resize(shape.size());
  for (int i = 0; i < shape.size(); ++i) result.nodeLabels[permutation[i]] = shape.nodeLabels[i];
  std::vector<Shape::Edge> edges = shape.edges;
  std::shuffle(edges.begin(), edges.end(), random);
  for (const Shape::Edge& edge : edges) {
    if (dropSelfLoops && edge.source == edge.target) continue;
    int s = permutation[edge.source];
    int t = permutation[edge.target];
    if (chance(random, 0.5)) std::swap(s, t);
    result.connect(s, t, edge.labels);
  }
  return result;
}

struct LabelPools {
  int nodePool = 1;
  int nodeMost = 1;
  int edgePool = 0;
  int edgeMost = 1;
  bool edgeEmpty = true;
};

Shape randomPattern(Random& random, int nodes, double edgeProbability, const LabelPools& pools) {
  Shape pattern = denseRandom(random, nodes, edgeProbability);
  labelNodes(pattern, random, pools.nodePool, pools.nodeMost);
  labelEdges(pattern, random, pools.edgePool, pools.edgeMost, pools.edgeEmpty);
  return pattern;
}

// ---- Text.

std::string labelList(const char* prefix, const std::vector<int>& ids) {
  std::string list;
  for (int id : ids) {
    if (!list.empty()) list += ",";
    list += prefix + std::to_string(id);
  }
  return list;
}

GraphText toText(const Shape& shape) {
  GraphText text;
  for (const std::vector<int>& labels : shape.nodeLabels) text.addNode(labelList("L", labels));
  for (const Shape::Edge& edge : shape.edges) text.addEdge(edge.source, edge.target, labelList("e", edge.labels));
  return text;
}

// ---- The peer: Boost graphs built from quarn's graphs, and VF2's counts.

using LabelIds = std::vector<int>;  // ascending
using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, LabelIds, LabelIds>;

LabelIds ascending(const LabelSet& labels) {
  LabelIds ids(labels.begin(), labels.end());
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Whether every edge of an undirected graph is stored the same way in both
// directions, which the conversion below relies on.
bool storedBothWays(const Graph& graph) {
  for (int s = 0; s < graph.nodeCount; ++s) {
    for (const auto& [t, labels] : graph.outEdges[s]) {
      const LabelSet* back = graph.outEdges[t].find(s);
      if (back == nullptr || *back != labels) return false;
    }
  }
  return true;
}

// One Boost edge per unordered pair of quarn nodes; a self-loop is one edge.
BoostGraph toBoost(const Graph& graph) {
  BoostGraph result(static_cast<std::size_t>(graph.nodeCount));
  for (int node = 0; node < graph.nodeCount; ++node) result[node] = ascending(graph.nodeLabels[node]);
  for (int s = 0; s < graph.nodeCount; ++s)
    for (const auto& [t, labels] : graph.outEdges[s])
      if (s <= t) boost::add_edge(s, t, ascending(labels), result);
  return result;
}

// Vertex and edge predicate of the embedding count: pattern labels contained
// in reference labels.
struct LabelsContained {
  const BoostGraph* pattern;
  const BoostGraph* reference;
  template <typename PatternItem, typename ReferenceItem>
  bool operator()(PatternItem inPattern, ReferenceItem inReference) const {
    const LabelIds& wanted = (*pattern)[inPattern];
    const LabelIds& held = (*reference)[inReference];
    return std::includes(held.begin(), held.end(), wanted.begin(), wanted.end());
  }
};

// Vertex and edge predicate of the automorphism count: equal label sets.
struct LabelsEqual {
  const BoostGraph* graph;
  template <typename First, typename Second>
  bool operator()(First first, Second second) const {
    return (*graph)[first] == (*graph)[second];
  }
};

struct Enumeration {
  std::int64_t count = 0;  // complete mappings found
  std::int64_t pairs = 0;  // candidate pairs tried
  bool complete = true;
};

// VF2 tries every candidate pair with the vertex predicate first. Past
// kPairLimit pairs every pair is refused, which ends the search at once, and
// the enumeration is marked incomplete: a pattern that occurs rarely can
// still cost VF2 an exponential search.
template <typename Predicate>
struct Metered {
  Predicate predicate;
  Enumeration* enumeration;
  template <typename First, typename Second>
  bool operator()(First first, Second second) const {
    if (++enumeration->pairs > kPairLimit) {
      enumeration->complete = false;
      return false;
    }
    return predicate(first, second);
  }
};

// VF2 copies its callback, so the count lives outside it.
struct CountingCallback {
  Enumeration* enumeration;
  template <typename Map1To2, typename Map2To1>
  bool operator()(const Map1To2&, const Map2To1&) const {
    if (++enumeration->count < kEnumerationLimit) return true;
    enumeration->complete = false;
    return false;
  }
};

Enumeration vf2Embeddings(const BoostGraph& pattern, const BoostGraph& reference) {
  Enumeration result;
  boost::vf2_subgraph_mono(pattern, reference, CountingCallback{&result}, boost::get(boost::vertex_index, pattern),
                           boost::get(boost::vertex_index, reference), boost::vertex_order_by_mult(pattern),
                           LabelsContained{&pattern, &reference},
                           Metered<LabelsContained>{{&pattern, &reference}, &result});
  return result;
}

Enumeration vf2Automorphisms(const BoostGraph& pattern) {
  Enumeration result;
  boost::vf2_graph_iso(pattern, pattern, CountingCallback{&result}, boost::get(boost::vertex_index, pattern),
                       boost::get(boost::vertex_index, pattern), boost::vertex_order_by_mult(pattern),
                       LabelsEqual{&pattern}, Metered<LabelsEqual>{{&pattern}, &result});
  return result;
}

// ---- One case, from text to both counts.

struct Counts {
  bool read = false;       // both texts read and stored symmetrically
  bool complete = false;   // VF2 finished within the limit
  std::int64_t embeddings = 0;
  std::int64_t automorphisms = 0;
  std::int64_t quarn = -1;
  std::string error;
};

Counts countBoth(const std::string& referenceText, const std::string& patternText, bool runQuarn = true) {
  Counts counts;
  FileManager files;
  std::unique_ptr<Graph> reference;
  std::unique_ptr<Graph> pattern;
  try {
    reference = readText(files, referenceText, false, "reference");
    pattern = readText(files, patternText, false, "pattern");
  } catch (const GraphFileError& error) {
    counts.error = error.what();
    return counts;
  }
  if (!reference || !pattern) {
    counts.error = "no graph returned";
    return counts;
  }
  if (!storedBothWays(*reference) || !storedBothWays(*pattern)) {
    counts.error = "an undirected edge is not stored the same way in both directions";
    return counts;
  }
  counts.read = true;
  BoostGraph boostReference = toBoost(*reference);
  BoostGraph boostPattern = toBoost(*pattern);
  Enumeration embeddings = vf2Embeddings(boostPattern, boostReference);
  Enumeration automorphisms = embeddings.complete ? vf2Automorphisms(boostPattern) : Enumeration{0, 0, false};
  counts.complete = embeddings.complete && automorphisms.complete;
  counts.embeddings = embeddings.count;
  counts.automorphisms = automorphisms.count;
  if (counts.complete && runQuarn) counts.quarn = countMatches(*reference, *pattern);
  return counts;
}

// ---- Shrinking a disagreement to a small reproducer.

bool disagree(const GraphText& reference, const GraphText& pattern) {
  Counts counts = countBoth(reference.str("reference"), pattern.str("pattern"));
  return counts.read && counts.complete && counts.automorphisms > 0 &&
         counts.quarn != counts.embeddings / counts.automorphisms;
}

GraphText withoutNode(const GraphText& graph, int node) {
  GraphText result;
  for (int i = 0; i < static_cast<int>(graph.nodeLabels.size()); ++i)
    if (i != node) result.addNode(graph.nodeLabels[i]);
  for (const GraphText::Edge& edge : graph.edges)
    if (edge.source != node && edge.target != node)
      result.addEdge(edge.source - (edge.source > node), edge.target - (edge.target > node), edge.labels);
  return result;
}

GraphText withoutEdge(const GraphText& graph, int edge) {
  GraphText result = graph;
  result.edges.erase(result.edges.begin() + edge);
  return result;
}

std::vector<std::string> splitLabels(const std::string& list) {
  std::vector<std::string> texts;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    texts.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return texts;
}

std::string joinLabels(const std::vector<std::string>& texts) {
  std::string list;
  for (const std::string& text : texts) list += (list.empty() ? "" : ",") + text;
  return list;
}

// Every label list of `graph` with one label fewer (node lists keep one).
std::vector<GraphText> withOneLabelFewer(const GraphText& graph) {
  std::vector<GraphText> results;
  for (std::size_t node = 0; node < graph.nodeLabels.size(); ++node) {
    std::vector<std::string> texts = splitLabels(graph.nodeLabels[node]);
    for (std::size_t i = 0; texts.size() > 1 && i < texts.size(); ++i) {
      GraphText smaller = graph;
      std::vector<std::string> kept = texts;
      kept.erase(kept.begin() + static_cast<long>(i));
      smaller.nodeLabels[node] = joinLabels(kept);
      results.push_back(std::move(smaller));
    }
  }
  for (std::size_t edge = 0; edge < graph.edges.size(); ++edge) {
    std::vector<std::string> texts = splitLabels(graph.edges[edge].labels);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      GraphText smaller = graph;
      std::vector<std::string> kept = texts;
      kept.erase(kept.begin() + static_cast<long>(i));
      smaller.edges[edge].labels = joinLabels(kept);
      results.push_back(std::move(smaller));
    }
  }
  return results;
}

// Greedily drops nodes, edges and labels of either graph while quarn and VF2
// still disagree; returns the smallest pair reached.
std::pair<GraphText, GraphText> shrink(GraphText reference, GraphText pattern) {
  int attempts = 0;
  constexpr int kAttemptLimit = 4000;
  bool changed = true;
  while (changed && attempts < kAttemptLimit) {
    changed = false;
    auto attempt = [&](const GraphText& newReference, const GraphText& newPattern) {
      ++attempts;
      if (!disagree(newReference, newPattern)) return false;
      reference = newReference;
      pattern = newPattern;
      changed = true;
      return true;
    };
    for (int node = static_cast<int>(reference.nodeLabels.size()) - 1; node >= 0 && attempts < kAttemptLimit; --node)
      attempt(withoutNode(reference, node), pattern);
    for (int node = static_cast<int>(pattern.nodeLabels.size()) - 1; node >= 0 && attempts < kAttemptLimit; --node)
      if (pattern.nodeLabels.size() > 1) attempt(reference, withoutNode(pattern, node));
    for (int edge = static_cast<int>(reference.edges.size()) - 1; edge >= 0 && attempts < kAttemptLimit; --edge)
      attempt(withoutEdge(reference, edge), pattern);
    for (int edge = static_cast<int>(pattern.edges.size()) - 1; edge >= 0 && attempts < kAttemptLimit; --edge)
      attempt(reference, withoutEdge(pattern, edge));
    for (const GraphText& smaller : withOneLabelFewer(reference))
      if (attempts < kAttemptLimit && attempt(smaller, pattern)) break;
    for (const GraphText& smaller : withOneLabelFewer(pattern))
      if (attempts < kAttemptLimit && attempt(reference, smaller)) break;
  }
  return {reference, pattern};
}

// ---- Families of generated cases.

struct Instance {
  Shape reference;
  Shape pattern;
  const char* kind = "random";  // how the pattern was made
  bool embeds = false;          // cut from the reference: occurs at least once
};

// A pattern cut from `reference` with probability `cutShare` (one piece of
// cutMin..cutMax nodes), else drawn at random with randomMin..randomMax nodes.
struct PatternPlan {
  double cutShare = 0.7;
  int cutMin = 3;
  int cutMax = 7;
  double extraEdges = 0.3;
  double keepLabel = 0.6;
  int randomMin = 2;
  int randomMax = 6;
  double randomEdgeProbability = 0.5;
};

Instance withPattern(Shape reference, Random& random, const PatternPlan& plan, const LabelPools& pools) {
  Instance instance;
  if (chance(random, plan.cutShare)) {
    instance.pattern = cutPattern(reference, random, {uniform(random, plan.cutMin, plan.cutMax)}, plan.extraEdges,
                                  plan.keepLabel);
    instance.kind = "cut";
    instance.embeds = true;
  } else {
    instance.pattern = randomPattern(random, uniform(random, plan.randomMin, plan.randomMax),
                                     plan.randomEdgeProbability, pools);
  }
  instance.reference = std::move(reference);
  return instance;
}

void maybeSelfLoops(Shape& reference, Random& random, double probability, int edgePool) {
  if (chance(random, probability)) addSelfLoops(reference, random, uniformReal(random, 0.05, 0.3), edgePool);
}

// Erdős–Rényi style graphs of average degree 2 to 4, one label per item.
Instance sparseRandomCase(Random& random) {
  int nodes = uniform(random, 20, 300);
  Shape reference = sparseRandom(random, nodes, static_cast<int>(nodes * uniformReal(random, 1.0, 2.0)));
  LabelPools pools{uniform(random, 2, 5), 1, uniform(random, 1, 3), 1, false};
  labelNodes(reference, random, pools.nodePool, 1);
  labelEdges(reference, random, pools.edgePool, 1, false);
  maybeSelfLoops(reference, random, 0.15, pools.edgePool);
  return withPattern(std::move(reference), random, PatternPlan{0.7, 3, 10, 0.3, 1.0, 2, 7, 0.5}, pools);
}

// Preferential attachment: a few hubs of high degree, many leaves.
Instance scaleFreeCase(Random& random) {
  int nodes = uniform(random, 30, 300);
  Shape reference = preferentialAttachment(random, nodes, uniform(random, 1, 3));
  LabelPools pools{uniform(random, 2, 4), 1, uniform(random, 0, 2), 1, false};
  labelNodes(reference, random, pools.nodePool, 1);
  labelEdges(reference, random, pools.edgePool, 1, false);
  maybeSelfLoops(reference, random, 0.1, pools.edgePool);
  return withPattern(std::move(reference), random, PatternPlan{0.75, 3, 7, 0.3, 1.0, 2, 5, 0.5}, pools);
}

// Grids, tori, cycles, complete bipartite and complete graphs, hypercubes,
// the Petersen graph, prisms and wheels; mostly one label on everything, so
// that patterns have many automorphisms and occur many times.
Instance symmetricCase(Random& random) {
  Shape reference;
  bool smallGroup = true;  // automorphism group small enough to use the whole graph as pattern
  switch (uniform(random, 0, 8)) {
    case 0: reference = grid(uniform(random, 2, 10), uniform(random, 2, 10), false); break;
    case 1: reference = grid(uniform(random, 3, 8), uniform(random, 3, 8), true); break;
    case 2: reference = cycle(uniform(random, 3, 60)); break;
    case 3:
      reference = completeBipartite(uniform(random, 1, 4), uniform(random, 1, 4));
      smallGroup = reference.size() <= 6;
      break;
    case 4: reference = hypercube(uniform(random, 2, 4)); break;
    case 5: reference = petersen(); break;
    case 6:
      reference = complete(uniform(random, 3, 7));
      smallGroup = reference.size() <= 6;
      break;
    case 7: reference = prism(uniform(random, 3, 10)); break;
    default: reference = wheel(uniform(random, 4, 12)); break;
  }
  LabelPools pools;
  switch (uniform(random, 0, 4)) {
    case 0:
    case 1:
    case 2: break;  // L0 everywhere, unlabelled edges
    case 3:
      pools.edgePool = 1;
      pools.edgeEmpty = false;
      labelEdges(reference, random, 1, 1, false);
      break;
    default:
      pools.nodePool = 2;
      if (chance(random, 0.5)) {
        for (int node = 0; node < reference.size(); ++node) reference.nodeLabels[node] = {node % 2};
      } else {
        labelNodes(reference, random, 2, 1);
      }
      break;
  }
  maybeSelfLoops(reference, random, 0.1, pools.edgePool);

  Instance instance;
  int shape = uniform(random, 0, 9);
  if (shape < 4) {
    instance.pattern = cutPattern(reference, random, {uniform(random, 2, 9)}, 0.5, 1.0);
    instance.kind = "cut";
    instance.embeds = true;
  } else if (shape < 8) {
    switch (uniform(random, 0, 7)) {
      case 0: instance.pattern = path(uniform(random, 2, 5)); break;
      case 1: instance.pattern = cycle(uniform(random, 3, 6)); break;
      case 2: instance.pattern = completeBipartite(1, uniform(random, 2, 4)); break;
      case 3: instance.pattern = completeBipartite(2, uniform(random, 2, 3)); break;
      case 4: instance.pattern = grid(uniform(random, 2, 3), uniform(random, 2, 3), false); break;
      case 5: instance.pattern = complete(uniform(random, 3, 4)); break;
      case 6: instance.pattern = prism(3); break;
      default: instance.pattern = withNodes(uniform(random, 1, 3)); break;
    }
    labelNodes(instance.pattern, random, pools.nodePool, 1);
    labelEdges(instance.pattern, random, pools.edgePool, 1, true);
    instance.kind = "structured";
  } else if (smallGroup && reference.size() <= 16) {
    instance.pattern = reference;
    instance.kind = "whole";
    instance.embeds = true;
  } else {
    instance.pattern = cutPattern(reference, random, {std::min(reference.size(), 12)}, 0.8, 1.0);
    instance.kind = "cut";
    instance.embeds = true;
  }
  instance.reference = std::move(reference);
  return instance;
}

// Meshes of six neighbours a node (triangular grids, cubic grids, with or
// without wrapping) and patterns cut out of them with most of the edges
// among their nodes: the search then places most nodes next to two or three
// placed ones and meets neighbour lists of up to six entries.
Instance latticeCase(Random& random) {
  const bool wrap = chance(random, 0.5);
  // Over 192 nodes: below that, six neighbours a node make the reference
  // dense enough for bit rows, and the search would not walk lists at all.
  Shape reference = chance(random, 0.5) ? triangularGrid(uniform(random, 14, 20), uniform(random, 14, 20), wrap)
                                        : cubicGrid(uniform(random, 6, 7), wrap);
  LabelPools pools{uniform(random, 1, 3), 1, 0, 1, true};
  labelNodes(reference, random, pools.nodePool, 1);
  maybeSelfLoops(reference, random, 0.1, 0);
  // Larger cuts only with labels: unlabelled, VF2 would list too many embeddings.
  const int cutMax = pools.nodePool == 1 ? 6 : 10;
  return withPattern(std::move(reference), random, PatternPlan{0.85, 4, cutMax, 0.8, 1.0, 3, 6, 0.5}, pools);
}

// Up to 12 nodes with most pairs joined; few labels.
Instance smallDenseCase(Random& random) {
  Shape reference = denseRandom(random, uniform(random, 6, 13), uniformReal(random, 0.5, 0.9));
  LabelPools pools{uniform(random, 1, 2), 1, uniform(random, 0, 2), 1, true};
  labelNodes(reference, random, pools.nodePool, 1);
  labelEdges(reference, random, pools.edgePool, 1, true);
  maybeSelfLoops(reference, random, 0.2, pools.edgePool);
  PatternPlan plan{0.5, 2, 6, 0.5, 0.8, 2, 6, uniformReal(random, 0.3, 0.9)};
  return withPattern(std::move(reference), random, plan, pools);
}

// Dense references of 65 to 260 nodes, searched on bit rows of two to five
// words (rows of three words padded to four where the processor narrows
// four at once); a few node labels keep the counts within VF2's reach.
Instance largeDenseCase(Random& random) {
  Shape reference = denseRandom(random, uniform(random, 65, 260), uniformReal(random, 0.1, 0.3));
  LabelPools pools{uniform(random, 3, 5), 1, uniform(random, 0, 2), 1, true};
  labelNodes(reference, random, pools.nodePool, 1);
  labelEdges(reference, random, pools.edgePool, 1, true);
  maybeSelfLoops(reference, random, 0.1, pools.edgePool);
  PatternPlan plan{0.6, 3, 5, 0.9, 0.8, 3, 6, uniformReal(random, 0.5, 0.9)};
  return withPattern(std::move(reference), random, plan, pools);
}

// Several labels on nodes (one to three) and on edges (none to three).
Instance multiLabelCase(Random& random) {
  int nodes = uniform(random, 15, 150);
  Shape reference = sparseRandom(random, nodes, static_cast<int>(nodes * uniformReal(random, 1.5, 2.5)));
  int nodePool = uniform(random, 3, 5);
  int edgePool = uniform(random, 2, 4);
  labelNodes(reference, random, nodePool, 3);
  labelEdges(reference, random, edgePool, 3, true);
  maybeSelfLoops(reference, random, 0.15, edgePool);
  LabelPools pools{nodePool, 2, edgePool, 2, true};
  return withPattern(std::move(reference), random, PatternPlan{0.6, 3, 9, 0.3, 0.5, 2, 5, 0.5}, pools);
}

// Pattern edges without labels, on references whose edges mostly have none.
Instance unlabelledEdgesCase(Random& random) {
  int nodes = uniform(random, 20, 200);
  Shape reference = chance(random, 0.5)
                        ? sparseRandom(random, nodes, static_cast<int>(nodes * uniformReal(random, 1.0, 1.75)))
                        : preferentialAttachment(random, nodes, uniform(random, 1, 2));
  int nodePool = uniform(random, 1, 3);
  labelNodes(reference, random, nodePool, 1);
  if (chance(random, 0.3)) labelEdges(reference, random, uniform(random, 1, 2), 1, false);
  maybeSelfLoops(reference, random, 0.15, 0);
  LabelPools pools{nodePool, 1, 0, 1, true};
  PatternPlan plan{0.7, 2, nodePool == 1 ? 5 : 6, 0.3, 0.0, 2, 5, 0.5};
  return withPattern(std::move(reference), random, plan, pools);
}

// Patterns in two or three pieces (single nodes among them), cut from
// disjoint parts of the reference, or drawn sparse at random.
Instance disconnectedCase(Random& random) {
  Shape reference = chance(random, 0.5) ? sparseRandom(random, uniform(random, 12, 40), uniform(random, 15, 60))
                                        : grid(uniform(random, 3, 6), uniform(random, 3, 6), false);
  LabelPools pools{uniform(random, 2, 4), 1, uniform(random, 0, 2), 1, true};
  labelNodes(reference, random, pools.nodePool, 1);
  labelEdges(reference, random, pools.edgePool, 1, false);
  maybeSelfLoops(reference, random, 0.15, pools.edgePool);
  Instance instance;
  if (chance(random, 0.75)) {
    std::vector<int> sizes = {uniform(random, 1, 3), uniform(random, 1, 3)};
    if (chance(random, 0.5)) sizes.push_back(uniform(random, 1, 2));
    instance.pattern = cutPattern(reference, random, sizes, 0.3, 0.8);
    instance.kind = "pieces";
    instance.embeds = true;
  } else {
    instance.pattern = randomPattern(random, uniform(random, 3, 6), uniformReal(random, 0.15, 0.3), pools);
  }
  instance.reference = std::move(reference);
  return instance;
}

// References where many nodes have an edge to themselves.
Instance selfLoopsCase(Random& random) {
  Shape reference;
  switch (uniform(random, 0, 2)) {
    case 0: {
      int nodes = uniform(random, 10, 100);
      reference = sparseRandom(random, nodes, static_cast<int>(nodes * uniformReal(random, 1.0, 2.0)));
      break;
    }
    case 1: reference = denseRandom(random, uniform(random, 6, 10), uniformReal(random, 0.4, 0.8)); break;
    default: reference = chance(random, 0.5) ? grid(uniform(random, 3, 5), uniform(random, 3, 5), false)
                                             : cycle(uniform(random, 4, 20));
  }
  LabelPools pools{uniform(random, 1, 3), 1, uniform(random, 0, 2), 1, true};
  labelNodes(reference, random, pools.nodePool, 1);
  labelEdges(reference, random, pools.edgePool, 1, true);
  addSelfLoops(reference, random, uniformReal(random, 0.2, 0.6), pools.edgePool);
  return withPattern(std::move(reference), random, PatternPlan{0.7, 2, 6, 0.4, 0.8, 2, 5, 0.5}, pools);
}

struct Family {
  const char* name;
  Instance (*make)(Random&);
};

const Family kFamilies[] = {
    {"SparseRandom", sparseRandomCase},       {"ScaleFree", scaleFreeCase},
    {"Symmetric", symmetricCase},             {"SmallDense", smallDenseCase},
    {"MultiLabel", multiLabelCase},           {"UnlabelledEdges", unlabelledEdgesCase},
    {"Disconnected", disconnectedCase},       {"SelfLoops", selfLoopsCase},
    {"LargeDense", largeDenseCase},           {"Lattice", latticeCase},
};
constexpr int kFamilyCount = static_cast<int>(sizeof(kFamilies) / sizeof(kFamilies[0]));

// ---- Configuration from the environment.

bool readEnvironment(const char* name, std::uint64_t& value) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return true;
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(text, &end, 0);
  if (*end != '\0' || *text == '-') return false;
  value = parsed;
  return true;
}

Random caseRandom(std::uint64_t seed, int family, std::int64_t index) {
  std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                         static_cast<std::uint32_t>(family), static_cast<std::uint32_t>(index),
                         static_cast<std::uint32_t>(static_cast<std::uint64_t>(index) >> 32)};
  return Random(sequence);
}

class Vf2Differential : public ::testing::TestWithParam<int> {};

TEST_P(Vf2Differential, CountsMatchVf2) {
  std::uint64_t totalCases = kDefaultCases;
  std::uint64_t seed = kDefaultSeed;
  ASSERT_TRUE(readEnvironment("QUARN_VF2_CASES", totalCases)) << "QUARN_VF2_CASES must be a non-negative integer";
  ASSERT_TRUE(readEnvironment("QUARN_VF2_SEED", seed)) << "QUARN_VF2_SEED must be a non-negative integer";
  const int familyIndex = GetParam();
  const Family& family = kFamilies[familyIndex];
  const std::int64_t cases = static_cast<std::int64_t>(totalCases / kFamilyCount) +
                             (static_cast<std::uint64_t>(familyIndex) < totalCases % kFamilyCount ? 1 : 0);

  std::int64_t skipped = 0;
  std::int64_t nonZero = 0;
  std::int64_t symmetric = 0;
  std::int64_t largest = 0;
  int failures = 0;
  auto started = std::chrono::steady_clock::now();
  for (std::int64_t index = 0; index < cases && failures < 3; ++index) {
    Random random = caseRandom(seed, familyIndex, index);
    Instance instance = family.make(random);
    GraphText referenceText = toText(shuffled(instance.reference, random, false));
    GraphText patternText = toText(shuffled(instance.pattern, random, true));
    const std::string reference = referenceText.str("reference");
    const std::string pattern = patternText.str("pattern");
    SCOPED_TRACE("family " + std::string(family.name) + ", case " + std::to_string(index) + " of seed " +
                 std::to_string(seed) + ", pattern " + instance.kind + "\n" + reference + pattern);

    Counts counts = countBoth(reference, pattern);
    ASSERT_TRUE(counts.read) << counts.error;
    if (!counts.complete) {
      ++skipped;
      continue;
    }
    ASSERT_GE(counts.automorphisms, 1) << "VF2 found no automorphism, not even the identity";
    ASSERT_EQ(counts.embeddings % counts.automorphisms, 0)
        << counts.embeddings << " embeddings are not a multiple of " << counts.automorphisms << " automorphisms";
    const std::int64_t expected = counts.embeddings / counts.automorphisms;
    if (instance.embeds) {
      ASSERT_GT(expected, 0) << "a pattern cut from the reference must occur in it";
    }
    nonZero += expected > 0;
    symmetric += counts.automorphisms > 1;
    largest = std::max(largest, expected);
    if (counts.quarn == expected) continue;

    ++failures;
    auto [smallReference, smallPattern] = shrink(referenceText, patternText);
    const std::string shrunkReference = smallReference.str("reference");
    const std::string shrunkPattern = smallPattern.str("pattern");
    Counts shrunk = countBoth(shrunkReference, shrunkPattern);
    std::string bruteForce = "not run (too large)";
    if (smallReference.nodeLabels.size() <= 16 && smallPattern.nodeLabels.size() <= 8) {
      FileManager files;
      auto r = readText(files, shrunkReference, false, "reference");
      auto p = readText(files, shrunkPattern, false, "pattern");
      bruteForce = std::to_string(bruteForceOccurrences(*r, *p));
    }
    ADD_FAILURE() << "quarn counts " << counts.quarn << ", VF2 " << counts.embeddings << " embeddings / "
                  << counts.automorphisms << " automorphisms = " << expected << "\nshrunk to:\n"
                  << shrunkReference << shrunkPattern << "where quarn counts " << shrunk.quarn << ", VF2 "
                  << shrunk.embeddings << " / " << shrunk.automorphisms << ", brute force " << bruteForce;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("[ vf2      ] %s: %lld cases (seed %llu), %lld skipped over VF2's limits, %lld with "
              "matches, %lld with symmetric patterns, largest count %lld, %.2f s\n",
              family.name, static_cast<long long>(cases), static_cast<unsigned long long>(seed),
              static_cast<long long>(skipped), static_cast<long long>(nonZero), static_cast<long long>(symmetric),
              static_cast<long long>(largest), seconds);
  // A generator that mostly overflows the limit would test little.
  EXPECT_LE(skipped, cases / 20 + 1);
}

INSTANTIATE_TEST_SUITE_P(Families, Vf2Differential, ::testing::Range(0, kFamilyCount),
                         [](const ::testing::TestParamInfo<int>& info) { return kFamilies[info.param].name; });

// The oracle itself, on instances small enough for the brute-force counter:
// VF2's embedding and automorphism counts as built here must be the ones the
// brute-force counter finds, reference self-loops and multi-label sets
// included.
TEST(Vf2Oracle, AgreesWithBruteForceOnSmallCases) {
  int withSelfLoops = 0;
  for (int round = 0; round < 300; ++round) {
    Random random = caseRandom(kDefaultSeed, -1, round);
    Shape reference = denseRandom(random, uniform(random, 1, 7), uniformReal(random, 0.2, 0.9));
    LabelPools pools{uniform(random, 1, 3), uniform(random, 1, 2), uniform(random, 0, 3), uniform(random, 1, 2), true};
    labelNodes(reference, random, pools.nodePool, pools.nodeMost);
    labelEdges(reference, random, pools.edgePool, pools.edgeMost, pools.edgeEmpty);
    if (chance(random, 0.6)) {
      addSelfLoops(reference, random, 0.5, pools.edgePool);
      ++withSelfLoops;
    }
    Shape pattern = chance(random, 0.5)
                        ? cutPattern(reference, random, {uniform(random, 1, 5)}, 0.5, 0.7)
                        : randomPattern(random, uniform(random, 1, 5), uniformReal(random, 0.2, 0.9), pools);
    const std::string referenceText = toText(shuffled(reference, random, false)).str("reference");
    const std::string patternText = toText(shuffled(pattern, random, true)).str("pattern");
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + referenceText + patternText);

    FileManager files;
    auto r = readText(files, referenceText, false, "reference");
    auto p = readText(files, patternText, false, "pattern");
    BoostGraph boostReference = toBoost(*r);
    BoostGraph boostPattern = toBoost(*p);
    Enumeration embeddings = vf2Embeddings(boostPattern, boostReference);
    Enumeration automorphisms = vf2Automorphisms(boostPattern);
    ASSERT_TRUE(embeddings.complete && automorphisms.complete);
    EXPECT_EQ(embeddings.count, bruteForceEmbeddings(*r, *p));
    EXPECT_EQ(automorphisms.count, bruteForceAutomorphisms(*p));
  }
  EXPECT_GT(withSelfLoops, 100);
}

}  // namespace
}  // namespace quarn::testing

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "search/symmetry.h"
#include "tests/support/brute_force.h"
#include "tests/support/test_graphs.h"

namespace quarn::testing {
namespace {

using Mapping = std::vector<int>;
using Mappings = std::vector<Mapping>;

// Graphs built directly: every node carries label 0, every edge label 0,
// unless a case says otherwise.
Graph plainGraph(int n, bool directed = false) {
  Graph graph(n, directed);
  for (LabelSet& labels : graph.nodeLabels) labels.insert(0);
  return graph;
}

Graph cycle(int n) {
  Graph graph = plainGraph(n);
  for (int i = 0; i < n; ++i) graph.storeEdge(i, (i + 1) % n, {0});
  return graph;
}

Graph clique(int n) {
  Graph graph = plainGraph(n);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) graph.storeEdge(i, j, {0});
  return graph;
}

// Node 0 is the centre.
Graph star(int leaves) {
  Graph graph = plainGraph(leaves + 1);
  for (int leaf = 1; leaf <= leaves; ++leaf) graph.storeEdge(0, leaf, {0});
  return graph;
}

Graph path(int n) {
  Graph graph = plainGraph(n);
  for (int i = 0; i + 1 < n; ++i) graph.storeEdge(i, i + 1, {0});
  return graph;
}

// Nodes are the 3-bit words; edges join words that differ in one bit.
Graph cube() {
  Graph graph = plainGraph(8);
  for (int v = 0; v < 8; ++v)
    for (int bit = 1; bit < 8; bit <<= 1)
      if (v < (v ^ bit)) graph.storeEdge(v, v ^ bit, {0});
  return graph;
}

// Outer 5-cycle 0..4, inner pentagram 5..9, spokes i - i+5.
Graph petersen() {
  Graph graph = plainGraph(10);
  for (int i = 0; i < 5; ++i) {
    graph.storeEdge(i, (i + 1) % 5, {0});
    graph.storeEdge(5 + i, 5 + (i + 2) % 5, {0});
    graph.storeEdge(i, i + 5, {0});
  }
  return graph;
}

// Copies of `part` side by side, without edges between them.
Graph disjointCopies(const Graph& part, int copies) {
  const int m = part.nodeCount;
  Graph graph(m * copies, part.directed);
  for (int c = 0; c < copies; ++c) {
    for (int v = 0; v < m; ++v) {
      graph.nodeLabels[c * m + v] = part.nodeLabels[v];
      for (const auto& entry : part.outEdges[v]) graph.storeEdge(c * m + v, c * m + entry.first, entry.second);
    }
  }
  return graph;
}

std::unique_ptr<bool[]> matrix(const std::vector<bool>& entries) {
  std::unique_ptr<bool[]> result(new bool[entries.size()]);
  std::copy(entries.begin(), entries.end(), result.get());
  return result;
}

std::vector<bool> allCompatible(const Graph& graph) {
  return std::vector<bool>(static_cast<std::size_t>(graph.nodeCount) * graph.nodeCount, true);
}

std::string show(const Mapping& mapping) {
  std::ostringstream out;
  out << "(";
  for (std::size_t i = 0; i < mapping.size(); ++i) out << (i ? "," : "") << mapping[i];
  out << ")";
  return out.str();
}

// Calls isomorphicExtensions on the partial mapping `start` (-1 where a node
// is unmapped) and checks that the mapping arrays come back untouched.
Mappings extensions(const Graph& graph, const Mapping& start, const std::vector<bool>& compatible) {
  const int n = graph.nodeCount;
  Mapping mapping = start;
  Mapping inverse(static_cast<std::size_t>(n), -1);
  int depth = 0;
  for (int v = 0; v < n; ++v) {
    if (mapping[v] < 0) continue;
    inverse[mapping[v]] = v;
    ++depth;
  }
  const Mapping inverseBefore = inverse;
  std::unique_ptr<bool[]> table = matrix(compatible);
  Mappings found;
  graph.isomorphicExtensions(mapping.data(), inverse.data(), found, table.get(), depth);
  EXPECT_EQ(mapping, start) << "mapping changed by the call";
  EXPECT_EQ(inverse, inverseBefore) << "inverseMapping changed by the call";
  return found;
}

Mappings extensions(const Graph& graph, const Mapping& start) {
  return extensions(graph, start, allCompatible(graph));
}

// Ordered pairs (a, b) and (c, d) agree: both edges with equal label sets,
// or both not edges.
bool samePair(const Graph& graph, int a, int b, int c, int d) {
  const LabelSet* first = graph.outEdges[a].find(b);
  const LabelSet* second = graph.outEdges[c].find(d);
  if (first == nullptr || second == nullptr) return first == second;
  return *first == *second;
}

bool isAutomorphism(const Graph& graph, const Mapping& sigma) {
  const int n = graph.nodeCount;
  if (static_cast<int>(sigma.size()) != n) return false;
  std::vector<char> hit(static_cast<std::size_t>(n), 0);
  for (int v : sigma) {
    if (v < 0 || v >= n || hit[v]) return false;
    hit[v] = 1;
  }
  for (int a = 0; a < n; ++a) {
    if (graph.nodeLabels[a] != graph.nodeLabels[sigma[a]]) return false;
    for (int b = 0; b < n; ++b)
      if (!samePair(graph, a, b, sigma[a], sigma[b])) return false;
  }
  return true;
}

// The automorphisms as the symmetry step collects them: one call per image
// of node 0, with the given compatibility matrix. Every array must be a true
// automorphism, and none may come twice.
Mappings groupByImageOfZero(const Graph& graph, const std::vector<bool>& compatible) {
  const int n = graph.nodeCount;
  Mappings all;
  for (int image = 0; image < n; ++image) {
    if (!compatible[static_cast<std::size_t>(image) * n]) continue;
    Mapping start(static_cast<std::size_t>(n), -1);
    start[0] = image;
    Mappings found = extensions(graph, start, compatible);
    for (const Mapping& sigma : found) {
      EXPECT_EQ(sigma[0], image);
      EXPECT_TRUE(isAutomorphism(graph, sigma)) << show(sigma) << " is not an automorphism";
    }
    all.insert(all.end(), found.begin(), found.end());
  }
  std::set<Mapping> distinct(all.begin(), all.end());
  EXPECT_EQ(distinct.size(), all.size()) << "an automorphism was appended twice";
  return all;
}

std::int64_t groupSize(const Graph& graph) {
  return static_cast<std::int64_t>(groupByImageOfZero(graph, sameProfileMatrix(graph)).size());
}

std::int64_t factorial(int k) {
  std::int64_t result = 1;
  for (int i = 2; i <= k; ++i) result *= i;
  return result;
}

// ---------------------------------------------------------------------------
// The function's own contract on small graphs.

TEST(IsomorphicExtensions, CompleteMappingIsCopiedAsItIs) {
  // Nothing is checked at full depth: even a mapping that is no automorphism
  // of the path is appended verbatim.
  Graph graph = path(3);
  EXPECT_EQ(extensions(graph, {1, 0, 2}), (Mappings{{1, 0, 2}}));
  EXPECT_EQ(extensions(graph, {2, 1, 0}), (Mappings{{2, 1, 0}}));
}

TEST(IsomorphicExtensions, OneNode) {
  EXPECT_EQ(extensions(plainGraph(1), {0}), (Mappings{{0}}));
}

TEST(IsomorphicExtensions, PathFromNodeZero) {
  Graph graph = path(3);
  EXPECT_EQ(extensions(graph, {0, -1, -1}), (Mappings{{0, 1, 2}}));
  EXPECT_EQ(extensions(graph, {2, -1, -1}), (Mappings{{2, 1, 0}}));
  EXPECT_EQ(extensions(graph, {1, -1, -1}), Mappings{});
}

TEST(IsomorphicExtensions, TriangleInDepthFirstOrder) {
  EXPECT_EQ(extensions(clique(3), {0, -1, -1}), (Mappings{{0, 1, 2}, {0, 2, 1}}));
}

TEST(IsomorphicExtensions, NodeLabelSetsMustBeEqual) {
  // Path 0 - 1 - 2 started at 1 -> 1: node 0 may go to 0 or, when node 2
  // carries node 0's labels exactly, to 2.
  Graph equal = path(3);
  EXPECT_EQ(extensions(equal, {-1, 1, -1}), (Mappings{{0, 1, 2}, {2, 1, 0}}));
  Graph superset = path(3);
  superset.nodeLabels[2] = {0, 1};
  EXPECT_EQ(extensions(superset, {-1, 1, -1}), (Mappings{{0, 1, 2}}));
  Graph subset = path(3);
  subset.nodeLabels[0] = {0, 1};
  EXPECT_EQ(extensions(subset, {-1, 1, -1}), (Mappings{{0, 1, 2}}));
}

TEST(IsomorphicExtensions, EdgeLabelSetsMustBeEqual) {
  struct Case {
    const char* name;
    LabelSet first;   // edge 0 - 1
    LabelSet second;  // edge 1 - 2
    Mappings expected;
  };
  const Case cases[] = {
      {"same labels", {0}, {0}, {{2, 1, 0}}},
      {"superset", {0}, {0, 1}, {}},
      {"subset", {0, 1}, {0}, {}},
      {"different", {0}, {1}, {}},
      {"both empty", {}, {}, {{2, 1, 0}}},
      {"one empty", {}, {0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph graph = plainGraph(3);
    graph.storeEdge(0, 1, c.first);
    graph.storeEdge(1, 2, c.second);
    EXPECT_EQ(extensions(graph, {2, -1, -1}), c.expected);
  }
}

TEST(IsomorphicExtensions, DirectionsAreComparedSeparately) {
  // Directed read: 0 -> 1 -> 2 reversed is 2 -> 1 -> 0, not the same graph.
  Graph chain = plainGraph(3, true);
  chain.storeEdge(0, 1, {0});
  chain.storeEdge(1, 2, {0});
  EXPECT_EQ(extensions(chain, {2, -1, -1}), Mappings{});
  EXPECT_EQ(extensions(chain, {0, -1, -1}), (Mappings{{0, 1, 2}}));

  // 0 -> 1 and 1 -> 0 with their own label sets: swapping the nodes swaps
  // the sets, which is an automorphism only when they are equal.
  for (bool sameSets : {true, false}) {
    SCOPED_TRACE(sameSets ? "equal sets" : "different sets");
    Graph twoWay = plainGraph(2, true);
    twoWay.storeEdge(0, 1, {0});
    twoWay.storeEdge(1, 0, {sameSets ? 0 : 1});
    EXPECT_EQ(extensions(twoWay, {1, -1}), sameSets ? (Mappings{{1, 0}}) : Mappings{});
  }

  // An edge one way only never matches an edge both ways.
  Graph mixed = plainGraph(3, true);
  mixed.storeEdge(0, 1, {0});
  mixed.storeEdge(1, 0, {0});
  mixed.storeEdge(1, 2, {0});
  EXPECT_EQ(extensions(mixed, {2, -1, -1}), Mappings{});
}

TEST(IsomorphicExtensions, IncompatiblePairsAndUsedNodesAreSkipped) {
  Graph triangle = clique(3);
  std::vector<bool> compatible = allCompatible(triangle);
  compatible[1 * 3 + 2] = false;  // node 1 may not go onto node 2
  EXPECT_EQ(extensions(triangle, {0, -1, -1}, compatible), (Mappings{{0, 1, 2}}));

  compatible = allCompatible(triangle);
  compatible[1 * 3 + 1] = false;  // node 1 may not stay
  EXPECT_EQ(extensions(triangle, {0, -1, -1}, compatible), (Mappings{{0, 2, 1}}));

  // Nodes 0 and 1 swapped on entry: node 2 has only itself left.
  EXPECT_EQ(extensions(triangle, {1, 0, -1}), (Mappings{{1, 0, 2}}));
}

TEST(IsomorphicExtensions, SelfLoopIsCompared) {
  // Edge 0 - 1 with a loop on node 0 only: the swap moves the loop.
  Graph oneLoop = plainGraph(2);
  oneLoop.storeEdge(0, 1, {0});
  oneLoop.storeEdge(0, 0, {0});
  EXPECT_EQ(extensions(oneLoop, {1, -1}), Mappings{});
  EXPECT_EQ(extensions(oneLoop, {0, -1}), (Mappings{{0, 1}}));

  struct Case {
    const char* name;
    LabelSet loop0;
    LabelSet loop1;
    Mappings swaps;
  };
  const Case cases[] = {
      {"equal loops", {0}, {0}, {{1, 0}}},
      {"different loop labels", {0}, {1}, {}},
      {"unlabelled loops", {}, {}, {{1, 0}}},
      {"unlabelled loop against labelled", {}, {0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph graph = plainGraph(2);
    graph.storeEdge(0, 1, {0});
    graph.storeEdge(0, 0, c.loop0);
    graph.storeEdge(1, 1, c.loop1);
    EXPECT_EQ(extensions(graph, {1, -1}), c.swaps);
  }

  // Isolated nodes, one with a loop: the loop still tells them apart.
  Graph isolated = plainGraph(2);
  isolated.storeEdge(1, 1, {0});
  EXPECT_EQ(extensions(isolated, {1, -1}), Mappings{});
  EXPECT_EQ(extensions(isolated, {0, -1}), (Mappings{{0, 1}}));
}

TEST(IsomorphicExtensions, UnlabelledEdgeIsAnEdge) {
  // Path 0 - 1 - 2 without edge labels, node 0 onto node 1: node 2 would
  // then have to go onto node 0 or 2, and an unlabelled edge must not stand
  // in for a missing one.
  Graph graph = plainGraph(3);
  graph.storeEdge(0, 1, {});
  graph.storeEdge(1, 2, {});
  EXPECT_EQ(extensions(graph, {1, -1, -1}), Mappings{});
  EXPECT_EQ(extensions(graph, {0, -1, -1}), (Mappings{{0, 1, 2}}));
  EXPECT_EQ(extensions(graph, {2, -1, -1}), (Mappings{{2, 1, 0}}));
}

TEST(IsomorphicExtensions, DisconnectedGraphsGetEveryAutomorphism) {
  // With the frontier empty, the smallest unmapped node takes every unused
  // compatible node in turn.
  Graph two = plainGraph(2);
  EXPECT_EQ(extensions(two, {0, -1}), (Mappings{{0, 1}}));
  EXPECT_EQ(extensions(two, {1, -1}), (Mappings{{1, 0}}));
  Graph three = plainGraph(3);
  EXPECT_EQ(extensions(three, {1, -1, -1}), (Mappings{{1, 0, 2}, {1, 2, 0}}));
  std::vector<bool> compatible = allCompatible(three);
  compatible[1 * 3 + 0] = false;
  EXPECT_EQ(extensions(three, {1, -1, -1}, compatible), (Mappings{{1, 2, 0}}));

  // Edge 0 - 1 and edge 2 - 3: node 0 onto node 2 carries node 1 along to
  // node 3; node 2 then starts the second part on node 0 or node 1.
  Graph edges = plainGraph(4);
  edges.storeEdge(0, 1, {0});
  edges.storeEdge(2, 3, {0});
  EXPECT_EQ(extensions(edges, {2, -1, -1, -1}), (Mappings{{2, 3, 0, 1}, {2, 3, 1, 0}}));
}

// ---------------------------------------------------------------------------
// Group sizes of graphs whose groups are known.

TEST(AutomorphismGroup, KnownGroups) {
  struct Case {
    std::string name;
    Graph graph;
    std::int64_t size;
  };
  std::vector<Case> cases;
  for (int n = 3; n <= 10; ++n) cases.push_back({"cycle " + std::to_string(n), cycle(n), 2 * n});
  for (int n = 1; n <= 6; ++n) cases.push_back({"clique " + std::to_string(n), clique(n), factorial(n)});
  for (int k = 2; k <= 6; ++k) cases.push_back({"star " + std::to_string(k), star(k), factorial(k)});
  for (int n = 2; n <= 7; ++n) cases.push_back({"path " + std::to_string(n), path(n), 2});
  cases.push_back({"cube", cube(), 48});
  cases.push_back({"petersen", petersen(), 120});
  cases.push_back({"two triangles", disjointCopies(clique(3), 2), 72});
  cases.push_back({"three edges", disjointCopies(path(2), 3), 48});
  cases.push_back({"two squares", disjointCopies(cycle(4), 2), 128});
  cases.push_back({"three isolated nodes", plainGraph(3), 6});
  {
    Graph g = plainGraph(4);  // triangle 0 1 2 and node 3 alone
    g.storeEdge(0, 1, {0});
    g.storeEdge(1, 2, {0});
    g.storeEdge(0, 2, {0});
    cases.push_back({"triangle and isolated node", g, 6});
  }
  {
    Graph g = plainGraph(4);  // isolated node 0 first, triangle 1 2 3
    g.storeEdge(1, 2, {0});
    g.storeEdge(2, 3, {0});
    g.storeEdge(1, 3, {0});
    cases.push_back({"isolated node and triangle", g, 6});
  }
  {
    Graph g = plainGraph(5);  // three isolated nodes, one with another label
    g.nodeLabels[1] = {1};
    g.storeEdge(3, 4, {0});
    cases.push_back({"isolated nodes and an edge, labelled", g, 2 * 2});
  }
  {
    Graph g = cycle(6);  // one node labelled apart: only the mirror through it
    g.nodeLabels[2] = {1};
    cases.push_back({"cycle 6, one node labelled", g, 2});
  }
  {
    Graph g = plainGraph(6);  // edge labels alternate: rotations by two, mirrors
    for (int i = 0; i < 6; ++i) g.storeEdge(i, (i + 1) % 6, {i % 2});
    cases.push_back({"cycle 6, alternating edge labels", g, 6});
  }
  {
    Graph g = plainGraph(6);  // one edge labelled apart
    for (int i = 0; i < 6; ++i) g.storeEdge(i, (i + 1) % 6, {i == 0 ? 1 : 0});
    cases.push_back({"cycle 6, one edge labelled", g, 2});
  }
  {
    Graph g = clique(5);  // nodes 0 and 1 labelled apart: 2! x 3!
    g.nodeLabels[0] = {1};
    g.nodeLabels[1] = {1};
    cases.push_back({"clique 5, two nodes labelled", g, 12});
  }
  {
    Graph g = petersen();  // spokes labelled apart: the stabiliser of a perfect matching
    for (int i = 0; i < 5; ++i) g.storeEdge(i, i + 5, {1});
    // Aut(petersen) acts on its six perfect matchings transitively.
    cases.push_back({"petersen, spokes labelled", g, 20});
  }
  {
    Graph g = plainGraph(5, true);  // directed cycle: rotations only
    for (int i = 0; i < 5; ++i) g.storeEdge(i, (i + 1) % 5, {0});
    cases.push_back({"directed cycle 5", g, 5});
  }
  {
    Graph g = plainGraph(4, true);  // directed star, edges out of the centre
    for (int leaf = 1; leaf < 4; ++leaf) g.storeEdge(0, leaf, {0});
    cases.push_back({"directed star 3", g, 6});
  }
  {
    Graph g = plainGraph(5);  // unlabelled edges: still the 4-cycle's group
    for (int i = 0; i < 4; ++i) g.storeEdge(i, (i + 1) % 4, {});
    g.storeEdge(0, 4, {});
    cases.push_back({"unlabelled square with a pendant", g, 2});
  }
  {
    Graph g = cycle(4);  // loops on two opposite corners
    g.storeEdge(0, 0, {0});
    g.storeEdge(2, 2, {0});
    cases.push_back({"square, loops on 0 and 2", g, 4});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(groupSize(c.graph), c.size);
    // sameProfile only spares work: with every pair allowed the group is the same.
    EXPECT_EQ(static_cast<std::int64_t>(groupByImageOfZero(c.graph, allCompatible(c.graph)).size()), c.size);
  }
}

// ---------------------------------------------------------------------------
// Random graphs against the brute-force counter.

std::vector<int> randomPermutation(int n, std::mt19937_64& random) {
  std::vector<int> permutation(static_cast<std::size_t>(n));
  std::iota(permutation.begin(), permutation.end(), 0);
  std::shuffle(permutation.begin(), permutation.end(), random);
  return permutation;
}

// Unions of cliques, cycles, stars, paths and isolated nodes, often in
// several identical copies, uniformly or sparsely labelled and shuffled:
// graphs with large groups, which plain random graphs rarely have.
GraphText symmetricGraph(std::mt19937_64& random, int maxNodes) {
  GraphText graph;
  const bool unlabelled = random() % 3 == 0;
  const int nodeLabelPool = 1 + static_cast<int>(random() % 2);
  auto nodeLabel = [&]() { return "L" + std::to_string(random() % nodeLabelPool); };
  auto edgeLabel = [&]() { return unlabelled ? std::string() : (random() % 4 == 0 ? "e1" : "e0"); };
  while (static_cast<int>(graph.nodeLabels.size()) < maxNodes) {
    const int room = maxNodes - static_cast<int>(graph.nodeLabels.size());
    const int shape = static_cast<int>(random() % 5);
    const int size = std::min(room, shape == 4 ? 1 : 2 + static_cast<int>(random() % 4));
    const int copies = std::max(1, std::min(room / std::max(size, 1), 1 + static_cast<int>(random() % 3)));
    const std::string label = nodeLabel();
    const std::string edge = edgeLabel();
    for (int c = 0; c < copies; ++c) {
      const int base = static_cast<int>(graph.nodeLabels.size());
      for (int i = 0; i < size; ++i) graph.addNode(label);
      for (int i = 0; i < size; ++i) {
        for (int j = i + 1; j < size; ++j) {
          bool join = shape == 0                                         // clique
                      || (shape == 1 && (j == i + 1 || (i == 0 && j == size - 1 && size > 2)))  // cycle
                      || (shape == 2 && i == 0)                          // star
                      || (shape == 3 && j == i + 1);                     // path
          if (join) graph.addEdge(base + i, base + j, edge);
        }
      }
    }
    if (random() % 3 == 0) break;
  }
  // Now and then a stray edge or loop breaks part of the symmetry.
  const int n = static_cast<int>(graph.nodeLabels.size());
  if (n > 1 && random() % 4 == 0) {
    int s = static_cast<int>(random() % n);
    int t = static_cast<int>(random() % n);
    bool present = false;
    for (const GraphText::Edge& e : graph.edges)
      present = present || (e.source == s && e.target == t) || (e.source == t && e.target == s);
    if (!present) graph.addEdge(s, t, edgeLabel());
  }
  return renumbered(graph, randomPermutation(n, random), random);
}

// A random graph read as directed: orientations come from the renumbering,
// and some pairs get the reverse edge too, with a label set of its own.
GraphText randomDirectedGraph(std::mt19937_64& random, const RandomGraphOptions& options) {
  GraphText graph = renumbered(randomGraph(random, options), randomPermutation(options.nodes, random), random);
  const std::size_t lines = graph.edges.size();
  for (std::size_t i = 0; i < lines; ++i) {
    const GraphText::Edge edge = graph.edges[i];
    if (edge.source == edge.target || random() % 3 != 0) continue;
    graph.addEdge(edge.target, edge.source, random() % 2 == 0 ? edge.labels : std::string("e1"));
  }
  return graph;
}

TEST(AutomorphismGroup, MatchesBruteForceOnRandomGraphs) {
  std::mt19937_64 random(0xa170);
  int nonTrivial = 0;
  int disconnected = 0;
  for (int round = 0; round < 1000; ++round) {
    const int family = round % 4;
    const bool directed = family == 2;
    GraphText text;
    if (family == 3) {
      text = symmetricGraph(random, 2 + static_cast<int>(random() % 7));
    } else {
      RandomGraphOptions options;
      options.nodes = 1 + static_cast<int>(random() % 7);
      options.edgeProbability = 0.1 + 0.15 * static_cast<double>(random() % 6);
      options.nodeLabelCount = 1 + static_cast<int>(random() % 2);
      options.maxNodeLabels = 1 + static_cast<int>(random() % 2);
      options.edgeLabelCount = static_cast<int>(random() % 3);
      options.maxEdgeLabels = 1 + static_cast<int>(random() % 2);
      options.unlabelledEdges = random() % 2 == 0;
      options.selfLoops = random() % 3 == 0;
      text = directed ? randomDirectedGraph(random, options) : randomGraph(random, options);
    }
    FileManager files;
    auto graph = readText(files, text.str("graph"), directed);
    SCOPED_TRACE("round " + std::to_string(round) + (directed ? " (directed)\n" : "\n") + text.str("graph"));
    const std::int64_t expected = bruteForceAutomorphisms(*graph);
    ASSERT_EQ(groupSize(*graph), expected);
    ASSERT_EQ(static_cast<std::int64_t>(groupByImageOfZero(*graph, allCompatible(*graph)).size()), expected);
    nonTrivial += expected > 1;
    // A graph with an isolated node or fewer edges than a tree needs is
    // disconnected.
    disconnected += static_cast<int>(text.edges.size()) + 1 < graph->nodeCount;
  }
  EXPECT_GT(nonTrivial, 400);
  EXPECT_GT(disconnected, 150);
}

}  // namespace
}  // namespace quarn::testing

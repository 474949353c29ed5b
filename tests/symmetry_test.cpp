#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "search/symmetry.h"
#include "tests/support/brute_force.h"
#include "tests/support/test_graphs.h"

namespace quarn::testing {
namespace {

std::string show(const SymmetryConditions& conditions) {
  std::ostringstream out;
  for (std::size_t y = 0; y < conditions.size(); ++y) {
    out << y << ":[";
    for (std::size_t i = 0; i < conditions[y].size(); ++i) out << (i ? "," : "") << conditions[y][i];
    out << "] ";
  }
  return out.str();
}

// The form the search relies on: every list ascending, without repeats, and
// holding only smaller nodes.
void expectWellFormed(const SymmetryConditions& conditions) {
  for (std::size_t y = 0; y < conditions.size(); ++y) {
    const std::vector<int>& list = conditions[y];
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_GE(list[i], 0);
      EXPECT_LT(list[i], static_cast<int>(y));
      if (i > 0) {
        EXPECT_LT(list[i - 1], list[i]);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Hand cases, read through the reader as a user's file would be.

TEST(SymmetryConditions, HandCases) {
  struct Case {
    const char* name;
    const char* text;
    bool directed;
    SymmetryConditions expected;
  };
  const Case cases[] = {
      {"labels leave only the identity", "p\n3\nA\nB\nC\n2\n0 1 x\n1 2 x\n", false, {{}, {}, {}}},
      {"directed path: only the identity", "p\n3\nA\nA\nA\n2\n0 1 x\n1 2 x\n", true, {{}, {}, {}}},
      {"path 0-1-2", "p\n3\nA\nA\nA\n2\n0 1 x\n1 2 x\n", false, {{}, {}, {0}}},
      {"path 0-1-2 without edge labels", "p\n3\nA\nA\nA\n2\n0 1\n1 2\n", false, {{}, {}, {0}}},
      {"path 1-0-2, centre first", "p\n3\nA\nA\nA\n2\n1 0 x\n0 2 x\n", false, {{}, {}, {1}}},
      {"triangle", "p\n3\nA\nA\nA\n3\n0 1 x\n1 2 x\n0 2 x\n", false, {{}, {0}, {0, 1}}},
      {"star, centre 0", "p\n4\nA\nA\nA\nA\n3\n0 1 x\n0 2 x\n0 3 x\n", false, {{}, {}, {1}, {1, 2}}},
      {"star, centre 3", "p\n4\nA\nA\nA\nA\n3\n3 0 x\n3 1 x\n3 2 x\n", false, {{}, {0}, {0, 1}, {}}},
      {"square", "p\n4\nA\nA\nA\nA\n4\n0 1 x\n1 2 x\n2 3 x\n3 0 x\n", false, {{}, {0}, {0}, {0, 1}}},
      {"two isolated nodes", "p\n2\nA\nA\n0\n", false, {{}, {0}}},
      {"two isolated nodes, labelled apart", "p\n2\nA\nB\n0\n", false, {{}, {}}},
      {"two disjoint edges", "p\n4\nA\nA\nA\nA\n2\n0 1 x\n2 3 x\n", false, {{}, {0}, {0}, {0, 2}}},
      {"edge and an isolated node", "p\n3\nA\nA\nA\n1\n1 2 x\n", false, {{}, {}, {1}}},
      {"path with a loop at one end", "p\n3\nA\nA\nA\n3\n0 1 x\n1 2 x\n0 0 x\n", false, {{}, {}, {}}},
      {"path with equal loops at both ends", "p\n3\nA\nA\nA\n4\n0 1 x\n1 2 x\n0 0 x\n2 2 x\n", false,
       {{}, {}, {0}}},
      {"path with different loops at the ends", "p\n3\nA\nA\nA\n4\n0 1 x\n1 2 x\n0 0 x\n2 2 y\n", false,
       {{}, {}, {}}},
      // Rotations keep the cycle but move the loop labelled y onto one labelled x.
      {"directed triangle with loops x, x, y", "p\n3\nA\nA\nA\n6\n0 1 z\n1 2 z\n2 0 z\n0 0 x\n1 1 x\n2 2 y\n", true,
       {{}, {}, {}}},
      {"directed triangle with equal loops", "p\n3\nA\nA\nA\n6\n0 1 z\n1 2 z\n2 0 z\n0 0 x\n1 1 x\n2 2 x\n", true,
       {{}, {0}, {0}}},
      {"two-way pair with equal sets", "p\n2\nA\nA\n2\n0 1 x\n1 0 x\n", true, {{}, {0}}},
      {"two-way pair with different sets", "p\n2\nA\nA\n2\n0 1 x\n1 0 y\n", true, {{}, {}}},
      {"one node", "p\n1\nA\n0\n", false, {{}}},
      {"no nodes", "p\n0\n0\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "\n" + c.text);
    FileManager files;
    auto pattern = readText(files, c.text, c.directed);
    SymmetryConditions orbitwise = computeSymmetryConditions(*pattern);
    SymmetryConditions enumerated = symmetryConditionsByEnumeration(*pattern);
    EXPECT_EQ(orbitwise, c.expected) << show(orbitwise);
    EXPECT_EQ(enumerated, c.expected) << show(enumerated);
  }
}

// ---------------------------------------------------------------------------
// Random patterns.

std::vector<int> randomPermutation(int n, std::mt19937_64& random) {
  std::vector<int> permutation(static_cast<std::size_t>(n));
  std::iota(permutation.begin(), permutation.end(), 0);
  std::shuffle(permutation.begin(), permutation.end(), random);
  return permutation;
}

// Unions of cliques, cycles, stars, paths and isolated nodes, often in
// several identical copies, shuffled; now and then a stray edge, a loop or
// a second label breaks part of the symmetry.
GraphText symmetricPattern(std::mt19937_64& random, int maxNodes) {
  GraphText graph;
  const bool unlabelled = random() % 3 == 0;
  auto edgeLabel = [&]() { return unlabelled ? std::string() : (random() % 5 == 0 ? "e1" : "e0"); };
  while (static_cast<int>(graph.nodeLabels.size()) < maxNodes) {
    const int room = maxNodes - static_cast<int>(graph.nodeLabels.size());
    const int shape = static_cast<int>(random() % 5);
    const int size = std::min(room, shape == 4 ? 1 : 2 + static_cast<int>(random() % 4));
    const int copies = std::max(1, std::min(room / size, 1 + static_cast<int>(random() % 3)));
    const std::string label = random() % 4 == 0 ? "B" : "A";
    const std::string edge = edgeLabel();
    for (int c = 0; c < copies; ++c) {
      const int base = static_cast<int>(graph.nodeLabels.size());
      for (int i = 0; i < size; ++i) graph.addNode(label);
      for (int i = 0; i < size; ++i)
        for (int j = i + 1; j < size; ++j)
          if (shape == 0 || (shape == 1 && (j == i + 1 || (i == 0 && j == size - 1 && size > 2))) ||
              (shape == 2 && i == 0) || (shape == 3 && j == i + 1))
            graph.addEdge(base + i, base + j, edge);
    }
    if (random() % 3 == 0) break;
  }
  const int n = static_cast<int>(graph.nodeLabels.size());
  if (random() % 4 == 0) {
    const int s = static_cast<int>(random() % n);
    const int t = static_cast<int>(random() % n);
    bool present = false;
    for (const GraphText::Edge& e : graph.edges)
      present = present || (e.source == s && e.target == t) || (e.source == t && e.target == s);
    if (!present) graph.addEdge(s, t, edgeLabel());
  }
  return renumbered(graph, randomPermutation(n, random), random);
}

GraphText randomPattern(std::mt19937_64& random, int round) {
  if (round % 2 == 1) return symmetricPattern(random, 1 + static_cast<int>(random() % 8));
  RandomGraphOptions options;
  options.nodes = 1 + static_cast<int>(random() % 7);
  options.edgeProbability = 0.15 + 0.15 * static_cast<double>(random() % 6);
  options.nodeLabelCount = 1 + static_cast<int>(random() % 2);
  options.maxNodeLabels = 1 + static_cast<int>(random() % 2);
  options.edgeLabelCount = static_cast<int>(random() % 3);
  options.maxEdgeLabels = 1 + static_cast<int>(random() % 2);
  options.unlabelledEdges = random() % 2 == 0;
  options.selfLoops = random() % 4 == 0;
  return randomGraph(random, options);
}

// Orbit by orbit, without any list of automorphisms, against the reference
// method that collects them all.
TEST(SymmetryConditions, OrbitwiseMatchesEnumeration) {
  std::mt19937_64 random(0x5e7);
  int withConditions = 0;
  for (int round = 0; round < 1000; ++round) {
    const GraphText text = randomPattern(random, round);
    const bool directed = round % 5 == 4;
    FileManager files;
    auto pattern = readText(files, text.str("pattern"), directed);
    SCOPED_TRACE("round " + std::to_string(round) + (directed ? " (directed)\n" : "\n") + text.str("pattern"));
    SymmetryConditions orbitwise = computeSymmetryConditions(*pattern);
    SymmetryConditions enumerated = symmetryConditionsByEnumeration(*pattern);
    ASSERT_EQ(orbitwise, enumerated) << "orbitwise   " << show(orbitwise) << "\nenumerated  " << show(enumerated);
    expectWellFormed(orbitwise);
    bool any = false;
    for (const std::vector<int>& list : orbitwise) any = any || !list.empty();
    withConditions += any;
  }
  EXPECT_GT(withConditions, 450);
}

// The lists are a chain of orbits: x's orbit under the automorphisms that
// fix every node below x is x together with the y whose list holds x. By
// the orbit-stabiliser theorem the product of the orbit sizes is the order
// of the group, which a brute-force count gives independently.
TEST(SymmetryConditions, OrbitSizesMultiplyToGroupOrder) {
  std::mt19937_64 random(0x0b17);
  for (int round = 0; round < 800; ++round) {
    const GraphText text = randomPattern(random, round);
    const bool directed = round % 5 == 4;
    FileManager files;
    auto pattern = readText(files, text.str("pattern"), directed);
    SCOPED_TRACE("round " + std::to_string(round) + (directed ? " (directed)\n" : "\n") + text.str("pattern"));
    SymmetryConditions conditions = computeSymmetryConditions(*pattern);
    std::vector<std::int64_t> orbitSize(static_cast<std::size_t>(pattern->nodeCount), 1);
    for (const std::vector<int>& list : conditions)
      for (int x : list) ++orbitSize[x];
    std::int64_t product = 1;
    for (std::int64_t size : orbitSize) product *= size;
    ASSERT_EQ(product, bruteForceAutomorphisms(*pattern)) << show(conditions);
  }
}

// What makes the counts right: of the |Aut| embeddings that differ by an
// automorphism of the pattern, exactly one satisfies every condition, so the
// embeddings that keep the conditions number embeddings / |Aut|. The same
// holds for the conditions computed with the nodes ranked in any order.
TEST(SymmetryConditions, KeepOneEmbeddingPerOccurrence) {
  std::mt19937_64 random(0xc0de);
  int nonZero = 0;
  for (int round = 0; round < 500; ++round) {
    GraphText patternText = randomPattern(random, round);
    if (patternText.nodeLabels.size() > 6) {
      // Keep the brute force small: the first six nodes and their edges.
      patternText.nodeLabels.resize(6);
      std::vector<GraphText::Edge> kept;
      for (const GraphText::Edge& e : patternText.edges)
        if (e.source < 6 && e.target < 6) kept.push_back(e);
      patternText.edges = kept;
    }
    RandomGraphOptions options;
    options.nodes = static_cast<int>(patternText.nodeLabels.size()) + static_cast<int>(random() % 4);
    options.edgeProbability = 0.4 + 0.1 * static_cast<double>(random() % 5);
    options.nodeLabelCount = 2;
    options.maxNodeLabels = 2;
    options.edgeLabelCount = 2;
    options.maxEdgeLabels = 2;
    options.unlabelledEdges = random() % 3 == 0;
    options.selfLoops = random() % 2 == 0;
    GraphText referenceText = randomGraph(random, options);
    // The symmetric patterns label their nodes A and B: give reference nodes
    // these labels too, so that matches exist.
    for (std::string& labels : referenceText.nodeLabels) {
      if (random() % 3 != 0) labels += ",A";
      if (random() % 3 == 0) labels += ",B";
    }

    const bool directed = round % 5 == 4;
    FileManager files;
    auto reference = readText(files, referenceText.str("reference"), directed);
    auto pattern = readText(files, patternText.str("pattern"), directed);
    SCOPED_TRACE("round " + std::to_string(round) + (directed ? " (directed)\n" : "\n") +
                 referenceText.str("reference") + patternText.str("pattern"));
    SymmetryConditions conditions = computeSymmetryConditions(*pattern);
    std::vector<int> order(static_cast<std::size_t>(pattern->nodeCount));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    SymmetryConditions ranked = computeSymmetryConditions(*pattern, order);
    auto keepsAll = [](const SymmetryConditions& lists, const std::vector<int>& image) {
      for (std::size_t y = 0; y < lists.size(); ++y)
        for (int x : lists[y])
          if (image[x] >= image[y]) return false;
      return true;
    };
    std::int64_t all = 0;
    std::int64_t kept = 0;
    std::int64_t keptRanked = 0;
    forEachEmbedding(*reference, *pattern, [&](const std::vector<int>& image) {
      ++all;
      kept += keepsAll(conditions, image);
      keptRanked += keepsAll(ranked, image);
    });
    const std::int64_t group = bruteForceAutomorphisms(*pattern);
    ASSERT_EQ(all % group, 0);
    ASSERT_EQ(kept, all / group) << show(conditions) << "\n|Aut| = " << group;
    ASSERT_EQ(keptRanked, all / group) << "ranked by order " << ::testing::PrintToString(order) << ": "
                                       << show(ranked) << "\n|Aut| = " << group;
    nonZero += kept > 0;
  }
  EXPECT_GT(nonZero, 150);
}

}  // namespace
}  // namespace quarn::testing

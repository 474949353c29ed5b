#include <gtest/gtest.h>

#include "tests/support/brute_force.h"
#include "tests/support/test_graphs.h"

namespace quarn::testing {
namespace {

// Counts on seeded random small instances against the brute-force counter;
// the failing instance is printed in full.
TEST(SearchRandom, MatchesBruteForceOccurrences) {
  std::mt19937_64 random(0x5eed);
  int nonZero = 0;
  int automorphic = 0;
  for (int round = 0; round < 600; ++round) {
    RandomGraphOptions referenceOptions;
    referenceOptions.nodes = 5 + static_cast<int>(random() % 5);
    referenceOptions.edgeProbability = 0.3 + 0.1 * static_cast<double>(random() % 5);
    referenceOptions.nodeLabelCount = 1 + static_cast<int>(random() % 3);
    referenceOptions.maxNodeLabels = 1 + static_cast<int>(random() % 2);
    referenceOptions.edgeLabelCount = static_cast<int>(random() % 3);
    referenceOptions.maxEdgeLabels = 1 + static_cast<int>(random() % 2);
    referenceOptions.unlabelledEdges = random() % 2 == 0;
    referenceOptions.selfLoops = random() % 3 == 0;
    RandomGraphOptions patternOptions = referenceOptions;
    patternOptions.nodes = 1 + static_cast<int>(random() % 5);
    patternOptions.maxNodeLabels = 1;
    patternOptions.maxEdgeLabels = 1;
    patternOptions.selfLoops = false;
    patternOptions.edgeProbability = 0.3 + 0.15 * static_cast<double>(random() % 5);
    GraphText referenceText = randomGraph(random, referenceOptions);
    GraphText patternText = randomGraph(random, patternOptions);
    // Every third round reads both graphs as directed, with edges turned at
    // random and some pairs linked both ways with their own labels.
    const bool directed = round % 3 == 2;
    if (directed) {
      for (GraphText* text : {&referenceText, &patternText}) {
        std::vector<GraphText::Edge> extra;
        for (GraphText::Edge& edge : text->edges) {
          if (random() % 2 == 0) std::swap(edge.source, edge.target);
          if (edge.source != edge.target && random() % 4 == 0)
            extra.push_back({edge.target, edge.source, random() % 2 == 0 ? edge.labels : std::string()});
        }
        text->edges.insert(text->edges.end(), extra.begin(), extra.end());
      }
    }

    FileManager files;
    auto reference = readText(files, referenceText.str("reference"), directed);
    auto pattern = readText(files, patternText.str("pattern"), directed);
    SCOPED_TRACE("round " + std::to_string(round) + (directed ? " (directed)" : "") + "\n" + referenceText.str("reference") + patternText.str("pattern"));
    std::int64_t expected = bruteForceOccurrences(*reference, *pattern);
    ASSERT_EQ(countMatches(*reference, *pattern), expected);
    nonZero += expected > 0;
    automorphic += bruteForceAutomorphisms(*pattern) > 1;
  }
  // The generator must exercise the interesting paths, not only empty counts.
  EXPECT_GT(nonZero, 200);
  EXPECT_GT(automorphic, 100);
}

}  // namespace
}  // namespace quarn::testing

namespace quarn::testing {
namespace {

// Dense references of 65 to 140 nodes: the search then works on bit rows
// of several words, with candidates on both sides of every word boundary.
TEST(SearchRandom, DenseReferencesSpanningSeveralWords) {
  std::mt19937_64 random(0xde75e);
  int nonZero = 0;
  for (int round = 0; round < 40; ++round) {
    RandomGraphOptions referenceOptions;
    referenceOptions.nodes = 65 + static_cast<int>(random() % 76);
    referenceOptions.edgeProbability = 0.3 + 0.05 * static_cast<double>(random() % 5);
    referenceOptions.nodeLabelCount = 1 + static_cast<int>(random() % 2);
    referenceOptions.edgeLabelCount = static_cast<int>(random() % 3);
    referenceOptions.unlabelledEdges = random() % 2 == 0;
    referenceOptions.selfLoops = random() % 4 == 0;
    RandomGraphOptions patternOptions = referenceOptions;
    patternOptions.nodes = 2 + static_cast<int>(random() % 2);
    patternOptions.edgeProbability = 0.7;
    patternOptions.selfLoops = false;
    GraphText referenceText = randomGraph(random, referenceOptions);
    GraphText patternText = randomGraph(random, patternOptions);

    FileManager files;
    auto reference = readText(files, referenceText.str("reference"));
    auto pattern = readText(files, patternText.str("pattern"));
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + patternText.str("pattern"));
    const std::int64_t expected = bruteForceOccurrences(*reference, *pattern);
    ASSERT_EQ(countMatches(*reference, *pattern), expected);
    nonZero += expected > 0;
  }
  EXPECT_GT(nonZero, 20);
}

// Row lengths from one word to beyond the lengths the search specialises
// for (eight words): 64 to 530 reference nodes.
TEST(SearchRandom, DenseReferencesOfEveryRowLength) {
  std::mt19937_64 random(0x1e7678);
  const int nodeCounts[] = {40, 64, 100, 180, 250, 300, 400, 450, 512, 530};
  for (int nodes : nodeCounts) {
    for (int round = 0; round < 3; ++round) {
      RandomGraphOptions referenceOptions;
      referenceOptions.nodes = nodes;
      referenceOptions.edgeProbability = 0.35;
      referenceOptions.nodeLabelCount = 2;
      referenceOptions.edgeLabelCount = static_cast<int>(random() % 2);
      referenceOptions.unlabelledEdges = true;
      RandomGraphOptions patternOptions = referenceOptions;
      // Three nodes where brute force stays quick, two beyond.
      patternOptions.nodes = nodes <= 300 ? 3 : 2;
      patternOptions.edgeProbability = 0.8;
      GraphText referenceText = randomGraph(random, referenceOptions);
      GraphText patternText = randomGraph(random, patternOptions);

      FileManager files;
      auto reference = readText(files, referenceText.str("reference"));
      auto pattern = readText(files, patternText.str("pattern"));
      SCOPED_TRACE(std::to_string(nodes) + " nodes, round " + std::to_string(round) + "\n" +
                   patternText.str("pattern"));
      ASSERT_EQ(countMatches(*reference, *pattern), bruteForceOccurrences(*reference, *pattern));
    }
  }
}

}  // namespace
}  // namespace quarn::testing

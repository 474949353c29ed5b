#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include "search/occurrences.h"
#include "search/reference_index.h"
#include "tests/support/brute_force.h"
#include "tests/support/test_graphs.h"

namespace quarn::testing {
namespace {

// A copy of `graph` whose maps were filled entry by entry, last node first,
// as a library user builds a graph: each list then lies in an array of its
// own, not in the one array a read leaves them in.
Graph rebuiltEntryByEntry(const Graph& graph) {
  Graph rebuilt;
  rebuilt.directed = graph.directed;
  rebuilt.nodeCount = graph.nodeCount;
  rebuilt.nodeLabels = graph.nodeLabels;
  rebuilt.outEdges.resize(graph.outEdges.size());
  rebuilt.inEdges.resize(graph.inEdges.size());
  for (int v = graph.nodeCount - 1; v >= 0; --v) {
    for (const auto& entry : graph.outEdges[v]) rebuilt.outEdges[v].assign(entry.first, entry.second);
    for (const auto& entry : graph.inEdges[v]) rebuilt.inEdges[v].assign(entry.first, entry.second);
  }
  return rebuilt;
}

// Counts on seeded random small instances against the brute-force counter,
// on the reference as read and as built entry by entry; the failing
// instance is printed in full.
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
    Graph rebuilt = rebuiltEntryByEntry(*reference);
    ASSERT_EQ(countMatches(rebuilt, *pattern), expected) << "built entry by entry";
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
    Graph rebuilt = rebuiltEntryByEntry(*reference);
    ASSERT_EQ(countMatches(rebuilt, *pattern), expected) << "built entry by entry";
    nonZero += expected > 0;
  }
  EXPECT_GT(nonZero, 20);
}

class Tally : public MatchListener {
 public:
  void match(int, int*, int*) override { ++matchCount; }
};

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
      const std::int64_t expected = bruteForceOccurrences(*reference, *pattern);
      ASSERT_EQ(countMatches(*reference, *pattern), expected);
      // A listener that sees every match walks each state's candidates one
      // by one, where counting alone counts the last ones at once.
      Tally tally;
      countOccurrences(*reference, *pattern, tally);
      ASSERT_EQ(tally.matchCount, expected) << "listing every match";
    }
  }
}

// Dense references of 129 to 512 nodes, whose rows are three to eight
// words long; where the processor narrows four words at once, the search
// takes those four as one (rows of three words are padded to four), and
// must count what it counts the portable way. The patterns are
// dense too, so that most placements narrow many rows and many fail:
// those that occur many times, counted alone, and those that do not
// occur, whose searches fail everywhere. The smaller counts are listed
// too, match by match.
TEST(SearchRandom, WideRowsCountAsPortableRows) {
  if (!ReferenceIndex::processorHasWideRows()) GTEST_SKIP() << "this processor has no wide rows to compare";
  struct Restore {
    ~Restore() { ReferenceIndex::allowWideRows(true); }
  } restore;
  ReferenceIndex::allowWideRows(false);
  ASSERT_EQ(ReferenceIndex::rowWordsFor(150), 3);
  ReferenceIndex::allowWideRows(true);
  ASSERT_EQ(ReferenceIndex::rowWordsFor(150), 4);
  ASSERT_EQ(ReferenceIndex::rowWordsFor(300), 5) << "only rows of three words are padded";
  std::mt19937_64 random(0x4a1de);
  int nonZero = 0;
  int zero = 0;
  for (int round = 0; round < 60; ++round) {
    // Every third round on 257 to 512 nodes (five to eight words), with
    // more labels for counts of the same order.
    const bool longRows = round % 3 == 2;
    RandomGraphOptions referenceOptions;
    referenceOptions.nodes = longRows ? 257 + static_cast<int>(random() % 256) : 129 + static_cast<int>(random() % 128);
    referenceOptions.edgeProbability = 0.25 + 0.05 * static_cast<double>(random() % 5);
    referenceOptions.nodeLabelCount = (longRows ? 4 : 3) + static_cast<int>(random() % 3);
    referenceOptions.edgeLabelCount = static_cast<int>(random() % 2);
    referenceOptions.unlabelledEdges = true;
    RandomGraphOptions patternOptions = referenceOptions;
    patternOptions.nodes = 7 + static_cast<int>(random() % 6);
    patternOptions.edgeProbability = 0.7 + 0.05 * static_cast<double>(random() % 5);
    const std::string referenceText = randomGraph(random, referenceOptions).str("reference");
    const std::string patternText = randomGraph(random, patternOptions).str("pattern");
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(referenceOptions.nodes) +
                 " reference nodes\n" + patternText);
    std::int64_t counts[2];
    std::int64_t listed[2] = {-1, -1};
    FileManager files;
    auto reference = readText(files, referenceText);
    auto pattern = readText(files, patternText);
    for (int wide = 0; wide < 2; ++wide) {
      // Each count makes its own index and domains, with rows as now allowed.
      ReferenceIndex::allowWideRows(wide == 1);
      counts[wide] = countMatches(*reference, *pattern);
      if (counts[wide] <= 200000) {
        Tally tally;
        countOccurrences(*reference, *pattern, tally);
        listed[wide] = tally.matchCount;
      }
    }
    ASSERT_EQ(counts[1], counts[0]) << "counted alone on wide rows and on portable rows";
    ASSERT_EQ(listed[1], listed[0]) << "listed on wide rows and on portable rows";
    if (listed[0] >= 0) {
      ASSERT_EQ(listed[0], counts[0]) << "listed and counted alone";
    }
    nonZero += counts[0] > 0;
    zero += counts[0] == 0;
  }
  EXPECT_GT(nonZero, 10);
  EXPECT_GT(zero, 5);
}

// `graph` with its node ids shuffled.
GraphText renumberedAtRandom(const GraphText& graph, std::mt19937_64& random) {
  std::vector<int> number(graph.nodeLabels.size());
  std::iota(number.begin(), number.end(), 0);
  std::shuffle(number.begin(), number.end(), random);
  return renumbered(graph, number, random);
}

// A pattern cut out of `reference` by a random walk through `size` distinct
// nodes: their labels and the edges walked, with their labels.
GraphText walkPattern(const GraphText& reference, int size, std::mt19937_64& random) {
  const int nodes = static_cast<int>(reference.nodeLabels.size());
  std::vector<std::vector<std::pair<int, int>>> adjacent(static_cast<std::size_t>(nodes));  // (node, edge)
  for (std::size_t e = 0; e < reference.edges.size(); ++e) {
    const GraphText::Edge& edge = reference.edges[e];
    if (edge.source == edge.target) continue;
    adjacent[edge.source].push_back({edge.target, static_cast<int>(e)});
    adjacent[edge.target].push_back({edge.source, static_cast<int>(e)});
  }
  GraphText pattern;
  std::vector<int> patternNode(static_cast<std::size_t>(nodes), -1);
  std::vector<char> edgeTaken(reference.edges.size(), 0);
  int at = static_cast<int>(random() % static_cast<unsigned>(nodes));
  while (adjacent[at].empty()) at = static_cast<int>(random() % static_cast<unsigned>(nodes));
  patternNode[at] = pattern.addNode(reference.nodeLabels[at]);
  for (int steps = 0; static_cast<int>(pattern.nodeLabels.size()) < size && steps < 100 * size; ++steps) {
    const auto [next, edge] = adjacent[at][random() % adjacent[at].size()];
    if (patternNode[next] < 0) patternNode[next] = pattern.addNode(reference.nodeLabels[next]);
    if (!edgeTaken[edge]) {
      edgeTaken[edge] = 1;
      pattern.addEdge(patternNode[at], patternNode[next], reference.edges[edge].labels);
    }
    at = next;
  }
  return pattern;
}

// The two graphs read, as directed graphs with both texts' edges oriented
// at random when `directed` (the texts are left oriented, for traces).
struct ReadGraphs {
  ReadGraphs(GraphText& referenceText, GraphText& patternText, bool directed, std::mt19937_64& random) {
    if (directed) {
      referenceText = orientRandomly(referenceText, random);
      patternText = orientRandomly(patternText, random);
    }
    reference = readText(files, referenceText.str("reference"), directed);
    pattern = readText(files, patternText.str("pattern"), directed);
  }
  FileManager files;  // holds what the graphs' labels refer to: declared first, destroyed last
  std::unique_ptr<Graph> reference;
  std::unique_ptr<Graph> pattern;
};

// Counts the pattern in the reference alone and by listing every match,
// checks that both agree and returns the count.
std::int64_t countAloneAndByListing(const GraphText& referenceText, const GraphText& patternText) {
  FileManager files;
  auto reference = readText(files, referenceText.str("reference"));
  auto pattern = readText(files, patternText.str("pattern"));
  const std::int64_t counted = countMatches(*reference, *pattern);
  Tally tally;
  countOccurrences(*reference, *pattern, tally);
  EXPECT_EQ(counted, tally.matchCount);
  return counted;
}

// A listener that sees every match gets a search on domains pruned first.
// Counting alone starts before the pruning and prunes alongside; on
// searches this long it goes on with the pruned domains, or stops and
// starts again when they call for another node order. Both must count the
// same.
TEST(SearchRandom, CountingAloneAgreesWithListingOnLongSearches) {
  std::mt19937_64 random(0xa1095);
  int longSearches = 0;
  for (int round = 0; round < 40; ++round) {
    RandomGraphOptions referenceOptions;
    referenceOptions.nodes = 400 + static_cast<int>(random() % 1200);
    referenceOptions.edgeProbability = (2.0 + static_cast<double>(random() % 5)) / referenceOptions.nodes;
    referenceOptions.nodeLabelCount = 1 + static_cast<int>(random() % 3);
    referenceOptions.maxNodeLabels = 1 + static_cast<int>(random() % 2);
    referenceOptions.edgeLabelCount = static_cast<int>(random() % 3);
    referenceOptions.unlabelledEdges = random() % 2 == 0;
    GraphText referenceText = randomGraph(random, referenceOptions);
    GraphText patternText = walkPattern(referenceText, 4 + static_cast<int>(random() % 6), random);

    SCOPED_TRACE("round " + std::to_string(round) + "\n" + patternText.str("pattern"));
    longSearches += countAloneAndByListing(referenceText, patternText) > 20000;
    if (HasFailure()) return;
  }
  EXPECT_GT(longSearches, 8) << "the generator must reach long searches";
}

// Where the processor has a population count instruction, the list
// search's counts at once (the last state's short list, the last two
// states, a tail of states that share no candidate) run in copies compiled
// for it; they must count what the portable copies count. Sparse
// references with a few hubs and patterns ending in leaves reach all three.
TEST(SearchRandom, PopcountCopiesCountAsPortable) {
  if (!ReferenceIndex::countsWithPopcount()) GTEST_SKIP() << "this processor has no population count instruction";
  struct Restore {
    ~Restore() { ReferenceIndex::allowPopcount(true); }
  } restore;
  std::mt19937_64 random(0x9093c);
  int manyMatches = 0;
  for (int round = 0; round < 40; ++round) {
    RandomGraphOptions referenceOptions;
    referenceOptions.nodes = 300 + static_cast<int>(random() % 900);
    referenceOptions.edgeProbability = (2.0 + static_cast<double>(random() % 4)) / referenceOptions.nodes;
    referenceOptions.nodeLabelCount = 1 + static_cast<int>(random() % 3);
    referenceOptions.edgeLabelCount = static_cast<int>(random() % 2);
    referenceOptions.unlabelledEdges = random() % 2 == 0;
    GraphText referenceText = randomGraph(random, referenceOptions);
    const int nodes = referenceOptions.nodes;
    for (int hub = 0; hub < static_cast<int>(random() % 4); ++hub) {
      const int centre = static_cast<int>(random() % static_cast<unsigned>(nodes));
      for (int spoke = 0; spoke < 20 + static_cast<int>(random() % 40); ++spoke) {
        const int other = static_cast<int>(random() % static_cast<unsigned>(nodes));
        if (other != centre) referenceText.addEdge(centre, other, referenceOptions.edgeLabelCount > 0 ? "e0" : "");
      }
    }
    GraphText patternText = walkPattern(referenceText, 3 + static_cast<int>(random() % 5), random);
    // Leaves on the walk's last nodes, with the labels of random reference
    // nodes: often a tail of two or more states counted at once.
    const int walked = static_cast<int>(patternText.nodeLabels.size());
    for (int leaf = 0; leaf < static_cast<int>(random() % 4); ++leaf) {
      const int on = walked - 1 - static_cast<int>(random() % static_cast<unsigned>(std::min(walked, 2)));
      const std::string& labels = referenceText.nodeLabels[random() % static_cast<unsigned>(nodes)];
      patternText.addEdge(on, patternText.addNode(labels));
    }
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + patternText.str("pattern"));
    FileManager files;
    auto reference = readText(files, referenceText.str("reference"));
    auto pattern = readText(files, patternText.str("pattern"));
    std::int64_t counts[2];
    for (int withPopcount = 0; withPopcount < 2; ++withPopcount) {
      ReferenceIndex::allowPopcount(withPopcount == 1);
      counts[withPopcount] = countMatches(*reference, *pattern);
    }
    ASSERT_EQ(counts[1], counts[0]) << "counted with the instruction and the portable way";
    manyMatches += counts[0] > 1000;
  }
  EXPECT_GT(manyMatches, 10) << "the generator must reach searches that count many matches at once";
}

// The same on dense references, searched on bit rows. A few reference
// nodes carry a rare label, so the pruning removes the candidates of their
// pattern neighbours' nodes that have no such neighbour: the domains shrink,
// and some searches stop part way for another order and leave the rest of
// the count to a new search.
TEST(SearchRandom, CountingAloneAgreesWithListingOnDenseReferences) {
  std::mt19937_64 random(0xd3e5e);
  int longSearches = 0;
  for (int round = 0; round < 100; ++round) {
    RandomGraphOptions referenceOptions;
    referenceOptions.nodes = 70 + static_cast<int>(random() % 50);
    referenceOptions.edgeProbability = 0.1 + 0.03 * static_cast<double>(random() % 4);
    referenceOptions.nodeLabelCount = 1 + static_cast<int>(random() % 2);
    referenceOptions.edgeLabelCount = static_cast<int>(random() % 2);
    referenceOptions.unlabelledEdges = true;
    GraphText referenceText = randomGraph(random, referenceOptions);
    for (int rare = 0; rare < 2 + static_cast<int>(random() % 3); ++rare)
      referenceText.nodeLabels[random() % referenceText.nodeLabels.size()] = "R";
    GraphText patternText = walkPattern(referenceText, 4 + static_cast<int>(random() % 2), random);

    SCOPED_TRACE("round " + std::to_string(round) + "\n" + patternText.str("pattern"));
    longSearches += countAloneAndByListing(referenceText, patternText) > 20000;
    if (HasFailure()) return;
  }
  EXPECT_GT(longSearches, 30) << "the generator must reach long searches";
}

// Symmetric patterns on dense references: their last two nodes can be
// unrelated, or bound one above the other by a symmetry condition while
// their neighbours differ (the two ends of a path, the tips of a spider's
// legs), and counting alone counts such pairs at once.
TEST(SearchRandom, SymmetricPatternsOnDenseReferences) {
  std::mt19937_64 random(0x5e77);
  auto path = [](int length) {
    GraphText text;
    for (int v = 0; v < length; ++v) text.addNode("L0");
    for (int v = 0; v + 1 < length; ++v) text.addEdge(v, v + 1);
    return text;
  };
  // A centre with `legs` paths of two edges.
  auto spider = [](int legs) {
    GraphText text;
    const int centre = text.addNode("L0");
    for (int leg = 0; leg < legs; ++leg) {
      const int knee = text.addNode("L0");
      text.addEdge(centre, knee);
      text.addEdge(knee, text.addNode("L0"));
    }
    return text;
  };
  // Two joined centres with two leaves each; or a square with a leaf on each corner.
  auto doubleStar = [] {
    GraphText text;
    for (int v = 0; v < 6; ++v) text.addNode("L0");
    for (const auto& edge : std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}})
      text.addEdge(edge.first, edge.second);
    return text;
  };
  auto squareWithLeaves = [] {
    GraphText text;
    for (int v = 0; v < 8; ++v) text.addNode("L0");
    for (int v = 0; v < 4; ++v) {
      text.addEdge(v, (v + 1) % 4);
      text.addEdge(v, v + 4);
    }
    return text;
  };
  const std::vector<GraphText> patterns = {path(4), path(5), path(6), path(7), spider(2),
                                           spider(3), doubleStar(), squareWithLeaves()};
  int found = 0;
  for (int round = 0; round < 32; ++round) {
    // Rows of two and three words; mean degrees of 6 to 9, enough for the
    // bit rows and few enough for the matches to be listed.
    RandomGraphOptions referenceOptions;
    referenceOptions.nodes = 65 + static_cast<int>(random() % 70);
    referenceOptions.edgeProbability = (6.0 + static_cast<double>(random() % 4)) / referenceOptions.nodes;
    referenceOptions.nodeLabelCount = 1;
    referenceOptions.edgeLabelCount = 0;
    referenceOptions.unlabelledEdges = true;
    const GraphText referenceText = randomGraph(random, referenceOptions);
    // Renumbered at random: which of two nodes a condition puts below the
    // other then varies against the order in which they are placed.
    const GraphText patternText = renumberedAtRandom(patterns[round % patterns.size()], random);
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + patternText.str("pattern"));
    found += countAloneAndByListing(referenceText, patternText) > 0;
    if (HasFailure()) return;
  }
  EXPECT_GT(found, 24) << "most rounds must find matches";
}

// Options for a dense reference of 65 to 244 nodes, rows of two to four
// words, with a mean degree of `fewest` to `fewest + spread - 1` (which
// keeps the bit rows and, with the labels, a listing short) and three node
// labels, up to two a node; the caller sets the edge labels.
RandomGraphOptions labelledDenseReference(std::mt19937_64& random, int fewest, int spread) {
  RandomGraphOptions options;
  options.nodes = 65 + static_cast<int>(random() % 180);
  options.edgeProbability = (fewest + static_cast<double>(random() % static_cast<unsigned>(spread))) / options.nodes;
  options.nodeLabelCount = 3;
  options.maxNodeLabels = 2;
  options.unlabelledEdges = true;
  return options;
}

// Adds a path of `size` nodes labelled L0, or L1 one time in three, to
// `shape`, as its first nodes.
void addCorePath(GraphText& shape, int size, std::mt19937_64& random) {
  for (int v = 0; v < size; ++v) shape.addNode(random() % 3 == 0 ? "L1" : "L0");
  for (int v = 1; v < size; ++v) shape.addEdge(v - 1, v);
}

// Hubs with twin leaves on dense references: a core of one to three nodes
// (a hub, an edge, a triangle or a path), each with groups of leaves that
// carry the same labels, lone leaves, and now and then an edge between two
// leaves or a leaf asking an edge label. Counting alone takes the twins at
// once, group by group, and groups whose nodes' labels overlap (reference
// nodes carry up to two labels) share candidates; listing places them one by
// one. Renumbered at random, so the conditions between twins, and between
// a twin and a core node it may be placed before, come in every order.
TEST(SearchRandom, TwinLeavesOnDenseReferences) {
  std::mt19937_64 random(0x7e1e5);
  const std::vector<std::string> leafLabels = {"L0", "L1", "L0,L1", "L2"};
  int found = 0;
  for (int round = 0; round < 60; ++round) {
    RandomGraphOptions referenceOptions = labelledDenseReference(random, 8, 7);
    referenceOptions.edgeLabelCount = 1 + static_cast<int>(random() % 2);
    const GraphText referenceText = randomGraph(random, referenceOptions);

    GraphText shape;
    const int coreSize = 1 + static_cast<int>(random() % 3);
    addCorePath(shape, coreSize, random);
    if (coreSize == 3 && random() % 2 == 0) shape.addEdge(0, 2);
    int leaves = 0;
    for (int core = 0; core < coreSize; ++core) {
      const int groups = static_cast<int>(random() % 3) + (core == 0 ? 1 : 0);
      for (int group = 0; group < groups && leaves < 7; ++group) {
        const std::string& labels = leafLabels[random() % leafLabels.size()];
        const int twins = 1 + static_cast<int>(random() % 3);
        for (int twin = 0; twin < twins && leaves < 7; ++twin, ++leaves) shape.addEdge(core, shape.addNode(labels));
      }
    }
    const int nodes = static_cast<int>(shape.nodeLabels.size());
    if (nodes > coreSize && random() % 4 == 0) shape.edges.back().labels = "e0";
    if (nodes > coreSize + 1 && random() % 4 == 0) shape.addEdge(nodes - 1, nodes - 2);
    const GraphText patternText = renumberedAtRandom(shape, random);
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + patternText.str("pattern"));
    found += countAloneAndByListing(referenceText, patternText) > 0;
    if (HasFailure()) return;
  }
  EXPECT_GT(found, 40) << "most rounds must find matches";
}

// A core of two to four nodes, and two or three tail nodes that share no
// edge, each joined to the core's last node and to some of the others, on
// dense references: the tail comes last in the order, and the core node
// placed before it, joined to several of its nodes, is counted with it in
// one pass per placement of the states before. Tail nodes differ in their
// labels or their core neighbours, so none are twins. Renumbered at random.
TEST(SearchRandom, PivotsJoinedToSeveralTailNodesOnDenseReferences) {
  std::mt19937_64 random(0x919075);
  const std::vector<std::string> tailLabels = {"L0", "L1", "L0,L1", "L2"};
  int found = 0;
  for (int round = 0; round < 60; ++round) {
    RandomGraphOptions referenceOptions = labelledDenseReference(random, 9, 8);
    referenceOptions.edgeLabelCount = 0;
    const GraphText referenceText = randomGraph(random, referenceOptions);

    GraphText shape;
    const int coreSize = 2 + static_cast<int>(random() % 3);
    addCorePath(shape, coreSize, random);
    if (coreSize >= 3 && random() % 2 == 0) shape.addEdge(0, coreSize - 1);
    const int tailSize = 2 + static_cast<int>(random() % 2);
    for (int t = 0; t < tailSize; ++t) {
      const int node = shape.addNode(tailLabels[(static_cast<std::size_t>(t) + random() % 2) % tailLabels.size()]);
      shape.addEdge(coreSize - 1, node);
      for (int core = 0; core + 1 < coreSize; ++core)
        if (random() % 2 == 0) shape.addEdge(core, node);
    }
    const GraphText patternText = renumberedAtRandom(shape, random);
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + patternText.str("pattern"));
    found += countAloneAndByListing(referenceText, patternText) > 0;
    if (HasFailure()) return;
  }
  EXPECT_GT(found, 40) << "most rounds must find matches";
}

// Caterpillars: a path with a leaf on each of its nodes. The leaves come
// last in the order and share no edge, so counting alone takes them all at
// once; where their candidates are few, it hands the count back to the
// last two part way through the search. Leaves with a rare label keep some
// lists short and others empty.
TEST(SearchRandom, CaterpillarsEndingInUnrelatedLeaves) {
  std::mt19937_64 random(0xca7e);
  int longSearches = 0;
  for (int round = 0; round < 40; ++round) {
    RandomGraphOptions referenceOptions;
    referenceOptions.nodes = 300 + static_cast<int>(random() % 1200);
    referenceOptions.edgeProbability = (2.5 + static_cast<double>(random() % 3)) / referenceOptions.nodes;
    referenceOptions.nodeLabelCount = 1;
    referenceOptions.edgeLabelCount = 0;
    referenceOptions.unlabelledEdges = true;
    GraphText referenceText = randomGraph(random, referenceOptions);
    for (std::string& labels : referenceText.nodeLabels)
      if (random() % 4 == 0) labels = "L1";
    GraphText patternText;
    const int spine = 3 + static_cast<int>(random() % 2);
    for (int v = 0; v < spine; ++v) patternText.addNode("L0");
    for (int v = 0; v < spine; ++v) {
      if (v + 1 < spine) patternText.addEdge(v, v + 1);
      patternText.addEdge(v, patternText.addNode(random() % 2 ? "L1" : "L0"));
    }
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + patternText.str("pattern"));
    longSearches += countAloneAndByListing(referenceText, patternText) > 5000;
    if (HasFailure()) return;
  }
  EXPECT_GT(longSearches, 10) << "the generator must reach long searches";
}

// A hub with leaves of different labels, its candidates in the order of
// their ids: first many whose leaves give each state one candidate, where
// the pair costs less than the free tail and takes over, then many with
// more, where the free tail is weighed again and takes the count back when
// no placement of its states is under way. Counted alone, by listing, and
// by hand: a small candidate has one placement, a large one (k + 1)!.
TEST(SearchRandom, FreeTailWeighedAgainLaterInTheSearch) {
  for (int leaves = 4; leaves <= 5; ++leaves) {
    constexpr int kSmall = 1500;
    constexpr int kLarge = 1500;
    GraphText referenceText;
    for (int hub = 0; hub < kSmall + kLarge; ++hub) referenceText.addNode("C");
    std::string allLabels;
    for (int j = 0; j < leaves; ++j) allLabels += (j ? ",A" : "A") + std::to_string(j);
    for (int hub = 0; hub < kSmall; ++hub)
      for (int j = 0; j < leaves; ++j) referenceText.addEdge(hub, referenceText.addNode("A" + std::to_string(j)));
    for (int hub = kSmall; hub < kSmall + kLarge; ++hub)
      for (int j = 0; j <= leaves; ++j) referenceText.addEdge(hub, referenceText.addNode(allLabels));
    GraphText patternText;
    const int centre = patternText.addNode("C");
    for (int j = 0; j < leaves; ++j) patternText.addEdge(centre, patternText.addNode("A" + std::to_string(j)));
    std::int64_t placements = 1;
    for (int f = 2; f <= leaves + 1; ++f) placements *= f;
    SCOPED_TRACE(std::to_string(leaves) + " leaves");
    EXPECT_EQ(countAloneAndByListing(referenceText, patternText), kSmall + kLarge * placements);
  }
}

// The same on dense references, searched on bit rows: the leaves at the
// end of the order, three to five of them, are counted at once from their
// rows, each in the range its symmetry conditions leave it.
TEST(SearchRandom, CaterpillarsOnDenseReferences) {
  std::mt19937_64 random(0xca7d);
  int found = 0;
  for (int round = 0; round < 60; ++round) {
    RandomGraphOptions referenceOptions;
    referenceOptions.nodes = 50 + static_cast<int>(random() % 40);
    referenceOptions.edgeProbability = 0.12 + 0.02 * static_cast<double>(random() % 4);
    referenceOptions.nodeLabelCount = 3 + static_cast<int>(random() % 2);
    referenceOptions.edgeLabelCount = 0;
    referenceOptions.unlabelledEdges = true;
    GraphText referenceText = randomGraph(random, referenceOptions);
    GraphText patternText;
    auto label = [&] { return "L" + std::to_string(random() % referenceOptions.nodeLabelCount); };
    const int spine = 3 + static_cast<int>(random() % 3);
    for (int v = 0; v < spine; ++v) patternText.addNode(label());
    for (int v = 0; v < spine; ++v) {
      if (v + 1 < spine) patternText.addEdge(v, v + 1);
      patternText.addEdge(v, patternText.addNode(label()));
    }
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + patternText.str("pattern"));
    found += countAloneAndByListing(referenceText, patternText) > 0;
    if (HasFailure()) return;
  }
  EXPECT_GT(found, 40) << "most rounds must find matches";
}

// Sparse references with a few hubs of 65 to 140 neighbours: candidates of
// a node placed next to a hub come from a long neighbour list, which the
// search walks one by one, where short lists are tested all at once.
// Directed reads give hubs long lists one way and short ones the other.
TEST(SearchRandom, HubsWithLongNeighbourLists) {
  std::mt19937_64 random(0x40b5);
  int nonZero = 0;
  int automorphic = 0;
  for (int round = 0; round < 60; ++round) {
    RandomGraphOptions referenceOptions;
    referenceOptions.nodes = 150 + static_cast<int>(random() % 100);
    referenceOptions.edgeProbability = 2.0 / referenceOptions.nodes;
    referenceOptions.nodeLabelCount = 2 + static_cast<int>(random() % 2);
    referenceOptions.edgeLabelCount = static_cast<int>(random() % 3);
    referenceOptions.unlabelledEdges = true;
    GraphText referenceText = randomGraph(random, referenceOptions);
    const int nodes = referenceOptions.nodes;
    for (int hub = 0; hub < 2 + static_cast<int>(random() % 2); ++hub) {
      const int center = static_cast<int>(random() % static_cast<unsigned>(nodes));
      std::vector<int> others;
      for (int v = 0; v < nodes; ++v)
        if (v != center) others.push_back(v);
      std::shuffle(others.begin(), others.end(), random);
      others.resize(65 + random() % 76);
      for (int v : others)
        referenceText.addEdge(center, v, referenceOptions.edgeLabelCount > 0 && random() % 4 == 0 ? "e0" : "");
    }
    GraphText patternText = walkPattern(referenceText, 3 + static_cast<int>(random() % 3), random);
    const bool directed = round % 3 == 2;
    ReadGraphs graphs(referenceText, patternText, directed, random);
    SCOPED_TRACE("round " + std::to_string(round) + (directed ? " (directed)" : "") + "\n" +
                 patternText.str("pattern"));
    Graph& reference = *graphs.reference;
    Graph& pattern = *graphs.pattern;
    const std::int64_t expected = bruteForceOccurrences(reference, pattern);
    ASSERT_EQ(countMatches(reference, pattern), expected);
    Tally tally;
    countOccurrences(reference, pattern, tally);
    ASSERT_EQ(tally.matchCount, expected);
    nonZero += expected > 0;
    automorphic += bruteForceAutomorphisms(pattern) > 1;
  }
  EXPECT_GT(nonZero, 30);
  EXPECT_GT(automorphic, 5);
}

// Cycles through hubs whose edges carry mixed labels: two or three hubs
// share most of their neighbours, so a state placed between two of them
// draws from one hub's list and meets the other's by its matrix row, which
// says nothing of the edge's labels. The searches run long enough for the
// states' lists to be cut to their domains and accepted labels, which the
// row must not stand in for.
TEST(SearchRandom, LabelledHubEdgesMetByRows) {
  std::mt19937_64 random(0x4ab1);
  int nonZero = 0;
  for (int round = 0; round < 30; ++round) {
    RandomGraphOptions referenceOptions;
    referenceOptions.nodes = 120 + static_cast<int>(random() % 80);
    referenceOptions.edgeProbability = 2.0 / referenceOptions.nodes;
    referenceOptions.nodeLabelCount = 1 + static_cast<int>(random() % 2);
    referenceOptions.edgeLabelCount = 2;
    referenceOptions.unlabelledEdges = true;
    GraphText referenceText = randomGraph(random, referenceOptions);
    const int nodes = referenceOptions.nodes;
    const int hubs = 2 + static_cast<int>(random() % 2);
    std::vector<int> shared;
    for (int v = hubs; v < nodes; ++v)
      if (random() % 3 != 0) shared.push_back(v);
    for (int hub = 0; hub < hubs; ++hub)
      for (int v : shared) referenceText.addEdge(hub, v, random() % 2 == 0 ? "e0" : "e1");
    // A cycle of four or five nodes, hubs at every other place, and edge
    // labels that some hub edges lack.
    GraphText patternText;
    const int length = 4 + static_cast<int>(random() % 2);
    for (int i = 0; i < length; ++i) patternText.addNode(referenceText.nodeLabels[i % 2 == 0 ? 0 : shared[0]]);
    for (int i = 0; i < length; ++i) patternText.addEdge(i, (i + 1) % length, random() % 3 == 0 ? "" : "e0");
    const bool directed = round % 3 == 2;
    ReadGraphs graphs(referenceText, patternText, directed, random);
    SCOPED_TRACE("round " + std::to_string(round) + (directed ? " (directed)" : "") + "\n" +
                 patternText.str("pattern"));
    const std::int64_t expected = bruteForceOccurrences(*graphs.reference, *graphs.pattern);
    ASSERT_EQ(countMatches(*graphs.reference, *graphs.pattern), expected);
    Tally tally;
    countOccurrences(*graphs.reference, *graphs.pattern, tally);
    ASSERT_EQ(tally.matchCount, expected);
    nonZero += expected > 0;
  }
  EXPECT_GT(nonZero, 15);
}

// Patterns ending in leaves: one or two centres with two or three leaves
// each, five nodes at most, of one or two labels: twins (the symmetry conditions order them)
// and leaves that are not, on references with hubs whose lists are longer
// than a word of bits. Counting alone takes the last two states together
// wherever they share no edge; listing, which places them one by one, must
// see as many matches.
TEST(SearchRandom, PatternsEndingInLeaves) {
  std::mt19937_64 random(0x1ea5);
  int nonZero = 0;
  for (int round = 0; round < 80; ++round) {
    RandomGraphOptions referenceOptions;
    referenceOptions.nodes = 70 + static_cast<int>(random() % 60);
    referenceOptions.edgeProbability = (2.0 + static_cast<double>(random() % 4)) / referenceOptions.nodes;
    referenceOptions.nodeLabelCount = 1 + static_cast<int>(random() % 2);
    referenceOptions.unlabelledEdges = true;
    GraphText referenceText = randomGraph(random, referenceOptions);
    const int nodes = referenceOptions.nodes;
    for (int hub = 0; hub < 1 + static_cast<int>(random() % 3); ++hub) {
      const int center = static_cast<int>(random() % static_cast<unsigned>(nodes));
      for (int v = 0; v < nodes; ++v)
        if (v != center && random() % 3 != 0) referenceText.addEdge(center, v);
    }
    GraphText patternText;
    std::vector<int> centres;
    for (int c = 0; c < 1 + static_cast<int>(random() % 2); ++c) {
      centres.push_back(patternText.addNode("L" + std::to_string(random() % referenceOptions.nodeLabelCount)));
      if (c > 0) patternText.addEdge(centres[c - 1], centres[c]);
    }
    for (int centre : centres) {
      for (int leaf = 0; leaf < 2 + static_cast<int>(random() % 2) && patternText.nodeLabels.size() < 5; ++leaf) {
        const int node = patternText.addNode("L" + std::to_string(random() % referenceOptions.nodeLabelCount));
        patternText.addEdge(centre, node);
      }
    }
    const bool directed = round % 4 == 3;
    ReadGraphs graphs(referenceText, patternText, directed, random);
    SCOPED_TRACE("round " + std::to_string(round) + (directed ? " (directed)" : "") + "\n" +
                 patternText.str("pattern"));
    Tally tally;
    countOccurrences(*graphs.reference, *graphs.pattern, tally);
    ASSERT_EQ(countMatches(*graphs.reference, *graphs.pattern), tally.matchCount);
    nonZero += tally.matchCount > 0;
  }
  EXPECT_GT(nonZero, 60);
}

// Trees whose internal nodes land on hubs: leaves with many candidates
// each, twins among them, go after the internal nodes and end in a tail
// counted at once, a chain of twins or unrelated leaves, drawn from lists
// longer than a word of bits. Listing places every leaf one by one; it is
// left out where the matches are too many to list in a test.
TEST(SearchRandom, TreesWithLeavesOnHubs) {
  std::mt19937_64 random(0x7eaf);
  int listed = 0;
  for (int round = 0; round < 80; ++round) {
    RandomGraphOptions referenceOptions;
    referenceOptions.nodes = 150 + static_cast<int>(random() % 150);
    referenceOptions.edgeProbability = 3.0 / referenceOptions.nodes;
    referenceOptions.nodeLabelCount = 2;
    referenceOptions.unlabelledEdges = true;
    GraphText referenceText = randomGraph(random, referenceOptions);
    const int nodes = referenceOptions.nodes;
    for (int hub = 0; hub < 2 + static_cast<int>(random() % 3); ++hub) {
      const int center = static_cast<int>(random() % static_cast<unsigned>(nodes));
      for (int v = 0; v < nodes; ++v)
        if (v != center && random() % 6 == 0) referenceText.addEdge(center, v);
    }
    GraphText patternText;
    const int spine = 2 + static_cast<int>(random() % 2);
    for (int v = 0; v < spine; ++v) {
      patternText.addNode("L" + std::to_string(random() % 2));
      if (v > 0) patternText.addEdge(v - 1, v);
    }
    for (int v = 0; v < spine; ++v) {
      const std::string leafLabel = "L" + std::to_string(random() % 2);
      for (int leaf = 0; leaf < 1 + static_cast<int>(random() % 3); ++leaf)
        patternText.addEdge(v, patternText.addNode(random() % 3 == 0 ? "L" + std::to_string(random() % 2) : leafLabel));
    }
    const bool directed = round % 4 == 3;
    ReadGraphs graphs(referenceText, patternText, directed, random);
    SCOPED_TRACE("round " + std::to_string(round) + (directed ? " (directed)" : "") + "\n" +
                 patternText.str("pattern"));
    const std::int64_t counted = countMatches(*graphs.reference, *graphs.pattern);
    if (counted == 0 || counted > 300000) continue;
    Tally tally;
    countOccurrences(*graphs.reference, *graphs.pattern, tally);
    ASSERT_EQ(counted, tally.matchCount);
    ++listed;
  }
  EXPECT_GT(listed, 40);
}

// Paths of two or three centres with as many leaves each: the symmetry
// that turns the path round ties leaves of different centres together, and
// hubs give the reference's nodes many neighbours in common, so that such
// leaves accept different nodes that overlap. Counting alone must still see
// as many matches as listing.
TEST(SearchRandom, SymmetricTreesOnSharedNeighbourhoods) {
  std::mt19937_64 random(0x5a3e);
  int nonZero = 0;
  for (int round = 0; round < 60; ++round) {
    RandomGraphOptions referenceOptions;
    referenceOptions.nodes = 150 + static_cast<int>(random() % 100);
    referenceOptions.edgeProbability = 3.0 / referenceOptions.nodes;
    referenceOptions.nodeLabelCount = 1;
    referenceOptions.unlabelledEdges = true;
    GraphText referenceText = randomGraph(random, referenceOptions);
    const int nodes = referenceOptions.nodes;
    for (int hub = 0; hub < 2; ++hub) {
      const int center = static_cast<int>(random() % static_cast<unsigned>(nodes));
      for (int v = 0; v < nodes; ++v)
        if (v != center && random() % 8 == 0) referenceText.addEdge(center, v);
    }
    GraphText patternText;
    const int centres = 2 + static_cast<int>(random() % 2);
    const int leaves = 1 + static_cast<int>(random() % 2);
    for (int c = 0; c < centres; ++c) {
      patternText.addNode("L0");
      if (c > 0) patternText.addEdge(c - 1, c);
    }
    for (int c = 0; c < centres; ++c)
      for (int leaf = 0; leaf < leaves; ++leaf) patternText.addEdge(c, patternText.addNode("L0"));
    // Numbered at random: where a leaf comes first, the conditions tie it
    // to the leaves of the other end.
    patternText = renumberedAtRandom(patternText, random);
    ReadGraphs graphs(referenceText, patternText, false, random);
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + patternText.str("pattern"));
    const std::int64_t counted = countMatches(*graphs.reference, *graphs.pattern);
    if (counted > 300000) continue;
    Tally tally;
    countOccurrences(*graphs.reference, *graphs.pattern, tally);
    ASSERT_EQ(counted, tally.matchCount);
    nonZero += counted > 0;
  }
  EXPECT_GT(nonZero, 30);
}

}  // namespace
}  // namespace quarn::testing

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "search/domains.h"
#include "search/reference_index.h"
#include "search/tovra_solver.h"
#include "tests/support/test_graphs.h"

namespace quarn::testing {
namespace {

std::unique_ptr<DomainBitset[]> domainsOf(Graph& reference, Graph& pattern) {
  TovraSolver solver;
  solver.reference = &reference;
  solver.pattern = &pattern;
  return solver.computeDomains();
}

std::vector<int> members(const DomainBitset& domain) {
  std::vector<int> result;
  for (auto it = domain.begin(); it != domain.end(); ++it) result.push_back(static_cast<int>(*it));
  return result;
}

std::vector<int> members(const CandidateDomains& domains, int node) {
  return std::vector<int>(domains.members(node), domains.members(node) + domains.size(node));
}

std::vector<int> rowMembers(const CandidateDomains& domains, int node, int referenceCount) {
  std::vector<int> result;
  for (int r = 0; r < referenceCount; ++r)
    if ((domains.row(node)[r >> 6] >> (r & 63)) & 1u) result.push_back(r);
  return result;
}

std::string show(const std::vector<int>& values) {
  std::string text = "{";
  for (std::size_t i = 0; i < values.size(); ++i) text += (i ? " " : "") + std::to_string(values[i]);
  return text + "}";
}

// ---------------------------------------------------------------------------
// The oracle: the largest sets in which every candidate supports every
// pattern edge out of its node. Written for clarity, not speed: label tests
// by hand, and each round first collects every unsupported candidate against
// the domains as they stood at the start of the round, then drops them all.

bool includesAll(const LabelSet& have, const LabelSet& wanted) {
  for (int label : wanted) {
    bool found = false;
    for (int candidate : have) found |= candidate == label;
    if (!found) return false;
  }
  return true;
}

struct NaiveDomains {
  std::vector<std::set<int>> filtered;  // after labels and degrees only
  std::vector<std::set<int>> final;
  int rounds = 0;
};

NaiveDomains naiveDomains(const Graph& reference, const Graph& pattern) {
  NaiveDomains result;
  const int nP = pattern.nodeCount;
  const int nR = reference.nodeCount;
  result.filtered.resize(nP);
  for (int p = 0; p < nP; ++p)
    for (int r = 0; r < nR; ++r)
      if (includesAll(reference.nodeLabels[r], pattern.nodeLabels[p]) &&
          pattern.outEdges[p].size() <= reference.outEdges[r].size() &&
          pattern.inEdges[p].size() <= reference.inEdges[r].size())
        result.filtered[p].insert(r);

  std::vector<std::set<int>> domains = result.filtered;
  while (true) {
    ++result.rounds;
    std::vector<std::pair<int, int>> unsupported;
    for (int p = 0; p < nP; ++p)
      for (int r : domains[p])
        for (const auto& patternEdge : pattern.outEdges[p]) {
          bool supported = false;
          for (const auto& referenceEdge : reference.outEdges[r])
            supported |= domains[patternEdge.first].count(referenceEdge.first) == 1 &&
                         includesAll(referenceEdge.second, patternEdge.second);
          if (!supported) {
            unsupported.emplace_back(p, r);
            break;
          }
        }
    if (unsupported.empty()) break;
    for (const auto& drop : unsupported) domains[drop.first].erase(drop.second);
  }
  result.final = domains;
  return result;
}

// The word count a domain reaches when the filter sets its members one by
// one in increasing order, growing by (e + 1) / 32 + 1 words.
std::uint64_t grownWordCount(const std::set<int>& admitted) {
  std::uint64_t words = 1;
  for (int r : admitted)
    if (static_cast<std::uint64_t>(r) >= 32 * words) words = static_cast<std::uint64_t>(r + 1) / 32 + 1;
  return words;
}

// Everything a graph holds, in a canonical text, to see that nothing changed.
std::string snapshot(const Graph& graph) {
  auto sorted = [](const LabelSet& labels) {
    std::vector<int> values(labels.begin(), labels.end());
    std::sort(values.begin(), values.end());
    return show(values);
  };
  auto entries = [&](const AdjacencyMap& map) {
    std::vector<std::string> lines;
    for (const auto& entry : map) lines.push_back(std::to_string(entry.first) + ":" + sorted(entry.second));
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line + " ";
    return text;
  };
  std::ostringstream out;
  out << graph.nodeCount << (graph.directed ? " directed\n" : "\n");
  for (int v = 0; v < graph.nodeCount; ++v)
    out << sorted(graph.nodeLabels[v]) << " out " << entries(graph.outEdges[v]) << " in " << entries(graph.inEdges[v])
        << "\n";
  return out.str();
}

TEST(Domains, RandomGraphsMatchTheNaiveFixpoint) {
  std::mt19937_64 random(0xd0d0);
  int emptiedByFixpoint = 0;
  int prunedByFixpoint = 0;
  int allNonEmpty = 0;
  int severalRounds = 0;
  int beyondOneWord = 0;
  int pausedPrunings = 0;
  for (int round = 0; round < 400; ++round) {
    RandomGraphOptions referenceOptions;
    // Mostly up to 40 nodes, across the first word boundary; every fifth
    // reference reaches the second one.
    referenceOptions.nodes = round % 50 == 7   ? 0
                             : round % 5 == 0 ? 60 + static_cast<int>(random() % 15)
                                              : 1 + static_cast<int>(random() % 40);
    referenceOptions.edgeProbability = 0.05 + 0.05 * static_cast<double>(random() % 8);
    referenceOptions.nodeLabelCount = 1 + static_cast<int>(random() % 3);
    referenceOptions.maxNodeLabels = 1 + static_cast<int>(random() % 3);
    referenceOptions.edgeLabelCount = static_cast<int>(random() % 4);
    referenceOptions.maxEdgeLabels = 1 + static_cast<int>(random() % 3);
    referenceOptions.unlabelledEdges = random() % 2 == 0;
    referenceOptions.selfLoops = random() % 3 == 0;
    RandomGraphOptions patternOptions = referenceOptions;
    patternOptions.nodes = round % 50 == 23 ? 0 : 1 + static_cast<int>(random() % 6);
    patternOptions.maxNodeLabels = 1 + static_cast<int>(random() % 2);
    patternOptions.maxEdgeLabels = 1 + static_cast<int>(random() % 2);
    patternOptions.edgeProbability = 0.2 + 0.1 * static_cast<double>(random() % 6);
    patternOptions.selfLoops = random() % 3 == 0;
    const bool directed = random() % 2 == 0;
    GraphText referenceText = randomGraph(random, referenceOptions);
    GraphText patternText = randomGraph(random, patternOptions);
    if (directed) {
      referenceText = orientRandomly(referenceText, random);
      patternText = orientRandomly(patternText, random);
    }

    FileManager files;
    auto reference = readText(files, referenceText.str("reference"), directed);
    auto pattern = readText(files, patternText.str("pattern"), directed);
    // The reader gives every node a label; take them off some pattern nodes.
    std::string unlabelled;
    if (round % 4 == 0)
      for (int p = 0; p < pattern->nodeCount; ++p)
        if (random() % 3 == 0) {
          pattern->nodeLabels[p] = LabelSet();
          unlabelled += " " + std::to_string(p);
        }
    SCOPED_TRACE("round " + std::to_string(round) + (directed ? " (directed)" : "") +
                 (unlabelled.empty() ? "" : ", pattern nodes without labels:" + unlabelled) + "\n" +
                 referenceText.str("reference") + patternText.str("pattern"));

    const std::string referenceBefore = snapshot(*reference);
    const std::string patternBefore = snapshot(*pattern);
    auto domains = domainsOf(*reference, *pattern);
    EXPECT_EQ(snapshot(*reference), referenceBefore);
    EXPECT_EQ(snapshot(*pattern), patternBefore);

    NaiveDomains expected = naiveDomains(*reference, *pattern);
    bool anyEmpty = false;
    for (int p = 0; p < pattern->nodeCount; ++p) {
      const std::set<int>& want = expected.final[p];
      const std::vector<int> wantList(want.begin(), want.end());
      SCOPED_TRACE("pattern node " + std::to_string(p) + ": expected " + show(wantList) + ", filtered " +
                   show(std::vector<int>(expected.filtered[p].begin(), expected.filtered[p].end())));
      ASSERT_EQ(members(domains[p]), wantList);
      ASSERT_EQ(domains[p].count(), want.size());
      for (int r = 0; r < reference->nodeCount + 40; ++r)
        ASSERT_EQ(domains[p].test(static_cast<std::uint64_t>(r)), want.count(r) == 1) << "reference node " << r;
      EXPECT_EQ(domains[p].wordCount, grownWordCount(expected.filtered[p]));
      anyEmpty |= want.empty();
      emptiedByFixpoint += want.empty() && !expected.filtered[p].empty();
      prunedByFixpoint += want.size() < expected.filtered[p].size();
      beyondOneWord += !want.empty() && *want.rbegin() >= 32;
    }
    allNonEmpty += pattern->nodeCount > 0 && !anyEmpty;
    severalRounds += expected.rounds > 2;

    // Pruned a little at a time, as a search pruning alongside does, the
    // domains start at the local filter, pass only through sets that keep
    // the fixpoint, with lists and rows alike, and end on the fixpoint.
    const ReferenceIndex index(*reference);
    CandidateDomains sliced(*pattern, *reference, index);
    auto expectBetween = [&](const std::vector<std::set<int>>& least, const char* when) {
      for (int p = 0; p < pattern->nodeCount; ++p) {
        const std::vector<int> list = members(sliced, p);
        ASSERT_TRUE(std::is_sorted(list.begin(), list.end())) << when << ", node " << p;
        ASSERT_EQ(rowMembers(sliced, p, reference->nodeCount), list) << when << ", node " << p;
        ASSERT_TRUE(std::includes(expected.filtered[p].begin(), expected.filtered[p].end(), list.begin(), list.end()))
            << when << ", node " << p;
        ASSERT_TRUE(std::includes(list.begin(), list.end(), least[p].begin(), least[p].end())) << when << ", node " << p;
      }
    };
    expectBetween(expected.filtered, "before pruning");
    const std::int64_t slice = static_cast<std::int64_t>(round % 5);
    while (!sliced.prune(false, slice)) {
      ++pausedPrunings;
      expectBetween(expected.final, "paused");
    }
    for (int p = 0; p < pattern->nodeCount; ++p) {
      ASSERT_EQ(members(sliced, p), std::vector<int>(expected.final[p].begin(), expected.final[p].end()));
      ASSERT_EQ(rowMembers(sliced, p, reference->nodeCount), members(sliced, p));
    }
    EXPECT_EQ(sliced.anyEmpty(), anyEmpty);
  }
  // The generator must reach every kind of outcome.
  EXPECT_GT(emptiedByFixpoint, 40);
  EXPECT_GT(prunedByFixpoint, 100);
  EXPECT_GT(allNonEmpty, 80);
  EXPECT_GT(severalRounds, 20);
  EXPECT_GT(beyondOneWord, 30);
  EXPECT_GT(pausedPrunings, 200);
}

// ---------------------------------------------------------------------------
// Hand cases, each built so that one kind of fault shows.

struct DomainCase {
  const char* name;
  const char* reference;
  const char* pattern;
  bool directed;
  std::vector<std::vector<int>> domains;
};

// A 4-cycle of x edges with the chord 0-2 labelled x,z.
constexpr const char* kCycleWithChord = "ref\n4\nA\nA\nA\nA\n5\n0 1 x\n1 2 x\n2 3 x\n3 0 x\n0 2 x,z\n";
constexpr const char* kOneEdgeXYZ = "ref\n2\nA\nA\n1\n0 1 x,y,z\n";
// 0 -> 1 x and 2 -> 3 y: as directed, node 3 has a predecessor but no x edge into it.
constexpr const char* kTwoArrows = "ref\n4\nA\nA\nA\nA\n2\n0 1 x\n2 3 y\n";

const DomainCase kDomainCases[] = {
    // Every reference node passes the filter for all three. Nothing carries
    // y, so D(p1) and D(p2) go at once; D(p0) keeps its members in the first
    // pass (D(p1) is still full when p0 is visited) and empties in a later one.
    {"path whose p1-p2 labels no reference edge carries", kCycleWithChord, "pat\n3\nA\nA\nA\n2\n0 1 x\n1 2 y\n",
     false, {{}, {}, {}}},
    {"the same path with labels the chord carries", kCycleWithChord, "pat\n3\nA\nA\nA\n2\n0 1 x\n1 2 z\n", false,
     {{0, 1, 2, 3}, {0, 2}, {0, 2}}},
    {"strict subset of the reference edge's labels", kOneEdgeXYZ, "pat\n2\nA\nA\n1\n0 1 x,z\n", false,
     {{0, 1}, {0, 1}}},
    {"the reference edge's own labels", kOneEdgeXYZ, "pat\n2\nA\nA\n1\n0 1 z,y,x\n", false, {{0, 1}, {0, 1}}},
    {"pattern edge without labels", kOneEdgeXYZ, "pat\n2\nA\nA\n1\n0 1\n", false, {{0, 1}, {0, 1}}},
    {"one label the reference edge lacks", kOneEdgeXYZ, "pat\n2\nA\nA\n1\n0 1 x,w\n", false, {{}, {}}},
    {"superset of the reference edge's labels", kOneEdgeXYZ, "pat\n2\nA\nA\n1\n0 1 x,y,z,w\n", false, {{}, {}}},
    // Directed: p0 -> p1 prunes D(p0) to the tails of x edges, while D(p1)
    // keeps node 3, which only the degree filter judged.
    {"directed edge prunes only its tail", kTwoArrows, "pat\n2\nA\nA\n1\n0 1 x\n", true, {{0}, {1, 3}}},
    {"the same texts read undirected", kTwoArrows, "pat\n2\nA\nA\n1\n0 1 x\n", false, {{0, 1}, {0, 1}}},
    // A pattern self-loop is supported by any successor still in D(p), not
    // only by a reference self-loop.
    {"pattern self-loop", "ref\n4\nA\nA\nA\nA\n3\n0 0 x\n1 1 y\n2 3 x\n", "pat\n1\nA\n1\n0 0 x\n", false,
     {{0, 2, 3}}},
    // Around the directed cycle 0 -> 1 -> 2 -> 3 -> 0 only the last edge
    // lacks x: node 3 goes first, then 2, 1 and 0, one pass each at least.
    {"pattern self-loop on a directed cycle", "ref\n4\nA\nA\nA\nA\n4\n0 1 x\n1 2 x\n2 3 x\n3 0 y\n",
     "pat\n1\nA\n1\n0 0 x\n", true, {{}}},
    // Degree filter: p0 has two distinct neighbours, so reference node 0,
    // with one, is out. Node 3 has one other neighbour, but its self-loop is
    // a second key of its maps, so it passes.
    {"degree filter counts distinct neighbours", "ref\n4\nA\nA\nA\nA\n4\n0 1 x\n1 2 x\n2 3 x\n3 3 x\n",
     "pat\n3\nA\nA\nA\n2\n0 1 x\n0 2 x\n", false, {{1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}}},
    {"node labels must be included", "ref\n3\nA,B\nA\nB,C,A\n0\n", "pat\n3\nA\nB,A\nD\n0\n", false,
     {{0, 1, 2}, {0, 2}, {}}},
};

TEST(Domains, HandCases) {
  for (const DomainCase& c : kDomainCases) {
    SCOPED_TRACE(c.name);
    FileManager files;
    auto reference = readText(files, c.reference, c.directed);
    auto pattern = readText(files, c.pattern, c.directed);
    ASSERT_EQ(pattern->nodeCount, static_cast<int>(c.domains.size()));
    auto domains = domainsOf(*reference, *pattern);
    for (int p = 0; p < pattern->nodeCount; ++p)
      EXPECT_EQ(members(domains[p]), c.domains[p]) << "pattern node " << p;
  }
}

TEST(Domains, EmptyPatternOrReference) {
  FileManager files;
  auto reference = readText(files, "ref\n3\nA\nA\nA\n1\n0 1 x\n");
  auto emptyReference = readText(files, "ref\n0\n0\n");
  auto pattern = readText(files, "pat\n3\nA\nA\nA\n1\n0 1 x\n");
  auto emptyPattern = readText(files, "pat\n0\n0\n");

  // No pattern nodes: an empty array, which must not be read or written.
  EXPECT_NE(domainsOf(*reference, *emptyPattern), nullptr);
  EXPECT_NE(domainsOf(*emptyReference, *emptyPattern), nullptr);

  // No reference nodes: every domain stays one zero word.
  auto domains = domainsOf(*emptyReference, *pattern);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE("pattern node " + std::to_string(p));
    EXPECT_EQ(domains[p].wordCount, 1u);
    EXPECT_EQ(domains[p].words[0], 0u);
    EXPECT_TRUE(domains[p].begin() == domains[p].end());
  }
}

// A reference of 40 nodes: node i carries A; 30, 31, 32, 33 and 39 also B;
// 31 also C. A few edges so that degrees differ.
std::unique_ptr<Graph> fortyNodes(FileManager& files) {
  GraphText text;
  for (int i = 0; i < 40; ++i)
    text.addNode(i == 31 ? "A,B,C" : (i == 30 || i == 32 || i == 33 || i == 39) ? "A,B" : "A");
  for (int i = 0; i + 3 < 40; i += 3) text.addEdge(i, i + 3, "x");
  return readText(files, text.str("ref"));
}

TEST(Domains, UnlabelledIsolatedPatternNodeGetsEveryReferenceNode) {
  FileManager files;
  auto reference = fortyNodes(files);
  Graph pattern(1, false);  // no labels, no edges: the reader cannot make one
  auto domains = domainsOf(*reference, pattern);
  EXPECT_EQ(domains[0].count(), 40u);
  ASSERT_EQ(domains[0].wordCount, 2u);  // grown once, at 32
  EXPECT_EQ(domains[0].words[0], 0xffffffffu);
  EXPECT_EQ(domains[0].words[1], 0xff000000u);
}

TEST(Domains, ReferenceNodesAroundTheWordBoundary) {
  FileManager files;
  auto reference = fortyNodes(files);
  auto pattern = readText(files, "pat\n2\nB\nC\n0\n");
  auto domains = domainsOf(*reference, *pattern);
  // 30, 31 are the two low bits of word 0; 32, 33 the two top bits of word
  // 1, and 39 its eighth bit.
  EXPECT_EQ(members(domains[0]), (std::vector<int>{30, 31, 32, 33, 39}));
  ASSERT_EQ(domains[0].wordCount, 2u);
  EXPECT_EQ(domains[0].words[0], 0x00000003u);
  EXPECT_EQ(domains[0].words[1], 0xc1000000u);
  // Node 31 alone: the lowest bit of word 0, no growth.
  EXPECT_EQ(members(domains[1]), std::vector<int>{31});
  ASSERT_EQ(domains[1].wordCount, 1u);
  EXPECT_EQ(domains[1].words[0], 0x00000001u);
}

}  // namespace
}  // namespace quarn::testing

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "machine/matching_machine.h"
#include "search/occurrences.h"
#include "search/symmetry.h"
#include "search/tovra_solver.h"
#include "tests/support/brute_force.h"
#include "tests/support/test_graphs.h"

namespace quarn::testing {
namespace {

static_assert(std::is_same<decltype(MatchListener::matchCount), std::int64_t>::value,
              "matchCount must hold counts beyond 2^31");

using Placement = std::vector<int>;  // reference node of every pattern node, by pattern node id

// Checks every report as it arrives: one pair per pattern node, the pattern
// nodes in the machine's visiting order, and a placement that is a valid
// embedding (labels contained, every edge between distinct pattern nodes
// present with its labels, injective), keeps every symmetry condition and
// was not reported before.
class RecordingListener : public MatchListener {
 public:
  RecordingListener(const Graph& reference, const Graph& pattern, const MatchingMachine& machine)
      : reference_(reference), pattern_(pattern), machine_(machine), conditions_(computeSymmetryConditions(pattern)) {}

  void match(int count, int* patternNodes, int* referenceNodes) override {
    ++matchCount;
    const int n = pattern_.nodeCount;
    ASSERT_EQ(count, n);
    std::vector<std::pair<int, int>> pairs;
    Placement placement(static_cast<std::size_t>(n), -1);
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(patternNodes[i], machine_.nodeOfState[i]) << "pattern nodes not in visiting order";
      ASSERT_GE(referenceNodes[i], 0);
      ASSERT_LT(referenceNodes[i], reference_.nodeCount);
      ASSERT_EQ(placement[patternNodes[i]], -1) << "pattern node " << patternNodes[i] << " placed twice";
      placement[patternNodes[i]] = referenceNodes[i];
      pairs.emplace_back(patternNodes[i], referenceNodes[i]);
    }
    std::string trace = describe(placement);
    std::set<int> images(placement.begin(), placement.end());
    EXPECT_EQ(static_cast<int>(images.size()), n) << "not injective: " << trace;
    for (int u = 0; u < n; ++u) {
      EXPECT_TRUE(reference_.nodeLabels[placement[u]].includes(pattern_.nodeLabels[u]))
          << "labels of pattern node " << u << " missing: " << trace;
      for (const auto& edge : pattern_.outEdges[u]) {
        if (edge.first == u) continue;
        const LabelSet* have = reference_.outEdges[placement[u]].find(placement[edge.first]);
        EXPECT_TRUE(have != nullptr && have->includes(edge.second))
            << "pattern edge " << u << " -> " << edge.first << " not kept: " << trace;
      }
    }
    for (int y = 0; y < n; ++y)
      for (int x : conditions_[y])
        EXPECT_LT(placement[x], placement[y]) << "condition " << x << " < " << y << " broken: " << trace;
    EXPECT_TRUE(seen_.insert(placement).second) << "reported twice: " << trace;
    reports.push_back(std::move(pairs));
    placements.push_back(std::move(placement));
  }

  /// The pairs of every report, in the order the search gave them.
  std::vector<std::vector<std::pair<int, int>>> reports;
  /// Every report as a placement indexed by pattern node.
  std::vector<Placement> placements;

 private:
  static std::string describe(const Placement& placement) {
    std::string text;
    for (std::size_t i = 0; i < placement.size(); ++i)
      text += (i ? " " : "") + std::to_string(i) + "->" + std::to_string(placement[i]);
    return text;
  }

  const Graph& reference_;
  const Graph& pattern_;
  const MatchingMachine& machine_;
  SymmetryConditions conditions_;
  std::set<Placement> seen_;
};

struct SearchResult {
  std::int64_t count = 0;
  std::vector<std::vector<std::pair<int, int>>> reports;
  std::vector<Placement> placements;
  std::vector<int> visitingOrder;
};

SearchResult search(Graph& reference, Graph& pattern) {
  MatchingMachine machine(pattern);
  RecordingListener listener(reference, pattern, machine);
  // The search builds the same machine from the pattern: the reports
  // follow its state order.
  countOccurrences(reference, pattern, listener);
  EXPECT_EQ(listener.matchCount, static_cast<std::int64_t>(listener.placements.size()));
  SearchResult result;
  result.count = listener.matchCount;
  result.reports = std::move(listener.reports);
  result.placements = std::move(listener.placements);
  result.visitingOrder.assign(machine.nodeOfState, machine.nodeOfState + machine.stateCount);
  return result;
}

SearchResult search(const std::string& referenceText, const std::string& patternText, bool directed = false) {
  FileManager files;
  auto reference = readText(files, referenceText, directed, "reference");
  auto pattern = readText(files, patternText, directed, "pattern");
  return search(*reference, *pattern);
}

std::int64_t bruteForce(const std::string& referenceText, const std::string& patternText, bool directed = false) {
  FileManager files;
  auto reference = readText(files, referenceText, directed, "reference");
  auto pattern = readText(files, patternText, directed, "pattern");
  return bruteForceOccurrences(*reference, *pattern);
}

std::vector<Placement> sorted(std::vector<Placement> placements) {
  std::sort(placements.begin(), placements.end());
  return placements;
}

const char* const kTriangle = "triangle\n3\nA\nA\nA\n3\n0 1 x\n1 2 x\n0 2 x\n";
const char* const kEdge = "edge\n2\nA\nA\n1\n0 1 x\n";

// ---------------------------------------------------------------------------
// Hand cases.

TEST(Search, TriangleAndOneEdge) {
  SearchResult result = search(kTriangle, kEdge);
  EXPECT_EQ(result.count, 3);
  EXPECT_EQ(sorted(result.placements), (std::vector<Placement>{{0, 1}, {0, 2}, {1, 2}}));
  EXPECT_EQ(result.visitingOrder, (std::vector<int>{0, 1}));
}

// A star's leaves, all with the hub's edge and the same label: the pattern
// star's twin leaves are counted as combinations of the hub's leaves, and a
// count beyond 64 bits is an error, not a wrapped number.
TEST(Search, TwinLeavesOfAHubCountAsCombinations) {
  auto star = [](int leaves) {
    GraphText text;
    const int hub = text.addNode("H");
    for (int leaf = 0; leaf < leaves; ++leaf) text.addEdge(hub, text.addNode("A"));
    return text;
  };
  struct Case {
    int referenceLeaves;
    int patternLeaves;
    std::int64_t count;
  };
  const Case cases[] = {{5, 2, 10}, {40, 3, 9880}, {200, 5, 2535650040}, {3000, 6, 1007447054065924500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.referenceLeaves) + " choose " + std::to_string(c.patternLeaves));
    FileManager files;
    auto reference = readText(files, star(c.referenceLeaves).str("reference"));
    auto pattern = readText(files, star(c.patternLeaves).str("pattern"));
    EXPECT_EQ(countMatches(*reference, *pattern), c.count);
  }
  FileManager files;
  auto reference = readText(files, star(3000).str("reference"));
  auto pattern = readText(files, star(8).str("pattern"));
  EXPECT_THROW(countMatches(*reference, *pattern), std::overflow_error);
}

// A hub whose pattern leaves carry distinct labels, L0, L1, ...: no
// symmetry ties them, and reference leaves carrying every label can serve
// any of them, one each. With `shared` such leaves and `single` more of
// each label, the leaves taking shared nodes are chosen, then arranged.
TEST(Search, DistinctLeavesOfAHubShareCandidates) {
  struct Case {
    int patternLeaves;
    int shared;
    int single;
  };
  // The last three have leaves with over a thousand candidates each, whose
  // count is summed in wider numbers.
  const Case cases[] = {{3, 2, 1}, {3, 40, 0},   {4, 4, 1},    {5, 7, 0},   {5, 3, 2},
                        {5, 6, 3}, {3, 1500, 0}, {4, 1100, 5}, {5, 1030, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.patternLeaves) + " leaves, " + std::to_string(c.shared) + " shared, " +
                 std::to_string(c.single) + " single");
    std::string every;
    GraphText pattern;
    GraphText reference;
    const int patternHub = pattern.addNode("H");
    const int referenceHub = reference.addNode("H");
    for (int leaf = 0; leaf < c.patternLeaves; ++leaf) {
      const std::string label = "L" + std::to_string(leaf);
      every += (leaf ? "," : "") + label;
      pattern.addEdge(patternHub, pattern.addNode(label));
      for (int i = 0; i < c.single; ++i) reference.addEdge(referenceHub, reference.addNode(label));
    }
    for (int i = 0; i < c.shared; ++i) reference.addEdge(referenceHub, reference.addNode(every));
    // Sum over how many leaves take shared nodes: which ones, their
    // arrangements of shared nodes, and a single node for each other leaf.
    std::int64_t expected = 0;
    std::int64_t choose = 1;
    std::int64_t arranged = 1;
    for (int taking = 0; taking <= std::min(c.patternLeaves, c.shared); ++taking) {
      std::int64_t singles = 1;
      for (int leaf = taking; leaf < c.patternLeaves; ++leaf) singles *= c.single;
      expected += choose * arranged * singles;
      choose = choose * (c.patternLeaves - taking) / (taking + 1);
      arranged *= c.shared - taking;
    }
    FileManager files;
    auto referenceGraph = readText(files, reference.str("reference"));
    auto patternGraph = readText(files, pattern.str("pattern"));
    EXPECT_EQ(countMatches(*referenceGraph, *patternGraph), expected);
  }
}

// Two joined hubs, H and G, each with twin leaves: k of label A on H and
// m of label B on G. The reference's H and G have `a` and `b` leaves of
// their own and share `c` more, labelled A,B: the A leaves that take i
// shared nodes leave c - i of them to the B leaves. The hubs' groups of
// leaves multiply where they share nothing; a count beyond 64 bits is an
// error there too.
TEST(Search, TwinLeavesOfTwoHubsMultiply) {
  auto choose = [](int n, int k) {
    if (k < 0 || k > n) return std::int64_t{0};
    std::int64_t ways = 1;
    for (int i = 0; i < k; ++i) ways = ways * (n - i) / (i + 1);
    return ways;
  };
  // Unconnected nodes keep the reference too sparse for a matrix search.
  auto hubs = [](int a, int b, int c, int unconnected) {
    GraphText text;
    const int h = text.addNode("H");
    const int g = text.addNode("G");
    text.addEdge(h, g);
    for (int i = 0; i < unconnected; ++i) text.addNode("Z");
    for (int i = 0; i < a; ++i) text.addEdge(h, text.addNode("A"));
    for (int i = 0; i < b; ++i) text.addEdge(g, text.addNode("B"));
    for (int i = 0; i < c; ++i) {
      const int shared = text.addNode("A,B");
      text.addEdge(h, shared);
      text.addEdge(g, shared);
    }
    return text;
  };
  struct Case {
    int a, b, c, k, m;
  };
  const Case cases[] = {{40, 30, 0, 3, 2}, {5, 4, 6, 3, 3}, {0, 0, 5, 2, 3}, {2, 9, 1, 4, 2}, {1, 0, 3, 2, 2},
                        {30, 20, 4, 4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b) + " " + std::to_string(c.c) + ", " +
                 std::to_string(c.k) + " and " + std::to_string(c.m) + " leaves");
    std::int64_t expected = 0;
    for (int i = 0; i <= std::min(c.k, c.c); ++i)
      expected += choose(c.c, i) * choose(c.a, c.k - i) * choose(c.b + c.c - i, c.m);
    FileManager files;
    auto reference = readText(files, hubs(c.a, c.b, c.c, 300).str("reference"));
    // The pattern's hubs with k and m leaves of their own and none shared.
    GraphText patternText = hubs(0, 0, 0, 0);
    for (int i = 0; i < c.k; ++i) patternText.addEdge(0, patternText.addNode("A"));
    for (int i = 0; i < c.m; ++i) patternText.addEdge(1, patternText.addNode("B"));
    auto pattern = readText(files, patternText.str("pattern"));
    EXPECT_EQ(countMatches(*reference, *pattern), expected);
  }
  for (int shared : {0, 5}) {
    FileManager files;
    auto reference = readText(files, hubs(3000, 3000, shared, 0).str("reference"));
    GraphText patternText = hubs(0, 0, 0, 0);
    for (int i = 0; i < 6; ++i) patternText.addEdge(0, patternText.addNode("A"));
    for (int i = 0; i < 6; ++i) patternText.addEdge(1, patternText.addNode("B"));
    auto pattern = readText(files, patternText.str("pattern"));
    EXPECT_THROW(countMatches(*reference, *pattern), std::overflow_error) << shared << " shared";
  }
}

TEST(Search, OneNodePatternCountsItsDomain) {
  const std::string reference = "r\n5\nA\nA,B\nB\nA\nC\n3\n0 1 x\n1 2 x\n3 4 x\n";
  struct Case {
    const char* labels;
    std::int64_t count;
  };
  const Case cases[] = {{"A", 3}, {"B", 2}, {"A,B", 1}, {"C", 1}, {"Z", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.labels);
    FileManager files;
    auto ref = readText(files, reference);
    auto pattern = readText(files, std::string("p\n1\n") + c.labels + "\n0\n");
    TovraSolver solver;
    solver.reference = ref.get();
    solver.pattern = pattern.get();
    std::int64_t domainSize = 0;
    auto domains = solver.computeDomains();
    for (auto it = domains[0].begin(); it != domains[0].end(); ++it) ++domainSize;
    SearchResult result = search(*ref, *pattern);
    EXPECT_EQ(result.count, c.count);
    EXPECT_EQ(result.count, domainSize);
  }
}

TEST(Search, EmptyDomainAtStateZeroFindsNothing) {
  struct Case {
    const char* name;
    const char* pattern;
  };
  const Case cases[] = {
      {"label missing from the reference", "p\n2\nZ\nA\n1\n0 1 x\n"},
      {"more neighbours than any reference node", "p\n4\nA\nA\nA\nA\n3\n0 1 x\n0 2 x\n0 3 x\n"},
      {"edge label missing from the reference", "p\n2\nA\nA\n1\n0 1 y\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileManager files;
    auto reference = readText(files, kTriangle);
    auto pattern = readText(files, c.pattern);
    MatchingMachine machine(*pattern);
    RecordingListener listener(*reference, *pattern, machine);
    listener.matchCount = 42;  // left over from an earlier search
    TovraSolver solver{&machine, reference.get(), pattern.get(), &listener};
    solver.match();
    EXPECT_EQ(listener.matchCount, 0);
    EXPECT_TRUE(listener.reports.empty());
  }
}

TEST(Search, ReportsPairNodesByState) {
  // The centre, pattern node 2, is visited first; the reference numbers the
  // nodes differently, so pairing by id instead of by state would fail the
  // listener's checks.
  const std::string pattern = "p\n3\nA\nB\nC\n2\n2 0 x\n2 1 y\n";
  const std::string reference = "r\n3\nB\nC\nA\n2\n1 0 y\n1 2 x\n";
  SearchResult result = search(reference, pattern);
  ASSERT_EQ(result.placements.size(), 1u);
  ASSERT_EQ(result.visitingOrder.front(), 2);
  EXPECT_EQ(result.placements[0], (Placement{2, 0, 1}));
  std::vector<std::pair<int, int>> expected;
  for (int node : result.visitingOrder) expected.emplace_back(node, result.placements[0][node]);
  EXPECT_EQ(result.reports[0], expected);
  EXPECT_EQ(result.reports[0].front(), std::make_pair(2, 1));
}

TEST(Search, NeighbourOutsideTheDomainIsRejected) {
  // Pattern A - B. Reference node 0 (A) has neighbours 1 (B), 2 and 3 (B);
  // node 2 is offered as a candidate of pattern node 1 but is in its domain
  // only when it carries B.
  struct Case {
    const char* labelsOfNode2;
    std::int64_t count;
  };
  const Case cases[] = {{"C", 2}, {"B,C", 3}, {"B", 3}, {"A", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.labelsOfNode2);
    const std::string reference = std::string("r\n4\nA\nB\n") + c.labelsOfNode2 + "\nB\n3\n0 1 x\n0 2 x\n0 3 x\n";
    SearchResult result = search(reference, "p\n2\nA\nB\n1\n0 1 x\n");
    EXPECT_EQ(result.count, c.count);
  }
}

// A pattern cycle A - B - C - D - A and a reference in which nodes 0..3 form
// the same cycle except for the closing edge between 3 and 0, given by the
// case. An eight-cycle A B C D A B C D (nodes 4..11) and the edges 0 - 7 and
// 3 - 8 give every reference node of the four-cycle the support that the
// domains ask for, so that the closing edge is judged by the search's edge
// check alone.
std::string closingEdgeReference(const std::string& closing, bool directed) {
  std::string text = "r\n12\nA\nB\nC\nD\nA\nB\nC\nD\nA\nB\nC\nD\n";
  std::vector<std::string> lines = {"0 1 x", "1 2 x", "2 3 x"};
  for (int i = 0; i < 8; ++i) {
    const int s = 4 + i;
    const int t = 4 + (i + 1) % 8;
    lines.push_back(std::to_string(s) + " " + std::to_string(t) + (i % 4 == 3 && !directed ? " x,y" : " x"));
  }
  lines.push_back(directed ? "7 0 x" : "0 7 x,y");
  lines.push_back(directed ? "3 8 x" : "3 8 x,y");
  std::string rest = closing;
  while (!rest.empty()) {
    std::size_t end = rest.find(';');
    lines.push_back(rest.substr(0, end));
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
  }
  text += std::to_string(lines.size()) + "\n";
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

void expectCycleInDomains(const std::string& referenceText, const std::string& patternText, bool directed) {
  FileManager files;
  auto reference = readText(files, referenceText, directed);
  auto pattern = readText(files, patternText, directed);
  TovraSolver solver;
  solver.reference = reference.get();
  solver.pattern = pattern.get();
  auto domains = solver.computeDomains();
  for (int node = 0; node < 4; ++node)
    EXPECT_TRUE(domains[node].test(static_cast<std::uint64_t>(node))) << "reference node " << node
                                                                        << " left the domain of pattern node " << node;
}

TEST(Search, EdgeCheckWantsTheLabelsOfThePatternEdge) {
  const std::string pattern = "p\n4\nA\nB\nC\nD\n4\n0 1 x\n1 2 x\n2 3 x\n3 0 x,y\n";
  struct Case {
    const char* closing;
    std::int64_t count;
  };
  const Case cases[] = {
      {"3 0 x,y", 1}, {"0 3 y,x", 1}, {"3 0 x,y,z", 1}, {"3 0 x", 0}, {"3 0 y", 0}, {"3 0 z", 0}, {"3 0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closing);
    const std::string reference = closingEdgeReference(c.closing, false);
    expectCycleInDomains(reference, pattern, false);
    EXPECT_EQ(search(reference, pattern).count, c.count);
    EXPECT_EQ(bruteForce(reference, pattern), c.count);
  }
}

TEST(Search, EdgeCheckWantsTheDirectionOfThePatternEdge) {
  const std::string pattern = "p\n4\nA\nB\nC\nD\n4\n0 1 x\n1 2 x\n2 3 x\n3 0 x\n";
  struct Case {
    const char* closing;
    std::int64_t count;
  };
  const Case cases[] = {{"3 0 x", 1}, {"0 3 x", 0}, {"0 3 x;3 0 x", 1}, {"0 3 x;3 0 y", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closing);
    const std::string reference = closingEdgeReference(c.closing, true);
    expectCycleInDomains(reference, pattern, true);
    EXPECT_EQ(search(reference, pattern, true).count, c.count);
    EXPECT_EQ(bruteForce(reference, pattern, true), c.count);
  }
}

TEST(Search, PathOfFourInSixCycleWhateverTheNumbering) {
  // Every numbering of the path, the ones of 0-1-2-3 and 0-2-1-3 included:
  // a condition binds whichever of its two nodes is placed second.
  const std::string cycle = "c\n6\nA\nA\nA\nA\nA\nA\n6\n0 1 x\n1 2 x\n2 3 x\n3 4 x\n4 5 x\n5 0 x\n";
  const std::string unlabelledCycle = "c\n6\nA\nA\nA\nA\nA\nA\n6\n0 1\n1 2\n2 3\n3 4\n4 5\n5 0\n";
  std::vector<int> order = {0, 1, 2, 3};
  int numberings = 0;
  do {
    for (bool labelled : {true, false}) {
      std::string pattern = "p\n4\nA\nA\nA\nA\n3\n";
      for (int i = 0; i < 3; ++i)
        pattern += std::to_string(order[i]) + " " + std::to_string(order[i + 1]) + (labelled ? " x\n" : "\n");
      SCOPED_TRACE(pattern);
      EXPECT_EQ(search(labelled ? cycle : unlabelledCycle, pattern).count, 6);
    }
    ++numberings;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(numberings, 24);
}

TEST(Search, MatchAgainRestartsTheCount) {
  FileManager files;
  auto reference = readText(files, kTriangle);
  auto pattern = readText(files, kEdge);
  MatchingMachine machine(*pattern);
  EmptyMatchListener listener;
  TovraSolver solver{&machine, reference.get(), pattern.get(), &listener};
  solver.match();
  EXPECT_EQ(listener.matchCount, 3);
  solver.match();
  EXPECT_EQ(listener.matchCount, 3);
  listener.matchCount = 1000;
  solver.match();
  EXPECT_EQ(listener.matchCount, 3);
}

TEST(Search, EmptyPatternMatchesOnce) {
  for (const char* reference : {kTriangle, "r\n0\n0\n"}) {
    SCOPED_TRACE(reference);
    SearchResult result = search(reference, "p\n0\n0\n");
    EXPECT_EQ(result.count, 1);
    ASSERT_EQ(result.reports.size(), 1u);
    EXPECT_TRUE(result.reports[0].empty());
  }
  EXPECT_EQ(search("r\n0\n0\n", kEdge).count, 0);
  EXPECT_EQ(search("r\n0\n0\n", "p\n1\nA\n0\n").count, 0);
}

TEST(Search, DisconnectedPatterns) {
  const char* const path4 = "r\n4\nA\nA\nA\nA\n3\n0 1 x\n1 2 x\n2 3 x\n";
  const char* const cycle6 = "r\n6\nA\nA\nA\nA\nA\nA\n6\n0 1 x\n1 2 x\n2 3 x\n3 4 x\n4 5 x\n5 0 x\n";
  std::string k6 = "k\n6\nA\nA\nA\nA\nA\nA\n15\n";
  for (int i = 0; i < 6; ++i)
    for (int j = i + 1; j < 6; ++j) k6 += std::to_string(i) + " " + std::to_string(j) + " x\n";
  const char* const twoIsolated = "p\n2\nA\nA\n0\n";
  const char* const twoEdges = "p\n4\nA\nA\nA\nA\n2\n0 1 x\n2 3 x\n";
  const char* const twoEdgesInterleaved = "p\n4\nA\nA\nA\nA\n2\n0 2 x\n3 1 x\n";
  const char* const edgeAndNode = "p\n3\nA\nA\nA\n1\n1 2 x\n";
  const char* const twoTriangles = "p\n6\nA\nA\nA\nA\nA\nA\n6\n0 1 x\n1 2 x\n0 2 x\n3 4 x\n4 5 x\n3 5 x\n";
  struct Case {
    const char* name;
    std::string reference;
    std::string pattern;
    std::int64_t count;
  };
  const Case cases[] = {
      {"two nodes in three isolated nodes", "r\n3\nA\nA\nA\n0\n", twoIsolated, 3},
      {"two nodes in a triangle", kTriangle, twoIsolated, 3},
      {"two edges in a path of four", path4, twoEdges, 1},
      {"two edges, interleaved ids, in a path of four", path4, twoEdgesInterleaved, 1},
      {"two edges in a triangle", kTriangle, twoEdges, 0},
      {"two edges in a six-cycle", cycle6, twoEdges, 9},
      {"two edges, interleaved ids, in a six-cycle", cycle6, twoEdgesInterleaved, 9},
      {"edge and a node in a triangle", kTriangle, edgeAndNode, 3},
      {"edge and a node in a path of four", path4, edgeAndNode, 3 * 2},
      {"two triangles in K6", k6, twoTriangles, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(search(c.reference, c.pattern).count, c.count);
    EXPECT_EQ(bruteForce(c.reference, c.pattern), c.count);
  }
}

TEST(Search, PatternSelfLoopIsNotTested) {
  // No reference node has a loop. The domains still see the pattern's loop
  // (as a neighbour and as an edge to support), so each reference node here
  // has a neighbour in its own domain with the loop's labels.
  SearchResult one = search("r\n2\nA\nA\n1\n0 1 x\n", "p\n1\nA\n1\n0 0 x\n");
  EXPECT_EQ(one.count, 2);
  // The loop tells the pattern's two nodes apart: every ordered pair counts.
  SearchResult edge = search(kTriangle, "p\n2\nA\nA\n2\n0 1 x\n0 0 x\n");
  EXPECT_EQ(edge.count, 6);
}

// ---------------------------------------------------------------------------
// Random cases.

std::vector<int> randomPermutation(int n, std::mt19937_64& random) {
  std::vector<int> permutation(static_cast<std::size_t>(n));
  std::iota(permutation.begin(), permutation.end(), 0);
  std::shuffle(permutation.begin(), permutation.end(), random);
  return permutation;
}

// Cliques, cycles, stars and paths, in one to three identical copies,
// shuffled: patterns with large groups.
GraphText symmetricPattern(std::mt19937_64& random, int maxNodes, bool unlabelled) {
  GraphText graph;
  const int shape = static_cast<int>(random() % 4);
  const int size = std::min(maxNodes, 2 + static_cast<int>(random() % 4));
  const int copies = std::max(1, std::min(maxNodes / size, 1 + static_cast<int>(random() % 3)));
  const std::string edge = unlabelled ? "" : "e0";
  for (int c = 0; c < copies; ++c) {
    const int base = static_cast<int>(graph.nodeLabels.size());
    for (int i = 0; i < size; ++i) graph.addNode("L0");
    for (int i = 0; i < size; ++i)
      for (int j = i + 1; j < size; ++j)
        if (shape == 0 || (shape == 1 && (j == i + 1 || (i == 0 && j == size - 1 && size > 2))) ||
            (shape == 2 && i == 0) || (shape == 3 && j == i + 1))
          graph.addEdge(base + i, base + j, edge);
  }
  const int n = static_cast<int>(graph.nodeLabels.size());
  return renumbered(graph, randomPermutation(n, random), random);
}

// The graph with node v renamed permutation[v]; unlike renumbered(), every
// edge line keeps its direction, so it serves directed reads too.
GraphText permuted(const GraphText& graph, const std::vector<int>& permutation) {
  GraphText result;
  result.nodeLabels.resize(graph.nodeLabels.size());
  for (std::size_t v = 0; v < graph.nodeLabels.size(); ++v) result.nodeLabels[permutation[v]] = graph.nodeLabels[v];
  for (const GraphText::Edge& e : graph.edges) result.addEdge(permutation[e.source], permutation[e.target], e.labels);
  return result;
}

// Directed cycles, stars out of or into their centre and cliques joined both
// ways, in one to three copies, with the node ids shuffled (the edges keep
// their direction). With `loops`, some nodes get a loop labelled e0 or e1:
// a rotation of a directed cycle that moves a loop onto a differently
// labelled one is no automorphism.
GraphText symmetricDirectedPattern(std::mt19937_64& random, int maxNodes, bool loops) {
  GraphText graph;
  const int shape = static_cast<int>(random() % 4);
  const int size = std::min(maxNodes, 2 + static_cast<int>(random() % 4));
  const int copies = std::max(1, std::min(maxNodes / size, 1 + static_cast<int>(random() % 3)));
  for (int c = 0; c < copies; ++c) {
    const int base = static_cast<int>(graph.nodeLabels.size());
    for (int i = 0; i < size; ++i) graph.addNode("L0");
    for (int i = 0; i < size; ++i) {
      if (shape == 0 && (size > 2 || i == 0)) graph.addEdge(base + i, base + (i + 1) % size, "e0");
      if (shape == 1 && i > 0) graph.addEdge(base, base + i, "e0");
      if (shape == 2 && i > 0) graph.addEdge(base + i, base, "e0");
      if (shape == 3)
        for (int j = 0; j < size; ++j)
          if (j != i) graph.addEdge(base + i, base + j, "e0");
    }
  }
  if (loops)
    for (int v = 0; v < static_cast<int>(graph.nodeLabels.size()); ++v)
      if (random() % 2 == 0) graph.addEdge(v, v, random() % 3 == 0 ? "e1" : "e0");
  return permuted(graph, randomPermutation(static_cast<int>(graph.nodeLabels.size()), random));
}

struct RandomCase {
  std::string family;
  GraphText reference;
  GraphText pattern;
  bool directed = false;
};

constexpr int kFamilies = 11;

// Loops on pattern nodes are left to the domains, which ask every reference
// node for a neighbour in the node's own domain with the loop's labels; the
// brute force ignores them. `loopsEverywhere` gives every reference node a
// loop with every edge label, which satisfies both alike.
RandomCase randomCase(std::mt19937_64& random, int round, bool loopsEverywhere = true) {
  RandomCase c;
  RandomGraphOptions r;  // reference
  RandomGraphOptions p;  // pattern
  r.nodes = 6 + static_cast<int>(random() % 4);
  r.edgeProbability = 0.35 + 0.1 * static_cast<double>(random() % 4);
  r.nodeLabelCount = 2;
  r.edgeLabelCount = 2;
  p = r;
  p.nodes = 2 + static_cast<int>(random() % 4);
  switch (round % kFamilies) {
    case 0:
      c.family = "disconnected pattern";
      p.edgeProbability = 0.1 + 0.1 * static_cast<double>(random() % 3);
      p.nodes = 3 + static_cast<int>(random() % 3);
      break;
    case 1:
      c.family = "unlabelled edges";
      r.edgeLabelCount = 0;
      p.edgeLabelCount = 0;
      r.nodeLabelCount = p.nodeLabelCount = 1;
      break;
    case 2:
      c.family = "some edges unlabelled";
      r.unlabelledEdges = true;
      p.unlabelledEdges = true;
      r.maxEdgeLabels = 2;
      break;
    case 3:
      c.family = "multi-label sets";
      r.nodeLabelCount = p.nodeLabelCount = 3;
      r.edgeLabelCount = p.edgeLabelCount = 3;
      r.maxNodeLabels = 3;
      r.maxEdgeLabels = 3;
      p.maxNodeLabels = 2;
      p.maxEdgeLabels = 2;
      break;
    case 4:
      c.family = "reference self-loops";
      r.selfLoops = true;
      r.edgeProbability = 0.5;
      break;
    case 5:
      c.family = "dense small graphs";
      r.nodes = 5 + static_cast<int>(random() % 3);
      r.edgeProbability = 0.75 + 0.05 * static_cast<double>(random() % 4);
      r.nodeLabelCount = p.nodeLabelCount = 1;
      r.edgeLabelCount = p.edgeLabelCount = 1;
      p.edgeProbability = 0.6 + 0.1 * static_cast<double>(random() % 4);
      p.nodes = 3 + static_cast<int>(random() % 3);
      break;
    case 6:
      c.family = "symmetric pattern";
      break;
    case 7:
      c.family = "directed";
      c.directed = true;
      r.edgeProbability = 0.5;
      r.selfLoops = random() % 2 == 0;
      p.edgeProbability = 0.5;
      break;
    case 8:
      c.family = "pattern self-loops";
      p.selfLoops = true;
      p.edgeProbability = 0.5;
      r.selfLoops = true;
      break;
    case 9:
      c.family = "directed symmetric pattern";
      c.directed = true;
      break;
    case 10:
      c.family = "larger sparse reference";
      r.nodes = 12 + static_cast<int>(random() % 5);
      r.edgeProbability = 0.25 + 0.05 * static_cast<double>(random() % 3);
      r.edgeLabelCount = 1;
      r.selfLoops = random() % 2 == 0;
      r.unlabelledEdges = random() % 2 == 0;
      p = r;
      p.selfLoops = false;
      p.nodes = 4 + static_cast<int>(random() % 3);
      p.edgeProbability = 0.3 + 0.1 * static_cast<double>(random() % 3);
      break;
  }
  if (round % kFamilies == 6 || round % kFamilies == 9) {
    const bool unlabelled = round % kFamilies == 6 && random() % 2 == 0;
    r.nodeLabelCount = 1;
    r.edgeLabelCount = unlabelled ? 0 : 1;
    r.edgeProbability = 0.6 + 0.1 * static_cast<double>(random() % 3);
    r.nodes = 6 + static_cast<int>(random() % 3);
    if (c.directed) {
      const bool loops = random() % 2 == 0;
      c.pattern = symmetricDirectedPattern(random, 6, loops);
      r.selfLoops = loops;
      r.edgeLabelCount = 2;
    } else {
      c.pattern = symmetricPattern(random, 6, unlabelled);
    }
  } else {
    c.pattern = randomGraph(random, p);
  }
  c.reference = randomGraph(random, r);
  if ((round % kFamilies == 8 || (round % kFamilies == 9 && r.selfLoops)) && loopsEverywhere) {
    std::vector<GraphText::Edge> edges;
    for (const GraphText::Edge& e : c.reference.edges)
      if (e.source != e.target) edges.push_back(e);
    for (int v = 0; v < static_cast<int>(c.reference.nodeLabels.size()); ++v) edges.push_back({v, v, "e0,e1"});
    c.reference.edges = edges;
  }
  if (c.directed) {
    // Random orientations, and some pairs joined both ways.
    for (GraphText* g : {&c.reference, &c.pattern}) {
      if (g == &c.pattern && round % kFamilies == 9) continue;
      *g = renumbered(*g, randomPermutation(static_cast<int>(g->nodeLabels.size()), random), random);
      const std::size_t lines = g->edges.size();
      for (std::size_t i = 0; i < lines; ++i) {
        const GraphText::Edge e = g->edges[i];
        if (e.source != e.target && random() % 4 == 0) g->addEdge(e.target, e.source, e.labels);
      }
    }
  }
  return c;
}

TEST(SearchRandomFamilies, MatchesBruteForceOccurrences) {
  std::mt19937_64 random(0x5ea2c4);
  std::vector<int> nonZero(kFamilies, 0);
  for (int round = 0; round < 2200; ++round) {
    RandomCase c = randomCase(random, round);
    FileManager files;
    auto reference = readText(files, c.reference.str("reference"), c.directed);
    auto pattern = readText(files, c.pattern.str("pattern"), c.directed);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + c.family + "\n" + c.reference.str("reference") +
                 c.pattern.str("pattern"));
    const std::int64_t expected = bruteForceOccurrences(*reference, *pattern);
    SearchResult result = search(*reference, *pattern);
    ASSERT_EQ(result.count, expected);
    nonZero[round % kFamilies] += expected > 0;
    if (HasFailure()) return;
  }
  // Every family must reach matches, not only empty counts.
  for (int family = 0; family < kFamilies; ++family) EXPECT_GT(nonZero[family], 50) << "family " << family;
}

TEST(SearchRandomFamilies, CountDoesNotDependOnNodeIds) {
  std::mt19937_64 random(0x1d5);
  for (int round = 0; round < 800; ++round) {
    // Pattern loops against references with loops here and there: the
    // count must not depend on which reference nodes carry them.
    RandomCase c = randomCase(random, round, false);
    const std::string referenceText = c.reference.str("reference");
    const std::string patternText = c.pattern.str("pattern");
    // renumbered() also flips and shuffles the edge lines, which only an
    // undirected read may ignore.
    auto shuffle = [&](const GraphText& graph, const char* header) {
      std::vector<int> permutation = randomPermutation(static_cast<int>(graph.nodeLabels.size()), random);
      return (c.directed ? permuted(graph, permutation) : renumbered(graph, permutation, random)).str(header);
    };
    const std::string shuffledReference = shuffle(c.reference, "reference");
    const std::string shuffledPattern = shuffle(c.pattern, "pattern");
    SCOPED_TRACE("round " + std::to_string(round) + ", " + c.family + "\n" + referenceText + patternText +
                 "renumbered:\n" + shuffledReference + shuffledPattern);
    const std::int64_t count = search(referenceText, patternText, c.directed).count;
    ASSERT_EQ(search(shuffledReference, patternText, c.directed).count, count);
    ASSERT_EQ(search(referenceText, shuffledPattern, c.directed).count, count);
    ASSERT_EQ(search(shuffledReference, shuffledPattern, c.directed).count, count);
  }
}

}  // namespace
}  // namespace quarn::testing

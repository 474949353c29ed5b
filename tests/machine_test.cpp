#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "machine/matching_machine.h"
#include "tests/support/test_graphs.h"

namespace quarn::testing {
namespace {

constexpr int kIn = static_cast<int>(ParentType::In);
constexpr int kOut = static_cast<int>(ParentType::Out);
constexpr int kNone = static_cast<int>(ParentType::None);

std::string join(const int* values, int count) {
  std::ostringstream out;
  out << "[";
  for (int i = 0; i < count; ++i) out << (i ? ", " : "") << values[i];
  out << "]";
  return out.str();
}

// The whole machine in one printable block, for failure messages.
std::string describe(const MatchingMachine& machine) {
  std::ostringstream out;
  const int n = machine.stateCount;
  out << "nodeOfState " << join(machine.nodeOfState, n) << " parentState " << join(machine.parentState, n)
      << " parentType " << join(machine.parentType, n) << " edgeCheckCounts " << join(machine.edgeCheckCounts, n)
      << "\n";
  for (int s = 0; s < n; ++s) {
    out << "  state " << s << ":";
    for (int i = 0; i < machine.edgeCheckCounts[s]; ++i)
      out << " " << machine.edgeChecks[s][i].sourceState << "->" << machine.edgeChecks[s][i].targetState;
    out << "\n";
  }
  return out.str();
}

std::vector<int> asVector(const int* values, int count) { return std::vector<int>(values, values + count); }

// The (source state, target state) pairs of a state's checks, sorted.
std::vector<std::pair<int, int>> checkPairs(const MatchingMachine& machine, int state) {
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < machine.edgeCheckCounts[state]; ++i)
    pairs.emplace_back(machine.edgeChecks[state][i].sourceState, machine.edgeChecks[state][i].targetState);
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// Every check of every state must point at the label set that the pattern
// itself stores for that edge: an entry leaving the state's node at its
// out-map, an entry arriving at it at its in-map. The entries taken from the
// out-map come first.
void expectChecksPointIntoPattern(const MatchingMachine& machine, const Graph& pattern) {
  for (int s = 0; s < machine.stateCount; ++s) {
    SCOPED_TRACE("state " + std::to_string(s));
    const int node = machine.nodeOfState[s];
    bool seenIncoming = false;
    for (int i = 0; i < machine.edgeCheckCounts[s]; ++i) {
      const EdgeCheck& check = machine.edgeChecks[s][i];
      SCOPED_TRACE("check " + std::to_string(i));
      ASSERT_TRUE(check.sourceState == s || check.targetState == s);
      const LabelSet* expected = nullptr;
      if (check.sourceState == s) {
        EXPECT_FALSE(seenIncoming) << "an out-map entry follows an in-map entry";
        ASSERT_GE(check.targetState, 0);
        ASSERT_LT(check.targetState, s);
        expected = pattern.outEdges[node].find(machine.nodeOfState[check.targetState]);
      } else {
        seenIncoming = true;
        ASSERT_GE(check.sourceState, 0);
        ASSERT_LT(check.sourceState, s);
        expected = pattern.inEdges[node].find(machine.nodeOfState[check.sourceState]);
      }
      ASSERT_NE(expected, nullptr) << "the check names an edge the pattern does not have";
      EXPECT_EQ(check.labels, expected) << "the check does not point at the pattern's own label set";
    }
  }
}

struct MachineCase {
  const char* name;
  const char* text;
  bool directed;
  std::vector<int> nodeOfState;
  std::vector<int> parentState;
  std::vector<int> parentType;
  std::vector<std::vector<std::pair<int, int>>> checks;  // per state, sorted
};

// Hand-traced plans. Unless marked directed, every edge line is stored in
// both directions, so each earlier neighbour gives two checks.
const MachineCase kMachineCases[] = {
    {"empty pattern", "pat\n0\n0\n", false, {}, {}, {}, {}},
    {"one node", "pat\n1\nA\n0\n", false, {0}, {-1}, {kNone}, {{}}},
    {"two nodes without edges", "pat\n2\nA\nB\n0\n", false, {0, 1}, {-1, -1}, {kNone, kNone}, {{}, {}}},
    // Node 1 starts with degree 4; nodes 0 and 2 then tie on every weight.
    {"path 0-1-2",
     "pat\n3\nA\nA\nA\n2\n0 1 x\n1 2 y\n",
     false,
     {1, 0, 2},
     {-1, 0, 0},
     {kNone, kOut, kOut},
     {{}, {{0, 1}, {1, 0}}, {{0, 2}, {2, 0}}}},
    // All degrees are 4. When node 2 is chosen its frontierLinks has fallen
    // to -1; it is the only node left, so the order is still 0, 1, 2.
    {"triangle",
     "pat\n3\nA\nA\nA\n3\n0 1 x\n1 2 x\n2 0 x\n",
     false,
     {0, 1, 2},
     {-1, 0, 0},
     {kNone, kOut, kOut},
     {{}, {{0, 1}, {1, 0}}, {{0, 2}, {1, 2}, {2, 0}, {2, 1}}}},
    {"star with centre 3",
     "pat\n4\nA\nA\nA\nB\n3\n0 3 x\n3 1 x\n2 3 x\n",
     false,
     {3, 0, 1, 2},
     {-1, 0, 0, 0},
     {kNone, kOut, kOut, kOut},
     {{}, {{0, 1}, {1, 0}}, {{0, 2}, {2, 0}}, {{0, 3}, {3, 0}}}},
    {"directed edge 0->1",
     "pat\n2\nA\nA\n1\n0 1 x\n",
     true,
     {0, 1},
     {-1, 0},
     {kNone, kOut},
     {{}, {{0, 1}}}},
    {"directed edge 1->0",
     "pat\n2\nA\nA\n1\n1 0 x\n",
     true,
     {0, 1},
     {-1, 0},
     {kNone, kIn},
     {{}, {{1, 0}}}},
    // Both maps of node 0 hold node 1; the out-map reaches it first. The two
    // edges carry different labels, so a check pointing at the wrong one of
    // the two sets is caught.
    {"directed edges both ways",
     "pat\n2\nA\nA\n2\n0 1 x\n1 0 y\n",
     true,
     {0, 1},
     {-1, 0},
     {kNone, kOut},
     {{}, {{0, 1}, {1, 0}}}},
    {"single node with a self-loop", "pat\n1\nA\n1\n0 0 x\n", false, {0}, {-1}, {kNone}, {{}}},
    // The self-loop gives node 1 degree 2 against 0: it starts.
    {"self-loop decides the start", "pat\n2\nA\nA\n1\n1 1 x\n", false, {1, 0}, {-1, -1}, {kNone, kNone}, {{}, {}}},
    {"directed self-loop decides the start",
     "pat\n2\nA\nA\n1\n1 1 x\n",
     true,
     {1, 0},
     {-1, -1},
     {kNone, kNone},
     {{}, {}}},
    // Two parts: the triangle 2-3-4 starts (degree 4), the edge 0-1 follows
    // once nothing of the triangle is left waiting.
    {"edge and triangle",
     "pat\n5\nA\nA\nA\nA\nA\n4\n0 1 x\n2 3 x\n3 4 x\n4 2 x\n",
     false,
     {2, 3, 4, 0, 1},
     {-1, 0, 0, -1, 3},
     {kNone, kOut, kOut, kNone, kOut},
     {{}, {{0, 1}, {1, 0}}, {{0, 2}, {1, 2}, {2, 0}, {2, 1}}, {}, {{3, 4}, {4, 3}}}},
    // Centre 0 with neighbours 1, 2, 3, 4; 2-3 is an edge; node 1 also has
    // the far neighbours 5 and 6. After node 0 all four tie on
    // orderedLinks; node 1 has the largest degree (6), but nodes 2 and 3
    // have frontierLinks 1 against 0, so node 2 wins. Node 3 then leads on
    // orderedLinks, and node 1 beats node 4 on degree.
    {"frontierLinks before degree",
     "pat\n7\nA\nA\nA\nA\nA\nA\nA\n7\n0 1 x\n0 2 x\n0 3 x\n0 4 x\n2 3 x\n1 5 x\n1 6 x\n",
     false,
     {0, 2, 3, 1, 4, 5, 6},
     {-1, 0, 0, 0, 0, 3, 3},
     {kNone, kOut, kOut, kOut, kOut, kOut, kOut},
     {{},
      {{0, 1}, {1, 0}},
      {{0, 2}, {1, 2}, {2, 0}, {2, 1}},
      {{0, 3}, {3, 0}},
      {{0, 4}, {4, 0}},
      {{3, 5}, {5, 3}},
      {{3, 6}, {6, 3}}}},
};

TEST(MatchingMachine, WorkedCases) {
  for (const MachineCase& c : kMachineCases) {
    SCOPED_TRACE(c.name);
    FileManager files;
    auto pattern = readText(files, c.text, c.directed);
    ASSERT_NE(pattern, nullptr);
    MatchingMachine machine(*pattern);
    SCOPED_TRACE(describe(machine));
    const int n = static_cast<int>(c.nodeOfState.size());
    ASSERT_EQ(machine.stateCount, n);
    EXPECT_EQ(asVector(machine.nodeOfState, n), c.nodeOfState);
    for (int s = 0; s < n; ++s) EXPECT_EQ(machine.stateOfNode[c.nodeOfState[s]], s) << "state " << s;
    EXPECT_EQ(asVector(machine.parentState, n), c.parentState);
    EXPECT_EQ(asVector(machine.parentType, n), c.parentType);
    for (int s = 0; s < n; ++s) {
      SCOPED_TRACE("state " + std::to_string(s));
      EXPECT_EQ(machine.edgeCheckCounts[s], static_cast<int>(c.checks[s].size()));
      EXPECT_EQ(checkPairs(machine, s), c.checks[s]);
    }
    expectChecksPointIntoPattern(machine, *pattern);
  }
}

// The labels of a check are the labels of its own edge, not merely some set
// of the pattern.
TEST(MatchingMachine, DirectedChecksCarryTheirEdgeLabels) {
  FileManager files;
  auto pattern = readText(files, "pat\n2\nA\nA\n2\n0 1 x\n1 0 y,z\n", true);
  MatchingMachine machine(*pattern);
  SCOPED_TRACE(describe(machine));
  ASSERT_EQ(machine.edgeCheckCounts[1], 2);
  const int x = files.edgeLabelIds.at("x");
  const int y = files.edgeLabelIds.at("y");
  const int z = files.edgeLabelIds.at("z");
  for (int i = 0; i < 2; ++i) {
    const EdgeCheck& check = machine.edgeChecks[1][i];
    ASSERT_NE(check.labels, nullptr);
    if (check.sourceState == 0) {  // edge 0 -> 1
      EXPECT_EQ(*check.labels, LabelSet({x}));
    } else {  // edge 1 -> 0
      EXPECT_EQ(*check.labels, LabelSet({y, z}));
    }
  }
}

// ---------------------------------------------------------------------------
// Random patterns.

struct RandomPattern {
  GraphText text;
  bool directed;
};

RandomPattern randomPattern(std::mt19937_64& random) {
  RandomGraphOptions options;
  options.nodes = 1 + static_cast<int>(random() % 10);
  options.edgeProbability = 0.08 + 0.08 * static_cast<double>(random() % 7);
  options.nodeLabelCount = 2;
  options.edgeLabelCount = 2;
  options.unlabelledEdges = true;
  options.selfLoops = random() % 3 == 0;
  RandomPattern pattern{randomGraph(random, options), random() % 2 == 0};
  if (pattern.directed) pattern.text = orientRandomly(pattern.text, random);
  return pattern;
}

// Connected part of every node, edges taken in either direction.
std::vector<int> componentOf(const Graph& graph) {
  const int n = graph.nodeCount;
  std::vector<int> component(n, -1);
  int next = 0;
  for (int start = 0; start < n; ++start) {
    if (component[start] >= 0) continue;
    std::vector<int> stack{start};
    component[start] = next;
    while (!stack.empty()) {
      int v = stack.back();
      stack.pop_back();
      for (const AdjacencyMap* map : {&graph.outEdges[v], &graph.inEdges[v]})
        for (const auto& entry : *map)
          if (component[entry.first] < 0) {
            component[entry.first] = next;
            stack.push_back(entry.first);
          }
    }
    ++next;
  }
  return component;
}

// The plan recomputed from scratch before every choice, straight from what
// the weights mean, with no running counts:
//  - a node is reached when some placed node other than itself holds it in
//    one of its maps; its parent is the earliest such placed node, through
//    the out-map when that node's out-map holds it;
//  - orderedLinks(v): entries for v in the maps of placed nodes other than v;
//  - frontierLinks(v): one for each entry for v in the maps of every start
//    node other than v, one for each entry for v in the reaching map (out-map
//    when reached through Out, in-map when through In) of every reached node
//    (v itself included), minus orderedLinks(v).
struct NaivePlan {
  std::vector<int> nodeOfState;
  std::vector<int> parentNode;  // by pattern node
  std::vector<int> parentType;  // by pattern node
  int frontierDecided = 0;      // choices that orderedLinks, degree and id alone would make otherwise
};

NaivePlan naivePlan(const Graph& g) {
  const int n = g.nodeCount;
  NaivePlan plan;
  std::vector<char> placed(n, 0), start(n, 0);
  auto holds = [&](const AdjacencyMap& map, int v) { return map.contains(v) ? 1 : 0; };
  auto degree = [&](int v) { return static_cast<int>(g.outEdges[v].size() + g.inEdges[v].size()); };

  auto reach = [&](std::vector<int>& parent, std::vector<int>& type) {
    parent.assign(n, -1);
    type.assign(n, kNone);
    for (int a : plan.nodeOfState)
      for (int v = 0; v < n; ++v) {
        if (v == a || start[v] || parent[v] >= 0) continue;
        if (holds(g.outEdges[a], v)) {
          parent[v] = a;
          type[v] = kOut;
        } else if (holds(g.inEdges[a], v)) {
          parent[v] = a;
          type[v] = kIn;
        }
      }
  };

  for (int s = 0; s < n; ++s) {
    std::vector<int> parent, type;
    reach(parent, type);
    std::vector<int> ordered(n, 0), frontier(n, 0);
    for (int v = 0; v < n; ++v) {
      for (int a : plan.nodeOfState)
        if (a != v) ordered[v] += holds(g.outEdges[a], v) + holds(g.inEdges[a], v);
      for (int r = 0; r < n; ++r)
        if (start[r] && r != v) frontier[v] += holds(g.outEdges[r], v) + holds(g.inEdges[r], v);
      for (int x = 0; x < n; ++x)
        if (parent[x] >= 0) frontier[v] += holds(type[x] == kOut ? g.outEdges[x] : g.inEdges[x], v);
      frontier[v] -= ordered[v];
    }
    int best = -1;
    int withoutFrontier = -1;
    for (int v = 0; v < n; ++v) {
      if (placed[v] || parent[v] < 0) continue;
      auto key = [&](int u) { return std::make_tuple(ordered[u], frontier[u], degree(u), -u); };
      auto keyWithoutFrontier = [&](int u) { return std::make_tuple(ordered[u], degree(u), -u); };
      if (best < 0 || key(v) > key(best)) best = v;
      if (withoutFrontier < 0 || keyWithoutFrontier(v) > keyWithoutFrontier(withoutFrontier)) withoutFrontier = v;
    }
    if (best < 0) {
      for (int v = 0; v < n; ++v)
        if (!placed[v] && (best < 0 || degree(v) > degree(best))) best = v;
      start[best] = 1;
    } else if (best != withoutFrontier) {
      ++plan.frontierDecided;
    }
    placed[best] = 1;
    plan.nodeOfState.push_back(best);
  }
  reach(plan.parentNode, plan.parentType);
  return plan;
}

// The invariants of a plan that hold for every pattern.
void expectPlanInvariants(const MatchingMachine& machine, const Graph& pattern) {
  const int n = pattern.nodeCount;
  ASSERT_EQ(machine.stateCount, n);
  std::vector<int> seen(n, 0);
  for (int s = 0; s < n; ++s) {
    const int node = machine.nodeOfState[s];
    ASSERT_GE(node, 0);
    ASSERT_LT(node, n);
    ++seen[node];
    EXPECT_EQ(machine.stateOfNode[node], s) << "nodeOfState and stateOfNode are not inverse at state " << s;
  }
  for (int v = 0; v < n; ++v) ASSERT_EQ(seen[v], 1) << "node " << v << " is placed " << seen[v] << " times";

  if (n > 0) {
    EXPECT_EQ(machine.parentType[0], kNone);
  }
  const std::vector<int> component = componentOf(pattern);
  const int components = n == 0 ? 0 : *std::max_element(component.begin(), component.end()) + 1;
  int starts = 0;
  int runs = 0;
  for (int s = 0; s < n; ++s) {
    SCOPED_TRACE("state " + std::to_string(s));
    const int node = machine.nodeOfState[s];
    const int type = machine.parentType[s];
    ASSERT_TRUE(type == kIn || type == kOut || type == kNone);
    EXPECT_EQ(machine.parentState[s] == -1, type == kNone);
    if (type == kNone) {
      ++starts;
    } else {
      ASSERT_GE(machine.parentState[s], 0);
      ASSERT_LT(machine.parentState[s], s);
      const int parent = machine.nodeOfState[machine.parentState[s]];
      // The edge through which the node was reached, and its check.
      if (type == kOut) {
        EXPECT_TRUE(pattern.outEdges[parent].contains(node));
      } else {
        EXPECT_TRUE(pattern.outEdges[node].contains(parent));
      }
      const int from = type == kOut ? machine.parentState[s] : s;
      const int to = type == kOut ? s : machine.parentState[s];
      bool found = false;
      for (int i = 0; i < machine.edgeCheckCounts[s]; ++i)
        found |= machine.edgeChecks[s][i].sourceState == from && machine.edgeChecks[s][i].targetState == to;
      EXPECT_TRUE(found) << "the edge to the parent is not checked";
      if (!pattern.directed) {
        EXPECT_EQ(type, kOut);
      }
    }
    if (s == 0 || component[node] != component[machine.nodeOfState[s - 1]]) ++runs;

    // The checks are exactly the node's adjacency entries towards earlier
    // states: out-map entries first, then in-map entries.
    std::vector<std::pair<int, int>> outgoing, incoming;
    for (const auto& entry : pattern.outEdges[node])
      if (machine.stateOfNode[entry.first] < s) outgoing.emplace_back(s, machine.stateOfNode[entry.first]);
    for (const auto& entry : pattern.inEdges[node])
      if (machine.stateOfNode[entry.first] < s) incoming.emplace_back(machine.stateOfNode[entry.first], s);
    ASSERT_EQ(machine.edgeCheckCounts[s], static_cast<int>(outgoing.size() + incoming.size()));
    std::vector<std::pair<int, int>> first, second;
    for (int i = 0; i < machine.edgeCheckCounts[s]; ++i) {
      const EdgeCheck& check = machine.edgeChecks[s][i];
      (i < static_cast<int>(outgoing.size()) ? first : second).emplace_back(check.sourceState, check.targetState);
    }
    std::sort(outgoing.begin(), outgoing.end());
    std::sort(incoming.begin(), incoming.end());
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(first, outgoing);
    EXPECT_EQ(second, incoming);
  }
  EXPECT_EQ(starts, components) << "one start state per connected part";
  EXPECT_EQ(runs, components) << "the states of a connected part follow one another";
  expectChecksPointIntoPattern(machine, pattern);
}

TEST(MatchingMachine, RandomPatternsKeepTheInvariantsAndTheNaiveOrder) {
  std::mt19937_64 random(0x5eed);
  int disconnected = 0;
  int directed = 0;
  int withInParents = 0;
  int frontierDecided = 0;
  for (int round = 0; round < 400; ++round) {
    RandomPattern generated = randomPattern(random);
    const std::string text = generated.text.str("pattern");
    SCOPED_TRACE("round " + std::to_string(round) + (generated.directed ? " (directed)\n" : "\n") + text);
    FileManager files;
    auto pattern = readText(files, text, generated.directed);
    MatchingMachine machine(*pattern);
    SCOPED_TRACE(describe(machine));
    expectPlanInvariants(machine, *pattern);

    const int n = pattern->nodeCount;
    NaivePlan naive = naivePlan(*pattern);
    ASSERT_EQ(asVector(machine.nodeOfState, n), naive.nodeOfState);
    for (int s = 0; s < n; ++s) {
      const int node = naive.nodeOfState[s];
      const int parentState = naive.parentNode[node] < 0 ? -1 : machine.stateOfNode[naive.parentNode[node]];
      EXPECT_EQ(machine.parentState[s], parentState) << "state " << s;
      EXPECT_EQ(machine.parentType[s], naive.parentType[node]) << "state " << s;
      withInParents += machine.parentType[s] == kIn;
    }

    const std::vector<int> component = componentOf(*pattern);
    disconnected += n > 0 && *std::max_element(component.begin(), component.end()) > 0;
    directed += generated.directed;
    frontierDecided += naive.frontierDecided > 0;
  }
  // The generator must reach the cases that matter.
  EXPECT_GT(disconnected, 80);
  EXPECT_GT(directed, 120);
  EXPECT_GT(withInParents, 50);
  EXPECT_GT(frontierDecided, 20);
}

// The same pattern with its edge lines shuffled (and, undirected, written
// either way round) fills the maps in another order; the plan must not move.
TEST(MatchingMachine, PlanDoesNotFollowTheOrderOfEdgeLines) {
  std::mt19937_64 random(0xfeed);
  for (int round = 0; round < 300; ++round) {
    RandomPattern generated = randomPattern(random);
    GraphText shuffled = generated.text;
    if (generated.directed) {
      std::shuffle(shuffled.edges.begin(), shuffled.edges.end(), random);
    } else {
      std::vector<int> identity(generated.text.nodeLabels.size());
      std::iota(identity.begin(), identity.end(), 0);
      shuffled = renumbered(generated.text, identity, random);
    }
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + generated.text.str("pattern") + shuffled.str("shuffled"));
    FileManager files;
    auto first = readText(files, generated.text.str("pattern"), generated.directed);
    auto second = readText(files, shuffled.str("shuffled"), generated.directed);
    MatchingMachine a(*first);
    MatchingMachine b(*second);
    const int n = first->nodeCount;
    ASSERT_EQ(b.stateCount, n);
    EXPECT_EQ(asVector(a.nodeOfState, n), asVector(b.nodeOfState, n));
    EXPECT_EQ(asVector(a.parentState, n), asVector(b.parentState, n));
    EXPECT_EQ(asVector(a.parentType, n), asVector(b.parentType, n));
    EXPECT_EQ(asVector(a.edgeCheckCounts, n), asVector(b.edgeCheckCounts, n));
    for (int s = 0; s < n; ++s) EXPECT_EQ(checkPairs(a, s), checkPairs(b, s)) << "state " << s;
  }
}

}  // namespace
}  // namespace quarn::testing

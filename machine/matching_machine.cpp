/*
 * Turns a pattern graph into the order in which a search places its nodes, with the edges to
 * verify at each step. The constructor first builds the order greedily, preferring the waiting
 * node with the most links to nodes already ordered, and picks a fresh start whenever a connected
 * part is used up. It then translates nodes into states and lists each edge between two different
 * nodes at the later of its states. Local owners hold the results until the raw members take them
 * over.
 */
#include "machine/matching_machine.h"

#include <memory>
#include <vector>

namespace quarn {

namespace {

// A node becomes Frontier when a neighbour is ordered and Ordered when it gets its state; a start
// node skips Frontier.
enum class NodeMark { Ordered = 0, Frontier = 1, Unreached = 2 };

struct OrderingWeights {
  int orderedLinks = 0;   // adjacency entries linking the node to placed nodes
  int frontierLinks = 0;  // running count; may become negative
  int degree = 0;         // keys of the out-map plus keys of the in-map
};

// True when u is the better choice for the next state than w.
bool beats(int u, int w, const std::vector<OrderingWeights>& weights) {
  const OrderingWeights& a = weights[u];
  const OrderingWeights& b = weights[w];
  if (a.orderedLinks != b.orderedLinks) return a.orderedLinks > b.orderedLinks;
  if (a.frontierLinks != b.frontierLinks) return a.frontierLinks > b.frontierLinks;
  if (a.degree != b.degree) return a.degree > b.degree;
  // Distinct ids settle full ties, so the choice does not depend on how earlier swaps shuffled the
  // waiting nodes.
  return u < w;
}

}  // namespace

MatchingMachine::MatchingMachine(const Graph& pattern) {
  const int n = pattern.nodeCount;
  stateCount = n;
  // Every array is allocated before any is filled, and owned by a smart
  // pointer until construction can no longer fail.
  auto counts = std::make_unique<int[]>(n);
  auto checks = std::make_unique<EdgeCheck*[]>(n);
  auto stateOf = std::make_unique<int[]>(n);
  auto nodeOf = std::make_unique<int[]>(n);
  auto parents = std::make_unique<int[]>(n);
  auto types = std::make_unique<int[]>(n);
  for (int i = 0; i < n; ++i) {
    // The rows are raw pointers, so they start null: the catch block may delete rows that were
    // never allocated.
    checks[i] = nullptr;
    stateOf[i] = -1;
    nodeOf[i] = -1;
  }

  std::vector<NodeMark> mark(n, NodeMark::Unreached);
  std::vector<OrderingWeights> weights(n);
  std::vector<int> parentNode(n, -1);
  std::vector<ParentType> reachedThrough(n, ParentType::None);
  for (int v = 0; v < n; ++v)
    weights[v].degree = static_cast<int>(pattern.outEdges[v].size() + pattern.inEdges[v].size());

  // Phase 1: the visiting order. nodeOf[s .. placed-1] are the waiting nodes.
  int placed = 0;
  for (int s = 0; s < n; ++s) {
    // No node is waiting, so another connected part begins. Only s nodes are reached and s < n, so
    // a start exists; the strict comparison keeps the lowest id among equal degrees.
    if (placed == s) {
      int start = -1;
      for (int v = 0; v < n; ++v)
        if (mark[v] == NodeMark::Unreached && (start < 0 || weights[v].degree > weights[start].degree))
          start = v;
      nodeOf[s] = start;
      ++placed;
      // A start never passed through the frontier, so its links are added here to balance the
      // decrement in reachFrom.
      for (const auto& entry : pattern.outEdges[start])
        if (entry.first != start) ++weights[entry.first].frontierLinks;
      for (const auto& entry : pattern.inEdges[start])
        if (entry.first != start) ++weights[entry.first].frontierLinks;
    } else if (placed > s + 1) {
      int best = s;
      for (int i = s + 1; i < placed; ++i)
        if (beats(nodeOf[i], nodeOf[best], weights)) best = i;
      // The swap keeps states before s fixed and the remaining waiting nodes contiguous after s.
      std::swap(nodeOf[s], nodeOf[best]);
    }
    const int a = nodeOf[s];
    mark[a] = NodeMark::Ordered;
    stateOf[a] = s;

    auto reachFrom = [&](const AdjacencyMap& neighbours, ParentType type, bool outward) {
      for (const auto& entry : neighbours) {
        const int x = entry.first;
        if (x == a) continue;
        ++weights[x].orderedLinks;
        --weights[x].frontierLinks;
        // The first node to reach x stays its parent; later links only change the weights.
        if (mark[x] != NodeMark::Unreached) continue;
        mark[x] = NodeMark::Frontier;
        parentNode[x] = a;
        reachedThrough[x] = type;
        nodeOf[placed++] = x;
        const AdjacencyMap& further = outward ? pattern.outEdges[x] : pattern.inEdges[x];
        for (const auto& next : further) ++weights[next.first].frontierLinks;
      }
    };
    // Out-edges go first, so a neighbour joined both ways is recorded as Out. For 0 -> 1 -> 2,
    // node 1 starts and reaches 2 by Out and 0 by In; their weights tie, so 0 gets state 1 and 2
    // gets state 2.
    reachFrom(pattern.outEdges[a], ParentType::Out, true);
    reachFrom(pattern.inEdges[a], ParentType::In, false);
  }

  // Phase 2: parents and the edge checks of every state.
  try {
  for (int s = 0; s < n; ++s) {
    const int node = nodeOf[s];
    parents[s] = parentNode[node] < 0 ? -1 : stateOf[parentNode[node]];
    types[s] = static_cast<int>(reachedThrough[node]);
    int count = 0;
    // The strict test leaves out self-loops, whose ends share state s. The filling loops must
    // repeat it exactly, or they would overrun the array sized here.
    for (const auto& entry : pattern.outEdges[node])
      if (stateOf[entry.first] < s) ++count;
    for (const auto& entry : pattern.inEdges[node])
      if (stateOf[entry.first] < s) ++count;
    counts[s] = count;
    checks[s] = new EdgeCheck[count];
    int filled = 0;
    for (const auto& entry : pattern.outEdges[node])
      if (stateOf[entry.first] < s) checks[s][filled++] = EdgeCheck{s, stateOf[entry.first], &entry.second};
    for (const auto& entry : pattern.inEdges[node])
      if (stateOf[entry.first] < s) checks[s][filled++] = EdgeCheck{stateOf[entry.first], s, &entry.second};
  }
  } catch (...) {
    for (int s = 0; s < n; ++s) delete[] checks[s];
    throw;
  }

  // Nothing from here on can throw, so ownership passes to the members in one go.
  edgeCheckCounts = counts.release();
  edgeChecks = checks.release();
  stateOfNode = stateOf.release();
  nodeOfState = nodeOf.release();
  parentState = parents.release();
  parentType = types.release();
}

MatchingMachine::~MatchingMachine() {
  for (int s = 0; s < stateCount; ++s) delete[] edgeChecks[s];
  delete[] edgeChecks;
  delete[] edgeCheckCounts;
  delete[] stateOfNode;
  delete[] nodeOfState;
  delete[] parentState;
  delete[] parentType;
}

}  // namespace quarn

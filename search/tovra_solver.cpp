#include "search/tovra_solver.h"

#include <vector>

#include "search/symmetry.h"

namespace quarn {

namespace {

// Neighbour ids of every reference node in one flat array: the neighbours
// of node r are ids[offsets[r] .. offsets[r + 1]).
struct FlatNeighbours {
  std::vector<int> offsets;
  std::vector<int> ids;

  explicit FlatNeighbours(const std::vector<AdjacencyMap>& maps) : offsets(maps.size() + 1, 0) {
    std::size_t total = 0;
    for (std::size_t r = 0; r < maps.size(); ++r) total += maps[r].size();
    ids.reserve(total);
    for (std::size_t r = 0; r < maps.size(); ++r) {
      for (const auto& entry : maps[r]) ids.push_back(entry.first);
      offsets[r + 1] = static_cast<int>(ids.size());
    }
  }
  const int* list(int node) const { return ids.data() + offsets[node]; }
  int count(int node) const { return offsets[node + 1] - offsets[node]; }
};

}  // namespace

void TovraSolver::match() {
  listener->matchCount = 0;
  const int n = machine->stateCount;
  if (n == 0) {
    // The empty pattern occurs once: the empty placement.
    listener->match(0, machine->nodeOfState, machine->nodeOfState);
    return;
  }
  std::unique_ptr<DomainBitset[]> domains = computeDomains();
  SymmetryConditions conditions = computeSymmetryConditions(*pattern);

  const int* nodeOfState = machine->nodeOfState;
  const int* stateOfNode = machine->stateOfNode;
  const int* parentState = machine->parentState;
  const int* parentType = machine->parentType;

  // A condition "x below y" binds whichever of the two is placed second, so
  // every state gets the earlier states whose node must lie below its own
  // (lower bounds) and those whose node must lie above it (upper bounds).
  std::vector<int> boundOffsets(static_cast<std::size_t>(2 * n + 1), 0);
  std::vector<int> boundStates;
  {
    std::vector<std::vector<int>> lower(static_cast<std::size_t>(n)), upper(static_cast<std::size_t>(n));
    for (int y = 0; y < n; ++y) {
      for (int x : conditions[y]) {
        int stateX = stateOfNode[x];
        int stateY = stateOfNode[y];
        if (stateX < stateY)
          lower[stateY].push_back(stateX);
        else
          upper[stateX].push_back(stateY);
      }
    }
    for (int s = 0; s < n; ++s) {
      boundStates.insert(boundStates.end(), lower[s].begin(), lower[s].end());
      boundOffsets[2 * s + 1] = static_cast<int>(boundStates.size());
      boundStates.insert(boundStates.end(), upper[s].begin(), upper[s].end());
      boundOffsets[2 * s + 2] = static_cast<int>(boundStates.size());
    }
  }

  const int referenceCount = reference->nodeCount;
  FlatNeighbours outNeighbours(reference->outEdges);
  FlatNeighbours inNeighbours(reference->inEdges);

  std::vector<std::vector<int>> fixedLists(static_cast<std::size_t>(n));
  std::vector<const int*> candidateLists(static_cast<std::size_t>(n), nullptr);
  std::vector<int> candidateCounts(static_cast<std::size_t>(n), 0);
  std::vector<int> candidatePositions(static_cast<std::size_t>(n), -1);
  std::vector<int> assignment(static_cast<std::size_t>(n), -1);
  std::vector<unsigned char> inUse(static_cast<std::size_t>(referenceCount), 0);
  for (int s = 0; s < n; ++s) {
    if (parentType[s] != static_cast<int>(ParentType::None)) continue;
    const DomainBitset& domain = domains[nodeOfState[s]];
    for (auto it = domain.begin(); it != domain.end(); ++it) fixedLists[s].push_back(static_cast<int>(*it));
    candidateLists[s] = fixedLists[s].data();
    candidateCounts[s] = static_cast<int>(fixedLists[s].size());
  }

  const std::vector<AdjacencyMap>& referenceOut = reference->outEdges;
  int state = 0;
  while (true) {
    const int node = nodeOfState[state];
    const DomainBitset& domain = domains[node];
    const int* list = candidateLists[state];
    const int count = candidateCounts[state];
    const int* lowerBegin = boundStates.data() + boundOffsets[2 * state];
    const int* lowerEnd = boundStates.data() + boundOffsets[2 * state + 1];
    const int* upperEnd = boundStates.data() + boundOffsets[2 * state + 2];
    const EdgeCheck* checks = machine->edgeChecks[state];
    const int checkCount = machine->edgeCheckCounts[state];

    int position = candidatePositions[state];
    int accepted = -1;
    while (++position < count) {
      const int candidate = list[position];
      assignment[state] = candidate;
      if (inUse[candidate] || !domain.test(static_cast<std::uint64_t>(candidate))) continue;
      bool ok = true;
      for (const int* b = lowerBegin; b != lowerEnd && ok; ++b) ok = candidate > assignment[*b];
      for (const int* b = lowerEnd; b != upperEnd && ok; ++b) ok = candidate < assignment[*b];
      for (int c = 0; c < checkCount && ok; ++c) {
        const LabelSet* labels = referenceOut[assignment[checks[c].sourceState]].find(assignment[checks[c].targetState]);
        ok = labels != nullptr && labels->includes(*checks[c].labels);
      }
      if (ok) {
        accepted = candidate;
        break;
      }
    }
    candidatePositions[state] = position;

    if (accepted < 0) {
      if (--state < 0) break;
      inUse[assignment[state]] = 0;
      continue;
    }
    if (state == n - 1) {
      // The last state's node is never marked in use: the loop moves straight
      // on to that state's next candidate.
      listener->match(n, machine->nodeOfState, assignment.data());
      continue;
    }
    inUse[accepted] = 1;
    const int next = state + 1;
    if (parentType[next] != static_cast<int>(ParentType::None)) {
      const int parentNode = assignment[parentState[next]];
      const FlatNeighbours& source =
          parentType[next] == static_cast<int>(ParentType::In) ? inNeighbours : outNeighbours;
      candidateLists[next] = source.list(parentNode);
      candidateCounts[next] = source.count(parentNode);
    }
    candidatePositions[next] = -1;
    state = next;
  }
}

}  // namespace quarn

#include "search/domains.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "search/tovra_solver.h"

namespace quarn {

std::unique_ptr<DomainBitset[]> computeDomains(const Graph& p, const Graph& r, const ReferenceIndex& index,
                                               bool stopAtEmptyDomain, bool* emptied) {
  const int patternCount = p.nodeCount;
  const int referenceCount = r.nodeCount;
  std::unique_ptr<DomainBitset[]> domains(new DomainBitset[patternCount]);
  if (emptied != nullptr) *emptied = patternCount > 0 && referenceCount == 0;
  if (patternCount == 0 || referenceCount == 0) return domains;

  // Local filter. Only reference nodes that carry a pattern node's rarest
  // label can pass, so those are the only ones visited; then the cheap degree
  // tests, then the rest of the labels. Members are set in increasing order,
  // so every bit set grows as it would when filled node by node.
  const int words = (referenceCount + 63) / 64;
  std::vector<std::uint64_t> rows(static_cast<std::size_t>(patternCount) * words, 0);
  auto row = [&](int node) { return rows.data() + static_cast<std::size_t>(node) * words; };
  int labelBound = 0;
  for (int ref = 0; ref < referenceCount; ++ref)
    for (int label : r.nodeLabels[ref]) labelBound = std::max(labelBound, label + 1);
  std::vector<int> labelOffsets(static_cast<std::size_t>(labelBound) + 1, 0);
  for (int ref = 0; ref < referenceCount; ++ref)
    for (int label : r.nodeLabels[ref]) ++labelOffsets[label + 1];
  for (int label = 0; label < labelBound; ++label) labelOffsets[label + 1] += labelOffsets[label];
  std::vector<int> carriers(static_cast<std::size_t>(labelOffsets[labelBound]));
  {
    std::vector<int> fill(labelOffsets.begin(), labelOffsets.end() - 1);
    for (int ref = 0; ref < referenceCount; ++ref)
      for (int label : r.nodeLabels[ref]) carriers[fill[label]++] = ref;
  }
  std::vector<int> everyNode;
  // The members left by the local filter, node by node, in increasing order.
  std::vector<int> candidateOffsets(static_cast<std::size_t>(patternCount) + 1, 0);
  std::vector<int> candidates;
  for (int node = 0; node < patternCount; ++node) {
    const std::size_t outNeeded = p.outEdges[node].size();
    const std::size_t inNeeded = p.inEdges[node].size();
    const LabelSet& labels = p.nodeLabels[node];
    const int* first = nullptr;
    const int* last = nullptr;
    if (labels.empty()) {
      if (everyNode.empty())
        for (int ref = 0; ref < referenceCount; ++ref) everyNode.push_back(ref);
      first = everyNode.data();
      last = first + everyNode.size();
    } else {
      int rarest = -1;
      for (int label : labels) {
        if (label >= labelBound) {  // no reference node carries it
          rarest = -1;
          first = last = nullptr;
          break;
        }
        if (rarest < 0 || labelOffsets[label + 1] - labelOffsets[label] < labelOffsets[rarest + 1] - labelOffsets[rarest])
          rarest = label;
      }
      if (rarest >= 0) {
        first = carriers.data() + labelOffsets[rarest];
        last = carriers.data() + labelOffsets[rarest + 1];
      }
    }
    std::uint64_t* bits = row(node);
    for (const int* at = first; at != last; ++at) {
      const int ref = *at;
      if (static_cast<std::size_t>(index.successors(ref).size) < outNeeded ||
          static_cast<std::size_t>(index.predecessors(ref).size) < inNeeded || !r.nodeLabels[ref].includes(labels))
        continue;
      candidates.push_back(ref);
      bits[ref >> 6] |= std::uint64_t{1} << (ref & 63);
    }
    candidateOffsets[node + 1] = static_cast<int>(candidates.size());
  }

  // Each domain is sized as setting every candidate of the local filter in
  // increasing order would have grown it; the members come at the end.
  for (int node = 0; node < patternCount; ++node)
    domains[node].reserveAsIfSet(candidates.data() + candidateOffsets[node],
                                 static_cast<std::uint64_t>(candidateOffsets[node + 1] - candidateOffsets[node]));

  // The candidates left to a node stay at the front of its stretch of
  // `candidates`, up to candidateEnds; a node left without any means no
  // match.
  std::vector<int> candidateEnds(candidateOffsets.begin() + 1, candidateOffsets.end());
  bool empty = false;
  for (int node = 0; node < patternCount; ++node)
    if (candidateEnds[node] == candidateOffsets[node]) empty = true;

  // Every pattern edge out of a node, with the reference label sets that
  // carry its labels.
  struct Edge {
    int head;
    int acceptance;  // -1: any reference edge carries its labels
  };
  std::vector<std::vector<Edge>> edges(static_cast<std::size_t>(patternCount));
  std::vector<std::vector<int>> dependents(static_cast<std::size_t>(patternCount));  // tails of edges into a node
  std::vector<LabelAcceptance> acceptances;
  for (int node = 0; node < patternCount; ++node) {
    for (const auto& entry : p.outEdges[node]) {
      const int acceptance =
          addAcceptance(index, std::vector<int>(entry.second.begin(), entry.second.end()), acceptances);
      edges[node].push_back({entry.first, acceptance});
      dependents[entry.first].push_back(node);
    }
  }

  // Arc consistency with a work list: a node is examined again only when
  // the domain of one of its edges' heads has lost a member. This reaches
  // the same fixpoint as repeated full passes (the largest sets in which
  // every member supports every edge), with far less work.
  // Each candidate remembers, per edge, where in its neighbour list its last
  // support stood: domains only shrink, so nothing before that position can
  // have become a support, and a re-examination resumes there instead of
  // scanning the list again. The entries of a node's candidates lie together
  // (candidate by candidate, edge by edge), so the table is as small as the
  // candidates make it. Kept within a memory budget; beyond it every scan
  // starts at the front.
  std::vector<std::size_t> supportOffsets(static_cast<std::size_t>(patternCount) + 1, 0);
  for (int node = 0; node < patternCount; ++node)
    supportOffsets[node + 1] = supportOffsets[node] +
                               static_cast<std::size_t>(candidateOffsets[node + 1] - candidateOffsets[node]) *
                                   edges[node].size();
  constexpr std::size_t kSupportBudget = std::size_t{1} << 25;  // ints: 128 MB
  const bool resume = supportOffsets[patternCount] <= kSupportBudget;
  // Left uninitialised: a node's first examination starts every scan at the
  // front and writes every entry of the candidates it keeps, and only those
  // are read again.
  std::unique_ptr<int[]> lastSupport(resume ? new int[supportOffsets[patternCount]] : nullptr);
  std::vector<char> examined(static_cast<std::size_t>(patternCount), 0);
  std::vector<const std::uint64_t*> edgeHeads;
  std::vector<const LabelAcceptance*> edgeAcceptances;

  // First in, first out: a node waits while more of its heads shrink, so
  // one examination absorbs several changes (on a 10,000-node sparse
  // reference this examined 4 times fewer candidates than a stack). Each
  // node is queued at most once, so a ring of n entries holds the queue.
  std::vector<int> queue(static_cast<std::size_t>(patternCount));
  for (int node = 0; node < patternCount; ++node) queue[node] = node;
  std::vector<char> queued(static_cast<std::size_t>(patternCount), 1);
  std::size_t head = 0;
  std::size_t waiting = static_cast<std::size_t>(patternCount);
  while (waiting > 0 && !(empty && stopAtEmptyDomain)) {
    const int node = queue[head];
    head = (head + 1) % queue.size();
    --waiting;
    queued[node] = 0;
    if (edges[node].empty()) continue;
    std::uint64_t* bits = row(node);
    bool changed = false;
    const bool examinedBefore = examined[node] != 0;
    examined[node] = 1;
    // The node's edges as the scans read them: the head's bit row and the
    // accepted label sets (null when any edge will do).
    const std::size_t edgeCount = edges[node].size();
    edgeHeads.clear();
    edgeAcceptances.clear();
    for (const Edge& edge : edges[node]) {
      edgeHeads.push_back(row(edge.head));
      edgeAcceptances.push_back(edge.acceptance >= 0 ? &acceptances[edge.acceptance] : nullptr);
    }
    // The candidates kept move down over the ones removed, with their
    // last supports, so that later examinations walk only live ones.
    const int firstCandidate = candidateOffsets[node];
    const int endCandidate = candidateEnds[node];
    int* lastOfNode = resume ? lastSupport.get() + supportOffsets[node] : nullptr;
    int kept = firstCandidate;
    for (int c = firstCandidate; c < endCandidate; ++c) {
      const int ref = candidates[c];
      int* last = resume ? lastOfNode + static_cast<std::size_t>(c - firstCandidate) * edgeCount : nullptr;
      bool supported = true;
      const ReferenceIndex::Span neighbours = index.successors(ref);
      for (std::size_t k = 0; k < edgeCount && supported; ++k) {
        const std::uint64_t* headBits = edgeHeads[k];
        const LabelAcceptance* accepted = edgeAcceptances[k];
        int i = last != nullptr && examinedBefore ? last[k] : 0;
        while (i < neighbours.size) {
          const int s = neighbours.ids[i];
          if (((headBits[s >> 6] >> (s & 63)) & 1u) &&
              (accepted == nullptr || accepted->accepts(neighbours.labelSets[i])))
            break;
          ++i;
        }
        if (last != nullptr) last[k] = i;
        supported = i < neighbours.size;
      }
      if (!supported) {
        bits[ref >> 6] &= ~(std::uint64_t{1} << (ref & 63));
        changed = true;
        continue;
      }
      if (kept != c) {
        candidates[kept] = ref;
        if (resume)
          std::copy(last, last + edgeCount, lastOfNode + static_cast<std::size_t>(kept - firstCandidate) * edgeCount);
      }
      ++kept;
    }
    candidateEnds[node] = kept;
    if (kept == firstCandidate) empty = true;
    if (!changed) continue;
    for (int tail : dependents[node]) {
      if (!queued[tail]) {
        queued[tail] = 1;
        queue[(head + waiting) % queue.size()] = tail;
        ++waiting;
      }
    }
  }

  if (emptied != nullptr) *emptied = empty;

  for (int node = 0; node < patternCount; ++node)
    for (int c = candidateOffsets[node]; c < candidateEnds[node]; ++c)
      domains[node].set(static_cast<std::uint64_t>(candidates[c]));
  return domains;
}

std::unique_ptr<DomainBitset[]> TovraSolver::computeDomains() const {
  ReferenceIndex index(*reference);
  return quarn::computeDomains(*pattern, *reference, index);
}

}  // namespace quarn

#include "search/domains.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "search/tovra_solver.h"

namespace quarn {

std::unique_ptr<DomainBitset[]> computeDomains(const Graph& p, const Graph& r, const ReferenceIndex& index) {
  const int patternCount = p.nodeCount;
  const int referenceCount = r.nodeCount;
  std::unique_ptr<DomainBitset[]> domains(new DomainBitset[patternCount]);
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
      domains[node].set(static_cast<std::uint64_t>(ref));
      bits[ref >> 6] |= std::uint64_t{1} << (ref & 63);
    }
  }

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
  // scanning the list again. Kept within a memory budget; beyond it every
  // scan starts at the front.
  std::vector<int> edgeOffsets(static_cast<std::size_t>(patternCount) + 1, 0);
  for (int node = 0; node < patternCount; ++node)
    edgeOffsets[node + 1] = edgeOffsets[node] + static_cast<int>(edges[node].size());
  constexpr std::size_t kSupportBudget = std::size_t{1} << 25;  // ints: 128 MB
  const std::size_t supportSize = static_cast<std::size_t>(edgeOffsets[patternCount]) * referenceCount;
  // calloc: the pages of entries never used are never touched.
  std::unique_ptr<int, void (*)(void*)> lastSupport(
      supportSize <= kSupportBudget && supportSize > 0 ? static_cast<int*>(std::calloc(supportSize, sizeof(int)))
                                                       : nullptr,
      std::free);
  const bool resume = lastSupport != nullptr;

  // First in, first out: a node waits while more of its heads shrink, so
  // one examination absorbs several changes (on a 10,000-node sparse
  // reference this examined 4 times fewer candidates than a stack). Each
  // node is queued at most once, so a ring of n entries holds the queue.
  std::vector<int> queue(static_cast<std::size_t>(patternCount));
  for (int node = 0; node < patternCount; ++node) queue[node] = node;
  std::vector<char> queued(static_cast<std::size_t>(patternCount), 1);
  std::size_t head = 0;
  std::size_t waiting = static_cast<std::size_t>(patternCount);
  while (waiting > 0) {
    const int node = queue[head];
    head = (head + 1) % queue.size();
    --waiting;
    queued[node] = 0;
    if (edges[node].empty()) continue;
    std::uint64_t* bits = row(node);
    bool changed = false;
    for (int w = 0; w < words; ++w) {
      for (std::uint64_t word = bits[w]; word != 0; word &= word - 1) {
        const int ref = (w << 6) + __builtin_ctzll(word);
        const ReferenceIndex::Span neighbours = index.successors(ref);
        for (std::size_t k = 0; k < edges[node].size(); ++k) {
          const Edge& edge = edges[node][k];
          const std::uint64_t* head = row(edge.head);
          const LabelAcceptance* accepted = edge.acceptance >= 0 ? &acceptances[edge.acceptance] : nullptr;
          int* last = resume ? lastSupport.get() + (static_cast<std::size_t>(edgeOffsets[node]) + k) * referenceCount + ref
                             : nullptr;
          bool supported = false;
          int i = last != nullptr ? *last : 0;
          for (; i < neighbours.size; ++i) {
            const int s = neighbours.ids[i];
            if (((head[s >> 6] >> (s & 63)) & 1u) &&
                (accepted == nullptr || accepted->accepts(neighbours.labelSets[i]))) {
              supported = true;
              break;
            }
          }
          if (last != nullptr) *last = i;
          if (!supported) {
            bits[w] &= ~(std::uint64_t{1} << (ref & 63));
            changed = true;
            break;
          }
        }
      }
    }
    if (!changed) continue;
    for (int tail : dependents[node]) {
      if (!queued[tail]) {
        queued[tail] = 1;
        queue[(head + waiting) % queue.size()] = tail;
        ++waiting;
      }
    }
  }

  for (int node = 0; node < patternCount; ++node) {
    const std::uint64_t* bits = row(node);
    DomainBitset& domain = domains[node];
    for (auto it = domain.begin(); it != domain.end(); ++it) {
      const std::uint64_t ref = *it;
      if (!((bits[ref >> 6] >> (ref & 63)) & 1u)) domain.reset(ref);
    }
  }
  return domains;
}

std::unique_ptr<DomainBitset[]> TovraSolver::computeDomains() const {
  ReferenceIndex index(*reference);
  return quarn::computeDomains(*pattern, *reference, index);
}

}  // namespace quarn

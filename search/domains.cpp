#include "search/tovra_solver.h"

namespace quarn {

std::unique_ptr<DomainBitset[]> TovraSolver::computeDomains() const {
  const Graph& p = *pattern;
  const Graph& r = *reference;
  const int patternCount = p.nodeCount;
  const int referenceCount = r.nodeCount;
  std::unique_ptr<DomainBitset[]> domains(new DomainBitset[patternCount]);

  if (referenceCount > 0 && patternCount > 0) {
    for (int ref = 0; ref < referenceCount; ++ref) {
      for (int node = 0; node < patternCount; ++node) {
        if (r.nodeLabels[ref].includes(p.nodeLabels[node]) &&
            p.outEdges[node].size() <= r.outEdges[ref].size() &&
            p.inEdges[node].size() <= r.inEdges[ref].size())
          domains[node].set(static_cast<std::uint64_t>(ref));
      }
    }
  }

  // Arc consistency over the out-maps: a candidate stays only while every
  // pattern edge out of its node has a supporting reference edge into the
  // domain of the edge's head. Removals take effect at once.
  bool changed = false;
  do {
    changed = false;
    for (int node = 0; node < patternCount; ++node) {
      DomainBitset& domain = domains[node];
      for (auto it = domain.begin(); it != domain.end(); ++it) {
        const int ref = static_cast<int>(*it);
        for (const auto& edge : p.outEdges[node]) {
          const DomainBitset& headDomain = domains[edge.first];
          bool supported = false;
          for (const auto& refEdge : r.outEdges[ref]) {
            if (headDomain.test(static_cast<std::uint64_t>(refEdge.first)) && refEdge.second.includes(edge.second)) {
              supported = true;
              break;
            }
          }
          if (!supported) {
            domain.reset(static_cast<std::uint64_t>(ref));
            changed = true;
            break;
          }
        }
      }
    }
  } while (changed);
  return domains;
}

}  // namespace quarn

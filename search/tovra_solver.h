#ifndef QUARN_SEARCH_TOVRA_SOLVER_H
#define QUARN_SEARCH_TOVRA_SOLVER_H

#include <memory>

#include "../graph/graph.h"
#include "../machine/matching_machine.h"
#include "domain_bitset.h"
#include "match_listener.h"

namespace quarn {

/// The four objects of one search. The solver owns none of them and keeps no
/// state between calls.
struct TovraSolver {
  MatchingMachine* machine = nullptr;
  Graph* reference = nullptr;
  Graph* pattern = nullptr;
  MatchListener* listener = nullptr;

  /// One candidate domain per pattern node, indexed by pattern node id:
  /// reference nodes that carry the node's labels, have enough successors
  /// and predecessors, and support every pattern edge out of the node.
  std::unique_ptr<DomainBitset[]> computeDomains() const;

  /// Resets the listener's matchCount, then reports every match to it.
  void match();
};

}  // namespace quarn

#endif

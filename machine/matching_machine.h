#ifndef QUARN_MACHINE_MATCHING_MACHINE_H
#define QUARN_MACHINE_MATCHING_MACHINE_H

#include "../graph/graph.h"

namespace quarn {

/// How a state's node was reached from its parent.
enum class ParentType : int {
  In = 0,    ///< through the parent's in-map: the pattern has node -> parent
  Out = 1,   ///< through the parent's out-map: the pattern has parent -> node
  None = 2,  ///< no parent: the first state of a connected part
};

/// One pattern edge to verify when a state's node is placed.
struct EdgeCheck {
  int sourceState = -1;  ///< state whose image must be the tail of the edge
  int targetState = -1;  ///< state whose image must be the head of the edge
  const LabelSet* labels = nullptr;  ///< the pattern edge's labels, owned by the pattern
};

/// The search plan of a pattern: one state per pattern node, the visiting
/// order, every state's parent and the edges to check at every state. The
/// edge checks point into the pattern graph, which must outlive the machine.
class MatchingMachine {
 public:
  explicit MatchingMachine(const Graph& pattern);
  ~MatchingMachine();
  MatchingMachine(const MatchingMachine&) = delete;
  MatchingMachine& operator=(const MatchingMachine&) = delete;

  int stateCount = 0;
  int* edgeCheckCounts = nullptr;   ///< by state
  EdgeCheck** edgeChecks = nullptr; ///< by state: that state's own array
  int* stateOfNode = nullptr;       ///< by pattern node
  int* nodeOfState = nullptr;       ///< by state: the visiting order
  int* parentState = nullptr;       ///< by state; -1 when there is no parent
  int* parentType = nullptr;        ///< by state; a ParentType value
};

}  // namespace quarn

#endif

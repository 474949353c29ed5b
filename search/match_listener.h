#ifndef QUARN_SEARCH_MATCH_LISTENER_H
#define QUARN_SEARCH_MATCH_LISTENER_H

#include <cstdint>

namespace quarn {

/// Receives every complete match as the search finds it.
class MatchListener {
 public:
  virtual ~MatchListener();
  /// Pattern node patternNodes[i] is placed on reference node
  /// referenceNodes[i], for i < count; both arrays are in the search's state
  /// order and are lent for the duration of the call only.
  virtual void match(int count, int* patternNodes, int* referenceNodes) = 0;

  /// Matches reported since the last reset; the solver resets it.
  std::int64_t matchCount = 0;
};

/// Counts the matches and does nothing else with them.
class EmptyMatchListener : public MatchListener {
 public:
  void match(int count, int* patternNodes, int* referenceNodes) override;
};

}  // namespace quarn

#endif

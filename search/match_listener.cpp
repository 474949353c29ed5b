/*
 * Adds one per call and leaves the lent arrays unread.
 */
#include "search/match_listener.h"

namespace quarn {

MatchListener::~MatchListener() = default;

void EmptyMatchListener::match(int, int*, int*) { ++matchCount; }

}  // namespace quarn

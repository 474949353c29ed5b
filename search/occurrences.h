#ifndef QUARN_SEARCH_OCCURRENCES_H
#define QUARN_SEARCH_OCCURRENCES_H

#include <cstdint>

#include "../graph/graph.h"
#include "match_listener.h"

namespace quarn {

/// Counts the occurrences of `pattern` in `reference`: embeddings that place
/// every pattern node on its own reference node carrying at least its labels
/// and every pattern edge on a reference edge carrying at least its labels,
/// embeddings that differ only by a symmetry of the pattern counted once.
/// Builds the pattern's search plan, runs the search and returns
/// listener.matchCount, which the search resets first.
///
/// listener.match gets one call per occurrence; its arrays are in the
/// search's own state order, not in pattern node id order, and are lent for
/// that call only. A listener other than EmptyMatchListener adds to
/// matchCount itself. EmptyMatchListener is the fast way to count only.
///
/// Both graphs must come from one FileManager, so that a label text means the
/// same id in both. One reference Graph serves any number of patterns: read
/// it once, then read each pattern with the same FileManager.
std::int64_t countOccurrences(Graph& reference, Graph& pattern, MatchListener& listener);

}  // namespace quarn

#endif

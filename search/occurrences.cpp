/*
 * Lends the solver a local machine built from the pattern, plus the caller's graphs and listener,
 * then returns the listener's own count.
 */
#include "search/occurrences.h"

#include "machine/matching_machine.h"
#include "search/tovra_solver.h"

namespace quarn {

std::int64_t countOccurrences(Graph& reference, Graph& pattern, MatchListener& listener) {
  MatchingMachine machine(pattern);
  TovraSolver solver;
  solver.machine = &machine;
  solver.reference = &reference;
  solver.pattern = &pattern;
  solver.listener = &listener;
  solver.match();
  return listener.matchCount;
}

}  // namespace quarn

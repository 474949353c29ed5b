#ifndef QUARN_SEARCH_SYMMETRY_H
#define QUARN_SEARCH_SYMMETRY_H

#include <vector>

#include "../graph/graph.h"

namespace quarn {

/// Per pattern node y, the ascending list of smaller pattern nodes x whose
/// reference node must be smaller than y's. Together the conditions keep
/// exactly one match of every set that differs by a pattern automorphism.
using SymmetryConditions = std::vector<std::vector<int>>;

/// Row-major n x n matrix: true where nodes i and j have equal neighbour
/// profiles (the sorted numbers of nodes adjacent to each of their
/// neighbours), a condition every automorphism respects.
std::vector<bool> sameProfileMatrix(const Graph& pattern);

/// The conditions computed orbit by orbit: for every x, the nodes y > x that
/// an automorphism fixing every node below x maps x onto. Each orbit is found
/// with one automorphism search per node not yet known to belong to it, and
/// every automorphism found merges orbits for all lower nodes as well, so no
/// list of all automorphisms is ever held.
SymmetryConditions computeSymmetryConditions(const Graph& pattern);

/// The conditions computed as above with the nodes ranked by `order`
/// (order[k] is the node of rank k) instead of by their ids, given by node
/// id: per node y, the nodes ranked before it whose reference node must be
/// smaller than y's. They keep one match of every set that differs by an
/// automorphism as well, though not the same one: ranked by a search's
/// order, they bind the nodes it places first and cut its tree early.
SymmetryConditions computeSymmetryConditions(const Graph& pattern, const std::vector<int>& order);

/// The same conditions from the full list of automorphisms, collected with
/// isomorphicExtensions once per image of node 0. Its cost grows with the
/// size of the automorphism group; it serves as the reference method.
SymmetryConditions symmetryConditionsByEnumeration(const Graph& pattern);

}  // namespace quarn

#endif

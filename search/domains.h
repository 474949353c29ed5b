#ifndef QUARN_SEARCH_DOMAINS_H
#define QUARN_SEARCH_DOMAINS_H

#include <memory>

#include "../graph/graph.h"
#include "domain_bitset.h"
#include "reference_index.h"

namespace quarn {

/// The candidate domains of every pattern node over a reference already
/// flattened into `index`: the reference nodes that carry the node's labels
/// and have as many successors and predecessors, pruned until every member
/// supports every pattern edge out of its node. With `stopAtEmptyDomain`,
/// the pruning stops as soon as some node has no candidate left (then the
/// pattern has no match and the other domains may hold more than the
/// fixpoint); `emptied` tells whether that happened.
std::unique_ptr<DomainBitset[]> computeDomains(const Graph& pattern, const Graph& reference,
                                               const ReferenceIndex& index, bool stopAtEmptyDomain = false,
                                               bool* emptied = nullptr);

}  // namespace quarn

#endif

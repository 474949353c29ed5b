#ifndef QUARN_SEARCH_ORDER_PLANNING_H
#define QUARN_SEARCH_ORDER_PLANNING_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn {

/// What an order of placing a pattern's nodes costs on a reference of edge
/// density q: a node placed with b placed neighbours multiplies the expected
/// number of partial placements by its candidate count times q^b. The search
/// checks forward: a placement goes on only while every later node with a
/// placed neighbour keeps a candidate, which a node of c candidates does
/// with probability 1 - (1 - q^b)^c.
struct OrderModel {
  std::vector<std::uint64_t> adjacency;  ///< per node, its neighbours as bits (at most 64 nodes)
  std::vector<double> logCandidates;     ///< per node, the log of its candidate count
  double logDensity = 0.0;               ///< log q
  /// Whether the forward check is weighed; without it the estimate is a
  /// bound above, quicker to make.
  bool checksForward = true;
};

/// The expected placements `order` tests, summed over all depths.
double expectedPlacements(const OrderModel& model, const std::vector<int>& order);

/// An order with few expected placements, found by a beam search that keeps
/// at most `width` sets of placed nodes per depth, each with its cheapest
/// order. With a width of 2^n it is the cheapest order there is.
std::vector<int> planOrder(const OrderModel& model, std::size_t width);

}  // namespace quarn

#endif

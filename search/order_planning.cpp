#include "search/order_planning.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace quarn {

namespace {

struct Partial {
  std::uint64_t placed;
  double expected;  // placements summed over the depths so far
  double logLevel;  // log of the placements at the last depth
  int parent;       // index in the previous depth's beam
  int node;
};

Partial extend(const OrderModel& model, const Partial& from, int node, int parent) {
  const int back = __builtin_popcountll(model.adjacency[node] & from.placed);
  const double logLevel = from.logLevel + model.logCandidates[node] + back * model.logDensity;
  return Partial{from.placed | (std::uint64_t{1} << node), from.expected + std::exp(logLevel), logLevel, parent,
                 node};
}

}  // namespace

double expectedPlacements(const OrderModel& model, const std::vector<int>& order) {
  Partial partial{0, 0.0, 0.0, -1, -1};
  for (int node : order) partial = extend(model, partial, node, -1);
  return partial.expected;
}

std::vector<int> planOrder(const OrderModel& model, std::size_t width) {
  const int n = static_cast<int>(model.adjacency.size());
  std::vector<std::vector<Partial>> beams(static_cast<std::size_t>(n) + 1);
  beams[0].push_back(Partial{0, 0.0, 0.0, -1, -1});
  // The cheapest way found to each set of placed nodes; only the set matters
  // for what follows.
  std::unordered_map<std::uint64_t, std::size_t> seen;
  for (int depth = 0; depth < n; ++depth) {
    const std::vector<Partial>& beam = beams[depth];
    std::vector<Partial>& next = beams[depth + 1];
    seen.clear();
    for (std::size_t i = 0; i < beam.size(); ++i) {
      for (int node = 0; node < n; ++node) {
        if ((beam[i].placed >> node) & 1u) continue;
        const Partial candidate = extend(model, beam[i], node, static_cast<int>(i));
        auto found = seen.find(candidate.placed);
        if (found == seen.end()) {
          seen.emplace(candidate.placed, next.size());
          next.push_back(candidate);
        } else if (candidate.expected < next[found->second].expected) {
          next[found->second] = candidate;
        }
      }
    }
    std::sort(next.begin(), next.end(), [](const Partial& a, const Partial& b) {
      return a.expected < b.expected || (a.expected == b.expected && a.placed < b.placed);
    });
    if (next.size() > width) next.resize(width);
  }
  std::vector<int> order(static_cast<std::size_t>(n));
  std::size_t at = 0;
  for (int depth = n; depth > 0; --depth) {
    const Partial& partial = beams[depth][at];
    order[static_cast<std::size_t>(depth - 1)] = partial.node;
    at = static_cast<std::size_t>(partial.parent);
  }
  return order;
}

}  // namespace quarn

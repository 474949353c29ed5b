#include "search/order_planning.h"

#include <algorithm>
#include <cmath>

#include "search/bit_count.h"

namespace quarn {

namespace {

struct Partial {
  std::uint64_t placed;
  double expected;     // placements tested, summed over the depths so far
  double logLevel;     // log of the partial placements at the last depth
  double logSurvival;  // log of the chance that they all pass the forward check
  int parent;          // index in the previous depth's beam
  int node;
};

// Per node, the log of the chance that it keeps a candidate with b placed
// neighbours, for b from 0 to its degree.
class Survival {
 public:
  explicit Survival(const OrderModel& model)
      : stride_(static_cast<int>(model.adjacency.size()) + 1),
        logKeeps_(model.adjacency.size() * static_cast<std::size_t>(stride_), 0.0) {
    // Without a placed neighbour a node keeps its candidates.
    if (!model.checksForward) return;
    for (std::size_t v = 0; v < model.adjacency.size(); ++v) {
      const int degree = popcount64(model.adjacency[v]);
      const double candidates = std::exp(model.logCandidates[v]);
      for (int b = 1; b <= degree; ++b) {
        // 1 - (1 - q^b)^c, kept accurate when q^b is tiny.
        const double keeps = -std::expm1(candidates * std::log1p(-std::exp(b * model.logDensity)));
        logKeeps_[v * static_cast<std::size_t>(stride_) + static_cast<std::size_t>(b)] =
            std::log(std::max(keeps, 1e-300));
      }
    }
  }
  double logKeeps(int node, int placedNeighbours) const {
    return logKeeps_[static_cast<std::size_t>(node) * static_cast<std::size_t>(stride_) +
                     static_cast<std::size_t>(placedNeighbours)];
  }

 private:
  int stride_;
  std::vector<double> logKeeps_;
};

// The placements of `node` after those of `from`: each partial placement
// that passed the forward check tries the node's candidates, which number
// c q^b on average, or that over the chance of one when the check has
// found one. The new placements' own chance is left to `settle`.
Partial extend(const OrderModel& model, const Survival& survival, const Partial& from, int node, int parent) {
  const int back = popcount64(model.adjacency[node] & from.placed);
  const double logLevel = from.logLevel + model.logCandidates[node] + back * model.logDensity;
  const double logTested = logLevel + from.logSurvival - survival.logKeeps(node, back);
  return Partial{from.placed | (std::uint64_t{1} << node), from.expected + std::exp(logTested), logLevel, 0.0,
                 parent, node};
}

// Sets the chance that the placements of `to`, extended from `from`, pass
// the forward check: its node no longer needs a candidate, and its later
// neighbours have a placed neighbour more. Made only for the extensions
// a beam keeps.
void settle(const OrderModel& model, const Survival& survival, const Partial& from, Partial& to) {
  const std::uint64_t neighbours = model.adjacency[to.node];
  double logSurvival = from.logSurvival - survival.logKeeps(to.node, popcount64(neighbours & from.placed));
  for (std::uint64_t later = neighbours & ~to.placed; later != 0; later &= later - 1) {
    const int u = __builtin_ctzll(later);
    const int b = popcount64(model.adjacency[u] & from.placed);
    logSurvival += survival.logKeeps(u, b + 1) - survival.logKeeps(u, b);
  }
  to.logSurvival = logSurvival;
}

}  // namespace

double expectedPlacements(const OrderModel& model, const std::vector<int>& order) {
  const Survival survival(model);
  Partial partial{0, 0.0, 0.0, 0.0, -1, -1};
  for (int node : order) {
    Partial next = extend(model, survival, partial, node, -1);
    settle(model, survival, partial, next);
    partial = next;
  }
  return partial.expected;
}

std::vector<int> planOrder(const OrderModel& model, std::size_t width) {
  const int n = static_cast<int>(model.adjacency.size());
  const std::uint64_t all = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  std::vector<std::vector<Partial>> beams(static_cast<std::size_t>(n) + 1);
  const Survival survival(model);
  beams[0].push_back(Partial{0, 0.0, 0.0, 0.0, -1, -1});
  // The cheapest way found to each set of placed nodes, as an index into
  // the next beam: only the set matters for what follows. Open addressing
  // in a table at most half full; a node-based map spent more on its
  // allocations than the extensions cost.
  std::vector<int> slots;
  for (int depth = 0; depth < n; ++depth) {
    const std::vector<Partial>& beam = beams[depth];
    std::vector<Partial>& next = beams[depth + 1];
    const std::size_t most = beam.size() * static_cast<std::size_t>(n - depth);
    next.reserve(most);
    int shift = 64;
    std::size_t capacity = 1;
    while (capacity < 2 * most) {
      capacity <<= 1;
      --shift;
    }
    slots.assign(capacity, -1);
    for (std::size_t i = 0; i < beam.size(); ++i) {
      for (std::uint64_t left = all & ~beam[i].placed; left != 0; left &= left - 1) {
        const int node = __builtin_ctzll(left);
        const Partial candidate = extend(model, survival, beam[i], node, static_cast<int>(i));
        std::size_t slot = static_cast<std::size_t>((candidate.placed * 0x9E3779B97F4A7C15ull) >> shift);
        while (slots[slot] >= 0 && next[static_cast<std::size_t>(slots[slot])].placed != candidate.placed)
          slot = (slot + 1) & (capacity - 1);
        if (slots[slot] < 0) {
          slots[slot] = static_cast<int>(next.size());
          next.push_back(candidate);
        } else if (candidate.expected < next[static_cast<std::size_t>(slots[slot])].expected) {
          next[static_cast<std::size_t>(slots[slot])] = candidate;
        }
      }
    }
    const auto cheaper = [](const Partial& a, const Partial& b) {
      return a.expected < b.expected || (a.expected == b.expected && a.placed < b.placed);
    };
    if (next.size() > width) {
      std::nth_element(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(width), next.end(), cheaper);
      next.resize(width);
    }
    std::sort(next.begin(), next.end(), cheaper);
    for (Partial& partial : next) settle(model, survival, beam[static_cast<std::size_t>(partial.parent)], partial);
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

// The order planner against every order there is, on small random models.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "search/order_planning.h"

namespace quarn {
namespace {

OrderModel randomModel(std::mt19937_64& random, int nodes) {
  OrderModel model;
  model.adjacency.assign(static_cast<std::size_t>(nodes), 0);
  std::bernoulli_distribution edge(std::uniform_real_distribution<double>(0.2, 0.8)(random));
  for (int u = 0; u < nodes; ++u)
    for (int w = u + 1; w < nodes; ++w)
      if (edge(random)) {
        model.adjacency[u] |= std::uint64_t{1} << w;
        model.adjacency[w] |= std::uint64_t{1} << u;
      }
  for (int u = 0; u < nodes; ++u) model.logCandidates.push_back(std::log(1.0 + static_cast<double>(random() % 300)));
  model.logDensity = std::log(std::uniform_real_distribution<double>(0.05, 0.6)(random));
  return model;
}

bool isPermutation(std::vector<int> order, int nodes) {
  std::sort(order.begin(), order.end());
  for (int i = 0; i < nodes; ++i)
    if (order.size() != static_cast<std::size_t>(nodes) || order[i] != i) return false;
  return true;
}

// A path 0 - 1 - 2 placed from its middle: the placements of 1 go on only
// where 2 keeps a candidate, so each placement of 0 is tested with that
// chance; 2's own candidates are then counted as without the check.
TEST(OrderPlanning, ForwardCheckWeighsThePlacementsThatGoOn) {
  OrderModel model;
  model.adjacency = {0b010, 0b101, 0b010};
  const double c0 = 40, c1 = 70, c2 = 25, q = 0.1;
  model.logCandidates = {std::log(c0), std::log(c1), std::log(c2)};
  model.logDensity = std::log(q);
  const double keeps2 = 1 - std::pow(1 - q, c2);
  EXPECT_NEAR(expectedPlacements(model, {1, 0, 2}), c1 + c1 * c0 * q * keeps2 + c1 * c0 * c2 * q * q, 1e-9);
  model.checksForward = false;
  EXPECT_NEAR(expectedPlacements(model, {1, 0, 2}), c1 + c1 * c0 * q + c1 * c0 * c2 * q * q, 1e-9);
}

TEST(OrderPlanning, FullWidthFindsTheCheapestOrder) {
  std::mt19937_64 random(0x0bde7);
  for (int round = 0; round < 60; ++round) {
    const int nodes = 1 + static_cast<int>(random() % 7);
    OrderModel model = randomModel(random, nodes);
    model.checksForward = round % 2 == 0;
    std::vector<int> order(static_cast<std::size_t>(nodes));
    std::iota(order.begin(), order.end(), 0);
    double cheapest = INFINITY;
    do cheapest = std::min(cheapest, expectedPlacements(model, order));
    while (std::next_permutation(order.begin(), order.end()));

    const std::vector<int> planned = planOrder(model, std::size_t{1} << nodes);
    ASSERT_TRUE(isPermutation(planned, nodes)) << "round " << round;
    EXPECT_NEAR(expectedPlacements(model, planned), cheapest, 1e-9 * cheapest) << "round " << round;
  }
}

TEST(OrderPlanning, NarrowBeamsStillGiveOrders) {
  std::mt19937_64 random(0x0bde8);
  for (int round = 0; round < 40; ++round) {
    const int nodes = 8 + static_cast<int>(random() % 57);  // up to 64 nodes
    const OrderModel model = randomModel(random, nodes);
    const std::size_t width = 1 + random() % 16;
    const std::vector<int> planned = planOrder(model, width);
    ASSERT_TRUE(isPermutation(planned, nodes)) << "round " << round << ", " << nodes << " nodes";
    if (nodes <= 14) {
      // Never below the cheapest order, which the full-width search finds.
      const std::vector<int> best = planOrder(model, std::size_t{1} << nodes);
      EXPECT_GE(expectedPlacements(model, planned), expectedPlacements(model, best) * (1 - 1e-9));
    }
  }
}

}  // namespace
}  // namespace quarn

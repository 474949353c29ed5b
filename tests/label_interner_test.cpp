#include "search/label_interner.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace quarn {
namespace {

// Ids must be equal exactly for equal sets, numbered in the order sets are
// first met, and the sets handed back must be the ones interned. Sets of
// every size the interner treats apart (empty, up to three labels, more),
// labels on both sides of its packed range, and enough distinct sets for
// its table to grow several times.
TEST(LabelInterner, EqualSetsGetEqualIdsInOrderOfFirstMeeting) {
  std::mt19937 random(7);
  const std::vector<int> labelPool = {0, 1, 2, 5, 63, 64, 1000, (1 << 20) - 1, 1 << 20, (1 << 20) + 3, 1 << 30};
  std::vector<LabelSet> sets;
  for (int i = 0; i < 6000; ++i) {
    LabelSet set;
    const int size = static_cast<int>(random() % 6);
    for (int k = 0; k < size; ++k) {
      // Mostly small labels, so that many sets repeat; wide ones now and then.
      const int label = random() % 4 == 0 ? labelPool[random() % labelPool.size()] : static_cast<int>(random() % 40);
      set.insert(label);
    }
    sets.push_back(set);
  }
  LabelInterner interner;
  std::map<std::vector<int>, int> expected;
  for (const LabelSet& set : sets) {
    const std::vector<int> members(set.begin(), set.end());
    const int id = interner.idOf(set);
    auto found = expected.find(members);
    if (found == expected.end()) {
      ASSERT_EQ(id, static_cast<int>(expected.size())) << "a new set takes the next id";
      expected.emplace(members, id);
    } else {
      ASSERT_EQ(id, found->second);
    }
  }
  EXPECT_GT(expected.size(), 1000u);
  const std::vector<std::vector<int>>& byId = interner.sets();
  ASSERT_EQ(byId.size(), expected.size());
  for (const auto& [members, id] : expected) EXPECT_EQ(byId[id], members);
}

// A set reached by moving from it, or by assigning a smaller set over a
// larger one, must intern as a fresh set with the same labels does.
TEST(LabelInterner, SetsLeftByMovesAndAssignmentsInternAsFreshOnes) {
  auto wide = [] { return LabelSet{1, 2, 3, 4, 5}; };
  LabelSet movedFromWide = wide();
  LabelSet taker(std::move(movedFromWide));
  movedFromWide.insert(9);
  LabelSet movedFromSmall{7, 8, 9};
  LabelSet other;
  other = std::move(movedFromSmall);
  LabelSet assignedOverWide = wide();
  assignedOverWide = LabelSet{9};
  LabelSet movedOverWide = wide();
  movedOverWide = LabelSet{};

  LabelInterner interner;
  const int nine = interner.idOf(LabelSet{9});
  const int none = interner.idOf(LabelSet{});
  EXPECT_EQ(interner.idOf(movedFromWide), nine);
  EXPECT_EQ(interner.idOf(movedFromSmall), none);
  EXPECT_EQ(interner.idOf(assignedOverWide), nine);
  EXPECT_EQ(interner.idOf(movedOverWide), none);
  EXPECT_EQ(interner.idOf(taker), 2);
  EXPECT_EQ(interner.idOf(other), 3);
}

}  // namespace
}  // namespace quarn

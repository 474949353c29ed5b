/*
 * Checks a growable bitset from outside: which bit an element takes, how many words the set has
 * after growing, and what iteration yields, including while members are being removed. The fixed
 * tests read the words and word count directly, so they pin the storage layout as well as the
 * answers. Two helpers turn a set into a sorted member list and into a hex dump for failure
 * traces. The last test drives random operations against std::set and a separate model of the word
 * count. Word count depends on the order of insertion, so the expected sizes hold only for the
 * sequences shown.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "search/domain_bitset.h"

namespace quarn {
namespace {

// Keeps the order the iterator gives and does not sort, so comparing the result with a list also
// checks the order of iteration.
std::vector<std::uint64_t> members(const DomainBitset& set) {
  std::vector<std::uint64_t> result;
  for (auto it = set.begin(); it != set.end(); ++it) result.push_back(*it);
  return result;
}

std::string words(const DomainBitset& set) {
  std::string text = std::to_string(set.wordCount) + " words:";
  // A space, eight hex digits and the terminating zero take 10 of these 16 bytes.
  char buffer[16];
  for (std::uint64_t i = 0; i < set.wordCount; ++i) {
    std::snprintf(buffer, sizeof buffer, " %08x", set.words[i]);
    text += buffer;
  }
  return text;
}

TEST(DomainBitset, NewSetIsOneZeroWord) {
  DomainBitset set;
  EXPECT_EQ(set.wordCount, 1u);
  EXPECT_EQ(set.words[0], 0u);
  EXPECT_EQ(set.count(), 0u);
  EXPECT_TRUE(set.begin() == set.end());
  // The end iterator can be dereferenced here: it yields the capacity in bits, 32 for one word.
  EXPECT_EQ(*set.end(), 32u);
}

// Where one element lands in a fresh one-word set, and how far the set grows.
struct LayoutCase {
  std::uint64_t element;
  std::uint64_t wordCount;
  // Index of the one word that is expected to be non-zero.
  std::uint64_t word;
  std::uint32_t mask;
};
// Bits count from the top of a word: element 33 is in word 33 / 32 = 1 at offset 1, so its mask is
// 0x80000000 >> 1 = 0x40000000. For 1000 the count is 1001 / 32 + 1 = 32 words.
const LayoutCase kLayout[] = {
    {0, 1, 0, 0x80000000u},  {1, 1, 0, 0x40000000u}, {30, 1, 0, 0x00000002u}, {31, 1, 0, 0x00000001u},
    {32, 2, 1, 0x80000000u}, {33, 2, 1, 0x40000000u}, {62, 2, 1, 0x00000002u},
    // (63 + 1) / 32 + 1: one word more than element 63 needs.
    {63, 3, 1, 0x00000001u}, {64, 3, 2, 0x80000000u}, {95, 4, 2, 0x00000001u}, {96, 4, 3, 0x80000000u},
    {127, 5, 3, 0x00000001u}, {1000, 32, 31, 0x00800000u},
};

TEST(DomainBitset, WordLayoutAndGrowthFromOneWord) {
  for (const LayoutCase& c : kLayout) {
    SCOPED_TRACE("element " + std::to_string(c.element));
    DomainBitset set;
    set.set(c.element);
    SCOPED_TRACE(words(set));
    // Fatal on a mismatch, because words[c.word] is read further down.
    ASSERT_EQ(set.wordCount, c.wordCount);
    for (std::uint64_t i = 0; i < set.wordCount; ++i) EXPECT_EQ(set.words[i], i == c.word ? c.mask : 0u) << "word " << i;
    EXPECT_TRUE(set.test(c.element));
    EXPECT_FALSE(set.test(c.element + 1));
    // For element 0, subtracting 1 would wrap to the largest 64-bit value.
    if (c.element > 0) {
      EXPECT_FALSE(set.test(c.element - 1));
    }
    EXPECT_EQ(set.count(), 1u);
    EXPECT_EQ(members(set), std::vector<std::uint64_t>{c.element});
    // Setting a member again changes nothing.
    set.set(c.element);
    EXPECT_EQ(set.wordCount, c.wordCount);
    EXPECT_EQ(set.words[c.word], c.mask);
  }
}

TEST(DomainBitset, GrowthKeepsMembersAndFollowsTheRuleFromAnySize) {
  DomainBitset set;
  for (std::uint64_t e : {0u, 5u, 31u}) set.set(e);
  set.set(40);  // (40 + 1) / 32 + 1
  SCOPED_TRACE(words(set));
  ASSERT_EQ(set.wordCount, 2u);
  // Growing must carry the old word over: 0, 5 and 31 are the top bit, 0x80000000 >> 5 and the
  // lowest bit.
  EXPECT_EQ(set.words[0], 0x80000000u | 0x04000000u | 0x00000001u);
  EXPECT_EQ(set.words[1], 0x00800000u);
  // From one word, 63 would have led to three words. Here 40 has already made two, so the final
  // size depends on the order of insertion.
  set.set(63);  // capacity 64: fits
  EXPECT_EQ(set.wordCount, 2u);
  set.set(64);  // (64 + 1) / 32 + 1
  EXPECT_EQ(set.wordCount, 3u);
  set.set(95);
  EXPECT_EQ(set.wordCount, 3u);
  set.set(200);  // (200 + 1) / 32 + 1
  EXPECT_EQ(set.wordCount, 7u);
  EXPECT_EQ(members(set), (std::vector<std::uint64_t>{0, 5, 31, 40, 63, 64, 95, 200}));
  // Words added by growth must start at zero. Element 200 lies in word 6, so words 3 to 5 hold
  // nothing.
  EXPECT_EQ(set.words[3], 0u);
  EXPECT_EQ(set.words[4], 0u);
  EXPECT_EQ(set.words[5], 0u);
  EXPECT_EQ(set.words[6], 0x80000000u >> (200 - 192));
}

TEST(DomainBitset, TestBeyondCapacityIsFalseAndDoesNotGrow) {
  DomainBitset set;
  set.set(31);
  // The last value is the extreme one: adding 1 to it wraps to 0, so a bound computed from e + 1
  // would let it through.
  for (std::uint64_t e : {std::uint64_t{32}, std::uint64_t{63}, std::uint64_t{64}, std::uint64_t{1} << 40,
                          ~std::uint64_t{0}}) {
    EXPECT_FALSE(set.test(e)) << e;
  }
  EXPECT_EQ(set.wordCount, 1u);
  set.set(33);
  EXPECT_FALSE(set.test(64));
  EXPECT_FALSE(set.test(100));
  EXPECT_EQ(set.wordCount, 2u);
}

TEST(DomainBitset, ResetRemovesOnlyItsElement) {
  DomainBitset set;
  for (std::uint64_t e : {3u, 4u, 35u}) set.set(e);
  // Whole words are compared, so a reset that touched a neighbouring bit would show.
  const std::uint32_t word0 = set.words[0];
  const std::uint32_t word1 = set.words[1];
  set.reset(5);     // not a member
  set.reset(36);    // not a member, second word
  set.reset(64);    // at the capacity
  set.reset(5000);  // far beyond it
  EXPECT_EQ(set.wordCount, 2u);
  EXPECT_EQ(set.words[0], word0);
  EXPECT_EQ(set.words[1], word1);
  set.reset(4);
  EXPECT_FALSE(set.test(4));
  EXPECT_TRUE(set.test(3));
  set.reset(4);  // again
  EXPECT_EQ(members(set), (std::vector<std::uint64_t>{3, 35}));
  set.reset(3);
  set.reset(35);
  EXPECT_EQ(set.count(), 0u);
  // A grown set without members begins at its end, one past its last word.
  EXPECT_TRUE(set.begin() == set.end());
  EXPECT_EQ(*set.begin(), 64u);
}

TEST(DomainBitset, IteratesInIncreasingOrderAcrossZeroWords) {
  DomainBitset set;
  // Set out of order; words 4, 5 and 7 stay zero.
  const std::vector<std::uint64_t> elements{200, 64, 0, 95, 31, 32, 63, 5, 96, 270};
  for (std::uint64_t e : elements) set.set(e);
  SCOPED_TRACE(words(set));
  EXPECT_EQ(members(set), (std::vector<std::uint64_t>{0, 5, 31, 32, 63, 64, 95, 96, 200, 270}));
  EXPECT_EQ(set.count(), 10u);
  // From the low bit of the last word the next position is the end.
  DomainBitset last;
  // Word 0 stays zero, so begin() has to skip a whole word and then 31 clear bits to reach 63.
  last.set(63);  // three words
  last.set(95);  // bit 0 of the last word
  auto it = last.begin();
  EXPECT_EQ(*it, 63u);
  ++it;
  EXPECT_EQ(*it, 95u);
  ++it;
  EXPECT_TRUE(it == last.end());
  EXPECT_EQ(*it, 96u);
}

TEST(DomainBitset, RemovingTheCurrentMemberDoesNotDisturbIteration) {
  DomainBitset set;
  // Picked around word edges: 31 and 32, 63 and 64, 127 and 128 are neighbours in different words.
  const std::vector<std::uint64_t> elements{0, 1, 31, 32, 33, 63, 64, 127, 128, 150};
  for (std::uint64_t e : elements) set.set(e);
  std::vector<std::uint64_t> visited;
  for (auto it = set.begin(); it != set.end(); ++it) {
    visited.push_back(*it);
    // Clears the bit the iterator stands on before it advances, so the step must depend on the
    // position and not on that bit.
    set.reset(*it);
  }
  EXPECT_EQ(visited, elements);
  EXPECT_EQ(set.count(), 0u);
  EXPECT_TRUE(set.begin() == set.end());
}

// Random sets against std::set: membership, order, count, and iteration
// while every other visited member is removed.
TEST(DomainBitset, RandomSetsAgreeWithStdSet) {
  std::mt19937_64 random(0xb175);
  for (int round = 0; round < 300; ++round) {
    const std::uint64_t range = 1 + random() % 300;
    const int inserts = static_cast<int>(random() % 40);
    DomainBitset set;
    std::set<std::uint64_t> expected;
    // Model of the word count. Removals leave it alone, since reset never shrinks the set.
    std::uint64_t words = 1;
    std::string trace;
    for (int i = 0; i < inserts; ++i) {
      std::uint64_t e = random() % range;
      trace += " " + std::to_string(e);
      set.set(e);
      expected.insert(e);
      if (e >= 32 * words) words = (e + 1) / 32 + 1;
    }
    for (int i = 0; i < inserts / 3; ++i) {
      // Reaches up to 39 past the insert range, so some removals name elements that were never set
      // or lie beyond the capacity.
      std::uint64_t e = random() % (range + 40);
      trace += " -" + std::to_string(e);
      set.reset(e);
      expected.erase(e);
    }
    SCOPED_TRACE("round " + std::to_string(round) + ":" + trace);
    ASSERT_EQ(set.wordCount, words);
    for (std::uint64_t e = 0; e < 32 * words + 40; ++e) ASSERT_EQ(set.test(e), expected.count(e) == 1) << e;
    ASSERT_EQ(members(set), std::vector<std::uint64_t>(expected.begin(), expected.end()));
    ASSERT_EQ(set.count(), expected.size());

    const std::vector<std::uint64_t> before = members(set);
    std::vector<std::uint64_t> visited;
    // Starting with true removes the first, third, fifth visited member and so on. Of 5 members 2
    // remain, which is size / 2 rounded down.
    bool drop = true;
    for (auto it = set.begin(); it != set.end(); ++it) {
      visited.push_back(*it);
      if (drop) {
        set.reset(*it);
        // Reads the iterator again after the reset, so its value must not change when its member
        // goes.
        expected.erase(*it);
      }
      drop = !drop;
    }
    ASSERT_EQ(visited, before);
    ASSERT_EQ(expected.size(), before.size() / 2);
    ASSERT_EQ(members(set), std::vector<std::uint64_t>(expected.begin(), expected.end()));
  }
}

}  // namespace
}  // namespace quarn

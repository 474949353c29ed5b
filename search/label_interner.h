#ifndef QUARN_SEARCH_LABEL_INTERNER_H
#define QUARN_SEARCH_LABEL_INTERNER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "../graph/graph.h"

namespace quarn {

/// Gives label sets small ids, 0, 1, 2, ... in the order they are first
/// met, so that equal sets get equal ids. Small sets (at most three labels,
/// the common case) are looked up by their packed words in an open-addressing
/// table; larger ones, after a comparison with the larger set met last, in a
/// map. That set is read again at the next call, so it must outlive it.
class LabelInterner {
 public:
  // Two empty slots until the first set comes: an interner that is never
  // asked for a set costs no table.
  LabelInterner() : slots_(2, Slot{kEmptyKey, 0, -1}) {}

  // In the header: indexing a reference calls it once per edge entry. The
  // sets' sizes vary from entry to entry, and a branch on the size was
  // mispredicted at a good part of the entries of a reference with mixed
  // edge label sets.
  int idOf(const LabelSet& labels) {
    std::uint64_t low;
    std::uint64_t high;
    if (labels.packedKey(low, high)) {
      std::size_t at = slotOf(low, high);
      while (slots_[at].low != low || slots_[at].high != high) {
        if (slots_[at].low == kEmptyKey) return addPacked(labels, low, high);
        at = (at + 1) & (slots_.size() - 1);
      }
      return slots_[at].id;
    }
    if (previous_ == nullptr || labels != *previous_) {
      previous_ = &labels;
      key_.assign(labels.begin(), labels.end());  // already sorted
      previousId_ = intern();
    }
    return previousId_;
  }
  /// The sets by id, each as its ascending labels.
  const std::vector<std::vector<int>>& sets() const { return sets_; }
  std::size_t size() const { return sets_.size(); }

 private:
  struct Slot {
    std::uint64_t low;
    std::uint64_t high;
    int id;
  };
  // No packed set's low word has all bits set: its size is at most 3.
  static constexpr std::uint64_t kEmptyKey = ~std::uint64_t{0};
  // The table's size once it holds a set: sparse enough that the few sets
  // of a typical reference seldom share a slot, since a shared one costs a
  // mispredicted probe at nearly every entry.
  static constexpr std::size_t kFirstCapacity = 1024;
  static constexpr std::size_t kMaxLoad = 8;           // slots per set, at least
  // The product's top bits, which every bit of the words reaches: the low
  // bits of a product never see the words' high halves, where labels lie.
  std::size_t slotOf(std::uint64_t low, std::uint64_t high) const {
    return static_cast<std::size_t>(((low ^ (high * 0xC2B2AE3D27D4EB4Fu)) * 0x9E3779B97F4A7C15u) >> shift_);
  }
  int addPacked(const LabelSet& labels, std::uint64_t low, std::uint64_t high);
  void place(const Slot& slot);  // into the first free slot from its own
  int intern();  // the id of key_
  std::vector<std::vector<int>> sets_;
  std::map<std::vector<int>, int> interned_;
  std::vector<Slot> slots_;  // a power of two long, at most 1 / kMaxLoad full
  int shift_ = 63;            // 64 - log2(slots_.size())
  std::size_t packedCount_ = 0;
  std::vector<int> key_;
  const LabelSet* previous_ = nullptr;
  int previousId_ = -1;
};

}  // namespace quarn

#endif

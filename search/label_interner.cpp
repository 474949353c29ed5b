/*
 * Ids on both paths are the length of sets_ before the append, so packed and map-held sets share
 * one numbering.
 */
#include "search/label_interner.h"

#include <algorithm>
#include <cstdint>

namespace quarn {

int LabelInterner::intern() {
  auto found = interned_.find(key_);
  if (found != interned_.end()) return found->second;
  const int id = static_cast<int>(sets_.size());
  interned_.emplace(key_, id);
  sets_.push_back(key_);
  return id;
}

int LabelInterner::addPacked(const LabelSet& labels, std::uint64_t low, std::uint64_t high) {
  // Packed sets never reach the map: equal sets always pack.
  const int id = static_cast<int>(sets_.size());
  sets_.emplace_back(labels.begin(), labels.end());
  // Tested before inserting: the first set takes the table from 2 slots to 1024, the 129th (8 *
  // 129 > 1024) to 2048.
  if (kMaxLoad * (packedCount_ + 1) > slots_.size()) {
    const std::size_t capacity = std::max(2 * slots_.size(), kFirstCapacity);
    std::vector<Slot> old(capacity, Slot{kEmptyKey, 0, -1});
    old.swap(slots_);
    // Must precede the re-placing below, since slotOf shifts by it: 1024 slots give 54, leaving 10
    // bits.
    shift_ = 64 - __builtin_ctzll(capacity);
    for (const Slot& slot : old)
      if (slot.low != kEmptyKey) place(slot);
  }
  place(Slot{low, high, id});
  ++packedCount_;
  return id;
}

void LabelInterner::place(const Slot& slot) {
  std::size_t at = slotOf(slot.low, slot.high);
  while (slots_[at].low != kEmptyKey) at = (at + 1) & (slots_.size() - 1);
  slots_[at] = slot;
}

}  // namespace quarn

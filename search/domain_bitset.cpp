/*
 * Stores a set of ids as bits in an array that grows on demand, and walks its members in
 * increasing order. Since lower ids sit at higher bits, the iterator moves down through each word
 * and then on to the next.
 */
#include "search/domain_bitset.h"

#include <cstring>

namespace quarn {

DomainBitset::DomainBitset() : words(new std::uint32_t[1]()), wordCount(1) {}

DomainBitset::~DomainBitset() { delete[] words; }

void DomainBitset::set(std::uint64_t element) {
  std::uint64_t word = element >> 5;
  if (word >= wordCount) {
    // Element 40 takes one word to two, while 63 takes it to three. Allocating before deleting
    // leaves the set intact if the allocation throws.
    std::uint64_t grown = wordsAfterSetting(wordCount, element);
    auto* fresh = new std::uint32_t[grown]();
    std::memcpy(fresh, words, wordCount * sizeof(std::uint32_t));
    delete[] words;
    words = fresh;
    wordCount = grown;
  }
  words[word] |= 0x80000000u >> (element & 31);
}

void DomainBitset::reserveWords(std::uint64_t count) {
  if (count == 0) count = 1;
  delete[] words;
  words = nullptr;  // stays valid for the destructor if the allocation fails
  wordCount = 0;
  words = new std::uint32_t[count]();
  wordCount = count;
}

std::uint64_t DomainBitset::count() const {
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < wordCount; ++i) total += static_cast<std::uint64_t>(__builtin_popcount(words[i]));
  return total;
}

void DomainBitset::Iterator::seek() {
  while (word_ < set_->wordCount) {
    // Bits at or below bit_ in the current word.
    std::uint32_t remaining = set_->words[word_] & (bit_ == 31 ? 0xffffffffu : ((1u << (bit_ + 1)) - 1));
    // The highest remaining bit is the smallest member left: with 0 and 5 set, stepping past 0
    // leaves bit 26, which reads as 5.
    if (remaining != 0) {
      bit_ = static_cast<std::uint16_t>(31 - __builtin_clz(remaining));
      return;
    }
    ++word_;
    bit_ = 31;
  }
  // Matches the position end() builds, so comparison stops the loop.
  bit_ = 31;
}

DomainBitset::Iterator& DomainBitset::Iterator::operator++() {
  if (bit_ == 0) {
    ++word_;
    bit_ = 31;
  } else {
    --bit_;
  }
  seek();
  return *this;
}

DomainBitset::Iterator DomainBitset::begin() const {
  Iterator it(this, 0, 31);
  it.seek();
  return it;
}

}  // namespace quarn

#ifndef QUARN_SEARCH_DOMAIN_BITSET_H
#define QUARN_SEARCH_DOMAIN_BITSET_H

#include <cstdint>

namespace quarn {

/// A growable set of reference node ids, one bit each, most significant bit
/// first within 32-bit words: element e is bit 31 - e % 32 of word e / 32.
class DomainBitset {
 public:
  DomainBitset();
  ~DomainBitset();
  DomainBitset(const DomainBitset&) = delete;
  DomainBitset& operator=(const DomainBitset&) = delete;

  bool test(std::uint64_t element) const {
    std::uint64_t word = element >> 5;
    return word < wordCount && (words[word] & (0x80000000u >> (element & 31))) != 0;
  }
  /// Makes `element` a member, growing the storage when it lies beyond it.
  void set(std::uint64_t element);
  void reset(std::uint64_t element) {
    std::uint64_t word = element >> 5;
    if (word < wordCount) words[word] &= ~(0x80000000u >> (element & 31));
  }
  std::uint64_t capacity() const { return wordCount * 32; }
  /// The word count of a set of `words` words once `element` is set.
  static std::uint64_t wordsAfterSetting(std::uint64_t words, std::uint64_t element) {
    return (element >> 5) < words ? words : (element + 1) / 32 + 1;
  }
  /// Replaces the storage with `count` empty words (at least one); for
  /// filling a set whose size is known in advance without growing it word
  /// by word.
  void reserveWords(std::uint64_t count);
  std::uint64_t count() const;

  /// A position in the set: word index and bit number (31 = top bit).
  class Iterator {
   public:
    Iterator(const DomainBitset* set, std::uint32_t word, std::uint16_t bit) : set_(set), word_(word), bit_(bit) {}
    std::uint64_t operator*() const { return std::uint64_t{word_} * 32 + (31 - bit_); }
    Iterator& operator++();
    bool operator==(const Iterator& other) const { return word_ == other.word_ && bit_ == other.bit_; }
    bool operator!=(const Iterator& other) const { return !(*this == other); }

   private:
    friend class DomainBitset;
    void seek();  // moves to the first member at or after the position
    const DomainBitset* set_;
    std::uint32_t word_;
    std::uint16_t bit_;
  };
  Iterator begin() const;
  Iterator end() const { return Iterator(this, static_cast<std::uint32_t>(wordCount), 31); }

  std::uint32_t* words;
  std::uint64_t wordCount;
};

}  // namespace quarn

#endif

#ifndef QUARN_SEARCH_BIT_COUNT_H
#define QUARN_SEARCH_BIT_COUNT_H

#include <cstdint>

namespace quarn {

/// Bits set in a word, without the library call that the builtin becomes
/// when the processor's instruction cannot be assumed.
inline int popcount64(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

}  // namespace quarn

#endif

#include "search/tovra_solver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "search/bit_count.h"
#include "search/domains.h"
#include "search/order_planning.h"
#include "search/reference_index.h"
#include "search/symmetry.h"

namespace quarn {

namespace {

enum class EdgeKind : int {
  Either,    // symmetric reference: the edge between candidate and placed node, any direction
  ToPlaced,  // candidate -> placed node
  FromPlaced // placed node -> candidate
};

// One pattern edge between a state's node and the node of an earlier state,
// as the candidate must satisfy it.
struct Requirement {
  int placedState;
  EdgeKind kind;
  int acceptance;  // index into the acceptance tables; -1 when any edge will do
  // The lists its placed node's candidates are drawn from: the index's, or
  // the same filtered (see Search::filterLists), and what is still to be
  // tested of their entries' labels.
  ReferenceIndex::ListsView lists = {};
  int listAcceptance = -1;
  bool filtered = false;
};

// The search's view of one state while it is active.
struct Frame {
  const int* list = nullptr;        // candidate ids (list mode)
  const int* listLabels = nullptr;  // label set ids parallel to `list`, or null
  int position = -1;                // list index; in dense mode the last node placed
  int end = 0;                      // list end; in dense mode the upper bound
  int sourceRequirement = -1;       // the requirement whose list is walked
  const LabelAcceptance* sourceLabels = nullptr;  // what that requirement's labels accept, or null
  // For a short neighbour list: bit i set when list[i] is still to try and
  // passes every test (see maskCandidates).
  bool masked = false;
  std::uint64_t mask = 0;
  bool bounded = false;  // whether symmetry conditions bound the state's candidates
};

// Index of the first id above `low` and of the first id not below `high`
// in an ascending list. Neighbour lists are mostly short: scan those.
inline int firstAbove(const int* ids, int size, int low) {
  if (low < 0) return 0;
  if (size <= 16) {
    int at = 0;
    while (at < size && ids[at] <= low) ++at;
    return at;
  }
  return static_cast<int>(std::upper_bound(ids, ids + size, low) - ids);
}

inline int firstNotBelow(const int* ids, int size, int high, int referenceCount) {
  if (high >= referenceCount) return size;
  if (size <= 16) {
    int at = size;
    while (at > 0 && ids[at - 1] >= high) --at;
    return at;
  }
  return static_cast<int>(std::lower_bound(ids, ids + size, high) - ids);
}

// Candidate lists up to this long are tested at once into a bit mask
// (see Search::setUpCandidates).
constexpr int kMaskedListSize = 64;
// A requirement's lists are filtered by its state's domain (see
// Search::planFilters) when its edge has labels to test, or when the
// domain drops at least kFilterSaving entries of a list of mean length and,
// where the state has other placed neighbours, leaves at most kFilterMet.
constexpr double kFilterSaving = 3.0;
constexpr double kFilterMet = 2.0;
// Lists met by comparing all pairs (see meetShortLists): the walked one of
// up to eight entries, the others of up to sixteen.
constexpr int kAllPairsList = 8;
constexpr int kAllPairsOther = 16;

// For the search loop's steps, which the compiler would otherwise move out
// of line once they have a second caller: a call per candidate costs up to
// a tenth of a search.
#if defined(__GNUC__) || defined(__clang__)
#define QUARN_INLINE_STEP inline __attribute__((always_inline))
#define QUARN_OUT_OF_LINE __attribute__((noinline))
#else
#define QUARN_INLINE_STEP inline
#define QUARN_OUT_OF_LINE
#endif

// Counting many placements at once can reach counts no enumeration could.
// Counts past 2^100 stand for any larger count: beyond every 64-bit one.
constexpr __int128 kHugeCount = static_cast<__int128>(1) << 100;

// C(n, k), or kHugeCount where it is larger.
__int128 chooseUpToHuge(std::int64_t n, int k) {
  if (k < 0 || k > n) return 0;
  // C(n, i) grows with i up to k then.
  k = static_cast<int>(std::min<std::int64_t>(k, n - k));
  __int128 ways = 1;
  for (int i = 0; i < k; ++i) {
    // Exact at every step: C(n, i) (n - i) / (i + 1) is C(n, i + 1). A
    // C(n, i) past 2^80 is past 64 bits, and so is C(n, k).
    if (ways > static_cast<__int128>(1) << 80) return kHugeCount;
    ways = ways * (n - i) / (i + 1);
  }
  return ways > kHugeCount ? kHugeCount : ways;
}

std::overflow_error countOverflow() {
  return std::overflow_error("the number of matches exceeds " +
                             std::to_string(std::numeric_limits<std::int64_t>::max()));
}

// The bits of word w that lie from `first` to `last`, both included; w is
// one of the words that range touches.
QUARN_INLINE_STEP std::uint64_t bitsWithin(int w, int first, int last) {
  std::uint64_t mask = ~std::uint64_t{0};
  if (w == first >> 6) mask &= ~std::uint64_t{0} << (first & 63);
  if (w == last >> 6 && (last & 63) != 63) mask &= (std::uint64_t{1} << ((last & 63) + 1)) - 1;
  return mask;
}

// The members of `bits` not in `used` from `first` to `last`, both included.
inline std::int64_t countFreeBody(const std::uint64_t* bits, const std::uint64_t* used, int first, int last) {
  std::int64_t free = 0;
  for (int w = first >> 6; w <= last >> 6; ++w)
    free += __builtin_popcountll(bits[w] & ~used[w] & bitsWithin(w, first, last));
  return free;
}

// The counts of free candidates below are mostly population counts. Each
// is compiled twice, portably and for the processor's population count
// instruction, and the processor in use picks one when the program starts.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUARN_WITH_POPCNT __attribute__((target("popcnt")))
#else
#define QUARN_WITH_POPCNT
#endif
bool processorHasPopcnt() { return ReferenceIndex::processorHasPopcount(); }

// The dense search narrows four words of a row (256 reference nodes) in one
// step where the processor has the instructions for it (AVX2): a second
// copy of its loop, for rows of four to eight words, is compiled for those,
// and the processor in use picks one (see ReferenceIndex::narrowsFourWords). The rows are written
// as vectors of the compiler's own, which need no target of their own, and
// the one instruction missing from those, a test for no common bit, as
// assembly.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUARN_HAVE_WIDE_ROWS 1
#define QUARN_WITH_WIDE_ROWS __attribute__((target("avx2,bmi,bmi2,popcnt")))
typedef std::uint64_t WideRow __attribute__((vector_size(32)));
// True when `a` and `b` share no bit. Only ever compiled into the wide
// copy. Clang finds the instruction itself, and checks an assembly
// operand's size against the function's own target.
QUARN_INLINE_STEP int noneInBoth(const WideRow& a, const WideRow& b) {
#if defined(__clang__)
  const WideRow common = a & b;
  return (common[0] | common[1] | common[2] | common[3]) == 0;
#else
  int none;
  asm("vptest %2, %1" : "=@ccz"(none) : "x"(a), "x"(b));
  return none;
#endif
}
// Sets `flag` to `one` when `a` and `b` share no bit: a conditional move
// where gcc makes a set, a zero extension and an or of noneInBoth's flag,
// ten instructions a row narrowed instead of twelve
// (d150-p30-unl/random20-s1: 813 M instructions against 868 M, 74 ms
// against 77 ms).
QUARN_INLINE_STEP void markWhenNoneInBoth(int& flag, int one, const WideRow& a, const WideRow& b) {
#if defined(__clang__)
  if (noneInBoth(a, b)) flag = one;
#else
  asm("vptest %2, %1\n\tcmovz %3, %0" : "+r"(flag) : "x"(a), "x"(b), "r"(one) : "cc");
#endif
}
#else
#define QUARN_HAVE_WIDE_ROWS 0
#endif

// Counting the last state's candidates is most of the work when matches
// are many; the instruction does a word in one step instead of a library
// call.
using FreeCounter = std::int64_t (*)(const std::uint64_t*, const std::uint64_t*, int, int);

std::int64_t countFreePortable(const std::uint64_t* bits, const std::uint64_t* used, int first, int last) {
  return countFreeBody(bits, used, first, last);
}

QUARN_WITH_POPCNT std::int64_t countFreeWithPopcnt(const std::uint64_t* bits, const std::uint64_t* used,
                                                     int first, int last) {
  return countFreeBody(bits, used, first, last);
}

const FreeCounter countFreeInRange = processorHasPopcnt() ? countFreeWithPopcnt : countFreePortable;
// The list search counts a short list's mask once per partial match at
// the end of the order (a last state, the last two, a tail of states that
// share no candidate), so where matches are many the portable count, a
// dozen instructions in a chain, shows: with the instruction instead,
// sf20k-l16-r911/walk16-s641 took 9 % less time and sp10k-d8-l3/walk8-s2
// 6 % fewer instructions. The functions that count so are compiled both
// ways, the copies with the instruction named ...WithPopcnt, and run
// where ReferenceIndex::countsWithPopcount says so.
template <bool kPopcnt>
QUARN_INLINE_STEP int countBits(std::uint64_t x) {
  if constexpr (kPopcnt)
    return __builtin_popcountll(x);
  else
    return popcount64(x);
}

// What the last two states of a dense search are counted from (see
// Search::countDensePair): the rows of the one before and of the last,
// the nodes in use, and each one's open range of candidates.
struct DensePairRows {
  const std::uint64_t* before;
  const std::uint64_t* after;
  const std::uint64_t* used;
  int words;
  int low, high;          // the one before's range
  int lastLow, lastHigh;  // the last's
  bool above;             // the last is bound above the one before
  bool ranged;            // either range leaves out some reference node
  bool adjacent;           // the two share an edge
  std::uint64_t* lastFree;  // room for a row, then
  const std::uint64_t* matrix;  // every row of the adjacency matrix, filled
  // Set when the last hangs on the one before alone and has no range:
  // per reference node, its neighbours among the last's domain row
  // (`after`), itself left out.
  const std::int32_t* pendantCounts;
};

// The row lengths the dense search is compiled for (see Search::runDense),
// the longest a state's word bits (DenseState::leftWords) describe.
constexpr int kMostDenseWords = 8;

// Bit w set for each word w of the `words` words of `row` that is not zero.
QUARN_INLINE_STEP unsigned wordsNotEmpty(const std::uint64_t* row, int words) {
  unsigned nonzero = 0;
  for (int w = 0; w < words; ++w) nonzero |= static_cast<unsigned>(row[w] != 0) << w;
  return nonzero;
}

// The bits of word w inside the open range (from, to).
QUARN_INLINE_STEP std::uint64_t rangeMask(int w, int from, int to) {
  const int first = from + 1;
  const int last = to - 1;
  if (w < first >> 6 || w > last >> 6) return 0;
  return bitsWithin(w, first, last);
}

// Rows hold reference nodes only, so without ranges no mask is needed: the
// masks were most of a call on patterns without symmetries.
template <int kWords, bool kRanged>
QUARN_INLINE_STEP std::int64_t countDensePairBody(const DensePairRows& rows) {
  const int words = kWords > 0 ? kWords : rows.words;
  auto freeBefore = [&](int w) {
    const std::uint64_t free = rows.before[w] & ~rows.used[w];
    return kRanged ? free & rangeMask(w, rows.low, rows.high) : free;
  };
  auto freeAfter = [&](int w) {
    const std::uint64_t free = rows.after[w] & ~rows.used[w];
    return kRanged ? free & rangeMask(w, rows.lastLow, rows.lastHigh) : free;
  };
  if (rows.pendantCounts != nullptr) {
    // Each candidate c pairs with its neighbours in the last's domain row
    // but those in use: the count kept for c, less one for each node u in
    // use in that row and adjacent to c. The matrix is symmetric, so
    // those are counted from u's side, a row at a time: a handful of
    // nodes in use against every candidate's row.
    std::int64_t pairs = 0;
    for (int w = 0; w < words; ++w)
      for (std::uint64_t b = freeBefore(w); b != 0; b &= b - 1)
        pairs += rows.pendantCounts[(w << 6) + __builtin_ctzll(b)];
    for (int w = 0; w < words; ++w) {
      for (std::uint64_t u = rows.used[w] & rows.after[w]; u != 0; u &= u - 1) {
        const std::uint64_t* row = rows.matrix + static_cast<std::size_t>((w << 6) + __builtin_ctzll(u)) * words;
        for (int v = 0; v < words; ++v) pairs -= __builtin_popcountll(row[v] & freeBefore(v));
      }
    }
    return pairs;
  }
  if (rows.adjacent) {
    // Each candidate pairs with the last's free nodes adjacent to it, by
    // its matrix row; with `above`, those above it. Only a reference
    // self-loop puts a node in its own row.
    std::uint64_t* lastFree = rows.lastFree;
    for (int w = 0; w < words; ++w) lastFree[w] = freeAfter(w);
    std::int64_t pairs = 0;
    for (int w = 0; w < words; ++w) {
      for (std::uint64_t b = freeBefore(w); b != 0; b &= b - 1) {
        const int bit = __builtin_ctzll(b);
        const std::uint64_t* row = rows.matrix + static_cast<std::size_t>((w << 6) + bit) * words;
        const std::uint64_t own = std::uint64_t{1} << bit;
        int v = 0;
        if (rows.above) {
          pairs += __builtin_popcountll(row[w] & lastFree[w] & ~(own | (own - 1)));
          v = w + 1;
        } else {
          pairs -= static_cast<std::int64_t>((row[w] & lastFree[w] & own) != 0);
        }
        for (; v < words; ++v) pairs += __builtin_popcountll(row[v] & lastFree[v]);
      }
    }
    return pairs;
  }
  if (!rows.above) {
    std::int64_t beforeCount = 0;
    std::int64_t afterCount = 0;
    std::int64_t both = 0;
    for (int w = 0; w < words; ++w) {
      const std::uint64_t b = freeBefore(w);
      const std::uint64_t a = freeAfter(w);
      beforeCount += __builtin_popcountll(b);
      afterCount += __builtin_popcountll(a);
      both += __builtin_popcountll(a & b);
    }
    return beforeCount * afterCount - both;
  }
  // Ordered: each candidate of the one before pairs with the last's free
  // nodes above it, those in its own word and in the words above.
  std::int64_t pairs = 0;
  std::int64_t above = 0;
  for (int w = words - 1; w >= 0; --w) {
    const std::uint64_t a = freeAfter(w);
    for (std::uint64_t b = freeBefore(w); b != 0; b &= b - 1) {
      const int bit = __builtin_ctzll(b);
      pairs += above + __builtin_popcountll(a & ((~std::uint64_t{0} << bit) << 1));
    }
    above += __builtin_popcountll(a);
  }
  return pairs;
}

// A dense search that counts its last two states together makes a call
// per placement of the states before them, most of it population counts.
using DensePairCounter = std::int64_t (*)(const DensePairRows&);

std::int64_t countDensePairPortable(const DensePairRows& rows) {
  return rows.ranged ? countDensePairBody<0, true>(rows) : countDensePairBody<0, false>(rows);
}

// The copy of a count compiled for rows of `words` words, the length the
// dense search is compiled for too (see Search::runDense); 0 for any
// other.
template <template <int> class Copies>
auto copyForRowLength(int words) -> decltype(&Copies<0>::count) {
  switch (words) {
    case 1: return &Copies<1>::count;
    case 2: return &Copies<2>::count;
    case 3: return &Copies<3>::count;
    case 4: return &Copies<4>::count;
    case 5: return &Copies<5>::count;
    case 6: return &Copies<6>::count;
    case 7: return &Copies<7>::count;
    case 8: return &Copies<8>::count;
    default: return &Copies<0>::count;
  }
}

// Compiled per row length, as the dense search is: with the length a
// variable, its loops over a row's words were a third of a pair's count
// (d300-p10-l4/walk8-s1).
template <int kWords>
struct DensePairCopies {
  static QUARN_WITH_POPCNT std::int64_t count(const DensePairRows& rows) {
    return rows.ranged ? countDensePairBody<kWords, true>(rows) : countDensePairBody<kWords, false>(rows);
  }
};

// The last pair's count for rows of `words` words on the processor in use.
DensePairCounter densePairCounter(int words) {
  return processorHasPopcnt() ? copyForRowLength<DensePairCopies>(words) : countDensePairPortable;
}

// The most states at the end of a search counted together as a free tail
// (see Search::chooseTail and chooseDenseTail).
constexpr int kMaxFreeTail = 5;

// What the free tail of a dense search is counted from (see
// Search::countDenseTail): each state's row, the nodes in use, and each
// state's open range of candidates.
struct DenseTailRows {
  const std::uint64_t* rows[kMaxFreeTail];
  const std::uint64_t* used;
  int words;
  int length;
  int low[kMaxFreeTail];
  int high[kMaxFreeTail];
  bool ranged;  // some range leaves out some reference node
};

// For every set of the tail's states, as bits, the free nodes all of them
// accept, into `accepted` (one for the empty set); false, with `accepted`
// unfinished, when some state accepts none.
template <bool kRanged>
QUARN_INLINE_STEP bool countDenseTailSetsBody(const DenseTailRows& tail, std::int64_t* accepted) {
  auto freeOf = [&](int i, int w) {
    const std::uint64_t free = tail.rows[i][w] & ~tail.used[w];
    return kRanged ? free & rangeMask(w, tail.low[i], tail.high[i]) : free;
  };
  const int sets = 1 << tail.length;
  std::fill(accepted, accepted + sets, 0);
  accepted[0] = 1;
  // Most tails reached in a search that finds few matches have a state
  // without candidates: the single states first.
  for (int i = 0; i < tail.length; ++i) {
    std::int64_t& size = accepted[1 << i];
    for (int w = 0; w < tail.words; ++w) size += __builtin_popcountll(freeOf(i, w));
    if (size == 0) return false;
  }
  std::uint64_t common[1 << kMaxFreeTail];
  for (int w = 0; w < tail.words; ++w) {
    for (int set = 1; set < sets; ++set) {
      const int lowest = set & -set;
      const int rest = set ^ lowest;
      if (rest == 0) {
        common[set] = freeOf(__builtin_ctz(static_cast<unsigned>(set)), w);
      } else {
        common[set] = common[rest] & common[lowest];
        accepted[set] += __builtin_popcountll(common[set]);
      }
    }
  }
  return true;
}

using DenseTailCounter = bool (*)(const DenseTailRows&, std::int64_t*);

bool countDenseTailSetsPortable(const DenseTailRows& tail, std::int64_t* accepted) {
  return tail.ranged ? countDenseTailSetsBody<true>(tail, accepted) : countDenseTailSetsBody<false>(tail, accepted);
}

QUARN_WITH_POPCNT bool countDenseTailSetsWithPopcnt(const DenseTailRows& tail, std::int64_t* accepted) {
  return tail.ranged ? countDenseTailSetsBody<true>(tail, accepted) : countDenseTailSetsBody<false>(tail, accepted);
}

const DenseTailCounter countDenseTailSets =
    processorHasPopcnt() ? countDenseTailSetsWithPopcnt : countDenseTailSetsPortable;

// The tuples of distinct nodes of a free tail are a sum over the set
// partitions of its states: the product, over a partition's blocks B, of
// the nodes all of B accept times (-1)^(|B| - 1) (|B| - 1)!. It is taken
// block by block: the partitions of a set S of states are those of the
// block B holding its first state, times those of S less B, so
// T(S) = sum over B of c(B) A(B) T(S - B), with T of no states 1. The
// sets left after a block holding the tail's first state lack it, and so
// do their own rests; the steps run through those sets in increasing
// order, whose rests come before them, and end with the whole tail.
struct TailStep {
  unsigned char set;    // the states, as bits
  unsigned char block;  // the block of the first of them
  unsigned char rest;   // the others
};

constexpr int tailStepCount(int length) {
  int powerOfThree = 1;
  for (int i = 1; i < length; ++i) powerOfThree *= 3;
  return (powerOfThree - 1) / 2 + (1 << (length - 1));
}

template <int kLength>
constexpr std::array<TailStep, tailStepCount(kLength)> tailSteps() {
  std::array<TailStep, tailStepCount(kLength)> steps{};
  constexpr unsigned kAll = (1u << kLength) - 1;
  std::size_t count = 0;
  for (unsigned set = 2; set <= kAll; ++set) {
    if ((set & 1u) != 0 && set != kAll) continue;
    const unsigned first = set & (~set + 1);
    const unsigned others = set ^ first;
    // Every subset of the others, the empty one last.
    for (unsigned more = others;; more = (more - 1) & others) {
      const unsigned block = first | more;
      steps[count++] = TailStep{static_cast<unsigned char>(set), static_cast<unsigned char>(block),
                                static_cast<unsigned char>(set ^ block)};
      if (more == 0) break;
    }
  }
  return steps;
}

// The block coefficient (-1)^(|B| - 1) (|B| - 1)! of a block B, by its
// size.
constexpr std::int64_t kBlockCoefficient[kMaxFreeTail + 1] = {0, 1, -1, 2, -6, 24};

// Per set B of a tail's states, as bits, its block coefficient.
template <int kLength>
constexpr std::array<std::int64_t, (1u << kLength)> blockCoefficients() {
  std::array<std::int64_t, (1u << kLength)> coefficients{};
  for (unsigned set = 1; set < (1u << kLength); ++set) {
    int size = 0;
    for (unsigned left = set; left != 0; left &= left - 1) ++size;
    coefficients[set] = kBlockCoefficient[size];
  }
  return coefficients;
}

// The set partitions of a tail's states, by its length (Bell numbers):
// what a free tail's count costs, in its trial (see Search::countFreeTail).
constexpr int kTailPartitionCount[kMaxFreeTail + 1] = {1, 1, 2, 5, 15, 52};

// Tails whose states have at most this many candidates each are summed in
// 64 bits: the tuples of at most four states are at most 2^40, a term is
// that times a block's common candidates, at most 2^10, times a
// coefficient of at most 4! = 24, under 2^55; a set's sum is of at most 16
// terms, under 2^59.
constexpr std::int64_t kSmallTailSize = 1024;
static_assert(kMaxFreeTail <= 5, "the bound above is for tails of up to five states");

// The tuples of distinct nodes of a free tail of kLength states, from the
// nodes each set of its states accepts, `accepted[set]` (one for the empty
// set); `small` when no state accepts more than kSmallTailSize.
template <int kLength>
std::int64_t tailTuples(const std::int64_t* accepted, bool small) {
  static constexpr std::array<TailStep, tailStepCount(kLength)> kSteps = tailSteps<kLength>();
  static constexpr std::array<std::int64_t, (1u << kLength)> kCoefficients = blockCoefficients<kLength>();
  constexpr unsigned kSets = 1u << kLength;
  std::int64_t weighted[kSets] = {};
  for (unsigned set = 1; set < kSets; ++set) weighted[set] = kCoefficients[set] * accepted[set];
  if (small) {
    // No term can overflow (see kSmallTailSize): unrolled, the steps are
    // products of registers, with no branch on a term that is zero, which
    // a mesh's overlapping lists make a toss-up.
    std::int64_t tuples[kSets] = {1};
#pragma GCC unroll 64
    for (const TailStep& step : kSteps) tuples[step.set] += weighted[step.block] * tuples[step.rest];
    return tuples[kSets - 1];
  }
  __int128 tuples[kSets] = {1};
  for (const TailStep& step : kSteps) {
    __int128 term = 0;
    if (__builtin_mul_overflow(static_cast<__int128>(weighted[step.block]), tuples[step.rest], &term) ||
        __builtin_add_overflow(tuples[step.set], term, &tuples[step.set]))
      throw countOverflow();
  }
  const __int128 total = tuples[kSets - 1];
  if (total > std::numeric_limits<std::int64_t>::max()) throw countOverflow();
  return static_cast<std::int64_t>(total);
}

// The tuples of distinct nodes of a free tail of `length` states, from
// the nodes each set of its states accepts (see Search::countTail), the
// most any one state accepts being `largest`.
std::int64_t sumOverPartitions(const std::int64_t* accepted, int length, std::int64_t largest) {
  const bool small = largest <= kSmallTailSize;
  switch (length) {
    case 3:
      return tailTuples<3>(accepted, small);
    case 4:
      return tailTuples<4>(accepted, small);
    case 5:
      return tailTuples<5>(accepted, small);
    default:
      return tailTuples<2>(accepted, small);
  }
}

// The most tail states besides a pivot's one neighbour (see countPivotByKinds).
constexpr int kMostOthers = kMaxFreeTail - 1;

// What the state before a dense search's free tail, its pivot, is counted
// from with the tail (see Search::countDensePivot): the tail's rows as
// they stand before the pivot is placed, the pivot's candidates in its
// open range, the matrix's rows, the tail's states that share an edge
// with the pivot (as bits), and room for the nodes each set of the tail's
// states accepts.
struct DensePivotRows {
  DenseTailRows tail;
  const std::uint64_t* pivotRow;
  int pivotLow;
  int pivotHigh;
  bool pivotRanged;
  const std::uint64_t* matrix;
  unsigned adjacent;
  std::uint64_t* common;
  // Where the pivot shares an edge with one state of the tail alone: how
  // many others there are, and each set of those others, numbered by
  // their own bits, as a set of the tail's states; otherwise -1.
  int othersCount;
  unsigned char othersSet[1 << kMostOthers];
  // In `common`, each other's row, and per set S of the others, the row
  // of S with the pivot's neighbour.
  const std::uint64_t* otherRows[kMostOthers];
  const std::uint64_t* metRows[1 << kMostOthers];
  bool selfLoops;  // some reference node is its own neighbour
  // The sets of the tail's states with a neighbour of the pivot, met with
  // each candidate's row, and the others.
  unsigned char metSets[1 << kMaxFreeTail];
  unsigned char fixedSets[1 << kMaxFreeTail];
  int metCount;
  int fixedCount;
};

// For every set Q of the others (bits of the others' numbering, see
// DensePivotRows), into `tuples[Q]`, the tuples of distinct nodes of its
// states that avoid a pivot's candidate lying in the sets of the others
// `holding`, each set of states accepting `fixed[set]` nodes before the
// candidate is taken out; none accepts more than kSmallTailSize. As
// tailTuples, block by block, the block of Q's first state times the
// tuples of the rest of Q, which come before Q in increasing order.
inline void tuplesWithout(const DensePivotRows& rows, const std::int64_t* fixed, unsigned holding,
                          std::int64_t* tuples) {
  const auto without = [&](unsigned block) {
    return fixed[rows.othersSet[block]] - static_cast<std::int64_t>((block & holding) == block);
  };
  const unsigned subsets = 1u << rows.othersCount;
  tuples[0] = 1;
  for (unsigned set = 1; set < subsets; ++set) {
    const unsigned first = set & (~set + 1);
    const unsigned others = set ^ first;
    std::int64_t sum = 0;
    for (unsigned more = others;; more = (more - 1) & others) {
      const unsigned block = first | more;
      sum += kBlockCoefficient[__builtin_popcount(block)] * without(block) * tuples[set ^ block];
      if (more == 0) break;
    }
    tuples[set] = sum;
  }
}

// The nodes of `nodes` that are neighbours of a pivot's candidate, whose
// matrix row is `row` and which is bit `shift` of word w: the candidate is
// in its own row only through a self-loop, and is no longer free.
template <int kWords>
QUARN_INLINE_STEP std::int64_t neighboursAmong(const std::uint64_t* nodes, const std::uint64_t* row, int words, int w,
                                               int shift, bool selfLoops) {
  if (kWords > 0) words = kWords;
  std::int64_t size = 0;
  for (int v = 0; v < words; ++v) size += __builtin_popcountll(nodes[v] & row[v]);
  if (selfLoops) size -= static_cast<std::int64_t>((nodes[w] & row[w]) >> shift & 1u);
  return size;
}

// Calls take(w, shift, row) for each free candidate of a dense pivot in
// its range: the candidate's word w and bit `shift` there, and its matrix
// row.
template <int kWords, bool kRanged, typename Take>
QUARN_INLINE_STEP void forEachPivotCandidate(const DensePivotRows& rows, Take&& take) {
  const int words = kWords > 0 ? kWords : rows.tail.words;
  const std::uint64_t* used = rows.tail.used;
  const std::uint64_t* pivotRow = rows.pivotRow;
  const std::uint64_t* matrix = rows.matrix;
  for (int w = 0; w < words; ++w) {
    std::uint64_t candidates = pivotRow[w] & ~used[w];
    if (kRanged) candidates &= rangeMask(w, rows.pivotLow, rows.pivotHigh);
    for (; candidates != 0; candidates &= candidates - 1) {
      const int shift = __builtin_ctzll(candidates);
      take(w, shift, matrix + static_cast<std::size_t>((w << 6) + shift) * words);
    }
  }
}

// countDensePivotBody where the pivot shares an edge with one state t of
// the tail alone. A candidate c's tuples are a sum over the sets S of the
// other states: the block coefficient of S and t, times the nodes S and
// t accept that are c's neighbours, times the tuples of the states
// outside S, whose sets lose at most c. Those depend on c only through
// which of the others' sets hold it, its kind. Per candidate, that leaves
// a population count and a product per S, where the sum over the tail's
// set partitions and the sets without t came to as much again
// (d200-p20-l2/walk-induced16-s621). With one or two others the weights
// are written out (kOthers); with more they are taken once per kind met.
// `fixed` holds the nodes each set of the others accepts, as a set of the
// tail's states, before a candidate is taken, none more than
// kSmallTailSize.
template <int kWords, bool kRanged, int kOthers>
QUARN_INLINE_STEP std::int64_t countPivotByKinds(const DensePivotRows& rows, const std::int64_t* fixed) {
  const int words = kWords > 0 ? kWords : rows.tail.words;
  const int othersCount = kOthers > 0 ? kOthers : rows.othersCount;
  const int subsets = 1 << othersCount;
  const std::uint64_t* const* single = rows.otherRows;
  const std::uint64_t* const* met = rows.metRows;
  const bool selfLoops = rows.selfLoops;
  // One or two others: their sets' sizes, numbered by the others' bits.
  std::int64_t size1 = 0, size2 = 0, size12 = 0;
  if (kOthers >= 1) size1 = fixed[rows.othersSet[1]];
  if (kOthers == 2) {
    size2 = fixed[rows.othersSet[2]];
    size12 = fixed[rows.othersSet[3]];
  }
  // Per kind met, per S: its block coefficient times the tuples outside it.
  std::int64_t weights[kOthers > 0 ? 1 : (1 << kMostOthers)][1 << kMostOthers];
  unsigned kindsMet = 0;
  std::int64_t total = 0;
  forEachPivotCandidate<kWords, kRanged>(rows, [&](int w, int shift, const std::uint64_t* row) {
    // The nodes of S and t that are c's neighbours.
    auto metSize = [&](int set) { return neighboursAmong<kWords>(met[set], row, words, w, shift, selfLoops); };
    std::int64_t tuples;
    if constexpr (kOthers == 1) {
      const std::int64_t in1 = static_cast<std::int64_t>(single[0][w] >> shift & 1u);
      tuples = metSize(0) * (size1 - in1) - metSize(1);
    } else if constexpr (kOthers == 2) {
      const std::int64_t in1 = static_cast<std::int64_t>(single[0][w] >> shift & 1u);
      const std::int64_t in2 = static_cast<std::int64_t>(single[1][w] >> shift & 1u);
      const std::int64_t left1 = size1 - in1;
      const std::int64_t left2 = size2 - in2;
      tuples = metSize(0) * (left1 * left2 - (size12 - in1 * in2)) - metSize(1) * left2 - metSize(2) * left1 +
               2 * metSize(3);
    } else {
      unsigned kind = 0;
      for (int i = 0; i < othersCount; ++i) kind |= static_cast<unsigned>(single[i][w] >> shift & 1u) << i;
      std::int64_t* weight = weights[kind];
      if (!(kindsMet >> kind & 1u)) {
        kindsMet |= 1u << kind;
        std::int64_t outside[1 << kMostOthers];
        tuplesWithout(rows, fixed, kind, outside);
        for (int set = 0; set < subsets; ++set)
          weight[set] = kBlockCoefficient[__builtin_popcount(static_cast<unsigned>(set)) + 1] *
                        outside[(subsets - 1) & ~set];
      }
      tuples = 0;
      for (int set = 0; set < subsets; ++set) tuples += weight[set] * metSize(set);
    }
    if (__builtin_add_overflow(total, tuples, &total)) throw countOverflow();
  });
  return total;
}

// Each tail state's free nodes in its range, into its row of `common`,
// and their number into `fixed`; false when some state has none, which
// leaves the pivot no placement.
template <int kWords, bool kRanged>
QUARN_INLINE_STEP bool setFreeTailRows(const DensePivotRows& rows, std::int64_t* fixed) {
  const DenseTailRows& tail = rows.tail;
  const int words = kWords > 0 ? kWords : tail.words;
  const std::uint64_t* used = tail.used;
  for (int i = 0; i < tail.length; ++i) {
    std::uint64_t* out = rows.common + (static_cast<std::size_t>(1) << i) * words;
    const std::uint64_t* row = tail.rows[i];
    std::int64_t size = 0;
    for (int w = 0; w < words; ++w) {
      std::uint64_t free = row[w] & ~used[w];
      if (kRanged) free &= rangeMask(w, tail.low[i], tail.high[i]);
      out[w] = free;
      size += __builtin_popcountll(free);
    }
    if (size == 0) return false;
    fixed[1 << i] = size;
  }
  return true;
}

// The rest of the rows and sizes a pivot's count reads, the single
// states' set (setFreeTailRows): per set of the tail's states, the free
// nodes all of them accept, with the sizes of the sets without the pivot's
// neighbours.
template <int kWords>
QUARN_INLINE_STEP void setTailIntersections(const DensePivotRows& rows, std::int64_t* fixed) {
  const int words = kWords > 0 ? kWords : rows.tail.words;
  const int sets = 1 << rows.tail.length;
  std::uint64_t* common = rows.common;
  const unsigned adjacent = rows.adjacent;
  for (int set = 3; set < sets; ++set) {
    const int lowest = set & -set;
    const int rest = set ^ lowest;
    if (rest == 0) continue;
    std::uint64_t* out = common + static_cast<std::size_t>(set) * words;
    const std::uint64_t* a = common + static_cast<std::size_t>(rest) * words;
    const std::uint64_t* b = common + static_cast<std::size_t>(lowest) * words;
    if (set & adjacent) {
      for (int w = 0; w < words; ++w) out[w] = a[w] & b[w];
    } else {
      std::int64_t size = 0;
      for (int w = 0; w < words; ++w) {
        out[w] = a[w] & b[w];
        size += __builtin_popcountll(out[w]);
      }
      fixed[set] = size;
    }
  }
}

// Per candidate of the pivot, the tail's tuples as Search::countDenseTail
// counts them, from the nodes each set of the tail's states accepts.
// Those of a set without the pivot's neighbours are fixed but for the
// candidate itself; those of a set with them are met with the candidate's
// row. Compiled per row length (kWords, 0 for any): with the length a
// variable, the loops over a row's words were half the count's
// instructions (d200-p20-l2/walk-induced16-s621: 510 a call before the
// first candidate, where the search calls it for every placement of the
// state before the pivot).
template <int kWords, bool kRanged>
QUARN_INLINE_STEP std::int64_t countDensePivotBody(const DensePivotRows& rows) {
  const DenseTailRows& tail = rows.tail;
  const int length = tail.length;
  const int words = kWords > 0 ? kWords : tail.words;
  std::uint64_t* common = rows.common;
  std::int64_t fixed[1 << kMaxFreeTail];
  // Every set's size is written before it is read; in the portable copy,
  // zeroed for a compiler that cannot tell.
  if constexpr (kWords == 0) std::fill(fixed, fixed + (1 << kMaxFreeTail), 0);
  if (!setFreeTailRows<kWords, kRanged>(rows, fixed)) return 0;
  setTailIntersections<kWords>(rows, fixed);
  bool small = true;
  for (int i = 0; i < length; ++i) small &= fixed[1 << i] <= kSmallTailSize;
  if (rows.othersCount >= 0 && small) {
    switch (rows.othersCount) {
      case 1: return countPivotByKinds<kWords, kRanged, 1>(rows, fixed);
      case 2: return countPivotByKinds<kWords, kRanged, 2>(rows, fixed);
      default: return countPivotByKinds<kWords, kRanged, 0>(rows, fixed);
    }
  }
  const unsigned char* metSets = rows.metSets;
  const unsigned char* fixedSets = rows.fixedSets;
  const int metCount = rows.metCount;
  const int fixedCount = rows.fixedCount;
  const bool selfLoops = rows.selfLoops;
  // Tails of two or three states, none accepting over kSmallTailSize, have
  // their sums over set partitions written out.
  const int writtenOut = small && length <= 3 ? length : 0;
  std::int64_t total = 0;
  std::int64_t accepted[1 << kMaxFreeTail];
  accepted[0] = 1;
  forEachPivotCandidate<kWords, kRanged>(rows, [&](int w, int shift, const std::uint64_t* row) {
    for (int i = 0; i < metCount; ++i) {
      const int set = metSets[i];
      const std::uint64_t* nodes = common + static_cast<std::size_t>(set) * words;
      accepted[set] = neighboursAmong<kWords>(nodes, row, words, w, shift, selfLoops);
    }
    for (int i = 0; i < fixedCount; ++i) {
      const int set = fixedSets[i];
      const std::uint64_t holding = common[static_cast<std::size_t>(set) * words + w] >> shift & 1u;
      accepted[set] = fixed[set] - static_cast<std::int64_t>(holding);
    }
    std::int64_t tuples = 0;
    if (writtenOut == 2) {
      tuples = accepted[1] * accepted[2] - accepted[3];
    } else if (writtenOut == 3) {
      tuples = (accepted[1] * accepted[2] - accepted[3]) * accepted[4] - accepted[5] * accepted[2] -
               accepted[6] * accepted[1] + 2 * accepted[7];
    }
    if (writtenOut != 0) {
      if (__builtin_add_overflow(total, tuples, &total)) throw countOverflow();
      return;
    }
    std::int64_t smallest = accepted[1];
    std::int64_t largest = accepted[1];
    for (int i = 1; i < length; ++i) {
      smallest = std::min(smallest, accepted[1 << i]);
      largest = std::max(largest, accepted[1 << i]);
    }
    if (smallest == 0) return;
    if (__builtin_add_overflow(total, sumOverPartitions(accepted, length, largest), &total)) throw countOverflow();
  });
  return total;
}

using DensePivotCounter = std::int64_t (*)(const DensePivotRows&);

template <int kWords>
struct DensePivotCopies {
  static QUARN_WITH_POPCNT std::int64_t count(const DensePivotRows& rows) {
    const bool ranged = rows.pivotRanged || rows.tail.ranged;
    return ranged ? countDensePivotBody<kWords, true>(rows) : countDensePivotBody<kWords, false>(rows);
  }
};

std::int64_t countDensePivotPortable(const DensePivotRows& rows) {
  const bool ranged = rows.pivotRanged || rows.tail.ranged;
  return ranged ? countDensePivotBody<0, true>(rows) : countDensePivotBody<0, false>(rows);
}

// The pivot's count for rows of `words` words on the processor in use.
DensePivotCounter densePivotCounter(int words) {
  return processorHasPopcnt() ? copyForRowLength<DensePivotCopies>(words) : countDensePivotPortable;
}

// A search that prunes alongside (see Search::run) hands over to the
// pruning every so many steps, for as many candidates examined. One costs
// about twice a step, so the pruning gets about two thirds of the time: a
// smaller share finished more quick searches before the pruning did, but
// lost more where the pruning then called for a new order (a third of the
// time: grid100-l2/walk64 +41% against +11% here).
constexpr std::int64_t kStepsPerSlice = 4096;
constexpr double kChecksPerStep = 1.0;
// On a dense reference every candidate supports nearly every edge, and the
// search's own forward checks find what little the pruning would remove:
// over 47 dense instances of the benchmark suite (0.1 ms to 1.3 s), the
// pruning shortened no search, and cost the short ones up to a third of
// their time (d300-p10-l4/walk-induced16: 194 us against 127 us without;
// d200-p20-l2/walk-induced32: 0.85 ms against 0.66 ms, 450,000 steps for
// 3,200 candidates), most of it fixed: its tables' fresh pages and, once
// done, a new order planned. There it waits for this many steps per
// candidate, and still comes to a long search.
constexpr double kDenseStepsBeforePruning = 256.0;

// When the pruning is due to start, a search whose first state has gone
// through more than this share of its candidates is expected to finish in
// fewer steps than it has taken, and is left to run without the pruning
// for kHeldPace times those steps. A search that keeps to its pace then
// finishes unpruned; one that does not has lost that many steps at most.
// On the short counts where this happens the pruning was a fifth to a
// quarter of the time (sp5k-d6-l8/bfs4 225 -> 184 us, d300-p10-l4/bfs16
// 322 -> 240 us, grid100-unl/bfs4 1.75 -> 1.53 ms); longer searches are
// nowhere near half through their first state by then.
constexpr double kHeldShare = 0.5;
constexpr double kHeldPace = 2.0;

// A leaf goes after the other nodes when it is expected to multiply the
// placements after it by at least this much. A leaf placed early costs the
// states after it that factor; placed among the last, it joins the tail
// counted at once. Below 1 it cuts instead; the margin above 1 is for the
// candidates that other nodes of the match take, which the estimate misses
// where the pattern is a piece of a mesh.
constexpr double kDeferredLeafCandidates = 1.5;

class Search {
 public:
  // The search reads the domains' storage; with `pruneAlongside` it prunes
  // them bit by bit while it runs (see run). It keeps the matches that
  // meet the symmetry conditions `kept`, or when that is null, those that
  // meet the conditions computed in its own order.
  Search(const TovraSolver& solver, const ReferenceIndex& index, CandidateDomains& domains,
         const SymmetryConditions* kept, bool pruneAlongside)
      : machine_(*solver.machine),
        pattern_(*solver.pattern),
        index_(index),
        listener_(*solver.listener),
        n_(machine_.stateCount),
        referenceCount_(index_.nodeCount()),
        domains_(domains),
        pruneAt_(pruneAlongside ? kStepsPerSlice : INT64_MAX) {
    denseMode_ = suitsDenseMode();
    findNeighbours();
    countLeafTwins();
    // The pruning examines every candidate at least once, so a search
    // shorter than that gains nothing from it: it gets a step per
    // candidate before the pruning gets any credit (in dense mode
    // kDenseStepsBeforePruning).
    if (pruneAlongside)
      for (int v = 0; v < n_; ++v)
        pruneCredit_ -= (denseMode_ ? kDenseStepsBeforePruning : kChecksPerStep) * static_cast<double>(domains_.size(v));
    chooseOrder();
    prepareRequirements();
    // Where only the count is wanted, any conditions that keep one match per
    // occurrence will do, and those computed with the nodes ranked in this
    // search's order bind the nodes it places first. By node id they may bind
    // only the last states, after the search has gone through every placement
    // of the others: on a path of eight nodes in a triangular mesh
    // (tri60-unl/walk8-s403) the two ends, placed last, took a third of the
    // time of a search whose conditions bound its sixth state.
    keptConditions_ = kept != nullptr ? *kept : computeSymmetryConditions(pattern_, nodeOfState_);
    prepareBounds(keptConditions_);
    prepareCandidates();
    if (!denseMode_) skipByNeighbourDomains();
    groupedFrom_ = n_;
    if (!denseMode_) {
      chooseTail();
      tailDisjoint_ = !tailOrdered_ && tailLength_ >= 2 && domainsDisjoint(n_ - tailLength_, n_);
      chooseGroups();
    } else {
      chooseDenseTail();
      chooseDenseGroups();
    }
  }

  // Reports every match and returns Finished. Pruning the domains can take
  // longer than a whole search that is quick without it, so a search that
  // prunes alongside starts on the domains as they are and gives the
  // pruning a share of its time, slice by slice. Pruning keeps
  // every node of every match and the search reads the domains where they
  // shrink, so it goes on from where it stands. When the pruning is done
  // and the pruned domains lead to another node order, the search stops
  // and returns NewOrder: a new search on the pruned domains may do
  // better. The stopped search has by then counted all the matches that
  // map the first state's node below its current candidate (see
  // stoppedAt), whose subtrees it went through entirely, and keepCounted
  // adds those to the listener when the new search takes the rest; or run
  // goes on from where it stopped, to a finished run that adds all it
  // counted. Pruning alongside is for a listener that merely counts: the
  // matches of a stopped search cannot be taken back.
  enum class Outcome { Finished, NewOrder };
  Outcome run();

  // Where a stopped search stood: the pattern node of its first state and
  // that state's candidate. Every match mapping the node below the
  // candidate is counted; none mapping it there or above.
  void stoppedAt(int& node, int& candidate) const {
    node = nodeOfState_[0];
    candidate = assignment_[0];
  }
  // Adds to the listener the matches a stopped search has counted, those
  // of stoppedAt, and leaves it.
  void keepCounted() { listener_.matchCount += countedBeforeRoot_; }
  // After the domains of the first state's node lost the candidates below
  // its current one (CandidateDomains::keepFrom).
  void domainsCut() { findPlaces(runState_); }

  // The symmetry conditions whose matches this search keeps.
  const SymmetryConditions& keptConditions() const { return keptConditions_; }

  // Whether the order the pruned domains call for starts at the same node.
  bool newOrderSameFirst() const { return newOrderSameFirst_; }
  // Whether this search counts its last states at once by the free tail
  // (see chooseTail), and more of them than `other` does.
  bool hasLongerFreeTail(const Search& other) const {
    return !tailOrdered_ && tailLength_ > 2 && tailLength_ > other.tailLength_;
  }
  // Whether this search counts a run of grouped states at once (see
  // chooseGroups), three times as long as all `other` counts at once.
  bool hasLongerGroups(const Search& other) const {
    return groupedFrom_ < n_ && n_ - groupedFrom_ >= 3 * (n_ - other.firstCountedAtOnce());
  }

 private:
  // The first of the last states that a count alone takes at once.
  int firstCountedAtOnce() const {
    return denseMode_ ? denseCountedFrom_ : std::min(groupedFrom_, n_ - tailLength_);
  }
  bool suitsDenseMode() const;
  void chooseOrder();
  void skipByNeighbourDomains();
  void findNeighbours();
  void planDenseOrder(const std::vector<std::int64_t>& domainSize);
  void prepareRequirements();
  void prepareBounds(const SymmetryConditions& conditions);
  void prepareCandidates();
  void chooseTail();
  // When only counting, the last states of a dense search that share no
  // edge, no symmetry condition and test no edge label are counted at
  // once from their rows, three to kMaxFreeTail of them: from
  // denseTailFirst_ on (n_ when there are not so many).
  void chooseDenseTail();
  std::int64_t countDenseTail(int low, int high);
  QUARN_INLINE_STEP bool setTailRanges(DenseTailRows& tail, int firstLow, int firstHigh);
  std::int64_t countDensePivot(int low, int high);
  void chooseDenseGroups();
  bool countDenseGroups(std::int64_t& count);
  // The longest run of last states, up to kMaxFreeTail, that share no
  // pattern edge and no symmetry condition, from `length` of them known to;
  // with `unlabelled`, none of them testing edge labels.
  int unrelatedTailLength(int length, bool unlabelled) const;
  bool domainsDisjoint(int first, int end) const;
  bool extendsChain(int state, int first) const;
  template <typename Fits, typename Joins>
  bool splitsIntoGroups(int start, Fits&& fits, Joins&& joins) const;
  template <typename Fits, typename Joins>
  int findGroupRun(Fits&& fits, Joins&& joins);
  void chooseGroups();
  void groupLastLeaves();
  template <bool kMark>
  std::int64_t countChainFrom(int first, int end);
  std::int64_t countChain();
  bool countGroups(int from, std::int64_t& count);
  bool countGroupsAt(int state, std::int64_t& counted);
  bool countSharedGroups(std::int64_t& count);
  void countLeafTwins();
  std::vector<int> twinGroup_;  // per leaf, its smallest twin (itself when it has none); -1 for other nodes
  bool deferLeaf(int leaf) const;
  double leafCandidates(int leaf, int parent, int otherNeighbours) const;
  void freeLastPair(const std::vector<std::int64_t>& domainSize);
  std::int64_t countLastPair();
  QUARN_WITH_POPCNT std::int64_t countLastPairWithPopcnt();
  template <bool kPopcnt>
  std::int64_t countLastPairOf();
  std::int64_t countFreeTail();
  std::int64_t countDisjointTail();
  QUARN_WITH_POPCNT std::int64_t countDisjointTailWithPopcnt();
  template <bool kPopcnt>
  std::int64_t countDisjointTailOf();
  std::int64_t countTail();  // by whichever of the three the tail calls for
  // The domain of a state's node, as a bit row and as ascending members:
  // the domains' own storage, which pruning narrows in place. The rows,
  // read at every candidate scan, are looked up once.
  const std::uint64_t* domainRow(int state) const { return domainRows_[state]; }
  const int* domainMembers(int state) const { return domains_.members(nodeOfState_[state]); }
  int domainSize(int state) const { return domains_.size(nodeOfState_[state]); }
  void symmetryRange(int state, int& low, int& high) const;
  // Sets up the candidates of `state` for the nodes placed before it.
  void enter(int state) {
    if (fillsLabels_) fillLabels(state);
    if (!takeOnlyList(state)) setUpCandidates(state);
  }
  bool takeOnlyList(int state);
  // The list of `state` when it is the one takeOnlyList takes; false,
  // with `list` unset, otherwise. The counts at once read such a list
  // themselves, without a mask to build and walk after.
  bool onlyShortList(int state, ReferenceIndex::Span& list) const;
  // 1 when `candidate` is free and in the domain row, 0 otherwise.
  static unsigned freeInDomain(const std::uint64_t* domain, const unsigned char* inUse, unsigned candidate) {
    return static_cast<unsigned>((domain[candidate >> 6] >> (candidate & 63)) & 1u) & (inUse[candidate] ^ 1u);
  }
  void setUpCandidates(int state);
  // Where the index gives the reference's label set ids late (see
  // ReferenceIndex::labelledSuccessors), has them given for the lists that
  // the label tests of `state` read. Not in setUpCandidates: the call,
  // even untaken, cost the searches without label tests a few percent. A
  // search that enters as many states as the reference has list entries
  // has every id given at once and tests no more: giving them node by node
  // then costs more than all of them (sp5k-d6-l2-x2/walk16 took 11 % more
  // instructions).
  void fillLabels(int state);
  bool fillsLabels_ = false;
  std::int64_t labelFillsLeft_ = 0;
  template <bool countAll, bool kPopcnt = false>
  int scanCandidates(int state);
  // Calls take(node) for every accepted candidate of `state` that is left,
  // in ascending order, and leaves the state exhausted.
  template <class Take>
  void forEachCandidate(int state, Take&& take);
  void runLists(bool countOnly);
  // The list search's copy with the population count instruction (see
  // countBits), and whether the copies with it run.
  QUARN_WITH_POPCNT void runListsWithPopcnt(bool countOnly);
  template <bool kPopcnt>
  void runListsLoop(bool countOnly);
  const bool popcount_ = ReferenceIndex::countsWithPopcount();
  // The dense loops take the row length as a template argument when it is
  // small: a length known when compiling keeps the rows in registers.
  void runDense(bool countOnly);
  // Rows of four to eight words go on to runDenseWide where the processor
  // narrows four words in one step.
  template <int kWords>
  void runDenseRows(bool countOnly);
  // The dense loop itself; with kWide, compiled into runDenseWide alone.
  // Inlined wherever it is called, as are the steps it calls with kWide:
  // the wide copy's instructions exist only within runDenseWide.
  template <int kWords, bool kWide>
  QUARN_INLINE_STEP void runDenseLoop(bool countOnly);
#if QUARN_HAVE_WIDE_ROWS
  template <int kWords>
  QUARN_WITH_WIDE_ROWS void runDenseWide(bool countOnly);
#endif
  // Gives the pruning its slice of time, at `state`; false when the search
  // cannot go on: a domain was left empty (nothing is left to find) or the
  // pruned domains call for another order (newOrder_ is set).
  bool pruneSlice(int state);
  // The share of the first state's candidates the search has gone
  // through, the current one counting half.
  double firstStateShareDone() const;
  void findPlaces(int state);
  template <int kWords>
  QUARN_INLINE_STEP void enterDense(int state, bool countOnly, std::int64_t& counted);
  std::int64_t countDensePair(int low, int high);
  template <int kWords, bool kWide>
  QUARN_INLINE_STEP int nextDense(int state);
  struct DenseState;
  template <int kWords, bool kWide>
  QUARN_INLINE_STEP bool propagate(const DenseState& dense, int candidate);
  // propagate on rows of four to eight words, within runDenseWide.
  template <int kWords>
  QUARN_INLINE_STEP bool propagateWide(const DenseState& dense, int candidate);
  std::uint64_t* level(int depth, int state) {
    return levels_.data() + (static_cast<std::size_t>(depth) * n_ + state) * domainWords_;
  }
  const std::uint64_t*& candidatesAt(int depth, int state) {
    return candidateRows_[static_cast<std::size_t>(depth) * n_ + state];
  }
  void report(bool countOnly, std::int64_t& counted);
  Outcome outcome();
  bool stepBack(int& state);
  bool satisfies(const Requirement& requirement, int candidate) const;
  // The reference nodes a requirement lets through: the placed node's
  // successors or predecessors, as its edge asks.
  ReferenceIndex::Span listOf(const Requirement& requirement) const {
    return ReferenceIndex::span(requirement.lists, assignment_[requirement.placedState]);
  }
  void takeList(Frame& frame, const ReferenceIndex::Span& list, int low, int high, int& begin, int& end) const;
  void maskCandidates(int state, const ReferenceIndex::Span& list, int begin, int end, int first, int last);
  void meetShortLists(int state, const ReferenceIndex::Span& list, int begin, int end);
  void takeFilteredList(int state, ReferenceIndex::Span list, int low, int high);
  // The entries of `mask` whose node in `list` also meets `requirement`.
  std::uint64_t keepMeeting(const Requirement& requirement, const int* list, int size, std::uint64_t mask) const;

  const MatchingMachine& machine_;
  const Graph& pattern_;
  const ReferenceIndex& index_;
  MatchListener& listener_;
  const int n_;
  const int referenceCount_;

  // Per state: its requirements, and the earlier states whose reference
  // node must lie below (lower) or above (upper) the candidate.
  std::vector<int> requirementOffsets_;
  std::vector<Requirement> requirements_;
  std::vector<LabelAcceptance> acceptances_;
  std::vector<int> boundOffsets_;
  std::vector<int> boundStates_;

  int domainWords_ = 0;  // the length of a bit row over the reference nodes
  std::vector<const std::uint64_t*> domainRows_;
  // The rows of states that walk their domain and skip some of it (see
  // skipByNeighbourDomains), each its domain's row without those.
  std::deque<std::vector<std::uint64_t>> skipRows_;

  // Dense mode (forward checking on bit rows): candidatesAt(t, s) points, for
  // every depth t and every state s >= t, to the candidates of s left by the
  // nodes placed at the states before t. A placement narrows only the rows of
  // its pattern neighbours, written to levels_; every other row is shared
  // with the depth before, so the pointers are set once. adjacentLater_
  // lists, per state, the later states that share a pattern edge with it,
  // and otherLater_ the others a placement there is likely enough to leave
  // without a free candidate to be worth a test; inUseBits_ marks the placed nodes, as inUse_ does in list mode.
  bool denseMode_ = false;
  const std::uint64_t* denseRows_ = nullptr;  // the matrix's rows, all filled (see propagate)
  std::vector<std::uint64_t> levels_;
  std::vector<const std::uint64_t*> candidateRows_;
  std::vector<int> adjacentOffsets_;
  std::vector<int> adjacentLater_;
  std::vector<int> otherOffsets_;
  std::vector<int> otherLater_;
  // The rows a placement reads and writes are fixed by the order, so the
  // propagation walks them as pointers, parallel to adjacentLater_ (the row
  // read and the row written) and to otherLater_ (the row read).
  struct NarrowedRow {
    const std::uint64_t* from;
    std::uint64_t* to;
  };
  std::vector<NarrowedRow> narrowedRows_;
  std::vector<const std::uint64_t*> ownRows_;  // candidatesAt(s, s): the row state s takes its candidates from
  std::vector<const std::uint64_t*> otherRows_;
  std::vector<std::uint64_t> freeNeighbours_;  // scratch for rows too long for registers
  std::vector<char> labelledState_;  // per state: whether an edge to a placed node tests labels
  std::vector<std::uint64_t> inUseBits_;
  // Per state, its candidates still to try: free and in range when the
  // state was entered, less those tried since. The nodes placed after it
  // are released before it moves on, so what was free stays free.
  std::vector<std::uint64_t> denseLeft_;
  // What a step of the dense search reads of a state, in one place.
  struct DenseState {
    std::uint64_t* left;        // its part of denseLeft_
    unsigned leftWords;         // bit w set when word w of `left` is not empty
    bool labelled;              // it tests edge labels
    bool bounded;               // symmetry conditions bound its candidates
    const std::uint64_t* own;   // the row it takes its candidates from
    const NarrowedRow* narrowedBegin;  // what a placement there narrows
    const NarrowedRow* narrowedEnd;
    const std::uint64_t* const* otherBegin;  // and what it tests
    const std::uint64_t* const* otherEnd;
  };
  std::vector<DenseState> denseStates_;
  // When only counting, the last two states are counted together when they
  // test no edge labels (countDensePair): unordered, or the last bound
  // above the one before by a symmetry condition. (Bound below, they would
  // be counted alike; the conditions and the order have not been seen to
  // give that.)
  enum class DensePair { None, Unordered, Above };
  DensePair densePair_ = DensePair::None;
  // Whether the two share an edge: then each candidate of the one before
  // pairs with the last's free candidates adjacent to it, read from the
  // last's row before that candidate narrows it.
  bool densePairAdjacent_ = false;
  const std::uint64_t* densePairLastRow_ = nullptr;
  std::vector<std::uint64_t> densePairFree_;
  // When only counting, a dense search counts its states from groupedFrom_
  // on at once as groups too (see chooseDenseGroups): each group's first
  // state, and how often the count was refused and made.
  std::vector<int> denseGroupFirsts_;
  std::vector<std::uint64_t> denseGroupFree_;  // per group, the free nodes its states accept
  std::int64_t denseGroupsRefused_ = 0;
  std::int64_t denseGroupsCounted_ = 0;
  bool denseGroupsOff_ = false;
  DensePairRows densePairRows_{};  // what countDensePair passes on, most of it set once
  int denseTailFirst_ = 0;         // see chooseDenseTail
  int denseTailOrGroups_ = 0;      // the first state of the groups, if counted, or of the free tail
  // Whether the free tail is counted from the state before it, the pivot
  // (see chooseDenseTail), the tail's states that share an edge with it,
  // as bits, and per set of the tail's states the free nodes all accept.
  bool densePivot_ = false;
  std::vector<std::uint64_t> densePivotCommon_;
  // What countDenseTail and countDensePivot pass on, all but the ranges
  // set once.
  DenseTailRows denseTailRows_{};
  DensePivotRows densePivotRows_{};
  DensePivotCounter densePivotCounter_ = nullptr;  // for the rows' length
  DensePairCounter densePairCounter_ = nullptr;    // likewise
  bool denseTailBounded_ = true;  // some state of the free tail is bound by a condition
  int denseCountedFrom_ = 0;       // the first state counted at once, when only counting
  // When the last hangs on the one before alone, its row there is its
  // domain row, the same at every call: each reference node's neighbours
  // in it are counted once (see DensePairRows::pendantCounts). Pruning
  // alongside may shrink that row but never by a node those counts pair
  // with a free candidate: with the earlier nodes placed, each such pair
  // completes a match, and the pruning keeps every node of every match.
  bool densePairPendant_ = false;
  std::vector<std::int32_t> pendantCounts_;
  void countPendantNeighbours();

  SymmetryConditions keptConditions_;

  // The order in which this search places the pattern's nodes; matches are
  // still reported in the machine's state order.
  std::vector<int> nodeOfState_;
  std::vector<int> stateOfNode_;
  std::vector<int> orderSizes_;  // the domain sizes the order was chosen for
  std::vector<int> reported_;
  // Per pattern node, the other nodes it shares an edge with, either way, each once.
  std::vector<std::vector<int>> neighbours_;
  std::vector<int> leafTwins_;  // per leaf, the twins of its group, itself included

  CandidateDomains& domains_;
  // Steps: about one candidate looked at each.
  std::int64_t steps_ = 0;
  std::int64_t pruneAt_;
  // The lists filtered for the requirements that gain by it (see
  // filterLists), made once the search has taken filterAt_ steps; and the
  // steps at which either that or the pruning is next due.
  struct FilteredLists {
    std::vector<int> offsets;
    std::vector<int> keys;
  };
  std::vector<FilteredLists> ownLists_;
  std::vector<std::pair<int, int>> listsToFilter_;  // requirement, its state
  std::int64_t filterAt_ = INT64_MAX;
  std::int64_t sliceAt_ = INT64_MAX;
  void planFilters();
  void filterLists();
  bool slice(int state);
  std::int64_t lastSlice_ = 0;
  double pruneCredit_ = 0;
  // The step the pruning waits for (0: none), once decided; -1 before.
  std::int64_t pruneHeldUntil_ = -1;
  bool newOrder_ = false;  // the pruning is done and calls for another order
  bool newOrderSameFirst_ = false;  // one that starts at the same node
  // The count when the first state took its current candidate: what a
  // stopped search keeps.
  std::int64_t countedBeforeRoot_ = 0;
  // Where a run stands between calls: the state entered last, the count so
  // far and the first state counted at once.
  bool started_ = false;
  int runState_ = 0;
  std::int64_t runCounted_ = 0;
  int runCountedFrom_ = 0;

  // When only counting, the last tailLength_ states are counted together
  // (see chooseTail): a pair that shares no edge and no symmetry condition
  // (countLastPair), up to kMaxFreeTail such states (countFreeTail), or a
  // chain the conditions order (countChain).
  static constexpr std::int64_t kFreeTailTrial = 1024;
  int tailLength_ = 1;
  bool tailOrdered_ = false;
  // Whether no two of the tail's states share a node of their domains:
  // then every combination of their candidates is a placement, and the
  // count is the product of the candidates' numbers. Pruning only shrinks
  // the domains, so this holds for as long as the search runs.
  bool tailDisjoint_ = false;
  // Long neighbour lists (a hub's) that a state draws its candidates from,
  // filtered by the state's domain and the edge's labels, per requirement
  // and placed node (see takeFilteredList); and how many entries they may
  // still take in all.
  struct FilteredList {
    bool built = false;
    std::vector<int> ids;
  };
  static constexpr std::int64_t kFilteredMarkRoom = 16;
  std::unordered_map<std::uint64_t, FilteredList> filteredLists_;
  std::int64_t filteredRoom_ = 0;
  std::vector<int> pairFirst_;
  // A free tail's states, as bits, that accept each reference node (zero
  // between counts), and the nodes marked; for a last pair, the first's
  // candidates.
  std::vector<unsigned char> tailMembers_;
  std::vector<int> tailTouched_;
  // A free tail saves the placements of all but its last two states, which
  // countLastPair counts alike, and costs a mark per candidate and, when
  // states share candidates, a term per partition. Its first counts weigh
  // both in steps of a candidate scanned; when the placements saved are
  // too few to pay, the search goes back to the pair. The counts come in
  // the order of the first state's candidates, and their first stretch can
  // be unlike the rest: on sf20k-l16/walk16-s1 with its reference
  // renumbered, the first 1024 chose the pair, which then took 5 times the
  // instructions of the free tail. So after pairPeriod_ pair counts the
  // free tail is weighed again, and each time the pair wins once more the
  // period doubles. (Weighing the free tail over and over while it counts
  // switched to the pair on windows where the estimates came close, and
  // the pair cost more than they said: sf20k-l16/walk16-s403 took 1.3
  // times the instructions.)
  int freeTailLength_ = 0;  // the free tail's length, when chooseTail found one of three or more
  std::int64_t freeTailCounts_ = 0;  // counts weighed so far; kFreeTailTrial once weighed
  double freeTailCost_ = 0;
  double pairTailCost_ = 0;
  std::int64_t pairPeriod_ = 16 * kFreeTailTrial;
  std::int64_t pairCountsLeft_ = 0;  // in pair counts, until the free tail is weighed again
  // Once a period's pair counts are spent, the free tail's first state: when
  // it runs out of candidates, the free tail weighs its next placements
  // (see weighFreeTailAgain). -1 otherwise.
  int freeTailAgainAt_ = -1;
  void weighFreeTailAgain();
  // When only counting, the states from groupedFrom_ on (before the tail)
  // are counted at once too, as groups (see chooseGroups and countGroups):
  // groupEnd_ gives, per state there, the end of its group. enumerating_
  // marks the states whose groups shared nodes that could not be counted:
  // those states are placed one by one, the states after them counted
  // again at every placement (1), or for good, where that happened too
  // often (2).
  int groupedFrom_ = 0;
  std::vector<int> groupEnd_;
  // Per reference node, a bit for each group that accepted it (zero
  // between counts), and the nodes marked: at most kMaxGroups groups.
  static constexpr int kMaxGroups = 64;
  std::vector<std::uint64_t> groupMarks_;
  std::vector<int> groupTouched_;
  // Per group being counted: how many nodes its first state accepts, its
  // states, whether they all accept the same nodes, and its count.
  struct GroupTally {
    std::int64_t size;
    int states;
    bool uniform;
    std::int64_t ways;
  };
  std::vector<GroupTally> groupTallies_;
  std::vector<int> groupFirstList_;  // the nodes the first state of a group accepts
  // The shared nodes' groups, the sets of groups they link, and a set's
  // table (see countSharedGroups).
  std::vector<std::uint64_t> sharedMasks_;
  std::vector<std::uint64_t> linkedGroups_;
  std::vector<__int128> sharedWays_;
  std::vector<unsigned char> enumerating_;
  std::vector<std::int64_t> groupSuccesses_;
  std::vector<std::int64_t> groupFailures_;
  // A state stops trying once it has failed more often than not, after
  // this many failures.
  static constexpr std::int64_t kGroupTrials = 128;
  int groupMark_ = 0;  // the bit of the group being counted
  bool groupShared_ = false;
  bool groupOverflow_ = false;
  // A chain's candidates so far, each with the tuples that end at it.
  std::vector<std::pair<int, std::int64_t>> chainEnds_;
  std::vector<std::pair<int, std::int64_t>> chainNext_;

  std::vector<Frame> frames_;
  std::vector<int> assignment_;
  std::vector<unsigned char> inUse_;
};

void Search::findNeighbours() {
  neighbours_.assign(static_cast<std::size_t>(n_), {});
  for (int v = 0; v < n_; ++v) {
    neighbours_[v].reserve(pattern_.outEdges[v].size() + pattern_.inEdges[v].size());
    for (const auto& entry : pattern_.outEdges[v])
      if (entry.first != v) neighbours_[v].push_back(entry.first);
    for (const auto& entry : pattern_.inEdges[v])
      if (entry.first != v && !pattern_.outEdges[v].contains(entry.first)) neighbours_[v].push_back(entry.first);
  }
}

// The order in which the search places the pattern's nodes. Each connected
// part starts at its node with the fewest candidates per pattern neighbour;
// then the waiting node with the most placed neighbours goes next, then one
// that is not a deferred leaf (see deferLeaf), then one on a cycle, then the
// one with the most links to waiting nodes, the fewest candidates and the
// highest degree.
// Any order gives the same matches; only their order changes.
void Search::chooseOrder() {
  const std::vector<std::vector<int>>& neighbours = neighbours_;
  std::vector<std::int64_t> domainSize(static_cast<std::size_t>(n_));
  std::vector<int> degree(static_cast<std::size_t>(n_));
  orderSizes_.resize(static_cast<std::size_t>(n_));
  // Dense references get their order planned (see planDenseOrder).
  std::vector<char> deferred(static_cast<std::size_t>(n_), 0);
  for (int v = 0; v < n_; ++v) {
    domainSize[v] = domains_.size(v);
    orderSizes_[v] = domains_.size(v);
    degree[v] = static_cast<int>(neighbours[v].size());
    deferred[v] = !denseMode_ && degree[v] == 1 && deferLeaf(v);
  }
  nodeOfState_.assign(static_cast<std::size_t>(n_), -1);
  stateOfNode_.assign(static_cast<std::size_t>(n_), -1);
  std::vector<int> placedNeighbours(static_cast<std::size_t>(n_), 0);
  std::vector<int> waitingNeighbours(static_cast<std::size_t>(n_), 0);  // neighbours reached but not placed
  std::vector<char> reached(static_cast<std::size_t>(n_), 0);
  // Among nodes as well linked to the placed ones, those on the pattern's
  // cycles come first (its 2-core: what is left once nodes of one neighbour
  // are peeled off, over and over). A cycle's last edge cuts the placements
  // down; a branch that leads to no cycle only multiplies them, the more the
  // sooner it is placed. Domain sizes that differed by a few per cent had
  // placed such branches first: tri60-l2/walk32-s202 tested 7.0 M
  // placements, 1.0 M with the cycles first (126 ms to 22 ms),
  // cube20-l2/walk32-s2 1.39 M against 0.15 M.
  std::vector<char> onCycle(static_cast<std::size_t>(n_), 1);
  {
    std::vector<int> linksLeft(static_cast<std::size_t>(n_));
    std::vector<int> peeled;
    for (int v = 0; v < n_; ++v) {
      linksLeft[v] = degree[v];
      if (linksLeft[v] <= 1) peeled.push_back(v);
    }
    while (!peeled.empty()) {
      const int v = peeled.back();
      peeled.pop_back();
      if (!onCycle[v]) continue;
      onCycle[v] = 0;
      for (int w : neighbours[v])
        if (onCycle[w] && --linksLeft[w] <= 1) peeled.push_back(w);
    }
  }
  auto better = [&](int u, int w) {
    if (placedNeighbours[u] != placedNeighbours[w]) return placedNeighbours[u] > placedNeighbours[w];
    if (deferred[u] != deferred[w]) return deferred[w] != 0;
    if (onCycle[u] != onCycle[w]) return onCycle[u] != 0;
    if (waitingNeighbours[u] != waitingNeighbours[w]) return waitingNeighbours[u] > waitingNeighbours[w];
    if (domainSize[u] != domainSize[w]) return domainSize[u] < domainSize[w];
    if (degree[u] != degree[w]) return degree[u] > degree[w];
    return u < w;
  };
  for (int s = 0; s < n_; ++s) {
    int best = -1;
    for (int v = 0; v < n_; ++v)
      if (stateOfNode_[v] < 0 && reached[v] && (best < 0 || better(v, best))) best = v;
    if (best < 0) {
      for (int v = 0; v < n_; ++v) {
        if (stateOfNode_[v] >= 0) continue;
        if (best < 0) {
          best = v;
          continue;
        }
        const std::int64_t left = domainSize[v] * (degree[best] + 1);
        const std::int64_t right = domainSize[best] * (degree[v] + 1);
        if (left < right || (left == right && degree[v] > degree[best])) best = v;
      }
    }
    nodeOfState_[s] = best;
    stateOfNode_[best] = s;
    for (int v : neighbours[best]) {
      ++placedNeighbours[v];
      if (reached[best]) --waitingNeighbours[v];
      if (!reached[v] && stateOfNode_[v] < 0) {
        reached[v] = 1;
        for (int w : neighbours[v]) ++waitingNeighbours[w];
      }
    }
    reached[best] = 1;
  }
  if (denseMode_) {
    planDenseOrder(domainSize);
    // Twins side by side at the end, where a count takes them at once (see
    // chooseDenseGroups); the order of the last leaves costs the search
    // nothing else.
    groupLastLeaves();
  } else {
    groupLastLeaves();
    freeLastPair(domainSize);
  }
  reported_.assign(static_cast<std::size_t>(n_), -1);
}

namespace {
// Up to this many groups count in the byte lanes of one word: entry m adds
// one to lane g for every bit g of m. The same table spreads eight bits of
// a row to the eight bytes of a word.
constexpr std::size_t kMaxGroupLanes = 8;
constexpr std::array<std::uint64_t, 256> kGroupLanes = [] {
  std::array<std::uint64_t, 256> lanes{};
  for (std::size_t m = 0; m < lanes.size(); ++m)
    for (std::size_t g = 0; g < kMaxGroupLanes; ++g)
      if ((m >> g) & 1u) lanes[m] |= std::uint64_t{1} << (8 * g);
  return lanes;
}();
}  // namespace

// The states that walk their domain, the first of each connected part,
// skip the candidates with too few neighbours in their pattern neighbours'
// domains: the neighbours whose domains lie within one row must go to as
// many distinct neighbours of the candidate in that row. Where the rows
// are one label's, by the degrees they ask, that counts the neighbours
// carrying each label, and asks for their degrees too. On sparse
// references most of a first state's candidates end within a state or
// two, each after a walk of its list and some after many; one walk of
// each list here tells many apart at once (sp10k-d6-l2/random16-s1: 623
// of 1,319 candidates kept; sp10k-d8-l3/bfs16-s2 5.2 -> 1.7 ms,
// tri60-l2/walk32-s201 2.6 -> 0.5 ms). The state reads a row of its own
// without them and walks its list as it stands; the domains, which the
// pruning alongside works on, stay as they are: skipped candidates taken
// out of them made the pruning's new orders come at other points, and
// sf10k-l16/walk16-s201 6.7 times slower. Each kTriedBeforeGivingUp
// candidates, the test goes on only where it skipped one in
// kSkippedToGoOn of them: it costs about what a state spares.
void Search::skipByNeighbourDomains() {
  constexpr int kTriedBeforeGivingUp = 64;
  constexpr int kSkippedToGoOn = 8;  // one in this many tried
  constexpr std::size_t kTestsPerCandidate = 4 * kMaskedListSize;
  // The node's pattern neighbours by their domains' rows, equal rows
  // together, and how many neighbours each row serves.
  std::vector<const std::uint64_t*> rows;
  std::vector<int> needed;
  std::vector<int> shares;  // needed, with the rows within each
  std::vector<int> sizes;
  std::vector<int> found;
  std::vector<int> skipped;
  const int words = domains_.rowWords();
  // Each reference node's groups as the bits of its byte, marked eight
  // nodes of a row at a time; a candidate's counts then add up in the byte
  // lanes of one word, an entry costing one lookup however many groups
  // there are.
  std::vector<std::uint8_t> membership;
  auto markMembership = [&] {
    membership.assign(static_cast<std::size_t>(words) * 64, 0);
    for (std::size_t g = 0; g < rows.size(); ++g)
      for (int w = 0; w < words; ++w) {
        const std::uint64_t bits = rows[g][w];
        if (bits == 0) continue;
        std::uint8_t* out = membership.data() + static_cast<std::size_t>(w) * 64;
        for (int c = 0; c < 8; ++c, out += 8) {
          const std::uint64_t lanes = kGroupLanes[(bits >> (8 * c)) & 0xffu] << g;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
          // Lane k is byte k: the eight bytes at once.
          std::uint64_t eight;
          std::memcpy(&eight, out, sizeof eight);
          eight |= lanes;
          std::memcpy(out, &eight, sizeof eight);
#else
          for (int k = 0; k < 8; ++k) out[k] |= static_cast<std::uint8_t>(lanes >> (8 * k));
#endif
        }
      }
  };
  for (int s = 0; s < n_; ++s) {
    const int node = nodeOfState_[s];
    // As setUpCandidates: a state without placed neighbours walks its domain.
    const bool walksDomain = requirementOffsets_[s] == requirementOffsets_[s + 1];
    if (!walksDomain || neighbours_[node].empty()) continue;
    rows.clear();
    needed.clear();
    // Sizes first: rows of other sizes differ.
    sizes.clear();
    for (int w : neighbours_[node]) {
      const std::uint64_t* row = domains_.row(w);
      const int size = domains_.size(w);
      std::size_t group = 0;
      while (group < rows.size() && (sizes[group] != size || !std::equal(row, row + words, rows[group]))) ++group;
      if (group == rows.size()) {
        rows.push_back(row);
        sizes.push_back(size);
        needed.push_back(0);
      }
      ++needed[group];
    }
    const std::size_t groups = rows.size();
    // A row also serves the neighbours whose rows lie within it: on a
    // symmetric reference one label's domains nest by the degree they ask.
    shares.assign(needed.begin(), needed.end());
    for (std::size_t g = 0; g < groups; ++g)
      for (std::size_t h = 0; h < groups; ++h) {
        if (sizes[h] >= sizes[g]) continue;  // h == g among them
        bool within = true;
        for (int w = 0; w < words && within; ++w) within = (rows[h][w] & ~rows[g][w]) == 0;
        if (within) shares[g] += needed[h];
      }
    found.resize(groups);
    auto countByRows = [&](const ReferenceIndex::Span& list) {
      for (int i = 0; i < list.size; ++i) {
        const int t = list.ids[i];
        for (std::size_t g = 0; g < groups; ++g) found[g] += static_cast<int>((rows[g][t >> 6] >> (t & 63)) & 1u);
      }
    };
    // By membership past the first block, where the lists left cost more
    // than marking the rows once.
    bool byMembership = false;
    auto countByMembership = [&](const ReferenceIndex::Span& list, std::uint64_t& lanes) {
      for (int i = 0; i < list.size; ++i) lanes += kGroupLanes[membership[static_cast<std::size_t>(list.ids[i])]];
    };
    std::int64_t entriesTried = 0;
    skipped.clear();
    const int* members = domains_.members(node);
    const int size = domains_.size(node);
    for (int i = 0; i < size; ++i) {
      if (i % kTriedBeforeGivingUp == 0 && i > 0) {
        if (static_cast<int>(skipped.size()) * kSkippedToGoOn < i) break;
        if (i == kTriedBeforeGivingUp && groups >= 2 && groups <= kMaxGroupLanes) {
          // Marking costs about eight direct tests per row word.
          const std::int64_t entriesLeft = entriesTried * (size - i) / i;
          byMembership = entriesLeft > 8 * static_cast<std::int64_t>(words);
          if (byMembership) markMembership();
        }
      }
      const int candidate = members[i];
      const ReferenceIndex::Span successors = index_.successors(candidate);
      // A hub's long list, tested against many rows, would cost more than
      // the few states its candidate may spare, and as a rule holds enough
      // of every domain.
      if (static_cast<std::size_t>(successors.size) * groups > kTestsPerCandidate) continue;
      const ReferenceIndex::Span predecessors =
          index_.symmetric() ? ReferenceIndex::Span{} : index_.predecessors(candidate);
      entriesTried += successors.size + predecessors.size;
      bool tooFew = false;
      // A lane holds counts below 256.
      if (byMembership && successors.size + predecessors.size < 256) {
        std::uint64_t lanes = 0;
        countByMembership(successors, lanes);
        countByMembership(predecessors, lanes);
        for (std::size_t g = 0; g < groups && !tooFew; ++g)
          tooFew = static_cast<int>((lanes >> (8 * g)) & 0xffu) < shares[g];
      } else {
        std::fill(found.begin(), found.end(), 0);
        countByRows(successors);
        countByRows(predecessors);
        for (std::size_t g = 0; g < groups && !tooFew; ++g) tooFew = found[g] < shares[g];
      }
      if (tooFew) skipped.push_back(candidate);
    }
    if (skipped.empty()) continue;
    // The state reads a row of its own without them.
    std::vector<std::uint64_t> row(domainRows_[s], domainRows_[s] + domainWords_);
    for (int candidate : skipped) row[candidate >> 6] &= ~(std::uint64_t{1} << (candidate & 63));
    skipRows_.push_back(std::move(row));
    domainRows_[s] = skipRows_.back().data();
  }
}

// Leaves of one node that exchanging the two alone maps onto each other
// (twins: the same labels, on the node and on the edges either way, and
// the same self-loop) are placed as a group: k of them, c candidates each,
// take C(c, k) placements in all, far fewer than c^k. Any symmetry
// conditions order a group among themselves, whatever order they were
// computed in: the exchange fixes every other node.
void Search::countLeafTwins() {
  leafTwins_.assign(static_cast<std::size_t>(n_), 1);
  twinGroup_.assign(static_cast<std::size_t>(n_), -1);
  auto parentOf = [&](int v) { return neighbours_[v].size() == 1 ? neighbours_[v][0] : -1; };
  auto sameSet = [](const LabelSet* a, const LabelSet* b) {
    return a == nullptr ? b == nullptr : b != nullptr && *a == *b;
  };
  auto twins = [&](int x, int y, int parent) {
    return pattern_.nodeLabels[x] == pattern_.nodeLabels[y] &&
           sameSet(pattern_.outEdges[x].find(parent), pattern_.outEdges[y].find(parent)) &&
           sameSet(pattern_.inEdges[x].find(parent), pattern_.inEdges[y].find(parent)) &&
           sameSet(pattern_.outEdges[x].find(x), pattern_.outEdges[y].find(y));
  };
  std::vector<std::vector<int>> leavesOf(static_cast<std::size_t>(n_));
  for (int y = 0; y < n_; ++y) {
    const int parent = parentOf(y);
    if (parent < 0) continue;
    twinGroup_[y] = y;
    // In increasing node order: the smallest twin is met first.
    for (int x : leavesOf[parent])
      if (twins(x, y, parent)) {
        ++leafTwins_[x];
        ++leafTwins_[y];
        twinGroup_[y] = std::min(twinGroup_[y], twinGroup_[x]);
      }
    leavesOf[parent].push_back(y);
  }
}

// Whether to place `leaf` after the nodes that are not leaves: where it
// multiplies the placements after it by enough, rather than cut them.
bool Search::deferLeaf(int leaf) const {
  const int parent = neighbours_[leaf][0];
  const int twins = leafTwins_[leaf];
  const double candidates = leafCandidates(leaf, parent, static_cast<int>(neighbours_[parent].size()) - twins);
  // The k-th root of C(c, k): what each of the k twins multiplies by.
  double placements = 1.0;
  for (int i = 0; i < twins; ++i) placements *= std::max(0.0, candidates - i) / (i + 1);
  return std::pow(placements, 1.0 / twins) >= kDeferredLeafCandidates;
}

// The mean number of candidates of `leaf` next to a candidate of its one
// pattern neighbour `parent`, over an even sample of the parent's domain:
// what placing the leaf multiplies the placements after it by. The
// parent's other pattern neighbours but the leaf's twins take as many of
// the candidate's neighbours: in a mesh, most of the few there are.
double Search::leafCandidates(int leaf, int parent, int otherNeighbours) const {
  const int parentSize = domains_.size(parent);
  if (parentSize == 0) return 0.0;
  const bool fromParent = pattern_.outEdges[parent].contains(leaf);
  const std::uint64_t* leafRow = domains_.row(leaf);
  const int* members = domains_.members(parent);
  constexpr int kSample = 64;
  const int step = std::max(1, parentSize / kSample);
  int sampled = 0;
  double found = 0.0;
  for (int i = 0; i < parentSize; i += step, ++sampled) {
    const ReferenceIndex::Span list = fromParent ? index_.successors(members[i]) : index_.predecessors(members[i]);
    if (list.size <= otherNeighbours) continue;
    // A hub's list by an even sample of its entries too.
    const int entryStep = std::max(1, list.size / kSample);
    int tested = 0;
    int inDomain = 0;
    for (int j = 0; j < list.size; j += entryStep, ++tested)
      inDomain += (leafRow[list.ids[j] >> 6] >> (list.ids[j] & 63)) & 1u;
    found += static_cast<double>(inDomain) / tested * (list.size - otherNeighbours);
  }
  return found / sampled;
}

// The last two states may be counted together only when they share no
// pattern edge (see chooseTail). Where the last one hangs on the one before (a
// leaf, typically), the one before that is often another leaf: moving it one
// place later, past a state it has no edge with either, lets the pair be
// counted together.
void Search::freeLastPair(const std::vector<std::int64_t>& domainSize) {
  const std::vector<std::vector<int>>& neighbours = neighbours_;
  if (n_ < 3) return;
  const int last = nodeOfState_[n_ - 1];
  const int before = nodeOfState_[n_ - 2];
  const int earlier = nodeOfState_[n_ - 3];
  auto linked = [&](int u, int w) {
    return std::find(neighbours[u].begin(), neighbours[u].end(), w) != neighbours[u].end();
  };
  if (!linked(before, last) || linked(earlier, before) || linked(earlier, last)) return;
  // A node of several placed neighbours closes a cycle, and one expected to
  // have less than a candidate per image of its neighbour filters: either
  // prunes what follows it, and stays.
  const std::size_t links = neighbours[earlier].size();
  const double meanDegree = static_cast<double>(index_.successorEntries()) * (index_.symmetric() ? 1 : 2) /
                            std::max(referenceCount_, 1);
  const double expected = links == 0 ? static_cast<double>(domainSize[earlier])
                                      : meanDegree * static_cast<double>(domainSize[earlier]) / referenceCount_;
  if (links > 1 || expected < 1.0) return;
  std::swap(nodeOfState_[n_ - 3], nodeOfState_[n_ - 2]);
  stateOfNode_[before] = n_ - 3;
  stateOfNode_[earlier] = n_ - 2;
}

// On a dense reference the work is the number of partial placements the
// order lets through, which can be estimated well enough to plan an order
// better than the greedy one (see OrderModel); the plan replaces the
// greedy order when it expects fewer placements.
void Search::planDenseOrder(const std::vector<std::int64_t>& domainSize) {
  const std::vector<std::vector<int>>& neighbours = neighbours_;
  if (n_ < 3 || n_ > 64) return;
  const double density = static_cast<double>(index_.successorEntries()) /
                         (static_cast<double>(referenceCount_) * referenceCount_);
  if (!(density > 0.0 && density < 1.0)) return;
  OrderModel model;
  model.logDensity = std::log(density);
  model.adjacency.assign(static_cast<std::size_t>(n_), 0);
  model.logCandidates.resize(static_cast<std::size_t>(n_));
  for (int v = 0; v < n_; ++v) {
    for (int w : neighbours[v]) model.adjacency[v] |= std::uint64_t{1} << w;
    model.logCandidates[v] = std::log(static_cast<double>(std::max<std::int64_t>(domainSize[v], 1)));
  }
  // A beam of w sets of placed nodes makes about w n^2 / 2 extensions, each
  // costing about what a placement tested does. It may take about a
  // sixteenth of what the greedy order is expected to test, up to 2^16
  // extensions in all whatever the pattern's size (fewer when every set
  // fits in the beam); below a beam of 8 sets the plan is not made. A count
  // takes the last state, or a run of last states that share no edge, at
  // once: the estimate that decides leaves them out, as they are most of
  // it when the pattern occurs often and cost next to nothing
  // (d300-p10-l4/bfs16-s302: 1.0 M placements expected, 1,700 tested).
  // The estimate without the forward check is a quick bound above.
  const std::size_t fullWidth = std::max<std::size_t>(8, (std::size_t{1} << 16) / (static_cast<std::size_t>(n_) * n_));
  const double perWidth = 8.0 * n_ * n_;
  int atOnce = 1;
  while (atOnce < std::min(kMaxFreeTail, n_ - 1)) {
    const int next = nodeOfState_[n_ - 1 - atOnce];
    std::uint64_t after = 0;
    for (int s = n_ - atOnce; s < n_; ++s) after |= std::uint64_t{1} << nodeOfState_[s];
    if (model.adjacency[next] & after) break;
    ++atOnce;
  }
  const std::vector<int> placedOneByOne(nodeOfState_.begin(), nodeOfState_.end() - atOnce);
  model.checksForward = false;
  if (expectedPlacements(model, placedOneByOne) < 8 * perWidth) return;
  model.checksForward = true;
  const double searched = expectedPlacements(model, placedOneByOne);
  if (searched < 8 * perWidth) return;
  const std::size_t width = static_cast<std::size_t>(std::min(static_cast<double>(fullWidth), searched / perWidth));
  const double greedy = expectedPlacements(model, nodeOfState_);
  std::vector<int> planned = planOrder(model, width);
  if (!(expectedPlacements(model, planned) < greedy)) return;
  nodeOfState_ = std::move(planned);
  for (int state = 0; state < n_; ++state) stateOfNode_[nodeOfState_[state]] = state;
}

void Search::prepareRequirements() {
  const bool symmetric = index_.symmetric();
  requirementOffsets_.assign(static_cast<std::size_t>(n_) + 1, 0);
  std::vector<int> wanted;
  auto acceptanceFor = [&](std::vector<int> labels) { return addAcceptance(index_, std::move(labels), acceptances_); };
  std::size_t edges = 0;
  for (int v = 0; v < n_; ++v) edges += pattern_.outEdges[v].size() + pattern_.inEdges[v].size();
  requirements_.reserve(edges);
  std::vector<int> earlier;
  for (int s = 0; s < n_; ++s) {
    const int node = nodeOfState_[s];
    // Earlier neighbours in increasing state order, each once.
    earlier.clear();
    for (const auto& entry : pattern_.outEdges[node])
      if (entry.first != node && stateOfNode_[entry.first] < s) earlier.push_back(entry.first);
    for (const auto& entry : pattern_.inEdges[node])
      if (entry.first != node && stateOfNode_[entry.first] < s) earlier.push_back(entry.first);
    std::sort(earlier.begin(), earlier.end(),
              [&](int a, int b) { return stateOfNode_[a] < stateOfNode_[b]; });
    earlier.erase(std::unique(earlier.begin(), earlier.end()), earlier.end());
    for (int other : earlier) {
      const int placed = stateOfNode_[other];
      const LabelSet* toOther = pattern_.outEdges[node].find(other);
      const LabelSet* fromOther = pattern_.inEdges[node].find(other);
      if (symmetric) {
        // Both directions are the same reference edge: one test for the
        // union of their labels.
        wanted.clear();
        if (toOther) wanted.insert(wanted.end(), toOther->begin(), toOther->end());
        if (fromOther) wanted.insert(wanted.end(), fromOther->begin(), fromOther->end());
        requirements_.push_back({placed, EdgeKind::Either, acceptanceFor(wanted)});
      } else {
        if (toOther)
          requirements_.push_back(
              {placed, EdgeKind::ToPlaced, acceptanceFor(std::vector<int>(toOther->begin(), toOther->end()))});
        if (fromOther)
          requirements_.push_back(
              {placed, EdgeKind::FromPlaced, acceptanceFor(std::vector<int>(fromOther->begin(), fromOther->end()))});
      }
    }
    requirementOffsets_[s + 1] = static_cast<int>(requirements_.size());
  }
  for (Requirement& requirement : requirements_) {
    requirement.lists =
        requirement.kind == EdgeKind::ToPlaced ? index_.predecessorLists() : index_.successorLists();
    requirement.listAcceptance = requirement.acceptance;
  }
  labelledState_.assign(static_cast<std::size_t>(n_), 0);
  for (int s = 0; s < n_; ++s)
    for (int r = requirementOffsets_[s]; r < requirementOffsets_[s + 1]; ++r)
      if (requirements_[r].acceptance >= 0) labelledState_[s] = 1;
  if (index_.labelsLate())
    for (const Requirement& requirement : requirements_) fillsLabels_ |= requirement.acceptance >= 0;
  labelFillsLeft_ = index_.successorEntries();
}

void Search::prepareBounds(const SymmetryConditions& conditions) {
  // A condition "x below y" binds whichever of the two is placed second.
  std::vector<std::vector<int>> lower(static_cast<std::size_t>(n_)), upper(static_cast<std::size_t>(n_));
  for (int y = 0; y < n_; ++y) {
    for (int x : conditions[y]) {
      const int stateX = stateOfNode_[x];
      const int stateY = stateOfNode_[y];
      if (stateX < stateY)
        lower[stateY].push_back(stateX);
      else
        upper[stateX].push_back(stateY);
    }
  }
  boundOffsets_.assign(static_cast<std::size_t>(2 * n_) + 1, 0);
  for (int s = 0; s < n_; ++s) {
    boundStates_.insert(boundStates_.end(), lower[s].begin(), lower[s].end());
    boundOffsets_[2 * s + 1] = static_cast<int>(boundStates_.size());
    boundStates_.insert(boundStates_.end(), upper[s].begin(), upper[s].end());
    boundOffsets_[2 * s + 2] = static_cast<int>(boundStates_.size());
  }
}

void Search::prepareCandidates() {
  domainWords_ = domains_.rowWords();
  domainRows_.resize(static_cast<std::size_t>(n_));
  for (int s = 0; s < n_; ++s) domainRows_[s] = domains_.row(nodeOfState_[s]);
  if (denseMode_) {
    // Depth 0 reads the domain rows themselves; levels_ holds the rows that
    // placements narrow, at depths 1 and up.
    levels_.assign(static_cast<std::size_t>(n_) * n_ * domainWords_, 0);
    candidateRows_.assign(static_cast<std::size_t>(n_) * n_, nullptr);
    for (int state = 0; state < n_; ++state)
      candidatesAt(0, state) = domainRow(state);
    std::vector<char> adjacent(static_cast<std::size_t>(n_) * n_, 0);
    for (int state = 0; state < n_; ++state)
      for (int r = requirementOffsets_[state]; r < requirementOffsets_[state + 1]; ++r)
        adjacent[static_cast<std::size_t>(requirements_[r].placedState) * n_ + state] = 1;
    // Which row a depth reads is fixed by the order: state s at depth t
    // reads the row written when its last pattern neighbour before t was
    // placed, or its domain row when there is none.
    for (int state = 0; state < n_; ++state) {
      const std::uint64_t* current = candidatesAt(0, state);
      for (int depth = 1; depth <= state; ++depth) {
        if (adjacent[static_cast<std::size_t>(depth - 1) * n_ + state]) current = level(depth, state);
        candidatesAt(depth, state) = current;
      }
    }
    // A placement can leave a later state without a free candidate only by
    // narrowing its row (a pattern neighbour), or by taking the last free
    // candidate of a row already narrowed or small from the start. The
    // neighbours are narrowed first, those with the most placed neighbours
    // (the smallest rows) first: failures come from them. Taking the last
    // free candidate of a row that is not narrowed is rare unless the row
    // is expected to be tiny (its domain times the density for each placed
    // neighbour): testing the others cost 10-27% of the search and found 2%
    // of its failures, which the state finds itself when it is reached.
    std::vector<int> placedNeighbours(static_cast<std::size_t>(n_), 0);
    const double density = static_cast<double>(index_.successorEntries()) /
                           (static_cast<double>(referenceCount_) * referenceCount_);
    constexpr double kTinyRow = 2.0;
    adjacentOffsets_.assign(static_cast<std::size_t>(n_) + 1, 0);
    otherOffsets_.assign(static_cast<std::size_t>(n_) + 1, 0);
    for (int state = 0; state < n_; ++state) {
      std::vector<int> neighboursLater;
      for (int later = state + 1; later < n_; ++later) {
        if (adjacent[static_cast<std::size_t>(state) * n_ + later]) {
          ++placedNeighbours[later];
          neighboursLater.push_back(later);
        } else if (domainSize(later) <= state + 1 ||
                   (placedNeighbours[later] > 0 &&
                    domainSize(later) * std::pow(density, placedNeighbours[later]) <= kTinyRow)) {
          otherLater_.push_back(later);
        }
      }
      std::stable_sort(neighboursLater.begin(), neighboursLater.end(),
                       [&](int a, int b) { return placedNeighbours[a] > placedNeighbours[b]; });
      adjacentLater_.insert(adjacentLater_.end(), neighboursLater.begin(), neighboursLater.end());
      adjacentOffsets_[state + 1] = static_cast<int>(adjacentLater_.size());
      otherOffsets_[state + 1] = static_cast<int>(otherLater_.size());
    }
    for (int state = 0; state < n_; ++state) {
      ownRows_.push_back(candidatesAt(state, state));
      for (int i = adjacentOffsets_[state]; i < adjacentOffsets_[state + 1]; ++i)
        narrowedRows_.push_back({candidatesAt(state, adjacentLater_[i]), level(state + 1, adjacentLater_[i])});
      for (int i = otherOffsets_[state]; i < otherOffsets_[state + 1]; ++i)
        otherRows_.push_back(candidatesAt(state, otherLater_[i]));
    }
    if (n_ >= 2 && !labelledState_[n_ - 2] && !labelledState_[n_ - 1]) {
      densePairAdjacent_ = adjacent[static_cast<std::size_t>(n_ - 2) * n_ + n_ - 1] != 0;
      densePairLastRow_ = candidatesAt(n_ - 2, n_ - 1);
      const int* bound = boundStates_.data() + boundOffsets_[2 * (n_ - 1)];
      const int* lowerEnd = boundStates_.data() + boundOffsets_[2 * (n_ - 1) + 1];
      const int* upperEnd = boundStates_.data() + boundOffsets_[2 * n_];
      const bool above = std::find(bound, lowerEnd, n_ - 2) != lowerEnd;
      const bool below = std::find(lowerEnd, upperEnd, n_ - 2) != upperEnd;
      if (!below) densePair_ = above ? DensePair::Above : DensePair::Unordered;
    }
    inUseBits_.assign(static_cast<std::size_t>(domainWords_), 0);
    // Every row is read sooner or later, most of them many times over.
    denseRows_ = index_.filledRows();
    densePairFree_.assign(static_cast<std::size_t>(domainWords_), 0);
    if (densePair_ != DensePair::None) {
      DensePairRows& rows = densePairRows_;
      rows.before = ownRows_[n_ - 2];
      rows.after = densePairLastRow_;
      rows.used = inUseBits_.data();
      rows.words = domainWords_;
      rows.above = densePair_ == DensePair::Above;
      rows.adjacent = densePairAdjacent_;
      rows.lastFree = densePairFree_.data();
      rows.matrix = denseRows_;
      densePairCounter_ = densePairCounter(domainWords_);
    }
    denseLeft_.assign(static_cast<std::size_t>(n_) * domainWords_, 0);
    freeNeighbours_.assign(static_cast<std::size_t>(domainWords_), 0);
  }
  frames_.resize(static_cast<std::size_t>(n_));
  for (int state = 0; state < n_; ++state)
    frames_[state].bounded = boundOffsets_[2 * state] != boundOffsets_[2 * state + 2];
  if (denseMode_) {
    for (int state = 0; state < n_; ++state) {
      denseStates_.push_back({denseLeft_.data() + static_cast<std::size_t>(state) * domainWords_, 0,
                              labelledState_[state] != 0, frames_[state].bounded, ownRows_[state],
                              narrowedRows_.data() + adjacentOffsets_[state],
                              narrowedRows_.data() + adjacentOffsets_[state + 1],
                              otherRows_.data() + otherOffsets_[state], otherRows_.data() + otherOffsets_[state + 1]});
    }
  }
  assignment_.assign(static_cast<std::size_t>(n_), -1);
  if (!denseMode_) {
    inUse_.assign(static_cast<std::size_t>(referenceCount_), 0);
    // Filtered lists and their marks take at most about as much memory
    // again as the neighbour lists.
    filteredRoom_ = index_.successorEntries() + 1024;
    planFilters();
  }
  sliceAt_ = std::min(pruneAt_, filterAt_);
}

// Which requirements get lists of their own, filtered (see filterLists),
// and when they are made. Filtering a requirement's lists reads the lists
// of every node its placed state may take and writes an offset per
// reference node. The search makes them once it has taken as many steps
// as that reads and writes entries: a search that ends sooner pays
// nothing for them, one that ends soon after at most about as much again.
// Where they pay, they pay from then on: made at the start, they saved
// sf20k-l16/walk16-s1 22 % of its instructions, made so 6 %, but cost
// sfm10k-l24/walk32-s2 (25 M instructions) 12 % more, so nothing.
// Meshes with two node labels gained nothing either way (cube20-l2/walk32-s2
// +2.5 %, tri60-l2/walk64-s1 -1.5 %).
void Search::planFilters() {
  const double degree = static_cast<double>(index_.successorEntries()) / std::max(1, referenceCount_);
  // Four entries per list entry of the index in all, or a million.
  const std::int64_t room = std::max<std::int64_t>(4 * index_.successorEntries(), std::int64_t{1} << 20);
  std::int64_t work = 0;
  for (int state = 0; state < n_; ++state) {
    const double kept = static_cast<double>(domainSize(state)) / std::max(1, referenceCount_);
    // Several short lists without labels are met whole (see
    // meetShortLists): filtering then pays only where it leaves a couple
    // of entries.
    const bool met = requirementOffsets_[state + 1] - requirementOffsets_[state] > 1;
    const bool gains = degree * (1.0 - kept) >= kFilterSaving && (!met || degree * kept <= kFilterMet);
    for (int r = requirementOffsets_[state]; r < requirementOffsets_[state + 1]; ++r) {
      const Requirement& requirement = requirements_[r];
      if (requirement.acceptance < 0 && !gains) continue;
      // Its placed state's nodes' lists, about as many entries as those
      // nodes' mean degree says, read, and at most as many written.
      const std::int64_t cost =
          referenceCount_ + 1 + static_cast<std::int64_t>(degree * domainSize(requirement.placedState));
      if (work + cost > room) continue;
      work += cost;
      listsToFilter_.push_back({r, state});
    }
  }
  if (!listsToFilter_.empty()) filterAt_ = work;
}

// Gives each planned requirement lists of its own: those of the index for
// every node its placed state may take, cut to the entries in its state's
// domain whose edge its labels accept. On a labelled reference most of a
// neighbour list lies outside a state's domain (sf20k-l16-r911/walk16-s641:
// 23 entries a list, 1.5 in the domain), and testing them all on every
// visit was half of the search. The domains may shrink afterwards: the
// search still tests each candidate against its domain.
void Search::filterLists() {
  static const int kNoLabels = 0;
  ownLists_.resize(listsToFilter_.size());
  for (std::size_t i = 0; i < listsToFilter_.size(); ++i) {
    Requirement& requirement = requirements_[listsToFilter_[i].first];
    const int state = listsToFilter_[i].second;
    const std::uint64_t* domain = domainRow(state);
    const LabelAcceptance* labels =
        requirement.acceptance >= 0 ? &acceptances_[requirement.acceptance] : nullptr;
    FilteredLists& own = ownLists_[i];
    own.offsets.assign(static_cast<std::size_t>(referenceCount_) + 1, 0);
    const int* members = domainMembers(requirement.placedState);
    const int size = domainSize(requirement.placedState);
    int node = 0;
    for (int m = 0; m < size; ++m) {
      const int placed = members[m];
      for (; node <= placed; ++node) own.offsets[node] = static_cast<int>(own.keys.size());
      const ReferenceIndex::Span list = requirement.kind == EdgeKind::ToPlaced
                                            ? index_.labelledPredecessors(placed)
                                            : index_.labelledSuccessors(placed);
      for (int e = 0; e < list.size; ++e) {
        const int candidate = list.ids[e];
        if (!((domain[candidate >> 6] >> (candidate & 63)) & 1u)) continue;
        if (labels != nullptr && !labels->accepts(list.labelSets[e])) continue;
        own.keys.push_back(candidate);
      }
    }
    for (; node <= referenceCount_; ++node) own.offsets[node] = static_cast<int>(own.keys.size());
    requirement.lists = {own.keys.data(), own.offsets.data(), &kNoLabels, 0};
    requirement.listAcceptance = -1;
    requirement.filtered = true;
  }
}

// Between two placements once the steps reach sliceAt_: filters the lists
// when due, and gives the pruning its slice (see pruneSlice). False when
// the search is to stop.
bool Search::slice(int state) {
  if (steps_ >= filterAt_) {
    filterAt_ = INT64_MAX;
    filterLists();
  }
  const bool goOn = steps_ < pruneAt_ || pruneSlice(state);
  sliceAt_ = std::min(pruneAt_, filterAt_);
  return goOn;
}

// Intersecting bit rows pays when neighbour lists are long compared with a
// row of the matrix: dense references. The rows of every depth must fit in
// a modest amount of memory.
bool Search::suitsDenseMode() const {
  if (!index_.hasMatrix() || !index_.symmetric() || referenceCount_ == 0) return false;
  constexpr std::size_t kLevelBytesLimit = std::size_t{256} << 20;
  const std::size_t levelBytes = static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_) *
                                 static_cast<std::size_t>(index_.rowWords()) * sizeof(std::uint64_t);
  if (levelBytes > kLevelBytesLimit) return false;
  return static_cast<double>(index_.successorEntries()) / referenceCount_ >= 2.0 * index_.rowWords();
}

bool Search::satisfies(const Requirement& requirement, int candidate) const {
  // A symmetric edge is looked up from the placed node's side: its matrix
  // row serves every candidate tried against it, where the candidates' own
  // rows would each be filled for a test or two.
  const int placed = assignment_[requirement.placedState];
  const bool fromPlaced = requirement.kind != EdgeKind::ToPlaced;
  const int source = fromPlaced ? placed : candidate;
  const int target = fromPlaced ? candidate : placed;
  if (requirement.acceptance < 0) return index_.hasEdge(source, target);
  if (index_.prefersRow(source) && !index_.hasEdge(source, target)) return false;
  const int labels = index_.edgeLabelSet(source, target);
  return labels >= 0 && acceptances_[requirement.acceptance].accepts(labels);
}

// The open range (low, high) that the symmetry conditions leave to the
// candidates of `state`, given the nodes placed at earlier states.
void Search::symmetryRange(int state, int& low, int& high) const {
  low = -1;
  high = referenceCount_;
  const int* bound = boundStates_.data() + boundOffsets_[2 * state];
  const int* lowerEnd = boundStates_.data() + boundOffsets_[2 * state + 1];
  const int* upperEnd = boundStates_.data() + boundOffsets_[2 * state + 2];
  for (; bound != lowerEnd; ++bound) low = std::max(low, assignment_[*bound]);
  for (; bound != upperEnd; ++bound) high = std::min(high, assignment_[*bound]);
}

// Lists up to this long meet `list` by comparing every pair of entries
// (see keepMeeting). 8 measured 3-17% slower on sparse references and
// meshes, 32 up to 4.5% slower on scale-free ones.
constexpr int kShortMeeting = 16;

#if defined(__SSE2__)
// The entries of `mask` (bits over `list`) found among the `size` entries of
// `ids`, 4 * (kChunks - 1) < size <= 4 * kChunks. The ids are loaded once as
// chunks of four, the last one ending at the list's end (it may overlap the
// one before, which a test for membership does not mind), so each entry
// costs one compare per chunk and never reads past the list.
template <int kChunks>
std::uint64_t meetInChunks(const int* ids, int size, const int* list, std::uint64_t mask) {
  __m128i chunk[kChunks];
  for (int c = 0; c < kChunks - 1; ++c) chunk[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + 4 * c));
  chunk[kChunks - 1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + size - 4));
  std::uint64_t kept = 0;
  for (std::uint64_t left = mask; left != 0; left &= left - 1) {
    const int i = __builtin_ctzll(left);
    const __m128i wanted = _mm_set1_epi32(list[i]);
    __m128i hit = _mm_cmpeq_epi32(chunk[0], wanted);
    for (int c = 1; c < kChunks; ++c) hit = _mm_or_si128(hit, _mm_cmpeq_epi32(chunk[c], wanted));
    kept |= static_cast<std::uint64_t>(_mm_movemask_epi8(hit) != 0) << i;
  }
  return kept;
}
static_assert(kShortMeeting <= 16, "meetInChunks is instantiated for up to four chunks");

// Bit i set when ids[i] (i < size <= 8) is one of other[0, otherSize):
// every pair compared, four at a time, whatever the entries.
QUARN_INLINE_STEP std::uint64_t meetAllPairs(const int* ids, int size, const int* other, int otherSize) {
  if (size < 4) {
    // No chunk of four to load.
    std::uint64_t kept = 0;
    for (int i = 0; i < size; ++i) {
      int found = 0;
      for (int j = 0; j < otherSize; ++j) found |= other[j] == ids[i];
      kept |= static_cast<std::uint64_t>(found) << i;
    }
    return kept;
  }
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ids));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + size - 4));
  const int shift = size - 4;
  __m128i hitLow = _mm_setzero_si128();
  __m128i hitHigh = _mm_setzero_si128();
  for (int j = 0; j < otherSize; ++j) {
    const __m128i wanted = _mm_set1_epi32(other[j]);
    hitLow = _mm_or_si128(hitLow, _mm_cmpeq_epi32(low, wanted));
    hitHigh = _mm_or_si128(hitHigh, _mm_cmpeq_epi32(high, wanted));
  }
  const unsigned lowBits = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(hitLow)));
  const unsigned highBits = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(hitHigh)));
  return (lowBits | highBits << shift) & ((1u << size) - 1);
}
#endif

// By the placed node's matrix row when it has one in use (a hub's, or a
// row read before), by a binary search per entry when its list is much
// longer than `list`, by comparing every pair when it is short, otherwise
// by a merge of the two ascending lists.
std::uint64_t Search::keepMeeting(const Requirement& requirement, const int* list, int size,
                                  std::uint64_t mask) const {
  const ReferenceIndex::Span other = listOf(requirement);
  const LabelAcceptance* labels =
      requirement.listAcceptance >= 0 ? &acceptances_[requirement.listAcceptance] : nullptr;
  const int placed = assignment_[requirement.placedState];
  std::uint64_t kept = 0;
  bool searchEach = other.size > 8 * size;
  if (requirement.kind != EdgeKind::ToPlaced && index_.prefersRow(placed)) {
    const std::uint64_t* row = index_.row(placed);
    for (std::uint64_t left = mask; left != 0; left &= left - 1) {
      const int i = __builtin_ctzll(left);
      kept |= ((row[list[i] >> 6] >> (list[i] & 63)) & 1u) << i;
    }
    // The row has no labels: the entries with the edge are looked up in
    // the list, which has their labels or, filtered, only accepted ones.
    if (requirement.acceptance < 0) return kept;
    mask = kept;
    kept = 0;
    searchEach = true;
  }
  if (searchEach) {
    for (std::uint64_t left = mask; left != 0; left &= left - 1) {
      const int i = __builtin_ctzll(left);
      const int* at = std::lower_bound(other.ids, other.ids + other.size, list[i]);
      if (at != other.ids + other.size && *at == list[i] &&
          (labels == nullptr || labels->accepts(other.labelSets[at - other.ids])))
        kept |= std::uint64_t{1} << i;
    }
    return kept;
  }
  if (labels == nullptr && other.size <= kShortMeeting) {
    // Two short lists, the common case on sparse references and meshes:
    // every pair is compared, without a branch. A merge's exits are as
    // hard to predict as the lists are random: cube20-unl/bfs16 took 1.6
    // times as long with the merge. (With labels to test as well, finding
    // the entry this way measured no faster.)
#if defined(__SSE2__)
    // Lists of fewer than four entries have no chunk to load.
    if (other.size >= 4) {
      switch ((other.size + 3) / 4) {
        case 1: return meetInChunks<1>(other.ids, other.size, list, mask);
        case 2: return meetInChunks<2>(other.ids, other.size, list, mask);
        case 3: return meetInChunks<3>(other.ids, other.size, list, mask);
        default: return meetInChunks<4>(other.ids, other.size, list, mask);
      }
    }
#endif
    for (std::uint64_t left = mask; left != 0; left &= left - 1) {
      const int i = __builtin_ctzll(left);
      const int wanted = list[i];
      int found = 0;
      for (int j = 0; j < other.size; ++j) found |= other.ids[j] == wanted;
      kept |= static_cast<std::uint64_t>(found) << i;
    }
    return kept;
  }
  int j = 0;
  for (std::uint64_t left = mask; left != 0 && j < other.size; left &= left - 1) {
    const int i = __builtin_ctzll(left);
    while (j < other.size && other.ids[j] < list[i]) ++j;
    if (j < other.size && other.ids[j] == list[i] && (labels == nullptr || labels->accepts(other.labelSets[j])))
      kept |= std::uint64_t{1} << i;
  }
  return kept;
}

QUARN_OUT_OF_LINE void Search::fillLabels(int state) {
  if (--labelFillsLeft_ < 0) {
    index_.fillAllLabels();
    fillsLabels_ = false;
    return;
  }
  for (int r = requirementOffsets_[state]; r < requirementOffsets_[state + 1]; ++r) {
    const Requirement& requirement = requirements_[r];
    if (requirement.listAcceptance < 0) continue;
    const int placed = assignment_[requirement.placedState];
    if (requirement.kind == EdgeKind::ToPlaced)
      index_.labelledPredecessors(placed);
    else
      index_.labelledSuccessors(placed);
  }
}

void Search::setUpCandidates(int state) {
  Frame& frame = frames_[state];
  int low = -1;
  int high = referenceCount_;
  if (frame.bounded) symmetryRange(state, low, high);

  frame.listLabels = nullptr;
  frame.sourceLabels = nullptr;
  const int first = requirementOffsets_[state];
  const int last = requirementOffsets_[state + 1];
  const Requirement* requirements = requirements_.data();
  // A state without placed neighbours walks its domain.
  ReferenceIndex::Span list{nullptr, nullptr, 0};
  int longest = 0;  // of the state's lists
  frame.sourceRequirement = -1;
  if (first == last) {
    list = {domainMembers(state), nullptr, domainSize(state)};
  } else {
    // Walk the shortest neighbour list among the placed neighbours.
    list = listOf(requirements[first]);
    frame.sourceRequirement = first;
    longest = list.size;
    for (int r = first + 1; r < last; ++r) {
      const ReferenceIndex::Span span = listOf(requirements[r]);
      longest = std::max(longest, span.size);
      if (span.size < list.size) {
        list = span;
        frame.sourceRequirement = r;
      }
    }
    const int acceptance = requirements[frame.sourceRequirement].listAcceptance;
    if (acceptance >= 0) frame.sourceLabels = &acceptances_[acceptance];
    frame.listLabels = list.labelSets;
  }
  int begin;
  int end;
  takeList(frame, list, low, high, begin, end);
  frame.masked = first != last && list.size <= kMaskedListSize;
#if defined(__SSE2__)
  if (frame.masked && last - first > 1 && !labelledState_[state] && list.size <= kAllPairsList &&
      longest <= kAllPairsOther) {
    meetShortLists(state, list, begin, end);
    return;
  }
#endif
  if (frame.masked)
    maskCandidates(state, list, begin, end, first, last);
  else if (first != last && !requirements[frame.sourceRequirement].filtered)
    takeFilteredList(state, list, low, high);
}

QUARN_INLINE_STEP bool Search::onlyShortList(int state, ReferenceIndex::Span& list) const {
  const int first = requirementOffsets_[state];
  if (requirementOffsets_[state + 1] != first + 1 || frames_[state].bounded) return false;
  const Requirement& requirement = requirements_[first];
  if (requirement.listAcceptance >= 0) return false;
  list = listOf(requirement);
  return list.size <= kMaskedListSize;
}

// What setUpCandidates does for the most common state of a pattern cut
// out of a sparse reference: one placed neighbour, a short list whose
// labels need no test, no symmetry bound. In line, without the call and
// the bookkeeping for every other case, which cost about a fifth of its
// instructions on such states. False, having done nothing, for any other.
QUARN_INLINE_STEP bool Search::takeOnlyList(int state) {
  ReferenceIndex::Span list;
  if (!onlyShortList(state, list)) return false;
  const unsigned char* inUse = inUse_.data();
  const std::uint64_t* domain = domainRow(state);
  std::uint64_t mask = 0;
  for (int i = list.size - 1; i >= 0; --i)
    mask = (mask << 1) | freeInDomain(domain, inUse, static_cast<unsigned>(list.ids[i]));
  Frame& frame = frames_[state];
  frame.listLabels = list.labelSets;
  frame.sourceLabels = nullptr;
  frame.sourceRequirement = requirementOffsets_[state];
  frame.list = list.ids;
  frame.position = -1;
  frame.end = list.size;
  frame.masked = true;
  frame.mask = mask;
  return true;
}

// Has `frame` walk `list` within the open range (low, high) of the
// symmetry conditions, which cuts the ascending list at both ends: its
// entries from `begin` to `end`.
QUARN_INLINE_STEP void Search::takeList(Frame& frame, const ReferenceIndex::Span& list, int low, int high,
                                        int& begin, int& end) const {
  begin = firstAbove(list.ids, list.size, low);
  end = firstNotBelow(list.ids, list.size, high, referenceCount_);
  frame.list = list.ids;
  frame.position = begin - 1;
  frame.end = end;
}

// Short neighbour lists, the common case on sparse references, are tested
// at once without branches: whether a neighbour is free and in the domain
// is a toss-up that a branch per neighbour would mispredict. The outcome
// holds for as long as the state is active: the nodes placed after it are
// released before it moves on, and pruning alongside only removes
// candidates that lead to no match.
QUARN_INLINE_STEP void Search::maskCandidates(int state, const ReferenceIndex::Span& list, int begin, int end,
                                                int first, int last) {
  Frame& frame = frames_[state];
  const Requirement* requirements = requirements_.data();
  const unsigned char* inUse = inUse_.data();
  const std::uint64_t* domain = domainRow(state);
  // Backwards, each outcome shifted in at the bottom: a shift by a fixed
  // amount per entry instead of one by the entry's place.
  std::uint64_t mask = 0;
  if (frame.sourceLabels == nullptr) {
    for (int i = end - 1; i >= begin; --i) {
      const unsigned candidate = static_cast<unsigned>(list.ids[i]);
      const std::uint64_t pass = ((domain[candidate >> 6] >> (candidate & 63)) & 1u) & (inUse[candidate] ^ 1u);
      mask = (mask << 1) | pass;
    }
  } else {
    // The edge's labels in the same pass: a branch on each entry's label
    // set is as hard to predict as the sets are mixed, and a loop of its
    // own took 15 % of sp5k-d6-l2-x2/walk16-s2.
    const LabelAcceptance& accepted = *frame.sourceLabels;
    const int* labelSets = list.labelSets;
    for (int i = end - 1; i >= begin; --i) {
      const unsigned candidate = static_cast<unsigned>(list.ids[i]);
      const std::uint64_t pass = ((domain[candidate >> 6] >> (candidate & 63)) & 1u) & (inUse[candidate] ^ 1u) &
                                 static_cast<std::uint64_t>(accepted.accepts(labelSets[i]));
      mask = (mask << 1) | pass;
    }
  }
  // begin < end <= 64 when there is any entry.
  mask = begin < end ? mask << begin : 0;
  // The other placed neighbours' edges, when there are any: most states
  // have their list's alone.
  if (last - first > 1)
    for (int r = first; r < last && mask != 0; ++r)
      if (r != frame.sourceRequirement) mask = keepMeeting(requirements[r], list.ids, list.size, mask);
  frame.mask = mask;
}

#if defined(__SSE2__)
// Several short lists without labels, as every state but the first few of
// a pattern cut out of a mesh has: their common entries first, by comparing
// all pairs, then the domain and the nodes in use tested on those alone,
// one or two as a rule. Testing the walked list's entries first and meeting
// them with the others one by one took 7 % more instructions on
// cube20-unl/bfs16-s2 and 5 % on tri60-unl/bfs32-s1. In line, now that the
// states with one placed neighbour are set up apart (see takeOnlyList):
// 8 % fewer instructions on tri60-unl/bfs32-s1, 6 % on cube20-unl/bfs16-s2.
QUARN_INLINE_STEP void Search::meetShortLists(int state, const ReferenceIndex::Span& list, int begin, int end) {
  Frame& frame = frames_[state];
  const Requirement* requirements = requirements_.data();
  const int first = requirementOffsets_[state];
  const int last = requirementOffsets_[state + 1];
  std::uint64_t meet = begin < end ? (~std::uint64_t{0} >> (64 - (end - begin))) << begin : 0;
  for (int r = first; r < last && meet != 0; ++r) {
    if (r == frame.sourceRequirement) continue;
    const ReferenceIndex::Span other = listOf(requirements[r]);
    meet &= meetAllPairs(list.ids, list.size, other.ids, other.size);
  }
  const unsigned char* inUse = inUse_.data();
  const std::uint64_t* domain = domainRow(state);
  std::uint64_t kept = 0;
  for (std::uint64_t left = meet; left != 0; left &= left - 1) {
    const int i = __builtin_ctzll(left);
    const unsigned candidate = static_cast<unsigned>(list.ids[i]);
    kept |= (((domain[candidate >> 6] >> (candidate & 63)) & 1u) & (inUse[candidate] ^ 1u)) << i;
  }
  frame.mask = kept;
}
#endif

// Has `state` draw its candidates from its long source `list`, the
// neighbours of a placed node, filtered: the members in the state's domain
// whose edge the source requirement's labels accept, as a list without
// labels. On a scale-free reference the hubs are placed over and over, and
// walking their long lists for the few members of a small domain was most
// of a search (sf20k-l16/walk16: 6.5 M entries scanned, 8.6 % in the
// domain). A list is filtered on its second visit, so that the lists met
// once cost no more than before, and serves every visit after. The domain
// may shrink afterwards: the search still tests it for every candidate.
// Sets the frame up for the filtered list once there is one.
QUARN_OUT_OF_LINE void Search::takeFilteredList(int state, ReferenceIndex::Span list, int low, int high) {
  Frame& frame = frames_[state];
  const int requirement = frame.sourceRequirement;
  const int placed = assignment_[requirements_[requirement].placedState];
  const std::uint64_t key = (static_cast<std::uint64_t>(requirement) << 32) | static_cast<std::uint32_t>(placed);
  const auto found = filteredLists_.find(key);
  if (found == filteredLists_.end()) {
    // The first visit only leaves a mark, which takes room too.
    if (filteredRoom_ > 0) {
      filteredLists_.emplace(key, FilteredList{});
      filteredRoom_ -= kFilteredMarkRoom;
    }
    return;
  }
  FilteredList& filtered = found->second;
  if (!filtered.built) {
    if (filteredRoom_ <= 0) return;
    const std::uint64_t* domain = domainRow(state);
    const LabelAcceptance* labels = frame.sourceLabels;
    for (int i = 0; i < list.size; ++i) {
      const int node = list.ids[i];
      if (!((domain[node >> 6] >> (node & 63)) & 1u)) continue;
      if (labels != nullptr && !labels->accepts(list.labelSets[i])) continue;
      filtered.ids.push_back(node);
    }
    filtered.built = true;
    filteredRoom_ -= static_cast<std::int64_t>(filtered.ids.size()) + 1;
  }
  list = {filtered.ids.data(), nullptr, static_cast<int>(filtered.ids.size())};
  frame.sourceLabels = nullptr;
  frame.listLabels = nullptr;
  int begin;
  int end;
  takeList(frame, list, low, high, begin, end);
  frame.masked = list.size <= kMaskedListSize;
  if (frame.masked) maskCandidates(state, list, begin, end, requirementOffsets_[state], requirementOffsets_[state + 1]);
}

// The next accepted candidate of `state`, or -1 when there is none left.
// Walks the candidates of `state` from its saved position. With
// `countAll` false it stops at the next accepted candidate and returns it
// (-1 when none is left); with `countAll` true it walks to the end and
// returns how many it accepted, for a last state when only counting.
template <bool countAll, bool kPopcnt>
QUARN_INLINE_STEP int Search::scanCandidates(int state) {
  Frame& frame = frames_[state];
  if (frame.masked) {
    // Every entry left in the mask passes every test.
    const std::uint64_t mask = frame.mask;
    if (countAll) {
      frame.mask = 0;
      return countBits<kPopcnt>(mask);
    }
    if (mask == 0) return -1;
    frame.mask = mask & (mask - 1);
    return frame.list[__builtin_ctzll(mask)];
  }
  const int first = requirementOffsets_[state];
  const int last = requirementOffsets_[state + 1];
  // Locals, not the frame, inside the loop: the compiler cannot keep the
  // frame's fields in registers across the stores it sees.
  const int source = frame.sourceRequirement;
  const LabelAcceptance* sourceLabels = frame.sourceLabels;
  const int* list = frame.list;
  const int* listLabels = frame.listLabels;
  const int end = frame.end;
  const unsigned char* inUse = inUse_.data();
  const std::uint64_t* domain = domainRow(state);
  int accepted = countAll ? 0 : -1;
  int position = frame.position;
  if (countAll && last - first <= 1 && sourceLabels == nullptr) {
    // The list's own edge is all there is to test, and it needs no label:
    // a candidate counts when it is free and in the domain. Summed without
    // branches, which such a mix of outcomes would mispredict.
    for (++position; position < end; ++position) {
      const int candidate = list[position];
      accepted += static_cast<int>(((domain[candidate >> 6] >> (candidate & 63)) & 1u) & (inUse[candidate] ^ 1u));
    }
    frame.position = end;
    return accepted;
  }
  while (++position < end) {
    const int candidate = list[position];
    if (inUse[candidate] || !((domain[candidate >> 6] >> (candidate & 63)) & 1u)) continue;
    if (sourceLabels != nullptr && !sourceLabels->accepts(listLabels[position])) continue;
    bool ok = true;
    for (int r = first; r < last && ok; ++r)
      if (r != source) ok = satisfies(requirements_[r], candidate);
    if (!ok) continue;
    if (countAll) {
      ++accepted;
    } else {
      accepted = candidate;
      break;
    }
  }
  frame.position = countAll ? end : position;
  return accepted;
}

// A short list's mask is walked in a local: scanCandidates goes through
// the frame for every candidate, as its callers between candidates may
// enter other states.
template <class Take>
QUARN_INLINE_STEP void Search::forEachCandidate(int state, Take&& take) {
  Frame& frame = frames_[state];
  if (frame.masked) {
    const int* list = frame.list;
    for (std::uint64_t mask = frame.mask; mask != 0; mask &= mask - 1) take(list[__builtin_ctzll(mask)]);
    frame.mask = 0;
    return;
  }
  for (int node; (node = scanCandidates<false>(state)) >= 0;) take(node);
}

void Search::report(bool countOnly, std::int64_t& counted) {
  if (countOnly) {
    ++counted;
    return;
  }
  const int* machineOrder = machine_.nodeOfState;
  for (int i = 0; i < n_; ++i) reported_[i] = assignment_[stateOfNode_[machineOrder[i]]];
  listener_.match(n_, machine_.nodeOfState, reported_.data());
}

// Goes back to the previous state and frees its node, which that state then
// moves on from. False when there is no previous state: the search is over.
bool Search::stepBack(int& state) {
  if (--state < 0) return false;
  const int released = assignment_[state];
  if (denseMode_)
    inUseBits_[released >> 6] &= ~(std::uint64_t{1} << (released & 63));
  else
    inUse_[released] = 0;
  return true;
}

// The last states counted together, when only counting. The longest chain
// at the end: states that share no pattern edge, each bound above the one
// before it by the symmetry conditions and by nothing else among them, as
// twin leaves of one node are. Failing that, the last states, up to
// kMaxFreeTail of them, that share no edge and no condition, when there are
// two or more: leaves of different nodes, or of one node with different
// labels. A chain bound the other way would be counted alike, but the
// conditions and the order have not been seen to give one.
void Search::chooseTail() {
  int length = 1;
  while (length < n_) {
    const int first = n_ - length - 1;
    bool chained = true;
    for (int state = first + 1; state < n_ && chained; ++state) chained = extendsChain(state, first);
    if (!chained) break;
    ++length;
  }
  if (length >= 2) {
    tailLength_ = length;
    tailOrdered_ = true;
    return;
  }
  length = unrelatedTailLength(length, false);
  if (length < 2) return;
  tailLength_ = length;
  tailMembers_.assign(static_cast<std::size_t>(referenceCount_), 0);
  if (length == 2) return;
  freeTailLength_ = length;
}

int Search::unrelatedTailLength(int length, bool unlabelled) const {
  // Whether `state` shares no pattern edge and no condition with the
  // states from `first` on.
  auto unrelatedFrom = [&](int state, int first) {
    for (int r = requirementOffsets_[state]; r < requirementOffsets_[state + 1]; ++r)
      if (requirements_[r].placedState >= first) return false;
    for (int b = boundOffsets_[2 * state]; b < boundOffsets_[2 * state + 2]; ++b)
      if (boundStates_[b] >= first) return false;
    return true;
  };
  while (length < std::min(n_, kMaxFreeTail)) {
    const int first = n_ - length - 1;
    if (unlabelled && labelledState_[first]) break;
    bool unrelated = true;
    for (int state = first + 1; state < n_ && unrelated; ++state) unrelated = unrelatedFrom(state, first);
    if (!unrelated) break;
    ++length;
  }
  return length;
}

// A dense search counts its last two states at once already
// (countDensePair); a longer free tail saves the placements of the states
// before those two, each of which costs more than the tail's count: a
// population count per set of the tail's states and word of a row, and
// the sum over its set partitions (see tailTuples).
void Search::chooseDenseTail() {
  // The state before the tail, when it tests no edge label and no state of
  // the tail is bound by it: all its placements are the tail's, each
  // counted from the tail's rows as they stand before it, those of its
  // pattern neighbours met with its candidate's row. One pass over its
  // candidates, where placing each cost a placement and a count of the
  // whole tail. The tail's states it shares an edge with, as bits; none
  // where it cannot be counted so.
  auto pivotNeighbours = [&](int first) {
    const int pivot = first - 1;
    unsigned adjacent = 0;
    if (first >= n_ || pivot < 1 || labelledState_[pivot]) return adjacent;
    for (int state = first; state < n_; ++state) {
      for (int r = requirementOffsets_[state]; r < requirementOffsets_[state + 1]; ++r)
        if (requirements_[r].placedState == pivot) adjacent |= 1u << (state - first);
      for (int b = boundOffsets_[2 * state]; b < boundOffsets_[2 * state + 2]; ++b)
        if (boundStates_[b] == pivot) return 0u;
    }
    return adjacent;
  };
  int length = unrelatedTailLength(0, true);
  const unsigned adjacent = length >= 2 ? pivotNeighbours(n_ - length) : 0u;
  // Two last states alone are the last pair's, unless counted with a pivot.
  if (length < 3 && adjacent == 0) length = 0;
  denseTailFirst_ = length >= 2 ? n_ - length : n_;
  denseTailOrGroups_ = denseTailFirst_;
  if (adjacent != 0) {
    const int pivot = denseTailFirst_ - 1;
    densePivot_ = true;
    denseTailOrGroups_ = pivot;
    densePivotCommon_.assign((std::size_t{1} << length) * static_cast<std::size_t>(domainWords_), 0);
    densePivotRows_.pivotRow = ownRows_[pivot];
    densePivotRows_.matrix = denseRows_;
    densePivotRows_.adjacent = adjacent;
    densePivotRows_.common = densePivotCommon_.data();
    densePivotCounter_ = densePivotCounter(domainWords_);
    densePivotRows_.metCount = 0;
    densePivotRows_.fixedCount = 0;
    for (unsigned set = 1; set < (1u << length); ++set) {
      if (set & adjacent)
        densePivotRows_.metSets[densePivotRows_.metCount++] = static_cast<unsigned char>(set);
      else
        densePivotRows_.fixedSets[densePivotRows_.fixedCount++] = static_cast<unsigned char>(set);
    }
    densePivotRows_.selfLoops = false;
    for (int node = 0; node < referenceCount_; ++node) {
      const std::uint64_t* row = denseRows_ + static_cast<std::size_t>(node) * domainWords_;
      densePivotRows_.selfLoops |= (row[node >> 6] >> (node & 63)) & 1u;
    }
    densePivotRows_.othersCount = -1;
    if ((adjacent & (adjacent - 1)) == 0) {
      // The others, numbered by their own bits, as states of the tail.
      const int othersCount = length - 1;
      densePivotRows_.othersCount = othersCount;
      for (unsigned set = 0; set < (1u << othersCount); ++set) {
        unsigned states = 0;
        int bit = 0;
        for (int state = 0; state < length; ++state) {
          if (adjacent >> state & 1u) continue;
          if (set >> bit & 1u) states |= 1u << state;
          ++bit;
        }
        densePivotRows_.othersSet[set] = static_cast<unsigned char>(states);
        const std::uint64_t* common = densePivotRows_.common;
        densePivotRows_.metRows[set] = common + (states | adjacent) * static_cast<std::size_t>(domainWords_);
        if ((set & (set - 1)) == 0 && set != 0)
          densePivotRows_.otherRows[__builtin_ctz(set)] = common + states * static_cast<std::size_t>(domainWords_);
      }
    }
  }
  if (denseTailFirst_ < n_) {
    // The tail's states share no edge, so their rows are the same from the
    // pivot's depth to their own but for the pivot's neighbours.
    const int depth = densePivot_ ? denseTailFirst_ - 1 : denseTailFirst_;
    DenseTailRows& tail = densePivot_ ? densePivotRows_.tail : denseTailRows_;
    tail.used = inUseBits_.data();
    tail.words = domainWords_;
    tail.length = length;
    for (int i = 0; i < length; ++i) tail.rows[i] = candidatesAt(depth, denseTailFirst_ + i);
    denseTailBounded_ = false;
    for (int i = 0; i < length; ++i) {
      denseTailBounded_ |= frames_[denseTailFirst_ + i].bounded;
      tail.low[i] = -1;
      tail.high[i] = referenceCount_;
    }
    tail.ranged = false;
  }
  // A tail is counted before the last two are reached.
  densePairPendant_ = denseTailFirst_ == n_ && densePair_ == DensePair::Unordered && densePairAdjacent_ &&
                      densePairLastRow_ == domainRow(n_ - 1);
  if (densePairPendant_) countPendantNeighbours();
  denseCountedFrom_ = std::min(denseTailOrGroups_, densePair_ != DensePair::None ? n_ - 2 : n_ - 1);
}

// A dense search counts a run of last states at once as groups, as a list
// search does (see chooseGroups), where the run takes more states than the
// free tail or the last pair: the twin leaves of a hub, which a free tail
// cannot hold, as conditions chain them. A hub with 15 neighbours, six of
// them in three triangles with it, on a 300-node reference of density 0.1
// (d300-p10-l4-r907/bfs16-s613): 74 billion instructions with the leaves
// placed one by one, 13 million with them counted as groups. Here a group
// is a chain of states with the same placed neighbours and the same
// domain, so all its states accept the same nodes, and its count is
// C(free nodes, states). None of the run's states tests edge labels or is
// bound from above; a bound from below by a state before the run, the
// same for a whole chain, narrows its nodes. Groups whose domains meet may
// share nodes, and are counted together (countSharedGroups), in a table of
// at most kMaxLinkedTable entries; a run that needs a larger one starts
// later.
void Search::chooseDenseGroups() {
  constexpr std::size_t kMaxLinkedTable = 4096;
  auto sameDomain = [&](int a, int b) {
    return std::equal(domainRow(a), domainRow(a) + domainWords_, domainRow(b));
  };
  auto samePlacedNeighbours = [&](int a, int b) {
    const int size = requirementOffsets_[a + 1] - requirementOffsets_[a];
    if (size != requirementOffsets_[b + 1] - requirementOffsets_[b]) return false;
    for (int i = 0; i < size; ++i)
      if (requirements_[requirementOffsets_[a] + i].placedState != requirements_[requirementOffsets_[b] + i].placedState)
        return false;
    return true;
  };
  // A bound from above by a state before the run is not counted so either.
  auto fits = [&](int state) {
    return !labelledState_[state] && boundOffsets_[2 * state + 1] == boundOffsets_[2 * state + 2];
  };
  auto joins = [&](int state, int group) { return sameDomain(state, group) && samePlacedNeighbours(state, group); };
  int start = findGroupRun(fits, joins);
  if (start >= denseCountedFrom_) return;
  // The largest table of groups from `from` on linked by domains that
  // meet, directly or through others: a digit per group of 0 to its states.
  auto largestLinkedTable = [&](int from) {
    std::vector<int> firsts;
    for (int state = from; state < n_; state = groupEnd_[state]) firsts.push_back(state);
    const std::size_t groups = firsts.size();
    std::vector<std::size_t> link(groups);
    for (std::size_t g = 0; g < groups; ++g) link[g] = g;
    auto root = [&](std::size_t g) {
      while (link[g] != g) g = link[g] = link[link[g]];
      return g;
    };
    for (std::size_t a = 0; a < groups; ++a)
      for (std::size_t b = a + 1; b < groups; ++b) {
        const std::uint64_t* rowA = domainRow(firsts[a]);
        const std::uint64_t* rowB = domainRow(firsts[b]);
        bool meet = false;
        for (int w = 0; w < domainWords_ && !meet; ++w) meet = (rowA[w] & rowB[w]) != 0;
        if (meet) link[root(a)] = root(b);
      }
    std::vector<std::size_t> table(groups, 1);
    std::size_t largest = 1;
    for (std::size_t g = 0; g < groups; ++g) {
      std::size_t& size = table[root(g)];
      size = std::min(size * static_cast<std::size_t>(groupEnd_[firsts[g]] - firsts[g] + 1), kMaxLinkedTable + 1);
      largest = std::max(largest, size);
    }
    return largest;
  };
  while (start < denseCountedFrom_ && largestLinkedTable(start) > kMaxLinkedTable) start = groupEnd_[start];
  if (start >= denseCountedFrom_) return;
  // Lone states alone are what the free tail counts, by its own sums.
  bool twins = false;
  for (int state = start; state < n_; state = groupEnd_[state]) twins |= groupEnd_[state] - state >= 2;
  if (!twins) return;
  groupedFrom_ = start;
  denseCountedFrom_ = groupedFrom_;
  denseTailOrGroups_ = groupedFrom_;
  for (int state = start; state < n_; state = groupEnd_[state]) denseGroupFirsts_.push_back(state);
  groupMarks_.assign(static_cast<std::size_t>(referenceCount_), 0);
  denseGroupFree_.assign(denseGroupFirsts_.size() * static_cast<std::size_t>(domainWords_), 0);
}

// The placements of the states from groupedFrom_ on, the states before
// them placed, as chooseDenseGroups describes; false where it cannot count
// them (a group's states accept different nodes, or the groups that share
// nodes need too large a table), and then the first of them is placed one
// by one, for good once that happened more often than not.
QUARN_OUT_OF_LINE bool Search::countDenseGroups(std::int64_t& count) {
  const int words = domainWords_;
  const std::uint64_t* used = inUseBits_.data();
  auto refuse = [&] {
    ++denseGroupsRefused_;
    denseGroupsOff_ = denseGroupsRefused_ > kGroupTrials && denseGroupsRefused_ > denseGroupsCounted_;
    return false;
  };
  groupTallies_.clear();
  bool overflow = false;
  // Unset nodes are below every node: the bounds within a chain let every
  // candidate through, and those from before the run bound it from below.
  for (int state = groupedFrom_; state < n_; ++state) assignment_[state] = -1;
  std::uint64_t* free = denseGroupFree_.data();
  for (const int first : denseGroupFirsts_) {
    const std::uint64_t* row = ownRows_[first];
    const int states = groupEnd_[first] - first;
    int low;
    int high;
    symmetryRange(first, low, high);
    for (int state = first + 1; state < first + states; ++state) {
      if (!std::equal(row, row + words, ownRows_[state])) return refuse();
      // A later twin's own bound from before the run, above the first's,
      // would leave the chain's states different nodes.
      int stateLow;
      symmetryRange(state, stateLow, high);
      if (stateLow > low) return refuse();
    }
    std::int64_t size = 0;
    for (int w = 0; w < words; ++w) {
      free[w] = row[w] & ~used[w] & rangeMask(w, low, referenceCount_);
      size += popcount64(free[w]);
    }
    free += words;
    if (size < states) {
      count = 0;
      return true;
    }
    const __int128 ways = chooseUpToHuge(size, states);
    const bool past = ways > std::numeric_limits<std::int64_t>::max();
    overflow |= past;
    groupTallies_.push_back({size, states, true, past ? 0 : static_cast<std::int64_t>(ways)});
  }
  // The nodes that more than one group accepts, with their groups.
  groupTouched_.clear();
  const int groups = static_cast<int>(denseGroupFirsts_.size());
  free = denseGroupFree_.data();
  for (int w = 0; w < words; ++w) {
    std::uint64_t seen = 0;
    std::uint64_t shared = 0;
    for (int g = 0; g < groups; ++g) {
      const std::uint64_t groupFree = free[g * words + w];
      shared |= seen & groupFree;
      seen |= groupFree;
    }
    for (; shared != 0; shared &= shared - 1) {
      const int bit = __builtin_ctzll(shared);
      std::uint64_t mask = 0;
      for (int g = 0; g < groups; ++g) mask |= ((free[g * words + w] >> bit) & 1u) << g;
      const int node = (w << 6) + bit;
      groupMarks_[node] = mask;
      groupTouched_.push_back(node);
    }
  }
  if (groupTouched_.empty()) {
    if (overflow) throw countOverflow();
    std::int64_t product = 1;
    for (const GroupTally& tally : groupTallies_)
      if (__builtin_mul_overflow(product, tally.ways, &product)) throw countOverflow();
    count = product;
    ++denseGroupsCounted_;
    return true;
  }
  // A group whose own count is past 64 bits may yet share enough nodes
  // for the total to fit: placed one by one, as nothing tells here.
  groupMark_ = groups;
  const bool counted = !overflow && countSharedGroups(count);
  for (const int node : groupTouched_) groupMarks_[node] = 0;
  if (!counted) return refuse();
  ++denseGroupsCounted_;
  return true;
}

// The placements of a dense search's free tail given the earlier states,
// the first of the tail in its range (low, high): the tuples of distinct
// free nodes, one from each state's row in its range (see countTail).
// The tail's states share no edge, so their rows are final once the
// states before them are placed.
std::int64_t Search::countDenseTail(int low, int high) {
  if (densePivot_) return countDensePivot(low, high);
  DenseTailRows& tail = denseTailRows_;
  // Unbounded tail states keep the ranges set once, every reference node.
  if (denseTailBounded_ && !setTailRanges(tail, low, high)) return 0;
  std::int64_t accepted[1 << kMaxFreeTail];
  if (!countDenseTailSets(tail, accepted)) return 0;
  std::int64_t largest = 0;
  for (int i = 0; i < tail.length; ++i) largest = std::max(largest, accepted[1 << i]);
  return sumOverPartitions(accepted, tail.length, largest);
}

// The ranges of a free tail's states, the first's (firstLow, firstHigh),
// the others' from the states placed; false when one is empty.
QUARN_INLINE_STEP bool Search::setTailRanges(DenseTailRows& tail, int firstLow, int firstHigh) {
  tail.ranged = false;
  for (int i = 0; i < tail.length; ++i) {
    int stateLow = firstLow;
    int stateHigh = firstHigh;
    if (i > 0) {
      const int state = denseTailFirst_ + i;
      stateLow = -1;
      stateHigh = referenceCount_;
      if (frames_[state].bounded) symmetryRange(state, stateLow, stateHigh);
      if (stateLow + 1 >= stateHigh) return false;
    }
    tail.low[i] = stateLow;
    tail.high[i] = stateHigh;
    tail.ranged |= stateLow >= 0 || stateHigh < referenceCount_;
  }
  return true;
}

// The placements of the pivot and the free tail after it (see
// chooseDenseTail), the states before them placed and the pivot in its
// range (low, high).
std::int64_t Search::countDensePivot(int low, int high) {
  const int first = denseTailFirst_;
  DensePivotRows& rows = densePivotRows_;
  // Unbounded tail states keep the ranges set once, every reference node.
  if (denseTailBounded_) {
    int firstLow = -1;
    int firstHigh = referenceCount_;
    if (frames_[first].bounded) symmetryRange(first, firstLow, firstHigh);
    if (firstLow + 1 >= firstHigh || !setTailRanges(rows.tail, firstLow, firstHigh)) return 0;
  }
  rows.pivotLow = low;
  rows.pivotHigh = high;
  rows.pivotRanged = low >= 0 || high < referenceCount_;
  return densePivotCounter_(rows);
}

// Whether no node lies in the domains of two of the states from `first`
// to `end`.
bool Search::domainsDisjoint(int first, int end) const {
  for (int a = first; a < end; ++a)
    for (int b = a + 1; b < end; ++b) {
      const std::uint64_t* rowA = domainRow(a);
      const std::uint64_t* rowB = domainRow(b);
      for (int w = 0; w < domainWords_; ++w)
        if (rowA[w] & rowB[w]) return false;
    }
  return true;
}

// Whether `state`, in a chain of the states from `first`, shares no edge
// with the chain's earlier states, is bound above the one before it, and
// below none of them.
bool Search::extendsChain(int state, int first) const {
  for (int r = requirementOffsets_[state]; r < requirementOffsets_[state + 1]; ++r)
    if (requirements_[r].placedState >= first) return false;
  for (int b = boundOffsets_[2 * state + 1]; b < boundOffsets_[2 * state + 2]; ++b)
    if (boundStates_[b] >= first) return false;
  for (int b = boundOffsets_[2 * state]; b < boundOffsets_[2 * state + 1]; ++b)
    if (boundStates_[b] == state - 1) return true;
  return false;
}

// Leaves end the order, ranked by their domains' sizes, so that twins of
// one node can lie apart. Each twin follows the first of its group there
// instead, in increasing node order, the order their conditions run in: a
// group then forms a chain (see chooseGroups). Putting every group before
// the lone leaves, so that those end the order together as a free tail,
// helped a path in a grid (grid100-unl/walk8-s2 renumbered: 393 million
// instructions against 617 million) but cost BFS patterns of scale-free
// references up to 90 times as much (sfm5k-l12/bfs64-s1; sf20k-l32/bfs8-s403
// 3.2 times), where the grouped count of the leaves before them pays.
void Search::groupLastLeaves() {
  int from = n_;
  while (from > 0) {
    const int node = nodeOfState_[from - 1];
    if (neighbours_[node].size() != 1 || stateOfNode_[neighbours_[node][0]] >= from - 1) break;
    --from;
  }
  if (n_ - from < 2) return;
  std::vector<int> rank(static_cast<std::size_t>(n_), -1);
  for (int s = from; s < n_; ++s) {
    int& groupRank = rank[twinGroup_[nodeOfState_[s]]];
    if (groupRank < 0) groupRank = s;
  }
  std::stable_sort(nodeOfState_.begin() + from, nodeOfState_.end(), [&](int a, int b) {
    const int rankA = rank[twinGroup_[a]];
    const int rankB = rank[twinGroup_[b]];
    return rankA != rankB ? rankA < rankB : a < b;
  });
  for (int s = from; s < n_; ++s) stateOfNode_[nodeOfState_[s]] = s;
}

// Whether the states from `start` on split into groups the states before
// them alone constrain: no state has an edge to another of the run, no
// state is bound from above by one of the run, and each state bound from
// below by one of the run is bound by the state before it and only by
// states of its group, the chain it goes on. Every state must pass
// `fits`, and each that goes on a group `joins(state, group's first)`.
template <typename Fits, typename Joins>
bool Search::splitsIntoGroups(int start, Fits&& fits, Joins&& joins) const {
  int group = start;
  for (int state = start; state < n_; ++state) {
    if (!fits(state)) return false;
    for (int r = requirementOffsets_[state]; r < requirementOffsets_[state + 1]; ++r)
      if (requirements_[r].placedState >= start) return false;
    for (int b = boundOffsets_[2 * state + 1]; b < boundOffsets_[2 * state + 2]; ++b)
      if (boundStates_[b] >= start) return false;
    bool bound = false;
    bool boundByPrevious = false;
    for (int b = boundOffsets_[2 * state]; b < boundOffsets_[2 * state + 1]; ++b) {
      const int other = boundStates_[b];
      if (other < start) continue;
      if (other < group) return false;
      bound = true;
      boundByPrevious |= other == state - 1;
    }
    if (!bound) {
      group = state;
    } else if (!boundByPrevious || !joins(state, group)) {
      return false;
    }
  }
  return true;
}

// The first state of the longest run of last states that splits into
// groups (see splitsIntoGroups), with groupEnd_ set from there on: n_ when
// there is none. A run that starts at the first state would leave nothing
// to stop at for a new order (see stoppedAt); one of more than kMaxGroups
// groups starts later.
template <typename Fits, typename Joins>
int Search::findGroupRun(Fits&& fits, Joins&& joins) {
  int start = n_;
  while (start > 1 && splitsIntoGroups(start - 1, fits, joins)) --start;
  if (start == n_) return n_;
  // A state bound by an earlier one of the run goes on its group.
  auto continuesGroup = [&](int state) {
    for (int b = boundOffsets_[2 * state]; b < boundOffsets_[2 * state + 1]; ++b)
      if (boundStates_[b] >= start) return true;
    return false;
  };
  groupEnd_.assign(static_cast<std::size_t>(n_), n_);
  for (int state = n_ - 2; state >= start; --state)
    groupEnd_[state] = continuesGroup(state + 1) ? groupEnd_[state + 1] : state + 1;
  int groups = 0;
  for (int state = start; state < n_; state = groupEnd_[state]) ++groups;
  for (; groups > kMaxGroups; --groups) start = groupEnd_[start];
  return start;
}

// The longest run of last states, before the tail, that splits into
// groups the placed states alone constrain: no state has an edge to
// another of the run, and the conditions among them make each group a
// chain (see extendsChain) or a lone state. Leaves of several nodes, each
// node's twins a group, typically. Counting them all at once multiplies
// the groups' counts when no node is accepted by two groups (see
// countGroups).
void Search::chooseGroups() {
  const int start = findGroupRun([](int) { return true; }, [](int, int) { return true; });
  // One state more than the tail saves little, and where the groups share
  // nodes (leaves in a mesh) their count cost more than placing it:
  // grid100-unl/walk8 1.2 times as long.
  if (start >= n_ - tailLength_ - 1) return;
  // One group is a chain or a free tail, which chooseTail has weighed.
  if (groupEnd_[start] == n_) return;
  groupedFrom_ = start;
  groupMarks_.assign(static_cast<std::size_t>(referenceCount_), 0);
  enumerating_.assign(static_cast<std::size_t>(n_), 0);
  groupSuccesses_.assign(static_cast<std::size_t>(n_), 0);
  groupFailures_.assign(static_cast<std::size_t>(n_), 0);
}

// Counts the placements of a chain of last states at once, the states
// before them placed and the chain's first entered. Each state's accepted
// candidates are taken as if the chain's other states had no node; the
// matches are the increasing tuples with one node from each. State by
// state, each candidate gets the number of tuples of the states so far that
// end at it: the sum over the previous state's candidates below it, in one
// merge of two ascending lists. Twin leaves of a hub cost a scan each
// instead of a search through all their orders, and a state left without
// tuples ends the count before the states after it are entered.
QUARN_OUT_OF_LINE std::int64_t Search::countChain() { return countChainFrom<false>(n_ - tailLength_, n_); }

// The chain of states [first, end), as countChain counts it. With kMark,
// for countGroups, every candidate is marked with groupMark_, and the
// counts saturate instead of overflowing, as the groups' product may
// not be the count.
template <bool kMark>
std::int64_t Search::countChainFrom(int first, int end) {
  auto add = [&](std::int64_t& sum, std::int64_t term) {
    if (!__builtin_add_overflow(sum, term, &sum)) return;
    if (!kMark) throw countOverflow();
    sum = std::numeric_limits<std::int64_t>::max();
    groupOverflow_ = true;
  };
  const std::uint64_t bit = std::uint64_t{1} << groupMark_;
  auto mark = [&](int node) {
    std::uint64_t& groups = groupMarks_[node];
    if (groups == 0) groupTouched_.push_back(node);
    if (groups & ~bit) groupShared_ = true;
    groups |= bit;
  };
  // Unset nodes are below every node: the bounds inside the chain let
  // every candidate through.
  for (int state = first; state < end; ++state) assignment_[state] = -1;
  if (end - first == 1) {
    std::int64_t accepted = 0;
    forEachCandidate(first, [&](int candidate) {
      ++accepted;
      if (kMark) mark(candidate);
    });
    if (kMark) groupTallies_.back().size = accepted;
    return accepted;
  }
  chainEnds_.clear();
  if (kMark) groupFirstList_.clear();
  forEachCandidate(first, [&](int candidate) {
    if (kMark) {
      mark(candidate);
      groupFirstList_.push_back(candidate);
    }
    chainEnds_.push_back({candidate, 1});
  });
  if (kMark) groupTallies_.back().size = static_cast<std::int64_t>(groupFirstList_.size());
  std::int64_t tuples = 0;
  for (int state = first + 1; state < end && !chainEnds_.empty(); ++state) {
    enter(state);
    const bool last = state == end - 1;
    chainNext_.clear();
    std::size_t below = 0;
    std::int64_t tuplesBelow = 0;
    std::size_t sameAsFirst = 0;
    forEachCandidate(state, [&](int candidate) {
      if (kMark) {
        mark(candidate);
        // Both lists ascend: equal sets match entry by entry.
        if (sameAsFirst < groupFirstList_.size() && groupFirstList_[sameAsFirst] == candidate)
          ++sameAsFirst;
        else
          groupTallies_.back().uniform = false;
      }
      for (; below < chainEnds_.size() && chainEnds_[below].first < candidate; ++below)
        add(tuplesBelow, chainEnds_[below].second);
      // The last state's tuples are the count: summed, not kept.
      if (last) {
        add(tuples, tuplesBelow);
      } else if (tuplesBelow > 0) {
        chainNext_.push_back({candidate, tuplesBelow});
      }
    });
    if (kMark && sameAsFirst != groupFirstList_.size()) groupTallies_.back().uniform = false;
    chainEnds_.swap(chainNext_);
  }
  return tuples;
}

// Counts the placements of the states from `from` on at once, `from`
// entered and the states before it placed, when the groups there (see
// chooseGroups) accept no node in common: the product of the groups'
// counts, each group counted as a chain; where they share nodes, as
// countSharedGroups counts them. False when it cannot and no group is
// left without placements: then `from` is placed one by one.
QUARN_OUT_OF_LINE bool Search::countGroups(int from, std::int64_t& count) {
  groupTouched_.clear();
  groupTallies_.clear();
  groupShared_ = false;
  groupOverflow_ = false;
  std::int64_t product = 1;
  groupMark_ = 0;
  for (int first = from; first < n_; first = groupEnd_[first], ++groupMark_) {
    if (first != from) enter(first);
    groupTallies_.push_back({0, groupEnd_[first] - first, true, 0});
    const std::int64_t ways = countChainFrom<true>(first, groupEnd_[first]);
    groupTallies_.back().ways = ways;
    if (ways == 0) {
      product = 0;
      break;
    }
    if (__builtin_mul_overflow(product, ways, &product)) {
      product = std::numeric_limits<std::int64_t>::max();
      groupOverflow_ = true;
    }
  }
  bool counted = true;
  if (product == 0) {
    count = 0;
  } else if (groupShared_) {
    counted = countSharedGroups(count);
  } else if (groupOverflow_) {
    throw countOverflow();
  } else {
    count = product;
  }
  for (int node : groupTouched_) groupMarks_[node] = 0;
  return counted;
}

// Counts the grouped states from `state` on at once, adding them to
// `counted`; false where `state` is to be placed one by one instead: its
// groups shared nodes that countGroups could not count, at this entry or
// too often before.
QUARN_OUT_OF_LINE bool Search::countGroupsAt(int state, std::int64_t& counted) {
  if (enumerating_[state]) return false;
  std::int64_t groups;
  if (!countGroups(state, groups)) {
    // From its first candidate again; for good where the groups from here
    // on share nodes too often to pay.
    const bool often = ++groupFailures_[state] > kGroupTrials && groupFailures_[state] > groupSuccesses_[state];
    enumerating_[state] = often ? 2 : 1;
    enter(state);
    return false;
  }
  ++groupSuccesses_[state];
  if (__builtin_add_overflow(counted, groups, &counted)) throw countOverflow();
  return true;
}

// The count of countGroups when groups share nodes: each shared node
// goes to one of the groups that accept it, or to none, and each group
// then takes the rest of its nodes from those it alone accepts. Groups
// linked by shared nodes, directly or through others, are counted
// together, and such sets of groups multiply: each set is summed over how
// many shared nodes each of its groups takes, by a table over those
// numbers that adds the shared nodes one at a time. That needs the groups
// with shared nodes to be twins alike, whose states all accept the same
// nodes; false when they are not, or when a table would be too large.
bool Search::countSharedGroups(std::int64_t& count) {
  constexpr std::size_t kMaxTable = 4096;
  constexpr std::size_t kMaxTableWork = std::size_t{1} << 20;
  sharedMasks_.clear();
  linkedGroups_.clear();
  std::uint64_t involved = 0;
  for (int node : groupTouched_) {
    const std::uint64_t groups = groupMarks_[node];
    if ((groups & (groups - 1)) == 0) continue;
    sharedMasks_.push_back(groups);
    involved |= groups;
    std::uint64_t linked = groups;
    for (std::size_t i = 0; i < linkedGroups_.size();) {
      if (linkedGroups_[i] & linked) {
        linked |= linkedGroups_[i];
        linkedGroups_[i] = linkedGroups_.back();
        linkedGroups_.pop_back();
      } else {
        ++i;
      }
    }
    linkedGroups_.push_back(linked);
  }
  for (std::uint64_t left = involved; left != 0; left &= left - 1)
    if (!groupTallies_[__builtin_ctzll(left)].uniform) return false;
  // The nodes each group with shared nodes accepts alone.
  std::int64_t own[kMaxGroups];
  for (std::uint64_t left = involved; left != 0; left &= left - 1) {
    const int group = __builtin_ctzll(left);
    own[group] = groupTallies_[group].size;
  }
  for (const std::uint64_t groups : sharedMasks_)
    for (std::uint64_t left = groups; left != 0; left &= left - 1) --own[__builtin_ctzll(left)];
  const __int128 huge = kHugeCount;
  auto add = [&](__int128& sum, __int128 term) { sum = sum + term > huge ? huge : sum + term; };
  auto times = [&](__int128 a, __int128 b) {
    __int128 product;
    return __builtin_mul_overflow(a, b, &product) || product > huge ? huge : product;
  };
  // The table's digits: per group of the set, how many shared nodes it takes.
  std::size_t stride[kMaxGroups];
  auto digit = [&](std::size_t entry, int group) {
    return static_cast<int>(entry / stride[group] % (static_cast<std::size_t>(groupTallies_[group].states) + 1));
  };
  __int128 total = 1;
  for (const std::uint64_t linked : linkedGroups_) {
    std::size_t tableSize = 1;
    for (std::uint64_t left = linked; left != 0; left &= left - 1) {
      const int group = __builtin_ctzll(left);
      stride[group] = tableSize;
      tableSize *= static_cast<std::size_t>(groupTallies_[group].states) + 1;
      if (tableSize > kMaxTable) return false;
    }
    if (tableSize * sharedMasks_.size() > kMaxTableWork) return false;
    sharedWays_.assign(tableSize, 0);
    sharedWays_[0] = 1;
    for (const std::uint64_t groups : sharedMasks_) {
      if (!(groups & linked)) continue;
      // In place, from the top: an entry passes on its count before it
      // gets any for this node, which goes to one group at most.
      for (std::size_t entry = tableSize; entry-- > 0;) {
        if (sharedWays_[entry] == 0) continue;
        for (std::uint64_t left = groups; left != 0; left &= left - 1) {
          const int group = __builtin_ctzll(left);
          if (digit(entry, group) < groupTallies_[group].states)
            add(sharedWays_[entry + stride[group]], sharedWays_[entry]);
        }
      }
    }
    __int128 ways = 0;
    for (std::size_t entry = 0; entry < tableSize; ++entry) {
      __int128 term = sharedWays_[entry];
      for (std::uint64_t left = linked; left != 0 && term != 0; left &= left - 1) {
        const int group = __builtin_ctzll(left);
        term = times(term, chooseUpToHuge(own[group], groupTallies_[group].states - digit(entry, group)));
      }
      add(ways, term);
    }
    total = times(total, ways);
    if (total == 0) break;
  }
  for (int group = 0; group < groupMark_; ++group)
    if (!((involved >> group) & 1u)) total = times(total, groupTallies_[group].ways);
  if (total > std::numeric_limits<std::int64_t>::max()) throw countOverflow();
  count = static_cast<std::int64_t>(total);
  return true;
}

// Counts the placements of the last two states at once, the states before
// them placed and the last but one entered: with A and B their accepted
// candidates, every pair of A x B but those of one node twice is a match.
// That takes one pass over each state's candidates instead of one over the
// last state's per candidate of the one before, which on patterns ending in
// leaves (walks cut from sparse graphs and meshes) is most of the search.
// The free tail's first state has run out of candidates, so no placement
// of the tail's states is under way: the free tail takes the next ones and
// weighs its counts against the pair's again.
void Search::weighFreeTailAgain() {
  freeTailAgainAt_ = -1;
  tailLength_ = freeTailLength_;
  freeTailCounts_ = 0;
  freeTailCost_ = 0;
  pairTailCost_ = 0;
}

QUARN_OUT_OF_LINE std::int64_t Search::countLastPair() { return countLastPairOf<false>(); }

QUARN_OUT_OF_LINE std::int64_t Search::countLastPairWithPopcnt() { return countLastPairOf<true>(); }

template <bool kPopcnt>
QUARN_INLINE_STEP std::int64_t Search::countLastPairOf() {
  if (pairCountsLeft_ > 0 && --pairCountsLeft_ == 0) freeTailAgainAt_ = n_ - freeTailLength_;
  const int second = n_ - 1;
  const Frame& firstFrame = frames_[second - 1];
  // The last but one's candidates, marked in tailMembers_ for the last's
  // to look up: a short list's mask as it stands, or gathered. A lookup per
  // candidate of the last, without a branch, where a search of the first's
  // took a sixth of tri60-unl/walk8-s1's instructions.
  unsigned char* marks = tailMembers_.data();
  std::uint64_t firstMask = 0;
  std::int64_t firstCount;
  const int* firstList = firstFrame.list;
  if (firstFrame.masked) {
    firstMask = firstFrame.mask;
    firstCount = countBits<kPopcnt>(firstMask);
    for (std::uint64_t left = firstMask; left != 0; left &= left - 1) marks[firstList[__builtin_ctzll(left)]] = 1;
  } else {
    pairFirst_.clear();
    forEachCandidate(second - 1, [&](int candidate) {
      pairFirst_.push_back(candidate);
      marks[candidate] = 1;
    });
    firstCount = static_cast<std::int64_t>(pairFirst_.size());
  }
  if (firstCount == 0) return 0;
  std::int64_t accepted = 0;
  std::int64_t shared = 0;
  ReferenceIndex::Span list;
  if (onlyShortList(second, list)) {
    // Counted as the list is read. (A longer list than onlyShortList takes
    // is narrowed first, by setUpCandidates: scanning it whole cost
    // sfm10k-l24/bfs8-s2 4.5 % more instructions.)
    if (fillsLabels_) fillLabels(second);
    const unsigned char* inUse = inUse_.data();
    const std::uint64_t* domain = domainRow(second);
    for (int i = 0; i < list.size; ++i) {
      const unsigned candidate = static_cast<unsigned>(list.ids[i]);
      const unsigned pass = freeInDomain(domain, inUse, candidate);
      accepted += pass;
      shared += pass & marks[candidate];
    }
  } else {
    enter(second);
    forEachCandidate(second, [&](int node) {
      ++accepted;
      shared += marks[node];
    });
  }
  if (firstFrame.masked) {
    for (std::uint64_t left = firstMask; left != 0; left &= left - 1) marks[firstList[__builtin_ctzll(left)]] = 0;
  } else {
    for (const int node : pairFirst_) marks[node] = 0;
  }
  return firstCount * accepted - shared;
}

// Counts the placements of a free tail of three or more states at once,
// the states before them placed and the first of them entered: the tuples
// of distinct nodes, one from each state's accepted candidates A_i. By
// inclusion and exclusion over the set partitions of the states, that is
// the sum, over the partitions, of the product of the sizes of the blocks'
// common candidates (the A_i in a block all taking one node), times
// (-1)^(|B| - 1) (|B| - 1)! per block B. One pass over each state's
// candidates finds every size.
QUARN_OUT_OF_LINE std::int64_t Search::countTail() {
  if (tailOrdered_) return countChain();
  if (tailDisjoint_) return popcount_ ? countDisjointTailWithPopcnt() : countDisjointTail();
  if (tailLength_ > 2) return countFreeTail();
  return popcount_ ? countLastPairWithPopcnt() : countLastPair();
}

// A tail whose states share no candidate (see tailDisjoint_): every
// combination of their candidates counts. Compiled twice (see countBits).
QUARN_OUT_OF_LINE std::int64_t Search::countDisjointTail() { return countDisjointTailOf<false>(); }

QUARN_OUT_OF_LINE std::int64_t Search::countDisjointTailWithPopcnt() { return countDisjointTailOf<true>(); }

template <bool kPopcnt>
QUARN_INLINE_STEP std::int64_t Search::countDisjointTailOf() {
  const int first = n_ - tailLength_;
  std::int64_t product = 1;
  for (int state = first; state < n_; ++state) {
    if (state > first) enter(state);
    const std::int64_t size = scanCandidates<true, kPopcnt>(state);
    if (size == 0) return 0;
    if (__builtin_mul_overflow(product, size, &product)) throw countOverflow();
  }
  return product;
}

QUARN_OUT_OF_LINE std::int64_t Search::countFreeTail() {
  // The length counted now; the trial below may hand later counts back
  // to the pair.
  const int length = tailLength_;
  const int first = n_ - length;
  std::int64_t sizes[kMaxFreeTail] = {};
  // The nodes accepted so far, each once, in tailTouched_[0, touched):
  // written at every candidate and kept only for a node met first, which
  // spares a branch that a mesh's overlapping lists would mispredict.
  std::size_t touched = 0;
  bool empty = false;
  for (int i = 0; i < length && !empty; ++i) {
    const int state = first + i;
    const unsigned char bit = static_cast<unsigned char>(1u << i);
    std::int64_t size = 0;
    if (i > 0) {
      ReferenceIndex::Span list;
      if (onlyShortList(state, list)) {
        // Marked as the list is read, as take below does. (One take for
        // both, with the pass as an argument, cost sp10k-d6-l2/walk8-s1 5 %
        // more instructions.)
        if (fillsLabels_) fillLabels(state);
        if (tailTouched_.size() < touched + static_cast<std::size_t>(list.size))
          tailTouched_.resize(touched + static_cast<std::size_t>(list.size));
        int* touchedNodes = tailTouched_.data();
        unsigned char* tailMembers = tailMembers_.data();
        const unsigned char* inUse = inUse_.data();
        const std::uint64_t* domain = domainRow(state);
        for (int e = 0; e < list.size; ++e) {
          const unsigned candidate = static_cast<unsigned>(list.ids[e]);
          const unsigned pass = freeInDomain(domain, inUse, candidate);
          unsigned char& members = tailMembers[candidate];
          touchedNodes[touched] = static_cast<int>(candidate);
          touched += pass & static_cast<unsigned>(members == 0);
          members = static_cast<unsigned char>(members | (bit & -pass));
          size += pass;
        }
        sizes[i] = size;
        empty = size == 0;
        continue;
      }
      enter(state);
    }
    const Frame& frame = frames_[state];
    const std::size_t most = touched + static_cast<std::size_t>(frame.end - frame.position);
    if (tailTouched_.size() < most) tailTouched_.resize(most);
    int* touchedNodes = tailTouched_.data();
    unsigned char* tailMembers = tailMembers_.data();
    auto take = [&](int node) {
      unsigned char& members = tailMembers[node];
      touchedNodes[touched] = node;
      touched += members == 0;
      members |= bit;
      ++size;
    };
    forEachCandidate(state, take);
    sizes[i] = size;
    empty = size == 0;
  }
  std::int64_t listed = 0;
  for (int i = 0; i < length; ++i) listed += sizes[i];
  const bool disjoint = static_cast<std::int64_t>(touched) == listed;
  // Per set of states, the nodes all of them accept: counted here for two
  // or more, a state's own candidates for one. The empty set stands for
  // the unused blocks of a partition, and multiplies by one. Filled only
  // when needed, and only as far as the tail's sets go.
  std::int64_t accepted[1u << kMaxFreeTail];
  if (!empty && !disjoint) {
    std::fill(accepted, accepted + (1u << length), 0);
    accepted[0] = 1;
    for (int i = 0; i < length; ++i) accepted[1u << i] = sizes[i];
  }
  for (std::size_t t = 0; t < touched; ++t) {
    const int node = tailTouched_[t];
    const unsigned members = tailMembers_[node];
    tailMembers_[node] = 0;
    if (empty || disjoint || (members & (members - 1)) == 0) continue;
    for (unsigned set = members; set != 0; set = (set - 1) & members)
      if (set & (set - 1)) ++accepted[set];
  }
  if (empty) return 0;
  if (freeTailCounts_ < kFreeTailTrial) {
    double placements = 1;
    for (int i = 0; i < length; ++i) {
      freeTailCost_ += 2.0 * static_cast<double>(sizes[i]) + 2.0;
      if (i + 2 < length) {
        pairTailCost_ += placements * (static_cast<double>(sizes[i]) + 2.0);
        placements *= static_cast<double>(sizes[i]);
      }
    }
    pairTailCost_ += placements * (static_cast<double>(sizes[length - 2] + sizes[length - 1]) + 4.0);
    if (!disjoint) freeTailCost_ += static_cast<double>(kTailPartitionCount[length]);
    if (++freeTailCounts_ == kFreeTailTrial) {
      if (freeTailCost_ > pairTailCost_) {
        tailLength_ = 2;
        pairCountsLeft_ = pairPeriod_;
        pairPeriod_ *= 2;
      }
    }
  }
  if (disjoint) {
    // No node is accepted twice: every combination counts.
    std::int64_t product = 1;
    for (int i = 0; i < length; ++i)
      if (__builtin_mul_overflow(product, sizes[i], &product)) throw countOverflow();
    return product;
  }
  std::int64_t largest = 0;
  for (int i = 0; i < length; ++i) largest = std::max(largest, sizes[i]);
  return sumOverPartitions(accepted, length, largest);
}

Search::Outcome Search::run() {
  // A listener that only counts needs no call per match.
  const bool countOnly = typeid(listener_) == typeid(EmptyMatchListener);
  if (denseMode_)
    runDense(countOnly);
  else
    runLists(countOnly);
  return outcome();
}

// A run ends when the search is through or a domain was left empty, and
// stops when the pruned domains call for another order.
Search::Outcome Search::outcome() {
  if (newOrder_) {
    newOrder_ = false;
    return Outcome::NewOrder;
  }
  listener_.matchCount += runCounted_;
  return Outcome::Finished;
}

// Compiled twice (see countBits).
void Search::runLists(bool countOnly) {
  if (popcount_) return runListsWithPopcnt(countOnly);
  runListsLoop<false>(countOnly);
}

void Search::runListsWithPopcnt(bool countOnly) { runListsLoop<true>(countOnly); }

template <bool kPopcnt>
QUARN_INLINE_STEP void Search::runListsLoop(bool countOnly) {
  std::int64_t counted = runCounted_;
  int state = runState_;
  // When only counting, the states from here on are counted at once.
  int countedFrom = runCountedFrom_;
  if (!started_) {
    started_ = true;
    countedFrom = countOnly ? firstCountedAtOnce() : n_;
    enter(0);
  }
  // The grouped states come before the tail (see countGroupsAt).
  const int groupedFrom = groupedFrom_;
  int tailFrom = n_ - tailLength_;
  while (true) {
    if (state >= countedFrom && (state >= tailFrom || countGroupsAt(state, counted))) {
      if (state == 0) countedBeforeRoot_ = counted;
      // Every accepted candidate of the last state is one match.
      if (state == n_ - 1) {
        counted += scanCandidates<true, kPopcnt>(state);
      } else if (state >= tailFrom) {
        if (__builtin_add_overflow(counted, countTail(), &counted)) throw countOverflow();
        // A free tail may have handed its count back to the pair.
        tailFrom = n_ - tailLength_;
        countedFrom = firstCountedAtOnce();
      }
      if (!stepBack(state)) break;
      continue;
    }
    const int candidate = scanCandidates<false>(state);
    if (candidate < 0) {
      if (state >= groupedFrom && enumerating_[state] == 1) enumerating_[state] = 0;
      if (state == freeTailAgainAt_) {
        weighFreeTailAgain();
        tailFrom = n_ - tailLength_;
        countedFrom = firstCountedAtOnce();
      }
      if (!stepBack(state)) break;
      continue;
    }
    assignment_[state] = candidate;
    if (state == 0) countedBeforeRoot_ = counted;
    if (state == n_ - 1) {
      // The last state's node is never marked in use: the loop moves straight
      // on to that state's next candidate.
      report(countOnly, counted);
      continue;
    }
    inUse_[candidate] = 1;
    enter(++state);
    // The candidates the state will look at, at most.
    steps_ += 1 + frames_[state].end - frames_[state].position;
    if (steps_ >= sliceAt_ && !slice(state)) break;
  }
  runCounted_ = counted;
  runState_ = state;
  runCountedFrom_ = countedFrom;
}

double Search::firstStateShareDone() const {
  // No earlier state bounds the first: its candidates start at the front
  // of its list, in dense mode at node 0.
  const Frame& frame = frames_[0];
  if (frame.end <= 0) return 1.0;
  if (denseMode_ || domainRow(0) == domains_.row(nodeOfState_[0]))
    return std::min(1.0, std::max(0.0, (frame.position + 0.5) / frame.end));
  // Over the candidates its row keeps: those it skips go by at once.
  const std::uint64_t* row = domainRow(0);
  int before = 0;
  int kept = 0;
  for (int i = 0; i < frame.end; ++i) {
    const int taken = static_cast<int>((row[frame.list[i] >> 6] >> (frame.list[i] & 63)) & 1u);
    kept += taken;
    if (i < frame.position) before += taken;
  }
  if (kept == 0) return 1.0;
  return std::min(1.0, (before + 0.5) / kept);
}

bool Search::pruneSlice(int state) {
  // The pruning's credit grows with the steps taken; an examination that
  // ran over it is paid for by the slices after.
  pruneCredit_ += kChecksPerStep * static_cast<double>(steps_ - lastSlice_);
  lastSlice_ = steps_;
  pruneAt_ = steps_ + kStepsPerSlice;
  if (pruneCredit_ <= 0) return true;
  if (pruneHeldUntil_ < 0) {
    const double done = firstStateShareDone();
    pruneHeldUntil_ = 0;
    if (done > kHeldShare) {
      const double expectedRemaining = static_cast<double>(steps_) * (1.0 / done - 1.0);
      pruneHeldUntil_ = steps_ + static_cast<std::int64_t>(kHeldPace * expectedRemaining);
    }
  }
  if (steps_ < pruneHeldUntil_) return true;
  std::int64_t work = 0;
  const bool done = domains_.prune(true, static_cast<std::int64_t>(pruneCredit_), &work);
  pruneCredit_ -= static_cast<double>(work);
  if (done) pruneAt_ = INT64_MAX;
  if (domains_.anyEmpty()) return false;
  if (done) {
    // The order depends on the domains' sizes alone.
    bool resized = false;
    for (int v = 0; v < n_ && !resized; ++v) resized = domains_.size(v) != orderSizes_[v];
    if (resized) {
      // This search keeps its order either way; the caller weighs a new
      // search in the other (see TovraSolver::match).
      const std::vector<int> order = nodeOfState_;
      chooseOrder();
      newOrder_ = nodeOfState_ != order;
      newOrderSameFirst_ = nodeOfState_[0] == order[0];
      nodeOfState_ = order;
      for (int s = 0; s < n_; ++s) stateOfNode_[nodeOfState_[s]] = s;
    }
  }
  findPlaces(state);
  return !newOrder_;
}

// The rows shrink where they are and every test reads them; the member
// lists are compacted, so the states walking them (every state up to
// `state` without placed neighbours) find their place again. In dense
// mode, the states that take their candidates from a domain row lose the
// pruned ones they had still to try.
void Search::findPlaces(int state) {
  if (denseMode_) {
    for (int s = 0; s <= state && s < n_; ++s) {
      DenseState& dense = denseStates_[s];
      for (int w = 0; w < domainWords_; ++w) dense.left[w] &= dense.own[w];
      if (domainWords_ <= kMostDenseWords) dense.leftWords = wordsNotEmpty(dense.left, domainWords_);
    }
    return;
  }
  for (int s = 0; s <= state && s < n_; ++s) {
    if (requirementOffsets_[s] != requirementOffsets_[s + 1]) continue;
    Frame& frame = frames_[s];
    int low;
    int high;
    symmetryRange(s, low, high);
    // Its current node; `state` has none yet and starts above its bound.
    const int at = s < state ? assignment_[s] : low;
    // The list may have moved as well: a node that shared another's list
    // has its own copy once either is pruned.
    frame.list = domainMembers(s);
    frame.position = firstAbove(frame.list, domainSize(s), at) - 1;
    frame.end = firstNotBelow(frame.list, domainSize(s), high, referenceCount_);
  }
}

void Search::runDense(bool countOnly) {
  switch (domainWords_) {
    case 1: return runDenseRows<1>(countOnly);
    case 2: return runDenseRows<2>(countOnly);
    case 3: return runDenseRows<3>(countOnly);
    case 4: return runDenseRows<4>(countOnly);
    case 5: return runDenseRows<5>(countOnly);
    case 6: return runDenseRows<6>(countOnly);
    case 7: return runDenseRows<7>(countOnly);
    case 8: return runDenseRows<8>(countOnly);
    default: return runDenseRows<0>(countOnly);
  }
}

template <int kWords>
QUARN_OUT_OF_LINE void Search::runDenseRows(bool countOnly) {
#if QUARN_HAVE_WIDE_ROWS
  if constexpr (kWords >= 4) {
    if (ReferenceIndex::narrowsFourWords()) return runDenseWide<kWords>(countOnly);
  }
#endif
  runDenseLoop<kWords, false>(countOnly);
}

#if QUARN_HAVE_WIDE_ROWS
template <int kWords>
QUARN_WITH_WIDE_ROWS void Search::runDenseWide(bool countOnly) {
  runDenseLoop<kWords, true>(countOnly);
}
#endif

template <int kWords, bool kWide>
QUARN_INLINE_STEP void Search::runDenseLoop(bool countOnly) {
  std::int64_t counted = runCounted_;
  int state = runState_;
  if (!started_) {
    started_ = true;
    enterDense<kWords>(0, countOnly, counted);
  }
  while (true) {
    const int candidate = nextDense<kWords, kWide>(state);
    if (candidate < 0) {
      if (!stepBack(state)) break;
      continue;
    }
    assignment_[state] = candidate;
    if (state == 0) countedBeforeRoot_ = counted;
    if (state == n_ - 1) {
      report(countOnly, counted);
      continue;
    }
    // nextDense has marked the candidate in use while propagating.
    enterDense<kWords>(++state, countOnly, counted);
    // A placement narrows the rows of up to every later state.
    steps_ += n_ - state;
    if (steps_ >= sliceAt_ && !slice(state)) break;
  }
  runCounted_ = counted;
  runState_ = state;
}

// Sets the symmetry range of `state` and the candidates it has to try.
// When only counting, the last state's free candidates, the last two
// states' pairs, or a free tail's tuples, are counted at once and the
// state is left exhausted.
template <int kWords>
QUARN_INLINE_STEP void Search::enterDense(int state, bool countOnly, std::int64_t& counted) {
  const int words = kWords > 0 ? kWords : domainWords_;
  Frame& frame = frames_[state];
  DenseState& dense = denseStates_[state];
  int low = -1;
  int high = referenceCount_;
  if (dense.bounded) symmetryRange(state, low, high);
  frame.position = low;
  frame.end = high;
  // A state counted at once is left exhausted. Its candidates left are
  // none already: a state starts with none and is left only with none.
  if (countOnly && low + 1 < high && state >= denseCountedFrom_) {
    // One test for the two: where groups are counted, the free tail comes
    // after their first state, and is placed one by one if they are not.
    if (state == denseTailOrGroups_) {
      std::int64_t atOnce = 0;
      bool taken = true;
      if (state != groupedFrom_)
        atOnce = countDenseTail(low, high);
      else
        taken = !denseGroupsOff_ && countDenseGroups(atOnce);
      if (taken) {
        if (__builtin_add_overflow(counted, atOnce, &counted)) throw countOverflow();
        frame.position = high;
        return;
      }
    }
    if (state == n_ - 2 && densePair_ != DensePair::None) {
      // Unset nodes are below every node: the last's bound above this state
      // lets every candidate through, and countDensePair orders the pairs.
      assignment_[state] = -1;
      if (__builtin_add_overflow(counted, countDensePair(low, high), &counted)) throw countOverflow();
      frame.position = high;
      return;
    }
    if (state == n_ - 1 && !dense.labelled) {
      counted += countFreeInRange(dense.own, inUseBits_.data(), low + 1, high - 1);
      frame.position = high;
      return;
    }
  }
  std::uint64_t* left = dense.left;
  const std::uint64_t* own = dense.own;
  const std::uint64_t* inUse = inUseBits_.data();
  if (!dense.bounded) {
    for (int w = 0; w < words; ++w) left[w] = own[w] & ~inUse[w];
  } else {
    for (int w = 0; w < words; ++w) left[w] = own[w] & ~inUse[w] & rangeMask(w, low, high);
  }
  if (kWords > 0) dense.leftWords = wordsNotEmpty(left, kWords);
}

// The placements of the last two states given the earlier ones, when no
// edge labels are tested: the free candidates P of the one before (in its
// range (low, high)) and F of the last, in pairs of distinct nodes
// (|P| |F| - |P and F|) or, when a condition puts the last above the one
// before, in pairs ordered so. A candidate of the one before that would
// take the last's only free node is one with no pair, so every pair is a
// match. When the two share an edge, each candidate of P pairs with the
// nodes of F adjacent to it.
QUARN_INLINE_STEP std::int64_t Search::countDensePair(int low, int high) {
  const int last = n_ - 1;
  // The last's range from the states before the pair; the one before it
  // is unset (see enterDense) and bounds nothing.
  int lastLow = -1;
  int lastHigh = referenceCount_;
  if (frames_[last].bounded) symmetryRange(last, lastLow, lastHigh);
  if (lastLow + 1 >= lastHigh) return 0;
  const bool lastRanged = lastLow >= 0 || lastHigh < referenceCount_;
  DensePairRows& rows = densePairRows_;
  rows.low = low;
  rows.high = high;
  rows.lastLow = lastLow;
  rows.lastHigh = lastHigh;
  rows.ranged = low >= 0 || high < referenceCount_ || lastRanged;
  rows.pendantCounts = densePairPendant_ && !lastRanged ? pendantCounts_.data() : nullptr;
  return densePairCounter_(rows);
}

void Search::countPendantNeighbours() {
  const std::uint64_t* lastRow = densePairLastRow_;
  const int words = domainWords_;
  pendantCounts_.resize(static_cast<std::size_t>(referenceCount_));
  for (int node = 0; node < referenceCount_; ++node) {
    const std::uint64_t* row = denseRows_ + static_cast<std::size_t>(node) * words;
    int count = 0;
    for (int w = 0; w < words; ++w) count += __builtin_popcountll(row[w] & lastRow[w]);
    // A self-loop puts the node in its own row; it cannot take both states.
    count -= static_cast<int>((row[node >> 6] & lastRow[node >> 6]) >> (node & 63) & 1u);
    pendantCounts_[node] = count;
  }
}

// The next candidate of `state` that is free, in range, passes its label
// tests and leaves every later state a candidate. The word holding it is
// found without a branch per word: which word the next candidate lies in
// is a toss-up that cost a misprediction per word passed.
template <int kWords, bool kWide>
QUARN_INLINE_STEP int Search::nextDense(int state) {
  const int words = kWords > 0 ? kWords : domainWords_;
  DenseState& dense = denseStates_[state];
  std::uint64_t* left = dense.left;
  unsigned& leftWords = dense.leftWords;
  while (true) {
    int w = 0;
    if (kWords > 0) {
      if (leftWords == 0) break;
      w = __builtin_ctz(leftWords);
    } else {
      while (w < words && left[w] == 0) ++w;
      if (w == words) break;
    }
    const int candidate = (w << 6) + __builtin_ctzll(left[w]);
    left[w] &= left[w] - 1;
    if (kWords > 0) leftWords &= ~(static_cast<unsigned>(left[w] == 0) << w);
    bool ok = true;
    if (dense.labelled)
      for (int r = requirementOffsets_[state]; r < requirementOffsets_[state + 1] && ok; ++r)
        if (requirements_[r].acceptance >= 0) ok = satisfies(requirements_[r], candidate);
    if (ok && state < n_ - 1) ok = propagate<kWords, kWide>(dense, candidate);
    if (ok) {
      frames_[state].position = candidate;
      return candidate;
    }
  }
  Frame& frame = frames_[state];
  frame.position = frame.end;
  return -1;
}

#if QUARN_HAVE_WIDE_ROWS
// The first four words of each row in one step, the rest word by word, and
// every row narrowed before the one test: stopping at the first empty row
// saved less than the mispredicted guess of where it would come cost
// (d150-p30-unl/random20-s1: 74 ms so, 67 ms without; 75 ms on two words
// at a time). The nodes in use are read word by word: the candidate's mark
// was just written to one of those words, and a read of four at once would
// wait for that write to land. Rows of five words: 1.06 s against 1.23 s
// on a 300-node reference of density 0.3 with a random pattern of 20 nodes
// that does not occur; eight words taken as two vectors, the five padded
// to eight, came to 1.16 s.
template <int kWords>
QUARN_INLINE_STEP bool Search::propagateWide(const DenseState& dense, int candidate) {
  static_assert(kWords >= 4 && kWords <= 8, "the first four words are a vector, up to four more words apart");
  constexpr int kRest = kWords - 4;
  const int candidateWord = candidate >> 6;
  const std::uint64_t candidateBit = std::uint64_t{1} << (candidate & 63);
  inUseBits_[candidateWord] |= candidateBit;
  const std::uint64_t* inUse = inUseBits_.data();
  std::uint64_t words[4] = {inUse[0], inUse[1], inUse[2], inUse[3]};
  // Kept apart, or the compiler reads them as one.
  asm("" : "+r"(words[0]), "+r"(words[1]), "+r"(words[2]), "+r"(words[3]));
  const WideRow used = {words[0], words[1], words[2], words[3]};
  const std::uint64_t* row = denseRows_ + static_cast<std::size_t>(candidate) * kWords;
  WideRow neighbours;
  std::memcpy(&neighbours, row, sizeof neighbours);
  const WideRow freeNeighbours = neighbours & ~used;
  std::uint64_t restNeighbours[kRest > 0 ? kRest : 1] = {};
  std::uint64_t restFree[kRest > 0 ? kRest : 1] = {};
  for (int w = 0; w < kRest; ++w) {
    restNeighbours[w] = row[4 + w];
    restFree[w] = restNeighbours[w] & ~inUse[4 + w];
  }
  int empty = 0;
  for (const NarrowedRow* narrowed = dense.narrowedBegin; narrowed != dense.narrowedEnd; ++narrowed) {
    // Everything read before anything is written: the compiler cannot
    // tell the rows written from the row pointers.
    const std::uint64_t* fromRow = narrowed->from;
    std::uint64_t* toRow = narrowed->to;
    WideRow from;
    std::memcpy(&from, fromRow, sizeof from);
    std::uint64_t restFrom[kRest > 0 ? kRest : 1];
    for (int w = 0; w < kRest; ++w) restFrom[w] = fromRow[4 + w];
    const WideRow to = from & neighbours;
    std::memcpy(toRow, &to, sizeof to);
    std::uint64_t restCommon = 0;
    for (int w = 0; w < kRest; ++w) {
      toRow[4 + w] = restFrom[w] & restNeighbours[w];
      restCommon |= restFrom[w] & restFree[w];
    }
    if constexpr (kRest == 0)
      markWhenNoneInBoth(empty, 1, from, freeNeighbours);
    else  // where the first four words keep no free node, the rest decides
      markWhenNoneInBoth(empty, empty | static_cast<int>(restCommon == 0), from, freeNeighbours);
  }
  if (!empty) {
    // As below: a row not narrowed fails only if the candidate was its last free node.
    const WideRow unused = ~used;
    for (const std::uint64_t* const* other = dense.otherBegin; other != dense.otherEnd && !empty; ++other) {
      const std::uint64_t* from = *other;
      if (!(from[candidateWord] & candidateBit)) continue;
      WideRow part;
      std::memcpy(&part, from, sizeof part);
      std::uint64_t restFreeLeft = 0;
      for (int w = 0; w < kRest; ++w) restFreeLeft |= from[4 + w] & ~inUse[4 + w];
      empty = noneInBoth(part, unused) & static_cast<int>(restFreeLeft == 0);
    }
    if (!empty) return true;
  }
  inUseBits_[candidateWord] &= ~candidateBit;
  return false;
}
#endif

// Narrows the candidates of every later state for `candidate` placed at
// the state of `dense`, marking it in use. Fails (and unmarks it) when a
// later state is left without a free candidate.
template <int kWords, bool kWide>
QUARN_INLINE_STEP bool Search::propagate(const DenseState& dense, int candidate) {
  // A word count known when compiling keeps the rows in registers.
  const int words = kWords > 0 ? kWords : domainWords_;
#if QUARN_HAVE_WIDE_ROWS
  if constexpr (kWide) return propagateWide<kWords>(dense, candidate);
#endif
  const int candidateWord = candidate >> 6;
  const std::uint64_t candidateBit = std::uint64_t{1} << (candidate & 63);
  inUseBits_[candidateWord] |= candidateBit;
  const std::uint64_t* inUse = inUseBits_.data();
  // A matrix row is as long as a domain's: both cover every reference node.
  const std::uint64_t* row = denseRows_ + static_cast<std::size_t>(candidate) * static_cast<std::size_t>(words);
  // The candidate's row and its free part, read once: the rows written
  // below could alias them as far as the compiler knows.
  std::uint64_t rowCopy[kWords > 0 ? kWords : 1];
  std::uint64_t freeCopy[kWords > 0 ? kWords : 1];
  std::uint64_t unusedCopy[kWords > 0 ? kWords : 1];
  const std::uint64_t* neighbours = row;
  std::uint64_t* freeNeighbours = freeNeighbours_.data();
  const std::uint64_t* unused = nullptr;
  if (kWords > 0) {
    for (int w = 0; w < words; ++w) {
      rowCopy[w] = row[w];
      unusedCopy[w] = ~inUse[w];
    }
    neighbours = rowCopy;
    freeNeighbours = freeCopy;
    unused = unusedCopy;
  }
  for (int w = 0; w < words; ++w) freeNeighbours[w] = row[w] & ~inUse[w];
  // The pattern neighbours first: they are the ones a placement can leave
  // without candidates, and a failure found early saves the rest.
  const NarrowedRow* narrowed = dense.narrowedBegin;
  const NarrowedRow* narrowedEnd = dense.narrowedEnd;
#if defined(__SSE2__)
  if constexpr (kWords >= 2) {
    // Two words at a time: the narrowing is most of a dense search.
    constexpr int kPairs = kWords / 2;
    __m128i neighbourPairs[kPairs];
    __m128i freePairs[kPairs];
    for (int i = 0; i < kPairs; ++i) {
      neighbourPairs[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowCopy + 2 * i));
      freePairs[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(freeCopy + 2 * i));
    }
    for (; narrowed != narrowedEnd; ++narrowed) {
      const std::uint64_t* from = narrowed->from;
      std::uint64_t* to = narrowed->to;
      __m128i any = _mm_setzero_si128();
      for (int i = 0; i < kPairs; ++i) {
        const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i), _mm_and_si128(pair, neighbourPairs[i]));
        any = _mm_or_si128(any, _mm_and_si128(pair, freePairs[i]));
      }
      if (kWords % 2 == 1) {
        to[kWords - 1] = from[kWords - 1] & rowCopy[kWords - 1];
        any = _mm_or_si128(any, _mm_cvtsi64_si128(static_cast<long long>(from[kWords - 1] & freeCopy[kWords - 1])));
      }
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xffff) {
        inUseBits_[candidateWord] &= ~candidateBit;
        return false;
      }
    }
  } else
#endif
  {
    for (; narrowed != narrowedEnd; ++narrowed) {
      const std::uint64_t* from = narrowed->from;
      std::uint64_t* to = narrowed->to;
      std::uint64_t any = 0;
      for (int w = 0; w < words; ++w) {
        to[w] = from[w] & neighbours[w];
        any |= from[w] & freeNeighbours[w];
      }
      if (any == 0) {
        inUseBits_[candidateWord] &= ~candidateBit;
        return false;
      }
    }
  }
  // The others keep their rows and lose at most the candidate itself, which
  // matters only when it was theirs: they had a free candidate before it was
  // placed.
  const std::uint64_t* const* other = dense.otherBegin;
  const std::uint64_t* const* otherEnd = dense.otherEnd;
  for (; other != otherEnd; ++other) {
    const std::uint64_t* from = *other;
    if (!(from[candidateWord] & candidateBit)) continue;
    std::uint64_t any = 0;
    if (kWords > 0)
      for (int w = 0; w < words; ++w) any |= from[w] & unused[w];
    else
      for (int w = 0; w < words; ++w) any |= from[w] & ~inUse[w];
    if (any == 0) {
      inUseBits_[candidateWord] &= ~candidateBit;
      return false;
    }
  }
  return true;
}

}  // namespace

void TovraSolver::match() {
  listener->matchCount = 0;
  if (machine->stateCount == 0) {
    // The empty pattern occurs once: the empty placement.
    listener->match(0, machine->nodeOfState, machine->nodeOfState);
    return;
  }
  const ReferenceIndex index(*reference);
  CandidateDomains domains(*pattern, *reference, index, true);
  if (domains.anyEmpty()) return;
  // When only counting, the search may start before the domains are
  // pruned (see Search::run). Pruning keeps every match the search would
  // find, except through a pattern self-loop, which the search does not
  // test but pruning does: then the domains are pruned first, as the count
  // is defined. So they are for a listener that sees each match; and a
  // node left without candidates then leaves nothing to search, not even
  // the pattern's symmetries to find.
  bool selfLoop = false;
  for (int node = 0; node < pattern->nodeCount; ++node) selfLoop |= pattern->outEdges[node].contains(node);
  const bool countsOnly = typeid(*listener) == typeid(EmptyMatchListener);
  const bool pruneAlongside = countsOnly && !selfLoop;
  if (!pruneAlongside) {
    domains.prune(true);
    if (domains.anyEmpty()) return;
  }
  // A listener that sees the matches sees those the conditions by node id
  // keep; one that merely counts lets the search choose its own.
  SymmetryConditions byId;
  if (!countsOnly) byId = computeSymmetryConditions(*pattern);
  Search search(*this, index, domains, countsOnly ? nullptr : &byId, pruneAlongside);
  if (search.run() != Search::Outcome::NewOrder) return;
  // The pruning is done and calls for another order. A new search in that
  // order takes the matches that map this search's first node at or above
  // its current candidate, and this one's count stands for those below;
  // unless the new order starts at the same node and this one counts more
  // last states at once, which the domains' sizes that chose the new order
  // do not weigh: as a free tail of three or more, or as a run of grouped
  // leaves three times as long (see chooseGroups). Keeping the order was
  // then 1.3 to 5.7 times faster for a free tail (sf2k-l8/walk32: a tail of
  // 4 against a pair), and 47 times for grouped leaves that the new order
  // placed among other nodes (sp5k-d4-l2/bfs32-s203: 23 states against a
  // pair); but 3.8 times slower for 10 grouped states against a free tail
  // of 5 (grid100-l2/walk64). Taking the new one was 4 to 11 times faster
  // where its tail was as long or longer (sf2k-l16/bfs32,
  // grid100-l2/walk64), 2.7 and 7.9 times where this one's tail was a
  // chain (sp10k-d8-l3/bfs16, 4 against a pair; sp10k-d6-l2/bfs16, 3
  // against 3 free), and 5.8 times where it starts at another node whose
  // domain the pruning left tiny (sf5k-l8/bfs32). Estimates of either
  // search's progress picked wrongly both ways. This search goes on then,
  // its domains cut alike.
  int node;
  int candidate;
  search.stoppedAt(node, candidate);
  domains.keepFrom(node, candidate);
  if (domains.anyEmpty()) {
    search.keepCounted();
    return;
  }
  // The new search takes the matches the stopped one did not count: the
  // same conditions must select them.
  Search next(*this, index, domains, &search.keptConditions(), false);
  if (search.newOrderSameFirst() && (search.hasLongerFreeTail(next) || search.hasLongerGroups(next))) {
    search.domainsCut();
    search.run();
    return;
  }
  search.keepCounted();
  next.run();
}

}  // namespace quarn

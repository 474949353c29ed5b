#include "search/reference_index.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "search/label_interner.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define QUARN_HAVE_MMAP 1
#else
#define QUARN_HAVE_MMAP 0
#endif

namespace quarn {

namespace {

int findIn(const ReferenceIndex::Span& span, int id) {
  const int* end = span.ids + span.size;
  const int* at = std::lower_bound(span.ids, end, id);
  return (at != end && *at == id) ? span.labelSets[at - span.ids] : -1;
}

std::atomic<bool> wideRowsAllowed{true};
std::atomic<bool> popcountAllowed{true};

}  // namespace

bool ReferenceIndex::processorHasWideRows() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
  }();
  return supported;
#else
  return false;
#endif
}

bool ReferenceIndex::narrowsFourWords() {
  return processorHasWideRows() && wideRowsAllowed.load(std::memory_order_relaxed);
}

void ReferenceIndex::allowWideRows(bool allowed) { wideRowsAllowed.store(allowed, std::memory_order_relaxed); }

bool ReferenceIndex::processorHasPopcount() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // Asked first among the static initialisers, hence the initialisation.
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt");
  }();
  return supported;
#else
  return false;
#endif
}

bool ReferenceIndex::countsWithPopcount() {
  return processorHasPopcount() && popcountAllowed.load(std::memory_order_relaxed);
}

void ReferenceIndex::allowPopcount(bool allowed) { popcountAllowed.store(allowed, std::memory_order_relaxed); }

ReferenceIndex::ReferenceIndex(const Graph& reference)
    : nodeCount_(reference.nodeCount), symmetric_(!reference.directed) {
  // One pass over each direction's maps finds where every list starts,
  // the longest, and whether the lists lie one after another in one block,
  // as a read leaves them; lists that lie apart are copied together.
  struct Located {
    int entries = 0;
    int longest = 0;
    const AdjacencyMap::Block* block = nullptr;  // the one every list lies in, if any
    std::size_t base = 0;  // where in that block the first list starts
  };
  auto locate = [&](const std::vector<AdjacencyMap>& maps, Lists& lists) {
    lists.maps = &maps;
    lists.offsets.reset(new int[static_cast<std::size_t>(nodeCount_) + 1]);
    int* offsets = lists.offsets.get();
    const AdjacencyMap* map = maps.data();
    // A local: the stores into the offsets could change a member as far as
    // the compiler knows.
    const int nodes = nodeCount_;
    // The block of the first list with entries, and where that list starts.
    int v = 0;
    while (v < nodes && map[v].empty()) offsets[v++] = 0;
    const AdjacencyMap::Block* block = v < nodes ? map[v].block() : nullptr;
    const std::size_t base = v < nodes ? map[v].blockStart() : 0;
    bool oneBlock = true;
    int longest = 0;
    int offset = 0;
    // Without a branch on empty lists, which lie in no block.
    for (; v < nodes; ++v) {
      offsets[v] = offset;
      const int size = static_cast<int>(map[v].size());
      const int empty = size == 0;
      const int sameBlock = map[v].block() == block;
      const int inPlace = map[v].blockStart() == base + static_cast<std::size_t>(offset);
      oneBlock &= (empty | (sameBlock & inPlace)) != 0;
      offset += size;
      longest = std::max(longest, size);
    }
    offsets[nodeCount_] = offset;
    if (oneBlock) {
      lists.keys = block != nullptr ? block->keys.data() + base : nullptr;
    } else {
      block = nullptr;
      lists.ownKeys.resize(static_cast<std::size_t>(offset));
      int* copy = lists.ownKeys.data();
      for (int v = 0; v < nodeCount_; ++v) {
        const int* from = maps[v].keyData();
        const int size = offsets[v + 1] - offsets[v];
        // Lists are short: a loop beats a call to copy them.
        for (int i = 0; i < size; ++i) copy[i] = from[i];
        copy += size;
      }
      lists.keys = lists.ownKeys.data();
    }
    return Located{offset, longest, block, base};
  };
  const Located out = locate(reference.outEdges, out_);
  successorEntries_ = out.entries;
  maxOutDegree_ = out.longest;
  Located in;
  if (!symmetric_) {
    in = locate(reference.inEdges, in_);
    maxInDegree_ = in.longest;
  }
  // Whether every entry has the same label set of at most one label: most
  // references give every edge the same set, often the empty one, and then
  // every entry has label set id 0. The predecessor maps hold the same
  // edges, so the successors decide: from the sets their block names, or,
  // for a graph not read from a file, from the maps' entries.
  const std::vector<LabelSet>* named = out.block != nullptr ? out.block->valueSets.get() : nullptr;
  bool shared = false;
  int sharedCount = 0;
  int sharedLabel = 0;
  if (named != nullptr) {
    // Lists of different texts may name equal sets.
    shared = !named->empty() && named->front().size() <= 1;
    for (const LabelSet& labels : *named) shared &= labels == named->front();
    if (shared) {
      sharedCount = static_cast<int>(named->front().size());
      sharedLabel = sharedCount == 1 ? *named->front().begin() : 0;
    }
  } else {
    int firstCount = -2;  // the first list's set's size, -1 for a mix
    bool mixed = false;
    for (const AdjacencyMap& map : reference.outEdges) {
      if (map.empty()) continue;
      int count;
      int label;
      if (!map.sharesSmallLabelSet(count, label)) count = -1;
      if (firstCount == -2) {
        firstCount = count;
        sharedLabel = label;
      }
      const int otherCount = count != firstCount;
      const int otherLabel = label != sharedLabel;
      mixed |= (otherCount | otherLabel) != 0;
    }
    shared = !mixed && firstCount >= 0;  // not without edges: nothing to share
    sharedCount = firstCount;
  }
  if (shared) {
    labelSets_.push_back(sharedCount == 1 ? std::vector<int>{sharedLabel} : std::vector<int>{});
    sharedLabelIds_.assign(static_cast<std::size_t>(std::max(maxOutDegree_, maxInDegree_)), 0);
    for (Lists* lists : {&out_, &in_}) {
      lists->labelBase = sharedLabelIds_.data();
      lists->labelMask = 0;
    }
  } else {
    // The sets get their ids in the order first met. Where the block that
    // every list lies in names its sets, they are met first, in its order,
    // and the entries later, node by node as they are asked for; a
    // directed graph's predecessor lists lie in a block of their own with
    // the same sets.
    const bool late = named != nullptr && (symmetric_ || (in.block != nullptr && in.block->valueSets != nullptr));
    // Where the block also numbers each entry's set by its place among the
    // named ones, and those places are the ids, its numbers serve as they
    // stand: no entry's set is looked up at all.
    bool placesAreIds = late;
    if (late)
      for (std::size_t place = 0; place < named->size(); ++place)
        placesAreIds &= interner_.idOf((*named)[place]) == static_cast<int>(place);
    auto intern = [&](const std::vector<AdjacencyMap>& maps, Lists& lists, const Located& located) {
      if (placesAreIds && located.block != nullptr &&
          located.block->valueIds.size() == located.block->values.size()) {
        lists.labelBase = located.block->valueIds.data() + located.base;
        return;
      }
      const int entries = lists.offsets[nodeCount_];
      lists.labelIds.reset(new int[static_cast<std::size_t>(entries)]);
      lists.labelBase = lists.labelIds.get();
      if (late) {
        lists.unlabelled.assign(static_cast<std::size_t>(nodeCount_), 1);
        return;
      }
      int* ids = lists.labelIds.get();
      for (const AdjacencyMap& map : maps) {
        const LabelSet* sets = map.valueData();
        const std::size_t size = map.size();
        for (std::size_t i = 0; i < size; ++i) ids[i] = interner_.idOf(sets[i]);
        ids += size;
      }
    };
    intern(reference.outEdges, out_, out);
    if (!symmetric_) intern(reference.inEdges, in_, in);
    labelSets_ = interner_.sets();
  }
  if (nodeCount_ > 0 && nodeCount_ <= kMatrixLimit) {
    const int words = rowWordsFor(nodeCount_);
    matrix_.allocate(static_cast<std::size_t>(nodeCount_) * words * sizeof(std::uint64_t));
    rowWords_ = words;
    rowFilled_.assign(static_cast<std::size_t>(nodeCount_), 0);
  }
}

// Below this a block comes from calloc: clearing it costs less than the
// system call.
constexpr std::size_t kMappedBlockBytes = std::size_t{1} << 18;

void ReferenceIndex::ZeroBlock::allocate(std::size_t size) {
  bytes = size;
#if QUARN_HAVE_MMAP
  if (size >= kMappedBlockBytes) {
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    words = static_cast<std::uint64_t*>(block);
    mapped = true;
    return;
  }
#endif
  words = static_cast<std::uint64_t*>(std::calloc(size, 1));
  if (words == nullptr) throw std::bad_alloc();
}

ReferenceIndex::ZeroBlock::~ZeroBlock() {
  if (words == nullptr) return;
#if QUARN_HAVE_MMAP
  if (mapped) {
    munmap(words, bytes);
    return;
  }
#endif
  std::free(words);
}

const std::uint64_t* ReferenceIndex::filledRows() const {
  for (int node = 0; node < nodeCount_; ++node) row(node);
  return matrix_.words;
}

void ReferenceIndex::fillRow(int node, std::uint64_t* bits) const {
  const Span list = successors(node);
  for (int i = 0; i < list.size; ++i) bits[list.ids[i] >> 6] |= std::uint64_t{1} << (list.ids[i] & 63);
  rowFilled_[node] = 1;
}

ReferenceIndex::Span ReferenceIndex::fillLabels(const Lists& lists, int node) const {
  const Span list = span(lists, node);
  const LabelSet* sets = (*lists.maps)[node].valueData();
  int* ids = lists.labelIds.get() + lists.offsets[node];
  for (int i = 0; i < list.size; ++i) ids[i] = interner_.idOf(sets[i]);
  // Every set was known when the ids were given out: one that was not
  // would have no acceptance computed for it.
  if (interner_.size() != labelSets_.size()) throw std::logic_error("an edge label set missing from its block's sets");
  lists.unlabelled[node] = 0;
  return list;
}

void ReferenceIndex::fillAllLabels() const {
  for (const Lists* lists : {&out_, &in_}) {
    if (lists->unlabelled.empty()) continue;
    for (int v = 0; v < nodeCount_; ++v)
      if (lists->unlabelled[v]) fillLabels(*lists, v);
    lists->unlabelled.clear();
  }
}

int ReferenceIndex::edgeLabelSet(int source, int target) const {
  const int outSize = successors(source).size;
  const int inSize = predecessors(target).size;
  return outSize <= inSize ? findIn(labelledSuccessors(source), target) : findIn(labelledPredecessors(target), source);
}

int addAcceptance(const ReferenceIndex& index, std::vector<int> labels, std::vector<LabelAcceptance>& table) {
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  if (labels.empty()) return -1;
  LabelAcceptance acceptance;
  const int count = index.labelSetCount();
  acceptance.bits.assign(static_cast<std::size_t>(count + 63) / 64, 0);
  for (int id = 0; id < count; ++id) {
    const std::vector<int>& have = index.labelSet(id);
    if (std::includes(have.begin(), have.end(), labels.begin(), labels.end()))
      acceptance.bits[static_cast<std::size_t>(id) >> 6] |= std::uint64_t{1} << (id & 63);
    else
      acceptance.everyEdge = false;
  }
  if (acceptance.everyEdge) return -1;
  table.push_back(std::move(acceptance));
  return static_cast<int>(table.size()) - 1;
}

}  // namespace quarn

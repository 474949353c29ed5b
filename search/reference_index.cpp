#include "search/reference_index.h"

#include <algorithm>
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

}  // namespace

ReferenceIndex::ReferenceIndex(const Graph& reference)
    : nodeCount_(reference.nodeCount), symmetric_(!reference.directed) {
  // One pass over each direction's maps finds where every list starts,
  // whether the lists lie one after another in one array, the longest, and
  // from the maps' own summaries, without their entries being read,
  // whether every entry has the same label set of at most one label: most
  // references give every edge the same set, often the empty one, and then
  // every entry has label set id 0. The predecessor maps hold the same
  // edges, so the successors decide.
  int sharedCount = -1;  // the first list's set's size, -1 for a mix
  int sharedLabel = 0;
  bool shared = true;
  struct Located {
    int entries = 0;
    int longest = 0;
  };
  auto locate = [&](const std::vector<AdjacencyMap>& maps, Lists& lists, bool summarise) {
    lists.maps = &maps;
    lists.offsets.resize(static_cast<std::size_t>(nodeCount_) + 1);
    int* offsets = lists.offsets.data();
    std::uintptr_t keys = 0;  // as a number: lists in arrays of their own are not part of one
    bool apart = false;
    bool mixed = false;
    int firstCount = -2;
    int firstLabel = 0;
    int longest = 0;
    int offset = 0;
    for (int v = 0; v < nodeCount_; ++v) {
      const AdjacencyMap& map = maps[v];
      offsets[v] = offset;
      const int size = static_cast<int>(map.size());
      if (size == 0) continue;
      const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(map.keyData());
      if (keys == 0) keys = at;
      apart |= at != keys + static_cast<std::uintptr_t>(offset) * sizeof(int);
      offset += size;
      longest = std::max(longest, size);
      if (summarise) {
        int count;
        int label;
        if (!map.sharesSmallLabelSet(count, label)) count = -1;
        if (firstCount == -2) {
          firstCount = count;
          firstLabel = label;
        }
        mixed |= (count != firstCount) | (label != firstLabel);
      }
    }
    offsets[nodeCount_] = offset;
    if (summarise) {
      shared = !mixed && firstCount >= 0;  // not without edges: nothing to share
      sharedCount = firstCount;
      sharedLabel = firstLabel;
    }
    if (!apart) {
      lists.keys = reinterpret_cast<const int*>(keys);
    } else {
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
    return Located{offset, longest};
  };
  const Located out = locate(reference.outEdges, out_, true);
  successorEntries_ = out.entries;
  maxOutDegree_ = out.longest;
  if (!symmetric_) maxInDegree_ = locate(reference.inEdges, in_, false).longest;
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
    // the same sets. namingBlock finds that block.
    auto namingBlock = [&](const std::vector<AdjacencyMap>& maps) -> const AdjacencyMap::Block* {
      const AdjacencyMap::Block* block = nullptr;
      for (const AdjacencyMap& map : maps) {
        if (map.empty()) continue;
        if (block == nullptr) block = map.block();
        if (map.block() != block) return nullptr;
      }
      return block != nullptr && block->valueSets != nullptr ? block : nullptr;
    };
    const AdjacencyMap::Block* block = namingBlock(reference.outEdges);
    const bool late = block != nullptr && (symmetric_ || namingBlock(reference.inEdges) != nullptr);
    if (late)
      for (const LabelSet& labels : *block->valueSets) interner_.idOf(labels);
    auto intern = [&](const std::vector<AdjacencyMap>& maps, Lists& lists) {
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
    intern(reference.outEdges, out_);
    if (!symmetric_) intern(reference.inEdges, in_);
    labelSets_ = interner_.sets();
  }
  if (nodeCount_ > 0 && nodeCount_ <= kMatrixLimit) {
    const int words = (nodeCount_ + 63) / 64;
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

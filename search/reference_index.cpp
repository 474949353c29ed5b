#include "search/reference_index.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "search/label_interner.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define QUARN_HAVE_MMAP 1
#else
#define QUARN_HAVE_MMAP 0
#endif

namespace quarn {

namespace {

// The label set every entry of `maps` carries, from the maps' own summaries,
// when it is one and has at most one label: its size (0 or 1) in `count`.
// False when the sets differ or cannot be told apart this way, and for maps
// without entries.
bool sharedSmallLabelSet(const std::vector<AdjacencyMap>& maps, int& count, int& label) {
  count = -1;
  for (const AdjacencyMap& map : maps) {
    if (map.empty()) continue;
    int mapCount;
    int mapLabel;
    if (!map.sharesSmallLabelSet(mapCount, mapLabel)) return false;
    if (count < 0) {
      count = mapCount;
      label = mapLabel;
    } else if (mapCount != count || mapLabel != label) {
      return false;
    }
  }
  return count >= 0;
}

int findIn(const ReferenceIndex::Span& span, int id) {
  const int* end = span.ids + span.size;
  const int* at = std::lower_bound(span.ids, end, id);
  return (at != end && *at == id) ? span.labelSets[at - span.ids] : -1;
}

}  // namespace

ReferenceIndex::ReferenceIndex(const Graph& reference)
    : nodeCount_(reference.nodeCount), symmetric_(!reference.directed) {
  // Most references give every edge the same label set, often the empty
  // one, and the maps say so without their entries being read: then every
  // entry has label set id 0. The predecessor maps hold the same edges, so
  // the successors decide.
  int sharedCount;
  int sharedLabel;
  const bool shared = sharedSmallLabelSet(reference.outEdges, sharedCount, sharedLabel);
  if (shared) labelSets_.push_back(sharedCount == 1 ? std::vector<int>{sharedLabel} : std::vector<int>{});
  LabelInterner interner;
  // Points each node's list into its map and finds the longest; returns
  // the entries of all lists.
  auto describe = [&](const std::vector<AdjacencyMap>& maps, std::vector<List>& lists, std::vector<int>& labelIds,
                      int& longest) -> std::int64_t {
    lists.resize(static_cast<std::size_t>(nodeCount_));
    int offset = 0;
    for (int v = 0; v < nodeCount_; ++v) {
      const int size = static_cast<int>(maps[v].size());
      lists[v] = List{maps[v].keyData(), size, shared ? 0 : offset};
      offset += size;
      longest = std::max(longest, size);
    }
    if (shared) return offset;
    labelIds.resize(static_cast<std::size_t>(offset));
    int* labelIdsAt = labelIds.data();
    for (const AdjacencyMap& map : maps) {
      const LabelSet* sets = map.valueData();
      const std::size_t size = map.size();
      for (std::size_t i = 0; i < size; ++i) labelIdsAt[i] = interner.idOf(sets[i]);
      labelIdsAt += size;
    }
    return offset;
  };
  successorEntries_ = describe(reference.outEdges, outLists_, outLabelSets_, maxOutDegree_);
  if (!symmetric_) describe(reference.inEdges, inLists_, inLabelSets_, maxInDegree_);
  if (shared) {
    sharedLabelIds_.assign(static_cast<std::size_t>(std::max(maxOutDegree_, maxInDegree_)), 0);
    outLabelBase_ = inLabelBase_ = sharedLabelIds_.data();
  } else {
    labelSets_ = interner.takeSets();
    outLabelBase_ = outLabelSets_.data();
    inLabelBase_ = inLabelSets_.data();
  }
  if (nodeCount_ > 0 && nodeCount_ <= kMatrixLimit) {
    const int words = (nodeCount_ + 63) / 64;
    matrix_.allocate(static_cast<std::size_t>(nodeCount_) * words * sizeof(std::uint64_t));
    rowWords_ = words;
    rowFilled_.assign(static_cast<std::size_t>(nodeCount_), 0);
  }
}

void ReferenceIndex::compact() const {
  if (compact_) return;
  // A graph from the reader has every list in one array already, in node
  // order: then there is nothing to gain by a copy.
  auto contiguous = [](const std::vector<List>& lists) {
    const int* next = nullptr;
    for (const List& list : lists) {
      if (list.size == 0) continue;
      if (next != nullptr && list.ids != next) return false;
      next = list.ids + list.size;
    }
    return true;
  };
  if (contiguous(outLists_) && (symmetric_ || contiguous(inLists_))) {
    compact_ = true;
    return;
  }
  auto copy = [&](std::vector<List>& lists, std::vector<int>& ids) {
    std::size_t total = 0;
    for (const List& list : lists) total += static_cast<std::size_t>(list.size);
    ids.resize(total);
    int* at = ids.data();
    for (List& list : lists) {
      // Lists are short: a loop beats a call to copy them.
      for (int i = 0; i < list.size; ++i) at[i] = list.ids[i];
      list.ids = at;
      at += list.size;
    }
  };
  copy(outLists_, outIds_);
  if (!symmetric_) copy(inLists_, inIds_);
  compact_ = true;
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

int ReferenceIndex::edgeLabelSet(int source, int target) const {
  Span out = successors(source);
  Span in = predecessors(target);
  return out.size <= in.size ? findIn(out, target) : findIn(in, source);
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

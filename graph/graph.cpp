/*
 * Stores the labels and edges of a graph. Storing an edge writes it into the adjacency map of each
 * endpoint, and each map finds its slot by key position and takes a private block before changing
 * anything, so maps sharing the old block keep their view. The blocks hold keys and label sets in
 * parallel arrays at equal indexes. A label set switches between inline slots and a heap array
 * purely by its size, so the size and the slots must change together.
 */
#include "graph/graph.h"

#include <algorithm>
#include <cstring>

namespace quarn {

LabelSet::LabelSet(std::initializer_list<int> labels) {
  for (int label : labels) insert(label);
}

LabelSet::LabelSet(const int* sortedBegin, const int* sortedEnd) {
  // Set first, because onHeap() below decides from size_ where the members go.
  size_ = static_cast<std::uint32_t>(sortedEnd - sortedBegin);
  if (onHeap()) {
    int* members = new int[size_];
    std::copy(sortedBegin, sortedEnd, members);
    setHeap(members);
  } else {
    std::copy(sortedBegin, sortedEnd, inline_);
  }
}

// Copying the slots also carries over a heap pointer. Emptying the source then leaves one owner
// for the array, and zeroed slots for packedKey.
LabelSet::LabelSet(LabelSet&& other) noexcept : size_(other.size_) {
  std::memcpy(inline_, other.inline_, sizeof inline_);
  other.size_ = 0;
  std::fill(other.inline_, other.inline_ + kInline, 0);
}

LabelSet& LabelSet::operator=(const LabelSet& other) {
  if (this != &other) {
    if (!onHeap() && !other.onHeap()) {
      size_ = other.size_;
      std::memcpy(inline_, other.inline_, sizeof inline_);
    } else {
      // Copying before anything is released means that a failed allocation leaves this set
      // unchanged.
      LabelSet copy(other);
      *this = std::move(copy);
    }
  }
  return *this;
}

LabelSet& LabelSet::operator=(LabelSet&& other) noexcept {
  if (this != &other) {
    release();
    size_ = other.size_;
    std::memcpy(inline_, other.inline_, sizeof inline_);
    other.size_ = 0;
    std::fill(other.inline_, other.inline_ + kInline, 0);
  }
  return *this;
}

LabelSet::~LabelSet() {
  if (onHeap()) delete[] heap();
}

int* LabelSet::heap() const {
  int* members;
  // The pointer lies across two int slots that need not be aligned for a pointer, so it is read
  // bytewise. Valid only while onHeap() is true.
  std::memcpy(&members, &inline_[1], sizeof members);
  return members;
}

void LabelSet::setHeap(int* members) { std::memcpy(&inline_[1], &members, sizeof members); }

void LabelSet::release() {
  if (onHeap()) delete[] heap();
  size_ = 0;
  std::fill(inline_, inline_ + kInline, 0);
}

// Leaves any array already held unfreed, so it is only for a set that owns none.
void LabelSet::copyHeapFrom(const LabelSet& other) {
  int* members = new int[size_];
  std::copy(other.begin(), other.end(), members);
  setHeap(members);
}

bool LabelSet::contains(int label) const {
  const int* first = begin();
  const int* last = end();
  if (size_ <= 8) {
    for (; first != last; ++first)
      if (*first == label) return true;
    return false;
  }
  return std::binary_search(first, last, label);
}

void LabelSet::insert(int label) {
  const int* first = begin();
  const int* at = std::lower_bound(first, end(), label);
  if (at != end() && *at == label) return;
  const std::size_t index = static_cast<std::size_t>(at - first);
  if (size_ + 1 <= kInline) {
    // Inserting 3 into {2, 5} gives index 1: the 5 moves to slot 2 and the 3 takes slot 1.
    std::copy_backward(inline_ + index, inline_ + size_, inline_ + size_ + 1);
    inline_[index] = label;
    ++size_;
    return;
  }
  // The heap array is kept at exactly size_ entries, so every insertion
  // beyond the inline capacity reallocates: label sets are small and built once.
  int* members = new int[size_ + 1];
  std::copy(first, first + index, members);
  members[index] = label;
  std::copy(first + index, first + size_, members + index + 1);
  // release() zeroes size_ and frees the array that `first` may point into, so the new size is
  // saved and the members copied before it runs. Growing from three to four members frees nothing,
  // as the old ones were inline.
  const std::uint32_t grown = size_ + 1;
  release();
  size_ = grown;
  setHeap(members);
}

// Merges the two sorted sequences in one pass. For {3, 7} in {1, 3, 5, 7}, `mine` skips 1, matches
// 3, skips 5 and matches 7.
bool LabelSet::includesSorted(const LabelSet& subset) const {
  if (subset.size_ > size_) return false;
  const int* mine = begin();
  const int* mineEnd = end();
  for (int label : subset) {
    while (mine != mineEnd && *mine < label) ++mine;
    if (mine == mineEnd || *mine != label) return false;
    ++mine;
  }
  return true;
}

// Both sets must have the same size: only the length of `a` bounds the comparison.
bool LabelSet::equalOnHeap(const LabelSet& a, const LabelSet& b) {
  return std::equal(a.begin(), a.end(), b.begin());
}

AdjacencyMap::AdjacencyMap(AdjacencyMap&& other) noexcept
    : block_(std::move(other.block_)), first_(other.first_), size_(other.size_) {
  // Without this reset the source would report entries while its block is null.
  other.first_ = 0;
  other.size_ = 0;
}

AdjacencyMap& AdjacencyMap::operator=(AdjacencyMap&& other) noexcept {
  if (this != &other) {
    block_ = std::move(other.block_);
    first_ = other.first_;
    size_ = other.size_;
    other.first_ = 0;
    other.size_ = 0;
  }
  return *this;
}

// With keys {2, 5, 9}, neighbour 6 gives 2 and neighbour 10 gives 3, which equals size_, so
// callers test the bound before reading the key.
std::size_t AdjacencyMap::position(int neighbour) const {
  const int* keys = keyData();
  if (size_ <= 16) {
    std::size_t at = 0;
    while (at < size_ && keys[at] < neighbour) ++at;
    return at;
  }
  return static_cast<std::size_t>(std::lower_bound(keys, keys + size_, neighbour) - keys);
}

const LabelSet* AdjacencyMap::find(int neighbour) const {
  const std::size_t at = position(neighbour);
  return at < size_ && keyData()[at] == neighbour ? valueData() + at : nullptr;
}

bool AdjacencyMap::sharesSmallLabelSet(int& labelCount, int& label) const {
  // Stays -1 whenever the result is false, including for an empty map.
  labelCount = -1;
  label = 0;
  if (size_ == 0) return false;
  const LabelSet* values = valueData();
  if (values[0].size() > 1) return false;
  for (std::size_t at = 1; at < size_; ++at)
    if (values[at] != values[0]) return false;
  labelCount = static_cast<int>(values[0].size());
  if (labelCount == 1) label = *values[0].begin();
  return true;
}

AdjacencyMap::Block& AdjacencyMap::ownBlock() {
  // A block no other map holds and that holds this map's entries alone is
  // this map's to change; any other is copied first.
  if (!block_ || block_.use_count() != 1 || block_->keys.size() != size_) {
    auto own = std::make_shared<Block>();
    own->keys.assign(keyData(), keyData() + size_);
    own->values.assign(valueData(), valueData() + size_);
    // Replaced only after the copy, since keyData() and valueData() read through the old block.
    // The copy starts at this map's first entry, hence offset 0.
    block_ = std::move(own);
    first_ = 0;
  }
  // The cast is valid only for a block that was created as a non-const object.
  Block& own = const_cast<Block&>(*block_);
  own.valueSets.reset();  // the change may bring a set of its own
  own.valueIds.clear();
  return own;
}

void AdjacencyMap::assign(int neighbour, const LabelSet& labels) {
  const std::size_t at = position(neighbour);
  // `labels` may be an entry of this map: copied before the block changes.
  LabelSet copy(labels);
  Block& block = ownBlock();
  if (at < size_ && block.keys[at] == neighbour) {
    block.values[at] = std::move(copy);
  } else {
    // Keys and values are inserted at the same index to stay paired: neighbour 5 goes to index 1
    // of {2, 9}. Later entries shift up.
    block.keys.insert(block.keys.begin() + static_cast<std::ptrdiff_t>(at), neighbour);
    block.values.insert(block.values.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
    ++size_;
  }
}

void AdjacencyMap::assignSorted(std::vector<int> keys, std::vector<LabelSet> values) {
  auto block = std::make_shared<Block>();
  block->keys = std::move(keys);
  block->values = std::move(values);
  const std::size_t count = block->keys.size();
  assignShared(std::move(block), 0, count);
}

// Offset and count are kept in 32 bits, so both must fit.
void AdjacencyMap::assignShared(std::shared_ptr<const Block> block, std::size_t first, std::size_t count) {
  if (count == 0) {
    block_.reset();
    first_ = 0;
    size_ = 0;
    return;
  }
  block_ = std::move(block);
  first_ = static_cast<std::uint32_t>(first);
  size_ = static_cast<std::uint32_t>(count);
}

Graph::Graph(int nodeCount, bool directed)
    : directed(directed),
      nodeCount(nodeCount),
      nodeLabels(static_cast<std::size_t>(nodeCount)),
      outEdges(static_cast<std::size_t>(nodeCount)),
      inEdges(static_cast<std::size_t>(nodeCount)) {}

// For an undirected graph, edge 1 -> 2 fills outEdges[1], inEdges[2], outEdges[2] and inEdges[1].
void Graph::storeEdge(int source, int target, const LabelSet& labels) {
  outEdges[source].assign(target, labels);
  inEdges[target].assign(source, labels);
  if (!directed) {
    outEdges[target].assign(source, labels);
    inEdges[source].assign(target, labels);
  }
  // Only ever grows: replacing an edge's set by a smaller one leaves the maximum as it was.
  if (static_cast<int>(labels.size()) > maxEdgeLabels) maxEdgeLabels = static_cast<int>(labels.size());
}

}  // namespace quarn

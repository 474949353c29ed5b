#include "graph/graph.h"

#include <algorithm>
#include <cstring>

namespace quarn {

LabelSet::LabelSet(std::initializer_list<int> labels) {
  for (int label : labels) insert(label);
}

LabelSet::LabelSet(const int* sortedBegin, const int* sortedEnd) {
  size_ = static_cast<std::uint32_t>(sortedEnd - sortedBegin);
  if (onHeap()) {
    int* members = new int[size_];
    std::copy(sortedBegin, sortedEnd, members);
    setHeap(members);
  } else {
    std::copy(sortedBegin, sortedEnd, inline_);
  }
}

LabelSet::LabelSet(const LabelSet& other) { copyFrom(other); }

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
  std::memcpy(&members, &inline_[1], sizeof members);
  return members;
}

void LabelSet::setHeap(int* members) { std::memcpy(&inline_[1], &members, sizeof members); }

void LabelSet::release() {
  if (onHeap()) delete[] heap();
  size_ = 0;
  std::fill(inline_, inline_ + kInline, 0);
}

void LabelSet::copyFrom(const LabelSet& other) {
  size_ = other.size_;
  if (other.onHeap()) {
    int* members = new int[size_];
    std::copy(other.begin(), other.end(), members);
    setHeap(members);
  } else {
    std::memcpy(inline_, other.inline_, sizeof inline_);
  }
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
  const std::uint32_t grown = size_ + 1;
  release();
  size_ = grown;
  setHeap(members);
}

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

bool LabelSet::equalOnHeap(const LabelSet& a, const LabelSet& b) {
  return std::equal(a.begin(), a.end(), b.begin());
}

std::size_t AdjacencyMap::position(int neighbour) const {
  const std::size_t count = keys_.size();
  if (count <= 16) {
    std::size_t at = 0;
    while (at < count && keys_[at] < neighbour) ++at;
    return at;
  }
  return static_cast<std::size_t>(std::lower_bound(keys_.begin(), keys_.end(), neighbour) - keys_.begin());
}

const LabelSet* AdjacencyMap::find(int neighbour) const {
  const std::size_t at = position(neighbour);
  return at < keys_.size() && keys_[at] == neighbour ? &values_[at] : nullptr;
}

void AdjacencyMap::noteLabels(const LabelSet& labels) {
  if (sharedCount_ == kMixed) return;
  const int count = static_cast<int>(labels.size());
  const int label = count == 1 ? *labels.begin() : 0;
  if (sharedCount_ == kNoEntries && count <= 1) {
    sharedCount_ = count;
    sharedLabel_ = label;
  } else if (count != sharedCount_ || label != sharedLabel_) {
    sharedCount_ = kMixed;
  }
}

void AdjacencyMap::assign(int neighbour, const LabelSet& labels) {
  const std::size_t at = position(neighbour);
  // A replaced set needs no undoing: every other entry still has the shared
  // set or the summary is mixed already.
  noteLabels(labels);
  if (at < keys_.size() && keys_[at] == neighbour) {
    values_[at] = labels;
    return;
  }
  keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(at), neighbour);
  values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(at), labels);
}

void AdjacencyMap::assignSorted(std::vector<int> keys, std::vector<LabelSet> values) {
  keys_ = std::move(keys);
  values_ = std::move(values);
  sharedCount_ = kNoEntries;
  for (const LabelSet& labels : values_) noteLabels(labels);
}

Graph::Graph(int nodeCount, bool directed)
    : directed(directed),
      nodeCount(nodeCount),
      nodeLabels(static_cast<std::size_t>(nodeCount)),
      outEdges(static_cast<std::size_t>(nodeCount)),
      inEdges(static_cast<std::size_t>(nodeCount)) {}

void Graph::storeEdge(int source, int target, const LabelSet& labels) {
  outEdges[source].assign(target, labels);
  inEdges[target].assign(source, labels);
  if (!directed) {
    outEdges[target].assign(source, labels);
    inEdges[source].assign(target, labels);
  }
  if (static_cast<int>(labels.size()) > maxEdgeLabels) maxEdgeLabels = static_cast<int>(labels.size());
}

}  // namespace quarn

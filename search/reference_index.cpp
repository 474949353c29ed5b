#include "search/reference_index.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <map>

namespace quarn {

namespace {

// Fills sorted neighbour arrays from adjacency maps (which iterate in
// increasing neighbour id), interning label sets. Most edges carry no label
// or one: those sets are looked up by their label in a table, the rest in a
// map, after a comparison with the set of the entry before.
void flatten(const std::vector<AdjacencyMap>& maps, std::vector<int>& offsets, std::vector<int>& ids,
             std::vector<int>& labelIds, std::map<std::vector<int>, int>& interned,
             std::vector<std::vector<int>>& labelSets, std::vector<int>& singleLabelIds) {
  const std::size_t n = maps.size();
  offsets.assign(n + 1, 0);
  std::size_t total = 0;
  for (std::size_t v = 0; v < n; ++v) total += maps[v].size();
  ids.resize(total);
  labelIds.resize(total);
  std::vector<int> key;
  auto intern = [&]() {
    auto found = interned.find(key);
    if (found != interned.end()) return found->second;
    const int id = static_cast<int>(labelSets.size());
    interned.emplace(key, id);
    labelSets.push_back(key);
    return id;
  };
  int emptyId = -1;
  int previous = -1;
  const LabelSet* previousLabels = nullptr;
  int* idsAt = ids.data();
  int* labelIdsAt = labelIds.data();
  for (std::size_t v = 0; v < n; ++v) {
    const AdjacencyMap& map = maps[v];
    const std::size_t size = map.size();
    // Lists are short: a loop beats a call to copy them.
    const int* keys = map.keyData();
    for (std::size_t i = 0; i < size; ++i) idsAt[i] = keys[i];
    idsAt += size;
    const LabelSet* sets = map.valueData();
    for (std::size_t i = 0; i < size; ++i) {
      const LabelSet& labels = sets[i];
      int id;
      if (labels.empty()) {
        if (emptyId < 0) {
          key.clear();
          emptyId = intern();
        }
        id = emptyId;
      } else if (labels.size() == 1) {
        const int label = *labels.begin();
        if (static_cast<std::size_t>(label) >= singleLabelIds.size())
          singleLabelIds.resize(static_cast<std::size_t>(label) + 1, -1);
        if (singleLabelIds[label] < 0) {
          key.assign(1, label);
          singleLabelIds[label] = intern();
        }
        id = singleLabelIds[label];
      } else {
        if (previousLabels == nullptr || labels != *previousLabels) {
          previousLabels = &labels;
          key.assign(labels.begin(), labels.end());  // already sorted
          previous = intern();
        }
        id = previous;
      }
      labelIdsAt[i] = id;
    }
    labelIdsAt += size;
    offsets[v + 1] = static_cast<int>(idsAt - ids.data());
  }
}

int findIn(const ReferenceIndex::Span& span, int id) {
  const int* end = span.ids + span.size;
  const int* at = std::lower_bound(span.ids, end, id);
  return (at != end && *at == id) ? span.labelSets[at - span.ids] : -1;
}

}  // namespace

ReferenceIndex::ReferenceIndex(const Graph& reference)
    : nodeCount_(reference.nodeCount), symmetric_(!reference.directed) {
  std::map<std::vector<int>, int> interned;
  std::vector<int> singleLabelIds;
  flatten(reference.outEdges, outOffsets_, outIds_, outLabelSets_, interned, labelSets_, singleLabelIds);
  if (!symmetric_)
    flatten(reference.inEdges, inOffsets_, inIds_, inLabelSets_, interned, labelSets_, singleLabelIds);
  if (nodeCount_ > 0 && nodeCount_ <= kMatrixLimit) {
    const int words = (nodeCount_ + 63) / 64;
    // calloc: large blocks come as fresh zero pages from the system.
    void* block = std::calloc(static_cast<std::size_t>(nodeCount_) * words, sizeof(std::uint64_t));
    if (block == nullptr) throw std::bad_alloc();
    matrix_.reset(static_cast<std::uint64_t*>(block));
    rowWords_ = words;
    rowFilled_.assign(static_cast<std::size_t>(nodeCount_), 0);
  }
}

void ReferenceIndex::FreeDeleter::operator()(std::uint64_t* words) const { std::free(words); }

void ReferenceIndex::fillRow(int node, std::uint64_t* bits) const {
  for (int i = outOffsets_[node]; i < outOffsets_[node + 1]; ++i)
    bits[outIds_[i] >> 6] |= std::uint64_t{1} << (outIds_[i] & 63);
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

#include "search/reference_index.h"

#include <algorithm>
#include <map>
#include <utility>

namespace quarn {

namespace {

// Fills sorted neighbour arrays from adjacency maps, interning label sets.
void flatten(const std::vector<AdjacencyMap>& maps, std::vector<int>& offsets, std::vector<int>& ids,
             std::vector<int>& labelIds, std::map<std::vector<int>, int>& interned,
             std::vector<std::vector<int>>& labelSets) {
  const std::size_t n = maps.size();
  offsets.assign(n + 1, 0);
  std::size_t total = 0;
  for (std::size_t v = 0; v < n; ++v) total += maps[v].size();
  ids.resize(total);
  labelIds.resize(total);
  std::vector<std::pair<int, int>> row;
  std::vector<int> key;
  std::size_t at = 0;
  for (std::size_t v = 0; v < n; ++v) {
    row.clear();
    for (const auto& entry : maps[v]) {
      key.assign(entry.second.begin(), entry.second.end());
      std::sort(key.begin(), key.end());
      auto found = interned.find(key);
      int id;
      if (found == interned.end()) {
        id = static_cast<int>(labelSets.size());
        interned.emplace(key, id);
        labelSets.push_back(key);
      } else {
        id = found->second;
      }
      row.emplace_back(entry.first, id);
    }
    std::sort(row.begin(), row.end());
    for (const auto& [neighbour, id] : row) {
      ids[at] = neighbour;
      labelIds[at] = id;
      ++at;
    }
    offsets[v + 1] = static_cast<int>(at);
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
  flatten(reference.outEdges, outOffsets_, outIds_, outLabelSets_, interned, labelSets_);
  if (!symmetric_) flatten(reference.inEdges, inOffsets_, inIds_, inLabelSets_, interned, labelSets_);
  if (nodeCount_ > 0 && nodeCount_ <= kMatrixLimit) {
    rowWords_ = (nodeCount_ + 63) / 64;
    matrix_.assign(static_cast<std::size_t>(nodeCount_) * rowWords_, 0);
    for (int v = 0; v < nodeCount_; ++v) {
      std::uint64_t* bits = matrix_.data() + static_cast<std::size_t>(v) * rowWords_;
      for (int i = outOffsets_[v]; i < outOffsets_[v + 1]; ++i) bits[outIds_[i] >> 6] |= std::uint64_t{1} << (outIds_[i] & 63);
    }
  }
}

int ReferenceIndex::edgeLabelSet(int source, int target) const {
  Span out = successors(source);
  Span in = predecessors(target);
  return out.size <= in.size ? findIn(out, target) : findIn(in, source);
}

LabelAcceptance acceptanceOf(const ReferenceIndex& index, const std::vector<int>& wanted) {
  LabelAcceptance acceptance;
  const int count = index.labelSetCount();
  acceptance.bits.assign(static_cast<std::size_t>(count + 63) / 64, 0);
  for (int id = 0; id < count; ++id) {
    const std::vector<int>& have = index.labelSet(id);
    if (std::includes(have.begin(), have.end(), wanted.begin(), wanted.end()))
      acceptance.bits[static_cast<std::size_t>(id) >> 6] |= std::uint64_t{1} << (id & 63);
    else
      acceptance.everyEdge = false;
  }
  return acceptance;
}

}  // namespace quarn

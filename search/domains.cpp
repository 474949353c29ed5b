#include "search/domains.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <type_traits>
#include <vector>

#include "search/bit_count.h"
#include "search/tovra_solver.h"

namespace quarn {

namespace {

// The word count of a DomainBitset filled with the members of `row` in
// increasing order: each member beyond the words so far grows the set to
// the words up to the one after it (see DomainBitset::wordsAfterSetting),
// so only the first member of each 32-bit word can grow it.
std::uint64_t filledWords(const std::uint64_t* row, int words) {
  std::uint64_t grown = 1;
  for (int w = 0; w < words; ++w) {
    for (int half = 0; half < 2; ++half) {
      const std::uint32_t word = static_cast<std::uint32_t>(row[w] >> (32 * half));
      const std::uint64_t index = 2 * static_cast<std::uint64_t>(w) + static_cast<std::uint64_t>(half);
      if (word == 0 || index < grown) continue;
      const std::uint64_t lowest = index * 32 + static_cast<std::uint64_t>(__builtin_ctz(word));
      grown = DomainBitset::wordsAfterSetting(grown, lowest);
    }
  }
  return grown;
}

// What a pruning examination does with each candidate's last supports:
// nothing (beyond the memory budget), record them, or resume from them and
// record the new ones.
enum class Supports { Untracked, Recorded, Resumed };

}  // namespace

CandidateDomains::CandidateDomains(const Graph& p, const Graph& r, const ReferenceIndex& index, bool searchOnly)
    : pattern_(p), index_(index) {
  const int patternCount = p.nodeCount;
  const int referenceCount = r.nodeCount;
  // As long as the matrix's rows, which the dense search reads beside these.
  words_ = index.hasMatrix() ? index.rowWords() : ReferenceIndex::rowWordsFor(referenceCount);
  rows_.assign(static_cast<std::size_t>(patternCount) * words_, 0);
  offsets_.assign(static_cast<std::size_t>(patternCount) + 1, 0);
  listOwner_.resize(static_cast<std::size_t>(patternCount));
  unlisted_.assign(static_cast<std::size_t>(patternCount), 0);
  std::iota(listOwner_.begin(), listOwner_.end(), 0);
  bitsetWords_.assign(static_cast<std::size_t>(patternCount), 1);
  empty_ = patternCount > 0 && referenceCount == 0;
  // A node with more edges than any reference node leaves the pattern
  // without a match, and a search needs no domain to know it.
  if (searchOnly && !empty_)
    for (int node = 0; node < patternCount; ++node)
      empty_ |= static_cast<int>(p.outEdges[node].size()) > index.maxOutDegree() ||
                static_cast<int>(p.inEdges[node].size()) > index.maxInDegree();
  if (patternCount == 0 || referenceCount == 0 || empty_) {
    ends_.assign(offsets_.begin() + 1, offsets_.end());
    return;
  }

  // Only reference nodes that carry a pattern node's rarest label can pass,
  // so those are the only ones visited; then the degrees, then the rest of
  // the labels. Pattern nodes with the same labels share the scan of the
  // reference nodes carrying them, which then leaves the degrees alone to
  // test, and none where every carrier has the degrees. Only the labels
  // that some visit goes by get their carriers listed: a reference has
  // many labels a small pattern never asks for.
  int labelBound = 0;  // over the pattern's labels
  bool severalLabels = false;
  for (int node = 0; node < patternCount; ++node) {
    for (int label : p.nodeLabels[node]) labelBound = std::max(labelBound, label + 1);
    severalLabels |= p.nodeLabels[node].size() > 1;
  }
  // How many reference nodes carry each label, for the sets of several.
  std::vector<int> carried(static_cast<std::size_t>(labelBound), 0);
  if (severalLabels)
    for (int ref = 0; ref < referenceCount; ++ref)
      for (int label : r.nodeLabels[ref])
        if (label < labelBound) ++carried[label];
  auto rarestLabel = [&](const LabelSet& labels) {
    int rarest = *labels.begin();
    for (int label : labels)
      if (carried[label] < carried[rarest]) rarest = label;
    return rarest;
  };
  std::vector<int> listOfLabel(static_cast<std::size_t>(labelBound), -1);
  std::vector<std::vector<int>> carriers;
  for (int node = 0; node < patternCount; ++node) {
    if (p.nodeLabels[node].empty()) continue;
    int& list = listOfLabel[rarestLabel(p.nodeLabels[node])];
    if (list < 0) {
      list = static_cast<int>(carriers.size());
      carriers.emplace_back();
    }
  }
  // Room for an even share of the reference each, which spares most lists
  // the copies of growing: 16,000 instructions of the 210,000 the filter
  // took on a 5,000-node reference with 8 labels.
  for (std::vector<int>& list : carriers)
    list.reserve(static_cast<std::size_t>(referenceCount) / carriers.size() + 1);
  // Through plain pointers: the compiler cannot tell that the stores of
  // push_back leave the vectors' own pointers alone, and read them again
  // at every node.
  const LabelSet* nodeLabels = r.nodeLabels.data();
  const int* listOf = listOfLabel.data();
  std::vector<int>* lists = carriers.data();
  auto carry = [&](int ref, int label) {
    if (label < labelBound && listOf[label] >= 0) lists[listOf[label]].push_back(ref);
  };
  for (int ref = 0; ref < referenceCount; ++ref) {
    int label;
    if (nodeLabels[ref].single(label))
      carry(ref, label);
    else
      for (int each : nodeLabels[ref]) carry(ref, each);
  }

  // The pattern nodes by label set: the empty set, each single label, and
  // the larger sets, which are rare.
  struct LabelGroup {
    int patternNodes = 0;
    bool scanned = false;
    std::vector<int> members;  // the reference nodes carrying the set
    int minOut = 0, minIn = 0, maxOut = -1, maxIn = -1;
    // On a directed reference, pattern nodes of the group by the degrees
    // they need: the same degrees give the same domain, copied from the
    // first.
    struct Done {
      int outNeeded, inNeeded, node;
    };
    std::vector<Done> done;
    // On a symmetric reference, where a node's two degree needs are one:
    // the group's needs, ascending and distinct; and for each, the carriers
    // whose degree reaches it, one bit row after another (see below), with
    // the first node given each distinct row, whose list later nodes given
    // the same share (-1: none yet).
    std::vector<int> needs;
    std::vector<std::uint64_t> reaching;
    std::vector<int> reachingOwner;
    std::vector<int> sameRow;  // for each row, the highest with the same carriers
  };
  std::vector<LabelGroup> groups;
  std::vector<int> groupOfNode(static_cast<std::size_t>(patternCount));
  {
    int emptyGroup = -1;
    std::vector<int> singleGroup(static_cast<std::size_t>(labelBound), -1);
    std::map<std::vector<int>, int> largerGroup;
    for (int node = 0; node < patternCount; ++node) {
      const LabelSet& labels = p.nodeLabels[node];
      int* slot = nullptr;
      if (labels.empty()) {
        slot = &emptyGroup;
      } else if (labels.size() == 1) {
        slot = &singleGroup[*labels.begin()];
      } else {
        slot = &largerGroup.emplace(std::vector<int>(labels.begin(), labels.end()), -1).first->second;
      }
      if (*slot < 0) {
        *slot = static_cast<int>(groups.size());
        groups.emplace_back();
      }
      groupOfNode[node] = *slot;
      ++groups[*slot].patternNodes;
      groups[*slot].needs.push_back(
          static_cast<int>(std::max(p.outEdges[node].size(), p.inEdges[node].size())));
    }
  }
  const bool symmetric = index.symmetric();
  // The reference nodes to visit for `labels` (a pattern node's): those
  // carrying its rarest label, or every node when it is empty; none when
  // some label is carried by no reference node.
  std::vector<int> everyNode;
  auto visited = [&](const LabelSet& labels, const int*& first, const int*& last) {
    first = last = nullptr;
    if (labels.empty()) {
      if (everyNode.empty()) {
        everyNode.resize(static_cast<std::size_t>(referenceCount));
        for (int ref = 0; ref < referenceCount; ++ref) everyNode[ref] = ref;
      }
      first = everyNode.data();
      last = first + referenceCount;
      return;
    }
    const std::vector<int>& list = carriers[listOfLabel[rarestLabel(labels)]];
    first = list.data();
    last = first + list.size();
  };

  // Room for every domain at its largest, the nodes its labels let it
  // visit, so that the list is never moved as it grows.
  {
    std::size_t most = 0;
    for (int node = 0; node < patternCount; ++node) {
      const int* first;
      const int* last;
      visited(p.nodeLabels[node], first, last);
      most += static_cast<std::size_t>(last - first);
    }
    // Not value-initialised: the filter writes every entry it keeps.
    candidates_.reset(new int[most]);
  }
  std::size_t filled = 0;  // entries of candidates_ in use
  for (int node = 0; node < patternCount; ++node) {
    const int outNeeded = static_cast<int>(p.outEdges[node].size());
    const int inNeeded = static_cast<int>(p.inEdges[node].size());
    const LabelSet& labels = p.nodeLabels[node];
    // A single label is the rarest one, which every node visited carries.
    const bool testLabels = labels.size() > 1;
    LabelGroup& group = groups[groupOfNode[node]];
    std::uint64_t* bits = rows_.data() + static_cast<std::size_t>(node) * words_;
    const std::size_t begin = filled;
    // Every node visited is written and the end moves past the kept ones
    // only: a degree test is as hard to predict as the degrees are, and a
    // missed branch per node cost more than the writes (a 10,000-node
    // sparse reference: 0.40 ms of filtering for 16 pattern nodes before).
    auto admitWhere = [&](const int* first, const int* last, auto accepts) {
      int* out = candidates_.get() + begin;
      std::size_t kept = 0;
      // The nodes come in increasing order: a word of the row is gathered
      // in a register and stored once.
      int word = first != last ? *first >> 6 : 0;
      std::uint64_t gathered = 0;
      for (const int* at = first; at != last; ++at) {
        const int ref = *at;
        const std::uint64_t ok = accepts(ref) ? 1u : 0u;
        out[kept] = ref;
        kept += ok;
        if (ref >> 6 != word) {
          bits[word] |= gathered;
          word = ref >> 6;
          gathered = 0;
        }
        gathered |= ok << (ref & 63);
      }
      if (first != last) bits[word] |= gathered;
      filled = begin + kept;
    };
    // Both tests, without a branch between them.
    auto hasDegrees = [&](int ref, int out, int in) {
      const int enoughOut = index.successors(ref).size >= out;
      const int enoughIn = index.predecessors(ref).size >= in;
      return (enoughOut & enoughIn) != 0;
    };
    const int* first;
    const int* last;
    if (symmetric && group.patternNodes > 1) {
      // A reference node's degree is its successors and its predecessors
      // alike, so the needs become one: the larger. One pass over the
      // carriers drops each into the row of the highest need its degree
      // reaches; every row then gathers the ones above it, which makes row
      // j the carriers reaching need j. Each domain is a row, and its list
      // is read off the row's bits. Against a degree test per carrier for
      // each distinct need, this took the filter for 16 pattern nodes on a
      // 10,000-node sparse reference with two labels from 1.9 to 0.9
      // million instructions. A group of one node keeps the test: it has
      // one need, and the rows cost more than they spare.
      const int words = words_;
      std::vector<int>& needs = group.needs;
      if (!group.scanned) {
        group.scanned = true;
        std::sort(needs.begin(), needs.end());
        needs.erase(std::unique(needs.begin(), needs.end()), needs.end());
        const int highest = needs.back();
        // Row 0 takes the carriers below every need, and is not read.
        std::vector<int> rowOfDegree(static_cast<std::size_t>(highest) + 1);
        for (int degree = 0, row = 0; degree <= highest; ++degree) {
          while (row < static_cast<int>(needs.size()) && needs[row] <= degree) ++row;
          rowOfDegree[degree] = row;
        }
        const std::size_t rowCount = needs.size() + 1;
        group.reaching.assign(rowCount * words, 0);
        group.reachingOwner.assign(rowCount, -1);
        group.sameRow.resize(rowCount);
        std::iota(group.sameRow.begin(), group.sameRow.end(), 0);
        std::uint64_t* reaching = group.reaching.data();
        const int* rowOf = rowOfDegree.data();
        visited(labels, first, last);
        for (const int* at = first; at != last; ++at) {
          const int ref = *at;
          if (testLabels && !r.nodeLabels[ref].includes(labels)) continue;
          const int degree = std::min(index.successors(ref).size, highest);
          reaching[static_cast<std::size_t>(rowOf[degree]) * words + (ref >> 6)] |= std::uint64_t{1} << (ref & 63);
        }
        // A row that gets no carriers of its own equals the one above, and
        // the nodes of both share one list.
        for (int row = static_cast<int>(rowCount) - 2; row >= 1; --row) {
          std::uint64_t* to = reaching + static_cast<std::size_t>(row) * words;
          const std::uint64_t* from = to + words;
          std::uint64_t own = 0;
          for (int w = 0; w < words; ++w) {
            own |= to[w];
            to[w] |= from[w];
          }
          group.sameRow[row] = own == 0 ? group.sameRow[row + 1] : row;
        }
      }
      const int need = static_cast<int>(std::max(outNeeded, inNeeded));
      const std::size_t row =
          static_cast<std::size_t>(std::lower_bound(needs.begin(), needs.end(), need) - needs.begin()) + 1;
      const std::uint64_t* reached = group.reaching.data() + row * words;
      std::copy(reached, reached + words, bits);
      int& owner = group.reachingOwner[group.sameRow[row]];
      if (owner >= 0) {
        // Its range is kept for the copy it gets once either list changes.
        listOwner_[node] = owner;
        ++sharers_;
        filled = begin + static_cast<std::size_t>(offsets_[owner + 1] - offsets_[owner]);
      } else {
        owner = node;
        std::size_t kept = 0;
        for (int w = 0; w < words; ++w) kept += static_cast<std::size_t>(popcount64(reached[w]));
        filled = begin + kept;
        unlisted_[node] = kept > 0;
      }
    } else if (group.patternNodes == 1) {
      visited(labels, first, last);
      if (testLabels)
        admitWhere(first, last, [&](int ref) {
          return hasDegrees(ref, outNeeded, inNeeded) && r.nodeLabels[ref].includes(labels);
        });
      else
        admitWhere(first, last, [&](int ref) { return hasDegrees(ref, outNeeded, inNeeded); });
    } else {
      if (!group.scanned) {
        group.scanned = true;
        visited(labels, first, last);
        // In locals: the stores into the members would otherwise keep the
        // compiler from holding them in registers.
        int minOut = INT32_MAX, minIn = INT32_MAX, maxOut = -1, maxIn = -1;
        group.members.reserve(static_cast<std::size_t>(last - first));
        for (const int* at = first; at != last; ++at) {
          const int ref = *at;
          if (testLabels && !r.nodeLabels[ref].includes(labels)) continue;
          group.members.push_back(ref);
          const int out = index.successors(ref).size;
          const int in = index.predecessors(ref).size;
          minOut = std::min(minOut, out);
          minIn = std::min(minIn, in);
          maxOut = std::max(maxOut, out);
          maxIn = std::max(maxIn, in);
        }
        group.minOut = minOut;
        group.minIn = minIn;
        group.maxOut = maxOut;
        group.maxIn = maxIn;
      }
      // Needs that every carrier meets make the same domain as no needs.
      const int outWanted = outNeeded <= group.minOut ? 0 : outNeeded;
      const int inWanted = inNeeded <= group.minIn ? 0 : inNeeded;
      int same = -1;
      for (const LabelGroup::Done& earlier : group.done)
        if (earlier.outNeeded == outWanted && earlier.inNeeded == inWanted) same = earlier.node;
      if (same >= 0) {
        // Its range is kept for the copy it gets once either list changes.
        listOwner_[node] = same;
        ++sharers_;
        filled = begin + static_cast<std::size_t>(offsets_[same + 1] - offsets_[same]);
        const std::uint64_t* sameBits = rows_.data() + static_cast<std::size_t>(same) * words_;
        std::copy(sameBits, sameBits + words_, bits);
      } else {
        group.done.push_back({outWanted, inWanted, node});
        if (outWanted <= group.maxOut && inWanted <= group.maxIn) {
          const int* members = group.members.data();
          admitWhere(members, members + group.members.size(),
                     [&](int ref) { return hasDegrees(ref, outWanted, inWanted); });
        }
      }
    }
    if (!searchOnly) bitsetWords_[node] = filledWords(bits, words_);
    offsets_[node + 1] = static_cast<int>(filled);
    if (filled == begin) {
      empty_ = true;
      if (searchOnly) {
        std::fill(offsets_.begin() + node + 1, offsets_.end(), offsets_[node]);
        break;
      }
    }
  }
  ends_.assign(offsets_.begin() + 1, offsets_.end());
}

CandidateDomains::~CandidateDomains() = default;

void CandidateDomains::listFromRow(int node) const {
  const std::uint64_t* bits = rows_.data() + static_cast<std::size_t>(node) * words_;
  int* out = candidates_.get() + offsets_[node];
  for (int w = 0; w < words_; ++w)
    for (std::uint64_t left = bits[w]; left != 0; left &= left - 1) *out++ = (w << 6) + __builtin_ctzll(left);
  unlisted_[node] = 0;
}

// Gives `node`, and every node reading its list, a list of its own, before
// that list changes. A shared list has not changed since it was made: its
// owner hands out copies before its first change.
void CandidateDomains::ownLists(int node) {
  // The list copied, to `node` or from it, is its owner's.
  if (unlisted_[listOwner_[node]]) listFromRow(listOwner_[node]);
  if (sharers_ == 0) return;
  const int patternCount = pattern_.nodeCount;
  auto copyList = [&](int from, int to) {
    std::copy(candidates_.get() + offsets_[from], candidates_.get() + ends_[from], candidates_.get() + offsets_[to]);
    listOwner_[to] = to;
    --sharers_;
  };
  if (listOwner_[node] != node) copyList(listOwner_[node], node);
  for (int other = 0; other < patternCount && sharers_ > 0; ++other)
    if (other != node && listOwner_[other] == node) copyList(node, other);
}

// Arc consistency with a work list: a node is examined again only when the
// domain of one of its edges' heads has lost a member. This reaches the same
// fixpoint as repeated full passes (the largest sets in which every member
// supports every edge), with far less work.
struct CandidateDomains::Pruning {
  // Every pattern edge out of a node, with the reference label sets that
  // carry its labels.
  struct Edge {
    int head;
    int acceptance;  // -1: any reference edge carries its labels
  };
  std::vector<std::vector<Edge>> edges;
  std::vector<std::vector<int>> dependents;  // tails of edges into a node
  std::vector<LabelAcceptance> acceptances;

  // Each candidate remembers, per edge, where in its neighbour list its
  // last support stood: domains only shrink, so nothing before that
  // position can have become a support, and a re-examination resumes there
  // instead of scanning the list again. The entries of a node's candidates
  // lie together (candidate by candidate, edge by edge), so the table is as
  // small as the candidates make it. Kept within a memory budget; beyond it
  // every scan starts at the front. Left uninitialised: a node's first
  // examination starts every scan at the front and writes every entry of
  // the candidates it keeps, and only those are read again.
  std::vector<std::size_t> supportOffsets;
  bool resume = false;
  std::unique_ptr<int[]> lastSupport;
  std::vector<char> examined;

  // First in, first out: a node waits while more of its heads shrink, so
  // one examination absorbs several changes (on a 10,000-node sparse
  // reference this examined 4 times fewer candidates than a stack). Each
  // node is queued at most once, so a ring of n entries holds the queue.
  std::vector<int> queue;
  std::vector<char> queued;
  std::size_t head = 0;
  std::size_t waiting = 0;

  std::vector<const std::uint64_t*> edgeHeads;
  std::vector<const LabelAcceptance*> edgeAcceptances;
};

void CandidateDomains::startPruning() {
  for (int node = 0; node < pattern_.nodeCount; ++node)
    if (unlisted_[node]) listFromRow(node);
  const Graph& p = pattern_;
  const int patternCount = p.nodeCount;
  pruning_.reset(new Pruning);
  Pruning& state = *pruning_;
  state.edges.resize(static_cast<std::size_t>(patternCount));
  state.dependents.resize(static_cast<std::size_t>(patternCount));
  for (int node = 0; node < patternCount; ++node) {
    for (const auto& entry : p.outEdges[node]) {
      const int acceptance =
          addAcceptance(index_, std::vector<int>(entry.second.begin(), entry.second.end()), state.acceptances);
      state.edges[node].push_back({entry.first, acceptance});
      state.dependents[entry.first].push_back(node);
    }
  }
  state.supportOffsets.assign(static_cast<std::size_t>(patternCount) + 1, 0);
  for (int node = 0; node < patternCount; ++node)
    state.supportOffsets[node + 1] =
        state.supportOffsets[node] + static_cast<std::size_t>(size(node)) * state.edges[node].size();
  constexpr std::size_t kSupportBudget = std::size_t{1} << 25;  // ints: 128 MB
  state.resume = state.supportOffsets[patternCount] <= kSupportBudget;
  if (state.resume) state.lastSupport.reset(new int[state.supportOffsets[patternCount]]);
  state.examined.assign(static_cast<std::size_t>(patternCount), 0);
  state.queue.resize(static_cast<std::size_t>(patternCount));
  for (int node = 0; node < patternCount; ++node) state.queue[node] = node;
  state.queued.assign(static_cast<std::size_t>(patternCount), 1);
  state.waiting = static_cast<std::size_t>(patternCount);
}

bool CandidateDomains::prune(bool stopAtEmptyDomain, std::int64_t workLimit, std::int64_t* workDone) {
  std::int64_t work = 0;
  if (workDone != nullptr) *workDone = 0;
  if (pattern_.nodeCount == 0 || words_ == 0) return true;
  if (!pruning_) startPruning();
  Pruning& state = *pruning_;
  auto row = [&](int node) { return rows_.data() + static_cast<std::size_t>(node) * words_; };
  while (state.waiting > 0 && !(empty_ && stopAtEmptyDomain)) {
    if (workDone != nullptr) *workDone = work;
    if (work > 0 && work >= workLimit) return false;  // each call examines at least one node
    const int node = state.queue[state.head];
    state.head = (state.head + 1) % state.queue.size();
    --state.waiting;
    state.queued[node] = 0;
    const std::vector<Pruning::Edge>& edges = state.edges[node];
    if (edges.empty()) continue;
    std::uint64_t* bits = row(node);
    const bool examinedBefore = state.examined[node] != 0;
    state.examined[node] = 1;
    // The node's edges as the scans read them: the head's bit row and the
    // accepted label sets (null when any edge will do).
    const std::size_t edgeCount = edges.size();
    state.edgeHeads.clear();
    state.edgeAcceptances.clear();
    for (const Pruning::Edge& edge : edges) {
      state.edgeHeads.push_back(row(edge.head));
      state.edgeAcceptances.push_back(edge.acceptance >= 0 ? &state.acceptances[edge.acceptance] : nullptr);
    }
    // The candidates kept move down over the ones removed, with their
    // last supports, so that later examinations walk only live ones.
    ownLists(node);
    const int firstCandidate = offsets_[node];
    const int endCandidate = ends_[node];
    work += endCandidate - firstCandidate;
    int* lastOfNode = state.resume ? state.lastSupport.get() + state.supportOffsets[node] : nullptr;
    bool labelled = false;
    for (const LabelAcceptance* accepted : state.edgeAcceptances) labelled |= accepted != nullptr;
    const std::uint64_t* const* heads = state.edgeHeads.data();
    const LabelAcceptance* const* acceptances = state.edgeAcceptances.data();
    int* candidates = candidates_.get();
    // The loop below, compiled for each case: whether labels are tested,
    // and whether the scans record where they found support and resume
    // there. The kept candidates' supports are written straight into their
    // new places, which lie at or before the ones read. Against one loop
    // testing each case as it went, this took a sixth to a third off
    // the pruning of sparse references.
    auto examine = [&](auto labelledTag, auto supportsTag) {
      constexpr bool kLabelled = decltype(labelledTag)::value;
      constexpr Supports kSupports = decltype(supportsTag)::value;
      constexpr bool kRecord = kSupports != Supports::Untracked;
      int kept = firstCandidate;
      const int* lastIn = lastOfNode;
      int* lastOut = lastOfNode;
      for (int c = firstCandidate; c < endCandidate; ++c) {
        const int ref = candidates[c];
        const ReferenceIndex::Span neighbours = kLabelled ? index_.labelledSuccessors(ref) : index_.successors(ref);
        const int* ids = neighbours.ids;
        const int degree = neighbours.size;
        bool supported = true;
        for (std::size_t k = 0; k < edgeCount; ++k) {
          const std::uint64_t* headBits = heads[k];
          int i = 0;
          if constexpr (kSupports == Supports::Resumed) i = lastIn[k];
          if constexpr (!kLabelled) {
            // No label to test: the first neighbour in the head's domain.
            while (i < degree && !((headBits[ids[i] >> 6] >> (ids[i] & 63)) & 1u)) ++i;
          } else {
            const LabelAcceptance* accepted = acceptances[k];
            while (i < degree) {
              const int t = ids[i];
              if (((headBits[t >> 6] >> (t & 63)) & 1u) &&
                  (accepted == nullptr || accepted->accepts(neighbours.labelSets[i])))
                break;
              ++i;
            }
          }
          if constexpr (kRecord) lastOut[k] = i;
          if (i >= degree) {
            supported = false;
            break;
          }
        }
        if constexpr (kRecord) lastIn += edgeCount;
        if (!supported) {
          bits[ref >> 6] &= ~(std::uint64_t{1} << (ref & 63));
          continue;
        }
        candidates[kept++] = ref;
        if constexpr (kRecord) lastOut += edgeCount;
      }
      return kept;
    };
    using Labelled = std::true_type;
    using Unlabelled = std::false_type;
    using Untracked = std::integral_constant<Supports, Supports::Untracked>;
    using Recorded = std::integral_constant<Supports, Supports::Recorded>;
    using Resumed = std::integral_constant<Supports, Supports::Resumed>;
    auto examineWith = [&](auto supportsTag) {
      return labelled ? examine(Labelled{}, supportsTag) : examine(Unlabelled{}, supportsTag);
    };
    const int kept = lastOfNode == nullptr ? examineWith(Untracked{})
                     : examinedBefore      ? examineWith(Resumed{})
                                           : examineWith(Recorded{});
    const bool changed = kept != endCandidate;
    ends_[node] = kept;
    if (kept == firstCandidate) empty_ = true;
    if (!changed) continue;
    for (int tail : state.dependents[node]) {
      if (!state.queued[tail]) {
        state.queued[tail] = 1;
        state.queue[(state.head + state.waiting) % state.queue.size()] = tail;
        ++state.waiting;
      }
    }
  }
  if (workDone != nullptr) *workDone = work;
  return true;
}

void CandidateDomains::keepFrom(int node, int first) {
  ownLists(node);
  int* begin = candidates_.get() + offsets_[node];
  int* end = candidates_.get() + ends_[node];
  int* kept = std::lower_bound(begin, end, first);
  std::uint64_t* bits = rows_.data() + static_cast<std::size_t>(node) * words_;
  for (const int* at = begin; at != kept; ++at) bits[*at >> 6] &= ~(std::uint64_t{1} << (*at & 63));
  ends_[node] = static_cast<int>(std::copy(kept, end, begin) - candidates_.get());
  if (ends_[node] == offsets_[node]) empty_ = true;
}

std::unique_ptr<DomainBitset[]> CandidateDomains::toBitsets() const {
  const int patternCount = pattern_.nodeCount;
  std::unique_ptr<DomainBitset[]> domains(new DomainBitset[patternCount]);
  for (int node = 0; node < patternCount; ++node) {
    domains[node].reserveWords(bitsetWords_[node]);
    const int* first = members(node);
    for (int i = 0; i < size(node); ++i) domains[node].set(static_cast<std::uint64_t>(first[i]));
  }
  return domains;
}

std::unique_ptr<DomainBitset[]> computeDomains(const Graph& pattern, const Graph& reference,
                                               const ReferenceIndex& index, bool stopAtEmptyDomain, bool* emptied) {
  CandidateDomains domains(pattern, reference, index);
  domains.prune(stopAtEmptyDomain);
  if (emptied != nullptr) *emptied = domains.anyEmpty();
  return domains.toBitsets();
}

std::unique_ptr<DomainBitset[]> TovraSolver::computeDomains() const {
  ReferenceIndex index(*reference);
  return quarn::computeDomains(*pattern, *reference, index);
}

}  // namespace quarn

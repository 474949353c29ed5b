#ifndef QUARN_SEARCH_LABEL_INTERNER_H
#define QUARN_SEARCH_LABEL_INTERNER_H

#include <cstddef>
#include <map>
#include <vector>

#include "../graph/graph.h"

namespace quarn {

/// Gives label sets small ids, 0, 1, 2, ... in the order they are first
/// met, so that equal sets get equal ids. Sets of one label (the common
/// case) are looked up by their label in a table; larger ones, after a
/// comparison with the larger set met last, in a map. That set is read
/// again at the next call, so it must outlive it.
class LabelInterner {
 public:
  // In the header: indexing a reference calls it once per edge entry.
  int idOf(const LabelSet& labels) {
    if (labels.size() == 1) {
      const int label = *labels.begin();
      if (static_cast<std::size_t>(label) >= singleLabelIds_.size())
        singleLabelIds_.resize(static_cast<std::size_t>(label) + 1, -1);
      if (singleLabelIds_[label] < 0) {
        key_.assign(1, label);
        singleLabelIds_[label] = intern();
      }
      return singleLabelIds_[label];
    }
    if (previous_ == nullptr || labels != *previous_) {
      previous_ = &labels;
      key_.assign(labels.begin(), labels.end());  // already sorted
      previousId_ = intern();
    }
    return previousId_;
  }
  /// The sets by id, each as its ascending labels. Leaves the interner
  /// without them.
  std::vector<std::vector<int>> takeSets() { return std::move(sets_); }

 private:
  int intern();  // the id of key_
  std::vector<std::vector<int>> sets_;
  std::map<std::vector<int>, int> interned_;
  std::vector<int> singleLabelIds_;
  std::vector<int> key_;
  const LabelSet* previous_ = nullptr;
  int previousId_ = -1;
};

}  // namespace quarn

#endif

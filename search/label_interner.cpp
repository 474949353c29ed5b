#include "search/label_interner.h"

namespace quarn {

int LabelInterner::intern() {
  auto found = interned_.find(key_);
  if (found != interned_.end()) return found->second;
  const int id = static_cast<int>(sets_.size());
  interned_.emplace(key_, id);
  sets_.push_back(key_);
  return id;
}

}  // namespace quarn

#include "graph/file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

namespace quarn {

GraphFileError::GraphFileError(std::string fileName, int line, std::string reason)
    : std::runtime_error(fileName + ":" + std::to_string(line) + ": " + reason),
      fileName_(std::move(fileName)),
      line_(line),
      reason_(std::move(reason)) {}

namespace {

// The bytes that separate words: a table, as the reader asks it of every byte.
struct SpaceTable {
  bool space[256] = {};
  constexpr SpaceTable() {
    for (char c : {' ', '\t', '\n', '\r', '\f', '\v'}) space[static_cast<unsigned char>(c)] = true;
  }
};
constexpr SpaceTable kSpaces;

bool isSpace(char c) { return kSpaces.space[static_cast<unsigned char>(c)]; }

// Numbers the distinct texts of a file's label lists. Files name a few
// lists over and over (a node's, an edge's), most often the same few in
// turn: a small table of recent lists, indexed by a hash of a few bytes,
// answers those before the map's full string hash and probe are needed,
// which took a fifth of a read of a million edge lines with eight lists.
class ListIds {
 public:
  // The number of `text`, and whether it is new: then it is `next`.
  std::pair<int, bool> idOf(std::string_view text, int next) {
    Recent& recent = recent_[slotOf(text)];
    if (recent.id >= 0 && recent.text == text) return {recent.id, false};
    const auto [known, added] = ids_.try_emplace(text, next);
    recent = {text, known->second};
    return {known->second, added};
  }

 private:
  static constexpr int kSlotBits = 6;
  static std::size_t slotOf(std::string_view text) {
    std::uint64_t hash = text.size();
    if (text.size() >= 8) {
      std::uint64_t head;
      std::uint64_t tail;
      std::memcpy(&head, text.data(), sizeof head);
      std::memcpy(&tail, text.data() + text.size() - 8, sizeof tail);
      hash ^= head * 0x9e3779b97f4a7c15u;
      hash ^= (tail * 0xc2b2ae3d27d4eb4fu) >> 17;
    } else if (text.size() >= 4) {
      // Two loads that overlap cover every byte.
      std::uint32_t head;
      std::uint32_t tail;
      std::memcpy(&head, text.data(), sizeof head);
      std::memcpy(&tail, text.data() + text.size() - 4, sizeof tail);
      hash ^= (static_cast<std::uint64_t>(tail) << 32 | head) * 0x9e3779b97f4a7c15u;
    } else if (!text.empty()) {
      const auto byte = [&](std::size_t at) { return static_cast<std::uint64_t>(static_cast<unsigned char>(text[at])); };
      hash ^= (byte(0) << 16 | byte(text.size() / 2) << 8 | byte(text.size() - 1)) * 0x9e3779b97f4a7c15u;
    }
    return static_cast<std::size_t>((hash * 0x9e3779b97f4a7c15u) >> (64 - kSlotBits));
  }
  struct Recent {
    std::string_view text;
    int id = -1;
  };
  std::array<Recent, std::size_t{1} << kSlotBits> recent_{};
  std::unordered_map<std::string_view, int> ids_;
};

// How many of the eight bytes at `text` are decimal digits before the
// first that is not, with their value; 8 when all are, and on machines of
// the other byte order, where the caller reads a byte at a time. The bytes
// are tested and summed eight at a time: read a byte at a time, with a step
// and a branch per digit, the ids took two fifths of the parsing of an edge
// line.
int leadingDigits(const char* text, int& value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::uint64_t bytes;
  std::memcpy(&bytes, text, sizeof bytes);
  // Exclusive or maps '0'..'9', and only those, to 0..9; a byte then has
  // its high bit set, without a carry into the next, when it was no digit.
  const std::uint64_t values = bytes ^ 0x3030303030303030u;
  const std::uint64_t notDigit =
      (((values & 0x7f7f7f7f7f7f7f7fu) + 0x7676767676767676u) | values) & 0x8080808080808080u;
  if (notDigit == 0) return 8;
  const int digits = __builtin_ctzll(notDigit) >> 3;
  if (digits == 0) return 0;
  // The digits into the high bytes, the first the most significant, zeros
  // before them; then pairs, fours and the eight are summed.
  std::uint64_t number = values << (8 * (8 - digits));
  number = (number * 10 + (number >> 8)) & 0x00ff00ff00ff00ffu;
  number = (number * 100 + (number >> 16)) & 0x0000ffff0000ffffu;
  number = (number * 10000 + (number >> 32)) & 0xffffffffu;
  value = static_cast<int>(number);
  return digits;
#else
  static_cast<void>(text);
  static_cast<void>(value);
  return 8;
#endif
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Quotes a word for an error message, escaping bytes a terminal would
// mangle and cutting very long words short.
std::string quoted(std::string_view word) {
  constexpr std::size_t kShown = 40;
  std::string result = "\"";
  for (std::size_t i = 0; i < word.size() && i < kShown; ++i) {
    unsigned char c = static_cast<unsigned char>(word[i]);
    if (c == '"' || c == '\\') {
      result += '\\';
      result += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      static const char kHex[] = "0123456789abcdef";
      result += "\\x";
      result += kHex[c >> 4];
      result += kHex[c & 15];
    } else {
      result += static_cast<char>(c);
    }
  }
  if (word.size() > kShown) result += "...";
  result += '"';
  return result;
}

enum class Digits { Ok, NotANumber, Negative, TooLarge };

// Parses a non-negative decimal integer that must fit a signed 32-bit int.
Digits parseNonNegative(std::string_view word, int& value) {
  bool negative = !word.empty() && word[0] == '-';
  std::string_view digits = negative ? word.substr(1) : word;
  if (digits.empty()) return Digits::NotANumber;
  std::int64_t result = 0;
  bool tooLarge = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return Digits::NotANumber;
    if (!tooLarge) {
      result = result * 10 + (c - '0');
      if (result > INT_MAX) tooLarge = true;
    }
  }
  if (negative) return Digits::Negative;
  if (tooLarge) return Digits::TooLarge;
  value = static_cast<int>(result);
  return Digits::Ok;
}

// Calls `onSegment` for every comma-separated segment of a label list. A
// comma at the very end adds no segment; empty segments elsewhere are the
// empty label text.
template <typename OnSegment>
void forEachSegment(std::string_view list, OnSegment onSegment) {
  std::size_t start = 0;
  while (true) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) {
      if (start < list.size() || start == 0) onSegment(list.substr(start));
      return;
    }
    onSegment(list.substr(start, comma - start));
    start = comma + 1;
    if (start == list.size()) return;
  }
}

}  // namespace

/// Parses one graph text. Items before the edge lines are taken word by word,
/// the edge lines line by line; every value used comes from a successful
/// read, and every fault is reported with the line it stands on.
class GraphTextReader {
 public:
  GraphTextReader(FileManager& files, std::string_view text, const std::string& fileName)
      : files_(files), text_(text), fileName_(fileName) {
    // Number 0: the empty list, no labels; it also starts edgeListSet's
    // memory of the last list.
    edgeSets_.emplace_back();
    edgeListSets_.idOf(std::string_view(), 0);
  }

  std::unique_ptr<Graph> read(bool directed) {
    std::string_view word;
    if (!nextWord(word)) fail(lastLine(), "the file is empty");
    if (!nextWord(word)) fail(lastLine(), "the file ends before the node count");
    int nodeCount = parseCount(word, "node count");
    // Every node entry takes at least one byte and one separator: a count
    // beyond that is refused before anything is allocated for it.
    std::size_t remaining = text_.size() - pos_;
    if (static_cast<std::size_t>(nodeCount) > (remaining + 1) / 2)
      fail(wordLine_, "node count " + std::to_string(nodeCount) + " is more than the file holds (" +
                          std::to_string(remaining) + (remaining == 1 ? " byte follows it)" : " bytes follow it)"));

    // The node entries are read before the graph is allocated, so a count
    // the file does not back costs no more memory than the file itself.
    // Files repeat the same few label lists over and over: each distinct
    // list is split and interned once, at its first appearance, which keeps
    // the ids in order of first use.
    ListIds nodeListSets;
    std::vector<LabelSet> nodeSets;
    std::vector<int> nodeSetOf;
    for (int node = 0; node < nodeCount; ++node) {
      if (!nextWord(word))
        fail(lastLine(), "the file ends after " + std::to_string(node) + " of " +
                             std::to_string(nodeCount) + " node entries");
      const auto [set, added] = nodeListSets.idOf(word, static_cast<int>(nodeSets.size()));
      if (added) {
        LabelSet labels;
        forEachSegment(word, [&](std::string_view text) { labels.insert(files_.internNodeLabel(text)); });
        nodeSets.push_back(std::move(labels));
      }
      nodeSetOf.push_back(set);
    }
    auto graph = std::make_unique<Graph>(nodeCount, directed);
    for (int node = 0; node < nodeCount; ++node) graph->nodeLabels[node] = nodeSets[nodeSetOf[node]];
    files_.refreshEdgeLabelBase();

    if (!nextWord(word)) fail(lastLine(), "the file ends before the edge count");
    int edgeCount = parseCount(word, "edge count");
    skipRestOfLine();

    // The edge lines are parsed first and stored in bulk afterwards: the
    // maps are then built at their exact sizes, without a lookup per store.
    // Every edge line but the last takes at least four bytes ("0 1" and its
    // line feed), which bounds what a count the file does not back reserves.
    std::vector<EdgeLine> lines;
    lines.reserve(std::min(static_cast<std::size_t>(edgeCount), (text_.size() - pos_) / 4 + 1));
    for (int edge = 0; edge < edgeCount; ++edge) {
      EdgeLine plain;
      if (readPlainEdgeLine(nodeCount, plain)) {
        lines.push_back(plain);
        continue;
      }
      std::string_view line;
      if (!nextLine(line))
        fail(lastLine(), "the file ends after " + std::to_string(edge) + " of " +
                             std::to_string(edgeCount) + " edge lines");
      lines.push_back(readEdgeLine(trim(line), nodeCount));
    }
    skipSpace();
    if (pos_ < text_.size())
      fail(line_, "text after the last edge line (the edge count is " + std::to_string(edgeCount) + ")");
    files_.refreshEdgeLabelBase();
    storeEdges(lines, *graph);
    return graph;
  }

 private:
  [[noreturn]] void fail(int line, const std::string& reason) {
    throw GraphFileError(fileName_, line, reason);
  }

  // The line of the end of the file, for faults found there.
  int lastLine() const {
    if (text_.empty()) return 1;
    int line = line_;
    for (std::size_t i = pos_; i < text_.size(); ++i)
      if (text_[i] == '\n') ++line;
    return text_.back() == '\n' ? line - 1 : line;
  }

  void skipSpace() {
    while (pos_ < text_.size() && isSpace(text_[pos_])) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }

  bool nextWord(std::string_view& word) {
    skipSpace();
    if (pos_ == text_.size()) return false;
    std::size_t start = pos_;
    while (pos_ < text_.size() && !isSpace(text_[pos_])) ++pos_;
    word = text_.substr(start, pos_ - start);
    wordLine_ = line_;
    return true;
  }

  void skipRestOfLine() {
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    if (pos_ < text_.size()) {
      ++pos_;
      ++line_;
    }
  }

  // The next line without its line feed; false at the end of the text.
  bool nextLine(std::string_view& line) {
    if (pos_ == text_.size()) return false;
    wordLine_ = line_;
    std::size_t start = pos_;
    skipRestOfLine();
    std::size_t end = pos_;
    if (end > start && text_[end - 1] == '\n') --end;
    line = text_.substr(start, end - start);
    return true;
  }

  int parseCount(std::string_view word, const char* what) {
    int value = 0;
    switch (parseNonNegative(word, value)) {
      case Digits::Ok:
        return value;
      case Digits::NotANumber:
        fail(wordLine_, std::string("expected the ") + what + ", got " + quoted(word));
      case Digits::Negative:
        fail(wordLine_, std::string("negative ") + what + " " + quoted(word));
      case Digits::TooLarge:
        fail(wordLine_, std::string(what) + " " + quoted(word) + " is beyond " + std::to_string(INT_MAX));
    }
    return 0;
  }

  int parseNodeId(std::string_view word, int nodeCount) {
    int value = 0;
    if (parseNonNegative(word, value) != Digits::Ok || value >= nodeCount) {
      if (nodeCount == 0) fail(wordLine_, "edge line in a graph without nodes");
      fail(wordLine_, "expected a node id below " + std::to_string(nodeCount) + ", got " + quoted(word));
    }
    return value;
  }

  struct EdgeLine {
    int source;
    int target;
    int labelSet;  // index into edgeSets_
  };

  EdgeLine readEdgeLine(std::string_view line, int nodeCount) {
    std::string_view words[3];
    int wordCount = 0;
    std::size_t i = 0;
    while (wordCount < 3 && i < line.size()) {
      while (i < line.size() && isSpace(line[i])) ++i;
      std::size_t start = i;
      while (i < line.size() && !isSpace(line[i])) ++i;
      if (i > start) words[wordCount++] = line.substr(start, i - start);
    }
    if (wordCount == 0) fail(wordLine_, "blank edge line");
    if (wordCount == 1) fail(wordLine_, "edge line needs a source and a target node id");
    EdgeLine edge{parseNodeId(words[0], nodeCount), parseNodeId(words[1], nodeCount), 0};
    edge.labelSet = edgeListSet(wordCount == 3 ? words[2] : std::string_view());
    return edge;
  }

  // The common edge line, read without splitting it into words first: an
  // id, blanks, an id, and at most one label list, each id short enough
  // that it cannot overflow and below the node count, the line ended by a
  // line feed. Anything else (leading blanks, a third word, an id in
  // error, the last line of a file without a final line feed) is left to
  // readEdgeLine, which reads every line alike and names the faults: then
  // this returns false without having moved.
  bool readPlainEdgeLine(int nodeCount, EdgeLine& edge) {
    const char* at = text_.data() + pos_;
    const char* const end = text_.data() + text_.size();
    auto isBlank = [](char c) { return c != '\n' && isSpace(c); };
    // Up to nine digits; an id that goes on is no plain one.
    auto readId = [&](int& id) {
      const char* first = at;
      int value = 0;
      const int digits = end - at >= 8 ? leadingDigits(at, value) : 8;
      if (digits < 8) {
        at += digits;
      } else {
        // Eight digits or more, the last bytes of the text, or the other
        // byte order: one at a time.
        const char* limit = end - at > 9 ? at + 9 : end;
        value = 0;
        while (at != limit && static_cast<unsigned char>(*at - '0') < 10) value = value * 10 + (*at++ - '0');
      }
      if (at == first || value >= nodeCount || (at != end && !isSpace(*at))) return false;
      id = value;
      return true;
    };
    if (!readId(edge.source) || at == end || !isBlank(*at)) return false;
    while (at != end && isBlank(*at)) ++at;
    if (!readId(edge.target)) return false;
    while (at != end && isBlank(*at)) ++at;
    const char* listBegin = at;
    while (at != end && !isSpace(*at)) ++at;
    const std::string_view list(listBegin, static_cast<std::size_t>(at - listBegin));
    while (at != end && isBlank(*at)) ++at;
    if (at == end || *at != '\n') return false;
    edge.labelSet = edgeListSet(list);
    pos_ = static_cast<std::size_t>(at + 1 - text_.data());
    ++line_;
    return true;
  }

  // The index in edgeSets_ of an edge line's label list, interned at its
  // first appearance. Files mostly repeat one list line after line, so the
  // last one is compared before the table is looked up.
  int edgeListSet(std::string_view list) {
    if (list == lastList_) return lastListSet_;
    const auto [set, added] = edgeListSets_.idOf(list, static_cast<int>(edgeSets_.size()));
    if (added) {
      LabelSet labels;
      forEachSegment(list, [&](std::string_view text) { labels.insert(files_.internEdgeLabel(text)); });
      edgeSets_.push_back(std::move(labels));
    }
    const int labelCount = static_cast<int>(edgeSets_[set].size());
    if (labelCount > maxEdgeLabels_) maxEdgeLabels_ = labelCount;
    lastList_ = list;
    lastListSet_ = set;
    return set;
  }

  // Builds every adjacency map from the edge lines. Per node, the entries
  // are sorted by neighbour and line, and the last line of each pair wins,
  // exactly as storing the lines one by one would leave them.
  void storeEdges(const std::vector<EdgeLine>& lines, Graph& graph) {
    const int n = graph.nodeCount;
    graph.maxEdgeLabels = maxEdgeLabels_;
    struct Stored {
      int neighbour;
      int line;
    };
    // The label sets the entries end up with: some lists may be met only
    // on lines that a later line of the same pair overrides. The first map
    // built finds them; a directed graph's in-maps have the same.
    std::vector<char> setUsed(edgeSets_.size(), 0);
    std::shared_ptr<const std::vector<LabelSet>> valueSets;
    // Each used set's place in valueSets. Entries are numbered by it but
    // where every edge has the same set of one label or none, which a
    // reader of the block tells from valueSets alone.
    std::vector<int> placeOfSet;
    const bool numbered = edgeSets_.size() > 1 || (edgeSets_.size() == 1 && edgeSets_[0].size() > 1);
    auto build = [&](std::vector<AdjacencyMap>& maps, bool fromSource, bool bothWays) {
      std::vector<int> offsets(static_cast<std::size_t>(n) + 1, 0);
      for (const EdgeLine& edge : lines) {
        ++offsets[(fromSource ? edge.source : edge.target) + 1];
        if (bothWays && edge.source != edge.target) ++offsets[(fromSource ? edge.target : edge.source) + 1];
      }
      for (int v = 0; v < n; ++v) offsets[v + 1] += offsets[v];
      std::vector<Stored> stored(static_cast<std::size_t>(offsets[n]));
      std::vector<int> fill(offsets.begin(), offsets.end() - 1);
      for (std::size_t at = 0; at < lines.size(); ++at) {
        const EdgeLine& edge = lines[at];
        const int line = static_cast<int>(at);
        if (fromSource)
          stored[fill[edge.source]++] = {edge.target, line};
        else
          stored[fill[edge.target]++] = {edge.source, line};
        if (bothWays && edge.source != edge.target) {
          if (fromSource)
            stored[fill[edge.target]++] = {edge.source, line};
          else
            stored[fill[edge.source]++] = {edge.target, line};
        }
      }
      // One block for every map: the entries of each node in a stretch of
      // it, as many as the stored ones but for repeated pairs.
      auto block = std::make_shared<AdjacencyMap::Block>();
      block->keys.reserve(stored.size());
      block->values.reserve(stored.size());
      if (numbered) block->valueIds.reserve(stored.size());
      const std::shared_ptr<const AdjacencyMap::Block> shared = block;
      for (int v = 0; v < n; ++v) {
        Stored* first = stored.data() + offsets[v];
        Stored* last = stored.data() + offsets[v + 1];
        if (first == last) continue;
        // Files sorted by their first id, the usual output of tools, give
        // every node its entries in increasing order already.
        Stored* unsorted = first + 1;
        while (unsorted != last && unsorted[-1].neighbour < unsorted->neighbour) ++unsorted;
        if (unsorted != last)
          std::sort(first, last, [](const Stored& a, const Stored& b) {
            return a.neighbour != b.neighbour ? a.neighbour < b.neighbour : a.line < b.line;
          });
        const std::size_t start = block->keys.size();
        for (Stored* at = first; at != last; ++at) {
          if (at + 1 != last && at[1].neighbour == at->neighbour) continue;
          const int set = lines[at->line].labelSet;
          block->keys.push_back(at->neighbour);
          block->values.push_back(edgeSets_[set]);
          setUsed[set] = 1;
          if (numbered) block->valueIds.push_back(set);  // renumbered below
        }
        maps[v].assignShared(shared, start, block->keys.size() - start);
      }
      if (!valueSets) {
        auto used = std::make_shared<std::vector<LabelSet>>();
        placeOfSet.assign(edgeSets_.size(), -1);
        for (std::size_t set = 0; set < edgeSets_.size(); ++set) {
          if (!setUsed[set]) continue;
          placeOfSet[set] = static_cast<int>(used->size());
          used->push_back(edgeSets_[set]);
        }
        valueSets = std::move(used);
      }
      // A directed graph's in-maps hold the same pairs, so the sets the
      // out-maps use.
      for (int& id : block->valueIds)
        if ((id = placeOfSet[id]) < 0) throw std::logic_error("an edge label set missing from the used sets");
      block->valueSets = valueSets;
    };
    if (graph.directed) {
      build(graph.outEdges, true, false);
      build(graph.inEdges, false, false);
    } else {
      build(graph.outEdges, true, true);
      for (int v = 0; v < n; ++v) graph.inEdges[v] = graph.outEdges[v];
    }
  }

  FileManager& files_;
  std::string_view text_;
  const std::string& fileName_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int wordLine_ = 1;
  std::vector<LabelSet> edgeSets_;
  ListIds edgeListSets_;
  int maxEdgeLabels_ = 0;
  std::string_view lastList_;
  int lastListSet_ = 0;
};

int FileManager::internNodeLabel(std::string_view text) {
  auto [it, added] = nodeLabelIds.try_emplace(std::string(text), static_cast<int>(nodeLabelIds.size()));
  return it->second;
}

int FileManager::internEdgeLabel(std::string_view text) {
  int next = edgeLabelBase + static_cast<int>(edgeLabelIds.size());
  auto [it, added] = edgeLabelIds.try_emplace(std::string(text), next);
  return it->second;
}

void FileManager::refreshEdgeLabelBase() {
  edgeLabelBase = static_cast<int>(nodeLabelIds.size() + edgeLabelIds.size());
}

Graph* FileManager::readGraphText(std::string_view text, const std::string& fileName, bool directed) {
  // A failed read leaves the dictionaries as they were. Ids are handed out
  // in order, so the texts this read added are those whose id is new.
  std::size_t nodeLabelsBefore = nodeLabelIds.size();
  int edgeIdsFrom = edgeLabelBase + static_cast<int>(edgeLabelIds.size());
  int baseBefore = edgeLabelBase;
  try {
    GraphTextReader reader(*this, text, fileName);
    return reader.read(directed).release();
  } catch (...) {
    for (auto it = nodeLabelIds.begin(); it != nodeLabelIds.end();)
      it = it->second >= static_cast<int>(nodeLabelsBefore) ? nodeLabelIds.erase(it) : std::next(it);
    for (auto it = edgeLabelIds.begin(); it != edgeLabelIds.end();)
      it = it->second >= edgeIdsFrom ? edgeLabelIds.erase(it) : std::next(it);
    edgeLabelBase = baseBefore;
    throw;
  }
}

Graph* FileManager::readGraph(std::string fileName, bool directed) {
  int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return nullptr;
  }
  // Read straight into the text: a regular file in one pass of its size
  // (and a byte more, to see its end), anything else in doubling chunks.
  std::string text(S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 1 << 16,
                   '\0');
  std::size_t filled = 0;
  while (true) {
    if (filled == text.size()) text.resize(2 * text.size());
    ssize_t got = ::read(fd, &text[filled], text.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      errno = error;
      return nullptr;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  text.resize(filled);
  return readGraphText(text, fileName, directed);
}

}  // namespace quarn

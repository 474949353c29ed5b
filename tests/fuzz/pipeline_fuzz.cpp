// Runs two small graphs made from arbitrary bytes through the whole pipeline
// (text, reader, machine, domains, symmetry conditions, search) and compares
// the count with the brute-force counter. A mismatch prints both graphs and
// aborts.
//
// Input encoding, one byte at a time; bytes past the end of the input read
// as 0, so every input is a valid instance:
//   byte 0      reference node count, mod 10; (byte / 10) mod 4 == 3
//               asks for a wide reference, below
//   byte 1      pattern node count, mod 6
//   byte 2      reference edge lines, mod 32
//   byte 3      pattern edge lines, mod 16
//   then        one byte per reference node, then one per pattern node:
//               bits 0-2 pick labels among A, B, C; none picked gives the
//               empty label text (a lone comma)
//   then        two bytes per reference edge line, then per pattern line:
//               source = (low nibble) mod n, target = (high nibble) mod n;
//               bits 0-1 of the second byte pick labels among x, y, and
//               none picked writes the line without a label list.
// A reference line may be a self-loop; a pattern line whose ends coincide is
// left out. Repeated pairs are written as they come: the reader keeps the
// last set, and both counters see the same graph.
//
// A wide reference places those nodes among 60 to 139 padding nodes labelled
// Z, which no pattern node asks for, so the count is unchanged while the
// search runs on bit rows of several 64-bit words, with padding neighbours
// to filter out. After the four count bytes come four more: total size
// 60 + (byte mod 80); the first position; the step between positions
// 1 + (byte mod 16), taken mod the size and moved on to the next free id on
// a clash; the padding degree k = 1 + (byte mod 4). Each padding node is
// joined to its next k padding nodes, so the reference is dense or sparse
// by the solver's measure depending on k, with one edge label of 90 per
// edge (more label sets than one word of bits holds); every placed node is
// joined to the padding node after it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "graph/file_manager.h"
#include "tests/support/brute_force.h"
#include "tests/support/test_graphs.h"

namespace {

using quarn::FileManager;
using quarn::Graph;
using quarn::testing::GraphText;

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  unsigned next() { return pos_ < size_ ? data_[pos_++] : 0u; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

std::string pick(unsigned mask, const char* const* names, int count) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    if (!list.empty()) list += ",";
    list += names[i];
  }
  return list;
}

constexpr const char* kNodeLabels[] = {"A", "B", "C"};
constexpr const char* kEdgeLabels[] = {"x", "y"};

// Reads the edge lines of a graph of `n` nodes; node i of the encoding is
// node position[i] of `graph`.
void addEdges(ByteReader& bytes, GraphText& graph, unsigned n, const std::vector<int>& position, unsigned lines,
              bool selfLoops) {
  for (unsigned i = 0; i < lines; ++i) {
    unsigned ends = bytes.next();
    unsigned labels = bytes.next();
    if (n == 0) continue;
    unsigned source = (ends & 15u) % n;
    unsigned target = (ends >> 4) % n;
    if (source == target && !selfLoops) continue;
    graph.addEdge(position[source], position[target], pick(labels & 3u, kEdgeLabels, 2));
  }
}

std::string nodeLabelList(ByteReader& bytes) {
  std::string labels = pick(bytes.next() & 7u, kNodeLabels, 3);
  return labels.empty() ? "," : labels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader bytes(data, size);
  const unsigned first = bytes.next();
  const unsigned referenceNodes = first % 10;
  const bool wide = (first / 10) % 4 == 3;
  const unsigned patternNodes = bytes.next() % 6;
  const unsigned referenceLines = bytes.next() % 32;
  const unsigned patternLines = bytes.next() % 16;

  GraphText referenceText, patternText;
  std::vector<int> referencePosition(referenceNodes);
  if (wide) {
    const int total = 60 + static_cast<int>(bytes.next() % 80);
    int at = static_cast<int>(bytes.next()) % total;
    const int step = 1 + static_cast<int>(bytes.next() % 16);
    const int paddingDegree = 1 + static_cast<int>(bytes.next() % 4);
    referenceText.nodeLabels.assign(static_cast<std::size_t>(total), "Z");
    std::vector<char> placed(static_cast<std::size_t>(total), 0);
    for (unsigned i = 0; i < referenceNodes; ++i) {
      while (placed[at]) at = (at + 1) % total;
      placed[at] = 1;
      referencePosition[i] = at;
      at = (at + step) % total;
    }
    std::vector<int> padding;
    for (int v = 0; v < total; ++v)
      if (!placed[v]) padding.push_back(v);
    const int paddingCount = static_cast<int>(padding.size());
    int line = 0;
    for (int i = 0; i < paddingCount; ++i)
      for (int k = 1; k <= paddingDegree && i + k < paddingCount; ++k)
        referenceText.addEdge(padding[i], padding[i + k], "q" + std::to_string(line++ % 90));
    for (int v : referencePosition) {
      int next = (v + 1) % total;
      while (placed[next] && next != v) next = (next + 1) % total;
      if (next != v) referenceText.addEdge(v, next, "x");
    }
  } else {
    for (unsigned i = 0; i < referenceNodes; ++i) referencePosition[i] = static_cast<int>(i);
    referenceText.nodeLabels.resize(referenceNodes);
  }
  for (unsigned i = 0; i < referenceNodes; ++i) referenceText.nodeLabels[referencePosition[i]] = nodeLabelList(bytes);
  std::vector<int> patternPosition(patternNodes);
  for (unsigned i = 0; i < patternNodes; ++i) patternPosition[i] = patternText.addNode(nodeLabelList(bytes));
  addEdges(bytes, referenceText, referenceNodes, referencePosition, referenceLines, true);
  addEdges(bytes, patternText, patternNodes, patternPosition, patternLines, false);

  const std::string reference = referenceText.str("reference");
  const std::string pattern = patternText.str("pattern");
  FileManager files;
  std::unique_ptr<Graph> referenceGraph(files.readGraphText(reference, "reference.graph", false));
  std::unique_ptr<Graph> patternGraph(files.readGraphText(pattern, "pattern.graph", false));

  std::int64_t expected = quarn::testing::bruteForceOccurrences(*referenceGraph, *patternGraph);
  std::int64_t got = quarn::testing::countMatches(*referenceGraph, *patternGraph);
  if (got != expected) {
    std::fprintf(stderr,
                 "pipeline_fuzz: count mismatch: solver %lld, brute force %lld "
                 "(%lld embeddings / %lld automorphisms)\n--- reference\n%s--- pattern\n%s",
                 static_cast<long long>(got), static_cast<long long>(expected),
                 static_cast<long long>(quarn::testing::bruteForceEmbeddings(*referenceGraph, *patternGraph)),
                 static_cast<long long>(quarn::testing::bruteForceAutomorphisms(*patternGraph)), reference.c_str(),
                 pattern.c_str());
    std::abort();
  }
  return 0;
}

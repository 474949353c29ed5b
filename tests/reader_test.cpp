// The graph file reader: label ids and edgeLabelBase across reads, the layout
// rules of the text format, storage of edges, and the error for every kind of
// malformed file.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "graph/file_manager.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_graphs.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUARN_READER_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARN_READER_TEST_ASAN 1
#endif
#endif

#ifdef QUARN_READER_TEST_ASAN
// Under the address sanitizer no single allocation of this program may pass
// 1 GiB, so a reader that sizes its arrays from an absurd count dies loudly
// instead of touching memory the machine does not have.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=1024"; }
#endif

namespace quarn::testing {
namespace {

using Dictionary = std::unordered_map<std::string, int>;
using Ids = std::set<int>;
// (node, neighbour) -> label ids, one entry per key of that node's map.
using EdgeEntries = std::map<std::pair<int, int>, Ids>;

Ids idsOf(const LabelSet& labels) { return Ids(labels.begin(), labels.end()); }

std::vector<Ids> nodeLabelsOf(const Graph& graph) {
  std::vector<Ids> result;
  for (const LabelSet& labels : graph.nodeLabels) result.push_back(idsOf(labels));
  return result;
}

EdgeEntries entriesOf(const std::vector<AdjacencyMap>& maps) {
  EdgeEntries result;
  for (std::size_t node = 0; node < maps.size(); ++node)
    for (const auto& [neighbour, labels] : maps[node]) result[{static_cast<int>(node), neighbour}] = idsOf(labels);
  return result;
}

// Everything a read leaves behind, in a form that compares and prints.
struct Snapshot {
  Dictionary nodeLabelIds;
  Dictionary edgeLabelIds;
  int edgeLabelBase = 0;
  bool directed = false;
  int nodeCount = 0;
  std::size_t arraySizes[3] = {0, 0, 0};
  std::vector<Ids> nodeLabels;
  EdgeEntries outEdges;
  EdgeEntries inEdges;
  int maxEdgeLabels = 0;

  bool operator==(const Snapshot& other) const {
    return nodeLabelIds == other.nodeLabelIds && edgeLabelIds == other.edgeLabelIds &&
           edgeLabelBase == other.edgeLabelBase && directed == other.directed && nodeCount == other.nodeCount &&
           std::equal(arraySizes, arraySizes + 3, other.arraySizes) && nodeLabels == other.nodeLabels &&
           outEdges == other.outEdges && inEdges == other.inEdges && maxEdgeLabels == other.maxEdgeLabels;
  }
};

void PrintTo(const Snapshot& s, std::ostream* out) {
  *out << "\n  nodeLabelIds " << ::testing::PrintToString(std::map<std::string, int>(s.nodeLabelIds.begin(), s.nodeLabelIds.end()))
       << "\n  edgeLabelIds " << ::testing::PrintToString(std::map<std::string, int>(s.edgeLabelIds.begin(), s.edgeLabelIds.end()))
       << "\n  edgeLabelBase " << s.edgeLabelBase << " directed " << s.directed << " nodeCount " << s.nodeCount
       << " arrays " << s.arraySizes[0] << "/" << s.arraySizes[1] << "/" << s.arraySizes[2] << " maxEdgeLabels "
       << s.maxEdgeLabels << "\n  nodeLabels " << ::testing::PrintToString(s.nodeLabels) << "\n  outEdges "
       << ::testing::PrintToString(s.outEdges) << "\n  inEdges " << ::testing::PrintToString(s.inEdges);
}

Snapshot snapshot(const FileManager& files, const Graph& graph) {
  Snapshot s;
  s.nodeLabelIds = files.nodeLabelIds;
  s.edgeLabelIds = files.edgeLabelIds;
  s.edgeLabelBase = files.edgeLabelBase;
  s.directed = graph.directed;
  s.nodeCount = graph.nodeCount;
  s.arraySizes[0] = graph.nodeLabels.size();
  s.arraySizes[1] = graph.outEdges.size();
  s.arraySizes[2] = graph.inEdges.size();
  s.nodeLabels = nodeLabelsOf(graph);
  s.outEdges = entriesOf(graph.outEdges);
  s.inEdges = entriesOf(graph.inEdges);
  s.maxEdgeLabels = graph.maxEdgeLabels;
  return s;
}

// The two files of the worked example, one item per line.
const char kReference[] =
    "ref\n"
    "4\n"
    "A\n"
    "B,E\n"
    "A\n"
    "E\n"
    "3\n"
    "0 1 x\n"
    "1 2 x,y\n"
    "2 3 y\n";
const char kPattern[] =
    "pat\n"
    "2\n"
    "E\n"
    "D,A\n"
    "1\n"
    "0 1 y,z\n";

// The reference graph of the worked example as the reader must leave it,
// in both maps since it is undirected.
const EdgeEntries kReferenceEdges = {
    {{0, 1}, {3}}, {{1, 0}, {3}}, {{1, 2}, {3, 4}}, {{2, 1}, {3, 4}}, {{2, 3}, {4}}, {{3, 2}, {4}},
};

TEST(ReadGraph, WorkedExampleGivesEveryIdAndSet) {
  FileManager files;
  EXPECT_TRUE(files.nodeLabelIds.empty());
  EXPECT_TRUE(files.edgeLabelIds.empty());
  EXPECT_EQ(files.edgeLabelBase, 0);

  auto reference = readText(files, kReference);
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(files.nodeLabelIds, (Dictionary{{"A", 0}, {"B", 1}, {"E", 2}}));
  // x and y run on from the three node labels.
  EXPECT_EQ(files.edgeLabelIds, (Dictionary{{"x", 3}, {"y", 4}}));
  EXPECT_EQ(files.edgeLabelBase, 5);
  EXPECT_FALSE(reference->directed);
  EXPECT_EQ(reference->nodeCount, 4);
  EXPECT_EQ(nodeLabelsOf(*reference), (std::vector<Ids>{{0}, {1, 2}, {0}, {2}}));
  EXPECT_EQ(entriesOf(reference->outEdges), kReferenceEdges);
  EXPECT_EQ(entriesOf(reference->inEdges), kReferenceEdges);
  EXPECT_EQ(reference->outEdges.size(), 4u);
  EXPECT_EQ(reference->inEdges.size(), 4u);
  EXPECT_EQ(reference->maxEdgeLabels, 2);

  auto pattern = readText(files, kPattern);
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(files.nodeLabelIds, (Dictionary{{"A", 0}, {"B", 1}, {"E", 2}, {"D", 3}}));
  // The base was 4 + 2 when the edge lines began, so z is 6 + 2, leaving a
  // gap after y; the base then ends at 4 + 3.
  EXPECT_EQ(files.edgeLabelIds, (Dictionary{{"x", 3}, {"y", 4}, {"z", 8}}));
  EXPECT_EQ(files.edgeLabelBase, 7);
  EXPECT_EQ(pattern->nodeCount, 2);
  EXPECT_EQ(nodeLabelsOf(*pattern), (std::vector<Ids>{{2}, {0, 3}}));
  const EdgeEntries patternEdges = {{{0, 1}, {4, 8}}, {{1, 0}, {4, 8}}};
  EXPECT_EQ(entriesOf(pattern->outEdges), patternEdges);
  EXPECT_EQ(entriesOf(pattern->inEdges), patternEdges);
  EXPECT_EQ(pattern->maxEdgeLabels, 2);

  // The first graph is not touched by the second read.
  EXPECT_EQ(entriesOf(reference->outEdges), kReferenceEdges);
}

TEST(ReadGraph, FileAndInMemoryTextReadAlike) {
  TempDir dir;
  FileManager fromFiles;
  std::unique_ptr<Graph> reference(fromFiles.readGraph(dir.write("ref.graph", kReference), false));
  std::unique_ptr<Graph> pattern(fromFiles.readGraph(dir.write("pat.graph", kPattern), false));
  ASSERT_NE(reference, nullptr);
  ASSERT_NE(pattern, nullptr);
  FileManager fromText;
  auto referenceText = readText(fromText, kReference);
  auto patternText = readText(fromText, kPattern);
  EXPECT_EQ(snapshot(fromFiles, *reference), snapshot(fromText, *referenceText));
  EXPECT_EQ(snapshot(fromFiles, *pattern), snapshot(fromText, *patternText));
}

struct VariantCase {
  const char* name;
  std::string text;
};

std::string withCrLf(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

TEST(ReadGraph, LayoutVariantsReadToTheSameGraph) {
  const std::string base = kReference;
  const std::string edgeLines = "0 1 x\n1 2 x,y\n2 3 y\n";
  const VariantCase cases[] = {
      {"node entries on one line", "ref\n4\nA B,E A E\n3\n" + edgeLines},
      {"items 1 to 4 on one line", "ref 4 A B,E A E 3\n" + edgeLines},
      {"tabs", "ref\t4\nA\tB,E\t\tA\tE\n3\t\n0\t1\tx\n\t1 2\tx,y\t\n2\t3 y\n"},
      {"form feed and vertical tab", "ref\f4\vA\nB,E\fA\vE\n3\f\n0 1 x\v\n\f1 2 x,y\n2 3 y\n"},
      {"blank lines before the edge count", "ref\n4\nA\nB,E\nA\nE\n\n\n  \n3\n" + edgeLines},
      {"blank lines before the node count", "\n\nref\n\n4\n\nA\n\nB,E\nA\nE\n3\n" + edgeLines},
      {"CRLF line ends", withCrLf(base)},
      {"CRLF without a final line end", withCrLf(base).substr(0, withCrLf(base).size() - 2)},
      {"text after the edge count", "ref\n4\nA\nB,E\nA\nE\n3 edges follow: 0 1 q\n" + edgeLines},
      {"words after the label list", "ref\n4\nA\nB,E\nA\nE\n3\n0 1 x w\n1 2 x,y 7 8 q\n2 3 y ,\n"},
      {"spaces around edge lines", "ref\n4\nA\nB,E\nA\nE\n3\n   0   1   x   \n1 2 x,y\r\n 2 3 y\n"},
      {"no final line feed", base.substr(0, base.size() - 1)},
      {"blank lines after the last edge line", base + "\n\n \t\n"},
  };
  FileManager baseFiles;
  auto baseGraph = readText(baseFiles, base);
  ASSERT_NE(baseGraph, nullptr);
  const Snapshot expected = snapshot(baseFiles, *baseGraph);
  for (const VariantCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ":\n" + c.text);
    FileManager files;
    std::unique_ptr<Graph> graph;
    try {
      graph = readText(files, c.text);
    } catch (const GraphFileError& error) {
      ADD_FAILURE() << "refused: " << error.what();
      continue;
    }
    EXPECT_EQ(snapshot(files, *graph), expected);
  }
}

TEST(ReadGraph, ZeroEdgesReadsNothingAfterTheEdgeCountLine) {
  // With no edge lines, what follows the count on its line is not an edge.
  FileManager files;
  auto graph = readText(files, "g\n2\nA\nB\n0 0 1 x\n");
  EXPECT_EQ(graph->nodeCount, 2);
  EXPECT_TRUE(entriesOf(graph->outEdges).empty());
  EXPECT_TRUE(files.edgeLabelIds.empty());
  EXPECT_EQ(files.edgeLabelBase, 2);
}

TEST(ReadGraph, NodeCountCheckAdmitsTheSmallestFile) {
  // Two one-byte entries, single separators, no final line feed: the guard
  // against absurd node counts must not refuse it.
  FileManager files;
  auto graph = readText(files, "g 2 A B 0");
  EXPECT_EQ(graph->nodeCount, 2);
  EXPECT_EQ(nodeLabelsOf(*graph), (std::vector<Ids>{{0}, {1}}));
}

struct SplitCase {
  const char* list;
  std::vector<std::string> texts;
};

std::set<std::string> textsOf(const LabelSet& labels, const Dictionary& dictionary) {
  std::set<std::string> result;
  for (int id : labels) {
    int found = 0;
    for (const auto& [text, value] : dictionary) {
      if (value != id) continue;
      result.insert(text);
      ++found;
    }
    EXPECT_EQ(found, 1) << "label id " << id;
  }
  return result;
}

TEST(ReadGraph, SplitsLabelListsAtCommas) {
  const SplitCase cases[] = {
      {"A", {"A"}},
      {"A,A", {"A"}},
      {"A,", {"A"}},
      {",A", {"", "A"}},
      {"A,,B", {"A", "", "B"}},
      {",", {""}},
      {",,", {""}},
      {"A,,", {"A", ""}},
      {"a,A", {"a", "A"}},
      {"B,A,B,A", {"A", "B"}},
      {"e,d,c,b,a,,c,e", {"a", "b", "c", "d", "e", ""}},
      {"a,b,c,d", {"a", "b", "c", "d"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.list);
    // The same list as a node entry and as an edge's label list.
    const std::string text = std::string("g\n1\n") + c.list + "\n1\n0 0 " + c.list + "\n";
    FileManager files;
    auto graph = readText(files, text);
    const std::set<std::string> expected(c.texts.begin(), c.texts.end());
    EXPECT_EQ(textsOf(graph->nodeLabels[0], files.nodeLabelIds), expected);
    const LabelSet* edge = graph->outEdges[0].find(0);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(textsOf(*edge, files.edgeLabelIds), expected);
    EXPECT_EQ(files.nodeLabelIds.size(), expected.size());
    EXPECT_EQ(files.edgeLabelIds.size(), expected.size());
    EXPECT_EQ(graph->maxEdgeLabels, static_cast<int>(expected.size()));
  }
}

TEST(ReadGraph, NodeAndEdgeLabelsAreSeparateDictionaries) {
  FileManager files;
  auto graph = readText(files, "g\n2\nx,A\nA\n1\n0 1 A\n");
  EXPECT_EQ(files.nodeLabelIds, (Dictionary{{"x", 0}, {"A", 1}}));
  EXPECT_EQ(files.edgeLabelIds, (Dictionary{{"A", 2}}));
  EXPECT_EQ(idsOf(*graph->outEdges[0].find(1)), (Ids{2}));
}

TEST(ReadGraph, LaterLineForAPairReplacesTheSetUndirected) {
  FileManager files;
  auto graph = readText(files, "g\n3\nA\nA\nA\n3\n0 1 y,z\n1 2 w\n1 0 x\n");
  const Ids x = {files.edgeLabelIds.at("x")};
  const Ids w = {files.edgeLabelIds.at("w")};
  const EdgeEntries expected = {{{0, 1}, x}, {{1, 0}, x}, {{1, 2}, w}, {{2, 1}, w}};
  EXPECT_EQ(entriesOf(graph->outEdges), expected);
  EXPECT_EQ(entriesOf(graph->inEdges), expected);
  // Taken per line: the replaced line's two labels still count.
  EXPECT_EQ(graph->maxEdgeLabels, 2);
}

TEST(ReadGraph, LaterLineForAPairDirected) {
  FileManager files;
  // Reversed pair: two edges. Same ordered pair: the later set wins.
  auto graph = readText(files, "g\n3\nA\nA\nA\n4\n0 1 y\n1 0 x\n1 2 u\n1 2 v,v\n", true);
  const int x = files.edgeLabelIds.at("x");
  const int y = files.edgeLabelIds.at("y");
  const int v = files.edgeLabelIds.at("v");
  EXPECT_TRUE(graph->directed);
  EXPECT_EQ(entriesOf(graph->outEdges), (EdgeEntries{{{0, 1}, {y}}, {{1, 0}, {x}}, {{1, 2}, {v}}}));
  EXPECT_EQ(entriesOf(graph->inEdges), (EdgeEntries{{{1, 0}, {y}}, {{0, 1}, {x}}, {{2, 1}, {v}}}));
  EXPECT_EQ(graph->maxEdgeLabels, 1);
}

TEST(ReadGraph, DirectedAndUndirectedStorage) {
  const std::string text = "g\n3\nA\nB\nC\n2\n0 1 p\n1 2 q,r\n";
  for (bool directed : {false, true}) {
    SCOPED_TRACE(directed ? "directed" : "undirected");
    FileManager files;
    auto graph = readText(files, text, directed);
    EXPECT_EQ(graph->directed, directed);
    const Ids p = {files.edgeLabelIds.at("p")};
    const Ids qr = {files.edgeLabelIds.at("q"), files.edgeLabelIds.at("r")};
    EdgeEntries forward = {{{0, 1}, p}, {{1, 2}, qr}};
    EdgeEntries backward = {{{1, 0}, p}, {{2, 1}, qr}};
    if (directed) {
      EXPECT_EQ(entriesOf(graph->outEdges), forward);
      EXPECT_EQ(entriesOf(graph->inEdges), backward);
    } else {
      EdgeEntries both = forward;
      both.insert(backward.begin(), backward.end());
      EXPECT_EQ(entriesOf(graph->outEdges), both);
      EXPECT_EQ(entriesOf(graph->inEdges), both);
    }
    EXPECT_EQ(graph->maxEdgeLabels, 2);
  }
}

TEST(ReadGraph, SelfLoopIsOneEntryInEachMap) {
  for (bool directed : {false, true}) {
    SCOPED_TRACE(directed ? "directed" : "undirected");
    FileManager files;
    auto graph = readText(files, "g\n2\nA\nB\n1\n1 1 x\n", directed);
    const EdgeEntries expected = {{{1, 1}, {files.edgeLabelIds.at("x")}}};
    EXPECT_EQ(entriesOf(graph->outEdges), expected);
    EXPECT_EQ(entriesOf(graph->inEdges), expected);
    EXPECT_EQ(graph->outEdges[1].size(), 1u);
  }
}

TEST(ReadGraph, NoNodesNoEdges) {
  FileManager files;
  auto first = readText(files, "g\n1\nA\n1\n0 0 x\n");
  auto empty = readText(files, "empty\n0\n0\n");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->nodeCount, 0);
  EXPECT_TRUE(empty->nodeLabels.empty());
  EXPECT_TRUE(empty->outEdges.empty());
  EXPECT_TRUE(empty->inEdges.empty());
  EXPECT_EQ(empty->maxEdgeLabels, 0);
  EXPECT_EQ(files.nodeLabelIds, (Dictionary{{"A", 0}}));
  EXPECT_EQ(files.edgeLabelIds, (Dictionary{{"x", 1}}));
  EXPECT_EQ(files.edgeLabelBase, 2);
}

TEST(ReadGraph, EdgeLineWithOnlyIdsGetsAnEmptySet) {
  FileManager files;
  // After a labelled line, before one, and in a file without any labels.
  auto graph = readText(files, "g\n4\nA\nA\nA\nA\n3\n0 1 x,y\n1 2\n2 3 x\n");
  const int x = files.edgeLabelIds.at("x");
  EXPECT_EQ(idsOf(*graph->outEdges[1].find(2)), Ids{});
  EXPECT_EQ(idsOf(*graph->inEdges[1].find(2)), Ids{});
  EXPECT_EQ(idsOf(*graph->outEdges[2].find(1)), Ids{});
  EXPECT_EQ(idsOf(*graph->outEdges[2].find(3)), Ids{x});
  EXPECT_EQ(graph->maxEdgeLabels, 2);

  auto bare = readText(files, "g\n3\nA\nA\nA\n2\n0 1\n1 2\n");
  for (const auto& [key, labels] : entriesOf(bare->outEdges)) EXPECT_TRUE(labels.empty()) << key.first << " " << key.second;
  EXPECT_EQ(entriesOf(bare->outEdges).size(), 4u);
  EXPECT_EQ(bare->maxEdgeLabels, 0);
}

// Edge lines are read by a quick path and, when it declines, word by word;
// node ids are read up to eight digits at a time. Ids of every length, with
// leading zeros, misfits after the digits, and lines at the very end of the
// text (fewer than eight bytes left) must read as their words say.
TEST(ReadGraph, NodeIdsOfEveryLengthReadAsTheirDigits) {
  constexpr int kNodes = 12;
  const std::vector<std::string> ids = {"5",         "05",         "0000005",   "00000005",    "000000005",
                                        "0000000005", "11",         "00000011",  "000000000011", "12",
                                        "00000012",  "123456789",  "99999999999", "1x",        "0x5",
                                        "5,",        "-1",         "+1",        "\xb5",     "0:",
                                        "1:",        "0/",         "/0"};
  const std::vector<std::string> tails = {"\n", " e\n", "\te \r\n", "", " e", "  "};
  auto idOf = [&](const std::string& word) {
    // -1 unless the word is all digits with a value below kNodes.
    long long value = 0;
    for (char c : word) {
      if (c < '0' || c > '9') return -1;
      value = std::min<long long>(value * 10 + (c - '0'), kNodes);
    }
    return value < kNodes ? static_cast<int>(value) : -1;
  };
  std::string header = "g\n" + std::to_string(kNodes) + "\n";
  for (int node = 0; node < kNodes; ++node) header += "A\n";
  for (const std::string& source : ids) {
    for (const std::string& target : {std::string("3"), std::string("000000000003"), source}) {
      for (const std::string& tail : tails) {
        const std::string line = source + " " + target + tail;
        SCOPED_TRACE(::testing::PrintToString(line));
        FileManager files;
        const int from = idOf(source);
        const int to = idOf(target);
        if (from < 0 || to < 0) {
          EXPECT_THROW(readText(files, header + "1\n" + line), GraphFileError);
          continue;
        }
        // Twice, so that the line is read both before another and last.
        std::unique_ptr<Graph> graph;
        ASSERT_NO_THROW(graph = readText(files, header + "2\n" + line + (line.back() == '\n' ? "" : "\n") + line));
        const bool labelled = tail.find('e') != std::string::npos;
        EdgeEntries expected = {{{from, to}, labelled ? Ids{files.edgeLabelIds.at("e")} : Ids{}}};
        expected[{to, from}] = expected[{from, to}];
        EXPECT_EQ(entriesOf(graph->outEdges), expected);
      }
    }
  }
  // Every digit's place: ids of up to seven digits in a graph that has them.
  constexpr int kManyNodes = 1000003;
  std::string text = "g\n" + std::to_string(kManyNodes) + "\n";
  for (int node = 0; node < kManyNodes; ++node) text += "A\n";
  std::mt19937 random(7);
  // An id of 1 to 7 digits, with up to two leading zeros.
  auto randomId = [&](int& id) {
    const int digits = 1 + static_cast<int>(random() % 7);
    int power = 1;
    for (int d = 1; d < digits; ++d) power *= 10;
    id = static_cast<int>(random() % static_cast<unsigned>(std::min(kManyNodes, power * 10)));
    return std::string(random() % 3, '0') + std::to_string(id);
  };
  std::vector<std::pair<int, int>> lines;
  std::string edges;
  constexpr int kEdges = 2000;
  for (int edge = 0; edge < kEdges; ++edge) {
    int source;
    int target;
    edges += randomId(source) + " ";
    edges += randomId(target) + (edge % 2 ? " e\n" : "\n");
    lines.emplace_back(source, target);
  }
  FileManager files;
  std::unique_ptr<Graph> graph;
  ASSERT_NO_THROW(graph = readText(files, text + std::to_string(kEdges) + "\n" + edges));
  // A later line for a pair replaces the earlier one's set.
  EdgeEntries expected;
  for (int edge = 0; edge < kEdges; ++edge) {
    const auto [source, target] = lines[edge];
    expected[{source, target}] = expected[{target, source}] = edge % 2 ? Ids{files.edgeLabelIds.at("e")} : Ids{};
  }
  EXPECT_EQ(entriesOf(graph->outEdges), expected);
  for (const char* large : {"1000003", "8388608", "9388609", "9999999"})
    EXPECT_THROW(readText(files, text + "1\n" + large + " 0\n"), GraphFileError) << large;
}

// Label lists are numbered through a small table of recent ones in front of
// a map: many distinct lists in a random order, some differing in one byte
// only, many more than the table holds, must each keep their own labels.
TEST(ReadGraph, ManyDistinctLabelListsKeepTheirLabels) {
  std::mt19937 random(11);
  std::vector<std::string> lists;
  for (int i = 0; i < 300; ++i) {
    std::string list;
    const int labels = 1 + i % 3;
    for (int k = 0; k < labels; ++k) list += (k ? "," : "") + std::string(1 + (i + k) % 11, 'a' + k) + std::to_string(i % 37);
    lists.push_back(list);
  }
  lists.push_back("");
  constexpr int kNodes = 2000;
  std::vector<int> nodeList(kNodes);
  std::string text = "g\n" + std::to_string(kNodes) + "\n";
  for (int& list : nodeList) {
    list = static_cast<int>(random() % (lists.size() - 1));  // a node entry is a word
    text += lists[list] + "\n";
  }
  std::vector<std::pair<int, int>> edges;
  std::vector<int> edgeList;
  for (int node = 1; node < kNodes; ++node) {
    edges.emplace_back(static_cast<int>(random() % node), node);
    edgeList.push_back(static_cast<int>(random() % lists.size()));
  }
  text += std::to_string(edges.size()) + "\n";
  for (std::size_t e = 0; e < edges.size(); ++e)
    text += std::to_string(edges[e].first) + " " + std::to_string(edges[e].second) + " " + lists[edgeList[e]] + "\n";
  FileManager files;
  const auto graph = readText(files, text);
  auto idsOfList = [](const std::string& list, const Dictionary& dictionary) {
    Ids ids;
    std::stringstream segments(list);
    for (std::string label; std::getline(segments, label, ',');) ids.insert(dictionary.at(label));
    return ids;
  };
  for (int node = 0; node < kNodes; ++node)
    ASSERT_EQ(idsOf(graph->nodeLabels[node]), idsOfList(lists[nodeList[node]], files.nodeLabelIds)) << node;
  for (std::size_t e = 0; e < edges.size(); ++e)
    ASSERT_EQ(idsOf(*graph->outEdges[edges[e].first].find(edges[e].second)),
              idsOfList(lists[edgeList[e]], files.edgeLabelIds))
        << e;
}

TEST(ReadGraph, FailedOpenChangesNothing) {
  TempDir dir;
  const std::string referenceFile = dir.write("ref.graph", kReference);
  const std::string patternFile = dir.write("pat.graph", kPattern);

  FileManager clean;
  std::unique_ptr<Graph> cleanReference(clean.readGraph(referenceFile, false));
  std::unique_ptr<Graph> cleanPattern(clean.readGraph(patternFile, false));

  FileManager files;
  errno = 0;
  EXPECT_EQ(files.readGraph(dir.path("missing.graph"), false), nullptr);
  EXPECT_EQ(errno, ENOENT);
  std::unique_ptr<Graph> reference(files.readGraph(referenceFile, false));
  ASSERT_NE(reference, nullptr);
  // Between the two reads too, where a disturbed base would move z.
  errno = 0;
  EXPECT_EQ(files.readGraph(dir.path("missing.graph"), false), nullptr);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(files.readGraph(dir.path(""), false), nullptr) << "a directory";
  EXPECT_EQ(errno, EISDIR);
  std::unique_ptr<Graph> pattern(files.readGraph(patternFile, false));
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(snapshot(files, *reference), snapshot(clean, *cleanReference));
  EXPECT_EQ(snapshot(files, *pattern), snapshot(clean, *cleanPattern));
  EXPECT_EQ(files.edgeLabelIds.at("z"), 8);
}

// A random graph file written with random but legal layout: whitespace of
// every kind between the leading items, junk after the edge count, padding
// and extra words on edge lines, mixed line ends. The expected graph and ids
// follow from the interning and storage rules applied to the generated
// structure, so no parsing is shared with the reader.
struct RandomFile {
  std::string text;
  std::vector<std::string> nodeEntries;
  struct Edge {
    int source;
    int target;
    bool hasList;
    std::string list;
  };
  std::vector<Edge> edges;
};

std::vector<std::string> segmentsOf(const std::string& list) {
  std::vector<std::string> segments(1);
  for (char c : list) {
    if (c == ',')
      segments.emplace_back();
    else
      segments.back() += c;
  }
  if (list.size() > 0 && list.back() == ',') segments.pop_back();
  return segments;
}

class LayoutGenerator {
 public:
  explicit LayoutGenerator(std::uint64_t seed) : random_(seed) {}

  RandomFile next() {
    RandomFile file;
    // Now and then ids of two and three digits, and lines enough to repeat
    // label lists and pairs.
    const bool large = pick(0, 5) == 0;
    const int nodes = large ? pick(7, 400) : pick(0, 6);
    const int edges = nodes == 0 ? 0 : large ? pick(0, 40) : pick(0, 8);
    for (int i = 0; i < nodes; ++i) file.nodeEntries.push_back(labelList());
    for (int i = 0; i < edges; ++i) {
      bool hasList = pick(0, 4) != 0;
      file.edges.push_back({pick(0, nodes - 1), pick(0, nodes - 1), hasList, hasList ? labelList() : ""});
    }
    std::string& text = file.text;
    if (pick(0, 4) == 0) text += anySpace();
    const char* headers[] = {"g", "graph", "#", "123", "x,y"};
    text += headers[pick(0, 4)];
    text += anySpace() + id(nodes);
    for (const std::string& entry : file.nodeEntries) text += anySpace() + entry;
    text += anySpace() + std::to_string(edges);
    if (pick(0, 3) == 0) text += lineSpace() + "junk 0 1 x" + (pick(0, 1) ? lineSpace() : "");
    const bool lastLineEnds = edges > 0 && pick(0, 3) != 0;
    if (edges > 0 || pick(0, 1)) text += lineEnd();
    for (int i = 0; i < edges; ++i) {
      const RandomFile::Edge& edge = file.edges[i];
      if (pick(0, 2) == 0) text += lineSpace();
      text += id(edge.source) + lineSpace() + id(edge.target);
      if (edge.hasList) {
        text += lineSpace() + edge.list;
        for (int extra = pick(0, 2); extra > 0; --extra) text += lineSpace() + (pick(0, 1) ? "w" : "3,z");
      }
      if (pick(0, 2) == 0) text += lineSpace();
      if (i + 1 < edges || lastLineEnds) text += lineEnd();
    }
    if (pick(0, 4) == 0) text += anySpace();
    return file;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::string id(int value) { return (pick(0, 9) == 0 ? "0" : "") + std::to_string(value); }
  // A word over A, B, C, a and commas: empty segments, repeats, trailing
  // commas, and now and then more labels than a small set holds inline.
  std::string labelList() {
    const char alphabet[] = {'A', 'B', 'C', 'a', ',', ','};
    std::string list;
    for (int length = pick(0, 3) == 0 ? pick(6, 12) : pick(1, 4); length > 0; --length) list += alphabet[pick(0, 5)];
    return list;
  }
  std::string anySpace() {
    const char spaces[] = {' ', '\t', '\n', '\r', '\f', '\v'};
    std::string run;
    for (int length = pick(1, 3); length > 0; --length) run += spaces[pick(0, 5)];
    return run;
  }
  std::string lineSpace() {
    const char spaces[] = {' ', '\t', '\r', '\f', '\v'};
    std::string run;
    for (int length = pick(1, 3); length > 0; --length) run += spaces[pick(0, 4)];
    return run;
  }
  std::string lineEnd() { return pick(0, 1) ? "\n" : "\r\n"; }

  std::mt19937_64 random_;
};

// The state a read of `file` must leave, from the rules alone.
struct ExpectedReads {
  FileManager files;  // used as a plain record of the three fields

  Snapshot read(const RandomFile& file, bool directed) {
    Snapshot s;
    s.directed = directed;
    s.nodeCount = static_cast<int>(file.nodeEntries.size());
    std::fill(s.arraySizes, s.arraySizes + 3, file.nodeEntries.size());
    for (const std::string& entry : file.nodeEntries) {
      Ids labels;
      for (const std::string& text : segmentsOf(entry)) {
        auto found = files.nodeLabelIds.try_emplace(text, static_cast<int>(files.nodeLabelIds.size())).first;
        labels.insert(found->second);
      }
      s.nodeLabels.push_back(labels);
    }
    refresh();
    for (const RandomFile::Edge& edge : file.edges) {
      Ids labels;
      if (edge.hasList) {
        for (const std::string& text : segmentsOf(edge.list)) {
          int next = files.edgeLabelBase + static_cast<int>(files.edgeLabelIds.size());
          labels.insert(files.edgeLabelIds.try_emplace(text, next).first->second);
        }
      }
      s.outEdges[{edge.source, edge.target}] = labels;
      s.inEdges[{edge.target, edge.source}] = labels;
      if (!directed) {
        s.outEdges[{edge.target, edge.source}] = labels;
        s.inEdges[{edge.source, edge.target}] = labels;
      }
      s.maxEdgeLabels = std::max(s.maxEdgeLabels, static_cast<int>(labels.size()));
    }
    refresh();
    s.nodeLabelIds = files.nodeLabelIds;
    s.edgeLabelIds = files.edgeLabelIds;
    s.edgeLabelBase = files.edgeLabelBase;
    return s;
  }

 private:
  void refresh() { files.edgeLabelBase = static_cast<int>(files.nodeLabelIds.size() + files.edgeLabelIds.size()); }
};

std::string visible(const std::string& text) {
  std::string result;
  for (char c : text) {
    switch (c) {
      case '\t': result += "\\t"; break;
      case '\r': result += "\\r"; break;
      case '\f': result += "\\f"; break;
      case '\v': result += "\\v"; break;
      case '\n': result += "\\n\n"; break;
      default: result += c;
    }
  }
  return result;
}

// The map's answer tells the index whether every edge of a graph not read
// from a file has the same labels, so it must never claim a set some entry
// lacks, and must make the claim whenever the sets were equal from the start.
TEST(AdjacencyMap, SharedLabelSetIsNeverClaimedWrongly) {
  std::mt19937 random(7);
  const std::vector<LabelSet> choices = {LabelSet{}, LabelSet{0}, LabelSet{1}, LabelSet{0, 1}, LabelSet{2, 3, 4, 5}};
  for (int round = 0; round < 400; ++round) {
    AdjacencyMap map;
    // Mostly one set, so that shared maps are common.
    const LabelSet& usual = choices[random() % choices.size()];
    bool replacedOrMixed = false;
    const int operations = static_cast<int>(random() % 8);
    for (int op = 0; op < operations; ++op) {
      const LabelSet& labels = random() % 4 == 0 ? choices[random() % choices.size()] : usual;
      const int neighbour = static_cast<int>(random() % 6);
      replacedOrMixed |= map.contains(neighbour) || labels != usual;
      map.assign(neighbour, labels);
    }
    if (round % 5 == 0) {
      std::vector<int> keys;
      std::vector<LabelSet> values;
      for (int key = 0; key < static_cast<int>(random() % 5); ++key) {
        keys.push_back(key * 3);
        values.push_back(random() % 4 == 0 ? choices[random() % choices.size()] : usual);
      }
      map.assignSorted(keys, values);
      replacedOrMixed = false;
    }
    bool allUsual = !map.empty() && usual.size() <= 1;
    for (auto entry : map) allUsual &= entry.second == usual;
    int count = -1;
    int label = -1;
    if (map.sharesSmallLabelSet(count, label)) {
      ASSERT_FALSE(map.empty()) << "round " << round;
      ASSERT_LE(count, 1);
      const LabelSet claimed = count == 0 ? LabelSet{} : LabelSet{label};
      for (auto entry : map) ASSERT_EQ(entry.second, claimed) << "round " << round;
    } else {
      ASSERT_FALSE(allUsual && !replacedOrMixed) << "round " << round;
    }
  }
}

// A read graph's maps share their entries (an undirected graph's in-maps
// are its out-maps), and copies share them too: a change to one map must
// reach no other, whichever map it starts from.
TEST(AdjacencyMap, SharedEntriesChangeOnlyTheMapChanged) {
  FileManager files;
  const std::unique_ptr<Graph> read = readText(files, "g\n4\nA\nA\nA\nA\n4\n0 1 x\n1 2 y\n2 3 x\n3 0 y\n");
  const Snapshot before = snapshot(files, *read);
  Graph copy = *read;
  EXPECT_EQ(snapshot(files, copy), before);
  const LabelSet z{7};
  copy.storeEdge(0, 2, z);
  EXPECT_EQ(snapshot(files, *read), before);
  // In the copy the edge shows in all four maps and nowhere else.
  EdgeEntries expected = before.outEdges;
  expected[{0, 2}] = {7};
  expected[{2, 0}] = {7};
  EXPECT_EQ(entriesOf(copy.outEdges), expected);
  EXPECT_EQ(entriesOf(copy.inEdges), expected);
  // An entry replaced by a set read from the same map, and by one of a map
  // that shares its block.
  AdjacencyMap& map = copy.outEdges[1];
  map.assign(3, *map.find(0));
  map.assign(0, *copy.inEdges[2].find(1));
  for (int key = 10; key < 40; ++key) map.assign(key, *map.find(3));  // the arrays grow under the set
  EXPECT_EQ(idsOf(*map.find(39)), idsOf(*read->outEdges[1].find(0)));
  EXPECT_EQ(idsOf(*map.find(3)), idsOf(*read->outEdges[1].find(0)));
  EXPECT_EQ(idsOf(*map.find(0)), idsOf(*read->outEdges[2].find(1)));
  EXPECT_EQ(entriesOf(read->outEdges), before.outEdges);
  // A moved-from map is empty, and the map moved to keeps the entries.
  AdjacencyMap moved = std::move(copy.inEdges[3]);
  EXPECT_TRUE(copy.inEdges[3].empty());
  EXPECT_EQ(copy.inEdges[3].find(0), nullptr);
  ASSERT_NE(moved.find(0), nullptr);
  EXPECT_EQ(idsOf(*moved.find(0)), idsOf(*read->inEdges[3].find(0)));
}

// A read names the label sets its entries carry, so that an index can
// learn them without reading every entry: it must name every one of them,
// number each entry by its set's place among them, and a map that changes
// its block must take the names and numbers away.
TEST(AdjacencyMap, ReadBlocksNameTheirSetsUntilChanged) {
  FileManager files;
  // The pair 0 -> 1 is read twice: the set of its first line, {x}, is no
  // entry's.
  const std::unique_ptr<Graph> read = readText(files, "g\n3\nA\nA\nA\n3\n0 1 x\n0 1 y\n1 2 x,z\n", true);
  const int x = files.edgeLabelIds.at("x");
  const int y = files.edgeLabelIds.at("y");
  const int z = files.edgeLabelIds.at("z");
  for (const std::vector<AdjacencyMap>* maps : {&read->outEdges, &read->inEdges}) {
    std::set<Ids> named;
    const AdjacencyMap::Block* block = nullptr;
    for (const AdjacencyMap& map : *maps) {
      if (map.empty()) continue;
      if (block == nullptr) block = map.block();
      EXPECT_EQ(map.block(), block);
    }
    ASSERT_NE(block, nullptr);
    ASSERT_NE(block->valueSets, nullptr);
    for (const LabelSet& labels : *block->valueSets) named.insert(idsOf(labels));
    EXPECT_EQ(named, (std::set<Ids>{{y}, {std::min(x, z), std::max(x, z)}}));
    ASSERT_EQ(block->valueIds.size(), block->values.size());
    for (std::size_t at = 0; at < block->values.size(); ++at) {
      ASSERT_LT(static_cast<std::size_t>(block->valueIds[at]), block->valueSets->size());
      EXPECT_EQ(idsOf((*block->valueSets)[block->valueIds[at]]), idsOf(block->values[at]));
    }
  }
  // A block held by one map alone is changed in place.
  const std::unique_ptr<Graph> single = readText(files, "g\n2\nA\nA\n1\n0 1 x,y\n", true);
  ASSERT_NE(single->outEdges[0].block()->valueSets, nullptr);
  EXPECT_EQ(single->outEdges[0].block()->valueIds, std::vector<int>{0});
  single->outEdges[0].assign(1, LabelSet{y});
  EXPECT_EQ(single->outEdges[0].block()->valueSets, nullptr);
  EXPECT_TRUE(single->outEdges[0].block()->valueIds.empty());
  Graph copy = *read;
  copy.outEdges[1].assign(0, LabelSet{z});
  EXPECT_EQ(copy.outEdges[1].block()->valueSets, nullptr);
  EXPECT_NE(read->outEdges[1].block()->valueSets, nullptr);
}

TEST(ReadGraph, RandomLayoutsReadAsTheRulesSay) {
  LayoutGenerator generator(0x5eed);
  for (int round = 0; round < 1500; ++round) {
    // Two reads into one FileManager, so that ids carry over.
    const RandomFile first = generator.next();
    const RandomFile second = generator.next();
    const bool directed = round % 3 == 0;
    SCOPED_TRACE("round " + std::to_string(round) + (directed ? " directed" : "") + "\nfirst:\n" +
                 visible(first.text) + "\nsecond:\n" + visible(second.text));
    ExpectedReads expected;
    FileManager files;
    for (const RandomFile* file : {&first, &second}) {
      std::unique_ptr<Graph> graph;
      try {
        graph = readText(files, file->text, directed);
      } catch (const GraphFileError& error) {
        FAIL() << "refused: " << error.what();
      }
      ASSERT_EQ(snapshot(files, *graph), expected.read(*file, directed));
    }
  }
}

// The reader's word for a malformed text: an error naming a line of the
// text, dictionaries untouched; or, when the damage happens to leave a legal
// file, a graph that keeps every invariant.
TEST(ReadGraph, DamagedFilesFailCleanlyOrReadConsistently) {
  LayoutGenerator generator(0xdead);
  std::mt19937_64 random(0xbeef);
  const std::string junk[] = {std::string(1, '\0'), "\xff", "\n", " ", "-", "9", "99999999999", ",", "x"};
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = generator.next().text;
    for (int damage = 1 + static_cast<int>(random() % 3); damage > 0; --damage) {
      std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
      switch (random() % 3) {
        case 0:  // cut the file short
          text.resize(at);
          break;
        case 1:  // drop a few bytes
          text.erase(at, 1 + random() % 4);
          break;
        default:  // insert something unexpected
          text.insert(at, junk[random() % (sizeof junk / sizeof junk[0])]);
      }
    }
    SCOPED_TRACE("round " + std::to_string(round) + ":\n" + visible(text));
    FileManager files;
    auto before = readText(files, kReference);
    const Dictionary nodeIds = files.nodeLabelIds;
    const Dictionary edgeIds = files.edgeLabelIds;
    const int base = files.edgeLabelBase;
    std::unique_ptr<Graph> graph;
    try {
      graph = readText(files, text, round % 2 == 0);
    } catch (const GraphFileError& error) {
      ++refused;
      int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
      if (!text.empty() && text.back() != '\n') ++lines;
      EXPECT_GE(error.line(), 1);
      EXPECT_LE(error.line(), std::max(1, lines)) << error.what();
      EXPECT_EQ(files.nodeLabelIds, nodeIds);
      EXPECT_EQ(files.edgeLabelIds, edgeIds);
      EXPECT_EQ(files.edgeLabelBase, base);
      continue;
    }
    ASSERT_NE(graph, nullptr);
    const int n = graph->nodeCount;
    ASSERT_GE(n, 0);
    ASSERT_EQ(graph->nodeLabels.size(), static_cast<std::size_t>(n));
    ASSERT_EQ(graph->outEdges.size(), static_cast<std::size_t>(n));
    ASSERT_EQ(graph->inEdges.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(files.edgeLabelBase, static_cast<int>(files.nodeLabelIds.size() + files.edgeLabelIds.size()));
    std::set<int> nodeIdValues;
    for (const auto& entry : files.nodeLabelIds) nodeIdValues.insert(entry.second);
    std::set<int> edgeIdValues;
    for (const auto& entry : files.edgeLabelIds) edgeIdValues.insert(entry.second);
    EXPECT_EQ(nodeIdValues.size(), files.nodeLabelIds.size());
    EXPECT_TRUE(nodeIdValues.empty() || *nodeIdValues.rbegin() == static_cast<int>(nodeIdValues.size()) - 1);
    for (int node = 0; node < n; ++node) {
      EXPECT_FALSE(graph->nodeLabels[node].empty());
      for (int label : graph->nodeLabels[node]) EXPECT_TRUE(nodeIdValues.count(label)) << label;
      for (const auto& [target, labels] : graph->outEdges[node]) {
        ASSERT_TRUE(target >= 0 && target < n) << target;
        const LabelSet* back = graph->inEdges[target].find(node);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(*back, labels);
        if (!graph->directed) {
          const LabelSet* reverse = graph->outEdges[target].find(node);
          ASSERT_NE(reverse, nullptr);
          EXPECT_EQ(*reverse, labels);
        }
        EXPECT_LE(static_cast<int>(labels.size()), graph->maxEdgeLabels);
        for (int label : labels) EXPECT_TRUE(edgeIdValues.count(label)) << label;
      }
      for (const auto& entry : graph->inEdges[node]) EXPECT_TRUE(graph->outEdges[entry.first].contains(node));
    }
  }
  // Most damage must actually be noticed, or the generator is too gentle.
  EXPECT_GT(refused, 1500);
}

struct MalformedCase {
  const char* name;
  std::string text;
  int line;
  std::string reason;
};

// Each fault stands after some new labels where the layout allows it, so that
// the rollback of a failed read has something to undo.
const MalformedCase kMalformed[] = {
    {"empty file", "", 1, "the file is empty"},
    {"only blank lines", "\n\n", 2, "the file is empty"},
    {"header alone", "bad\n", 1, "the file ends before the node count"},
    {"header alone, no line feed", "bad", 1, "the file ends before the node count"},
    {"non-numeric node count", "bad\nfour\nA\n", 2, R"(expected the node count, got "four")"},
    {"node count with a plus sign", "bad\n+2\nA\nB\n0\n", 2, R"(expected the node count, got "+2")"},
    {"node count with a suffix", "bad\n2n\nA\nB\n0\n", 2, R"(expected the node count, got "2n")"},
    {"quotes and backslashes escaped", "bad\n\"2\\\"\n", 2, R"(expected the node count, got "\"2\\\"")"},
    {"long word cut short", "bad\n" + std::string(50, '7') + "x\n", 2,
     "expected the node count, got \"" + std::string(40, '7') + "...\""},
    {"negative node count", "bad\n-1\n0\n", 2, R"(negative node count "-1")"},
    {"minus zero is no count", "bad\n-0\n0\n", 2, R"(negative node count "-0")"},
    {"one byte after the count", "bad\n5\n", 2, "node count 5 is more than the file holds (1 byte follows it)"},
    {"node count 2^31", "bad\n2147483648\nA\n0\n", 2, R"(node count "2147483648" is beyond 2147483647)"},
    {"node count far beyond", "bad\n99999999999999999999999\nA\n0\n", 2,
     R"(node count "99999999999999999999999" is beyond 2147483647)"},
    {"node count 2^31-1 in a tiny file", "bad\n2147483647\nA\n0\n", 2,
     "node count 2147483647 is more than the file holds (5 bytes follow it)"},
    {"node count 2000000000 in a tiny file", "bad\n2000000000\nA\n0\n", 2,
     "node count 2000000000 is more than the file holds (5 bytes follow it)"},
    {"too few node entries", "bad\n3\nNew1\nNew2\n", 4, "the file ends after 2 of 3 node entries"},
    {"no node entries", "bad\n2\n\n\n", 4, "the file ends after 0 of 2 node entries"},
    {"missing edge count", "bad\n2\nNew1\nNew2\n", 4, "the file ends before the edge count"},
    {"non-numeric edge count", "bad\n2\nNew1\nNew2\nmany\n0 1 x\n", 5, R"(expected the edge count, got "many")"},
    {"negative edge count", "bad\n2\nNew1\nNew2\n-2\n0 1 x\n", 5, R"(negative edge count "-2")"},
    {"edge count beyond 2^31", "bad\n2\nNew1\nNew2\n4294967296\n0 1 x\n", 5,
     R"(edge count "4294967296" is beyond 2147483647)"},
    {"too few edge lines", "bad\n2\nNew1\nA\n3\n0 1 fresh\n1 0 x\n", 7, "the file ends after 2 of 3 edge lines"},
    {"too few edge lines, no final line feed", "bad\n2\nNew1\nA\n3\n0 1 fresh\n1 0 x", 7,
     "the file ends after 2 of 3 edge lines"},
    {"no edge lines at all", "bad\n2\nNew1\nA\n2\n", 5, "the file ends after 0 of 2 edge lines"},
    {"blank edge line at the end", "bad\n2\nNew1\nA\n2\n0 1 fresh\n\n", 7, "blank edge line"},
    {"blank edge line in the middle", "bad\n2\nNew1\nA\n2\n0 1 fresh\n \t\r\n1 0 x\n", 7, "blank edge line"},
    {"new edge label but no new node label", "bad\n2\nA\nE\n2\n0 1 fresh,x\n0 9 x\n", 7,
     R"(expected a node id below 2, got "9")"},
    {"one-word edge line", "bad\n2\nNew1\nA\n2\n0 1 fresh\n1\n", 7, "edge line needs a source and a target node id"},
    {"non-numeric source", "bad\n2\nNew1\nA\n2\n0 1 fresh\nb 0 x\n", 7, R"(expected a node id below 2, got "b")"},
    {"non-numeric target", "bad\n2\nNew1\nA\n2\n0 1 fresh\n0 1.0 x\n", 7, R"(expected a node id below 2, got "1.0")"},
    {"target equal to the node count", "bad\n2\nNew1\nA\n2\n0 1 fresh\n0 2 x\n", 7,
     R"(expected a node id below 2, got "2")"},
    {"negative source", "bad\n2\nNew1\nA\n2\n0 1 fresh\n-1 0 x\n", 7, R"(expected a node id below 2, got "-1")"},
    {"id beyond 2^31", "bad\n2\nNew1\nA\n2\n0 1 fresh\n0 4294967297 x\n", 7,
     R"(expected a node id below 2, got "4294967297")"},
    {"edge in a graph with no nodes", "bad\n0\n1\n0 0 fresh\n", 4, "edge line in a graph without nodes"},
    {"text after the last edge line", "bad\n2\nNew1\nA\n1\n0 1 fresh\n1 0 x\n", 7,
     "text after the last edge line (the edge count is 1)"},
    {"text after blank lines at the end", "bad\n2\nNew1\nA\n1\n0 1 fresh\n\n\n   1 0 x", 9,
     "text after the last edge line (the edge count is 1)"},
    {"edge lines but a zero count", "bad\n2\nNew1\nA\n0\n0 1 fresh\n", 6,
     "text after the last edge line (the edge count is 0)"},
    {"CRLF line numbers", withCrLf("bad\n2\nNew1\nA\n2\n0 1 fresh\n0 5 x\n"), 7,
     R"(expected a node id below 2, got "5")"},
    {"NUL byte in a node id", std::string("bad\n2\nNew1\nA\n1\n0\0 1 fresh\n", 26), 6,
     R"(expected a node id below 2, got "0\x00")"},
    {"0xff as the node count", "bad\n\xff\xfe\nA\n", 2, R"(expected the node count, got "\xff\xfe")"},
    {"PNG signature", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20), 2,
     R"(expected the node count, got "\x1a")"},
    {"only NUL bytes", std::string(8, '\0'), 1, "the file ends before the node count"},
};

TEST(ReadGraph, MalformedFilesNameTheLineAndReason) {
  for (const MalformedCase& c : kMalformed) {
    SCOPED_TRACE(std::string(c.name) + ":\n" + c.text);
    // A malformed read between the two reads of the worked example must
    // leave every id of the pattern as if it had not been attempted.
    FileManager files;
    auto reference = readText(files, kReference);
    const Dictionary nodeIdsBefore = files.nodeLabelIds;
    const Dictionary edgeIdsBefore = files.edgeLabelIds;
    const int baseBefore = files.edgeLabelBase;
    try {
      readText(files, c.text, false, "bad.graph");
      ADD_FAILURE() << "read without an error";
    } catch (const GraphFileError& error) {
      EXPECT_EQ(error.fileName(), "bad.graph");
      EXPECT_EQ(error.line(), c.line);
      EXPECT_EQ(error.reason(), c.reason);
      EXPECT_EQ(std::string(error.what()), "bad.graph:" + std::to_string(c.line) + ": " + c.reason);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "wrong exception: " << error.what();
    }
    EXPECT_EQ(files.nodeLabelIds, nodeIdsBefore);
    EXPECT_EQ(files.edgeLabelIds, edgeIdsBefore);
    EXPECT_EQ(files.edgeLabelBase, baseBefore);
    auto pattern = readText(files, kPattern);
    EXPECT_EQ(files.nodeLabelIds, (Dictionary{{"A", 0}, {"B", 1}, {"E", 2}, {"D", 3}}));
    EXPECT_EQ(files.edgeLabelIds, (Dictionary{{"x", 3}, {"y", 4}, {"z", 8}}));
    EXPECT_EQ(files.edgeLabelBase, 7);
  }
}

TEST(ReadGraph, MalformedFileOnDiskNamesTheFile) {
  TempDir dir;
  const std::string file = dir.write("bad graph.txt", "bad\n2\nA\nA\n1\n0 9 x\n");
  FileManager files;
  try {
    std::unique_ptr<Graph> graph(files.readGraph(file, false));
    ADD_FAILURE() << "read without an error";
  } catch (const GraphFileError& error) {
    EXPECT_EQ(error.fileName(), file);
    EXPECT_EQ(error.line(), 6);
    EXPECT_EQ(error.reason(), R"(expected a node id below 2, got "9")");
  }
  EXPECT_TRUE(files.nodeLabelIds.empty());
  EXPECT_EQ(files.edgeLabelBase, 0);
}

// The guard against an absurd node count must refuse it before the three
// per-node arrays are sized: a reader that allocated first would need about
// a hundred gigabytes here.
void readHugeNodeCount() {
  FileManager files;
  try {
    readText(files, "huge\n2000000000\nA\nA\n0\n", false, "huge.graph");
  } catch (const GraphFileError& error) {
    std::fputs(error.what(), stderr);
    std::exit(error.line() == 2 ? 0 : 3);
  } catch (const std::bad_alloc&) {
    std::fputs("allocation failed", stderr);
    std::exit(4);
  }
  std::exit(5);
}

TEST(ReadGraphDeathTest, HugeNodeCountIsRefusedWithoutAllocating) {
#ifdef QUARN_READER_TEST_ASAN
  // The sanitizer's own allocation cap (above) stands in for the limit.
  EXPECT_EXIT(readHugeNodeCount(), ::testing::ExitedWithCode(0), "more than the file holds");
#else
  EXPECT_EXIT(
      {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = std::min<rlim_t>(rlim_t{1} << 31, limit.rlim_max);  // 2 GiB of address space
        setrlimit(RLIMIT_AS, &limit);
        readHugeNodeCount();
      },
      ::testing::ExitedWithCode(0), "more than the file holds");
#endif
}

}  // namespace
}  // namespace quarn::testing

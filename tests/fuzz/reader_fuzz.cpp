// Feeds arbitrary bytes to the graph text reader. A GraphFileError is the one
// accepted way to refuse a text; any other exception, a crash, a sanitizer
// report or a broken invariant of a returned graph aborts the run.
//
// Every input is read three ways: directed, undirected into a fresh
// FileManager, and undirected into a FileManager that has already read a
// graph of its own, so that the rollback of a failed read and the reuse of
// known ids are exercised as the driver uses them (two reads, one manager).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "graph/file_manager.h"
#include "graph/graph.h"

namespace {

using quarn::AdjacencyMap;
using quarn::FileManager;
using quarn::Graph;
using quarn::GraphFileError;
using quarn::LabelSet;

std::string_view gInput;

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "reader_fuzz: %s\ninput (%zu bytes):\n", what.c_str(), gInput.size());
  std::fwrite(gInput.data(), 1, gInput.size(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

void require(bool condition, const std::string& what) {
  if (!condition) finding(what);
}

struct Outcome {
  std::unique_ptr<Graph> graph;  // null when the read threw GraphFileError
  std::string error;
  int errorLine = 0;
};

Outcome read(FileManager& files, std::string_view text, bool directed) {
  Outcome outcome;
  try {
    outcome.graph.reset(files.readGraphText(text, "fuzz.graph", directed));
    require(outcome.graph != nullptr, "readGraphText returned no graph without throwing");
  } catch (const GraphFileError& error) {
    outcome.error = error.reason();
    outcome.errorLine = error.line();
    require(error.fileName() == "fuzz.graph", "GraphFileError names the wrong file: " + error.fileName());
    require(error.line() >= 1, "GraphFileError with line " + std::to_string(error.line()));
    require(!error.reason().empty(), "GraphFileError without a reason");
  }
  // Any other exception escapes to libFuzzer, which reports it as a crash.
  return outcome;
}

struct Dictionaries {
  std::unordered_map<std::string, int> nodeLabelIds;
  std::unordered_map<std::string, int> edgeLabelIds;
  int edgeLabelBase;
  explicit Dictionaries(const FileManager& files)
      : nodeLabelIds(files.nodeLabelIds), edgeLabelIds(files.edgeLabelIds), edgeLabelBase(files.edgeLabelBase) {}
  bool operator==(const FileManager& files) const {
    return nodeLabelIds == files.nodeLabelIds && edgeLabelIds == files.edgeLabelIds &&
           edgeLabelBase == files.edgeLabelBase;
  }
};

// Ids are dense for node labels and distinct for edge labels, and the base
// is the sum of both dictionary sizes after every complete read.
void checkDictionaries(const FileManager& files) {
  std::set<int> nodeIds, edgeIds;
  for (const auto& entry : files.nodeLabelIds) nodeIds.insert(entry.second);
  require(nodeIds.size() == files.nodeLabelIds.size(), "two node label texts share an id");
  require(nodeIds.empty() || (*nodeIds.begin() == 0 && *nodeIds.rbegin() == static_cast<int>(nodeIds.size()) - 1),
          "node label ids are not 0 .. count-1");
  for (const auto& entry : files.edgeLabelIds) {
    require(entry.second >= 0, "negative edge label id");
    edgeIds.insert(entry.second);
  }
  require(edgeIds.size() == files.edgeLabelIds.size(), "two edge label texts share an id");
  require(files.edgeLabelBase == static_cast<int>(files.nodeLabelIds.size() + files.edgeLabelIds.size()),
          "edgeLabelBase is not the sum of the dictionary sizes");
}

std::set<int> ids(const std::unordered_map<std::string, int>& dictionary) {
  std::set<int> result;
  for (const auto& entry : dictionary) result.insert(entry.second);
  return result;
}

// The invariants every returned graph keeps: array sizes, keys in range,
// out/in mirror, undirected symmetry, labels known to the dictionaries.
void checkGraph(const Graph& graph, const FileManager& files, bool directed) {
  const int n = graph.nodeCount;
  require(graph.directed == directed, "directed flag not stored");
  require(n >= 0, "negative node count");
  require(graph.nodeLabels.size() == static_cast<std::size_t>(n) &&
              graph.outEdges.size() == static_cast<std::size_t>(n) &&
              graph.inEdges.size() == static_cast<std::size_t>(n),
          "per-node arrays do not have nodeCount entries");
  std::set<int> nodeIds = ids(files.nodeLabelIds);
  std::set<int> edgeIds = ids(files.edgeLabelIds);
  std::size_t largestSet = 0;
  for (int s = 0; s < n; ++s) {
    require(!graph.nodeLabels[s].empty(), "node " + std::to_string(s) + " has no label");
    for (int label : graph.nodeLabels[s])
      require(nodeIds.count(label) != 0, "node label id " + std::to_string(label) + " is in no dictionary entry");
    for (const auto& [t, labels] : graph.outEdges[s]) {
      require(t >= 0 && t < n, "outEdges key " + std::to_string(t) + " out of range");
      const LabelSet* mirror = graph.inEdges[t].find(s);
      require(mirror != nullptr && *mirror == labels, "outEdges[s][t] without an equal inEdges[t][s]");
      if (!directed) {
        const LabelSet* back = graph.outEdges[t].find(s);
        require(back != nullptr && *back == labels, "undirected edge stored in one direction only");
      }
      for (int label : labels)
        require(edgeIds.count(label) != 0, "edge label id " + std::to_string(label) + " is in no dictionary entry");
      if (labels.size() > largestSet) largestSet = labels.size();
    }
    for (const auto& entry : graph.inEdges[s]) {
      int t = entry.first;
      require(t >= 0 && t < n, "inEdges key " + std::to_string(t) + " out of range");
      require(graph.outEdges[t].contains(s), "inEdges[s][t] without outEdges[t][s]");
    }
  }
  require(graph.maxEdgeLabels >= 0 && static_cast<std::size_t>(graph.maxEdgeLabels) >= largestSet,
          "maxEdgeLabels below the size of a stored label set");
}

// Label texts of a graph read through `files`, so that graphs read through
// different managers can be compared.
std::map<int, std::string> texts(const std::unordered_map<std::string, int>& dictionary) {
  std::map<int, std::string> result;
  for (const auto& entry : dictionary) result[entry.second] = entry.first;
  return result;
}

std::set<std::string> textsOf(const LabelSet& labels, const std::map<int, std::string>& names) {
  std::set<std::string> result;
  for (int label : labels) result.insert(names.at(label));
  return result;
}

std::set<int> keys(const AdjacencyMap& map) {
  std::set<int> result;
  for (const auto& entry : map) result.insert(entry.first);
  return result;
}

// The undirected read is the directed one with every edge stored both ways;
// where both orientations of a pair were written, one of the two sets won.
void compareReadings(const Graph& directed, const FileManager& directedFiles, const Graph& undirected,
                     const FileManager& undirectedFiles) {
  require(directed.nodeCount == undirected.nodeCount, "node counts differ between directed and undirected reads");
  require(directed.maxEdgeLabels == undirected.maxEdgeLabels, "maxEdgeLabels differs between the reads");
  auto directedNodeNames = texts(directedFiles.nodeLabelIds);
  auto undirectedNodeNames = texts(undirectedFiles.nodeLabelIds);
  auto directedEdgeNames = texts(directedFiles.edgeLabelIds);
  auto undirectedEdgeNames = texts(undirectedFiles.edgeLabelIds);
  for (int s = 0; s < directed.nodeCount; ++s) {
    require(textsOf(directed.nodeLabels[s], directedNodeNames) ==
                textsOf(undirected.nodeLabels[s], undirectedNodeNames),
            "node " + std::to_string(s) + " has other label texts in the two reads");
    std::set<int> both = keys(directed.outEdges[s]);
    std::set<int> in = keys(directed.inEdges[s]);
    both.insert(in.begin(), in.end());
    require(keys(undirected.outEdges[s]) == both,
            "undirected neighbours of node " + std::to_string(s) + " are not its directed ones");
    for (const auto& [t, labels] : undirected.outEdges[s]) {
      std::set<std::string> got = textsOf(labels, undirectedEdgeNames);
      const LabelSet* forward = directed.outEdges[s].find(t);
      const LabelSet* backward = directed.outEdges[t].find(s);
      bool matches = (forward != nullptr && textsOf(*forward, directedEdgeNames) == got) ||
                     (backward != nullptr && textsOf(*backward, directedEdgeNames) == got);
      require(matches, "undirected edge " + std::to_string(s) + " " + std::to_string(t) +
                           " carries a set that neither directed edge has");
    }
  }
}

const char kSeedGraph[] = "seed\n3\nA\nB,A\n,\n2\n0 1 x\n1 2 y,\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  gInput = text;

  FileManager directedFiles;
  Outcome directed = read(directedFiles, text, true);
  FileManager freshFiles;
  Outcome undirected = read(freshFiles, text, false);

  require((directed.graph != nullptr) == (undirected.graph != nullptr),
          "the text is accepted in one direction mode only: " + directed.error + undirected.error);
  if (directed.graph == nullptr) {
    require(directed.error == undirected.error && directed.errorLine == undirected.errorLine,
            "different errors: " + directed.error + " / " + undirected.error);
    require(Dictionaries(FileManager()) == directedFiles && Dictionaries(FileManager()) == freshFiles,
            "a failed first read left entries in the dictionaries");
  } else {
    checkDictionaries(directedFiles);
    checkDictionaries(freshFiles);
    checkGraph(*directed.graph, directedFiles, true);
    checkGraph(*undirected.graph, freshFiles, false);
    compareReadings(*directed.graph, directedFiles, *undirected.graph, freshFiles);
  }

  // Second read through a manager that knows labels already.
  FileManager sharedFiles;
  Outcome seed = read(sharedFiles, kSeedGraph, false);
  require(seed.graph != nullptr, "the built-in seed graph was refused: " + seed.error);
  Dictionaries before(sharedFiles);
  Outcome second = read(sharedFiles, text, false);
  require((second.graph != nullptr) == (undirected.graph != nullptr),
          "acceptance depends on the labels read before: " + second.error);
  if (second.graph == nullptr) {
    require(second.error == undirected.error && second.errorLine == undirected.errorLine,
            "the error depends on the labels read before: " + second.error);
    require(before == sharedFiles, "a failed read changed the dictionaries");
  } else {
    checkDictionaries(sharedFiles);
    checkGraph(*second.graph, sharedFiles, false);
    for (const auto& [label, id] : before.nodeLabelIds)
      require(sharedFiles.nodeLabelIds.at(label) == id, "a known node label changed its id");
    for (const auto& [label, id] : before.edgeLabelIds)
      require(sharedFiles.edgeLabelIds.at(label) == id, "a known edge label changed its id");
    compareReadings(*directed.graph, directedFiles, *second.graph, sharedFiles);
  }
  // The manager keeps working after whatever happened, and a text whose
  // labels are all known adds nothing.
  Dictionaries afterSecond(sharedFiles);
  Outcome again = read(sharedFiles, kSeedGraph, false);
  require(again.graph != nullptr, "the seed graph was refused after the fuzzed read: " + again.error);
  require(afterSecond == sharedFiles, "rereading a known graph changed the dictionaries");
  return 0;
}

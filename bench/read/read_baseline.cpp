// The reading benchmark's yardstick: the reader one would write first, with
// std::ifstream, >> and getline, string-keyed dictionaries and nested hash
// containers, four stores per edge line. It checks nothing. Prints the same
// figures as read_quarn.
//
// usage: read_baseline FILE

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/read/measure.h"

namespace {

// Each vector is indexed by node id. The inner maps go from a neighbour's id to the label ids of
// that edge, so an edge line "3 7" puts key 7 in both maps of node 3 and key 3 in both maps of
// node 7.
struct BaselineGraph {
  std::vector<std::unordered_set<int>> nodeLabels;
  std::vector<std::unordered_map<int, std::unordered_set<int>>> outEdges;
  std::vector<std::unordered_map<int, std::unordered_set<int>>> inEdges;
};

// Ids run upward from base in order of first appearance, shared through the caller's dictionary.
// An empty list yields no segments and so an empty set; a repeated label collapses into one entry.
std::unordered_set<int> intern(const std::string& list, std::unordered_map<std::string, int>& ids, int base) {
  std::unordered_set<int> labels;
  std::string segment;
  std::istringstream in(list);
  while (std::getline(in, segment, ',')) {
    auto found = ids.find(segment);
    if (found == ids.end()) found = ids.emplace(segment, base + static_cast<int>(ids.size())).first;
    labels.insert(found->second);
  }
  return labels;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_baseline FILE\n");
    return 2;
  }
  const double start = quarn::bench::processorSeconds();
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "read_baseline: cannot open %s\n", argv[1]);
    return 1;
  }
  std::unordered_map<std::string, int> nodeLabelIds;
  std::unordered_map<std::string, int> edgeLabelIds;
  std::string header;
  int nodeCount = 0;
  in >> header >> nodeCount;
  BaselineGraph graph;
  graph.nodeLabels.resize(nodeCount);
  graph.outEdges.resize(nodeCount);
  graph.inEdges.resize(nodeCount);
  std::string word;
  for (int i = 0; i < nodeCount; ++i) {
    in >> word;
    graph.nodeLabels[i] = intern(word, nodeLabelIds, 0);
  }
  // Edge label ids continue where node label ids end: after 5 node labels (0 to 4) the first edge
  // label gets 5.
  const int base = static_cast<int>(nodeLabelIds.size());
  int edgeCount = 0;
  in >> edgeCount;
  std::string line;
  // Extraction stops before the newline after the count; without this call the first edge line
  // would read as empty.
  std::getline(in, line);
  for (int i = 0; i < edgeCount; ++i) {
    std::getline(in, line);
    std::istringstream fields(line);
    int source = 0;
    int target = 0;
    std::string list;
    fields >> source >> target >> list;
    std::unordered_set<int> labels = intern(list, edgeLabelIds, base);
    // Assignment replaces the set, so a later line for the same pair, in either direction,
    // overrides the earlier labels.
    graph.outEdges[source][target] = labels;
    graph.inEdges[target][source] = labels;
    graph.outEdges[target][source] = labels;
    graph.inEdges[source][target] = labels;
  }
  // Time and peak are taken before the entries are counted, which keeps that loop out of both
  // figures.
  const double end = quarn::bench::processorSeconds();
  const long peak = quarn::bench::peakResidentKiB();
  long long entries = 0;
  // An edge between two different nodes adds four entries, a self-loop two.
  for (int node = 0; node < nodeCount; ++node)
    entries += static_cast<long long>(graph.outEdges[node].size() + graph.inEdges[node].size());
  quarn::bench::report(end - start, peak, nodeCount, entries);
  return 0;
}

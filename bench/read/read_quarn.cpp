// Reads one graph file with FileManager::readGraph, with the allocator set
// up as the tool sets it, and prints the processor time of the read and the
// peak memory of the process.
//
// usage: read_quarn FILE

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/read/measure.h"
#include "driver/run.h"
#include "graph/file_manager.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_quarn FILE\n");
    return 2;
  }
  quarn::tuneAllocatorForOneRun();
  quarn::FileManager files;
  const double start = quarn::bench::processorSeconds();
  std::unique_ptr<quarn::Graph> graph;
  try {
    graph.reset(files.readGraph(argv[1], false));
  } catch (const quarn::GraphFileError& error) {
    std::fprintf(stderr, "read_quarn: %s\n", error.what());
    return 1;
  }
  const double end = quarn::bench::processorSeconds();
  if (graph == nullptr) {
    std::fprintf(stderr, "read_quarn: cannot open %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const long peak = quarn::bench::peakResidentKiB();
  long long entries = 0;
  for (int node = 0; node < graph->nodeCount; ++node)
    entries += static_cast<long long>(graph->outEdges[node].size() + graph->inEdges[node].size());
  quarn::bench::report(end - start, peak, graph->nodeCount, entries);
  return 0;
}

// Peer driver: igraph's VF2 (igraph_count_subisomorphisms_vf2) counting the
// non-induced embeddings of PATTERN in REFERENCE, node and edge labels by set
// containment through igraph's compatibility callbacks.
//
//   quarn_bench_igraph_vf2 REFERENCE PATTERN [--time-limit SECONDS]
//       prints "embeddings N" and "search_seconds T" (or "timeout T")

#include <igraph.h>

#include <iostream>
#include <new>

#include "bench/suite/igraph_graph.h"
#include "bench/suite/peer_input.h"

namespace {

using quarn_bench::PeerInput;

// igraph calls these with graph1 = the reference, graph2 = the pattern.
igraph_bool_t nodesFit(const igraph_t*, const igraph_t*, const igraph_integer_t reference,
                       const igraph_integer_t pattern, void* arg) {
  const auto& input = *static_cast<const PeerInput*>(arg);
  return input.nodeFits(input.pattern.nodeClass[pattern], input.reference.nodeClass[reference]);
}

igraph_bool_t edgesFit(const igraph_t*, const igraph_t*, const igraph_integer_t reference,
                       const igraph_integer_t pattern, void* arg) {
  const auto& input = *static_cast<const PeerInput*>(arg);
  return input.edgeFits(input.pattern.edgeClass[pattern], input.reference.edgeClass[reference]);
}

int run(const quarn_bench::CommandLine& line) {
  PeerInput input = quarn_bench::readPeerInput(line.files[0], line.files[1]);
  const quarn_bench::IgraphGraph reference(input.reference);
  const quarn_bench::IgraphGraph pattern(input.pattern);
  igraph_integer_t count = 0;
  quarn_bench::startSearchClock(line.timeLimit);
  if (input.pattern.nodeCount == 0) {
    count = 1;  // the empty map
  } else if (input.pattern.nodeCount <= input.reference.nodeCount) {
    const igraph_error_t status =
        igraph_count_subisomorphisms_vf2(reference.get(), pattern.get(), nullptr, nullptr, nullptr, nullptr, &count,
                                         nodesFit, edgesFit, &input);
    if (status == IGRAPH_ENOMEM) throw std::bad_alloc();
    if (status != IGRAPH_SUCCESS) {
      std::cout << "error " << igraph_strerror(status) << std::endl;
      return 1;
    }
  }
  quarn_bench::printResult(static_cast<std::uint64_t>(count), quarn_bench::searchSeconds());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  igraph_set_error_handler(igraph_error_handler_printignore);
  return quarn_bench::runDriver("quarn_bench_igraph_vf2", [&] {
    return run(quarn_bench::parseCommandLine(argc, argv, 2, "REFERENCE PATTERN [--time-limit SECONDS]"));
  });
}

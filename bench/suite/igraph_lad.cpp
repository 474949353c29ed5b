// Peer driver: igraph's LAD (igraph_subisomorphic_lad, non-induced) counting
// the embeddings of PATTERN in REFERENCE. Node labels enter as LAD's domains:
// pattern node i may go to the reference nodes whose label sets contain its
// own. LAD has no edge test of its own, so an instance whose pattern edges
// ask for labels that some reference edge lacks is reported unsupported.
// LAD hands back every embedding as a stored map (it has no counting mode),
// so memory grows with the count; the runner skips LAD where that would not
// fit.
//
//   quarn_bench_igraph_lad REFERENCE PATTERN [--time-limit SECONDS]
//       prints "embeddings N" and "search_seconds T" (or "timeout T",
//       "unsupported REASON")

#include <igraph.h>

#include <cmath>
#include <iostream>
#include <new>

#include "bench/suite/igraph_graph.h"
#include "bench/suite/peer_input.h"

namespace {

using quarn_bench::PeerInput;

class IntVectorList {
 public:
  IntVectorList() {
    if (igraph_vector_int_list_init(&list_, 0) != IGRAPH_SUCCESS) throw std::bad_alloc();
  }
  ~IntVectorList() { igraph_vector_int_list_destroy(&list_); }
  IntVectorList(const IntVectorList&) = delete;
  IntVectorList& operator=(const IntVectorList&) = delete;

  igraph_vector_int_list_t* get() { return &list_; }

 private:
  igraph_vector_int_list_t list_;
};

int run(const quarn_bench::CommandLine& line) {
  const PeerInput input = quarn_bench::readPeerInput(line.files[0], line.files[1]);
  if (!input.edgeLabelsTrivial()) quarn_bench::unsupported("edge-labels");
  const quarn_bench::IgraphGraph reference(input.reference);
  const quarn_bench::IgraphGraph pattern(input.pattern);

  IntVectorList domains;
  for (int node = 0; node < input.pattern.nodeCount; ++node) {
    igraph_vector_int_t domain;
    if (igraph_vector_int_init(&domain, 0) != IGRAPH_SUCCESS) throw std::bad_alloc();
    for (int target = 0; target < input.reference.nodeCount; ++target)
      if (input.nodeFits(input.pattern.nodeClass[node], input.reference.nodeClass[target]))
        if (igraph_vector_int_push_back(&domain, target) != IGRAPH_SUCCESS) throw std::bad_alloc();
    // The list takes the vector over.
    if (igraph_vector_int_list_push_back(domains.get(), &domain) != IGRAPH_SUCCESS) throw std::bad_alloc();
  }

  IntVectorList maps;
  igraph_bool_t found = false;
  quarn_bench::startSearchClock(line.timeLimit);
  const auto ladLimit = static_cast<igraph_integer_t>(std::ceil(line.timeLimit)) + 1;
  const igraph_error_t status = igraph_subisomorphic_lad(pattern.get(), reference.get(), domains.get(), &found,
                                                         nullptr, maps.get(), /*induced=*/false, ladLimit);
  const double seconds = quarn_bench::searchSeconds();
  if (status == IGRAPH_ENOMEM) throw std::bad_alloc();
  if (status != IGRAPH_SUCCESS) {
    std::cout << "error " << igraph_strerror(status) << std::endl;
    return 1;
  }
  quarn_bench::printResult(static_cast<std::uint64_t>(igraph_vector_int_list_size(maps.get())), seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  igraph_set_error_handler(igraph_error_handler_printignore);
  return quarn_bench::runDriver("quarn_bench_igraph_lad", [&] {
    return run(quarn_bench::parseCommandLine(argc, argv, 2, "REFERENCE PATTERN [--time-limit SECONDS]"));
  });
}

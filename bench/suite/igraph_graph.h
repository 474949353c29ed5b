/*
 * Builds an igraph_t from a PeerGraph's edge list in the constructor and frees it in the
 * destructor, so a driver holds the graph by scope and passes get() to igraph's searches.
 */
#ifndef QUARN_BENCH_SUITE_IGRAPH_GRAPH_H
#define QUARN_BENCH_SUITE_IGRAPH_GRAPH_H

// A PeerGraph as an igraph graph: same node ids, edge ids in the order of
// PeerGraph::edges, undirected.

#include <igraph.h>

#include <stdexcept>

#include "bench/suite/peer_input.h"

namespace quarn_bench {

class IgraphGraph {
 public:
  explicit IgraphGraph(const PeerGraph& graph) {
    igraph_vector_int_t ends;
    if (igraph_vector_int_init(&ends, static_cast<igraph_integer_t>(2 * graph.edges.size())) != IGRAPH_SUCCESS)
      throw std::bad_alloc();
    for (std::size_t i = 0; i < graph.edges.size(); ++i) {
      VECTOR(ends)[2 * i] = graph.edges[i].first;
      VECTOR(ends)[2 * i + 1] = graph.edges[i].second;
    }
    // igraph_create builds its own structure from the ends, so the vector is released before the
    // status is looked at, on success and failure alike.
    const igraph_error_t status = igraph_create(&graph_, &ends, graph.nodeCount, IGRAPH_UNDIRECTED);
    igraph_vector_int_destroy(&ends);
    if (status != IGRAPH_SUCCESS) throw std::runtime_error("igraph_create failed");
  }
  ~IgraphGraph() { igraph_destroy(&graph_); }
  IgraphGraph(const IgraphGraph&) = delete;
  IgraphGraph& operator=(const IgraphGraph&) = delete;

  const igraph_t* get() const { return &graph_; }

 private:
  igraph_t graph_;
};

}  // namespace quarn_bench

#endif

// Peer driver: Boost Graph's VF2 (vf2_subgraph_mono) counting the
// non-induced embeddings of PATTERN in REFERENCE, labels by set containment.
//
//   quarn_bench_boost_vf2 REFERENCE PATTERN [--time-limit SECONDS]
//       prints "embeddings N" and "search_seconds T" (or "timeout T")
//   quarn_bench_boost_vf2 --automorphisms PATTERN [--time-limit SECONDS]
//       prints "automorphisms N": the number of permutations of the pattern's
//       nodes that keep its edges and its node and edge label sets, found
//       orbit by orbit (so that groups far too large to list still count);
//       groups of up to 100000 members are listed too and the two counts
//       checked against each other.

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <new>
#include <map>
#include <string>
#include <vector>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/vf2_sub_graph_iso.hpp>

#include "bench/suite/peer_input.h"

namespace {

using quarn_bench::PeerGraph;
using quarn_bench::PeerInput;

struct NodeData {
  int labelClass = 0;
};
struct EdgeData {
  int labelClass = 0;
};
// setS keeps parallel edges out, which lets VF2 look an edge up instead of
// scanning the out-edges of its source for every check.
using BoostGraph = boost::adjacency_list<boost::setS, boost::vecS, boost::undirectedS, NodeData, EdgeData>;

BoostGraph toBoost(const PeerGraph& graph) {
  BoostGraph result(static_cast<std::size_t>(graph.nodeCount));
  for (int node = 0; node < graph.nodeCount; ++node) result[static_cast<std::size_t>(node)].labelClass = graph.nodeClass[node];
  for (std::size_t i = 0; i < graph.edges.size(); ++i) {
    const auto added = boost::add_edge(static_cast<std::size_t>(graph.edges[i].first),
                                       static_cast<std::size_t>(graph.edges[i].second), result);
    result[added.first].labelClass = graph.edgeClass[i];
  }
  return result;
}

struct Counter {
  std::uint64_t* count;
  template <typename Map1, typename Map2>
  bool operator()(const Map1&, const Map2&) const {
    ++*count;
    return true;
  }
};

// ---------------------------------------------------------------- embeddings

int countEmbeddings(const quarn_bench::CommandLine& line) {
  const PeerInput input = quarn_bench::readPeerInput(line.files[0], line.files[1]);
  const BoostGraph reference = toBoost(input.reference);
  const BoostGraph pattern = toBoost(input.pattern);
  auto nodesFit = [&](std::size_t p, std::size_t r) { return input.nodeFits(pattern[p].labelClass, reference[r].labelClass); };
  auto edgesFit = [&](BoostGraph::edge_descriptor p, BoostGraph::edge_descriptor r) {
    return input.edgeFits(pattern[p].labelClass, reference[r].labelClass);
  };
  std::uint64_t embeddings = 0;
  quarn_bench::startSearchClock(line.timeLimit);
  if (input.pattern.nodeCount == 0) {
    embeddings = 1;  // the empty map; VF2 reports nothing for an empty pattern
  } else if (input.pattern.nodeCount <= input.reference.nodeCount) {
    boost::vf2_subgraph_mono(pattern, reference, Counter{&embeddings}, boost::vertex_order_by_mult(pattern),
                             boost::edges_equivalent(edgesFit).vertices_equivalent(nodesFit));
  }
  quarn_bench::printResult(embeddings, quarn_bench::searchSeconds());
  return 0;
}

// ---------------------------------------------------------------- automorphisms

/// Decimal digits, least significant first; multiplied by small factors only.
struct BigCount {
  std::vector<int> digits{1};

  void multiply(std::uint64_t factor) {
    std::uint64_t carry = 0;
    for (int& digit : digits) {
      const std::uint64_t value = static_cast<std::uint64_t>(digit) * factor + carry;
      digit = static_cast<int>(value % 10);
      carry = value / 10;
    }
    for (; carry != 0; carry /= 10) digits.push_back(static_cast<int>(carry % 10));
  }
  std::string text() const {
    std::string result;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) result += static_cast<char>('0' + *it);
    return result;
  }
  bool atMost(std::uint64_t bound) const {
    if (digits.size() > 19) return false;
    std::uint64_t value = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) value = value * 10 + static_cast<std::uint64_t>(*it);
    return value <= bound;
  }
};

/// Colour refinement on two copies of the pattern at once, so that colours
/// of the two copies are comparable: a node's new colour is its old colour
/// with the multiset of (edge label class, neighbour colour) over its
/// neighbours, until the number of colours stops growing. Automorphisms map
/// each node of copy A onto a node of copy B with the same final colour.
class Refinement {
 public:
  Refinement(const PeerInput& input) : input_(input), n_(input.pattern.nodeCount) {
    const auto& graph = input.pattern;
    edgeClassOf_.resize(static_cast<std::size_t>(n_));
    for (std::size_t i = 0; i < graph.edges.size(); ++i) {
      const auto [a, b] = graph.edges[i];
      edgeClassOf_[a].emplace_back(b, graph.edgeClass[i]);
      edgeClassOf_[b].emplace_back(a, graph.edgeClass[i]);
    }
  }

  /// Colours of copy A (entries 0..n-1) and copy B (n..2n-1) with nodes
  /// fixed[] individualised in both, `from` in A and `to` in B marked alike.
  /// Returns false when the colour counts of the two copies differ, which
  /// proves that no automorphism with these pins exists.
  bool refine(const std::vector<int>& fixed, int from, int to, std::vector<int>& colour) const {
    const int n = n_;
    std::vector<std::pair<int, int>> initial(static_cast<std::size_t>(2 * n));
    for (int node = 0; node < n; ++node) {
      initial[node] = {input_.pattern.nodeClass[node], 0};
      initial[n + node] = {input_.pattern.nodeClass[node], 0};
    }
    for (std::size_t i = 0; i < fixed.size(); ++i) {
      initial[fixed[i]].second = static_cast<int>(i) + 1;
      initial[n + fixed[i]].second = static_cast<int>(i) + 1;
    }
    if (from >= 0) {
      initial[from].second = static_cast<int>(fixed.size()) + 1;
      initial[n + to].second = static_cast<int>(fixed.size()) + 1;
    }
    colour = rename(initial);
    for (int classes = countOf(colour);;) {
      std::vector<std::pair<int, std::vector<std::pair<int, int>>>> signature(static_cast<std::size_t>(2 * n));
      for (int x = 0; x < 2 * n; ++x) {
        const int offset = x < n ? 0 : n;
        signature[x].first = colour[x];
        for (const auto& [neighbour, edgeClass] : edgeClassOf_[x - offset])
          signature[x].second.emplace_back(edgeClass, colour[offset + neighbour]);
        std::sort(signature[x].second.begin(), signature[x].second.end());
      }
      colour = rename(signature);
      const int now = countOf(colour);
      if (now == classes) break;
      classes = now;
    }
    std::vector<int> balance(static_cast<std::size_t>(2 * n), 0);
    for (int x = 0; x < n; ++x) ++balance[colour[x]];
    for (int x = n; x < 2 * n; ++x) --balance[colour[x]];
    return std::all_of(balance.begin(), balance.end(), [](int b) { return b == 0; });
  }

 private:
  template <typename Key>
  static std::vector<int> rename(const std::vector<Key>& keys) {
    std::map<Key, int> ids;
    std::vector<int> result;
    for (const Key& key : keys) result.push_back(ids.emplace(key, static_cast<int>(ids.size())).first->second);
    return result;
  }
  static int countOf(const std::vector<int>& colour) {
    return colour.empty() ? 0 : *std::max_element(colour.begin(), colour.end()) + 1;
  }

  const PeerInput& input_;
  int n_;
  std::vector<std::vector<std::pair<int, int>>> edgeClassOf_;
};

/// VF2 on the pattern against itself, nodes allowed onto nodes of the same
/// refined colour (copy A against copy B), edges onto edges of equal labels.
template <typename Callback>
void isomorphisms(const PeerInput& input, const BoostGraph& graph, const std::vector<int>& colour, Callback callback) {
  const std::size_t n = boost::num_vertices(graph);
  auto nodesSame = [&](std::size_t a, std::size_t b) { return colour[a] == colour[n + b]; };
  auto edgesSame = [&](BoostGraph::edge_descriptor a, BoostGraph::edge_descriptor b) {
    return input.edgeSame(graph[a].labelClass, graph[b].labelClass);
  };
  boost::vf2_graph_iso(graph, graph, callback, boost::vertex_order_by_mult(graph),
                       boost::edges_equivalent(edgesSame).vertices_equivalent(nodesSame));
}

int countAutomorphisms(const quarn_bench::CommandLine& line) {
  const PeerInput input = quarn_bench::readSingleGraph(line.files[0]);
  const BoostGraph graph = toBoost(input.pattern);
  const int n = input.pattern.nodeCount;
  const Refinement refinement(input);
  quarn_bench::startSearchClock(line.timeLimit);

  // |Aut| is the product over the stabiliser chain of the orbit sizes: the
  // orbit of node i under the automorphisms that fix nodes 0 .. i-1. Each
  // candidate image is first tested by colour refinement, which rejects
  // most impossible ones at once, then settled by one VF2 search for a
  // single automorphism with the pins.
  BigCount total;
  std::vector<int> fixed;
  std::vector<std::vector<int>> generators;  // automorphisms found so far, in the current stabiliser
  std::vector<int> colour, base;
  for (int node = 0; node < n; ++node) {
    generators.erase(std::remove_if(generators.begin(), generators.end(),
                                    [&](const std::vector<int>& g) {
                                      return std::any_of(fixed.begin(), fixed.end(), [&](int x) { return g[x] != x; });
                                    }),
                     generators.end());
    std::vector<char> inOrbit(static_cast<std::size_t>(n), 0);
    std::vector<int> orbit{node};
    inOrbit[node] = 1;
    auto close = [&]() {  // the orbit under the generators known so far
      for (std::size_t i = 0; i < orbit.size(); ++i)
        for (const auto& g : generators)
          if (!inOrbit[g[orbit[i]]]) {
            inOrbit[g[orbit[i]]] = 1;
            orbit.push_back(g[orbit[i]]);
          }
    };
    close();
    // Only nodes that refinement with the fixed nodes alone cannot tell from
    // this one may be its images.
    refinement.refine(fixed, -1, -1, base);
    for (int candidate = node + 1; candidate < n; ++candidate) {
      if (inOrbit[candidate] || base[candidate] != base[node]) continue;
      if (!refinement.refine(fixed, node, candidate, colour)) continue;
      std::vector<int> found;
      isomorphisms(input, graph, colour, [&](const auto& forward, const auto&) {
        for (int x = 0; x < n; ++x) found.push_back(static_cast<int>(boost::get(forward, static_cast<std::size_t>(x))));
        return false;  // one is enough
      });
      if (!found.empty()) {
        generators.push_back(found);
        close();
      }
    }
    total.multiply(orbit.size());
    fixed.push_back(node);
  }

  // Small groups are listed in full as a check of the orbit products.
  if (total.atMost(100000)) {
    std::uint64_t listed = 1;  // the empty pattern's one automorphism
    if (n > 0) {
      listed = 0;
      refinement.refine({}, -1, -1, colour);
      isomorphisms(input, graph, colour, Counter{&listed});
    }
    if (total.text() != std::to_string(listed)) {
      std::cout << "error orbit product " << total.text() << " but " << listed << " automorphisms listed" << std::endl;
      return 1;
    }
  }
  std::cout << "automorphisms " << total.text() << '\n'
            << "search_seconds " << quarn_bench::searchSeconds() << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return quarn_bench::runDriver("quarn_bench_boost_vf2", [&] {
    bool automorphisms = false;
    for (int i = 1; i < argc; ++i) automorphisms = automorphisms || std::string(argv[i]) == "--automorphisms";
    if (automorphisms) {
      return countAutomorphisms(
          quarn_bench::parseCommandLine(argc, argv, 1, "--automorphisms PATTERN [--time-limit SECONDS]"));
    }
    return countEmbeddings(quarn_bench::parseCommandLine(argc, argv, 2, "REFERENCE PATTERN [--time-limit SECONDS]"));
  });
}

// Writes the benchmark instances in quarn's graph text format: reference
// graphs of four families and patterns cut out of them (or made up so that
// they do not occur). Everything is seeded and uses its own random number
// generator, so one command line gives the same file on every machine.
//
//   quarn_bench_generate scale-free --nodes N --attach M --labels L [--labels-per-node A-B] SEED OUT
//   quarn_bench_generate sparse --nodes N --mean-degree D --labels L [--edge-labels K] SEED OUT
//   quarn_bench_generate grid --width W --height H --labels L SEED OUT
//   quarn_bench_generate triangular-torus --width W --height H --labels L SEED OUT
//   quarn_bench_generate cube --side S --labels L SEED OUT
//   quarn_bench_generate dense --nodes N --density P --labels L SEED OUT
//   quarn_bench_generate pattern REFERENCE --method walk|bfs|random --nodes K
//                        [--induced] [--label-subsets] [--density P] [--max-twins X] SEED OUT
//
// Node labels are L0, L1, ... (a single label "a" for --labels 0), drawn with
// Zipf frequencies (exponent --zipf, default 1; 0 gives uniform labels). Edges
// carry the label "e" unless --edge-labels K asks for K labels x0, x1, ...,
// of which every edge gets one or, with probability 1/4, two. --edge-labels 0
// leaves edges unlabelled. Node ids are shuffled before writing, so no family
// hands a tool its hubs (or its grid order) as the first nodes.
//
// Patterns: "walk" walks at random from a random node until K distinct nodes
// are visited and keeps only the edges the walk traversed (--induced: every
// reference edge between the visited nodes); "bfs" takes the
// first K nodes of a breadth-first search (neighbours in random order) and the
// subgraph induced on them; "random" draws K nodes with label lists copied
// from random reference nodes and a random connected edge set (a spanning tree
// plus edges up to density P), which as a rule does not occur. --label-subsets
// gives each cut-out pattern node a random non-empty subset of its reference
// node's labels. Walk and BFS patterns whose twin classes (nodes with equal
// labels and equal neighbourhoods) alone give more than --max-twins
// automorphisms are redrawn from another start node: their embedding counts
// would be beyond every peer.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// splitmix64: small, fast and the same everywhere, unlike the distributions
// of <random>, whose output the standard leaves to each library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  /// Uniform in [0, bound), bound > 0, without modulo bias.
  std::uint64_t below(std::uint64_t bound) {
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t value;
    do value = next();
    while (value >= limit);
    return value % bound;
  }
  int belowInt(int bound) { return static_cast<int>(below(static_cast<std::uint64_t>(bound))); }
  /// Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  template <typename T>
  void shuffle(std::vector<T>& items) {
    for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[below(i)]);
  }

 private:
  std::uint64_t state_;
};

/// Label draws with P(label i) proportional to 1 / (i + 1)^exponent.
class Zipf {
 public:
  Zipf(int count, double exponent) {
    double total = 0;
    for (int i = 0; i < count; ++i) {
      total += 1.0 / std::pow(i + 1.0, exponent);
      cumulative_.push_back(total);
    }
    for (double& c : cumulative_) c /= total;
  }
  int draw(Random& random) const {
    const double u = random.unit();
    const auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), u);
    return std::min(static_cast<int>(it - cumulative_.begin()), static_cast<int>(cumulative_.size()) - 1);
  }

 private:
  std::vector<double> cumulative_;
};

/// A simple undirected graph with label texts, as written to a file.
struct TextGraph {
  std::vector<std::string> nodeLabels;  // one comma-separated list per node
  std::vector<std::pair<int, int>> edges;
  std::vector<std::string> edgeLabels;  // one list per edge; empty: no labels

  int nodeCount() const { return static_cast<int>(nodeLabels.size()); }
};

class EdgeSet {
 public:
  bool insert(int a, int b) { return pairs_.insert(key(a, b)).second; }
  bool contains(int a, int b) const { return pairs_.count(key(a, b)) != 0; }

 private:
  static std::uint64_t key(int a, int b) {
    if (a > b) std::swap(a, b);
    return (static_cast<std::uint64_t>(a) << 32) | static_cast<std::uint32_t>(b);
  }
  std::set<std::uint64_t> pairs_;
};

struct Options {
  std::map<std::string, std::string> values;
  std::vector<std::string> positional;

  bool has(const std::string& name) const { return values.count(name) != 0; }
  std::string text(const std::string& name, const std::string& fallback) const {
    auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
  }
  double number(const std::string& name, double fallback) const {
    auto it = values.find(name);
    if (it == values.end()) return fallback;
    std::size_t used = 0;
    const double value = std::stod(it->second, &used);
    if (used != it->second.size()) throw std::runtime_error("--" + name + " wants a number, got " + it->second);
    return value;
  }
  int integer(const std::string& name, int fallback) const {
    const double value = number(name, fallback);
    if (value != std::floor(value)) throw std::runtime_error("--" + name + " wants an integer");
    return static_cast<int>(value);
  }
  int required(const std::string& name) const {
    if (!has(name)) throw std::runtime_error("missing --" + name);
    return integer(name, 0);
  }
};

Options parseOptions(int argc, char** argv, int first) {
  static const std::set<std::string> kFlags = {"label-subsets", "induced"};
  Options options;
  for (int i = first; i < argc; ++i) {
    std::string word = argv[i];
    if (word.rfind("--", 0) == 0) {
      const std::string name = word.substr(2);
      if (kFlags.count(name) != 0) {
        options.values[name] = "1";
      } else {
        if (i + 1 >= argc) throw std::runtime_error(word + " needs a value");
        options.values[name] = argv[++i];
      }
    } else {
      options.positional.push_back(word);
    }
  }
  return options;
}

// ---------------------------------------------------------------- labels

class NodeLabeller {
 public:
  NodeLabeller(const Options& options)
      : count_(options.integer("labels", 0)), zipf_(std::max(count_, 1), options.number("zipf", 1.0)) {
    const std::string range = options.text("labels-per-node", "1-1");
    const auto dash = range.find('-');
    least_ = std::stoi(range.substr(0, dash));
    most_ = dash == std::string::npos ? least_ : std::stoi(range.substr(dash + 1));
    if (least_ < 1 || most_ < least_ || (count_ > 0 && most_ > count_))
      throw std::runtime_error("bad --labels-per-node " + range);
  }

  std::string draw(Random& random) const {
    if (count_ == 0) return "a";
    const int wanted = least_ + random.belowInt(most_ - least_ + 1);
    std::set<int> labels;
    while (static_cast<int>(labels.size()) < wanted) labels.insert(zipf_.draw(random));
    std::string text;
    for (int label : labels) text += (text.empty() ? "L" : ",L") + std::to_string(label);
    return text;
  }

 private:
  int count_;
  Zipf zipf_;
  int least_ = 1;
  int most_ = 1;
};

class EdgeLabeller {
 public:
  explicit EdgeLabeller(const Options& options) : count_(options.integer("edge-labels", -1)) {}

  std::string draw(Random& random) const {
    if (count_ < 0) return "e";
    if (count_ == 0) return "";
    const int first = random.belowInt(count_);
    if (count_ > 1 && random.below(4) == 0) {
      int second = random.belowInt(count_ - 1);
      if (second >= first) ++second;
      return "x" + std::to_string(std::min(first, second)) + ",x" + std::to_string(std::max(first, second));
    }
    return "x" + std::to_string(first);
  }

 private:
  int count_;  // -1: the single label "e"
};

void labelGraph(TextGraph& graph, const Options& options, Random& random) {
  const NodeLabeller nodes(options);
  const EdgeLabeller edges(options);
  for (std::string& labels : graph.nodeLabels) labels = nodes.draw(random);
  graph.edgeLabels.clear();
  for (std::size_t i = 0; i < graph.edges.size(); ++i) graph.edgeLabels.push_back(edges.draw(random));
}

// ---------------------------------------------------------------- families

TextGraph emptyGraph(int nodes) {
  TextGraph graph;
  graph.nodeLabels.assign(static_cast<std::size_t>(nodes), "a");
  return graph;
}

/// Preferential attachment: every new node links to `attach` distinct
/// earlier nodes chosen with probability proportional to their degree.
TextGraph scaleFree(int nodes, int attach, Random& random) {
  if (attach < 1 || nodes <= attach) throw std::runtime_error("scale-free needs --nodes > --attach >= 1");
  TextGraph graph = emptyGraph(nodes);
  std::vector<int> endpoints;  // every node once per incident edge
  for (int a = 0; a <= attach; ++a)
    for (int b = a + 1; b <= attach; ++b) {
      graph.edges.emplace_back(a, b);
      endpoints.push_back(a);
      endpoints.push_back(b);
    }
  for (int node = attach + 1; node < nodes; ++node) {
    std::set<int> chosen;
    while (static_cast<int>(chosen.size()) < attach) chosen.insert(endpoints[random.below(endpoints.size())]);
    for (int target : chosen) {
      graph.edges.emplace_back(node, target);
      endpoints.push_back(node);
      endpoints.push_back(target);
    }
  }
  return graph;
}

/// Uniform random graph with nodes * meanDegree / 2 distinct edges.
TextGraph sparseRandom(int nodes, double meanDegree, Random& random) {
  TextGraph graph = emptyGraph(nodes);
  const auto wanted = static_cast<std::size_t>(std::llround(nodes * meanDegree / 2));
  EdgeSet seen;
  while (graph.edges.size() < wanted) {
    const int a = random.belowInt(nodes);
    const int b = random.belowInt(nodes);
    if (a != b && seen.insert(a, b)) graph.edges.emplace_back(a, b);
  }
  return graph;
}

/// G(n, p): every pair independently with probability p.
TextGraph denseRandom(int nodes, double density, Random& random) {
  TextGraph graph = emptyGraph(nodes);
  for (int a = 0; a < nodes; ++a)
    for (int b = a + 1; b < nodes; ++b)
      if (random.unit() < density) graph.edges.emplace_back(a, b);
  return graph;
}

TextGraph grid(int width, int height) {
  TextGraph graph = emptyGraph(width * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int node = y * width + x;
      if (x + 1 < width) graph.edges.emplace_back(node, node + 1);
      if (y + 1 < height) graph.edges.emplace_back(node, node + width);
    }
  return graph;
}

/// A grid with one diagonal per cell and both directions wrapped: every node
/// has six neighbours and every face is a triangle.
TextGraph triangularTorus(int width, int height) {
  if (width < 3 || height < 3) throw std::runtime_error("triangular-torus needs sides of at least 3");
  TextGraph graph = emptyGraph(width * height);
  auto id = [&](int x, int y) { return ((y + height) % height) * width + (x + width) % width; };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      graph.edges.emplace_back(id(x, y), id(x + 1, y));
      graph.edges.emplace_back(id(x, y), id(x, y + 1));
      graph.edges.emplace_back(id(x, y), id(x + 1, y + 1));
    }
  return graph;
}

TextGraph cube(int side) {
  TextGraph graph = emptyGraph(side * side * side);
  auto id = [&](int x, int y, int z) { return (z * side + y) * side + x; };
  for (int z = 0; z < side; ++z)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        if (x + 1 < side) graph.edges.emplace_back(id(x, y, z), id(x + 1, y, z));
        if (y + 1 < side) graph.edges.emplace_back(id(x, y, z), id(x, y + 1, z));
        if (z + 1 < side) graph.edges.emplace_back(id(x, y, z), id(x, y, z + 1));
      }
  return graph;
}

// ---------------------------------------------------------------- files

/// Renumbers the nodes by a random permutation and shuffles the edge lines.
void shuffleIds(TextGraph& graph, Random& random) {
  std::vector<int> newId(static_cast<std::size_t>(graph.nodeCount()));
  std::iota(newId.begin(), newId.end(), 0);
  random.shuffle(newId);
  std::vector<std::string> labels(graph.nodeLabels.size());
  for (int node = 0; node < graph.nodeCount(); ++node) labels[newId[node]] = graph.nodeLabels[node];
  graph.nodeLabels = std::move(labels);
  std::vector<std::size_t> order(graph.edges.size());
  std::iota(order.begin(), order.end(), 0);
  random.shuffle(order);
  std::vector<std::pair<int, int>> edges;
  std::vector<std::string> edgeLabels;
  for (std::size_t i : order) {
    auto [a, b] = graph.edges[i];
    a = newId[a];
    b = newId[b];
    if (random.below(2) == 0) std::swap(a, b);
    edges.emplace_back(a, b);
    edgeLabels.push_back(graph.edgeLabels[i]);
  }
  graph.edges = std::move(edges);
  graph.edgeLabels = std::move(edgeLabels);
}

void writeGraph(const TextGraph& graph, const std::string& header, const std::string& fileName) {
  std::ostringstream text;
  text << header << '\n' << graph.nodeCount() << '\n';
  for (const std::string& labels : graph.nodeLabels) text << labels << '\n';
  text << graph.edges.size() << '\n';
  for (std::size_t i = 0; i < graph.edges.size(); ++i) {
    text << graph.edges[i].first << ' ' << graph.edges[i].second;
    if (!graph.edgeLabels[i].empty()) text << ' ' << graph.edgeLabels[i];
    text << '\n';
  }
  std::ofstream out(fileName, std::ios::binary);
  out << text.str();
  if (!out.flush()) throw std::runtime_error("cannot write " + fileName);
}

/// Reads back a file written by writeGraph (one node entry per line, edge
/// lines "s t [labels]"); it is not a general reader of the format.
TextGraph readGraph(const std::string& fileName) {
  std::ifstream in(fileName);
  if (!in) throw std::runtime_error("cannot open " + fileName);
  TextGraph graph;
  std::string header;
  int nodes = 0;
  std::size_t edges = 0;
  in >> header >> nodes;
  graph.nodeLabels.resize(static_cast<std::size_t>(nodes));
  for (std::string& labels : graph.nodeLabels) in >> labels;
  in >> edges;
  std::string line;
  std::getline(in, line);
  for (std::size_t i = 0; i < edges && std::getline(in, line); ++i) {
    std::istringstream words(line);
    int a = -1, b = -1;
    std::string labels;
    words >> a >> b >> labels;
    graph.edges.emplace_back(a, b);
    graph.edgeLabels.push_back(labels);
  }
  if (!in && !in.eof()) throw std::runtime_error("cannot read " + fileName);
  if (graph.edges.size() != edges) throw std::runtime_error(fileName + " ends early");
  return graph;
}

// ---------------------------------------------------------------- patterns

struct Adjacency {
  std::vector<std::vector<std::pair<int, int>>> neighbours;  // (neighbour, edge index)

  explicit Adjacency(const TextGraph& graph) : neighbours(static_cast<std::size_t>(graph.nodeCount())) {
    for (std::size_t i = 0; i < graph.edges.size(); ++i) {
      const auto [a, b] = graph.edges[i];
      neighbours[a].emplace_back(b, static_cast<int>(i));
      if (a != b) neighbours[b].emplace_back(a, static_cast<int>(i));
    }
  }
};

int randomNodeWithEdges(const Adjacency& adjacency, Random& random) {
  const int nodes = static_cast<int>(adjacency.neighbours.size());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int node = random.belowInt(nodes);
    if (!adjacency.neighbours[node].empty()) return node;
  }
  throw std::runtime_error("the reference has (almost) no edges");
}

/// The nodes visited and the reference edges kept, both as reference ids.
struct Cut {
  std::vector<int> nodes;
  std::vector<int> edges;
};

/// Keeps every reference edge between two nodes of the cut.
void induceEdges(const Adjacency& adjacency, Cut& cut) {
  const std::set<int> inCut(cut.nodes.begin(), cut.nodes.end());
  std::set<int> edges;
  for (int node : cut.nodes)
    for (const auto& [next, edge] : adjacency.neighbours[node])
      if (inCut.count(next) != 0) edges.insert(edge);
  cut.edges.assign(edges.begin(), edges.end());
}

bool walkCut(const Adjacency& adjacency, int size, Random& random, Cut& cut) {
  const int start = randomNodeWithEdges(adjacency, random);
  std::map<int, int> visited{{start, 0}};
  std::set<int> edges;
  cut.nodes = {start};
  int current = start;
  for (long step = 0; static_cast<int>(cut.nodes.size()) < size; ++step) {
    if (step > 200L * size) return false;  // stuck in a small component
    const auto& choices = adjacency.neighbours[current];
    const auto [next, edge] = choices[random.below(choices.size())];
    if (next == current) continue;
    edges.insert(edge);
    if (visited.emplace(next, static_cast<int>(cut.nodes.size())).second) cut.nodes.push_back(next);
    current = next;
  }
  cut.edges.assign(edges.begin(), edges.end());
  return true;
}

bool bfsCut(const Adjacency& adjacency, int size, Random& random, Cut& cut) {
  const int start = randomNodeWithEdges(adjacency, random);
  std::set<int> inCut{start};
  cut.nodes = {start};
  for (std::size_t head = 0; head < cut.nodes.size() && static_cast<int>(cut.nodes.size()) < size; ++head) {
    auto choices = adjacency.neighbours[cut.nodes[head]];
    random.shuffle(choices);
    for (const auto& [next, edge] : choices) {
      (void)edge;
      if (static_cast<int>(cut.nodes.size()) == size) break;
      if (inCut.insert(next).second) cut.nodes.push_back(next);
    }
  }
  if (static_cast<int>(cut.nodes.size()) < size) return false;
  induceEdges(adjacency, cut);
  return true;
}

std::string labelSubset(const std::string& labels, Random& random) {
  std::vector<std::string> all;
  std::stringstream split(labels);
  for (std::string label; std::getline(split, label, ',');) all.push_back(label);
  std::vector<std::string> kept;
  for (const std::string& label : all)
    if (random.below(2) == 0) kept.push_back(label);
  if (kept.empty()) kept.push_back(all[random.below(all.size())]);
  std::string text;
  for (const std::string& label : kept) text += (text.empty() ? "" : ",") + label;
  return text;
}

TextGraph patternFromCut(const TextGraph& reference, const Cut& cut, bool labelSubsets, Random& random) {
  TextGraph pattern;
  std::map<int, int> local;
  for (int node : cut.nodes) {
    local[node] = pattern.nodeCount();
    const std::string& labels = reference.nodeLabels[node];
    pattern.nodeLabels.push_back(labelSubsets ? labelSubset(labels, random) : labels);
  }
  for (int edge : cut.edges) {
    pattern.edges.emplace_back(local.at(reference.edges[edge].first), local.at(reference.edges[edge].second));
    pattern.edgeLabels.push_back(reference.edgeLabels[edge]);
  }
  return pattern;
}

/// Product of the factorials of the twin classes: nodes with equal labels
/// whose neighbourhoods, edge labels included, are equal apart from each
/// other (adjacent or not). Swapping two such twins is an automorphism, so
/// this is a lower bound of the automorphism count (capped at `cap`).
double twinSymmetry(const TextGraph& pattern, double cap) {
  const int n = pattern.nodeCount();
  std::vector<std::map<int, std::string>> neighbours(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < pattern.edges.size(); ++i) {
    const auto [a, b] = pattern.edges[i];
    neighbours[a][b] = pattern.edgeLabels[i];
    neighbours[b][a] = pattern.edgeLabels[i];
  }
  double product = 1;
  for (int adjacent = 0; adjacent < 2; ++adjacent) {
    // Both relations are equivalences; union-find gathers their classes.
    std::vector<int> parent(static_cast<std::size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](int x) {
      while (parent[x] != x) x = parent[x] = parent[parent[x]];
      return x;
    };
    for (int u = 0; u < n; ++u)
      for (int v = u + 1; v < n; ++v) {
        if (pattern.nodeLabels[u] != pattern.nodeLabels[v]) continue;
        if ((neighbours[u].count(v) != 0) != (adjacent != 0)) continue;
        auto withoutV = neighbours[u];
        auto withoutU = neighbours[v];
        withoutV.erase(v);
        withoutU.erase(u);
        if (withoutV == withoutU) parent[root(u)] = root(v);
      }
    std::vector<int> size(static_cast<std::size_t>(n), 0);
    for (int node = 0; node < n; ++node) ++size[root(node)];
    for (int count : size)
      for (int k = 2; k <= count; ++k) product = std::min(cap, product * k);
  }
  return product;
}

TextGraph randomPattern(const TextGraph& reference, int size, double density, Random& random) {
  TextGraph pattern;
  for (int i = 0; i < size; ++i) {
    const std::size_t source = random.below(reference.nodeLabels.size());
    pattern.nodeLabels.push_back(reference.nodeLabels[source]);
  }
  EdgeSet seen;
  auto addEdge = [&](int a, int b) {
    if (a == b || !seen.insert(a, b)) return;
    pattern.edges.emplace_back(a, b);
    pattern.edgeLabels.push_back(reference.edgeLabels.empty() ? ""
                                                              : reference.edgeLabels[random.below(reference.edgeLabels.size())]);
  };
  for (int node = 1; node < size; ++node) addEdge(node, random.belowInt(node));
  const auto wanted = std::max(static_cast<std::size_t>(size - 1),
                               static_cast<std::size_t>(std::llround(density * size * (size - 1) / 2)));
  while (pattern.edges.size() < wanted) addEdge(random.belowInt(size), random.belowInt(size));
  return pattern;
}

int makePattern(const Options& options, std::uint64_t seed, const std::string& out) {
  if (options.positional.size() != 3) throw std::runtime_error("pattern wants REFERENCE SEED OUT");
  const TextGraph reference = readGraph(options.positional[0]);
  const std::string method = options.text("method", "walk");
  const int size = options.required("nodes");
  const double maxTwins = options.number("max-twins", 1e7);
  Random random(seed);
  if (size < 1 || size > reference.nodeCount()) throw std::runtime_error("bad --nodes");

  TextGraph pattern;
  if (method == "random") {
    pattern = randomPattern(reference, size, options.number("density", 0.25), random);
  } else if (method == "walk" || method == "bfs") {
    const Adjacency adjacency(reference);
    bool found = false;
    for (int attempt = 0; attempt < 100 && !found; ++attempt) {
      Cut cut;
      const bool cutDone = method == "walk" ? walkCut(adjacency, size, random, cut) : bfsCut(adjacency, size, random, cut);
      if (!cutDone) continue;
      if (options.has("induced")) induceEdges(adjacency, cut);
      pattern = patternFromCut(reference, cut, options.has("label-subsets"), random);
      found = twinSymmetry(pattern, 2 * maxTwins) <= maxTwins;
    }
    if (!found) throw std::runtime_error("no " + method + " pattern of " + std::to_string(size) + " nodes within --max-twins");
  } else {
    throw std::runtime_error("unknown --method " + method);
  }
  shuffleIds(pattern, random);
  writeGraph(pattern, "pattern", out);
  return 0;
}

int makeReference(const std::string& family, const Options& options, std::uint64_t seed, const std::string& out) {
  Random random(seed);
  TextGraph graph;
  if (family == "scale-free") {
    graph = scaleFree(options.required("nodes"), options.integer("attach", 2), random);
  } else if (family == "sparse") {
    graph = sparseRandom(options.required("nodes"), options.number("mean-degree", 6), random);
  } else if (family == "dense") {
    graph = denseRandom(options.required("nodes"), options.number("density", 0.3), random);
  } else if (family == "grid") {
    graph = grid(options.required("width"), options.required("height"));
  } else if (family == "triangular-torus") {
    graph = triangularTorus(options.required("width"), options.required("height"));
  } else if (family == "cube") {
    graph = cube(options.required("side"));
  } else {
    throw std::runtime_error("unknown family " + family);
  }
  labelGraph(graph, options, random);
  shuffleIds(graph, random);
  writeGraph(graph, family, out);
  return 0;
}

std::uint64_t parseSeed(const std::string& text) {
  std::size_t used = 0;
  const unsigned long long seed = std::stoull(text, &used, 0);
  if (used != text.size()) throw std::runtime_error("bad seed " + text);
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: quarn_bench_generate FAMILY|pattern [options] SEED OUT (see generate.cpp)\n";
    return 2;
  }
  try {
    const std::string what = argv[1];
    const Options options = parseOptions(argc, argv, 2);
    const std::size_t count = options.positional.size();
    if (count < 2) throw std::runtime_error("missing SEED and OUT");
    const std::uint64_t seed = parseSeed(options.positional[count - 2]);
    const std::string& out = options.positional[count - 1];
    if (what == "pattern") return makePattern(options, seed, out);
    if (count != 2) throw std::runtime_error("unexpected argument " + options.positional[0]);
    return makeReference(what, options, seed, out);
  } catch (const std::exception& failure) {
    std::cerr << "quarn_bench_generate: " << failure.what() << '\n';
    return 1;
  }
}

// Writes a reference graph file for the reading benchmark: 200,000 nodes
// with one or two of five node labels, and 1,000,000 edge lines between
// random nodes, each with one of eight edge labels.
//
// usage: read_generate FILE [SEED]

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_generate FILE [SEED]\n");
    return 2;
  }
  constexpr int kNodes = 200000;
  constexpr int kEdges = 1000000;
  constexpr int kNodeLabels = 5;
  constexpr int kEdgeLabels = 8;
  const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> node(0, kNodes - 1);
  std::uniform_int_distribution<int> nodeLabel(0, kNodeLabels - 1);
  std::uniform_int_distribution<int> edgeLabel(0, kEdgeLabels - 1);
  std::bernoulli_distribution second(0.25);

  std::fprintf(out, "bench\n%d\n", kNodes);
  for (int i = 0; i < kNodes; ++i) {
    int first = nodeLabel(random);
    if (second(random))
      std::fprintf(out, "label%d,label%d\n", first, nodeLabel(random));
    else
      std::fprintf(out, "label%d\n", first);
  }
  std::fprintf(out, "%d\n", kEdges);
  for (int i = 0; i < kEdges; ++i) {
    int source = node(random);
    int target = node(random);
    std::fprintf(out, "%d %d bond%d\n", source, target, edgeLabel(random));
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}

#ifndef QUARN_BENCH_SUITE_PEER_INPUT_H
#define QUARN_BENCH_SUITE_PEER_INPUT_H

// What every peer driver shares: the two graphs read by quarn's own reader
// (so all tools see the same input), label sets turned into small ids with a
// containment table, the command line, the processor-time limit and the
// output lines the runner parses.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quarn_bench {

/// One undirected graph as the peers take it: every edge once (source <=
/// target), self-loops left out (the search never tests a pattern's, and a
/// reference's cannot be used by a non-induced match of a loop-free pattern).
struct PeerGraph {
  int nodeCount = 0;
  std::vector<int> nodeClass;                // per node, the id of its label set
  std::vector<std::pair<int, int>> edges;    // each edge once
  std::vector<int> edgeClass;                // per edge, the id of its label set
  std::vector<std::vector<int>> neighbours;  // per node, sorted
};

/// The two graphs and the containment tables over their label sets: a
/// pattern node (edge) whose label set has class p may go to a reference
/// node (edge) of class r when nodeFits(p, r) (edgeFits(p, r)).
struct PeerInput {
  PeerGraph reference;
  PeerGraph pattern;
  int nodeClasses = 0;
  int edgeClasses = 0;
  std::vector<char> nodeContains;  // nodeClasses x nodeClasses: row p, column r
  std::vector<char> edgeContains;
  std::vector<char> nodeEquals;    // label sets equal (for automorphisms)
  std::vector<char> edgeEquals;

  bool nodeFits(int p, int r) const { return nodeContains[static_cast<std::size_t>(p) * nodeClasses + r] != 0; }
  bool edgeFits(int p, int r) const { return edgeContains[static_cast<std::size_t>(p) * edgeClasses + r] != 0; }
  bool nodeSame(int a, int b) const { return nodeEquals[static_cast<std::size_t>(a) * nodeClasses + b] != 0; }
  bool edgeSame(int a, int b) const { return edgeEquals[static_cast<std::size_t>(a) * edgeClasses + b] != 0; }

  /// True when every reference edge carries every label that any pattern
  /// edge asks for, so that a tool blind to edge labels counts correctly.
  bool edgeLabelsTrivial() const;
};

/// Reads REFERENCE then PATTERN with one quarn FileManager. Throws on a bad
/// file (the message names it).
PeerInput readPeerInput(const std::string& referenceFile, const std::string& patternFile);

/// Reads one graph alone (for the automorphism count of a pattern).
PeerInput readSingleGraph(const std::string& file);

struct CommandLine {
  std::vector<std::string> files;
  double timeLimit = 60;  // processor seconds for the search
  std::vector<std::string> flags;
  bool hasFlag(const std::string& flag) const;
};

/// Parses FILE... [--time-limit SECONDS] [--flag...]; exits with a usage
/// message when the number of files is not `fileCount`.
CommandLine parseCommandLine(int argc, char** argv, int fileCount, const char* usage);

/// Processor time of the calling thread (the drivers use one), in seconds.
double processorSeconds();

/// Starts the search clock and arms the limit: when the process has used
/// `limit` more processor seconds, it prints "timeout <limit>" and exits
/// with status 3.
void startSearchClock(double limit);

/// Processor seconds since startSearchClock.
double searchSeconds();

/// The result lines the runner reads: "embeddings N" and "search_seconds T".
void printResult(std::uint64_t embeddings, double seconds);

/// Runs a driver's body and turns what it throws into the runner's lines:
/// "error out-of-memory" on standard output for an exhausted allocation,
/// "PROGRAM: message" on standard error otherwise; both exit with 1.
int runDriver(const char* program, const std::function<int()>& body);

/// A result the peer cannot give for this instance ("unsupported REASON").
[[noreturn]] void unsupported(const std::string& reason);

}  // namespace quarn_bench

#endif

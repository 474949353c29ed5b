/*
 * Turns graph files into the PeerInput that the peer drivers search, and gives them a command
 * line, a processor-time clock with a limit, and result lines. Both graphs intern their label
 * lists through the same ClassTables, and the fit tables, indexed by those class ids, are filled
 * only once every graph is converted. A driver does its work inside runDriver: it reads the input,
 * calls startSearchClock just before the search, then searchSeconds and printResult. Exit codes
 * separate the outcomes: 1 failure, 2 usage, 3 time limit, 4 unsupported.
 */
#include "bench/suite/peer_input.h"

#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>

#include "graph/file_manager.h"

namespace quarn_bench {

namespace {

/// Interns sorted label lists; the class id is the order of first use.
class ClassTable {
 public:
  template <typename Labels>
  int classOf(const Labels& labels) {
    std::vector<int> sorted(labels.begin(), labels.end());
    std::sort(sorted.begin(), sorted.end());
    // emplace leaves an existing entry alone, so a repeated list gets its first id back: {2,1},
    // {5}, {1,2} yield 0, 1, 0. Growing sets_ only on a real insertion keeps sets_[id] equal to
    // the key of that id.
    auto found = ids_.emplace(sorted, static_cast<int>(sets_.size()));
    if (found.second) sets_.push_back(sorted);
    return found.first->second;
  }

  int size() const { return static_cast<int>(sets_.size()); }

  /// Row p, column r: set p is a subset of set r (or equal to it).
  std::vector<char> table(bool equality) const {
    const std::size_t n = sets_.size();
    // Stored row by row, and std::includes relies on the sorting done in classOf. For the sets {}
    // and {3} the containment table is 1,1,0,1, as the empty set fits everywhere.
    std::vector<char> result(n * n, 0);
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t r = 0; r < n; ++r)
        result[p * n + r] = equality ? sets_[p] == sets_[r]
                                     : std::includes(sets_[r].begin(), sets_[r].end(), sets_[p].begin(), sets_[p].end());
    return result;
  }

  const std::vector<std::vector<int>>& sets() const { return sets_; }

 private:
  std::map<std::vector<int>, int> ids_;
  std::vector<std::vector<int>> sets_;
};

PeerGraph convert(const quarn::Graph& graph, ClassTable& nodes, ClassTable& edges) {
  PeerGraph result;
  result.nodeCount = graph.nodeCount;
  result.neighbours.resize(static_cast<std::size_t>(graph.nodeCount));
  for (int node = 0; node < graph.nodeCount; ++node) result.nodeClass.push_back(nodes.classOf(graph.nodeLabels[node]));
  for (int source = 0; source < graph.nodeCount; ++source) {
    for (const auto& entry : graph.outEdges[source]) {
      // Self-loops are dropped from both neighbours and edges.
      const int target = entry.first;
      if (target == source) continue;
      result.neighbours[source].push_back(target);
      // Recording an edge only from its lower end keeps it single, which counts on outEdges
      // listing it under both ends.
      if (source < target) {
        result.edges.emplace_back(source, target);
        result.edgeClass.push_back(edges.classOf(entry.second));
      }
    }
  }
  // Edge order decides igraph's edge ids and Boost's edge lists; sorting it
  // keeps every run of a peer on the same input identical.
  std::vector<std::size_t> order(result.edges.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Indices are sorted instead of the edges themselves so that one permutation moves both arrays
  // and edgeClass[i] still belongs to edges[i].
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return result.edges[a] < result.edges[b]; });
  std::vector<std::pair<int, int>> sortedEdges;
  std::vector<int> sortedClasses;
  for (std::size_t i : order) {
    sortedEdges.push_back(result.edges[i]);
    sortedClasses.push_back(result.edgeClass[i]);
  }
  result.edges = std::move(sortedEdges);
  result.edgeClass = std::move(sortedClasses);
  for (auto& list : result.neighbours) std::sort(list.begin(), list.end());
  return result;
}

std::unique_ptr<quarn::Graph> readOne(quarn::FileManager& files, const std::string& fileName) {
  // Cleared so the message below cannot show an error left by an earlier call.
  errno = 0;
  std::unique_ptr<quarn::Graph> graph(files.readGraph(fileName, false));
  if (!graph) throw std::runtime_error("cannot open " + fileName + ": " + std::strerror(errno));
  return graph;
}

void fillTables(PeerInput& input, const ClassTable& nodes, const ClassTable& edges) {
  input.nodeClasses = nodes.size();
  input.edgeClasses = edges.size();
  input.nodeContains = nodes.table(false);
  input.edgeContains = edges.table(false);
  input.nodeEquals = nodes.table(true);
  input.edgeEquals = edges.table(true);
}

double clockStart = 0;
// Written at arming time: the signal handler may only write() and _exit().
char timeoutLine[64];
std::size_t timeoutLength = 0;

// Runs in signal context, where streams and exit() are not allowed. _exit() flushes nothing, which
// is why startSearchClock flushes std::cout beforehand.
void onTimeLimit(int) {
  const ssize_t written = write(STDOUT_FILENO, timeoutLine, timeoutLength);
  (void)written;
  _exit(3);
}

}  // namespace

bool PeerInput::edgeLabelsTrivial() const {
  // A pattern edge class p is harmless when every reference edge class fits it.
  std::vector<char> referenceUses(static_cast<std::size_t>(edgeClasses), 0);
  // edgeClasses also counts classes that occur only in the pattern, so the ones the reference
  // really uses are marked first. A reference without edges lets every pattern pass.
  for (int c : reference.edgeClass) referenceUses[c] = 1;
  for (int p : pattern.edgeClass)
    for (int r = 0; r < edgeClasses; ++r)
      if (referenceUses[r] && !edgeFits(p, r)) return false;
  return true;
}

PeerInput readPeerInput(const std::string& referenceFile, const std::string& patternFile) {
  quarn::FileManager files;
  const auto reference = readOne(files, referenceFile);
  const auto pattern = readOne(files, patternFile);
  ClassTable nodes, edges;
  PeerInput input;
  input.reference = convert(*reference, nodes, edges);
  input.pattern = convert(*pattern, nodes, edges);
  fillTables(input, nodes, edges);
  return input;
}

PeerInput readSingleGraph(const std::string& file) {
  quarn::FileManager files;
  const auto graph = readOne(files, file);
  ClassTable nodes, edges;
  PeerInput input;
  input.pattern = convert(*graph, nodes, edges);
  // Copying the converted graph gives both sides the same class ids and edge order.
  input.reference = input.pattern;
  fillTables(input, nodes, edges);
  return input;
}

bool CommandLine::hasFlag(const std::string& flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

CommandLine parseCommandLine(int argc, char** argv, int fileCount, const char* usage) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // A trailing --time-limit with no value falls through to the flags.
    if (word == "--time-limit" && i + 1 < argc) {
      line.timeLimit = std::atof(argv[++i]);
    } else if (word.rfind("--", 0) == 0) {
      line.flags.push_back(word);
    } else {
      line.files.push_back(word);
    }
  }
  // atof gives 0 for text that is not a number, which is refused here; the negated comparison also
  // refuses NaN.
  if (static_cast<int>(line.files.size()) != fileCount || !(line.timeLimit > 0)) {
    std::cerr << "usage: " << argv[0] << ' ' << usage << '\n';
    std::exit(2);
  }
  return line;
}

double processorSeconds() {
  // The drivers run on one thread. While a processor-time timer is armed
  // (the limit below, or the runner's RLIMIT_CPU) Linux reads the process's
  // clock only as of the last scheduler tick, 4 ms here; the thread's clock
  // stays exact.
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void startSearchClock(double limit) {
  // The line is formatted before the timer is armed, so the handler finds it complete.
  const int length = std::snprintf(timeoutLine, sizeof timeoutLine, "timeout %g\n", limit);
  timeoutLength = length > 0 ? static_cast<std::size_t>(length) : 0;
  std::cout.flush();
  struct sigaction action {};
  action.sa_handler = onTimeLimit;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPROF, &action, nullptr);
  itimerval timer{};
  // A limit of 2.5 becomes 2 s and 500000 us.
  const double whole = std::floor(limit);
  timer.it_value.tv_sec = static_cast<time_t>(whole);
  timer.it_value.tv_usec = static_cast<suseconds_t>((limit - whole) * 1e6);
  // An all-zero it_value would disarm the timer, so a limit below one microsecond is raised to
  // one.
  if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
  clockStart = processorSeconds();
  setitimer(ITIMER_PROF, &timer, nullptr);
}

// Meaningful only after startSearchClock has set clockStart.
double searchSeconds() { return processorSeconds() - clockStart; }

// bad_alloc derives from std::exception, so its handler has to come first; it reports on stdout as
// a result, while other failures go to stderr.
int runDriver(const char* program, const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    std::cout << "error out-of-memory" << std::endl;
    return 1;
  } catch (const std::exception& failure) {
    std::cerr << program << ": " << failure.what() << '\n';
    return 1;
  }
}

void printResult(std::uint64_t embeddings, double seconds) {
  // A zero timer disarms the limit before printing, so a timeout line cannot follow or cut into
  // the result.
  itimerval off{};
  setitimer(ITIMER_PROF, &off, nullptr);
  std::cout << "embeddings " << embeddings << '\n' << "search_seconds " << seconds << std::endl;
}

void unsupported(const std::string& reason) {
  std::cout << "unsupported " << reason << std::endl;
  // Does not return, so callers need no return after it; std::exit also skips the destructors of
  // their local objects.
  std::exit(4);
}

}  // namespace quarn_bench

// Figures for the symmetry step on highly symmetric and on large patterns:
// processor time of computeSymmetryConditions alone and the peak memory of a
// process that reads the pattern and runs the step, then the whole tool on
// the same pattern and a small reference.
//
//   quarn_bench_symmetry [QUARN-BINARY]
//
// The graph files go to a fresh folder under $TMPDIR (or /tmp), removed at
// the end unless QUARN_BENCH_KEEP is set.
//
// Every measurement runs in a fresh process (this program executed again
// with --step), so that the peak resident size belongs to that pattern
// alone. Exits with status 1 when a pattern misses a target.

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "graph/file_manager.h"
#include "search/symmetry.h"

namespace {

// A value equal to a target already misses it, as runAll compares with >=.
constexpr double kCpuTargetSeconds = 1.0;
constexpr double kMemoryTargetMegabytes = 100.0;

// A graph in the text format: one label per node, one label per edge.
struct TextGraph {
  // One entry per node, so this vector's length is the node count and a node's id is its index.
  std::vector<std::string> nodeLabels;
  // Runs in step with edgeLabels: edge i has its label at index i there. Adding through add()
  // keeps the two at the same length.
  std::vector<std::pair<int, int>> edges;
  std::vector<std::string> edgeLabels;

  explicit TextGraph(int n, const std::string& label = "A") : nodeLabels(static_cast<std::size_t>(n), label) {}
  void add(int s, int t, const std::string& label = "x") {
    edges.emplace_back(s, t);
    edgeLabels.push_back(label);
  }
  int size() const { return static_cast<int>(nodeLabels.size()); }
  // The layout GraphTextReader expects: header, node count, node labels, edge count, then "source
  // target label" lines. The reader takes the header and each label list as one word, so neither
  // may be empty or hold whitespace, and a comma in a label would split it in two. An empty graph
  // with header "reference" gives "reference", "0", "0" on three lines.
  std::string str(const std::string& header) const {
    std::ostringstream out;
    out << header << "\n" << nodeLabels.size() << "\n";
    for (const std::string& label : nodeLabels) out << label << "\n";
    out << edges.size() << "\n";
    for (std::size_t i = 0; i < edges.size(); ++i)
      out << edges[i].first << " " << edges[i].second << " " << edgeLabels[i] << "\n";
    return out.str();
  }
};

// Starting j at i + 1 gives each pair once, n(n-1)/2 edges in all: 66 for n = 12.
TextGraph clique(int n) {
  TextGraph g(n);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) g.add(i, j);
  return g;
}

// Node 0 is the hub, so the graph has one node more than `leaves`.
TextGraph star(int leaves) {
  TextGraph g(leaves + 1);
  for (int leaf = 1; leaf <= leaves; ++leaf) g.add(0, leaf);
  return g;
}

// Copy c owns nodes 3c to 3c + 2, and no edge joins two copies.
TextGraph triangles(int copies) {
  TextGraph g(3 * copies);
  for (int c = 0; c < copies; ++c) {
    g.add(3 * c, 3 * c + 1);
    g.add(3 * c + 1, 3 * c + 2);
    g.add(3 * c, 3 * c + 2);
  }
  return g;
}

// Cell (r, c) is node r * side + c. Each cell adds only its right and lower edge, so none is
// stored twice: side 8 gives 2 * 8 * 7 = 112 edges.
TextGraph grid(int side) {
  TextGraph g(side * side);
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) {
      if (c + 1 < side) g.add(r * side + c, r * side + c + 1);
      if (r + 1 < side) g.add(r * side + c, (r + 1) * side + c);
    }
  return g;
}

// Needs n of at least 3: with 2 the closing edge repeats the first one, and with 1 it is a
// self-loop.
TextGraph cycle(int n) {
  TextGraph g(n);
  for (int i = 0; i < n; ++i) g.add(i, (i + 1) % n);
  return g;
}

// Connected: a random tree, then random extra edges up to `edges` in all.
// Three node labels, two edge labels.
TextGraph randomConnected(int n, int edges, std::uint64_t seed) {
  // The engine's sequence is fixed by the standard, so a seed draws the same numbers on each run.
  std::mt19937_64 random(seed);
  TextGraph g(n);
  for (int v = 0; v < n; ++v) g.nodeLabels[v] = "L" + std::to_string(random() % 3);
  std::set<std::pair<int, int>> present;
  auto tryAdd = [&](int s, int t) {
    // Pairs are stored smaller id first, so (5, 2) is refused once (2, 5) is present. The edge
    // label is drawn only after this test, so a refused pair uses up no draw for it.
    if (s == t || !present.insert({std::min(s, t), std::max(s, t)}).second) return;
    g.add(s, t, "e" + std::to_string(random() % 2));
  };
  // Each node v links to one of 0 to v - 1, which makes the tree connected with n - 1 edges. The
  // loop after it redraws until the total is reached, so `edges` must not exceed n(n-1)/2. For
  // 1000 nodes and 2000 edges, the tree gives 999 and that loop adds 1001.
  for (int v = 1; v < n; ++v) tryAdd(static_cast<int>(random() % v), v);
  while (static_cast<int>(g.edges.size()) < edges) tryAdd(static_cast<int>(random() % n), static_cast<int>(random() % n));
  return g;
}

// The same graph with its node ids shuffled.
TextGraph shuffled(const TextGraph& g, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<int> permutation(static_cast<std::size_t>(g.size()));
  std::iota(permutation.begin(), permutation.end(), 0);
  std::shuffle(permutation.begin(), permutation.end(), random);
  TextGraph result(g.size());
  // permutation[v] is the new id of old node v. Labels move with their nodes and both edge ends
  // are mapped alike, so the result is isomorphic to `g`.
  for (int v = 0; v < g.size(); ++v) result.nodeLabels[permutation[v]] = g.nodeLabels[v];
  for (std::size_t i = 0; i < g.edges.size(); ++i)
    result.add(permutation[g.edges[i].first], permutation[g.edges[i].second], g.edgeLabels[i]);
  return result;
}

TextGraph isolated(int n) { return TextGraph(n); }

struct BenchCase {
  // Serves as file name stem and as the pattern's header word, so it must be unique and free of
  // slashes and whitespace.
  std::string name;
  TextGraph pattern;
  TextGraph reference;
  /// Scaling rows time the symmetry step alone, without a target, to show
  /// how it grows with the size of an orbit; the tool is not run on them.
  bool scaling = false;
};

std::vector<BenchCase> benchCases() {
  std::vector<BenchCase> cases;
  cases.push_back({"clique-12", clique(12), clique(13)});
  cases.push_back({"star-16", star(16), star(20)});
  cases.push_back({"triangles-10", triangles(10), triangles(11)});
  cases.push_back({"grid-8x8", grid(8), grid(9)});
  cases.push_back({"cycle-1000", cycle(1000), cycle(1000)});
  // The reference is a relabelled copy of the pattern, so at least one match exists.
  TextGraph random = randomConnected(1000, 2000, 0x5eed);
  cases.push_back({"random-1000", random, shuffled(random, 0xfeed)});
  for (int size : {32, 64, 128}) {
    // The empty reference only fills the field: its file is written, but the tool never reads it.
    cases.push_back({"star-" + std::to_string(size), star(size), TextGraph(0), true});
    cases.push_back({"isolated-" + std::to_string(size), isolated(size), TextGraph(0), true});
    // Half as many copies as `size`, so 16, 32 and 64 triangles, or 48, 96 and 192 nodes.
    cases.push_back({"triangles-" + std::to_string(size / 2), triangles(size / 2), TextGraph(0), true});
  }
  return cases;
}

double processorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double peakMegabytes(const rusage& usage) { return static_cast<double>(usage.ru_maxrss) / 1024.0; }  // KiB on Linux

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// --step PATTERN-FILE: reads the pattern, runs the symmetry step (repeated
// while the runs are short, so that small times are not lost to the clock's
// resolution) and prints "cpu-min cpu-max runs peak-before-MB conditions
// log10|Aut|".
int runStep(const char* patternFile) {
  quarn::FileManager files;
  // The graph is read as undirected. Null means the file could not be opened or read; malformed
  // text throws instead.
  std::unique_ptr<quarn::Graph> pattern(files.readGraph(patternFile, false));
  if (!pattern) {
    std::cerr << "cannot read " << patternFile << "\n";
    return 2;
  }
  rusage before{};
  // Taken after reading and before the first run, so the base figure covers the process with the
  // pattern loaded. The peak can only grow from here.
  getrusage(RUSAGE_SELF, &before);
  double fastest = 1e30;
  double slowest = 0;
  double total = 0;
  int runs = 0;
  quarn::SymmetryConditions conditions;
  // Runs at least once, then until half a second is used up or 1000 runs are done: a step of 2 s
  // runs once, one of 10 ms about 50 times, and one of a microsecond stops at 1000.
  while (runs < 1 || (total < 0.5 && runs < 1000)) {
    const double start = processorSeconds();
    conditions = quarn::computeSymmetryConditions(*pattern);
    const double elapsed = processorSeconds() - start;
    fastest = std::min(fastest, elapsed);
    slowest = std::max(slowest, elapsed);
    total += elapsed;
    ++runs;
  }
  // The lists are a chain of orbits, so the group order is the product of
  // the orbit sizes.
  std::vector<double> orbit(static_cast<std::size_t>(pattern->nodeCount), 1.0);
  long pairs = 0;
  for (const std::vector<int>& list : conditions) {
    pairs += static_cast<long>(list.size());
    // Each entry starts at 1 for the node itself and gains one for each list that names it, so a
    // node named in 11 lists counts as an orbit of 12.
    for (int x : list) orbit[x] += 1.0;
  }
  double logGroup = 0;
  // Logarithms are added because the product soon outgrows an integer: the 128 leaves of star-128
  // alone can be permuted in 128! ways.
  for (double size : orbit) logGroup += std::log10(size);
  // runAll extracts these six fields by position, so a change of order or number must be made
  // there too.
  std::printf("%.9f %.9f %d %.3f %ld %.4f\n", fastest, slowest, runs, peakMegabytes(before), pairs, logGroup);
  return 0;
}

struct ChildResult {
  // Stays -1 when no child could be started; otherwise the exit status, or 128 plus the signal
  // number.
  int status = -1;
  std::string output;
  rusage usage{};
};

// Runs `argv` to completion with its standard output captured.
ChildResult runChild(const std::vector<std::string>& args) {
  ChildResult result;
  int channel[2];
  if (pipe(channel) != 0) {
    std::perror("pipe");
    return result;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return result;
  }
  if (pid == 0) {
    close(channel[0]);
    dup2(channel[1], STDOUT_FILENO);
    close(channel[1]);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Returns only on failure. _exit then ends the child without flushing output buffers copied
    // from the parent, which would print the parent's pending text twice.
    execv(argv[0], argv.data());
    std::perror(argv[0]);
    _exit(127);
  }
  // The parent must drop its own write end, or read() would never see the end of the output.
  close(channel[1]);
  // The pipe is drained before the wait: a child that fills it blocks until someone reads, so
  // waiting first could hang both.
  char buffer[4096];
  ssize_t got;
  while ((got = read(channel[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(got));
  close(channel[0]);
  int status = 0;
  // wait4 hands back this child's own resource usage, where RUSAGE_CHILDREN would mix in the
  // earlier ones.
  wait4(pid, &status, 0, &result.usage);
  // A child killed by signal 9 gives 137, and a failed execv gives 127.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Returns the rest of the first line that starts with `prefix`, or "?", so that a table row can
// still be printed when the tool gave no such line.
std::string lineAfter(const std::string& text, const std::string& prefix) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  return "?";
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

// The /proc link names the running program whatever argv[0] or the current folder says. readlink
// adds no terminator, hence the explicit length. An empty result makes the step's execv fail,
// which shows up as status 127.
std::string selfPath() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return "";
  return std::string(buffer, static_cast<std::size_t>(length));
}

int runAll(const std::string& binary) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn-bench-symmetry-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> dirName(pattern.begin(), pattern.end());
  dirName.push_back('\0');
  if (mkdtemp(dirName.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string dir = dirName.data();
  const std::string self = selfPath();

  std::printf("targets: symmetry step under %.1f s processor time and %.0f MB peak memory\n", kCpuTargetSeconds,
              kMemoryTargetMegabytes);
  std::printf("tool: %s\n\n", binary.c_str());
  std::printf("%-13s %5s %5s %10s %6s | %11s %11s %8s %8s | %9s %7s %8s %8s %8s\n", "pattern", "nodes", "edges",
              "log10|Aut|", "conds", "step min s", "step max s", "base MB", "peak MB", "reference", "count",
              "report s", "cpu s", "peak MB");

  bool allMet = true;
  bool scalingHeader = false;
  std::vector<std::string> written;
  for (const BenchCase& c : benchCases()) {
    const std::string patternFile = dir + "/" + c.name + ".pattern.graph";
    const std::string referenceFile = dir + "/" + c.name + ".reference.graph";
    written.push_back(patternFile);
    written.push_back(referenceFile);
    if (!writeFile(patternFile, c.pattern.str(c.name)) || !writeFile(referenceFile, c.reference.str("reference"))) {
      std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
      return 2;
    }

    ChildResult step = runChild({self, "--step", patternFile});
    // The -1 values remain in the row when the child printed nothing.
    double fastest = -1, slowest = -1, baseMb = -1, logGroup = -1;
    int runs = 0;
    long conditionPairs = -1;
    std::istringstream fields(step.output);
    fields >> fastest >> slowest >> runs >> baseMb >> conditionPairs >> logGroup;
    const double stepPeak = peakMegabytes(step.usage);
    // The stream is true only if all six fields were parsed, so a child that exits with 0 after
    // cut-off output still counts as failed.
    const bool stepOk = step.status == 0 && static_cast<bool>(fields);

    if (c.scaling) {
      if (!scalingHeader) {
        std::printf("\nscaling of the symmetry step with the orbit size (no targets):\n");
        scalingHeader = true;
      }
      std::printf("%-13s %5d %5zu %10.2f %6ld | %11.6f %11.6f %8.1f %8.1f |\n", c.name.c_str(), c.pattern.size(),
                  c.pattern.edges.size(), logGroup, conditionPairs, fastest, slowest, baseMb, stepPeak);
      std::fflush(stdout);
      if (!stepOk) std::printf("  FAILED: %s: symmetry step (status %d)\n", c.name.c_str(), step.status);
      // A scaling row has no target to miss, but a failed step still fails the whole run.
      allMet = allMet && stepOk;
      continue;
    }

    // The tool takes the reference first, then the pattern.
    ChildResult tool = runChild({binary, referenceFile, patternFile});
    const std::string count = lineAfter(tool.output, "Number of matches: ");
    std::string reported = lineAfter(tool.output, "Time elapsed: ");
    // Cuts "0.012 secs" to "0.012". "?" has no space, so find gives npos and the text stays whole.
    reported = reported.substr(0, reported.find(' '));
    // User and system time of the whole process, file reading included, whereas the tool's own
    // figure starts after both graphs are read.
    const double toolCpu = seconds(tool.usage.ru_utime) + seconds(tool.usage.ru_stime);

    std::printf("%-13s %5d %5zu %10.2f %6ld | %11.6f %11.6f %8.1f %8.1f | %4d nodes %7s %8s %8.3f %8.1f\n",
                c.name.c_str(), c.pattern.size(), c.pattern.edges.size(), logGroup, conditionPairs, fastest, slowest,
                baseMb, stepPeak, c.reference.size(), count.c_str(), reported.c_str(), toolCpu,
                peakMegabytes(tool.usage));
    std::fflush(stdout);

    std::vector<std::string> misses;
    if (!stepOk) misses.push_back("symmetry step failed (status " + std::to_string(step.status) + ")");
    // The slowest run is judged, so every repetition has to meet the target. After a failed step
    // the time is not judged, as it may still be -1.
    if (stepOk && slowest >= kCpuTargetSeconds) misses.push_back("symmetry step over the time target");
    if (stepPeak >= kMemoryTargetMegabytes) misses.push_back("symmetry step over the memory target");
    if (tool.status != 0) misses.push_back("tool exited with status " + std::to_string(tool.status));
    if (toolCpu >= kCpuTargetSeconds) misses.push_back("tool over the time target");
    if (peakMegabytes(tool.usage) >= kMemoryTargetMegabytes) misses.push_back("tool over the memory target");
    for (const std::string& miss : misses) std::printf("  MISSED: %s: %s\n", c.name.c_str(), miss.c_str());
    allMet = allMet && misses.empty();
  }

  std::printf("\nstep min/max s: processor time of computeSymmetryConditions alone (best and worst of the runs)\n"
              "base MB / peak MB: peak resident size of the step's process before the step / at exit\n"
              "report s: the tool's own \"Time elapsed\"; cpu s, peak MB: the whole tool process\n");
  const char* keep = std::getenv("QUARN_BENCH_KEEP");
  if (keep != nullptr && *keep != '\0') {
    std::printf("graph files kept in %s\n", dir.c_str());
  } else {
    // rmdir removes only an empty folder, so the files go first.
    for (const std::string& file : written) unlink(file.c_str());
    rmdir(dir.c_str());
  }
  std::printf("%s\n", allMet ? "all targets met" : "some targets missed");
  // Status 1 is kept for missed targets and failed steps; trouble with the folder or files returns
  // 2 earlier.
  return allMet ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before the usage check, which rejects anything beyond one argument.
  if (argc == 3 && std::strcmp(argv[1], "--step") == 0) return runStep(argv[2]);
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: %s [QUARN-BINARY]\n", argv[0]);
    return 2;
  }
  // QUARN_BINARY has to be defined at compile time and is the tool used when none is named.
  return runAll(argc == 2 ? argv[1] : QUARN_BINARY);
}

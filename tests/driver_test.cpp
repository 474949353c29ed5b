// The command line end to end: the built binary is run on files in a
// temporary folder, and its standard output, standard error and exit status
// are compared exactly.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "driver/run.h"
#include "graph/file_manager.h"
#include "tests/support/temp_dir.h"
#include "tests/support/brute_force.h"
#include "tests/support/run_program.h"
#include "tests/support/test_graphs.h"

// POSIX leaves the declaration of this variable to the program. The out-of-memory test passes it
// to posix_spawn so that the child inherits the environment.
extern char** environ;

namespace quarn::testing {
namespace {

// First line of standard output once two file names are given; a usage error does not print it.
const std::string kSeparator = "-----------------------------------------";

// Starting and finishing are separate so that a test can act while the binary is still running, as
// the named pipe test does. Pass the same merged value to both calls.
pid_t startBinary(const TempDir& dir, const std::vector<std::string>& arguments, bool merged) {
  return startProgram(QUARN_BINARY, dir, arguments, merged);
}

Outcome finishBinary(const TempDir& dir, pid_t child, bool merged) { return finishProgram(dir, child, merged); }

// With merged set, the tests look for the error text in run.out behind the normal output, which
// shows the order of the two. Without it, run.out and run.err are compared separately.
Outcome runBinary(const TempDir& dir, const std::vector<std::string>& arguments, bool merged = false) {
  return runProgram(QUARN_BINARY, dir, arguments, merged);
}

// A final line with or without a newline gives the same result here, so expectReport checks the
// last character on its own.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string describe(const Outcome& run) {
  return "status " + std::to_string(run.status) + "\nstdout:\n" + run.out + "stderr:\n" + run.err;
}

// The graph text is a name line, the node count, one label line per node, the edge count, and one
// line per edge with two node ids and its labels.
const char kTriangle[] = "triangle\n3\nA\nA\nA\n3\n0 1 x\n1 2 x\n0 2 x\n";
const char kEdge[] = "edge\n2\nA\nA\n1\n0 1 x\n";

// "Time elapsed: " then a number of [0-9.e+-] characters, then " secs".
bool isTimeLine(const std::string& line) {
  const std::string prefix = "Time elapsed: ";
  const std::string suffix = " secs";
  // Demands at least one character between prefix and suffix. It also keeps the length passed to
  // substr below from wrapping around.
  if (line.size() <= prefix.size() + suffix.size()) return false;
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  if (line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const std::string number = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
  if (number.find_first_not_of("0123456789.e+-") != std::string::npos) return false;
  // And written as the report writes a whole number of milliseconds.
  const double seconds = std::strtod(number.c_str(), nullptr);
  // Round trip: "1.234" becomes 1234 ms and must be formatted back to "1.234". This rejects
  // strings that pass the character test but are no number, such as "1-2", because strtod stops
  // early and the text differs. Rounding absorbs the floating-point error of the multiplication,
  // and the sign test comes first so that a negative value is never cast to unsigned.
  return seconds >= 0 && formatSeconds(static_cast<std::uint64_t>(std::llround(seconds * 1000))) == number;
}

// A complete report: lines 1 to 3 exactly, the count, and a time line; no
// output on standard error and status 0.
void expectReport(const Outcome& run, const std::string& reference, const std::string& pattern, std::int64_t count) {
  SCOPED_TRACE(describe(run));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Fatal, because back() on an empty string is undefined.
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.back(), '\n');
  std::vector<std::string> lines = linesOf(run.out);
  // Fatal, because lines[0] to lines[4] are read next. A fatal failure leaves only this helper;
  // the calling test goes on.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], kSeparator);
  EXPECT_EQ(lines[1], reference);
  EXPECT_EQ(lines[2], pattern);
  EXPECT_EQ(lines[3], "Number of matches: " + std::to_string(count));
  EXPECT_TRUE(isTimeLine(lines[4])) << lines[4];
}

TEST(Driver, GoodRunWritesFiveLines) {
  TempDir dir;
  const std::string reference = dir.write("triangle.graph", kTriangle);
  const std::string pattern = dir.write("edge.graph", kEdge);
  // The count is of occurrences, not of mappings: an edge fits onto a triangle in 6 ways, two per
  // triangle edge, and the expected answer is 3.
  expectReport(runBinary(dir, {reference, pattern}), reference, pattern, 3);
  // A pattern that does not occur counts 0.
  expectReport(runBinary(dir, {pattern, reference}), pattern, reference, 0);
}

TEST(Driver, NamesArePrintedAsGiven) {
  TempDir dir;
  const std::string reference = dir.write("my reference graph.txt", kTriangle);
  // Mixes a two-byte UTF-8 letter, spaces, a dollar sign and both kinds of quote, so that any
  // expansion or re-quoting of the name would change the printed line. The hex escape ends before
  // "ttern" because t is not a hex digit.
  const std::string pattern = dir.write("p\xc3\xa4ttern $HOME 'quoted' \"x\".graph", kEdge);
  expectReport(runBinary(dir, {reference, pattern}), reference, pattern, 3);
  // A relative name, with a redundant dot, stays exactly as typed.
  const std::string relative = std::filesystem::relative(reference).string();
  // Names the same file through a "." component, which must be printed back and not tidied away.
  const std::string dotted = dir.path(".") + "/" + std::filesystem::path(pattern).filename().string();
  expectReport(runBinary(dir, {relative, dotted}), relative, dotted, 3);
}

TEST(Driver, FewerThanTwoArgumentsPrintUsage) {
  TempDir dir;
  const std::string reference = dir.write("triangle.graph", kTriangle);
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{reference}}) {
    Outcome run = runBinary(dir, arguments);
    SCOPED_TRACE(describe(run));
    // Status 2 is for wrong usage; the failures tested further down end with 1.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "usage: quarn REFERENCE PATTERN\n");
  }
}

TEST(Driver, ExtraArgumentsAreIgnored) {
  TempDir dir;
  const std::string reference = dir.write("triangle.graph", kTriangle);
  const std::string pattern = dir.write("edge.graph", kEdge);
  expectReport(runBinary(dir, {reference, pattern, "extra"}), reference, pattern, 3);
  // The extra arguments are a file that does not exist, something that looks like an option, and
  // an empty string. None of them may be opened or interpreted.
  expectReport(runBinary(dir, {reference, pattern, dir.path("missing"), "--help", ""}), reference, pattern, 3);
}

struct FailureCase {
  const char* name;
  // Selects which position gets fileName; the other position gets a good file, so only one thing
  // can fail.
  bool patternFails;  // else the reference fails
  std::string fileName;
  std::string reason;  // after "quarn: "
};

TEST(Driver, UnreadableFilesStopTheRun) {
  TempDir dir;
  const std::string triangle = dir.write("triangle.graph", kTriangle);
  const std::string edge = dir.write("edge.graph", kEdge);
  const std::string missing = dir.path("missing.graph");
  const std::string folder = dir.path("folder.graph");
  std::filesystem::create_directory(folder);
  // Uses a regular file as if it were a folder, which the system reports as "Not a directory" and
  // not as a missing file.
  const std::string missingInFile = dir.path("edge.graph/inside");
  // The reasons end in the system's own error texts. On Linux a directory can be opened for
  // reading and only the read fails, yet the message expected for it still says "cannot open".
  const FailureCase cases[] = {
      {"missing reference", false, missing, "cannot open " + missing + ": No such file or directory"},
      {"missing pattern", true, missing, "cannot open " + missing + ": No such file or directory"},
      {"directory as reference", false, folder, "cannot open " + folder + ": Is a directory"},
      {"directory as pattern", true, folder, "cannot open " + folder + ": Is a directory"},
      {"file used as a folder", false, missingInFile, "cannot open " + missingInFile + ": Not a directory"},
      {"empty name", true, "", "cannot open : No such file or directory"},
  };
  for (const FailureCase& c : cases) {
    const std::string reference = c.patternFails ? triangle : c.fileName;
    const std::string pattern = c.patternFails ? c.fileName : edge;
    Outcome run = runBinary(dir, {reference, pattern});
    SCOPED_TRACE(std::string(c.name) + "\n" + describe(run));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quarn: " + c.reason + "\n");
    // The name of the failing file has been written; nothing after it.
    std::string expected = kSeparator + "\n" + reference + "\n";
    // A failing reference ends the run before the pattern's name is written, so that name is
    // expected only when the pattern is the one that fails.
    if (c.patternFails) expected += pattern + "\n";
    EXPECT_EQ(run.out, expected);
  }
}

TEST(Driver, ErrorFollowsTheLinesWrittenBeforeIt) {
  TempDir dir;
  const std::string triangle = dir.write("triangle.graph", kTriangle);
  const std::string bad = dir.write("bad.graph", "bad\n1\nA\n1\n0 1\n");
  // Both streams are captured together, because separate files could not show that the message
  // comes after the three normal lines.
  Outcome run = runBinary(dir, {triangle, bad}, true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kSeparator + "\n" + triangle + "\n" + bad + "\nquarn: " + bad +
                         ":5: expected a node id below 1, got \"1\"\n");
}

// 3000 leaves of one hub hold more 8-leaf stars than 64 bits count.
TEST(Driver, CountBeyondSixtyFourBitsIsAnError) {
  TempDir dir;
  // Node 0 is the hub with label H and the leaves carry A, so a pattern hub can only lie on the
  // reference hub. The count is then the number of ways to choose the leaves.
  auto star = [](int leaves) {
    std::string text = "star\n" + std::to_string(leaves + 1) + "\nH\n";
    for (int leaf = 0; leaf < leaves; ++leaf) text += "A\n";
    text += std::to_string(leaves) + "\n";
    for (int leaf = 1; leaf <= leaves; ++leaf) text += "0 " + std::to_string(leaf) + " e\n";
    return text;
  };
  // Choosing 8 of 3000 leaves gives about 1.6e23, far above the limit of about 9.2e18.
  const std::string reference = dir.write("hub.graph", star(3000));
  const std::string pattern = dir.write("star.graph", star(8));
  Outcome run = runBinary(dir, {reference, pattern}, true);
  // The overflow has to end as an error with no count line, not as a wrapped number.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kSeparator + "\n" + reference + "\n" + pattern +
                         "\nquarn: the number of matches exceeds 9223372036854775807\n");
}

// Opens the write end of `fifo` once the child has opened its read end, that
// is once the child has started to read that file. False if the child ended
// first.
bool openWhenChildReads(const std::string& fifo, pid_t child, int& fd) {
  while (true) {
    // Without O_NONBLOCK this open would block until a reader appears, and a child that had ended
    // would hang the test. With it, the call fails with ENXIO while nobody has the read end open.
    fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return true;
    if (errno != ENXIO) return false;
    int wait = 0;
    // WNOHANG returns 0 while the child is still running, so the loop goes on.
    if (waitpid(child, &wait, WNOHANG) == child) return false;
    // Waits a millisecond between attempts so that the loop does not spin.
    usleep(1000);
  }
}

TEST(Driver, EachLineIsFlushedBeforeItsFileIsRead) {
  // Both graphs come through named pipes: while the binary waits on a pipe,
  // the lines written before that read must already be in the output file.
  TempDir dir;
  const std::string reference = dir.path("reference.fifo");
  const std::string pattern = dir.path("pattern.fifo");
  ASSERT_EQ(mkfifo(reference.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(pattern.c_str(), 0600), 0);
  // Started without waiting for it: the child blocks on the first pipe until this test writes to
  // it.
  pid_t child = startBinary(dir, {reference, pattern}, false);
  ASSERT_GT(child, 0);
  struct Step {
    // A reference to a string declared above, which must therefore outlive the steps.
    const std::string& fifo;
    std::string linesSoFar;
    const char* text;
  };
  // The order must be the one in which the binary reads its files. Waiting for a reader on the
  // pattern pipe first would never end, as the child would still be blocked on the reference.
  const Step steps[] = {
      {reference, kSeparator + "\n" + reference + "\n", kTriangle},
      {pattern, kSeparator + "\n" + reference + "\n" + pattern + "\n", kEdge},
  };
  for (const Step& step : steps) {
    int fd = -1;
    if (!openWhenChildReads(step.fifo, child, fd)) {
      ADD_FAILURE() << "the binary ended before reading " << step.fifo;
      break;
    }
    // Compared before any byte is sent. The child cannot get past its read yet, so whatever is in
    // the file was flushed before that read.
    EXPECT_EQ(slurp(dir.path(".stdout")), step.linesSoFar);
    const std::string text = step.text;
    // The text is a few dozen bytes, so it fits into the empty pipe in one write although the
    // descriptor is non-blocking.
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Closing the only write end gives the child its end of file; until then it would keep waiting
    // for more text.
    close(fd);
  }
  expectReport(finishBinary(dir, child, false), reference, pattern, 3);
}

TEST(Driver, MalformedFilesStopTheRunWithFileAndLine) {
  TempDir dir;
  const std::string triangle = dir.write("triangle.graph", kTriangle);
  const std::string edge = dir.write("edge.graph", kEdge);
  struct Malformed {
    const char* name;
    const char* text;
    const char* where;  // LINE: REASON
  };
  const Malformed files[] = {
      {"empty.graph", "", "1: the file is empty"},
      {"id out of range.graph", "bad\n2\nA\nA\n1\n0 7 x\n", "6: expected a node id below 2, got \"7\""},
      {"truncated.graph", "bad\n3\nA\nA\nA\n3\n0 1 x\n1 2", "8: the file ends after 2 of 3 edge lines"},
      {"stray.graph", "bad\n2\nA\nA\n1\n0 1 x\n1 0 x\n", "7: text after the last edge line (the edge count is 1)"},
      {"huge.graph", "bad\n2147483648\nA\n", "2: node count \"2147483648\" is beyond 2147483647"},
      {"binary.graph", "\x7f" "ELF\x02\x01\x01\n\xff\n", "2: expected the node count, got \"\\xff\""},
  };
  for (const Malformed& bad : files) {
    const std::string file = dir.write(bad.name, bad.text);
    // The message must be the same in both positions; only the lines written before it differ.
    for (bool asPattern : {false, true}) {
      const std::string reference = asPattern ? triangle : file;
      const std::string pattern = asPattern ? file : edge;
      Outcome run = runBinary(dir, {reference, pattern});
      SCOPED_TRACE(std::string(bad.name) + (asPattern ? " as pattern\n" : " as reference\n") + describe(run));
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "quarn: " + file + ":" + bad.where + "\n");
      std::string expected = kSeparator + "\n" + reference + "\n";
      if (asPattern) expected += pattern + "\n";
      EXPECT_EQ(run.out, expected);
    }
  }
}

// Default stream output keeps six significant digits and drops trailing zeros: 12345.678 becomes
// 12345.7, and 999999.999 rounds up to 1e+06.
TEST(FormatSeconds, DefaultStreamFormatting) {
  const struct {
    std::uint64_t milliseconds;
    const char* text;
  } cases[] = {
      {0, "0"},           {15, "0.015"},       {1234, "1.234"},         {100000, "100"},
      {12345678, "12345.7"}, {1234567890, "1.23457e+06"}, {1, "0.001"}, {999999999, "1e+06"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatSeconds(c.milliseconds), c.text) << c.milliseconds << " ms";
}

// Every ordered pair of the shipped example files: the binary's count must
// agree with the brute-force counter on the same files read in-process.
TEST(Driver, ExamplesCountAsTheBruteForceCounter) {
  TempDir dir;
  std::vector<std::string> examples;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(QUARN_SOURCE_DIR) + "/examples"))
    if (entry.path().extension() == ".graph") examples.push_back(entry.path().string());
  // A directory is listed in no particular order; sorting makes the sequence of pairs the same on
  // each run.
  std::sort(examples.begin(), examples.end());
  ASSERT_GE(examples.size(), 2u);
  // Counts the pairs with at least one match. If n files are each found in themselves, that gives
  // n, so a total above n needs a match between two different files.
  int nonZero = 0;
  for (const std::string& reference : examples) {
    for (const std::string& pattern : examples) {
      FileManager files;
      std::unique_ptr<Graph> referenceGraph(files.readGraph(reference, false));
      std::unique_ptr<Graph> patternGraph(files.readGraph(pattern, false));
      // Fatal, because both graphs are dereferenced for the brute-force count.
      ASSERT_NE(referenceGraph, nullptr) << reference;
      ASSERT_NE(patternGraph, nullptr) << pattern;
      const std::int64_t expected = bruteForceOccurrences(*referenceGraph, *patternGraph);
      nonZero += expected > 0;
      expectReport(runBinary(dir, {reference, pattern}), reference, pattern, expected);
    }
  }
  // Beyond every file found in itself, some pairs of different files match.
  EXPECT_GT(nonZero, static_cast<int>(examples.size()));
}

TEST(Driver, TriangleAndEdgeExampleCountsThree) {
  TempDir dir;
  const std::string examples = std::string(QUARN_SOURCE_DIR) + "/examples/";
  expectReport(runBinary(dir, {examples + "triangle.graph", examples + "edge.graph"}), examples + "triangle.graph",
               examples + "edge.graph", 3);
}

}  // namespace
}  // namespace quarn::testing

namespace quarn::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define QUARN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Kept in an inner #if because a compiler without __has_feature could not parse the call, even
// behind a defined() test in the same condition.
#define QUARN_UNDER_ASAN 1
#endif
#endif

// A reference that needs far more memory than the process may have: the
// run must end with the message, not a crash or an uncaught exception.
TEST(Driver, RunningOutOfMemoryIsReported) {
#ifdef QUARN_UNDER_ASAN
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#else
  TempDir dir;
  // The text comes to roughly 7 MB, and the graph built from it has to fit under the limit of
  // about 40 MB set below.
  const int nodes = 100000;
  const int edges = 500000;
  std::string text = "big\n" + std::to_string(nodes) + "\n";
  for (int i = 0; i < nodes; ++i) text += "A\n";
  text += std::to_string(edges) + "\n";
  // The fixed seed keeps the graph, and so the memory it needs, from varying between runs.
  std::mt19937 random(17);
  for (int i = 0; i < edges; ++i)
    text += std::to_string(random() % nodes) + " " + std::to_string(random() % nodes) + " x\n";
  const std::string reference = dir.write("big.graph", text);
  const std::string pattern = dir.write("edge.graph", kEdge);

  // The shell lowers its own address-space limit, then becomes the binary.
  std::string shell = "/bin/sh";
  // ulimit -v counts in units of 1024 bytes. With -c, the argument after the script becomes $0,
  // here the binary, and the two file names become $@; the quotes keep names with spaces whole.
  // exec replaces the shell, so the limit stays in force and the exit status is the binary's own.
  std::string script = "ulimit -v 40000 && exec \"$0\" \"$@\"";
  // Copies, because argv needs pointers to writable characters and data() gives these only for a
  // non-const string.
  std::string binary = QUARN_BINARY;
  std::string referenceArgument = reference;
  std::string patternArgument = pattern;
  std::vector<char*> argv = {shell.data(), const_cast<char*>("-c"), script.data(), binary.data(),
                             referenceArgument.data(), patternArgument.data(), nullptr};
  const std::string outFile = dir.path(".stdout");
  const std::string errFile = dir.path(".stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opened in the child as descriptors 1 and 2, so the test's own output is not touched.
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = -1;
  // Returns an error number directly and does not set errno, hence the comparison with 0.
  ASSERT_EQ(posix_spawn(&child, shell.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int wait = 0;
  // Tries again when a signal interrupts the wait; otherwise the status would be read before the
  // child has ended.
  while (waitpid(child, &wait, 0) < 0 && errno == EINTR) {
  }
  // The exit status means something only after a normal exit. An uncaught std::bad_alloc would end
  // in abort and show up here as a signal.
  ASSERT_TRUE(WIFEXITED(wait)) << "the binary was killed by signal " << (WIFSIGNALED(wait) ? WTERMSIG(wait) : 0);
  EXPECT_EQ(WEXITSTATUS(wait), 1);
  EXPECT_EQ(slurp(errFile), "quarn: out of memory\n");
  // The pattern's name is missing, so memory must run out while the reference is being read and
  // not later in the search.
  EXPECT_EQ(slurp(outFile), std::string(kSeparator) + "\n" + reference + "\n");
#endif
}

}  // namespace
}  // namespace quarn::testing

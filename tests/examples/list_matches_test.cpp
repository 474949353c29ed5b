// examples/list_matches end to end: the built binary on small files, its
// standard output, standard error and exit status compared exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace quarn::testing {
namespace {

Outcome listMatches(const TempDir& dir, const std::vector<std::string>& arguments) {
  return runProgram(LIST_MATCHES_BINARY, dir, arguments);
}

// The output with each pattern's occurrence lines (those starting "0->")
// sorted: the search's visiting order is its own business.
std::string sortedListing(const std::string& out) {
  std::istringstream in(out);
  std::string sorted;
  std::vector<std::string> occurrences;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("0->", 0) == 0) {
      occurrences.push_back(line);
      continue;
    }
    std::sort(occurrences.begin(), occurrences.end());
    for (const std::string& occurrence : occurrences) sorted += occurrence + "\n";
    occurrences.clear();
    sorted += line + "\n";
  }
  for (const std::string& occurrence : occurrences) sorted += occurrence + "\n";
  return sorted;
}

// A triangle 0 1 2 with a tail 2-3. The labels leave both patterns below
// without symmetries, so each occurrence has exactly one listing.
const char kReference[] = "ref\n4\nA\nB\nA\nC\n4\n0 1\n1 2\n2 0\n2 3\n";
// C - A - B, the middle node last: the search does not visit it in id order.
const char kTailPath[] = "path\n3\nC\nB\nA\n2\n0 2\n2 1\n";
// B - A: node 1 (B) and either A beside it.
const char kEdge[] = "edge\n2\nB\nA\n1\n0 1\n";

TEST(ListMatches, ListsEveryPatternInPatternNodeOrder) {
  TempDir dir;
  const std::string reference = dir.write("ref.graph", kReference);
  const std::string path = dir.write("path.graph", kTailPath);
  const std::string edge = dir.write("edge.graph", kEdge);
  Outcome run = listMatches(dir, {reference, path, edge});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(sortedListing(run.out), path + "\n0->3 1->1 2->2\nNumber of matches: 1\n" +  //
                                        edge + "\n0->1 1->0\n0->1 1->2\nNumber of matches: 2\n");
}

TEST(ListMatches, PatternThatDoesNotOccurListsOnlyItsCount) {
  TempDir dir;
  const std::string reference = dir.write("ref.graph", kReference);
  const std::string path = dir.write("path.graph", kTailPath);
  // In the path, C - A - B is there once; the reference does not occur in it.
  Outcome run = listMatches(dir, {path, reference, path});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, reference + "\nNumber of matches: 0\n" + path + "\n0->0 1->1 2->2\nNumber of matches: 1\n");
}

TEST(ListMatches, BadFilesAndCommandLinesFail) {
  TempDir dir;
  const std::string reference = dir.write("ref.graph", kReference);
  const std::string edge = dir.write("edge.graph", kEdge);
  const std::string missing = dir.path("missing.graph");
  const std::string broken = dir.write("broken.graph", "bad\n2\nA\nA\n1\n0 7\n");
  const std::string edgeListing = edge + "\n0->1 1->0\n0->1 1->2\nNumber of matches: 2\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string err;
    bool edgeListed;  // the edge pattern is listed before the failure; else no output
  };
  const Case cases[] = {
      {"no arguments", {}, 2, "usage: list_matches REFERENCE PATTERN [PATTERN...]\n", false},
      {"no pattern", {reference}, 2, "usage: list_matches REFERENCE PATTERN [PATTERN...]\n", false},
      {"missing reference", {missing, edge}, 1,
       "list_matches: cannot open " + missing + ": No such file or directory\n", false},
      {"malformed reference", {broken, edge}, 1,
       "list_matches: " + broken + ":6: expected a node id below 2, got \"7\"\n", false},
      {"missing later pattern", {reference, edge, missing}, 1,
       "list_matches: cannot open " + missing + ": No such file or directory\n", true},
      {"malformed later pattern", {reference, edge, broken}, 1,
       "list_matches: " + broken + ":6: expected a node id below 2, got \"7\"\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = listMatches(dir, c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(sortedListing(run.out), c.edgeListed ? edgeListing : "");
  }
}

}  // namespace
}  // namespace quarn::testing

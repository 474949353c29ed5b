#ifndef QUARN_TESTS_SUPPORT_RUN_PROGRAM_H
#define QUARN_TESTS_SUPPORT_RUN_PROGRAM_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace quarn::testing {

/// What a finished program wrote and how it ended.
struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the program did not exit normally
};

/// The whole content of a file ("" when it cannot be read).
std::string slurp(const std::string& file);

/// Starts `binary` with `arguments` and standard input from /dev/null, its
/// standard output and error sent to two files of `dir`, or both to one file
/// when `merged`. Returns the child's id, or -1 after a test failure.
pid_t startProgram(const std::string& binary, const TempDir& dir, const std::vector<std::string>& arguments,
                   bool merged);

/// Waits for a started program and collects what it wrote (out holds both
/// streams, in the order written, when they were merged).
Outcome finishProgram(const TempDir& dir, pid_t child, bool merged);

inline Outcome runProgram(const std::string& binary, const TempDir& dir, const std::vector<std::string>& arguments,
                          bool merged = false) {
  return finishProgram(dir, startProgram(binary, dir, arguments, merged), merged);
}

}  // namespace quarn::testing

#endif

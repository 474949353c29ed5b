/*
 * Runs a program as a child process and captures its output in files rather than pipes, so a child
 * that writes a lot cannot stall on a full pipe. startProgram and finishProgram share only the
 * file names inside `dir`, so both need the same directory and the same `merged` value, and a
 * second start there truncates the first run's output.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace quarn::testing {

std::string slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t startProgram(const std::string& binary, const TempDir& dir, const std::vector<std::string>& arguments,
                   bool merged) {
  const std::string outFile = dir.path(".stdout");
  const std::string errFile = dir.path(".stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Duplicating descriptor 1 gives both streams one file offset; opening the file twice would let
  // them overwrite each other.
  if (merged)
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = binary;
  // argv wants writable char pointers, and these strings must stay alive and unresized until the
  // spawn returns.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv{program.data()};
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
    return -1;
  }
  return child;
}

Outcome finishProgram(const TempDir& dir, pid_t child, bool merged) {
  Outcome run;
  if (child < 0) return run;
  int wait = 0;
  while (waitpid(child, &wait, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wait)) run.status = WEXITSTATUS(wait);
  run.out = slurp(dir.path(".stdout"));
  if (!merged) run.err = slurp(dir.path(".stderr"));
  return run;
}

}  // namespace quarn::testing

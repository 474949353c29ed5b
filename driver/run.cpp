#include "driver/run.h"

#include <time.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>

#include "graph/file_manager.h"
#include "search/match_listener.h"
#include "search/occurrences.h"

namespace quarn {

namespace {

// Processor time used by this process, in milliseconds.
std::uint64_t processorMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

struct CannotOpen {
  std::string fileName;
  int error;
};

std::unique_ptr<Graph> readOrThrow(FileManager& files, const std::string& fileName) {
  errno = 0;
  Graph* graph = files.readGraph(fileName, false);
  if (graph == nullptr) throw CannotOpen{fileName, errno};
  return std::unique_ptr<Graph>(graph);
}

}  // namespace

void tuneAllocatorForOneRun() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc takes
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

std::string formatSeconds(std::uint64_t milliseconds) {
  std::ostringstream text;
  text << static_cast<double>(milliseconds) / 1000.0;
  return text.str();
}

int runQuarn(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  if (argc < 3) {
    err << "usage: quarn REFERENCE PATTERN" << std::endl;
    return 2;
  }
  const std::string referenceName = argv[1];
  const std::string patternName = argv[2];
  try {
    FileManager files;
    out << "-----------------------------------------" << std::endl;
    out << referenceName << std::endl;
    std::unique_ptr<Graph> reference = readOrThrow(files, referenceName);
    out << patternName << std::endl;
    std::unique_ptr<Graph> pattern = readOrThrow(files, patternName);

    const std::uint64_t start = processorMilliseconds();
    EmptyMatchListener listener;
    const std::int64_t occurrences = countOccurrences(*reference, *pattern, listener);
    out << "Number of matches: " << occurrences << std::endl;
    const std::uint64_t end = processorMilliseconds();
    out << "Time elapsed: " << formatSeconds(end - start) << " secs" << std::endl;
    return 0;
  } catch (const CannotOpen& failure) {
    err << "quarn: cannot open " << failure.fileName << ": " << std::strerror(failure.error) << std::endl;
  } catch (const GraphFileError& failure) {
    err << "quarn: " << failure.what() << std::endl;
  } catch (const std::bad_alloc&) {
    err << "quarn: out of memory" << std::endl;
  } catch (const std::exception& failure) {
    err << "quarn: " << failure.what() << std::endl;
  }
  return 1;
}

}  // namespace quarn

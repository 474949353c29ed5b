#include "driver/run.h"

#include <time.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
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
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // The first 30 MB of the heap in pages of 2 MB where the kernel allows
  // it: a small run touches a few megabytes once, and at a fault per 4 KB
  // page that cost a fifth of its time (sf20k-l48/bfs16-s1: 1,764 faults,
  // 16.4 ms against 12.9 ms for the whole run). Allocated and freed at
  // once, the block stays at the top of the heap (no trimming, see above)
  // and the allocations carve it up; nothing of it is touched until used.
  constexpr std::size_t kHugeHeap = std::size_t{30} << 20;
  if (char* block = static_cast<char*>(malloc(kHugeHeap))) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(block) + kHugeHeap) & ~(kHugePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    free(block);
  }
#endif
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

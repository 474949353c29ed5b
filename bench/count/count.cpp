// Times quarn's count alone: reads the two files once, then counts the
// occurrences CALLS times per batch, seven batches, and prints the count
// and the fastest batch's milliseconds per call. For comparing two builds
// on instances that take a millisecond or less, where one run of the tool
// is mostly reading and the report's whole milliseconds say nothing.
//
// With --once it counts once, set up as the tool is, and prints the count
// and the processor microseconds of that one call: the tool's timed span
// in a fresh process, cold caches and first-touched memory included,
// which repeated calls hide, and the page faults it took.
//
//   quarn_bench_count REFERENCE PATTERN [CALLS]      (CALLS defaults to 20)
//   quarn_bench_count REFERENCE PATTERN --once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <time.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "driver/run.h"
#include "graph/file_manager.h"
#include "search/match_listener.h"
#include "search/occurrences.h"

namespace {

// One count, set up as the tool is: prints the count, the processor
// microseconds and the page faults it took.
int countOnce(quarn::Graph& reference, quarn::Graph& pattern) {
  auto processorMicroseconds = [] {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
  };
  auto minorFaults = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<long>(usage.ru_minflt);
  };
  const long faultsBefore = minorFaults();
  const double start = processorMicroseconds();
  quarn::EmptyMatchListener listener;
  const std::int64_t count = quarn::countOccurrences(reference, pattern, listener);
  const double spent = processorMicroseconds() - start;
  const long faults = minorFaults() - faultsBefore;
  std::printf("%lld %.0f us %ld faults\n", static_cast<long long>(count), spent, faults);
  return 0;
}

// CALLS counts per batch, seven batches: prints the count and the fastest
// batch's milliseconds per call.
int countInBatches(quarn::Graph& reference, quarn::Graph& pattern, int calls) {
  std::int64_t count = 0;
  double fastest = 0;
  for (int batch = 0; batch < 7; ++batch) {
    const auto start = std::chrono::steady_clock::now();
    for (int call = 0; call < calls; ++call) {
      quarn::EmptyMatchListener listener;
      count = quarn::countOccurrences(reference, pattern, listener);
    }
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    const double perCall = spent.count() / calls;
    if (batch == 0 || perCall < fastest) fastest = perCall;
  }
  std::printf("%lld %.4f ms\n", static_cast<long long>(count), fastest);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: quarn_bench_count REFERENCE PATTERN [CALLS | --once]\n");
    return 2;
  }
  const bool once = argc == 4 && std::string(argv[3]) == "--once";
  const int calls = once ? 1 : argc == 4 ? std::atoi(argv[3]) : 20;
  if (calls < 1) {
    std::fprintf(stderr, "quarn_bench_count: CALLS must be a positive number\n");
    return 2;
  }
  if (once) {
    quarn::tuneAllocatorForOneRun();
  } else {
#if defined(__GLIBC__)
    // glibc raises its mmap threshold after the first large free, so the
    // first call would get fresh pages and later ones recycled heap; a
    // fixed threshold treats every call alike.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  }
  quarn::FileManager files;
  std::unique_ptr<quarn::Graph> reference;
  std::unique_ptr<quarn::Graph> pattern;
  try {
    reference.reset(files.readGraph(argv[1], false));
    pattern.reset(files.readGraph(argv[2], false));
  } catch (const quarn::GraphFileError& error) {
    std::fprintf(stderr, "quarn_bench_count: %s\n", error.what());
    return 1;
  }
  if (!reference || !pattern) {
    std::fprintf(stderr, "quarn_bench_count: cannot open %s\n", !reference ? argv[1] : argv[2]);
    return 1;
  }
  try {
    return once ? countOnce(*reference, *pattern) : countInBatches(*reference, *pattern, calls);
  } catch (const std::exception& failure) {
    // A count beyond 64 bits, as the tool reports it.
    std::fprintf(stderr, "quarn_bench_count: %s\n", failure.what());
    return 1;
  }
}

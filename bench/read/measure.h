#ifndef QUARN_BENCH_READ_MEASURE_H
#define QUARN_BENCH_READ_MEASURE_H

#include <sys/resource.h>
#include <time.h>

#include <cstdint>
#include <cstdio>

namespace quarn::bench {

/// Processor time of this process so far, in seconds.
inline double processorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/// Peak resident set size of this process so far, in KiB.
inline long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

/// The figures both readers print, one "name value" pair a line, so that
/// bench/read/run can compare them. `nodes` and `entries` (keys over all
/// out- and in-maps) show that both readers built the same graph.
inline void report(double readSeconds, long peakKiB, std::int64_t nodes, std::int64_t entries) {
  std::printf("read_seconds %.3f\npeak_kib %ld\nnodes %lld\nentries %lld\n", readSeconds, peakKiB,
              static_cast<long long>(nodes), static_cast<long long>(entries));
}

}  // namespace quarn::bench

#endif

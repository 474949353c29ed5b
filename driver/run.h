#ifndef QUARN_DRIVER_RUN_H
#define QUARN_DRIVER_RUN_H

#include <cstdint>
#include <iosfwd>
#include <string>

namespace quarn {

/// The whole command line: reads the reference and pattern graphs named by
/// argv[1] and argv[2], counts the pattern's occurrences and writes the
/// five-line report to `out`. Problems go to `err`. Returns the exit status:
/// 0 after a complete run, 1 for a file that cannot be read or is malformed
/// (or memory running out), 2 for a wrong command line.
int runQuarn(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

/// Sets the allocator up for one run of the tool, before anything is read.
/// With glibc, memory freed while the files are read stays with the process
/// and serves the search's own blocks, which would otherwise come from the
/// system as fresh pages, a page fault each (2.4 microseconds on the
/// virtual machines measured: a hundred of them are a quarter of a count
/// that takes a millisecond). Blocks up to 32 MiB come from that pool too.
/// Elsewhere it does nothing.
void tuneAllocatorForOneRun();

/// Elapsed milliseconds as the report writes them in seconds: at most six
/// significant digits, exponent form below 1e-4 and from 1e6 up.
std::string formatSeconds(std::uint64_t milliseconds);

}  // namespace quarn

#endif

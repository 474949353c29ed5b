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

/// Elapsed milliseconds as the report writes them in seconds: at most six
/// significant digits, exponent form below 1e-4 and from 1e6 up.
std::string formatSeconds(std::uint64_t milliseconds);

}  // namespace quarn

#endif

/*
 * Hands the command line and standard streams to runQuarn once the allocator is tuned.
 */
#include <iostream>

#include "driver/run.h"

int main(int argc, char** argv) {
  quarn::tuneAllocatorForOneRun();
  return quarn::runQuarn(argc, argv, std::cout, std::cerr);
}

#include <iostream>

#include "driver/run.h"

int main(int argc, char** argv) { return quarn::runQuarn(argc, argv, std::cout, std::cerr); }

/*
 * Passes the arguments after the program name to RunXdndSource and returns its exit code.
 */
#include <iostream>

#include "tools/xdnd-source/XdndSource.h"

int main(int argc, char** argv) {
  return qvtools::RunXdndSource(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                std::cerr);
}

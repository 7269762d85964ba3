/*
 * Passes the arguments after the program's name to RunRegTool and exits with its code.
 */
#include <iostream>

#include "tools/reg/RegTool.h"

int main(int argc, char** argv) {
  return qvtools::RunRegTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}

/*
 * Passes the arguments after the program name on to RunXShot.
 */
#include <iostream>

#include "tools/xshot/XShot.h"

int main(int argc, char** argv) {
  return qvtools::RunXShot(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}

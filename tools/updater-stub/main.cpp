/*
 * Hands the arguments after the program name to RunUpdaterStub and returns its code.
 */
#include "tools/updater-stub/UpdaterStub.h"

int main(int argc, char** argv) {
  return qvtools::RunUpdaterStub(std::vector<std::string>(argv + 1, argv + argc));
}

#pragma once
// Runs this test program again as a helper process that plays one role
// (see ChildProcess.cpp) and talks to the test through pipes: it writes one
// line per step to its standard output and ends when its standard input is
// closed, without cleaning up, as a process that is killed would.
#include <sys/types.h>

#include <string>

namespace qvtest {

class ChildProcess {
 public:
  ChildProcess(const std::string& role, const std::string& argument);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line the child wrote, without its newline; empty at its end.
  std::string ReadLine();
  // Closes the child's input and waits for it; returns its exit status.
  int Finish();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
};

}  // namespace qvtest

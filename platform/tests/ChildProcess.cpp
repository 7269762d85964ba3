/*
 * Starts the running test program again as a child, with a role passed in environment variables,
 * and exchanges lines with it over two pipes. In the child, a static initializer finds the role,
 * plays it and exits before main. The parent reads the child's reports with ReadLine and ends it
 * with Finish, whose closing of the input pipe is the child's signal to stop.
 */
#include "platform/tests/ChildProcess.h"

#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/threading/KernelObjects.h"
#include "platform/window/Window.h"

extern char** environ;

namespace {

// Writes straight to the descriptor because the child leaves through _exit, which does not flush
// stdio buffers.
void Say(const std::string& line) {
  std::string out = line + "\n";
  (void)!write(STDOUT_FILENO, out.data(), out.size());
}

void WaitForInputEnd() {
  char c;
  while (read(STDIN_FILENO, &c, 1) > 0) {
  }
}

int PlayRole(const std::string& role, const std::string& argument) {
  if (role == "hold-mutex") {
    HANDLE mutex = CreateMutex(nullptr, TRUE, argument.c_str());
    // The last error tells a new mutex from one that already existed, so it is read before any
    // other call can change it. 0xFFFFFFFF reports that no handle was returned.
    Say("created " + std::to_string(mutex ? GetLastError() : 0xFFFFFFFFu));
    WaitForInputEnd();
    return 0;  // ends owning the mutex, without releasing or closing it
  }
  if (role == "set-event") {
    HANDLE event = OpenEvent(EVENT_ALL_ACCESS, FALSE, argument.c_str());
    Say(event && SetEvent(event) ? "set" : "failed");
    WaitForInputEnd();
    return 0;
  }
  if (role == "register-message") {
    Say(std::to_string(RegisterWindowMessage(argument.c_str())));
    WaitForInputEnd();
    return 0;
  }
  Say("unknown role");
  return 2;
}

// A child plays its role before the tests would start, then exits.
const bool kIsChild = [] {
  const char* role = getenv("QV_TEST_CHILD_ROLE");
  if (!role) return false;
  const char* argument = getenv("QV_TEST_CHILD_ARG");
  // _exit does not return and skips destructors and exit handlers, so what the role holds is still
  // held when the process ends.
  _exit(PlayRole(role, argument ? argument : ""));
}();

}  // namespace

namespace qvtest {

ChildProcess::ChildProcess(const std::string& role, const std::string& argument) {
  int in[2], out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. If the child inherited in[1], it
  // would hold its own input open and never see the end. The dup2 copies below do not carry the
  // flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

  std::string role_var = "QV_TEST_CHILD_ROLE=" + role;
  std::string arg_var = "QV_TEST_CHILD_ARG=" + argument;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    // Variables from an outer child are dropped, since getenv could otherwise find the old role
    // first.
    if (strncmp(*e, "QV_TEST_CHILD_", 14) != 0) env.push_back(*e);
  }
  // env holds pointers into these two strings, so they must stay alive and unchanged until the
  // spawn.
  env.push_back(role_var.data());
  env.push_back(arg_var.data());
  env.push_back(nullptr);
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, nullptr};
  int rc = posix_spawn(&pid_, exe, &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // While the parent held this write end, reading from_child_ would never reach its end after the
  // child exits.
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Finish();
  if (from_child_ >= 0) close(from_child_);
}

std::string ChildProcess::ReadLine() {
  for (;;) {
    size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      // One read may bring several lines; the rest waits here for the next call.
      pending_.erase(0, newline + 1);
      return line;
    }
    // Bounded, so that a child that hangs fails the test instead.
    pollfd fd{from_child_, POLLIN, 0};
    // The 20 seconds apply to each wait for data. Timeout, error and end all return an empty
    // string, and an unfinished line stays in pending_.
    if (poll(&fd, 1, 20000) <= 0) return "";
    char buffer[256];
    ssize_t n = read(from_child_, buffer, sizeof buffer);
    if (n <= 0) return "";
    pending_.append(buffer, n);
  }
}

int ChildProcess::Finish() {
  if (to_child_ >= 0) {
    // Closing comes before waiting: the child runs until its input ends, so the other order would
    // block both processes.
    close(to_child_);
    to_child_ = -1;
  }
  int status = 0;
  if (pid_ > 0) {
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // This is the raw wait status, so exit code 2 arrives as 512 on Linux. A second call returns 0.
  return status;
}

}  // namespace qvtest

#include "platform/system/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

bool SigPipePending() {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

TEST(ChildProcessTest, WriteToAPipeWithoutReaderFailsInsteadOfEndingTheProcess) {
  // The default action, whatever another test of this program chose.
  signal(SIGPIPE, SIG_DFL);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  errno = 0;
  EXPECT_EQ(platform::WriteWithoutSigPipe(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_FALSE(SigPipePending());

  // A SIGPIPE the caller keeps blocked and pending stays the caller's.
  sigset_t pipe_only, old_mask;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask), 0);
  ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);
  EXPECT_EQ(platform::WriteWithoutSigPipe(fds[1], "x", 1), -1);
  EXPECT_TRUE(SigPipePending());
  const timespec zero{0, 0};
  EXPECT_EQ(sigtimedwait(&pipe_only, nullptr, &zero), SIGPIPE);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

  // The thread's mask is as before, and a working pipe still works.
  sigset_t now;
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  EXPECT_EQ(sigismember(&now, SIGPIPE), sigismember(&old_mask, SIGPIPE));
  close(fds[1]);
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(platform::WriteWithoutSigPipe(fds[1], "ab", 2), 2);
  close(fds[0]);
  close(fds[1]);
}

pid_t Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

std::string Command(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

bool GoneWithin(pid_t pid, std::chrono::seconds bound) {
  auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    // A zombie still answers kill(); only a reaped child does not.
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(ChildProcessTest, EndChildNeverWaitsOnTheCallerAndReapsEvenAChildIgnoringTerm) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"ends on SIGTERM", {"sleep", "60"}},
      // The ignored signal stays ignored across exec.
      {"ignores SIGTERM", {"sh", "-c", "trap '' TERM; exec sleep 60"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pid_t pid = Spawn(c.args);
    ASSERT_GT(pid, 0);
    auto started = std::chrono::steady_clock::now();
    while (Command(pid) != "sleep" && std::chrono::steady_clock::now() - started < 10s) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(Command(pid), "sleep");
    auto before = std::chrono::steady_clock::now();
    platform::EndChild(pid, 2s);
    // Far below the grace: the caller only sends the signal.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms);
    EXPECT_TRUE(GoneWithin(pid, 20s));
  }
}

}  // namespace

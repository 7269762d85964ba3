/*
 * Spawns child processes with a merged environment and keeps their pids in running_ until they are
 * reaped. Start adds a pid, and Wait or KillAll takes it out once the child has been collected.
 * That keeps KillAll, which the destructor also calls, from signalling a number the system has
 * given to another process.
 */
#include "testsupport/ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

extern char** environ;

namespace qvtest {

ProgramRun::~ProgramRun() {
  KillAll();
}

pid_t ProgramRun::Start(const std::string& program,
                        const std::vector<std::string>& args,
                        const std::filesystem::path& log,
                        const std::map<std::string, std::string>& env) {
  std::vector<std::string> vars;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    // Inherited entries that env also names are left out, so the child does not get two values for
    // one name.
    if (!env.count(text.substr(0, text.find('=')))) vars.push_back(text);
  }
  for (const auto& [name, value] : env)
    vars.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once vars is complete, since growing the vector could move the strings
  // and leave them dangling.
  for (auto& var : vars)
    envp.push_back(var.data());
  envp.push_back(nullptr);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : all)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the open action: stderr becomes a copy of the log descriptor, and both streams
  // share one file offset instead of overwriting each other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  running_.push_back(pid);
  return pid;
}

int ProgramRun::Wait(pid_t pid, std::chrono::milliseconds bound) {
  // Also the answer for a child an earlier Wait has already collected.
  if (std::find(running_.begin(), running_.end(), pid) == running_.end()) return -2;
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    // WNOHANG yields 0 while the child runs. This check comes before the deadline test, so even a
    // bound of zero notices a child that has already ended.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || done < 0) {
      std::erase(running_, pid);
      return done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ProgramRun::KillAll() {
  for (pid_t pid : running_) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  running_.clear();
}

}  // namespace qvtest

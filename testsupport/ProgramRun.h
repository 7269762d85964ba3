#pragma once
// Programs a test starts and owns: each with this process's environment
// plus the test's additions, its output in a log file of its own, waited
// for within a bound, and killed by its pid when the owner ends (only the
// processes started here, never by name).
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qvtest {

class ProgramRun {
 public:
  ProgramRun() = default;
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Starts `program` with `args`; `env` adds to or replaces the
  // environment. Stdout and stderr go to `log`. -1 when it could not start.
  pid_t Start(const std::string& program,
              const std::vector<std::string>& args,
              const std::filesystem::path& log,
              const std::map<std::string, std::string>& env = {});

  // The exit code once the process ended within `bound`; -1 while it runs,
  // -2 when it ended by a signal (or is none of ours).
  int Wait(pid_t pid, std::chrono::milliseconds bound);

  // SIGKILL and reap every process still running.
  void KillAll();

 private:
  std::vector<pid_t> running_;
};

}  // namespace qvtest

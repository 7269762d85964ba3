/*
 * Starts programs for the tests and turns their wait status into an exit code. RunTool blocks
 * until the child ends and reads its output from files, which cannot fill up and stall it as a
 * pipe could. StartTool returns at once with the pid, and the caller then has to collect the
 * child, for which WaitForExit serves.
 */
#include "tools/tests/ToolRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/PrivateWorld.h"

extern char** environ;

namespace qvtest {
namespace {

pid_t Spawn(const std::string& program,
            const std::vector<std::string>& args,
            const std::string& out,
            const std::string& err) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A tool that reads its input gets end of file at once instead of waiting on the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn returns an error number rather than -1, and may leave pid undefined when it fails.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int ExitCodeOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ToolResult RunTool(const std::string& program,
                   const std::vector<std::string>& args,
                   const std::filesystem::path& scratch) {
  const std::string out = (scratch / "tool.out").string();
  const std::string err = (scratch / "tool.err").string();
  ToolResult result;
  const pid_t pid = Spawn(program, args, out, err);
  if (pid < 0) return result;
  int status = 0;
  // A signal can interrupt the wait before the child has ended.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = ExitCodeOf(status);
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  return result;
}

pid_t StartTool(const std::string& program, const std::vector<std::string>& args) {
  return Spawn(program, args, "/dev/null", "/dev/null");
}

int WaitForExit(pid_t pid) {
  int status = 0;
  // With WNOHANG waitpid gives 0 while the child still runs.
  const bool ended =
      WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30));
  if (!ended) {
    kill(pid, SIGKILL);
    // Reaps the killed child, so no zombie stays.
    waitpid(pid, &status, 0);
    return -2;
  }
  return ExitCodeOf(status);
}

}  // namespace qvtest

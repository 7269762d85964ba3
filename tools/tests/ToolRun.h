#pragma once
// Runs one of the tools as its own process, with this process's environment
// (so inside the test's private world), and collects what it said.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qvtest {

struct ToolResult {
  int exitCode = -1;  // -1: it did not end normally
  std::string out;
  std::string err;
};

// Output is kept in files under `scratch`, which must exist.
ToolResult RunTool(const std::string& program,
                   const std::vector<std::string>& args,
                   const std::filesystem::path& scratch);

// Starts `program` without waiting for it; its output goes to /dev/null.
pid_t StartTool(const std::string& program, const std::vector<std::string>& args);

// The exit code once `pid` has ended, waiting up to a bound; -1 when it
// did not end normally, -2 when it is still running (it is then killed).
int WaitForExit(pid_t pid);

}  // namespace qvtest

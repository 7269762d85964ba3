/*
 * Stands in for an updater: it records the arguments, waits for the process they name to end, and
 * then replaces the record with the final state. RunUpdaterStub ties the steps together, and the
 * waiting record must be in place before the wait so that a reader can tell the stub is running.
 * The environment alone decides where the record goes.
 */
#include "tools/updater-stub/UpdaterStub.h"

#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "platform/files/SafeFileWriter.h"

namespace qvtools {
namespace {

// Keeps each argument on one line. Escaping the backslash too keeps a typed backslash and n,
// written as \\n, apart from a real line break, written as \n.
std::string Escape(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

bool WriteRecord(const std::string& path,
                 const std::vector<std::string>& args,
                 const std::string& state) {
  std::string text;
  for (const std::string& arg : args)
    text += "arg: " + Escape(arg) + "\n";
  text += state + "\n";
  // Whoever reads the record sees the old state or the new one, never half.
  return platform::files::WriteFile(path, text, platform::files::FileAccess::kShared,
                                    platform::files::ExistingFile::kReplace,
                                    platform::files::Flush::kNone)
      .ok();
}

}  // namespace

std::string UpdaterStubRecordPath() {
  // A variable that is set but empty counts as unset here, and XDG_CACHE_HOME also has to be an
  // absolute path.
  if (const char* record = getenv("QV_UPDATER_STUB_RECORD"); record && *record) return record;
  std::string cache;
  if (const char* xdg = getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
    cache = xdg;
  } else if (const char* home = getenv("HOME"); home && *home) {
    cache = std::string(home) + "/.cache";
  } else {
    cache = ".cache";
  }
  return cache + "/quorvale/updater-stub.txt";
}

int UpdaterParentPid(const std::vector<std::string>& args) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    // The first match decides, in any letter case; if its value is bad the result is 0, even when
    // a valid pair follows.
    if (strcasecmp(args[i].c_str(), "parent") != 0) continue;
    const std::string& text = args[i + 1];
    int pid = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // The end check refuses trailing characters: "12x" parses as 12 but stops before the x.
    if (ec == std::errc() && end == text.data() + text.size() && pid > 0) return pid;
    return 0;
  }
  return 0;
}

void WaitForProcessEnd(int pid) {
  // A pidfd holds on to the process itself, so a reused pid is never waited for.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    pollfd watch{fd, POLLIN, 0};
    // A signal can interrupt the poll before the process has ended, so EINTR starts it again.
    while (poll(&watch, 1, -1) < 0 && errno == EINTR) {
    }
    close(fd);
    return;
  }
  // ESRCH means there is no such process; after other errors, such as a kernel without pidfds, the
  // loop below probes every 100 ms.
  if (errno == ESRCH) return;
  // EPERM means the process exists but belongs to another user, so it counts as running.
  while (kill(pid, 0) == 0 || errno == EPERM)
    usleep(100 * 1000);
}

int RunUpdaterStub(const std::vector<std::string>& args) {
  const std::string path = UpdaterStubRecordPath();
  const int pid = UpdaterParentPid(args);
  // Only the first record makes its folder: a world removed while the stub
  // waited is not made again by the last one.
  std::error_code ignored;
  // The error can be ignored because a missing folder makes the write of the record fail, and that
  // is reported.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  if (!pid) {
    WriteRecord(path, args, "error: no \"parent <pid>\" among the arguments");
    return 2;
  }
  if (!WriteRecord(path, args, "waiting: " + std::to_string(pid))) return 1;
  WaitForProcessEnd(pid);
  return WriteRecord(path, args, "ended: " + std::to_string(pid)) ? 0 : 1;
}

}  // namespace qvtools

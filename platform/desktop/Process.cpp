/*
 * Turns a stored command line into an argument vector, starts such a vector as a detached child,
 * and remembers how this program itself was started. SplitCommandLine yields what SpawnDetached
 * expects: a vector whose first element is not empty and names the program. SpawnDetached and
 * ProgramPath share the PATH search in FindInPath. SetProgramArguments has to run before the
 * current folder changes, because it records the folder that ProgramPath later resolves relative
 * names against; until it has run, ProgramPath falls back to the running executable.
 */
#include "platform/desktop/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform::desktop {

namespace {

// Guards g_arguments and g_startFolder, which are set together so that a reader gets the name and
// the folder of the same call.
std::mutex g_argumentsLock;
std::vector<std::string> g_arguments;
std::string g_startFolder;

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  // access also succeeds for a folder with search permission, so the regular-file test keeps a
  // folder of that name from ending the PATH search.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    // An empty PATH element means the current folder: /usr/bin::/bin tries /usr/bin/name, ./name
    // and then /bin/name.
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + name;
    if (IsExecutableFile(candidate)) {
      std::error_code error;
      const auto absolute = std::filesystem::absolute(candidate, error);
      return error ? candidate : absolute.lexically_normal().string();
    }
    if (colon == std::string_view::npos) return std::string();
    rest.remove_prefix(colon + 1);
  }
}

std::string RunningExecutable() {
  std::error_code error;
  const auto target = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : target.string();
}

}  // namespace

bool SplitCommandLine(std::string_view line, std::vector<std::string>* argv, std::string* error) {
  argv->clear();
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (const char c : line) {
    // A tab passes only outside quotes, where it separates words. Bytes from 0x80 up do not count
    // as control characters, so UTF-8 text passes.
    if (IsControl(static_cast<unsigned char>(c)) && !(c == '\t' && !quoted)) {
      if (error) *error = "the command line holds a control character";
      return false;
    }
    if (c == '"') {
      quoted = !quoted;
      // A quote starts a word even if nothing follows inside it, so x "" y gives three words, the
      // middle one empty.
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) {
    if (error) *error = "the command line has a quote that is not closed";
    return false;
  }
  if (inWord) words.push_back(std::move(word));
  if (words.empty() || words.front().empty()) {
    if (error) *error = "the command line names no program";
    return false;
  }
  *argv = std::move(words);
  return true;
}

pid_t SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) {
    errno = EINVAL;
    return -1;
  }
  std::string program = argv.front();
  if (program.find('/') == std::string::npos) {
    program = FindInPath(program);
    if (program.empty()) {
      errno = ENOENT;
      return -1;
    }
  }
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  // The pointers borrow from argv, which outlives the spawn call. The child sees argv[0] as the
  // caller wrote it, even when the file started was found through PATH.
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Standard error stays, so the child's complaints reach our log's reader.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Ignored signals and the blocked mask survive an exec, so both are reset here; otherwise the
  // child would inherit whatever this process had set.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = -1;
  const int status =
      posix_spawn(&child, program.c_str(), &actions, &attributes, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (status != 0) {
    // posix_spawn returns its error number instead of setting errno. It is stored after the
    // destroy calls so that they cannot overwrite it.
    errno = status;
    return -1;
  }
  // A new session does not change the parent, so the ended child would stay a zombie until this
  // process waits for it.
  std::thread([child] {
    int ignored = 0;
    while (waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return child;
}

void SetProgramArguments(int argc, const char* const* argv) {
  std::lock_guard<std::mutex> lock(g_argumentsLock);
  g_arguments.assign(argv, argv + argc);
  std::error_code error;
  g_startFolder = std::filesystem::current_path(error).string();
}

std::vector<std::string> ProgramArguments() {
  std::lock_guard<std::mutex> lock(g_argumentsLock);
  return g_arguments;
}

std::string ProgramPath() {
  std::string name;
  std::string startFolder;
  {
    std::lock_guard<std::mutex> lock(g_argumentsLock);
    if (!g_arguments.empty()) name = g_arguments.front();
    startFolder = g_startFolder;
  }
  if (name.empty()) return RunningExecutable();
  if (name.find('/') == std::string::npos) {
    const std::string found = FindInPath(name);
    return found.empty() ? RunningExecutable() : found;
  }
  std::filesystem::path path(name);
  // With start folder /opt, ./bin/../qv becomes /opt/qv. The dots are resolved in the text alone,
  // without following symbolic links.
  if (path.is_relative()) path = std::filesystem::path(startFolder) / path;
  return path.lexically_normal().string();
}

}  // namespace platform::desktop

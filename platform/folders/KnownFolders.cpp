#include "platform/folders/KnownFolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {
namespace fs = std::filesystem;

namespace {

// An unset or empty variable counts as absent, as the XDG rules say; relative
// values are ignored for the same reason.
bool FromEnv(const char* name, fs::path* out) {
  const char* value = getenv(name);
  if (!value || !*value || value[0] != '/') return false;
  *out = value;
  return true;
}

}  // namespace

fs::path HomeDir() {
  fs::path home;
  if (FromEnv("HOME", &home)) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

#define QV_XDG_FOLDER(Function, Variable, Default) \
  fs::path Function() {                            \
    fs::path dir;                                  \
    if (FromEnv(Variable, &dir)) return dir;       \
    return HomeDir() / Default;                    \
  }

QV_XDG_FOLDER(DataHome, "XDG_DATA_HOME", ".local/share")
QV_XDG_FOLDER(ConfigHome, "XDG_CONFIG_HOME", ".config")
QV_XDG_FOLDER(CacheHome, "XDG_CACHE_HOME", ".cache")
QV_XDG_FOLDER(PicturesDir, "XDG_PICTURES_DIR", "Pictures")
QV_XDG_FOLDER(DesktopDir, "XDG_DESKTOP_DIR", "Desktop")
QV_XDG_FOLDER(DocumentsDir, "XDG_DOCUMENTS_DIR", "Documents")
#undef QV_XDG_FOLDER

fs::path MachineDir() {
  fs::path dir;
  if (FromEnv("QV_MACHINE_DIR", &dir)) return dir;
  return DataHome() / "quorvale" / "machine";
}

fs::path TempDir() {
  fs::path dir;
  if (FromEnv("TMPDIR", &dir)) return dir;
  return "/tmp";
}

fs::path RuntimeDir() {
  fs::path dir;
  if (FromEnv("XDG_RUNTIME_DIR", &dir)) {
    dir /= "quorvale";
  } else {
    dir = "/tmp/quorvale-" + std::to_string(getuid());
  }
  // Owner-only: lock files and sockets here stand for per-user kernel objects.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    fs::create_directories(dir);
  }
  return dir;
}

bool MakePrivateFolder(const fs::path& dir) {
  if (dir.empty()) return false;
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) {
    const fs::path parent = dir.parent_path();
    if (parent != dir && !parent.empty() && lstat(parent.c_str(), &st) != 0 &&
        !MakePrivateFolder(parent)) {
      return false;
    }
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (lstat(dir.c_str(), &st) != 0) return false;
  }
  if (!S_ISDIR(st.st_mode)) return false;
  // The umask may have taken bits away, never added any; an old folder may
  // have been made open to others.
  return (st.st_mode & 07777) == 0700 || chmod(dir.c_str(), 0700) == 0;
}

bool MakePrivateFile(const fs::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                  ((st.st_mode & 07777) == 0600 || fchmod(fd, 0600) == 0);
  close(fd);
  return ok;
}

}  // namespace platform

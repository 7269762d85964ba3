/*
 * Builds a folder tree for one test and redirects the process environment into it, then undoes
 * both. Changes to variables go through SetEnv, which notes the former value in saved_ so that the
 * destructor can put it back. The free functions below are small helpers for polling and
 * whole-file access. The environment belongs to the whole process, so two worlds alive at once
 * would share it.
 */
#include "testsupport/PrivateWorld.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace qvtest {

namespace fs = std::filesystem;

PrivateWorld::PrivateWorld() {
  // Read before TMPDIR is replaced below, so the root lands in the temporary folder that was in
  // force outside.
  fs::path base = fs::temp_directory_path();
  std::string pattern = (base / "qvtest-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  for (const char* sub : {"home/.local/share", "home/.config", "home/.cache", "home/Pictures",
                          "home/Desktop", "home/Documents", "tmp", "run", "machine"}) {
    fs::create_directories(root_ / sub);
  }
  // The XDG rules want the runtime folder to be accessible to its owner alone.
  fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  SetEnv("HOME", Home().string());
  SetEnv("XDG_DATA_HOME", DataHome().string());
  SetEnv("XDG_CONFIG_HOME", ConfigHome().string());
  SetEnv("XDG_CACHE_HOME", (root_ / "home/.cache").string());
  SetEnv("XDG_RUNTIME_DIR", Runtime().string());
  SetEnv("XDG_PICTURES_DIR", (root_ / "home/Pictures").string());
  SetEnv("XDG_DESKTOP_DIR", (root_ / "home/Desktop").string());
  SetEnv("XDG_DOCUMENTS_DIR", (root_ / "home/Documents").string());
  SetEnv("TMPDIR", Temp().string());
  SetEnv("QV_MACHINE_DIR", MachineDir().string());
}

PrivateWorld::~PrivateWorld() {
  for (auto& [name, value] : saved_) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void PrivateWorld::ClearProxies() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                           "no_proxy", "NO_PROXY"}) {
    SetEnv(name, std::nullopt);
  }
}

void PrivateWorld::SetEnv(const std::string& name, const std::optional<std::string>& value) {
  // Only the first change of a name is recorded. If HOME is /a and is set to /b and then /c, the
  // saved value stays /a. A variable that did not exist is saved as nullopt and unset again at the
  // end.
  if (!saved_.count(name)) {
    const char* old = getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) setenv(name.c_str(), value->c_str(), 1);
  else unsetenv(name.c_str());
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    // One last check after the deadline, in case the condition came true during the final sleep.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
  // A bare file name has no parent, so there is no folder to create.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace qvtest

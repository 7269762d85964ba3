/*
 * Checks an address against the permitted schemes and hands it to a launcher, by default a spawned
 * xdg-open. ShellExecute and OpenUri both pass through IsOpenable before Launch, so a replaced
 * launcher gets no address that was refused. The launcher lives in one process-wide slot guarded
 * by its own mutex.
 */
#include "platform/desktop/ShellExecute.h"

#include <spawn.h>
#include <sys/wait.h>

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Log.h"

extern char** environ;

namespace platform {

namespace {

// Only text is folded to lower case, so prefix must already be lower case or its capitals would
// not match.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = std::char_traits<char>::length(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

bool HasControlCharacter(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

bool SpawnOpener(const std::string& uri) {
  std::string program = "xdg-open";
  std::vector<char*> argv{program.data(), const_cast<char*>(uri.c_str()), nullptr};
  pid_t pid;
  // posix_spawnp searches PATH and returns an error number, so a missing xdg-open ends here as
  // false, which ShellExecute reports as SE_ERR_FNF.
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    platform::LogWarning("shell", "could not start xdg-open for \"%s\"", uri.c_str());
    return false;
  }
  // The opener returns at once; reap it so it leaves no zombie behind.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

struct LauncherSlot {
  std::mutex mu;
  UriLauncher launcher;
};

LauncherSlot& Slot() {
  // Never deleted, so the slot stays usable while static objects are destroyed at exit.
  static auto* slot = new LauncherSlot;
  return *slot;
}

bool IsOpenable(const std::string& uri) {
  // Computed before the scheme test because the log line needs it in either case: an address with
  // control characters is not written to the log.
  const bool control = HasControlCharacter(uri);
  bool allowed = false;
  for (const char* scheme : kOpenableSchemes) allowed = allowed || HasOneOfSchemes(uri, {scheme});
  if (!allowed || control) {
    platform::LogWarning("shell", "not opening \"%s\": only web, mail and qv addresses open",
                         control ? "(an address with control characters)" : uri.c_str());
    return false;
  }
  return true;
}

bool Launch(const std::string& uri) {
  // The launcher is copied under the lock and called after its release, so a launcher may itself
  // call SetUriLauncherForTesting without a deadlock.
  UriLauncher launcher;
  {
    auto& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mu);
    launcher = slot.launcher;
  }
  return launcher ? launcher(uri) : SpawnOpener(uri);
}

}  // namespace

bool HasOneOfSchemes(const std::string& uri, std::initializer_list<const char*> schemes) {
  for (const char* scheme : schemes)
    if (uri.size() > std::char_traits<char>::length(scheme) && StartsWithNoCase(uri, scheme))
      return true;
  return false;
}

bool OpenUri(const std::string& uri) {
  return IsOpenable(uri) && Launch(uri);
}

UriLauncher SetUriLauncherForTesting(UriLauncher launcher) {
  auto& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mu);
  return std::exchange(slot.launcher, std::move(launcher));
}

}  // namespace platform

HINSTANCE ShellExecute(HWND, const char* verb, const char* file, const char* parameters,
                       const char*, int) {
  auto result = [](intptr_t code) { return reinterpret_cast<HINSTANCE>(code); };
  const bool open_verb = !verb || !*verb || strcasecmp(verb, "open") == 0;
  if (!open_verb || (parameters && *parameters)) {
    platform::LogWarning("shell", "only opening an address without parameters is supported");
    return result(SE_ERR_NOASSOC);
  }
  const std::string target = file ? file : "";
  // The check and the launch are separate calls here, unlike in OpenUri, so that a refusal and a
  // failed start give different codes. A null file became an empty string above and is refused for
  // having no scheme.
  if (!platform::IsOpenable(target)) return result(SE_ERR_NOASSOC);
  return platform::Launch(target) ? result(42) : result(SE_ERR_FNF);
}

#pragma once
// What the display tests of the web view do before they make one: use the
// helper just built, and run its pages without the sandbox (saying so) only
// where the machine cannot give it user namespaces.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/webview/WebView.h"
#include "platform/window/Window.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/WindowTestSupport.h"

extern char** environ;

namespace webviewtest {

// Runs a program without a shell; its exit status, or -1.
inline int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void UseRealHelper(qvtest::PrivateWorld& world) {
  world.SetEnv("QV_WEBVIEW_HELPER", QV_WEBVIEW_HELPER_PATH);
  if (RunProgram({"bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--unshare-all", "true"}) != 0) {
    fprintf(stderr, "note: no user namespaces here; the web view runs without its sandbox\n");
    platform::webview::SetSandboxForTests(false);
  }
}

// Lets the thread wait (so the helper's pipe and the display are served)
// until the condition holds.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::seconds bound = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    qvtest::Pump();
    if (condition()) return true;
  }
  return false;
}

}  // namespace webviewtest

/*
 * Catches the activation of a dialog on the current thread through a thread-local hook, and runs
 * outside programs whose results a test reads back. The constructor publishes the driver in a
 * thread-local pointer because the hook callback is static and gets no context; OnNext then arms
 * one action, and Watch fires it when a dialog holding the wanted control is activated.
 * RenderPdfPage relies on RunTool to produce a picture file and parses it into the pixels that At
 * reads.
 */
#include "testsupport/DialogDriver.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "platform/dialog/Dialog.h"
#include "platform/threading/KernelObjects.h"

extern char** environ;

namespace qvtest {

namespace {
thread_local DialogDriver* t_driver = nullptr;
}

DialogDriver::DialogDriver() {
  t_driver = this;
  hook_ = SetWindowsHookEx(WH_CBT, &DialogDriver::Watch, nullptr, GetCurrentThreadId());
}

DialogDriver::~DialogDriver() {
  UnhookWindowsHookEx(hook_);
  t_driver = nullptr;
}

void DialogDriver::OnNext(int controlId, std::function<void(HWND)> action) {
  control_ = controlId;
  action_ = std::move(action);
}

LRESULT DialogDriver::Watch(int code, WPARAM wParam, LPARAM lParam) {
  DialogDriver* self = t_driver;
  if (self && code == HCBT_ACTIVATE && self->action_) {
    HWND hwnd = reinterpret_cast<HWND>(wParam);
    if (GetDlgItem(hwnd, self->control_)) {
      // The action is taken out and the slot emptied before the call, so it runs once even if it
      // causes another activation, and it may itself call OnNext for a following dialog. The
      // explicit null is needed because a moved-from function has no specified state.
      auto action = std::move(self->action_);
      self->action_ = nullptr;
      action(hwnd);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

int RunTool(std::vector<std::string> args, const std::string& output) {
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which is taken by value and so lives through the
  // spawn. The list must end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and also yields -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

COLORREF RenderedPage::At(int x, int y, COLORREF want) const {
  // Rows are packed without padding: with width 100, the point (2, 1) starts at byte (100 + 2) * 3
  // = 306. The cast keeps channels above 127 from turning negative.
  const auto* p = reinterpret_cast<const unsigned char*>(pixels.data()) + (y * width + x) * 3;
  // With 255 wanted, 253 is returned as 255 while 252 stays 252, so a caller can compare colours
  // for equality.
  auto near = [](int v, int w) { return std::abs(v - w) <= 2 ? w : v; };
  return RGB(near(p[0], GetRValue(want)), near(p[1], GetGValue(want)), near(p[2], GetBValue(want)));
}

RenderedPage RenderPdfPage(const std::string& pdf, int dpi, const std::string& workPrefix) {
  RenderedPage page;
  if (RunTool({"pdftoppm", "-r", std::to_string(dpi), "-singlefile", pdf, workPrefix}) != 0) return page;
  std::ifstream in(workPrefix + ".ppm", std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> page.width >> page.height >> max;
  // Exactly one whitespace byte separates the header from the pixels; skipping more could swallow
  // pixel bytes that look like spaces.
  in.get();
  page.pixels.resize(static_cast<size_t>(page.width) * page.height * 3);
  in.read(page.pixels.data(), static_cast<std::streamsize>(page.pixels.size()));
  if (magic != "P6" || !in) page = RenderedPage{};
  return page;
}

}  // namespace qvtest

#pragma once
// Driving modal dialogs from a test, and the tools that look at what they
// printed.
#include <functional>
#include <string>
#include <vector>

#include "platform/window/Hooks.h"

namespace qvtest {

// Acts on the next dialog of the calling thread that holds control
// `controlId`, when it is activated: the action runs inside the dialog's
// modal loop, so it may type into it and post its buttons.
class DialogDriver {
 public:
  DialogDriver();
  ~DialogDriver();
  DialogDriver(const DialogDriver&) = delete;
  DialogDriver& operator=(const DialogDriver&) = delete;

  void OnNext(int controlId, std::function<void(HWND)> action);

 private:
  static LRESULT Watch(int code, WPARAM wParam, LPARAM lParam);
  HHOOK hook_ = nullptr;
  int control_ = 0;
  std::function<void(HWND)> action_;
};

// Runs a program with an argument vector (standard output to `output` when
// given); its exit status, -1 when it could not run.
int RunTool(std::vector<std::string> args, const std::string& output = "");

// A page rendered by `pdftoppm -singlefile` (binary PPM); empty on failure.
struct RenderedPage {
  int width = 0, height = 0;
  std::string pixels;  // red, green, blue per pixel
  // The colour at a point, each channel within 2 of `want` counted as it.
  COLORREF At(int x, int y, COLORREF want = 0) const;
};
RenderedPage RenderPdfPage(const std::string& pdf, int dpi, const std::string& workPrefix);

}  // namespace qvtest

#pragma once
// The tooltip of a skinned control: a tooltip window owned by the control
// with one tool (id 1) over the control's client rectangle, empty until a
// text is set; it shows after 1000 ms, hides after 10000 ms and wraps at
// 300 px. The control relays its mouse messages to it.
#include <string>

#include "platform/window/Window.h"

namespace ui {

class CControlToolTip {
 public:
  CControlToolTip() = default;
  ~CControlToolTip() { Destroy(); }
  CControlToolTip(const CControlToolTip&) = delete;
  CControlToolTip& operator=(const CControlToolTip&) = delete;

  // False when the tooltip window cannot be made; the control works without.
  bool Create(HWND control);
  void Destroy();
  // Sets the tool's text and rectangle (the current client rectangle) and
  // activates the tooltip.
  void SetText(const std::string& text);
  // Hands one mouse message of the control to the tooltip.
  void Relay(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
  HWND Window() const { return tip_; }

 private:
  HWND tip_ = nullptr;
  HWND control_ = nullptr;
  std::string text_;
};

}  // namespace ui

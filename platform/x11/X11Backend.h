#pragma once
// The X11 display backend: one Xlib connection per UI thread, one X window
// per shown top-level with its store in a MIT-SHM segment, EWMH hints, XShape
// regions, our own stacking without a window manager, XTest for injected
// input, the CLIPBOARD selection and XDND drops.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/Window.h"

namespace platform {
class DisplayBackend;
}

namespace platform::x11 {

// The X11 backend on $DISPLAY; ends the program when the display cannot be
// opened. platform/backends chooses it.
std::unique_ptr<DisplayBackend> CreateBackend();

// Whether a top-level bypasses the window manager: menus, tooltips, and
// owned or tool/topmost pop-ups without caption, system menu or sizing
// frame, unless WS_EX_APPWINDOW asks for a taskbar entry.
bool IsOverrideRedirect(DWORD style, DWORD ex_style, HWND owner, std::string_view class_name);

// The X window id of a shown top-level, 0 otherwise (tests).
unsigned long NativeWindow(HWND hwnd);
// Whether a shown top-level's X window is viewable: a window manager maps
// it in its own time, and XTest input before then is lost (tests).
bool ShownOnDisplay(HWND hwnd);
// Display pixels per program pixel (platform/window/DeviceScale.h), chosen
// when the display is opened. A benchmark comparing scales sets it for the
// top-levels shown after the call; the screens keep the first choice.
int DisplayScale();
void SetDisplayScaleForTests(int scale);
// Whether a window manager / compositing manager runs on the display.
bool WindowManagerRunning();
bool CompositorRunning();

}  // namespace platform::x11

#pragma once
// The device scale: how many display pixels one of the program's pixels
// takes, a whole number per screen (1 or 2). The program keeps working in
// its own pixels (dialog units, sizes, hit tests); the display backend
// multiplies what it shows and divides what it reports.
//
// QV_SCALE overrides, else GDK_SCALE (what a scaled desktop session gives
// its programs), else the X resource Xft.dpi (168 or more: 2), else 1. A
// value that is not 1 or 2, or an Xft.dpi that is no number, gives 1 and
// one log line. Headless stays at 1 unless a test sets it.
#include <string>

namespace platform {

struct ScaleChoice {
  int scale = 1;
  // Why a setting was refused; empty when none was.
  std::string complaint;
};

// Null or empty means unset.
ScaleChoice ChooseDeviceScale(const char* qv_scale, const char* gdk_scale, const char* xft_dpi);

// Xft.dpi's value in the X resource text (RESOURCE_MANAGER), "" when absent.
std::string XftDpiOf(const char* resources);

}  // namespace platform

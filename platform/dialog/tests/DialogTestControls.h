#pragma once
// Small control classes that answer the dialog manager as the standard
// button, edit and label classes do (WM_GETDLGCODE, BM_CLICK, BM_SETSTYLE,
// BM_GETCHECK/BM_SETCHECK, EM_SETSEL), so the dialog tests do not depend on
// the real controls. Each records the messages it gets in a log.
#include <ostream>
#include <string>
#include <vector>

#include "platform/dialog/Dialog.h"
#include "testsupport/WindowTestSupport.h"

namespace dialogtest {

// The class names one run of a table uses; the real "BUTTON", "EDIT" and
// "STATIC" fit once they exist.
struct ControlClasses {
  const char* name;
  const char* button;
  const char* edit;
  const char* label;
};
inline void PrintTo(const ControlClasses& classes, std::ostream* out) {
  *out << classes.name;
}

inline constexpr UINT kBmGetCheck = 0x00F0;
inline constexpr UINT kBmSetCheck = 0x00F1;
inline constexpr UINT kBmSetStyle = 0x00F4;
inline constexpr UINT kBmClick = 0x00F5;
inline constexpr UINT kEmSetSel = 0x00B1;
inline constexpr DWORD kBsPushButton = 0x0;
inline constexpr DWORD kBsDefPushButton = 0x1;
inline constexpr DWORD kBsAutoCheckBox = 0x3;
inline constexpr DWORD kBsAutoRadioButton = 0x9;
inline constexpr DWORD kBsTypeMask = 0xF;
inline constexpr DWORD kEsMultiLine = 0x4;
inline constexpr DWORD kEsWantReturn = 0x1000;

// Registers the test classes once; every message they get goes to `log`
// (null: not recorded).
ControlClasses TestControls(qvtest::MessageLog* log);

// A template of `cx` x `cy` dialog units with the given controls.
struct Item {
  int id;
  std::string className;
  std::string text;
  DWORD style;
};
platform::DialogTemplate MakeTemplate(DWORD style, const std::vector<Item>& items);

// Runs the queue as a modeless dialog's loop does.
void PumpDialog(HWND dialog);

}  // namespace dialogtest

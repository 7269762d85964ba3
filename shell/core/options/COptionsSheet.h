#pragma once
// The settings window: one per program, made on first use, opened at one
// of its pages (0 general, 1 messages and alerts, ...).
//
// Not built yet: every call is recorded (qvtest::ContractLog) and a notice
// tells the user that the settings are not available yet.
#include <memory>

#include "platform/types.h"

struct HWND__;
using HWND = HWND__*;

namespace ui {
class CNoticeDlg;
}

class COptionsSheet {
 public:
  static COptionsSheet* GetInstance();
  // Safe when there is none.
  static void DestroyInstance();

  // Shows the sheet at `page`; true when this call made its window.
  bool ShowPage(int page, HWND parent);

 private:
  COptionsSheet();
  ~COptionsSheet();

  std::unique_ptr<ui::CNoticeDlg> notice_;
};

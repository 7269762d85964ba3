#pragma once
// The menu layouts of menus.xml ("CreateBtn", "ShareBtn", "OptionsBtn" and
// the loop context menus): one manager per program, made on first use,
// that builds, shows and runs a named layout.
//
// Not built yet: every call is recorded (qvtest::ContractLog) and logged;
// no layout can be shown, so callers take their built-in menus.
#include "platform/CString.h"
#include "platform/window/Window.h"

class ILoopActionHandler;

class CMenuLayoutManager {
 public:
  static CMenuLayoutManager* Instance();
  // Safe when there is none.
  static void DestroyInstance();

  // Shows the layout `name` at `point` (screen); false when it cannot be
  // shown.
  bool TrackPopupMenu(const char* name, HWND owner, POINT point, ILoopActionHandler* handler);

 private:
  CMenuLayoutManager() = default;
  ~CMenuLayoutManager() = default;
};

#pragma once
// One configurable menu item: its caption ("-" for a separator), the command
// it runs, the plug-in that offers it, its command id (0: none) and the
// items of its submenu, in order. A plain value: copies are deep.
#include <vector>

#include "platform/CString.h"

class CMenuItemDef {
 public:
  CString name;
  CString cmd;
  CString pluginName;
  int id = 0;
  std::vector<CMenuItemDef> children;
};

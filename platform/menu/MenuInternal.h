#pragma once
// The menu table shared by the item calls and the tracking loop.
#include <optional>
#include <string>
#include <vector>

#include "platform/menu/Menu.h"

namespace platform::menu_core {

struct Item {
  UINT type = MFT_STRING;  // MFT_ bits
  UINT state = 0;          // MFS_ bits, MF_GRAYED and MF_DISABLED kept apart
  UINT id = 0;
  HMENU submenu = nullptr;
  std::string text;
  ULONG_PTR data = 0;
  HBITMAP checked = nullptr;
  HBITMAP unchecked = nullptr;
  HBITMAP bitmap = nullptr;
};

// A copy of the menu's items; nullopt for a dead handle (last error set).
std::optional<std::vector<Item>> CopyItems(HMENU menu);

}  // namespace platform::menu_core

#pragma once
// Menu templates, written as text in shell/resources/menus/<id>.menu:
//
//   menu <id>
//     popup "<text>" [grayed] [checked] [default]
//       item <id> "<text>" [grayed] [checked] [default]
//       separator
//
// Nesting is by indentation (spaces): a line belongs to the nearest popup
// above it that is indented less. Command ids may repeat, as in Win32 menus.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resources/ResourceText.h"
#include "platform/types.h"

// Win32's item flags, as GetMenuState reports them.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MFS_DEFAULT = 0x1000;

namespace platform {

struct MenuItemTemplate {
  UINT flags = MF_STRING;
  UINT id = 0;  // 0 for popups and separators
  std::string text;
  std::vector<MenuItemTemplate> children;  // popups only
};

struct MenuTemplate {
  uint32_t id = 0;
  std::vector<MenuItemTemplate> items;
};

// Parses one template; errors carry the file and line.
std::optional<MenuTemplate> ParseMenuTemplate(std::string_view text,
                                              std::string_view file,
                                              ResourceParseError* error);

// The embedded template of menu id, parsed once; null and a last error as
// LoadDialogTemplate.
const MenuTemplate* LoadMenuTemplate(uint32_t id, std::string* why = nullptr);

}  // namespace platform

#pragma once
// Dialog templates, written as text in shell/resources/dialogs/<id>.dlg:
//
//   dialog <id> <cx> <cy>
//     font "<face>" <points>      style <expr>      exstyle <expr>
//     caption "<text>"            class "<name>"    (default "#32770")
//     control <id> <class> "<text>" <x> <y> <cx> <cy> [<expr>] [exstyle <expr>]
//
// Controls are listed in creation order, which is also z-order and tab order.
// An expression joins Win32 style names and numbers with `|`; `NOT <name>`
// clears bits. Controls start from WS_CHILD | WS_VISIBLE and get nothing else
// implicitly; the dialog starts from no style at all. Coordinates stay in
// dialog units; DialogUnitsToPixels converts them with fixed base units.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resources/ResourceText.h"
#include "platform/types.h"

namespace platform {

struct DialogItemTemplate {
  DWORD id = 0;  // -1 (0xFFFFFFFF) and 0xFFFF are static labels and may repeat
  std::string className;
  std::string text;
  SHORT x = 0, y = 0, cx = 0, cy = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
};

struct DialogTemplate {
  uint32_t id = 0;
  SHORT cx = 0, cy = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string fontFace;  // empty when no font line
  WORD fontPoints = 0;
  std::string caption;
  std::string className = "#32770";
  std::vector<DialogItemTemplate> items;
};

// Parses one template. Unknown style names and control classes, control ids
// given twice or equal in their low 16 bits (which is all WM_COMMAND
// carries), bad strings and numbers fail with the file and line in *error.
std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text,
                                                  std::string_view file,
                                                  ResourceParseError* error);

// The embedded template of dialog id, parsed once. Null with
// ERROR_RESOURCE_NAME_NOT_FOUND when there is none, ERROR_INVALID_DATA when
// it does not parse, and then `*why` (when given) says where and why.
const DialogTemplate* LoadDialogTemplate(uint32_t id, std::string* why = nullptr);

// Dialog units to pixels with base units 6 x 13 (x * 6 / 4, y * 13 / 8,
// rounded as MulDiv rounds), what an 8-point shell font gives at 96 dpi, so
// no layout moves with the installed fonts.
RECT DialogUnitsToPixels(const RECT& units);

// True for the window classes a dialog template may name.
bool IsKnownDialogControlClass(std::string_view className);

}  // namespace platform

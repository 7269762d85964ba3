#pragma once
// Accelerator tables, written as text in
// shell/resources/accelerators/<id>.acc:
//
//   accelerators <id>
//     <command> <key>          e.g. 32848 Ctrl+Shift+Alt+H, 32801 Delete
//
// A key is optional Ctrl+, Shift+ and Alt+ (any order, any letter case)
// before a letter, a digit, F1-F24 or a named key (Delete, Insert, Home,
// End, PageUp, PageDown, Left, Right, Up, Down, Escape, Enter, Tab, Space,
// Backspace). Every entry is a virtual-key entry.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/resources/ResourceText.h"
#include "platform/types.h"

// Win32's ACCEL flags and record.
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct ACCEL {
  BYTE fVirt = 0;
  WORD key = 0;
  WORD cmd = 0;
};

namespace platform {

struct AcceleratorTable {
  uint32_t id = 0;
  std::vector<ACCEL> entries;  // in file order
};

// Parses one table; errors carry the file and line. The same key given
// twice is an error, since only the first could ever fire.
std::optional<AcceleratorTable> ParseAcceleratorTable(std::string_view text,
                                                      std::string_view file,
                                                      ResourceParseError* error);

// The embedded table of id, parsed once; null and a last error as
// LoadDialogTemplate.
const AcceleratorTable* LoadAcceleratorTable(uint32_t id, std::string* why = nullptr);

}  // namespace platform

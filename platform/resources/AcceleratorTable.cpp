/*
 * Turns the text of an accelerator resource into a table of ACCEL entries. ParseAcceleratorTable
 * splits the text into lines, takes the id from the header and reads each further line as a
 * command number and a key. ParseKey strips the modifiers from the key and KeyCode finds the
 * virtual-key code of the rest. The first error ends the parse without a table.
 * LoadAcceleratorTable hands the parser to the shared cached loader.
 */
#include "platform/resources/AcceleratorTable.h"

#include <strings.h>

#include <string>

namespace platform {
namespace {

using resource_text::Line;
using resource_text::Token;

struct KeyName {
  std::string_view name;
  WORD vk;
};

// Win32's virtual-key codes.
constexpr KeyName kKeys[] = {
    {"Backspace", 0x08}, {"Tab", 0x09},    {"Enter", 0x0D},  {"Return", 0x0D},   {"Escape", 0x1B},
    {"Esc", 0x1B},       {"Space", 0x20},  {"PageUp", 0x21}, {"PageDown", 0x22}, {"End", 0x23},
    {"Home", 0x24},      {"Left", 0x25},   {"Up", 0x26},     {"Right", 0x27},    {"Down", 0x28},
    {"Insert", 0x2D},    {"Delete", 0x2E},
};

// The sizes are compared first, so strncasecmp never reads past the end of either view, neither of
// which need end in a NUL.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The name must not be empty, which ParseKey makes sure of. Letters and digits are their own codes
// in upper-case ASCII, so "h" gives 0x48.
std::optional<WORD> KeyCode(std::string_view name) {
  if (name.size() == 1) {
    char c = name[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<WORD>(c);
    return std::nullopt;
  }
  if ((name[0] == 'F' || name[0] == 'f') && name.size() <= 3) {
    std::optional<int64_t> n = resource_text::ParseNumber(name.substr(1));
    // F1 to F24 follow one another from 0x70, so "F5" gives 0x70 + 5 - 1 = 0x74. A leading zero,
    // as in "F05", is refused.
    if (n && *n >= 1 && *n <= 24 && name[1] != '0') return static_cast<WORD>(0x70 + *n - 1);
  }
  for (const KeyName& k : kKeys) {
    if (EqualsNoCase(k.name, name)) return k.vk;
  }
  return std::nullopt;
}

// "Ctrl+Shift+Alt+H" -> flags and key.
bool ParseKey(std::string_view text, ACCEL* accel) {
  accel->fVirt = FVIRTKEY;
  while (true) {
    size_t plus = text.find('+');
    // A plus at the very end separates nothing and stays in the key name, so "Ctrl+" and "Ctrl++"
    // both fail in KeyCode.
    if (plus == std::string_view::npos || plus + 1 == text.size()) break;
    std::string_view mod = text.substr(0, plus);
    BYTE bit = EqualsNoCase(mod, "Ctrl")    ? FCONTROL
               : EqualsNoCase(mod, "Shift") ? FSHIFT
               : EqualsNoCase(mod, "Alt")   ? FALT
                                            : 0;
    // Fails on an unknown modifier and on a repeated one, as in "Ctrl+Ctrl+H".
    if (bit == 0 || (accel->fVirt & bit)) return false;
    accel->fVirt |= bit;
    text.remove_prefix(plus + 1);
  }
  std::optional<WORD> key = text.empty() ? std::nullopt : KeyCode(text);
  if (!key) return false;
  accel->key = *key;
  return true;
}

}  // namespace

std::optional<AcceleratorTable> ParseAcceleratorTable(std::string_view text,
                                                      std::string_view file,
                                                      ResourceParseError* error) {
  std::vector<Line> lines;
  if (!resource_text::SplitLines(text, file, &lines, error)) return std::nullopt;
  auto fail = [&](int line, std::string message) -> std::optional<AcceleratorTable> {
    if (error) *error = {std::string(file), line, std::move(message)};
    return std::nullopt;
  };
  std::optional<uint32_t> id = resource_text::ParseHeaderLine(lines, "accelerators", file, error);
  if (!id) return std::nullopt;
  AcceleratorTable table;
  table.id = *id;
  const Line& first = lines[0];
  for (size_t n = 1; n < lines.size(); ++n) {
    const Line& line = lines[n];
    const std::vector<Token>& t = line.tokens;
    if (line.indent <= first.indent) return fail(line.number, "entries must be indented");
    std::optional<int64_t> cmd = resource_text::ParseNumber(t[0].text);
    // The upper limit keeps the cast to WORD below exact: 65536 would otherwise become command 0.
    if (t[0].kind != Token::Kind::kWord || !cmd || *cmd < 0 || *cmd > 0xFFFF) {
      return fail(line.number, "malformed number '" + t[0].text + "'");
    }
    if (t.size() != 2 || t[1].kind != Token::Kind::kWord) {
      return fail(line.number, "expected '<command> <key>'");
    }
    ACCEL accel;
    if (!ParseKey(t[1].text, &accel)) return fail(line.number, "unknown key '" + t[1].text + "'");
    accel.cmd = static_cast<WORD>(*cmd);
    for (const ACCEL& other : table.entries) {
      // Compares the parsed result, not the spelling, so "Ctrl+Shift+Esc" and "shift+ctrl+escape"
      // clash, even when both lines give the same command.
      if (other.key == accel.key && other.fVirt == accel.fVirt) {
        return fail(line.number, "key '" + t[1].text + "' is given twice");
      }
    }
    table.entries.push_back(accel);
  }
  return table;
}

const AcceleratorTable* LoadAcceleratorTable(uint32_t id, std::string* why) {
  return resource_text::LoadCached<AcceleratorTable>("ACCELERATOR", id, ParseAcceleratorTable, why);
}

}  // namespace platform

/*
 * Stores the screen-saver choices in the registry, then edits the daemon's configuration to match.
 * ApplyScreenSaverSettings does the registry part and hands the final minutes to ApplyToDaemon,
 * which loads the file as lines, changes single settings in memory and writes the whole text back.
 * FindSetting and PutSetting treat a setting and its continuation lines as one unit, and look it
 * up afresh for each change because earlier replacements can shift the line numbers.
 */
#include "foundation/ScreenSaverSetup.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "foundation/CPath.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "platform/files/SafeFileWriter.h"

namespace {

constexpr int kDefaultStartAfter = 10;
// A configuration larger than this is not ours to rewrite.
constexpr std::streamsize kMaxConfigBytes = 1 << 20;

// One "name: value" setting of the file, with the lines it spans.
struct Setting {
  // Index of the setting's first line; meaningful only when count is not 0.
  size_t first = 0;
  size_t count = 0;  // 0: not in the file
  std::string value;  // continuation lines joined, without the backslashes
};

// Strips spaces and tabs only. Text made of nothing else gives an empty string, which
// SplitPrograms relies on to drop blank entries.
std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

Setting FindSetting(const std::vector<std::string>& lines, const std::string& name) {
  Setting setting;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // The name must start the line and be followed directly by the colon, so indented lines do not
    // match. The first match wins.
    if (line.rfind(name + ":", 0) != 0) continue;
    setting.first = i;
    std::string value = line.substr(name.size() + 1);
    size_t end = i;
    // Joins continuation lines: "a\" followed by "b" gives "ab" with a count of 2. In a programs
    // line ending in "\n\" only the last backslash goes, which leaves the "\n" separator for
    // SplitPrograms. A backslash on the file's last line stays in the value.
    while (!value.empty() && value.back() == '\\' && end + 1 < lines.size()) {
      value.pop_back();
      value += lines[++end];
    }
    setting.count = end - i + 1;
    setting.value = value;
    return setting;
  }
  return setting;
}

// Replaces the setting's lines (or appends them) with `text`'s lines.
void PutSetting(std::vector<std::string>* lines, const std::string& name, const std::string& text) {
  Setting setting = FindSetting(*lines, name);
  std::vector<std::string> replacement;
  // Splitting at real line breaks turns a value of several lines into separate elements, so a
  // later FindSetting can count them.
  std::istringstream in(name + ":\t" + text);
  for (std::string line; std::getline(in, line);) replacement.push_back(line);
  if (setting.count == 0) {
    lines->insert(lines->end(), replacement.begin(), replacement.end());
    return;
  }
  // Erasing comes first and the insert position is computed anew, since erase invalidates
  // iterators. The setting keeps its place in the file.
  lines->erase(lines->begin() + static_cast<std::ptrdiff_t>(setting.first),
               lines->begin() + static_cast<std::ptrdiff_t>(setting.first + setting.count));
  lines->insert(lines->begin() + static_cast<std::ptrdiff_t>(setting.first), replacement.begin(),
                replacement.end());
}

// The entries of "programs:", separated by the two characters "\n".
std::vector<std::string> SplitPrograms(const std::string& value) {
  std::vector<std::string> entries;
  size_t from = 0;
  while (from <= value.size()) {
    size_t at = value.find("\\n", from);
    std::string entry = Trim(value.substr(from, at == std::string::npos ? at : at - from));
    // Blank pieces are dropped, so "a \n b \n" gives two entries. ApplyToDaemon uses positions in
    // this list as the "selected" number.
    if (!entry.empty()) entries.push_back(entry);
    if (at == std::string::npos) break;
    from = at + 2;
  }
  return entries;
}

std::string JoinPrograms(const std::vector<std::string>& entries) {
  std::string text = "\\\n";
  for (const std::string& entry : entries) text += "\t\t" + entry + "\t\\n\\\n";
  // The last entry also ends in a continuation backslash. This empty line ends the value, so the
  // setting that follows is not drawn into it.
  text += "\n";
  return text;
}

// Single quotes for the daemon's shell, which runs each entry.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // A quote cannot be escaped inside single quotes, so each one closes the string, adds an escaped
  // quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool IsOurEntry(const std::string& entry, const std::string& command) {
  // A substring test, because an entry may carry a label before the command and a leading "-" when
  // disabled.
  return entry.find(command) != std::string::npos;
}

std::string EntryWithoutDisable(const std::string& entry) {
  return entry.size() > 1 && entry[0] == '-' ? Trim(entry.substr(1)) : entry;
}

bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  // Room for one byte beyond the limit, so a file of exactly the limit can be told from a larger
  // one.
  std::string text(static_cast<size_t>(kMaxConfigBytes) + 1, '\0');
  file.read(text.data(), kMaxConfigBytes + 1);
  text.resize(static_cast<size_t>(file.gcount()));
  if (static_cast<std::streamsize>(text.size()) > kMaxConfigBytes) {
    GetLogger()->Warning("%s is too large to change; the screen saver is left as it is",
                         path.c_str());
    return false;
  }
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines->push_back(line);
  return true;
}

void ApplyToDaemon(DWORD localLoopId, int minutes) {
  const std::string path = GetScreenSaverConfigPath();
  std::vector<std::string> lines;
  // A missing file ends the work here, so the write below never creates one.
  if (path.empty() || !ReadLines(path, &lines)) return;

  const std::string command = ShellQuoted(GetScreenSaverProgram()) + " -s";
  std::vector<std::string> programs = SplitPrograms(FindSetting(lines, "programs").value);
  const Setting selected_setting = FindSetting(lines, "selected");
  const long selected =
      selected_setting.count ? std::strtol(Trim(selected_setting.value).c_str(), nullptr, 10) : -1;

  if (localLoopId != 0) {
    // The list size stands for "not found". With three entries and no match, ours is 3, which is
    // the index the added entry gets. If several match, the last one is used.
    size_t ours = programs.size();
    for (size_t i = 0; i < programs.size(); ++i)
      if (IsOurEntry(programs[i], command)) ours = i;
    if (ours == programs.size()) programs.push_back("\"Quorvale\"  " + command);
    programs[ours] = EntryWithoutDisable(programs[ours]);
    PutSetting(&lines, "programs", JoinPrograms(programs));
    PutSetting(&lines, "selected", std::to_string(ours));
    PutSetting(&lines, "mode", "one");
    char timeout[32];
    // 90 minutes become "1:30:00".
    std::snprintf(timeout, sizeof timeout, "%d:%02d:00", minutes / 60, minutes % 60);
    PutSetting(&lines, "timeout", timeout);
  } else {
    // The range is checked before indexing, and an entry already starting with "-" is left alone
    // so that it does not gain a second one.
    if (selected >= 0 && static_cast<size_t>(selected) < programs.size() &&
        IsOurEntry(programs[static_cast<size_t>(selected)], command) &&
        programs[static_cast<size_t>(selected)][0] != '-') {
      programs[static_cast<size_t>(selected)] = "-  " + programs[static_cast<size_t>(selected)];
      PutSetting(&lines, "programs", JoinPrograms(programs));
    }
    PutSetting(&lines, "mode", "off");
  }

  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  const platform::files::FileResult written =
      platform::files::WriteFile(path, text, platform::files::FileAccess::kShared,
                                 platform::files::ExistingFile::kReplace,
                                 platform::files::Flush::kFileAndFolder);
  if (!written)
    GetLogger()->Error("Could not write %s: %s", path.c_str(), written.Message().c_str());
}

}  // namespace

std::string GetScreenSaverProgram() {
  CPath program = CPath::GetModuleFileName();
  program.RemoveFileSpec();
  program.Append("qvsaver");
  return program.GetText().str();
}

std::string GetScreenSaverConfigPath() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME gives an empty path, which ApplyToDaemon takes as nothing to do,
  // instead of a file in the root folder.
  return home && *home ? std::string(home) + "/.xscreensaver" : std::string();
}

void ApplyScreenSaverSettings(DWORD localLoopId, int minutes, int style) {
  const std::string key = std::string(GetRegistryRoot()) + "\\Settings\\ScreenSaver";
  {
    RegKey settings;
    if (!settings.Open(HKEY_CURRENT_USER, key.c_str(), KEY_ALL_ACCESS, true)) return;
    // The stored values replace both arguments, so the minutes read here also set the daemon's
    // timeout.
    if (minutes == 0) {
      minutes = settings.ReadInt("StartAfter", kDefaultStartAfter);
      style = settings.ReadInt("Style", 0);
    }
    settings.WriteInt("SetScreensaver", localLoopId != 0 ? 1 : 0);
    settings.WriteInt("StartAfter", minutes);
    settings.WriteInt("Style", style);
    // Must follow the Open above: SetScreenSaverLoopId opens this key without creating it, so on a
    // first run the id would otherwise stay in memory only.
    SetScreenSaverLoopId(localLoopId);
  }
  ApplyToDaemon(localLoopId, minutes);
}

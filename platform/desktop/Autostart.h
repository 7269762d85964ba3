#pragma once
// The entry that starts the program when the user logs on: an XDG autostart
// desktop file, $XDG_CONFIG_HOME/autostart/quorvale.desktop, whose Exec line
// holds the command the program is started with.
//
// Exec is written with every argument in double quotes, the characters
// '"', '`', '$' and '\' escaped inside them and '%' doubled, and then with
// the desktop file's own string escapes, so any path (blanks, dollar signs,
// quotes) comes back as the same argument vector. Reading accepts the same
// forms the desktop's launchers accept: quoted and bare arguments.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/SafeFileWriter.h"

namespace platform::desktop {

std::filesystem::path AutostartFile();

// Who reads the Exec line: a desktop entry's launcher, or the bus, whose
// activation files have the same quoting and string escapes but no `%`
// field codes, so a `%` stays single there.
enum class ExecReader { kDesktopEntry, kBusActivation };

// The value of an Exec key for `argv`, as it stands in the file.
std::string FormatExec(const std::vector<std::string>& argv,
                       ExecReader reader = ExecReader::kDesktopEntry);
// The arguments of an Exec value as it stands in the file; false for a value
// that does not parse (a quote not closed, a bad escape, a control
// character, no program).
bool ParseExec(std::string_view value, std::vector<std::string>* argv);

// Writes the whole file for `argv` (replacing any earlier one, atomically).
[[nodiscard]] files::FileResult WriteAutostartEntry(const std::vector<std::string>& argv);
// The Exec value of the file's [Desktop Entry] group as it stands, and its
// arguments when it parses. False when there is no file or no Exec key;
// `*argv` is empty when the value does not parse.
bool ReadAutostartEntry(std::string* exec, std::vector<std::string>* argv);
// Removes the file; a missing file is no failure.
[[nodiscard]] files::FileResult RemoveAutostartEntry();

}  // namespace platform::desktop

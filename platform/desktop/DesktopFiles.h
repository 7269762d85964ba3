#pragma once
// The files by which the desktop knows a program of the user's own: the bus's
// activation files, desktop entries, MIME packages, icons and the default
// applications in mimeapps.list, all under the user's XDG folders.
//
// Every file is written whole through a temporary beside it and a rename
// (platform/files/SafeFileWriter.h), readable by the desktop's tools, so a
// failure or a crash midway leaves the old file or the new one, never a
// part. Texts are made by the functions below and compared by tests as they
// stand. A value with a control character (a newline would start a key of
// its own) is refused, not escaped.
//
// mimeapps.list belongs to the user and other programs: only a missing
// default line is added; every other line, comment and group stays as it is.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/SafeFileWriter.h"

namespace platform::desktop {

// $XDG_DATA_HOME/dbus-1/services/<name>.service
std::filesystem::path BusServiceFile(const std::string& name);
// $XDG_DATA_HOME/applications/<id>.desktop
std::filesystem::path ApplicationFile(const std::string& id);
// $XDG_DATA_HOME/mime/packages/<package>.xml
std::filesystem::path MimePackageFile(const std::string& package);
// $XDG_DATA_HOME/icons/hicolor/<size>x<size>/apps/<name>.png
std::filesystem::path IconFile(const std::string& name, int size);
// $XDG_CONFIG_HOME/mimeapps.list
std::filesystem::path MimeAppsFile();

// The activation file that starts `argv` when `name` is asked for. False for
// a value with a control character.
bool BusServiceText(const std::string& name,
                    const std::vector<std::string>& argv,
                    std::string* text);

struct DesktopEntry {
  std::string name;
  std::string comment;
  // The command; each argument quoted as Autostart's FormatExec does.
  std::vector<std::string> exec;
  // A field code after the command ("%f"), or empty.
  std::string exec_field_code;
  std::string try_exec;
  std::string icon;
  std::string startup_wm_class;
  // "a/b;c/d;" as the key wants it, or empty.
  std::string mime_types;
  bool no_display = false;
};
// The [Desktop Entry] group of an application. False for a value with a
// control character or an empty command.
bool DesktopEntryText(const DesktopEntry& entry, std::string* text);

// A shared-mime-info package of one type known by a file name pattern.
bool MimePackageText(const std::string& type,
                     const std::string& comment,
                     const std::string& glob,
                     std::string* text);

// `text` (mimeapps.list as it stands, perhaps empty) with "<type>=<id>;" in
// [Default Applications] when that group has no line for the type; the
// group is added at the end when there is none. Everything else stays byte
// for byte. Returns whether a line was added.
bool AddDefaultApplication(std::string& text, std::string_view type, std::string_view desktop_id);

// Writes a whole file (mode 0644 less the umask), making its folders.
[[nodiscard]] files::FileResult WriteDesktopFile(const std::filesystem::path& path,
                                                 std::string_view text);
// Removes a file; a missing one is no failure.
[[nodiscard]] files::FileResult RemoveDesktopFile(const std::filesystem::path& path);
// Adds the default line to the user's mimeapps.list when it has none for the
// type, rewriting the file whole; an unchanged file is not touched.
[[nodiscard]] files::FileResult SetDefaultApplicationIfNone(std::string_view type,
                                                            std::string_view desktop_id);

// Runs update-mime-database on $XDG_DATA_HOME/mime and
// update-desktop-database on $XDG_DATA_HOME/applications, each when it is
// on PATH (by argv, never a shell), and waits for them. A missing tool or a
// failing one is logged: the desktop then finds the files at its next scan.
void RefreshDesktopDatabases();

}  // namespace platform::desktop

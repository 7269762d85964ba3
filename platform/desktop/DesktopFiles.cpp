/*
 * Builds and stores the files that make the program known to the desktop: bus service, application
 * entry, MIME package and default application. The text functions only check and format, and
 * refuse input that would break the file's structure; WriteDesktopFile creates the folder and
 * stores a finished text. The list of default applications also holds entries of other programs,
 * so SetDefaultApplicationIfNone reads it whole, lets AddDefaultApplication insert one line and
 * writes it back only if something changed. RefreshDesktopDatabases works on the files on disk, so
 * it belongs after they are written or removed.
 */
#include "platform/desktop/DesktopFiles.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/Log.h"
#include "platform/desktop/Autostart.h"
#include "platform/folders/KnownFolders.h"

extern char** environ;

namespace platform::desktop {

namespace {

constexpr const char* kDefaultGroup = "[Default Applications]";
// A mimeapps.list is a few kilobytes; one past this is left alone.
constexpr std::streamsize kMaxMimeAppsSize = 1024 * 1024;

bool HasControl(std::string_view value) {
  for (const char c : value) {
    // Where char is signed, UTF-8 bytes above 0x7F are negative and would pass for control
    // characters without the cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

bool HasControl(const std::vector<std::string>& values) {
  for (const auto& value : values) {
    if (HasControl(value)) return true;
  }
  return false;
}

// A desktop file's string value: its only escape that a path needs is the
// backslash.
std::string DesktopString(std::string_view value) {
  std::string out;
  for (const char c : value) {
    out += c;
    if (c == '\\') out += '\\';
  }
  return out;
}

// Works character by character, so the '&' of an entity it has just written is not escaped again:
// a<b&c becomes a&lt;b&amp;c. The result fits element text and attributes in double quotes.
std::string XmlText(std::string_view value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  // '\r' is cut at the end only, for files with CRLF line ends.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The offsets count from the start of the split text, so they can serve as insert positions.
// `text` is a view into it and is no longer valid once that string changes.
struct Line {
  size_t start;
  size_t end;             // past the newline, if any
  std::string_view text;  // without the newline
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t newline = text.find('\n', start);
    const size_t stop = newline == std::string_view::npos ? text.size() : newline;
    lines.push_back({start, newline == std::string_view::npos ? stop : stop + 1,
                     text.substr(start, stop - start)});
    start = lines.back().end;
  }
  return lines;
}

bool IsGroupHeader(std::string_view line) {
  line = Trim(line);
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// Runs `argv` and waits; false (logged) when it is not there or fails.
bool RunTool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  // posix_spawnp needs a null at the end of the list. The other pointers borrow from `argv`, which
  // outlives the call.
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The tool gets no input and its normal output is dropped; its error output still goes where
  // ours goes.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // Searches PATH for a bare name and returns the error number itself, which is why the log uses
  // `spawned` and not errno.
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    LogWarning("desktop", "%s could not be run (%s); the desktop sees the change at its next scan",
               argv[0].c_str(), std::strerror(spawned));
    return false;
  }
  int status = 0;
  // A signal can interrupt the wait; trying again gets the real exit status and leaves no zombie
  // behind.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    LogWarning("desktop", "%s failed (status %d)", argv[0].c_str(), status);
    return false;
  }
  return true;
}

}  // namespace

std::filesystem::path BusServiceFile(const std::string& name) {
  return DataHome() / "dbus-1" / "services" / (name + ".service");
}

std::filesystem::path ApplicationFile(const std::string& id) {
  return DataHome() / "applications" / (id + ".desktop");
}

std::filesystem::path MimePackageFile(const std::string& package) {
  return DataHome() / "mime" / "packages" / (package + ".xml");
}

// A size of 48 gives the folder 48x48.
std::filesystem::path IconFile(const std::string& name, int size) {
  const std::string folder = std::to_string(size) + "x" + std::to_string(size);
  return DataHome() / "icons" / "hicolor" / folder / "apps" / (name + ".png");
}

std::filesystem::path MimeAppsFile() {
  return ConfigHome() / "mimeapps.list";
}

bool BusServiceText(const std::string& name,
                    const std::vector<std::string>& argv,
                    std::string* text) {
  // A newline in the name or an argument would start a new line in the file, so control characters
  // are refused before `*text` is touched.
  if (name.empty() || argv.empty() || argv.front().empty() || HasControl(name) ||
      HasControl(argv)) {
    return false;
  }
  *text = "[D-BUS Service]\nName=" + name +
          "\nExec=" + FormatExec(argv, ExecReader::kBusActivation) + "\n";
  return true;
}

bool DesktopEntryText(const DesktopEntry& entry, std::string* text) {
  if (entry.exec.empty() || entry.exec.front().empty() || HasControl(entry.exec)) return false;
  // These are the values that each end up on one line of the file; `exec` has been checked above.
  for (const std::string* value :
       {&entry.name, &entry.comment, &entry.exec_field_code, &entry.try_exec, &entry.icon,
        &entry.startup_wm_class, &entry.mime_types}) {
    if (HasControl(*value)) return false;
  }
  std::string out = "[Desktop Entry]\nType=Application\nName=" + DesktopString(entry.name) + "\n";
  // An optional key is left out when its value is empty.
  if (!entry.comment.empty()) out += "Comment=" + DesktopString(entry.comment) + "\n";
  if (!entry.try_exec.empty()) out += "TryExec=" + DesktopString(entry.try_exec) + "\n";
  out += "Exec=" + FormatExec(entry.exec);
  // Added after FormatExec and outside the quotes: as an argument, %U would be written as "%%U"
  // and reach the program as plain text.
  if (!entry.exec_field_code.empty()) out += " " + entry.exec_field_code;
  out += "\n";
  if (!entry.icon.empty()) out += "Icon=" + DesktopString(entry.icon) + "\n";
  if (!entry.startup_wm_class.empty())
    out += "StartupWMClass=" + DesktopString(entry.startup_wm_class) + "\n";
  if (!entry.mime_types.empty()) out += "MimeType=" + DesktopString(entry.mime_types) + "\n";
  if (entry.no_display) out += "NoDisplay=true\n";
  out += "Terminal=false\n";
  *text = std::move(out);
  return true;
}

bool MimePackageText(const std::string& type,
                     const std::string& comment,
                     const std::string& glob,
                     std::string* text) {
  // The comment may be empty, but a type without a name or a pattern would match nothing useful.
  if (type.empty() || glob.empty() || HasControl(type) || HasControl(comment) || HasControl(glob))
    return false;
  *text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" +
      XmlText(type) +
      "\">\n"
      "    <comment>" +
      XmlText(comment) +
      "</comment>\n"
      "    <glob pattern=\"" +
      XmlText(glob) +
      "\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n";
  return true;
}

// Inserts the line after the last entry of the first [Default Applications] group, or appends the
// group when there is none. Returns false, with the text unchanged, when that group already has a
// key for the type, whatever application it names.
bool AddDefaultApplication(std::string& text, std::string_view type, std::string_view desktop_id) {
  const std::string line = std::string(type) + "=" + std::string(desktop_id) + ";\n";
  const std::vector<Line> lines = SplitLines(text);
  bool in_group = false;
  bool found_group = false;
  size_t insert_at = 0;
  for (const Line& each : lines) {
    if (IsGroupHeader(each.text)) {
      // Only the first group of this name is searched and extended.
      if (found_group && in_group) break;  // the group ended
      in_group = Trim(each.text) == kDefaultGroup;
      if (in_group) {
        found_group = true;
        insert_at = each.end;
      }
      continue;
    }
    if (!in_group) continue;
    const std::string_view content = Trim(each.text);
    if (!content.empty() && content.front() != '#') {
      const size_t equals = content.find('=');
      if (equals != std::string_view::npos && Trim(content.substr(0, equals)) == type) return false;
      // Moves past entries only, so blank lines and comments at the end of the group stay below
      // the new line.
      insert_at = each.end;
    }
  }
  if (found_group) {
    // The group's last line may lack its newline when it ends the file.
    std::string insert = line;
    if (insert_at > 0 && text[insert_at - 1] != '\n') insert = "\n" + insert;
    // The lines hold views into `text`, so it is changed only after the loop is done with them.
    text.insert(insert_at, insert);
    return true;
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  // Puts a blank line between the existing content and the new group.
  if (!text.empty()) text += '\n';
  text += std::string(kDefaultGroup) + "\n" + line;
  return true;
}

files::FileResult WriteDesktopFile(const std::filesystem::path& path, std::string_view text) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return files::FileResult::Failure(error.value());
  return files::WriteFile(path.string(), text, files::FileAccess::kShared,
                          files::ExistingFile::kReplace, files::Flush::kFileAndFolder);
}

files::FileResult RemoveDesktopFile(const std::filesystem::path& path) {
  // The file being gone already is the wanted result, so ENOENT counts as success.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return files::FileResult::Failure(errno);
  return files::FileResult();
}

files::FileResult SetDefaultApplicationIfNone(std::string_view type, std::string_view desktop_id) {
  const std::filesystem::path file = MimeAppsFile();
  // Stays empty when there is no file yet, and the list then starts with just our group.
  std::string text;
  std::error_code error;
  if (std::filesystem::exists(file, error)) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return files::FileResult::Failure(EACCES);
    text.resize(static_cast<size_t>(kMaxMimeAppsSize) + 1);
    in.read(text.data(), kMaxMimeAppsSize + 1);
    // Reaching the end early is normal here, as more is asked for than the limit allows; it does
    // not set the bad bit, which stands for a real read error.
    if (in.bad()) return files::FileResult::Failure(EIO);
    // Writing back a part of a larger file would lose the rest, so the file is left as it is.
    if (in.gcount() > kMaxMimeAppsSize) return files::FileResult::Failure(EFBIG);
    text.resize(static_cast<size_t>(in.gcount()));
  }
  // An existing choice for the type wins, and that is a success with nothing written.
  if (!AddDefaultApplication(text, type, desktop_id)) return files::FileResult();
  return WriteDesktopFile(file, text);
}

void RefreshDesktopDatabases() {
  // The results are not used: the files are already in place, RunTool logs a failure, and the
  // second tool runs even if the first one fails.
  RunTool({"update-mime-database", (DataHome() / "mime").string()});
  RunTool({"update-desktop-database", (DataHome() / "applications").string()});
}

}  // namespace platform::desktop

/*
 * Turns an argument vector into an Exec value and back through two layers: the command's quoting
 * inside, the desktop file's string escapes outside. FormatExec applies the inner layer first, and
 * ParseExec undoes them in reverse order. WriteAutostartEntry wraps the value in a complete file,
 * and ReadAutostartEntry looks for the first Exec key of the entry group and hands its value to
 * ParseExec. The file is the only state, and its path is worked out anew for each operation.
 */
#include "platform/desktop/Autostart.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/folders/KnownFolders.h"

namespace platform::desktop {

namespace {

// A desktop file of ours is a few hundred bytes; a larger one is not read.
constexpr std::streamsize kMaxFileSize = 64 * 1024;

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool NeedsEscapeInQuotes(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

// The desktop file's string escapes (\s \n \t \r \\) undone.
bool UnescapeString(std::string_view value, std::string* out) {
  out->clear();
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (IsControlByte(static_cast<unsigned char>(c))) return false;
    if (c != '\\') {
      *out += c;
      continue;
    }
    // Steps on to the escape letter; a backslash that ends the value has none and is refused.
    if (++i == value.size()) return false;
    switch (value[i]) {
      case 's': *out += ' '; break;
      case 'n': *out += '\n'; break;
      case 't': *out += '\t'; break;
      case 'r': *out += '\r'; break;
      case '\\': *out += '\\'; break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

std::filesystem::path AutostartFile() { return ConfigHome() / "autostart" / "quorvale.desktop"; }

// The argument a$b becomes "a\$b" in the first pass and "a\\$b" in the second, so a literal
// backslash ends up as four. The quotes are written even around an empty argument, which keeps its
// place in the vector.
std::string FormatExec(const std::vector<std::string>& argv, ExecReader reader) {
  const bool fieldCodes = reader == ExecReader::kDesktopEntry;
  std::string command;
  for (const std::string& arg : argv) {
    if (!command.empty()) command += ' ';
    command += '"';
    for (const char c : arg) {
      if (NeedsEscapeInQuotes(c)) command += '\\';
      command += c;
      // A launcher would read a single '%' as the start of a field code.
      if (c == '%' && fieldCodes) command += '%';
    }
    command += '"';
  }
  // The file's own string layer: a backslash is written twice.
  std::string value;
  for (const char c : command) {
    value += c;
    if (c == '\\') value += '\\';
  }
  return value;
}

bool ParseExec(std::string_view value, std::vector<std::string>* argv) {
  argv->clear();
  std::string command;
  if (!UnescapeString(value, &command)) return false;
  std::vector<std::string> words;
  std::string word;
  // Tells an empty argument from mere blanks: a "" b gives three words, while a and b with two
  // blanks between them give two.
  bool inWord = false;
  bool quoted = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (IsControlByte(static_cast<unsigned char>(c))) return false;
    // Inside quotes a backslash may only precede one of the four escaped characters; outside them
    // it is taken literally.
    if (quoted && c == '\\') {
      if (i + 1 == command.size() || !NeedsEscapeInQuotes(command[i + 1])) return false;
      word += command[++i];
    } else if (c == '"') {
      // A quote does not end the word, so a"b c"d is the single argument ab cd.
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && c == ' ') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '%' && i + 1 < command.size() && command[i + 1] == '%') {
      // Only the doubled form is reduced; a field code such as %U stays in the word as written.
      word += '%';
      ++i;
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return false;
  if (inWord) words.push_back(std::move(word));
  // The first word is the program, so it may not be empty. Until this check has passed, `*argv`
  // stays empty.
  if (words.empty() || words.front().empty()) return false;
  *argv = std::move(words);
  return true;
}

files::FileResult WriteAutostartEntry(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return files::FileResult::Failure(EINVAL);
  for (const std::string& arg : argv) {
    for (const char c : arg) {
      // FormatExec does not escape control characters: a newline would end the Exec line and start
      // a new key, and ParseExec would refuse the value.
      if (IsControlByte(static_cast<unsigned char>(c))) return files::FileResult::Failure(EINVAL);
    }
  }
  const std::filesystem::path file = AutostartFile();
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return files::FileResult::Failure(error.value());
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Quorvale\n"
      "Comment=Plays the photo loops shared with you\n"
      "Exec=" + FormatExec(argv) + "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return files::WriteFile(file.string(), text, files::FileAccess::kShared,
                          files::ExistingFile::kReplace, files::Flush::kFileAndFolder);
}

bool ReadAutostartEntry(std::string* exec, std::vector<std::string>* argv) {
  exec->clear();
  argv->clear();
  std::ifstream in(AutostartFile(), std::ios::binary);
  if (!in) return false;
  std::string text(static_cast<size_t>(kMaxFileSize) + 1, '\0');
  // Asks for one byte more than the limit, which tells a file of exactly 64 KiB from a larger one.
  in.read(text.data(), kMaxFileSize + 1);
  if (in.gcount() > kMaxFileSize) return false;
  text.resize(static_cast<size_t>(in.gcount()));
  std::istringstream lines(text);
  std::string line;
  bool inEntry = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // Another group, such as a desktop action, can have its own Exec key, which must not be
      // taken for the entry's.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (key != "Exec") continue;
    size_t start = equals + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    *exec = line.substr(start);
    // The result is ignored on purpose: the key exists, so the raw value is returned with an empty
    // `*argv` when it does not parse.
    ParseExec(*exec, argv);
    return true;
  }
  return false;
}

files::FileResult RemoveAutostartEntry() {
  const std::filesystem::path file = AutostartFile();
  if (unlink(file.c_str()) != 0 && errno != ENOENT) return files::FileResult::Failure(errno);
  return files::FileResult();
}

}  // namespace platform::desktop

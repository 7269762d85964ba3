/*
 * Writes and reads registry values from command-line words or from a batch of lines. Both add
 * forms go through ParseOptions, which checks that the options are complete, and ParseAdd, which
 * turns them into an AddRequest; Write then stores the requests in one RegistryBatch. The parsers
 * return an empty string for success and otherwise the problem, which the caller prints. The exit
 * code is 0 on success, 2 when the command or batch input is rejected before the registry is
 * touched, and 1 when the registry refuses or a value cannot be printed.
 */
#include "tools/reg/RegTool.h"

#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>

#include "platform/registry/Registry.h"

namespace qvtools {
namespace {

constexpr char kRegUsage[] =
    "usage: qv-reg add   --hive HKCU|HKLM --key KEY --value NAME --type REG_SZ|REG_DWORD "
    "--data DATA\n"
    "       qv-reg query --hive HKCU|HKLM --key KEY --value NAME\n"
    "       qv-reg --batch FILE|-   (one add line per value: add --hive ... --data DATA)\n";

// Case does not matter, and both the short and the long name are accepted.
std::optional<HKEY> ParseHive(const std::string& name) {
  if (!strcasecmp(name.c_str(), "HKCU") || !strcasecmp(name.c_str(), "HKEY_CURRENT_USER"))
    return HKEY_CURRENT_USER;
  if (!strcasecmp(name.c_str(), "HKLM") || !strcasecmp(name.c_str(), "HKEY_LOCAL_MACHINE"))
    return HKEY_LOCAL_MACHINE;
  return std::nullopt;
}

std::optional<DWORD> ParseType(const std::string& name) {
  if (!strcasecmp(name.c_str(), "REG_SZ")) return REG_SZ;
  if (!strcasecmp(name.c_str(), "REG_DWORD")) return REG_DWORD;
  return std::nullopt;
}

// Decimal or 0x-prefixed hexadecimal, no sign, at most 32 bits.
std::optional<DWORD> ParseDword(const std::string& text) {
  size_t at = 0;
  int base = 10;
  // More than two characters are required, so a bare "0x" is read as decimal and refused at the
  // 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    at = 2;
  }
  // Only empty text gets here with no digits left; without this test it would count as 0.
  if (at == text.size()) return std::nullopt;
  uint64_t value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
    // Tested after each digit, so `value` is at most 32 bits before the next step and the 64-bit
    // product cannot wrap. For "4294967296" the first nine digits give 429496729, and the last
    // makes 429496729 * 10 + 6 = 4294967296, one above the limit.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<DWORD>(value);
}

int RegUsage(std::ostream& err, const std::string& problem) {
  err << "qv-reg: " << problem << "\n" << kRegUsage;
  return 2;
}

std::string StatusText(LSTATUS status) {
  switch (status) {
    case ERROR_FILE_NOT_FOUND:
      return "not found";
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_BADDB:
      return "the hive file is damaged";
    case ERROR_BAD_PATHNAME:
      return "not a key path";
    default:
      return "error " + std::to_string(status);
  }
}

// One value to write, checked and in the bytes the registry stores.
struct AddRequest {
  HKEY hive = nullptr;
  std::string key, value;
  DWORD type = REG_NONE;
  std::string bytes;
};

// The options of `command` (the words after it); an empty text when they are
// good, else what is wrong with them.
std::string ParseOptions(const std::string& command,
                         const std::vector<std::string>& words,
                         size_t first,
                         std::map<std::string, std::string>* options) {
  // Words are taken in pairs, so whatever follows an option name is its value, even if it begins
  // with "--".
  for (size_t i = first; i < words.size(); i += 2) {
    const std::string& name = words[i];
    const bool known = name == "--hive" || name == "--key" || name == "--value" ||
                       (command == "add" && (name == "--type" || name == "--data"));
    if (!known) return "unknown option \"" + name + "\"";
    if (i + 1 >= words.size()) return name + " needs a value";
    // emplace leaves an existing entry alone and reports false, which is how a repeated option is
    // noticed.
    if (!options->emplace(name, words[i + 1]).second) return name + " is given twice";
  }
  std::vector<std::string> needed{"--hive", "--key", "--value"};
  if (command == "add") needed.insert(needed.end(), {"--type", "--data"});
  for (const std::string& name : needed) {
    if (!options->count(name)) return name + " is missing";
  }
  // Checked here so that later code can dereference ParseHive's result without testing it. An
  // empty --value or --data passes; only the key must have text.
  if (!ParseHive((*options)["--hive"])) return "unknown hive \"" + (*options)["--hive"] + "\"";
  if ((*options)["--key"].empty()) return "the key is empty";
  return "";
}

// Needs options that ParseOptions accepted for "add": the hive is dereferenced unchecked, and
// operator[] would silently insert a missing option as empty text.
std::string ParseAdd(std::map<std::string, std::string>& options, AddRequest* request) {
  request->hive = *ParseHive(options["--hive"]);
  request->key = options["--key"];
  request->value = options["--value"];
  const std::optional<DWORD> type = ParseType(options["--type"]);
  if (!type) return "unknown type \"" + options["--type"] + "\"";
  request->type = *type;
  const std::string& data = options["--data"];
  if (*type == REG_DWORD) {
    const std::optional<DWORD> number = ParseDword(data);
    if (!number) return "REG_DWORD data \"" + data + "\" is not a 32-bit number";
    request->bytes.resize(sizeof(DWORD));
    // The number is stored in the machine's own byte order, and Query copies it back the same way.
    memcpy(request->bytes.data(), &*number, sizeof(DWORD));
  } else {
    request->bytes = data;
    // The terminating NUL is part of the stored data: "abc" becomes 4 bytes, and empty data
    // becomes 1.
    request->bytes.push_back('\0');
  }
  return "";
}

// Writes the values in one batch: all of them, or, when the registry refuses
// one, none. `where` names a value for a message ("" or "line N: ").
int Write(const std::vector<AddRequest>& requests,
          const std::vector<std::string>& where,
          std::ostream& err) {
  // Must be opened before the first key is touched. Each early return below leaves without Commit,
  // which is what keeps the values already set from being stored.
  platform::RegistryBatch batch;
  for (size_t i = 0; i < requests.size(); ++i) {
    const AddRequest& request = requests[i];
    HKEY handle = nullptr;
    // Creates the key when it does not exist yet, so adding a value needs no earlier step.
    LSTATUS status =
        RegCreateKeyEx(request.hive, request.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_SET_VALUE, nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS) {
      err << "qv-reg: " << where[i] << "cannot open the key \"" << request.key
          << "\": " << StatusText(status) << "\n";
      return 1;
    }
    status = RegSetValueEx(handle, request.value.c_str(), 0, request.type,
                           reinterpret_cast<const BYTE*>(request.bytes.data()),
                           static_cast<DWORD>(request.bytes.size()));
    // Closed before the status is looked at, so the handle is released on failure as well.
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS) {
      err << "qv-reg: " << where[i] << "cannot write \"" << request.value
          << "\": " << StatusText(status) << "\n";
      return 1;
    }
  }
  const LSTATUS status = batch.Commit();
  if (status != ERROR_SUCCESS) {
    err << "qv-reg: the values could not be committed: " << StatusText(status) << "\n";
    return 1;
  }
  return 0;
}

// A batch line's words: blanks part them; '...' is taken as it stands and
// "..." too but for \" and \\; elsewhere every character is itself, a
// backslash included, so a key path needs no doubling. Empty when the line
// is good, else what is wrong with it.
std::string SplitWords(const std::string& line, std::vector<std::string>* words) {
  size_t at = 0;
  while (true) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
      ++at;
    // Tested after the blanks are skipped, so blanks at the end of a line do not produce an empty
    // word.
    if (at == line.size()) return "";
    std::string word;
    // Quotes do not end a word, they only protect what is inside: 'My App'\Sub is the single word
    // My App\Sub. A pair of quotes with nothing between them still yields a word, an empty one,
    // which is how empty data is written.
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
      const char c = line[at++];
      if (c == '\'') {
        const size_t close = line.find('\'', at);
        if (close == std::string::npos) return "a ' is not closed";
        word.append(line, at, close - at);
        at = close + 1;
      } else if (c == '"') {
        while (true) {
          if (at == line.size()) return "a \" is not closed";
          const char d = line[at++];
          if (d == '"') break;
          if (d == '\\' && at < line.size() && (line[at] == '"' || line[at] == '\\')) {
            word += line[at++];
          } else {
            word += d;
          }
        }
      } else {
        word += c;
      }
    }
    words->push_back(std::move(word));
  }
}

// The first bad line ends the run with its number and nothing written, even if earlier lines were
// good. Standard input is used when `source` is "-".
int Batch(const std::string& source, std::ostream& err) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (source != "-") {
    file.open(source);
    if (!file) {
      err << "qv-reg: cannot read the batch \"" << source << "\": " << strerror(errno) << "\n";
      return 2;
    }
    in = &file;
  }
  // Every line is checked before the registry is opened.
  std::vector<AddRequest> requests;
  std::vector<std::string> where;
  std::string line;
  // Skipped lines are counted too, so the number in a message is the line's place in the input.
  for (size_t number = 1; std::getline(*in, line); ++number) {
    // getline removes only the '\n'; the '\r' of a CRLF line would otherwise end up in the last
    // word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string at = "line " + std::to_string(number) + ": ";
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::vector<std::string> words;
    std::string problem = SplitWords(line, &words);
    // words[0] exists because blank lines were skipped above and any other character starts a
    // word.
    if (problem.empty() && words[0] != "add") problem = "\"" + words[0] + "\" is not add";
    std::map<std::string, std::string> options;
    if (problem.empty()) problem = ParseOptions("add", words, 1, &options);
    AddRequest request;
    if (problem.empty()) problem = ParseAdd(options, &request);
    if (!problem.empty()) {
      err << "qv-reg: " << at << problem << "\n";
      return 2;
    }
    requests.push_back(std::move(request));
    where.push_back(at);
  }
  // The loop ends alike on end of input and on a read error. Without this test a batch cut short
  // by an error would be written as if it were complete.
  if (in->bad()) {
    err << "qv-reg: cannot read the batch \"" << source << "\"\n";
    return 2;
  }
  return Write(requests, where, err);
}

// Reads in two steps: the first RegQueryValueEx gets the type and size, the second fills a buffer
// of that size. The handle is closed before either outcome is reported.
int Query(HKEY hive,
          const std::string& key,
          const std::string& value,
          std::ostream& out,
          std::ostream& err) {
  HKEY handle = nullptr;
  LSTATUS status = RegOpenKeyEx(hive, key.c_str(), 0, KEY_QUERY_VALUE, &handle);
  if (status != ERROR_SUCCESS) {
    err << "qv-reg: the key \"" << key << "\": " << StatusText(status) << "\n";
    return 1;
  }
  DWORD type = REG_NONE;
  DWORD size = 0;
  status = RegQueryValueEx(handle, value.c_str(), nullptr, &type, nullptr, &size);
  std::string bytes(size, '\0');
  // A value with no data needs no second call; `bytes` then stays empty, and a string type prints
  // an empty line.
  if (status == ERROR_SUCCESS && size) {
    status = RegQueryValueEx(handle, value.c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(bytes.data()), &size);
    bytes.resize(size);
  }
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) {
    err << "qv-reg: \"" << value << "\" in \"" << key << "\": " << StatusText(status) << "\n";
    return 1;
  }
  // The size is compared as well, since memcpy reads four bytes. A REG_DWORD of another length
  // falls through to the final message.
  if (type == REG_DWORD && bytes.size() == sizeof(DWORD)) {
    DWORD number;
    memcpy(&number, bytes.data(), sizeof number);
    out << number << "\n";
    return 0;
  }
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Prints up to the first NUL. If there is none, find gives npos and substr takes the whole
    // text.
    const size_t end = bytes.find('\0');
    out << bytes.substr(0, end) << "\n";
    return 0;
  }
  err << "qv-reg: \"" << value << "\" holds a value of type " << type
      << ", which qv-reg does not print\n";
  return 1;
}

}  // namespace

int RunRegTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return RegUsage(err, "no command");
  const std::string& command = args[0];
  // Handled before the option parsing because --batch takes a bare file name, not option pairs.
  if (command == "--batch") {
    if (args.size() != 2) return RegUsage(err, "--batch takes one file (- for the input)");
    return Batch(args[1], err);
  }
  if (command != "add" && command != "query")
    return RegUsage(err, "unknown command \"" + command + "\"");
  std::map<std::string, std::string> options;
  const std::string problem = ParseOptions(command, args, 1, &options);
  if (!problem.empty()) return RegUsage(err, problem);
  // The dereference relies on ParseOptions having accepted the hive just above.
  if (command == "query")
    return Query(*ParseHive(options["--hive"]), options["--key"], options["--value"], out, err);
  AddRequest request;
  const std::string bad = ParseAdd(options, &request);
  if (!bad.empty()) return RegUsage(err, bad);
  // A single add is a batch of one. Its empty `where` leaves the line prefix out of messages.
  return Write({request}, {""}, err);
}

}  // namespace qvtools

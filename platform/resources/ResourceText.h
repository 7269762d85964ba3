#pragma once
// The line and token rules shared by the text resources (dialogs, menus,
// accelerators): `#` comments, quoted strings with the string table's
// escapes, decimal or 0x numbers and `|`-joined style expressions.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/resources/Resources.h"

namespace platform {

// Where a text resource is wrong: the file, its 1-based line and what is
// wrong there.
struct ResourceParseError {
  std::string file;
  int line = 0;
  std::string message;

  std::string ToString() const;  // "<file>:<line>: <message>"
};

namespace resource_text {

// Expands the string table's escapes (\n \r \t \\ \"); false on any other.
bool Unescape(std::string_view text, std::string* out);

struct Token {
  enum class Kind { kWord, kString, kBar };
  Kind kind = Kind::kWord;
  std::string text;  // strings unescaped
};

// One source line cut into tokens, with its number and indentation.
struct Line {
  int number = 0;
  int indent = 0;
  std::vector<Token> tokens;
};

// Splits text into its non-empty lines. On a lexical error fills error and
// returns false.
bool SplitLines(std::string_view text,
                std::string_view file,
                std::vector<Line>* lines,
                ResourceParseError* error);

// The id on the first line, "<keyword> <id>" with an id of 1-65535, of a
// menu or accelerator file; nullopt with *error filled otherwise.
std::optional<uint32_t> ParseHeaderLine(const std::vector<Line>& lines,
                                        std::string_view keyword,
                                        std::string_view file,
                                        ResourceParseError* error);

// A decimal or 0x number, optionally negative, that fits in int32.
std::optional<int64_t> ParseNumber(std::string_view word);

// The value of a Win32 style name (WS_, WS_EX_, DS_, BS_, ES_, SS_, LBS_,
// CBS_, LVS_, TBS_, UDS_, PBS_, SBS_, TTS_, TVS_, HDS_, TCS_).
std::optional<uint32_t> StyleValue(std::string_view name);

// Applies the expression in tokens[*pos..] to *style: names and numbers
// joined with `|` set bits, `NOT x` clears them. Stops before `stop_word`
// or the end; sets *message on error.
bool ApplyStyleExpression(const std::vector<Token>& tokens,
                          size_t* pos,
                          std::string_view stop_word,
                          uint32_t* style,
                          std::string* message);

// "dialogs/<id>.dlg", "menus/<id>.menu", "accelerators/<id>.acc".
std::string FileName(std::string_view type, uint32_t id);

}  // namespace resource_text
}  // namespace platform

namespace platform::resource_text {

// The parsed form of embedded resource (type, id), parsed on first use and
// kept for the life of the process, failures included. Null with
// ERROR_RESOURCE_NAME_NOT_FOUND when there is no such resource, with
// ERROR_INVALID_DATA when it does not parse; then `*why`, when given, is
// the parser's "<file>:<line>: <message>".
template <typename T, typename Parse>
const T* LoadCached(std::string_view type, uint32_t id, Parse parse, std::string* why) {
  struct Entry {
    std::unique_ptr<T> parsed;
    std::string why;
  };
  static std::mutex mutex;
  static std::map<uint32_t, Entry> cache;
  std::lock_guard lock(mutex);
  auto it = cache.find(id);
  if (it == cache.end()) {
    std::span<const uint8_t> bytes = FindResource(type, id);
    if (bytes.empty()) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string file = FileName(type, id);
    ResourceParseError error;
    std::optional<T> parsed = parse(text, file, &error);
    Entry entry;
    if (!parsed) {
      entry.why = error.ToString();
    } else if (parsed->id != id) {
      entry.why =
          file + ":1: the id is " + std::to_string(parsed->id) + ", not " + std::to_string(id);
    } else {
      entry.parsed = std::make_unique<T>(std::move(*parsed));
    }
    it = cache.emplace(id, std::move(entry)).first;
  }
  if (!it->second.parsed) {
    if (why) *why = it->second.why;
    SetLastError(ERROR_INVALID_DATA);
  }
  return it->second.parsed.get();
}

}  // namespace platform::resource_text

/*
 * Turns messages into length-prefixed frames and decodes them again from a byte stream that may
 * arrive cut anywhere. Bytes collect in the reader's buffer, and Next takes one frame at a time
 * from its front, splits the payload at tabs and checks it against a static table that gives each
 * verb its direction and the form of its fields. That table is consulted only when decoding. The
 * first failure is stored as an error, and from then on Next yields nothing.
 */
#include "platform/webview/WebViewProtocol.h"

#include <array>
#include <charconv>
#include <cstring>

#include "platform/text/Utf8.h"

namespace platform::webview {
namespace {

enum class Field {
  kUrl,       // non-empty
  kText,      // may be empty
  kId,        // 1 .. 2^31-1
  kCoord,     // -32768 .. 32767
  kSize,      // 0 .. 32767
  kFlag,      // 0 or 1
  kDecision,  // use or ignore
  kCode,      // any 32-bit integer
  kFrame,     // main or sub
  kSide,      // next or prev
};

struct Verb {
  const char* name;
  Direction direction;
  std::vector<Field> fields;
};

const std::vector<Verb>& Verbs() {
  using enum Field;
  static const std::vector<Verb> verbs = {
      {"navigate", Direction::kToHelper, {kUrl}},
      {"decide", Direction::kToHelper, {kId, kDecision}},
      {"bounds", Direction::kToHelper, {kCoord, kCoord, kSize, kSize}},
      {"show", Direction::kToHelper, {kFlag}},
      {"stop", Direction::kToHelper, {}},
      {"focus", Direction::kToHelper, {kFlag}},
      {"ready", Direction::kFromHelper, {}},
      {"before", Direction::kFromHelper, {kId, kUrl, kFrame, kFlag}},
      {"new-window", Direction::kFromHelper, {kUrl}},
      {"committed", Direction::kFromHelper, {kUrl}},
      {"loaded", Direction::kFromHelper, {kUrl}},
      {"failed", Direction::kFromHelper, {kUrl, kCode, kText}},
      {"title", Direction::kFromHelper, {kText}},
      {"history", Direction::kFromHelper, {kFlag, kFlag}},
      {"focus-in", Direction::kFromHelper, {}},
      {"focus-out", Direction::kFromHelper, {kSide}},
  };
  return verbs;
}

// Length of the UTF-8 sequence starting at text[i], 0 when invalid.
size_t Utf8Length(std::string_view text, size_t i) {
  const Utf8Step step = DecodeUtf8At(text, i);
  return step.valid ? step.length : 0;
}

// Tab and newline count as controls here, which keeps the field separator and the frame end out of
// the fields. Bytes from 0x80 up are left to the UTF-8 check.
bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// Valid UTF-8 without control characters.
bool IsCleanText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (IsControl(static_cast<unsigned char>(text[i]))) return false;
    size_t length = Utf8Length(text, i);
    // An invalid sequence has length 0, which would keep i where it is for ever, so it has to end
    // the loop.
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool FieldValid(Field kind, const std::string& field) {
  switch (kind) {
    case Field::kUrl:
      return !field.empty() && IsCleanText(field);
    case Field::kText:
      return IsCleanText(field);
    case Field::kId:
      return ParseNumber(field, 1, 0x7FFFFFFF).has_value();
    case Field::kCoord:
      return ParseNumber(field, -32768, 32767).has_value();
    case Field::kSize:
      return ParseNumber(field, 0, 32767).has_value();
    case Field::kFlag:
      return field == "0" || field == "1";
    case Field::kDecision:
      return field == "use" || field == "ignore";
    case Field::kCode:
      return ParseNumber(field, INT32_MIN, INT32_MAX).has_value();
    case Field::kFrame:
      return field == "main" || field == "sub";
    case Field::kSide:
      return field == "next" || field == "prev";
  }
  return false;
}

// Keeps empty parts: "loaded\t" gives "loaded" and "", and an empty payload gives one empty
// string, so the result has at least one element.
std::vector<std::string> Split(std::string_view payload) {
  std::vector<std::string> parts;
  size_t begin = 0;
  while (true) {
    size_t tab = payload.find('\t', begin);
    parts.emplace_back(payload.substr(begin, tab == std::string_view::npos ? tab : tab - begin));
    if (tab == std::string_view::npos) break;
    begin = tab + 1;
  }
  return parts;
}

}  // namespace

std::optional<int64_t> ParseNumber(std::string_view field, int64_t min, int64_t max) {
  // Eleven characters is the length of "-2147483648", the longest 32-bit value.
  if (field.empty() || field.size() > 11) return std::nullopt;
  // No sign but '-', no leading zeros but "0" itself, as the encoder writes.
  size_t digits = field[0] == '-' ? 1 : 0;
  // "05" is refused because a digit follows its leading zero, while "0" passes. A lone "-" has no
  // digits at all.
  if (digits == field.size() || (field[digits] == '0' && field.size() > digits + 1)) {
    return std::nullopt;
  }
  // "-0" has no digit after its zero, so it passes the test above.
  if (field == "-0") return std::nullopt;
  int64_t value = 0;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // from_chars stops at the first character it can't use, so "1.0" would parse as 1 if the end
  // weren't compared.
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

// Each bad byte is replaced by one character and decoding resumes at the next byte, so "\xC3("
// becomes "?(" and the result is never longer than the input.
std::string CleanText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsControl(c)) {
      out += ' ';
      ++i;
      continue;
    }
    size_t length = Utf8Length(text, i);
    if (length == 0) {
      out += '?';
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::optional<std::string> Encode(const Message& message) {
  std::string payload = message.verb;
  for (const auto& field : message.fields) {
    // Refused rather than altered; a caller with free text runs it through CleanText first.
    if (!IsCleanText(field)) return std::nullopt;
    payload += '\t';
    payload += field;
  }
  if (payload.size() > kMaxPayload) return std::nullopt;
  // The length counts neither itself, the colon nor the newline: "focus" with the field "1" gives
  // "7:focus\t1\n".
  return std::to_string(payload.size()) + ":" + payload + "\n";
}

// The reason must not be empty, because broken() tests the error text itself.
std::optional<Message> FrameReader::Fail(std::string why) {
  error_ = std::move(why);
  buffer_.clear();
  start_ = 0;
  return std::nullopt;
}

std::optional<Message> FrameReader::Next() {
  if (broken()) return std::nullopt;
  std::string_view rest(buffer_);
  rest.remove_prefix(start_);
  size_t colon = rest.find(':');
  size_t digits = colon == std::string_view::npos ? rest.size() : colon;
  // Byte by byte, so that where the pipe cut the stream never changes the
  // verdict.
  for (size_t i = 0; i < digits; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return Fail("frame length is not a number");
    // A seventh digit fails at once, without waiting for a colon that may never come.
    if (i == 6) return Fail("frame length is too long");
  }
  if (colon == std::string_view::npos) return std::nullopt;
  auto length = ParseNumber(rest.substr(0, colon), 1, kMaxPayload);
  if (!length) return Fail("frame length is out of range");
  size_t end = colon + 1 + static_cast<size_t>(*length);
  // The index end is that of the newline, so end + 1 bytes are needed. For "5:ready\n" end is 7,
  // and seven bytes are not enough.
  if (rest.size() <= end) return std::nullopt;
  if (rest[end] != '\n') return Fail("frame does not end with a newline");
  // The parts are copies, which they must be: rest points into the buffer that may be erased
  // below.
  std::vector<std::string> parts = Split(rest.substr(colon + 1, static_cast<size_t>(*length)));
  start_ += end + 1;
  // Consumed bytes are erased only when nothing else is left or when more than 4096 have piled up,
  // so many small frames don't each shift the remainder.
  if (start_ == buffer_.size() || start_ > 4096) {
    buffer_.erase(0, start_);
    start_ = 0;
  }

  const Verb* verb = nullptr;
  for (const auto& candidate : Verbs()) {
    if (parts[0] == candidate.name && candidate.direction == direction_) verb = &candidate;
  }
  // The verb came from the stream and may be long, so it is cut to 40 bytes and cleaned. A
  // character split by the cut shows as '?'.
  if (!verb) return Fail("unknown message \"" + CleanText(parts[0].substr(0, 40)) + "\"");
  if (parts.size() - 1 != verb->fields.size()) {
    return Fail(std::string("wrong number of fields in \"") + verb->name + "\"");
  }
  for (size_t i = 0; i < verb->fields.size(); ++i) {
    if (!FieldValid(verb->fields[i], parts[i + 1])) {
      return Fail(std::string("bad field ") + std::to_string(i + 1) + " in \"" + verb->name + "\"");
    }
  }
  Message message;
  message.verb = std::move(parts[0]);
  message.fields.assign(std::make_move_iterator(parts.begin() + 1),
                        std::make_move_iterator(parts.end()));
  return message;
}

}  // namespace platform::webview

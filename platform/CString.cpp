/*
 * Carries out the string operations on one std::string, s_, counting positions in bytes. Searches
 * answer -1 for nothing found, while cutting and inserting pull positions into range. The
 * formatting methods share StringFormatV, and the trims of both ends are built from the one-sided
 * ones.
 */
#include "platform/CString.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/resources/Resources.h"

// Formats into a small buffer and goes to the heap only when the text is too long: 255 characters
// fit beside the terminator, 256 need a second pass into 257 bytes. A null format or a formatting
// error gives an empty string.
std::string StringFormatV(const char* format, va_list args) {
  if (!format) return std::string();
  va_list copy;
  // vsnprintf uses up the list it is given, so the first pass takes a copy and leaves args for the
  // second.
  va_copy(copy, args);
  char small[256];
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::vector<char> big(static_cast<size_t>(n) + 1);
  vsnprintf(big.data(), big.size(), format, args);
  return std::string(big.data(), n);
}

std::string StringFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = StringFormatV(format, args);
  va_end(args);
  return result;
}

void CString::FormatV(const char* format, va_list args) { s_ = StringFormatV(format, args); }

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The result is complete before s_ changes, so an argument may point into this same string.
  s_ = StringFormatV(format, args);
  va_end(args);
}

void CString::AppendFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  s_ += StringFormatV(format, args);
  va_end(args);
}

// An unknown id empties the string as well as returning false; the old text is not kept.
bool CString::LoadString(unsigned id) {
  const std::string* text = platform::FindString(id);
  s_ = text ? *text : std::string();
  return text != nullptr;
}

int CString::Compare(const char* other) const { return strcmp(s_.c_str(), other ? other : ""); }

int CString::CompareNoCase(const char* other) const {
  return strcasecmp(s_.c_str(), other ? other : "");
}

// Turns npos into the -1 that callers of the search methods test for.
static int Pos(size_t p) { return p == std::string::npos ? -1 : static_cast<int>(p); }

int CString::Find(char c, int start) const {
  if (start < 0 || start > GetLength()) return -1;
  return Pos(s_.find(c, start));
}

int CString::Find(const char* sub, int start) const {
  // A start equal to the length is allowed: an empty sub is then found at the end, so in "abc"
  // from 3 the answer is 3.
  if (!sub || start < 0 || start > GetLength()) return -1;
  return Pos(s_.find(sub, start));
}

int CString::ReverseFind(char c) const { return Pos(s_.rfind(c)); }

int CString::FindOneOf(const char* chars) const {
  return chars ? Pos(s_.find_first_of(chars)) : -1;
}

CString CString::Left(int count) const {
  count = std::clamp(count, 0, GetLength());
  return CString(s_.substr(0, count));
}

CString CString::Right(int count) const {
  count = std::clamp(count, 0, GetLength());
  return CString(s_.substr(s_.size() - count));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  // The start is clamped first, which keeps the upper limit for count from going below zero.
  // Mid(3, 10) of "hello" gets count 2 and gives "lo".
  first = std::clamp(first, 0, GetLength());
  count = std::clamp(count, 0, GetLength() - first);
  return CString(s_.substr(first, count));
}

CString CString::SpanIncluding(const char* chars) const {
  // When every character belongs to the set, n is npos and substr returns the whole string. A null
  // set gives an empty result.
  size_t n = s_.find_first_not_of(chars ? chars : "");
  return CString(s_.substr(0, n));
}

CString CString::SpanExcluding(const char* chars) const {
  size_t n = s_.find_first_of(chars ? chars : "");
  return CString(s_.substr(0, n));
}

// Skips leading delimiters, so no empty token is returned between two of them. With "a,,b" and a
// comma, the calls give "a" with start 2, then "b" with start 5, then an empty string with start
// -1, which is the sign to stop.
CString CString::Tokenize(const char* delimiters, int& start) const {
  if (start < 0 || start >= GetLength()) {
    start = -1;
    return CString();
  }
  std::string_view delims(delimiters ? delimiters : "");
  size_t begin = s_.find_first_not_of(delims, start);
  if (begin == std::string::npos) {
    start = -1;
    return CString();
  }
  size_t end = s_.find_first_of(delims, begin);
  if (end == std::string::npos) end = s_.size();
  start = static_cast<int>(std::min(end + 1, s_.size() + 1));
  return CString(s_.substr(begin, end - begin));
}

CString& CString::MakeLower() {
  // The cast matters: tolower is undefined for negative values, which bytes above 127 have where
  // char is signed.
  for (char& c : s_) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return *this;
}

CString& CString::MakeUpper() {
  for (char& c : s_) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(s_.begin(), s_.end());
  return *this;
}

static bool IsSpace(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

CString& CString::TrimLeft() {
  s_.erase(s_.begin(), std::find_if_not(s_.begin(), s_.end(), IsSpace));
  return *this;
}

CString& CString::TrimRight() {
  // base() turns the reverse position into the one just after the last character kept. If all is
  // space, that is the beginning and everything goes.
  s_.erase(std::find_if_not(s_.rbegin(), s_.rend(), IsSpace).base(), s_.end());
  return *this;
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }

CString& CString::TrimLeft(const char* chars) {
  // With nothing to keep the search gives npos, and min turns that into the full length, so the
  // string is emptied.
  s_.erase(0, std::min(s_.find_first_not_of(chars ? chars : ""), s_.size()));
  return *this;
}

CString& CString::TrimRight(const char* chars) {
  size_t last = s_.find_last_not_of(chars ? chars : "");
  s_.erase(last == std::string::npos ? 0 : last + 1);
  return *this;
}

CString& CString::Trim(const char* chars) { return TrimRight(chars).TrimLeft(chars); }

CString& CString::TrimLeft(char c) {
  // Makes a one-character set; a zero character makes an empty set, which trims nothing.
  char chars[2] = {c, 0};
  return TrimLeft(chars);
}

CString& CString::TrimRight(char c) {
  char chars[2] = {c, 0};
  return TrimRight(chars);
}

int CString::Replace(const char* old_text, const char* new_text) {
  // An empty pattern would match at every position, so it is refused as zero replacements.
  if (!old_text || !*old_text) return 0;
  std::string_view from(old_text), to(new_text ? new_text : "");
  int count = 0;
  // The search goes on after the inserted text, so a replacement that contains the pattern is not
  // replaced again: "a" to "aa" in "aa" gives "aaaa" and a count of 2.
  for (size_t pos = s_.find(from); pos != std::string::npos; pos = s_.find(from, pos + to.size())) {
    s_.replace(pos, from.size(), to);
    ++count;
  }
  return count;
}

int CString::Replace(char old_char, char new_char) {
  int count = 0;
  for (char& c : s_) {
    if (c == old_char) {
      c = new_char;
      ++count;
    }
  }
  return count;
}

int CString::Remove(char c) {
  size_t before = s_.size();
  s_.erase(std::remove(s_.begin(), s_.end(), c), s_.end());
  return static_cast<int>(before - s_.size());
}

int CString::Insert(int index, const char* text) {
  // A negative index inserts at the front and one past the end appends; the return value is the
  // new length.
  index = std::clamp(index, 0, GetLength());
  s_.insert(index, text ? text : "");
  return GetLength();
}

int CString::Insert(int index, char c) {
  index = std::clamp(index, 0, GetLength());
  s_.insert(s_.begin() + index, c);
  return GetLength();
}

int CString::Delete(int index, int count) {
  // Unlike Insert, an index out of range changes nothing. A count that runs past the end removes
  // just what is there.
  if (index >= 0 && index < GetLength() && count > 0) s_.erase(index, count);
  return GetLength();
}

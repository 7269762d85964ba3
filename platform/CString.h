/*
 * Wraps one std::string behind an interface of int positions and char pointers. The constructors,
 * assignments, concatenations and equality test written inline here take a null char pointer as
 * empty text, so callers need no check of their own before them. The text may hold NUL bytes,
 * which count in the length but end the text for code that reads it through the char pointer.
 */
#pragma once
// The window layer's text type: an 8-bit (UTF-8 here) string with value
// semantics and the familiar operations. Positions are byte offsets; -1 means
// "not found".
#include <cstdarg>
#include <string>
#include <string_view>

class CString {
 public:
  CString() = default;
  CString(const char* text) : s_(text ? text : "") {}
  // Copies exactly length bytes, NULs included, so text need not be terminated. A null text gives
  // the empty string whatever the length.
  CString(const char* text, int length) : s_(text ? std::string(text, length) : std::string()) {}
  CString(std::string text) : s_(std::move(text)) {}
  CString(std::string_view text) : s_(text) {}
  // A zero or negative repeat gives the empty text; without the clamp a negative count would turn
  // into a huge unsigned size.
  CString(char c, int repeat = 1) : s_(repeat > 0 ? repeat : 0, c) {}

  // Counts bytes, not characters: a two-byte UTF-8 letter such as é adds 2.
  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  // The index is not checked. It may equal the length, where it reads the terminating NUL, but
  // must not be negative or larger.
  char GetAt(int index) const { return s_[index]; }
  void SetAt(int index, char c) { s_[index] = c; }
  char operator[](int index) const { return s_[index]; }

  // The pointer stays valid only until the text is changed or destroyed. Variadic arguments do not
  // trigger this conversion, so pass GetString() to Format and its like.
  operator const char*() const { return s_.c_str(); }
  const char* GetString() const { return s_.c_str(); }
  const std::string& str() const { return s_; }
  std::string& str() { return s_; }

  CString& operator=(const char* text) { s_ = text ? text : ""; return *this; }
  CString& operator=(const std::string& text) { s_ = text; return *this; }
  CString& operator+=(const CString& other) { s_ += other.s_; return *this; }
  CString& operator+=(const char* text) { if (text) s_ += text; return *this; }
  CString& operator+=(char c) { s_ += c; return *this; }
  void Append(const char* text) { *this += text; }
  void AppendChar(char c) { s_ += c; }

  // printf-style; a null format gives the empty text.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* format, va_list args);

  // Loads a text of the program's string table; false (and empty) when absent.
  bool LoadString(unsigned id);

  int Compare(const char* other) const;
  int CompareNoCase(const char* other) const;

  int Find(char c, int start = 0) const;
  int Find(const char* sub, int start = 0) const;
  int ReverseFind(char c) const;
  int FindOneOf(const char* chars) const;

  // The functions from here to SpanExcluding are const and return new text, so ignoring the result
  // has no effect.
  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString SpanIncluding(const char* chars) const;
  CString SpanExcluding(const char* chars) const;
  CString Tokenize(const char* delimiters, int& start) const;

  CString& MakeLower();
  CString& MakeUpper();
  CString& MakeReverse();
  CString& Trim();
  CString& TrimLeft();
  CString& TrimRight();
  CString& Trim(const char* chars);
  CString& TrimLeft(const char* chars);
  CString& TrimRight(const char* chars);
  CString& TrimLeft(char c);
  CString& TrimRight(char c);
  int Replace(const char* old_text, const char* new_text);
  int Replace(char old_char, char new_char);
  int Remove(char c);
  int Insert(int index, const char* text);
  int Insert(int index, char c);
  int Delete(int index, int count = 1);

  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
  friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.s_); }
  friend CString operator+(const CString& a, char b) { return CString(a.s_ + b); }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  // A null b equals the empty text. Since b ends at its first NUL, a text with an inner NUL never
  // matches here.
  friend bool operator==(const CString& a, const char* b) { return a.s_ == (b ? b : ""); }
  // Orders by unsigned byte value, which for UTF-8 is code point order and ignores locale.
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

 private:
  std::string s_;
};

// printf into a std::string; the shared formatter of the layers below windows.
std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StringFormatV(const char* format, va_list args);

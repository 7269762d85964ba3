#pragma once
// Every failure of the SQLite access layer: the SQLite result code (or 0 for
// the layer's own errors) and a fixed English text. Thrown by value and
// caught by reference; it has no base class.
#include <string>

class SQLException {
 public:
  // Code 0 with the given text.
  explicit SQLException(const std::string& message);
  explicit SQLException(const char* message);
  // The text of the code from the layer's message table.
  explicit SQLException(int code);
  // A code with a text of the caller's (used where the table's text would
  // not tell the user what went wrong).
  SQLException(int code, const std::string& message);

  int getErrorCode() const { return code_; }
  std::string getMessage() const { return message_; }
  // One line "SQLException: %d - %s" at error level, cut to 1024 characters
  // and handed to the logger as plain text.
  void log() const;

  // "SQL error or missing database" for 1 ... "Authorization denied" for 23;
  // "Unknown database error" for any other code.
  static const char* MessageForCode(int code);

 private:
  std::string message_;
  int code_ = 0;
};

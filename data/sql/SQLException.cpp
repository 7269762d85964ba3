/*
 * Gives SQLite result codes their fixed texts and writes an exception to the error log.
 * Constructors without a code argument leave it at 0.
 */
#include "data/sql/SQLException.h"

#include <cstdio>

#include "foundation/log/Logger.h"

namespace {

// The position is the code: 5 picks "The database file is locked". Slot 0 just keeps the numbering
// aligned, and the range check in MessageForCode() has to match the length of the table.
const char* const kMessages[] = {
    nullptr,
    "SQL error or missing database",
    "An internal logic error in the database",
    "Access permission denied",
    "Callback routine requested an abort",
    "The database file is locked",
    "A table in the database is locked",
    "A memory allocation failed in the database",
    "Attempt to write a readonly database",
    "Operation terminated by a database interrupt",
    "Some kind of disk I/O error occurred",
    "The database disk image is malformed",
    "Table or record not found",
    "Insertion failed because database is full",
    "Unable to open the database file",
    "Database lock protocol error",
    "Database table is empty",
    "The database schema changed",
    "Too much data for one row of a table",
    "Abort due to contraint violation",
    "Data type mismatch",
    "Library used incorrectly",
    "Uses OS features not supported on host",
    "Authorization denied",
};

}  // namespace

const char* SQLException::MessageForCode(int code) {
  if (code >= 1 && code <= 23) return kMessages[code];
  return "Unknown database error";
}

SQLException::SQLException(const std::string& message) : message_(message) {}

// Building a std::string from a null pointer is undefined, so null becomes an empty text.
SQLException::SQLException(const char* message) : message_(message ? message : "") {}

SQLException::SQLException(int code) : message_(MessageForCode(code)), code_(code) {}

SQLException::SQLException(int code, const std::string& message) : message_(message), code_(code) {}

void SQLException::log() const {
  char line[1024];
  // At most 1023 characters fit before the terminator. With a one-digit code the prefix takes 18,
  // which leaves 1005 for the message.
  std::snprintf(line, sizeof line, "SQLException: %d - %s", code_, message_.c_str());
  GetLogger()->Error("%s", line);
}

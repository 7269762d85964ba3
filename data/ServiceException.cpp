/*
 * Builds, prints and logs the exception that carries a code and a text to callers of the data
 * layer, and turns an SQLException into one with its error code unchanged, so that
 * IsLocalStorageFailure can still pick out SQLite's storage failures.
 */
#include "data/ServiceException.h"

#include <sqlite3.h>

#include <cstdio>

#include "data/sql/SQLException.h"
#include "foundation/log/Logger.h"
#include "platform/resources/Resources.h"

CServiceException::CServiceException(int code, UINT string_id)
    : code_(code), message_(platform::LoadString(string_id)) {}

void CServiceException::Print(std::ostream& out) const {
  out << "ServiceException:\n";
  out << "\tError Code: " << code_ << "\n";
  out << "\tError Msg : " << message_ << "\n";
}

void CServiceException::Log() const {
  char line[1024];
  std::snprintf(line, sizeof line, "ServiceException: %d - %s", code_, message_.c_str());
  // The text goes in as an argument, so a percent sign in it is not read as a format.
  GetLogger()->Error("%s", line);
}

bool IsLocalStorageFailure(int code) {
  switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
      return true;
    default:
      return false;
  }
}

void ThrowServiceException(const SQLException& e) {
  e.log();
  throw CServiceException(e.getErrorCode(), e.getMessage());
}

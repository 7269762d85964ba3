/*
 * Looks an error number up in a fixed table of Win32 messages and, when the table has no entry,
 * asks the platform's Internet error texts. The caller's string is assigned only after a message
 * has been found, so a failed lookup cannot overwrite it.
 */
#include "foundation/SystemErrorText.h"

#include <string>

#include "platform/Win32Errors.h"
#include "platform/inet/InternetErrors.h"

namespace {

// Null means that the number is not in this table and tells the caller to go on to the Internet
// texts. The messages are string literals, so the pointer needs no freeing.
const char* GeneralErrorText(LONG code) {
  switch (code) {
    case ERROR_SUCCESS:
      return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND:
      return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND:
      return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED:
      return "Access is denied.";
    case ERROR_INVALID_HANDLE:
      return "The handle is invalid.";
    case ERROR_INVALID_DATA:
      return "The data is invalid.";
    case ERROR_NOT_SUPPORTED:
      return "The request is not supported.";
    case ERROR_FILE_EXISTS:
      return "The file exists.";
    case ERROR_DISK_FULL:
      return "There is not enough space on the disk.";
    case ERROR_ALREADY_EXISTS:
      return "Cannot create a file when that file already exists.";
    case ERROR_FILENAME_EXCED_RANGE:
      return "The filename or extension is too long.";
    case ERROR_NO_MORE_ITEMS:
      return "No more data is available.";
    case ERROR_INVALID_WINDOW_HANDLE:
      return "Invalid window handle.";
    case ERROR_RESOURCE_NAME_NOT_FOUND:
      return "The specified resource name cannot be found in the image file.";
    case 1722:
      return "The RPC server is unavailable.";
    default:
      return nullptr;
  }
}

}  // namespace

bool GetSystemErrorText(DWORD code, CString& text) {
  if (const char* general = GeneralErrorText(static_cast<LONG>(code))) {
    text = general;
    return true;
  }
  // An empty string here means that neither source knows the number.
  std::string internet = platform::InternetErrorText(code);
  if (internet.empty()) return false;
  text = internet;
  return true;
}

/*
 * Prints transport failures and builds them from the thread's last error.
 */
#include "webservice/http/CHttpException.h"

#include "platform/Win32Errors.h"
#include "platform/inet/InternetErrors.h"

CHttpException::~CHttpException() = default;

std::ostream& CHttpException::Print(std::ostream& out) const {
  out << "Http Exception:\n";
  out << "\tException Code: " << GetCode() << "\n";
  out << "\tOS Error Code: " << GetOSErrorCode() << "\n";
  out << "\tOS Error Msg: " << GetOSErrorMessage() << "\n";
  return out;
}

CWin32HttpException CWin32HttpException::FromLastError(int code) {
  // Read first, since later calls, the text lookup included, could replace the thread's last
  // error.
  const DWORD error = GetLastError();
  return CWin32HttpException(code, error, platform::InternetErrorText(error));
}

#pragma once
// Transport failures of the HTTP layer. CHttpException is the abstract type
// callers catch; CWin32HttpException carries the layer's code (14001 to
// 14010), the system error number left by the failing call and its text.
#include <ostream>
#include <string>

#include "platform/types.h"

namespace HttpError {
constexpr int kSessionOpen = 14001;    // opening the session or setting a time-out
constexpr int kConnect = 14002;        // connecting the session to the host
constexpr int kBadVerb = 14003;        // verb code not 0 to 4
constexpr int kBadVersion = 14004;     // version code not 0 or 1
constexpr int kOpenRequest = 14005;    // opening the request on the connection
constexpr int kSend = 14006;           // sending (a refused certificate included)
constexpr int kStatusCode = 14007;     // the answer's status code
constexpr int kHeader = 14008;         // the status text or a named header
constexpr int kContentLength = 14009;  // Content-Length present but unusable
constexpr int kRead = 14010;           // reading body bytes
}  // namespace HttpError

class CHttpException {
 public:
  virtual ~CHttpException();
  virtual int GetCode() const = 0;
  virtual DWORD GetOSErrorCode() const = 0;
  virtual std::string GetOSErrorMessage() const = 0;
  // "Http Exception:", "\tException Code: <code>", "\tOS Error Code: <n>",
  // "\tOS Error Msg: <text>", each followed by a line end.
  virtual std::ostream& Print(std::ostream& out) const;

 protected:
  CHttpException() = default;
  CHttpException(const CHttpException&) = default;
  CHttpException& operator=(const CHttpException&) = default;
};

class CWin32HttpException : public CHttpException {
 public:
  CWin32HttpException(int code, DWORD os_error, const std::string& os_message)
      : code_(code), os_error_(os_error), os_message_(os_message) {}
  CWin32HttpException(const CWin32HttpException&) = default;
  CWin32HttpException& operator=(const CWin32HttpException&) = default;

  // Built right after a failed call: the thread's last error and its text.
  static CWin32HttpException FromLastError(int code);

  int GetCode() const override { return code_; }
  DWORD GetOSErrorCode() const override { return os_error_; }
  std::string GetOSErrorMessage() const override { return os_message_; }

 private:
  int code_;
  DWORD os_error_;
  std::string os_message_;
};

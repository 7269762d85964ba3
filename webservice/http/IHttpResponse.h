#pragma once
// The answer to one request: status, headers and body bytes. Failures are
// thrown as CWin32HttpException.
#include <string>

#include "platform/types.h"

class IHttpResponse {
 public:
  virtual ~IHttpResponse() = default;
  virtual DWORD GetStatusCode() const = 0;
  virtual std::string GetStatusText() const = 0;
  // Empty when the answer has no such header (or the name is null).
  virtual std::string GetHeader(const char* name) const = 0;
  // 0 when the answer has no Content-Length.
  virtual DWORD GetContentLength() const = 0;
  // Up to `size` further body bytes; returns how many, 0 at the end.
  virtual DWORD Read(void* buffer, DWORD size) = 0;
};

#pragma once
// The answer of one sent request. Status, status text and content length are
// read once, when it is made; headers on demand; body bytes once each.
#include <memory>

#include "webservice/http/IHttpResponse.h"

namespace platform {
class HttpRequest;
}

class CWin32HttpResponseImpl : public IHttpResponse {
 public:
  // Takes the sent request. Throws 14007 when there is no status code, 14008
  // for a status text longer than 254 characters, 14009 for a Content-Length
  // that is not a 32-bit number.
  explicit CWin32HttpResponseImpl(std::unique_ptr<platform::HttpRequest> request);
  ~CWin32HttpResponseImpl() override;

  DWORD GetStatusCode() const override { return status_code_; }
  std::string GetStatusText() const override { return status_text_; }
  std::string GetHeader(const char* name) const override;
  DWORD GetContentLength() const override { return content_length_; }
  // Throws 14010 when the answer broke off before the bytes asked for.
  DWORD Read(void* buffer, DWORD size) override;

 private:
  std::unique_ptr<platform::HttpRequest> request_;
  DWORD status_code_ = 0;
  std::string status_text_;
  DWORD content_length_ = 0;
};

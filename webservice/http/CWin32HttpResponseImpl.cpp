/*
 * Wraps a transport request that has already been sent. The constructor reads the status and
 * length up front and throws if they are unusable, so a response that exists has a non-zero status
 * code. Headers and body bytes are still fetched from the owned request, which therefore lives as
 * long as the response.
 */
#include "webservice/http/CWin32HttpResponseImpl.h"

#include "platform/inet/Internet.h"
#include "webservice/http/CHttpException.h"

namespace {

// The status text had to fit a 255-byte buffer with its terminator.
constexpr size_t kMaxStatusText = 254;

}  // namespace

CWin32HttpResponseImpl::CWin32HttpResponseImpl(std::unique_ptr<platform::HttpRequest> request)
    : request_(std::move(request)) {
  status_code_ = request_->GetStatusCode();
  if (status_code_ == 0) {
    SetLastError(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    throw CWin32HttpException::FromLastError(HttpError::kStatusCode);
  }
  status_text_ = request_->GetStatusText();
  if (status_text_.size() > kMaxStatusText) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    throw CWin32HttpException::FromLastError(HttpError::kHeader);
  }
  // An absent header is normal and gives length 0, while other failures throw; the last error must
  // be read before another call can change it.
  if (!request_->QueryHeaderNumber("Content-Length", &content_length_)) {
    if (GetLastError() != static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND)) {
      throw CWin32HttpException::FromLastError(HttpError::kContentLength);
    }
    content_length_ = 0;
  }
}

// Defined here, where the transport request is a complete type, because the header only declares
// it.
CWin32HttpResponseImpl::~CWin32HttpResponseImpl() = default;

std::string CWin32HttpResponseImpl::GetHeader(const char* name) const {
  if (!name) return std::string();
  std::string value;
  if (request_->QueryHeader(name, &value)) return value;
  if (GetLastError() == static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND)) return std::string();
  throw CWin32HttpException::FromLastError(HttpError::kHeader);
}

DWORD CWin32HttpResponseImpl::Read(void* buffer, DWORD size) {
  size_t read = 0;
  if (!request_->Read(buffer, size, &read)) {
    throw CWin32HttpException::FromLastError(HttpError::kRead);
  }
  return static_cast<DWORD>(read);
}

/*
 * Turns the settings gathered in the base class into one transport request on the service's
 * connection and wraps the sent request in a response. It reads the connection through the
 * service, so the service must have been opened successfully before Send.
 */
#include "webservice/http/CWin32HttpRequestImpl.h"

#include "platform/inet/Internet.h"
#include "webservice/http/CHttpException.h"
#include "webservice/http/CWin32HttpResponseImpl.h"
#include "webservice/http/CWin32HttpServiceImpl.h"

CWin32HttpRequestImpl::CWin32HttpRequestImpl(std::shared_ptr<CWin32HttpServiceImpl> service)
    : service_(std::move(service)) {}

std::shared_ptr<IHttpResponse> CWin32HttpRequestImpl::Send() {
  // The version is checked before the verb, so a request with both wrong reports kBadVersion.
  const char* version = HttpVersionText(GetVersion());
  if (!version) throw CWin32HttpException(HttpError::kBadVersion, 0, std::string());
  const char* verb = HttpVerbText(GetVerb());
  if (!verb) throw CWin32HttpException(HttpError::kBadVerb, 0, std::string());

  platform::HttpRequestOptions options;
  options.secure = IsSecure();
  options.use_cookies = GetUseCookies();
  auto request =
      platform::HttpRequest::Open(service_->Connection(), verb, GetPath(), version, options);
  if (!request) throw CWin32HttpException::FromLastError(HttpError::kOpenRequest);
  request->SetMaxBodySize(GetMaxAnswerSize());

  // A refused header is reported by the send below.
  for (const auto& [name, value] : Headers())
    request->AddHeader(name, value);

  // A null body passes only with length 0; a null body with length 5, say, fails here as a send
  // error.
  if (!GetBody() && GetBodyLength() > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    throw CWin32HttpException::FromLastError(HttpError::kSend);
  }
  if (!request->Send(GetBody(), GetBodyLength())) {
    throw CWin32HttpException::FromLastError(HttpError::kSend);
  }
  // The response takes over the transport request; if its constructor throws, the request is
  // released with it.
  return std::make_shared<CWin32HttpResponseImpl>(std::move(request));
}

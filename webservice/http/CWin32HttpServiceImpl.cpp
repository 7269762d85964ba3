/*
 * Opens a session and a connection from the settings and hands out requests that share them. Open
 * must succeed before a request is sent, because requests dereference the connection. The settings
 * are held by reference, so they must outlive the service.
 */
#include "webservice/http/CWin32HttpServiceImpl.h"

#include "platform/inet/Internet.h"
#include "webservice/http/CHttpException.h"
#include "webservice/http/CHttpServiceConfig.h"
#include "webservice/http/CWin32HttpRequestImpl.h"

CWin32HttpServiceImpl::CWin32HttpServiceImpl(const CHttpServiceConfig& config) : config_(config) {}

// The connection goes first because it was made from the session.
CWin32HttpServiceImpl::~CWin32HttpServiceImpl() {
  connection_.reset();
  session_.reset();
}

void CWin32HttpServiceImpl::Open(bool secure) {
  has_proxy_ = !config_.proxy.empty();
  platform::InternetAccess access = platform::InternetAccess::kDirect;
  if (config_.connection_type == CHttpServiceConfig::kPreconfigured) {
    access = platform::InternetAccess::kPreconfig;
  } else if (config_.connection_type == CHttpServiceConfig::kThroughProxy) {
    access = platform::InternetAccess::kProxy;
  }
  // An empty proxy setting passes an empty host, whatever access type was chosen above.
  auto session = platform::InternetSession::Open(
      config_.user_agent, access, has_proxy_ ? config_.proxy : std::string(), config_.proxy_port);
  if (!session) throw CWin32HttpException::FromLastError(HttpError::kSessionOpen);
  if (!session->SetConnectTimeout(config_.timeout_ms) ||
      !session->SetReceiveTimeout(config_.timeout_ms) ||
      !session->SetMinimumRate(config_.minimum_rate)) {
    throw CWin32HttpException::FromLastError(HttpError::kSessionOpen);
  }
  session->SetCanceller(config_.canceller);
  auto connection =
      platform::InternetConnection::Connect(session, secure ? config_.secure_host : config_.host,
                                            secure ? config_.secure_port : config_.port);
  if (!connection) throw CWin32HttpException::FromLastError(HttpError::kConnect);
  // The members are set only after each step has succeeded, so a throw above leaves them as they
  // were.
  session_ = std::move(session);
  connection_ = std::move(connection);
}

std::shared_ptr<IHttpRequest> CWin32HttpServiceImpl::CreateRequest() {
  // The service must itself be owned by a shared_ptr, or shared_from_this has nothing to share.
  return std::make_shared<CWin32HttpRequestImpl>(shared_from_this());
}

bool CWin32HttpServiceImpl::ReleaseRequest(std::shared_ptr<IHttpRequest>) {
  return true;
}

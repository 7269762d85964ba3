#pragma once
// The endpoint settings every service connection is opened from. The owner
// fills the fields; the layer only reads them.
#include <memory>
#include <string>

#include "platform/inet/BodyLimits.h"
#include "platform/inet/UrlDownload.h"
#include "platform/types.h"

class IHttpService;

namespace platform {
class RequestCanceller;
}  // namespace platform

class CHttpServiceConfig {
 public:
  // Connection types.
  static constexpr WORD kPreconfigured = 1;
  static constexpr WORD kThroughProxy = 2;

  CHttpServiceConfig() = default;
  CHttpServiceConfig(const CHttpServiceConfig&) = default;
  CHttpServiceConfig& operator=(const CHttpServiceConfig&) = default;
  virtual ~CHttpServiceConfig();

  // A service opened on the secure host and port when `secure`, else on the
  // plain ones. Throws CWin32HttpException (14001, 14002); nothing stays
  // open then. The settings must outlive the service.
  std::shared_ptr<IHttpService> CreateService(bool secure) const;
  // A URL download that ends as this endpoint's requests end: the same
  // time-outs, rate and canceller, for a body of at most `max_bytes`.
  platform::UrlDownloadOptions DownloadOptions(
      size_t max_bytes = platform::kMaxImageBodySize) const;

  std::string GetUserAgent() const { return user_agent; }
  std::string GetSecureHost() const { return secure_host; }
  std::string GetHost() const { return host; }
  std::string GetProxy() const { return proxy; }
  WORD GetSecurePort() const { return secure_port; }
  WORD GetPort() const { return port; }

  // 1 = the system's settings, 2 = through `proxy`, other = direct.
  WORD connection_type = 0;
  std::string user_agent;
  std::string secure_host;
  std::string host;
  WORD secure_port = 0;
  WORD port = 0;
  // Handed on whenever it is not empty, whatever the connection type.
  std::string proxy;
  // Used when the proxy text names no port.
  WORD proxy_port = 0;
  // Connect and receive time-outs of the services opened from here.
  DWORD timeout_ms = 30000;
  // The slowest average transfer before a request's deadline ends it.
  DWORD minimum_rate = platform::kDefaultMinimumRate;
  // Ends the requests of the services opened from here when set; copies of
  // the settings share it.
  std::shared_ptr<platform::RequestCanceller> canceller;
};

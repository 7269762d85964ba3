/*
 * Opens services from the endpoint settings and carries the same limits over to URL downloads.
 */
#include "webservice/http/CHttpServiceConfig.h"

#include "webservice/http/CWin32HttpServiceImpl.h"

CHttpServiceConfig::~CHttpServiceConfig() = default;

std::shared_ptr<IHttpService> CHttpServiceConfig::CreateService(bool secure) const {
  auto service = std::make_shared<CWin32HttpServiceImpl>(*this);
  // If opening throws, the shared pointer releases the service, so callers never receive an
  // unopened one.
  service->Open(secure);
  return service;
}

platform::UrlDownloadOptions CHttpServiceConfig::DownloadOptions(size_t max_bytes) const {
  platform::UrlDownloadOptions options;
  options.max_bytes = max_bytes;
  // One setting feeds both time-outs.
  options.connect_timeout_ms = timeout_ms;
  options.receive_timeout_ms = timeout_ms;
  options.minimum_rate = minimum_rate;
  options.canceller = canceller;
  return options;
}

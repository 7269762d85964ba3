#include "webservice/http/CHttpServiceConfig.h"

#include "webservice/http/CWin32HttpServiceImpl.h"

CHttpServiceConfig::~CHttpServiceConfig() = default;

std::shared_ptr<IHttpService> CHttpServiceConfig::CreateService(bool secure) const {
  auto service = std::make_shared<CWin32HttpServiceImpl>(*this);
  service->Open(secure);
  return service;
}

#pragma once
// A service: an Internet session connected to one host and port, opened in
// one step and never reopened. Its requests keep it alive while they exist;
// it keeps one network connection alive across them.
#include <memory>

#include "webservice/http/IHttpService.h"

class CHttpServiceConfig;

namespace platform {
class InternetSession;
class InternetConnection;
}  // namespace platform

class CWin32HttpServiceImpl : public IHttpService,
                              public std::enable_shared_from_this<CWin32HttpServiceImpl> {
 public:
  explicit CWin32HttpServiceImpl(const CHttpServiceConfig& config);
  ~CWin32HttpServiceImpl() override;

  // Opens the session with the settings' agent, proxy and time-outs and
  // connects it to the secure or the plain host and port. Throws 14001 or
  // 14002; nothing stays open then.
  void Open(bool secure);

  std::shared_ptr<IHttpRequest> CreateRequest() override;
  bool ReleaseRequest(std::shared_ptr<IHttpRequest> request) override;

  platform::InternetConnection& Connection() { return *connection_; }

 private:
  const CHttpServiceConfig& config_;
  bool has_proxy_ = false;
  std::shared_ptr<platform::InternetSession> session_;
  std::unique_ptr<platform::InternetConnection> connection_;
};

/*
 * Holds the agent's connection and builds the paths of its requests. OpenService copies the
 * endpoint settings out of the session policy and creates the HTTP service from them; Service
 * hands that service out, or throws when none is open. The paths nest: all start from client_path,
 * and frames, comments and subscribers extend loop_path.
 */
#include "webservice/rest/CSessionAgent.h"

#include "webservice/SessionExceptions.h"
#include "webservice/http/CHttpServiceConfig.h"
#include "webservice/http/IHttpService.h"
#include "webservice/session/CSessionPolicy.h"

CSessionAgent::CSessionAgent(std::shared_ptr<CSessionPolicy> policy) : policy_(std::move(policy)) {}

CSessionAgent::~CSessionAgent() {
  service_.reset();
  endpoint_.reset();
  policy_.reset();
}

void CSessionAgent::OpenService(bool secure) {
  // The old service goes before the settings it was opened from are replaced. If a later step
  // throws, service_ stays empty and Service reports that none is open.
  service_.reset();
  endpoint_ = std::make_unique<CHttpServiceConfig>(policy_->CopyEndpoint());
  service_ = endpoint_->CreateService(secure);
}

void CSessionAgent::CloseService() {
  service_.reset();
  endpoint_.reset();
}

IHttpService& CSessionAgent::Service() const {
  if (!service_) {
    throw CSessionException(kSessionParseError, "A request was made without an open service.");
  }
  return *service_;
}

std::string CSessionAgent::client_path(DWORD client_id) {
  return "/clients/" + std::to_string(client_id);
}

std::string CSessionAgent::loop_path(DWORD client_id, DWORD loop_id) {
  return client_path(client_id) + "/loops" + "/" + std::to_string(loop_id);
}

std::string CSessionAgent::frame_path(DWORD client_id, DWORD loop_id, DWORD frame_id) {
  return loop_path(client_id, loop_id) + "/frames" + "/" + std::to_string(frame_id);
}

std::string CSessionAgent::comment_path(DWORD client_id, DWORD loop_id, DWORD comment_id) {
  return loop_path(client_id, loop_id) + "/comments" + "/" + std::to_string(comment_id);
}

std::string CSessionAgent::subscriber_path(DWORD client_id, DWORD loop_id, DWORD member_id) {
  return loop_path(client_id, loop_id) + "/subscribers" + "/" + std::to_string(member_id);
}

// Hangs off the client, not the loop: client 7 and loop 12 give /clients/7/subscriptions/12.
std::string CSessionAgent::subscription_path(DWORD client_id, DWORD loop_id) {
  return client_path(client_id) + "/subscriptions" + "/" + std::to_string(loop_id);
}

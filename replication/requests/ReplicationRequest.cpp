/*
 * Runs the remote or local operation of a request and translates the exceptions it raises into a
 * status, a message through `report`, or a copy thrown on to the caller. ReplicationRequest_t
 * calls the two chains in turn and acts on the status they return. RunContained is the wrapper for
 * failure and stash operations, whose exceptions must not reach the caller.
 */
#include "replication/requests/ReplicationRequest.h"

#include "data/ServiceException.h"
#include "foundation/log/Logger.h"
#include "replication/workers/ReplicationTexts.h"
#include "webservice/SessionExceptions.h"
#include "webservice/http/CHttpException.h"

namespace replication_detail {

namespace {

constexpr char kDeletedLoopMarker[] = "ERR_RQ_DELETED_LOOP";

// The failure text of an error answer of the service, by its reason.
std::string SessionErrorText(const std::string& reason) {
  // The marker may stand anywhere in the reason. It is repeated in brackets after the resource
  // text, so the message still carries the code.
  if (reason.find(kDeletedLoopMarker) != std::string::npos) {
    return FillResource(ServiceText::kLoopDeletedByStarter, {}) + " (" + kDeletedLoopMarker + ")";
  }
  return FillResource(ServiceText::kServerProblem, {reason});
}

}  // namespace

// Handlers are tried from top to bottom, so one for a base class has to stay below those for
// classes derived from it.
EReplicationStatus RunRemoteOperation(const std::function<void()>& operation,
                                      const std::function<void(const char*)>& report) {
  try {
    operation();
    return eReplicationDone;
  } catch (const CServiceException& e) {
    GetLogger()->Error("Remote Operation Failed...");
    e.Log();
    // Returns before `report`, so the failure operation does not run for a request that is to be
    // tried again.
    if (IsLocalStorageFailure(e.GetCode())) return eReplicationRetryLocal;
    report(PrintedForm(e).c_str());
    return eReplicationFailed;
  } catch (const CHttpException& e) {
    GetLogger()->Error("Remote Operation Failed, HTTP Exception: %s", PrintedForm(e).c_str());
    return eReplicationRetry;
  } catch (const CRetryException& e) {
    GetLogger()->Error("Remote Operation Failed, Retry Exception: %d, %s", e.GetStatus(),
                       e.GetMessage().c_str());
    throw CRetryException(e);
  } catch (const CGenRetryException& e) {
    GetLogger()->Error("Remote Operation Failed, Retry on Generation Error Exception: %d, %s",
                       e.GetStatus(), e.GetMessage().c_str());
    throw CGenRetryException(e);
  } catch (const CForbiddenException& e) {
    GetLogger()->Error("Remote Operation Failed, An attempt was made on a protected loop: %d, %s",
                       e.GetStatus(), e.GetMessage().c_str());
    throw CForbiddenException(e);
  } catch (const CSessionErrorException& e) {
    report(SessionErrorText(e.GetReason()).c_str());
    return eReplicationFailed;
  } catch (const CSessionException& e) {
    // These two statuses ask for a new session and are neither logged nor reported; other session
    // errors end the request.
    if (e.GetStatus() == 400 || e.GetStatus() == 409) return eReplicationRenewSession;
    GetLogger()->Error("Remote Operation Failed, Session Exception: %d, %s", e.GetStatus(),
                       e.GetMessage().c_str());
    report(FillResource(ServiceText::kNetworkProblem, {e.GetMessage()}).c_str());
    return eReplicationFailed;
  }
}

EReplicationStatus RunLocalOperation(const std::function<void()>& operation,
                                     const std::function<void(const char*)>& report) {
  try {
    operation();
    return eReplicationDone;
  } catch (const CServiceException& e) {
    GetLogger()->Error("Local Operation Failed...");
    e.Log();
    if (IsLocalStorageFailure(e.GetCode())) return eReplicationRetryLocal;
    report(PrintedForm(e).c_str());
    return eReplicationFailed;
  }
}

// Catches exceptions of every type, including those not derived from std::exception, and logs just
// the given line without details of the exception.
void RunContained(const std::function<void()>& operation, const char* failure_line) {
  try {
    operation();
  } catch (...) {
    GetLogger()->Error("%s", failure_line);
  }
}

}  // namespace replication_detail

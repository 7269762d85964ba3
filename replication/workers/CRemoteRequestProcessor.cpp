/*
 * Each pass of the loop builds a replicator, checks the session, opens the service and runs the
 * caller's operation once. Success returns from inside the loop; a failure either leaves as an
 * exception or starts another pass. Session failures with status 409 or 400 are the ones repeated,
 * and the try counter and the renewal flag carry over between passes to decide how. A renewal runs
 * after the pass's replicator is destroyed and before the next one is built.
 */
#include "replication/workers/CRemoteRequestProcessor.h"

#include "data/ServiceException.h"
#include "foundation/NotificationNames.h"
#include "foundation/log/Logger.h"
#include "foundation/log/StopCondition.h"
#include "replication/workers/CRemoteReplicator.h"
#include "replication/workers/ReplicationTexts.h"
#include "webservice/SessionExceptions.h"
#include "webservice/http/CHttpException.h"
#include "webservice/session/CSessionPolicy.h"

namespace {

constexpr int kTries = 5;
constexpr char kDeletedLoopMarker[] = "ERR_RQ_DELETED_LOOP";

}  // namespace

CRemoteRequestProcessor::CRemoteRequestProcessor(ReplicationTimings timings)
    : timings_(std::move(timings)) {}

void CRemoteRequestProcessor::ProcessRemoteRequest(const RemoteOperation& operation,
                                                   const char* operationName) {
  std::shared_ptr<CSessionPolicy> policy = GetSessionPolicy();
  if (!policy) {
    GetLogger()->Error("ProcessRemoteRequest: no session with the service (offline).");
    throw CServiceException(ServiceError::kOfflineQueueFull, ServiceText::kOfflineQueueFull);
  }
  int tries = kTries;
  // Stays set once raised, so every later retry renews the session first.
  bool renew = false;
  // Never set: the renewal pauses of a caller's call cannot be cut short.
  CStopEvent neverStopped;

  while (true) {
    {
      CRemoteReplicator replicator(policy);
      // Stands outside the try below, so a missing session ends the call at once and uses up no
      // try.
      if (policy->EnsureSession() != CSessionPolicy::kSessionValid) {
        throw CServiceException(ServiceError::kServiceError, ServiceText::kCannotConnect);
      }
      --tries;
      try {
        replicator.OpenService(false);
        operation(replicator);
        replicator.CloseService();
        return;
      } catch (const CHttpException& e) {
        GetLogger()->Error("HttpException occurred in %s: %s",
                           operationName ? operationName : "GetLoopTicket",
                           PrintedForm(e).c_str());
        throw CServiceException(ServiceError::kTransportFailure,
                                FillResource(ServiceText::kCannotCommunicate,
                                             {std::to_string(e.GetCode()), e.GetOSErrorMessage()}));
      } catch (const CSessionErrorException& e) {
        replicator.CloseService();
        if (e.GetReason().find(kDeletedLoopMarker) != std::string::npos) {
          throw CServiceException(ServiceError::kLoopDeletedByStarter,
                                  ServiceText::kLoopDeletedByStarter);
        }
        throw CServiceException(ServiceError::kServiceError,
                                FillResource(ServiceText::kServerProblem, {e.GetReason()}));
      } catch (const CSessionException& e) {
        bool again = false;
        if (e.GetStatus() == 409) {
          // If every answer is 409, the first four leave tries at 4 to 1 and are repeated; the
          // fifth leaves 0 and is reported.
          if (tries > 0) {
            renew = true;
            again = true;
          }
        } else if (e.GetStatus() == 400) {
          // If every answer is 400, five leave tries at 4 down to 0 and are repeated, the last of
          // them with a renewal; the sixth leaves -1 and ends the call.
          if (tries >= 0) again = true;
          if (tries == 0) renew = true;
        }
        replicator.CloseService();
        if (!again) {
          throw CServiceException(ServiceError::kNetworkProblem,
                                  FillResource(ServiceText::kNetworkProblem, {e.GetMessage()}));
        }
      }
    }
    if (!renew) continue;
    int attempts = 0;
    while (policy->RenewSession() != CSessionPolicy::kSessionValid) {
      // Counted before the wait: a limit of 3 gives three renewals with two waits between them,
      // and a limit of 0 still makes one.
      if (++attempts >= timings_.remoteRenewalAttempts) {
        GetLogger()->Fatal("ProcessRemoteRequest - Failed to create session.");
        PostNotification(QVEvent::Error, QVBagKey::MesgStr, "Unable to communicate with server.",
                         "end");
        throw CServiceException(ServiceError::kServiceError, ServiceText::kCannotConnect);
      }
      timings_.Wait(neverStopped, timings_.sessionRetryWaitMs);
      GetLogger()->Info("Creating Session (Retry)...");
    }
  }
}

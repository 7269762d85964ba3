#pragma once
// Runs one service call of a table manager at once, on the caller's thread,
// with a remote replicator of its own: it makes sure a session exists, tries
// the call up to five times (a sixth for a refused generation, renewing the
// session first), renews the session after a refused signature, and maps
// the service's answers to CServiceException: 1101 (no answer, text 470),
// 1133 (loop deleted by its starter, text 127), 1131 (other service error,
// text 472; no session, text 360), 1132 (anything else, text 473). A
// CServiceException of the call itself passes unchanged. When a renewal
// fails for good the "Error" event is posted and 1131 (text 360) raised, so
// a caller never takes an empty answer for the service's.
#include <memory>

#include "data/ReplicationLink.h"
#include "replication/manager/ReplicationTimings.h"

class CRemoteRequestProcessor : public IRemoteRequestProcessor {
 public:
  explicit CRemoteRequestProcessor(ReplicationTimings timings = {});

  // Uses the process-wide session policy; without one it raises 1110
  // (text 296) and runs nothing.
  void ProcessRemoteRequest(const RemoteOperation& operation,
                            const char* operationName) override;

 private:
  ReplicationTimings timings_;
};

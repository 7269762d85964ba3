#pragma once
// The keys replication requests are queued under: a path-like text of the
// request's kind and its local ids in unsigned decimal (or a fingerprint of
// its ticket). Keys are logged, so none ever holds a ticket or another
// secret. Queuing
// replaces an older request with the same key, and the pending-work checks
// look keys up by these texts and their prefixes.
#include <string>

#include "platform/types.h"

namespace RequestKey {

inline constexpr char kUserProfile[] = "/UserProfile/Set";
inline constexpr char kReportAbuse[] = "/ReportAbuse";

std::string CreateLoop(DWORD loopId);
std::string UpdateLoop(DWORD loopId);
// Both the removal of an own loop and leaving a joined one.
std::string RemoveLoop(DWORD loopId);
// The same ticket gives the same key; the key does not give the ticket.
std::string SubscribeLoop(const std::string& ticket);
std::string CreateFrame(DWORD loopId, DWORD frameId);
std::string SetFrameImage(DWORD loopId, DWORD frameId);
std::string SetZoomImage(DWORD loopId, DWORD frameId);
std::string SetThumbnailImage(DWORD loopId, DWORD frameId);
std::string UpdateFrame(DWORD loopId, DWORD frameId);
std::string RemoveFrame(DWORD loopId, DWORD frameId);
// `frameId` 0 for a comment on the whole loop.
std::string CreateComment(DWORD loopId, DWORD frameId, DWORD commentId);
std::string RemoveComment(DWORD commentId);

// The keys of removals that the stash loader rebuilds from service ids. The
// "server" part keeps them apart from every key of local ids, so they never
// replace, nor get dropped as, another item's request. A frame removal of a
// loop still held locally (`localLoopId` not 0) stays under that loop's
// frame prefix, so its pending work is still found.
std::string RemoveLoopOnService(DWORD serverLoopId);
std::string RemoveFrameOnService(DWORD localLoopId, DWORD serverLoopId, DWORD serverFrameId);
std::string RemoveCommentOnService(DWORD serverCommentId);

}  // namespace RequestKey

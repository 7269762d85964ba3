#pragma once
// The resource paths by which the service names a changed resource of a
// client ("clients/7/loops/9/frames/3/image") or a newly registered client
// ("/clients/7"), read into a resource type code and the ids they carry.
#include <string>

#include "platform/types.h"

// Update type of a notification.
enum EUpdateType { kUpdateAdd = 0, kUpdateUpdate = 1, kUpdateDelete = 2 };

// Resource type codes, 0 to 15.
enum EResourceType {
  kResourceClient = 0,
  kResourceMessages = 1,
  kResourceSettings = 2,
  kResourceSubscriptionsAdded = 3,
  kResourceSubscriptionsChanged = 4,
  kResourceLoopInfo = 5,
  kResourceCommentsAdded = 6,
  kResourceCommentsChanged = 7,
  kResourceSubscribersAdded = 8,
  kResourceSubscribersChanged = 9,
  kResourceFramesAdded = 10,
  kResourceFramesDeleted = 11,
  kResourceFramesUpdated = 12,
  kResourceFrameImage = 13,
  kResourceFrameThumb = 14,
  kResourceOwnerships = 15,
};

struct CResourcePath {
  int code = kResourceClient;
  DWORD client_id = 0;
  DWORD loop_id = 0;   // 0 when the path names no loop
  DWORD frame_id = 0;  // 0 when the path names no frame
};

// Splits the path at "/" (empty tokens dropped) and reads it. Tokens after
// the last one the grammar looks at are ignored. An unusable path throws
// CSessionException 666 with the text naming what is missing; an id that is
// not a decimal number throws boost::bad_lexical_cast (StringToULong).
CResourcePath ParseResourcePath(const std::string& path, EUpdateType update_type);

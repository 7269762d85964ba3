/*
 * Reads a resource path from left to right, one token deciding what the next may be. Each token is
 * counted before it is indexed, so a path that stops early ends either in a code of its own or in
 * Refuse, which throws. Ids are converted as they are reached, and the update type matters only
 * for resources that are lists.
 */
#include "webservice/ResourcePath.h"

#include <boost/tokenizer.hpp>

#include <vector>

#include "webservice/SessionExceptions.h"
#include "webservice/StringToULong.h"

namespace {

[[noreturn]] void Refuse(const char* what) {
  throw CSessionException(kSessionParseError,
                          std::string("A notification was received ") + what + ".");
}

// A deletion counts as a change here; only the frame list tells all three update types apart.
int ListCode(EUpdateType type, int added, int changed) {
  return type == kUpdateAdd ? added : changed;
}

}  // namespace

CResourcePath ParseResourcePath(const std::string& path, EUpdateType update_type) {
  using Tokenizer = boost::tokenizer<boost::char_separator<char>>;
  const boost::char_separator<char> separator("/");
  const Tokenizer tokenizer(path, separator);
  // Both "/clients/7" and "clients//7/" give the two tokens "clients" and "7".
  const std::vector<std::string> tokens(tokenizer.begin(), tokenizer.end());

  CResourcePath result;
  if (tokens.empty()) Refuse("that is empty");
  if (tokens[0] != "clients") Refuse("without a clients prefix");
  if (tokens.size() < 2) Refuse("without a clients suffix");
  result.client_id = StringToULong(tokens[1]);
  if (tokens.size() < 3) {
    result.code = kResourceClient;
    return result;
  }

  const std::string& area = tokens[2];
  if (area == "subscriptions") {
    result.code = ListCode(update_type, kResourceSubscriptionsAdded, kResourceSubscriptionsChanged);
    return result;
  }
  if (area == "ownerships") {
    result.code = kResourceOwnerships;
    return result;
  }
  if (area == "messages") {
    result.code = kResourceMessages;
    return result;
  }
  if (area == "settings") {
    result.code = kResourceSettings;
    return result;
  }
  if (area != "loops") Refuse("without a client suffix");

  if (tokens.size() < 4) Refuse("without a loops suffix");
  // Converted before the next count check, so a malformed loop id is reported as a bad cast even
  // when the suffix is missing too.
  result.loop_id = StringToULong(tokens[3]);
  if (tokens.size() < 5) Refuse("without a loop suffix");

  const std::string& part = tokens[4];
  if (part == "info") {
    result.code = kResourceLoopInfo;
  } else if (part == "subscribers") {
    result.code = ListCode(update_type, kResourceSubscribersAdded, kResourceSubscribersChanged);
  } else if (part == "comments") {
    result.code = ListCode(update_type, kResourceCommentsAdded, kResourceCommentsChanged);
  } else if (part == "frames") {
    // Five tokens, as in "clients/7/loops/9/frames", mean the list of frames. With a sixth, one
    // frame is meant and image or thumb must follow: "clients/7/loops/9/frames/3/image" gives code
    // 13 with ids 7, 9 and 3.
    if (tokens.size() < 6) {
      result.code = update_type == kUpdateAdd      ? kResourceFramesAdded
                    : update_type == kUpdateUpdate ? kResourceFramesUpdated
                                                   : kResourceFramesDeleted;
      return result;
    }
    result.frame_id = StringToULong(tokens[5]);
    if (tokens.size() < 7) Refuse("without a frame suffix");
    if (tokens[6] == "image") {
      result.code = kResourceFrameImage;
    } else if (tokens[6] == "thumb") {
      result.code = kResourceFrameThumb;
    } else {
      Refuse("without a valid frame suffix");
    }
  } else {
    Refuse("without a valid loop suffix");
  }
  return result;
}

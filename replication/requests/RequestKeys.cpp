/*
 * Builds the text keys of replication requests by putting a fixed prefix in front of ids, joined
 * by slashes in the Key helpers. A ticket goes through Fingerprint first. The functions keep no
 * state and depend on their arguments alone, so a request can be found again by building its key a
 * second time.
 */
#include "replication/requests/RequestKeys.h"

#include <openssl/evp.h>

namespace RequestKey {

namespace {

// Sixteen hex digits of the text's SHA-256: tells tickets apart without
// showing them.
std::string Fingerprint(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE] = {};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  std::string out;
  // Eight bytes at two digits each make the sixteen: a byte 0xA3 gives 'a' from its high half,
  // then '3' from its low half.
  for (unsigned int i = 0; i < 8 && i < size; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

std::string Key(const char* prefix, DWORD first) {
  return prefix + std::to_string(first);
}

// The slash keeps pairs apart: 1 and 23 end in "1/23", 12 and 3 in "12/3".
std::string Key(const char* prefix, DWORD first, DWORD second) {
  return Key(prefix, first) + "/" + std::to_string(second);
}

}  // namespace

std::string CreateLoop(DWORD loopId) {
  return Key("/LoopItem/CreateLoop/", loopId);
}

std::string UpdateLoop(DWORD loopId) {
  return Key("/LoopItem/UpdateLoop/", loopId);
}

std::string RemoveLoop(DWORD loopId) {
  return Key("/LoopItem/RemoveLoop/", loopId);
}

std::string SubscribeLoop(const std::string& ticket) {
  return "/SubscribeLoop/" + Fingerprint(ticket);
}

// The loop id comes first, so the keys of this kind for loop 12 share the prefix
// "/FrameItem/CreateFrame/12/".
std::string CreateFrame(DWORD loopId, DWORD frameId) {
  return Key("/FrameItem/CreateFrame/", loopId, frameId);
}

std::string SetFrameImage(DWORD loopId, DWORD frameId) {
  return Key("/FrameItem/SetFrameImage/", loopId, frameId);
}

std::string SetZoomImage(DWORD loopId, DWORD frameId) {
  return Key("/FrameItem/SetZoomImage/", loopId, frameId);
}

std::string SetThumbnailImage(DWORD loopId, DWORD frameId) {
  return Key("/FrameItem/SetThumbnailImage/", loopId, frameId);
}

std::string UpdateFrame(DWORD loopId, DWORD frameId) {
  return Key("/FrameItem/UpdateFrame/", loopId, frameId);
}

std::string RemoveFrame(DWORD loopId, DWORD frameId) {
  return Key("/FrameItem/RemoveFrame/", loopId, frameId);
}

// Loop 12, frame 0 and comment 5 give "/CommentItem/CreateComment/12/0/5".
std::string CreateComment(DWORD loopId, DWORD frameId, DWORD commentId) {
  return Key("/CommentItem/CreateComment/", loopId, frameId) + "/" + std::to_string(commentId);
}

std::string RemoveComment(DWORD commentId) {
  return Key("/CommentItem/RemoveComment/", commentId);
}

std::string RemoveLoopOnService(DWORD serverLoopId) {
  return Key("/LoopItem/RemoveLoop/server/", serverLoopId);
}

// With local loop 12 and service frame 90 the key is "/FrameItem/RemoveFrame/12/server/90". With
// local loop 0 and service loop 700 it is "/FrameItem/RemoveFrame/server/700/90": no local id is
// there to name the loop, so the service's id has to.
std::string RemoveFrameOnService(DWORD localLoopId, DWORD serverLoopId, DWORD serverFrameId) {
  if (localLoopId != 0)
    return Key("/FrameItem/RemoveFrame/", localLoopId) + "/server/" + std::to_string(serverFrameId);
  return Key("/FrameItem/RemoveFrame/server/", serverLoopId, serverFrameId);
}

std::string RemoveCommentOnService(DWORD serverCommentId) {
  return Key("/CommentItem/RemoveComment/server/", serverCommentId);
}

}  // namespace RequestKey

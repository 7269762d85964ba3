/*
 * Turns a thrown ServiceError into the reply the client receives. ErrorReply takes the HTTP status
 * from the error, looks up the reason's fixed text with ReasonText, and has ErrorBody write the
 * JSON through the Json helpers. The numeric code in the body is the enum value of the reason and
 * is separate from the HTTP status.
 */
#include "devservice/Reply.h"

#include "devservice/Json.h"

namespace devservice {

const char* ReasonText(Reason reason) {
  // There is no default case, so a compiler that checks enum switches can point out a reason added
  // without its text.
  switch (reason) {
    case Reason::kUnknownResource:
      return "ERR_RQ_UNKNOWN_RESOURCE";
    case Reason::kMethodNotAllowed:
      return "ERR_RQ_METHOD";
    case Reason::kMalformedJson:
      return "ERR_RQ_MALFORMED_JSON";
    case Reason::kTooLarge:
      return "ERR_RQ_TOO_LARGE";
    case Reason::kMultipart:
      return "ERR_RQ_MULTIPART";
    case Reason::kBadImage:
      return "ERR_RQ_BAD_IMAGE";
    case Reason::kSecureOnly:
      return "ERR_RQ_SECURE_ONLY";
    case Reason::kUnknownClient:
      return "ERR_RQ_UNKNOWN_CLIENT";
    case Reason::kBadDigest:
      return "ERR_RQ_BAD_DIGEST";
    case Reason::kGeneration:
      return "ERR_RQ_GENERATION";
    case Reason::kDeletedLoop:
      return "ERR_RQ_DELETED_LOOP";
    case Reason::kUnknownLoop:
      return "ERR_RQ_UNKNOWN_LOOP";
    case Reason::kNotMember:
      return "ERR_RQ_NOT_MEMBER";
    case Reason::kNotOwner:
      return "ERR_RQ_NOT_OWNER";
    case Reason::kFrameLimit:
      return "ERR_RQ_FRAME_LIMIT";
    case Reason::kUnknownFrame:
      return "ERR_RQ_UNKNOWN_FRAME";
    case Reason::kUnknownComment:
      return "ERR_RQ_UNKNOWN_COMMENT";
    case Reason::kUnknownMember:
      return "ERR_RQ_UNKNOWN_MEMBER";
    case Reason::kInvalidTicket:
      return "ERR_RQ_INVALID_TICKET";
    case Reason::kBadField:
      return "ERR_RQ_BAD_FIELD";
    case Reason::kOwnerCannotLeave:
      return "ERR_RQ_OWNER_CANNOT_LEAVE";
    case Reason::kNotCommentable:
      return "ERR_RQ_NOT_COMMENTABLE";
    case Reason::kNotCollaborative:
      return "ERR_RQ_NOT_COLLABORATIVE";
    case Reason::kNotShareable:
      return "ERR_RQ_NOT_SHAREABLE";
    case Reason::kNoImage:
      return "ERR_RQ_NO_IMAGE";
    case Reason::kContentType:
      return "ERR_RQ_CONTENT_TYPE";
    case Reason::kLoopUnavailable:
      return "ERR_RQ_LOOP_UNAVAILABLE";
    case Reason::kSubscribeDenied:
      return "ERR_RQ_SUBSCRIBE_DENIED";
    case Reason::kBadRequest:
      return "ERR_RQ_BAD_REQUEST";
    case Reason::kInternal:
      return "ERR_RQ_INTERNAL";
    // Its value, 1000, equals the default code of a FaultRule.
    case Reason::kInjected:
      return "ERR_RQ_INJECTED";
  }
  // Reached only by a value that matches no case, such as an integer cast to Reason.
  return "ERR_RQ_UNKNOWN";
}

// json-c escapes the strings, so quotes or line breaks in detail cannot break the body.
std::string ErrorBody(int code, const std::string& reason, const std::string& detail) {
  JsonPtr body = NewObject();
  Set(body.get(), "code", static_cast<int64_t>(code));
  Set(body.get(), "reason", reason);
  Set(body.get(), "detail", detail);
  return ToText(body.get());
}

Reply ErrorReply(const ServiceError& error) {
  Reply reply;
  reply.status = error.status();
  reply.contentType = "text/x-json";
  // Set before the body, which reuses it. A kBadField error thrown with 422 gives status 422, code
  // 20 and reason "ERR_RQ_BAD_FIELD".
  reply.reason = ReasonText(error.reason());
  reply.body = ErrorBody(static_cast<int>(error.reason()), reply.reason, error.what());
  // The error's headers travel with the reply, but its note does not; whoever logs the request
  // must read the note from the error itself.
  reply.headers = error.headers;
  return reply;
}

}  // namespace devservice

#pragma once
// What one handler answers, kept apart from the HTTP library so that the
// service logic and the admin calls share it. A refused request is a thrown
// ServiceError; the dispatcher turns it into a JSON error body that the
// client's status mapping can read ("code", "reason", "detail").
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace devservice {

struct Reply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // The error reason of a refused request, kept for the request log.
  std::string reason;

  void AddHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
  }
};

inline Reply StatusOnly(int status) {
  Reply reply;
  reply.status = status;
  return reply;
}

// Error reasons with their fixed codes, so that tests and the README name
// one table.
enum class Reason {
  kUnknownResource = 1,
  kMethodNotAllowed = 2,
  kMalformedJson = 3,
  kTooLarge = 4,
  kMultipart = 5,
  kBadImage = 6,
  kSecureOnly = 7,
  kUnknownClient = 8,
  kBadDigest = 9,
  kGeneration = 10,
  kDeletedLoop = 11,
  kUnknownLoop = 12,
  kNotMember = 13,
  kNotOwner = 14,
  kFrameLimit = 15,
  kUnknownFrame = 16,
  kUnknownComment = 17,
  kUnknownMember = 18,
  kInvalidTicket = 19,
  kBadField = 20,
  kOwnerCannotLeave = 21,
  kNotCommentable = 22,
  kNotCollaborative = 23,
  kNotShareable = 24,
  kNoImage = 25,
  kContentType = 26,
  kLoopUnavailable = 27,
  kSubscribeDenied = 28,
  kBadRequest = 29,
  kInternal = 30,
  kInjected = 1000,
};

const char* ReasonText(Reason reason);

class ServiceError : public std::runtime_error {
 public:
  ServiceError(int status, Reason reason, const std::string& detail)
      : std::runtime_error(detail), status_(status), reason_(reason) {}
  int status() const { return status_; }
  Reason reason() const { return reason_; }

  // Headers the refusal carries (X-QV-SN on a 409) and a diagnosis for the
  // request log.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string note;

 private:
  int status_;
  Reason reason_;
};

// The JSON error body {"code":..,"reason":..,"detail":..}.
std::string ErrorBody(int code, const std::string& reason, const std::string& detail);
Reply ErrorReply(const ServiceError& error);

}  // namespace devservice

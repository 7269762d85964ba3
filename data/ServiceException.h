#pragma once
// The one error type that the data layer, the replication layer and the data
// service hand to each other and, in the end, to the windows: a code and a
// text meant for the user. Thrown by value, caught by reference; no base
// class. Database failures arrive with the SQLite result code and text
// unchanged (ThrowServiceException).
#include <ostream>
#include <string>

#include "platform/types.h"

class SQLException;

class CServiceException {
 public:
  explicit CServiceException(int code) : code_(code) {}
  CServiceException(int code, const std::string& message) : code_(code), message_(message) {}
  CServiceException(int code, const char* message)
      : code_(code), message_(message ? message : "") {}
  // The message is the string-table entry `string_id` (empty when absent).
  CServiceException(int code, UINT string_id);

  int GetCode() const { return code_; }
  const std::string& GetMessage() const { return message_; }

  // "ServiceException:", "\tError Code: <code>", "\tError Msg : <message>",
  // each followed by a line end.
  void Print(std::ostream& out) const;
  // One error line "ServiceException: %d - %s", cut to 1024 characters and
  // handed to the logger as plain text.
  void Log() const;

 private:
  int code_;
  std::string message_;
};

// The rethrow rule of every table operation: log the SQLException and throw
// a CServiceException with its code and message. The caller releases the
// database lock before calling it (a ScopedConnection does so on leaving its
// scope).
[[noreturn]] void ThrowServiceException(const SQLException& e);

// Whether a code is a database failure of this machine that passes (a full
// disk, a busy or locked database, an I/O error, a file that cannot be
// opened now), as opposed to a refusal: work that met one runs again later.
bool IsLocalStorageFailure(int code);

// Codes of CServiceException, with the string-table entries of their texts.
// Texts 279, 290, 470, 472 and 473 are patterns that the raiser fills in.
namespace ServiceError {
constexpr int kLoopNotAvailable = 1001;       // text 274
constexpr int kInvalidLoop = 1003;            // texts 279, 465, 466, 467, 474
constexpr int kLoopLoading = 1004;            // text 475
constexpr int kFrameLimit = 1006;             // text 484
constexpr int kFrameNotFound = 1011;          // texts 275, 468
constexpr int kInvalidRemoteFrame = 1014;     // texts 290, 469
constexpr int kCommentNotFound = 1041;        // text 278
constexpr int kProfileNotWritable = 1051;     // text 293
constexpr int kInvalidSessionKey = 1052;      // text 295
constexpr int kLoopProtected = 1053;          // text 887
constexpr int kAdCacheFailure = 1063;         // text 302
constexpr int kNoTempFolder = 1092;           // text 471
constexpr int kUploadOpenFailed = 1093;       // text 471
constexpr int kUploadSizeFailed = 1094;       // text 471
constexpr int kUploadReadFailed = 1095;       // text 471
constexpr int kDownloadCreateFailed = 1096;   // text 471
constexpr int kDownloadWriteFailed = 1097;    // text 471
constexpr int kTransportFailure = 1101;       // text 470
constexpr int kOfflineQueueFull = 1110;       // text 296
constexpr int kCacheNotOpen = 1121;           // text 464
constexpr int kCacheLookupFailed = 1122;      // text 464
constexpr int kNotInCache = 1123;             // text 464
constexpr int kCacheStoreFailed = 1124;       // text 464
constexpr int kCacheRemoveFailed = 1125;      // text 464
constexpr int kCacheRemoveLoopFailed = 1126;  // text 464
constexpr int kServiceError = 1131;           // texts 360, 472
constexpr int kNetworkProblem = 1132;         // text 473
constexpr int kLoopDeletedByStarter = 1133;   // text 127
}  // namespace ServiceError

namespace ServiceText {
constexpr UINT kLoopDeletedByStarter = 127;
constexpr UINT kLoopNotAvailable = 274;
constexpr UINT kInvalidFrameId = 275;
constexpr UINT kInvalidCommentId = 278;
constexpr UINT kInvalidRemoteLoopId = 279;   // "%d": service loop id
constexpr UINT kInvalidRemoteFrameId = 290;  // "%d", "%d": local loop id, service frame id
constexpr UINT kNoAdminRights = 293;
constexpr UINT kInvalidSessionKey = 295;
constexpr UINT kOfflineQueueFull = 296;
constexpr UINT kAdCacheFailure = 302;
constexpr UINT kCannotConnect = 360;
constexpr UINT kRestartNeeded = 464;
constexpr UINT kOffline = 465;
constexpr UINT kOwnLoopCorrupted = 466;
constexpr UINT kJoinedLoopCorrupted = 467;
constexpr UINT kPhotoDeleted = 468;
constexpr UINT kRefreshLoop = 469;
constexpr UINT kCannotCommunicate = 470;  // "%d:%s": HTTP error code and text
constexpr UINT kDiskFull = 471;
constexpr UINT kServerProblem = 472;   // "%s": the service's error text
constexpr UINT kNetworkProblem = 473;  // "%s": the failure's text
constexpr UINT kLoopNotUploaded = 474;
constexpr UINT kLoopLoading = 475;
constexpr UINT kFrameLimit = 484;
constexpr UINT kLoopProtected = 887;
}  // namespace ServiceText

#pragma once
// The error numbers the Internet functions leave in the thread's last error,
// with their real WinINet values (callers show and log them as numbers), and
// their texts.
#include <string>

#include "platform/Win32Errors.h"
#include "platform/types.h"

// Besides these, the functions leave ERROR_INVALID_PARAMETER,
// ERROR_NOT_ENOUGH_MEMORY, ERROR_INSUFFICIENT_BUFFER and ERROR_FILE_TOO_LARGE
// (an answer larger than platform/inet/BodyLimits.h allows).
constexpr LONG ERROR_INTERNET_OUT_OF_HANDLES = 12001;
constexpr LONG ERROR_INTERNET_TIMEOUT = 12002;
constexpr LONG ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr LONG ERROR_INTERNET_INVALID_URL = 12005;
constexpr LONG ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr LONG ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr LONG ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr LONG ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr LONG ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr LONG ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr LONG ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr LONG ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr LONG ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
constexpr LONG ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
constexpr LONG ERROR_INTERNET_INVALID_CA = 12045;
constexpr LONG ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr LONG ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr LONG ERROR_HTTP_INVALID_HEADER = 12153;
constexpr LONG ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
constexpr LONG ERROR_INTERNET_DISCONNECTED = 12163;
constexpr LONG ERROR_INTERNET_PROXY_SERVER_UNREACHABLE = 12165;

namespace platform {

// The system's text for an error number of the Internet functions (and the
// few general ones they leave), without a line end; empty for a number that
// has none.
std::string InternetErrorText(DWORD error);

}  // namespace platform

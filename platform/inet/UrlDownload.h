#pragma once
// Downloads one URL into a file, in the shape of the system's
// URLDownloadToFileA, carried by the transport of platform/inet/Internet.h.
//
// Guarantees: only http and https are spoken, on the first URL and on every
// redirect (301, 302, 303, 307, 308, at most kMaxUrlRedirects of them); the
// answer must be 2xx; the body is bounded (a larger one fails before it is
// kept); the target is replaced only by a whole body (written to a new
// temporary file beside it, then renamed over it), so a failed download
// leaves the target as it was and nothing else behind. Certificates are
// checked as for every request of the transport. The whole download, its
// redirects included, has one deadline that fits the bytes it may take, as
// a service request has (platform/inet/Internet.h), and a canceller ends it
// in flight. Runs on the caller's thread.
#include <cstddef>
#include <memory>
#include <string>

#include "platform/Win32Errors.h"
#include "platform/com/HResult.h"
#include "platform/inet/BodyLimits.h"
#include "platform/inet/Internet.h"
#include "platform/types.h"

// The download status codes, with their real values (callers log them).
constexpr HRESULT INET_E_INVALID_URL = static_cast<HRESULT>(0x800C0002);
constexpr HRESULT INET_E_CANNOT_CONNECT = static_cast<HRESULT>(0x800C0004);
constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = static_cast<HRESULT>(0x800C0005);
constexpr HRESULT INET_E_DOWNLOAD_FAILURE = static_cast<HRESULT>(0x800C0008);
constexpr HRESULT INET_E_CONNECTION_TIMEOUT = static_cast<HRESULT>(0x800C000B);
constexpr HRESULT INET_E_UNKNOWN_PROTOCOL = static_cast<HRESULT>(0x800C000D);
constexpr HRESULT INET_E_SECURITY_PROBLEM = static_cast<HRESULT>(0x800C000E);
constexpr HRESULT INET_E_REDIRECT_FAILED = static_cast<HRESULT>(0x800C0014);

constexpr HRESULT HRESULT_FROM_WIN32(LONG error) {
  return error <= 0
             ? static_cast<HRESULT>(error)
             : static_cast<HRESULT>((static_cast<uint32_t>(error) & 0x0000FFFF) | 0x80070000u);
}

// `caller`, `reserved` and `callback` are accepted for the callers and not
// used. S_OK once the file holds the whole body; a failure status otherwise.
HRESULT URLDownloadToFileA(void* caller,
                           const char* url,
                           const char* file,
                           DWORD reserved,
                           void* callback);

namespace platform {

constexpr int kMaxUrlRedirects = 5;

struct UrlDownloadOptions {
  // The largest body accepted; at most kMaxResponseBodySize.
  size_t max_bytes = kMaxImageBodySize;
  std::string agent = "Quorvale Player 1.0";
  // The time-outs of each request and the slowest average rate; with
  // max_bytes they set the download's deadline.
  DWORD connect_timeout_ms = kDefaultInternetTimeoutMs;
  DWORD receive_timeout_ms = kDefaultInternetTimeoutMs;
  DWORD minimum_rate = kDefaultMinimumRate;
  // Ends the download (INET_E_DOWNLOAD_FAILURE) when set; null for none.
  std::shared_ptr<const RequestCanceller> canceller;
};

HRESULT DownloadUrlToFile(const std::string& url,
                          const std::string& file,
                          const UrlDownloadOptions& options = {});

// Whether the server at `url` (http or https) answers a GET, with any
// status: the connectivity probe's "the URL opens". No redirect is
// followed and at most `max_bytes` of the answer are taken in; a longer
// answer still counts as an answer.
bool UrlAnswers(const std::string& url, const std::string& agent, size_t max_bytes = 64 * 1024);

// The system's text for a status of the download, without a line end; empty
// when it has none.
std::string UrlDownloadErrorText(HRESULT status);

}  // namespace platform

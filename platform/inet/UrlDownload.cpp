/*
 * Fetches a web URL into a file, probes whether a URL answers at all, and turns the resulting
 * HRESULTs into text. A download parses the URL with curl, splits it into a Target, sends a GET
 * through the session, connection and request classes, and repeats this for each redirect, since
 * the transport follows none itself. The body is held in memory until the answer is complete and
 * has a 2xx status, and only then written, so a failed transfer does not touch the destination
 * file. Transport errors arrive through the thread's last error and must be read straight after
 * the failing call.
 */
#include "platform/inet/UrlDownload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/files/SafeFileWriter.h"

namespace platform {

namespace {

// unique_ptr runs this on every way out of the functions below, including the early returns inside
// the redirect loop.
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// One part of a parsed URL; empty when it has none.
std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  // curl allocates the text, so it is copied and then released with curl_free. A failed lookup and
  // a missing part both give an empty string; ParseTarget decides which parts may be empty.
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return std::string();
  std::string value(text);
  curl_free(text);
  return value;
}

// The URLs are parsed with CURLU_NON_SUPPORT_SCHEME, which lets other schemes such as ftp through,
// so this check is what stops them.
bool IsWebScheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https";
}

// Where a parsed URL leads: scheme, host, port and the object with its query.
struct Target {
  bool secure = false;
  std::string host;
  uint16_t port = 0;
  // Starts with the path and includes the query, but not the fragment, which is not sent to a
  // server.
  std::string object;
};

HRESULT ParseTarget(CURLU* url, Target* target) {
  const std::string scheme = UrlPart(url, CURLUPART_SCHEME);
  if (!IsWebScheme(scheme)) return INET_E_UNKNOWN_PROTOCOL;
  target->secure = scheme == "https";
  target->host = UrlPart(url, CURLUPART_HOST);
  if (target->host.empty()) return INET_E_INVALID_URL;
  // With CURLU_DEFAULT_PORT curl supplies 80 or 443 when the URL names no port.
  const std::string port = UrlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  const long number = port.empty() ? 0 : std::strtol(port.c_str(), nullptr, 10);
  // Zero must not pass: InternetConnection::Connect would take it as the scheme's default port.
  if (number <= 0 || number > 65535) return INET_E_INVALID_URL;
  target->port = static_cast<uint16_t>(number);
  target->object = UrlPart(url, CURLUPART_PATH);
  if (target->object.empty()) target->object.assign(1, '/');
  const std::string query = UrlPart(url, CURLUPART_QUERY);
  if (!query.empty()) {
    // curl returns the query without its question mark, so it is put back.
    target->object.push_back('?');
    target->object.append(query);
  }
  return S_OK;
}

// Several transport errors share one result, and the rest, cancellation among them, become
// INET_E_DOWNLOAD_FAILURE; a caller that must recognise a cancelled download has to ask its
// canceller.
HRESULT FromTransportError(DWORD error) {
  switch (static_cast<LONG>(error)) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
      return INET_E_RESOURCE_NOT_FOUND;
    case ERROR_INTERNET_CANNOT_CONNECT:
    case ERROR_INTERNET_PROXY_SERVER_UNREACHABLE:
      return INET_E_CANNOT_CONNECT;
    case ERROR_INTERNET_TIMEOUT:
      return INET_E_CONNECTION_TIMEOUT;
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
      return INET_E_SECURITY_PROBLEM;
    case ERROR_INTERNET_INVALID_URL:
      return INET_E_INVALID_URL;
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
      return INET_E_UNKNOWN_PROTOCOL;
    case ERROR_NOT_ENOUGH_MEMORY:
      return E_OUTOFMEMORY;
    case ERROR_FILE_TOO_LARGE:
      return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    default:
      return INET_E_DOWNLOAD_FAILURE;
  }
}

HRESULT FromErrno(int error) {
  return platform::HResultFromErrno(error);
}

// Other 3xx answers, such as 304, are not followed and fail the 2xx check in DownloadUrlToFile.
bool IsRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Writes the body beside `file` and renames it into place. A download can
// be fetched again, and whoever keeps one stores it through a flushed
// write: no flush here.
HRESULT WriteWhole(const std::vector<char>& body, const std::string& file) {
  const platform::files::FileResult written = platform::files::WriteFile(
      file, std::string_view(body.data(), body.size()), platform::files::FileAccess::kPrivate,
      platform::files::ExistingFile::kReplace, platform::files::Flush::kNone);
  return written ? S_OK : FromErrno(written.error());
}

}  // namespace

HRESULT DownloadUrlToFile(const std::string& url,
                          const std::string& file,
                          const UrlDownloadOptions& options) {
  if (url.empty() || file.empty()) return E_INVALIDARG;
  UrlHandle parsed(curl_url());
  if (!parsed) return E_OUTOFMEMORY;
  // Any scheme parses, so that one we do not speak is told apart from a
  // malformed URL.
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return INET_E_INVALID_URL;
  }
  auto session = InternetSession::Open(options.agent, InternetAccess::kPreconfig, std::string());
  if (!session) return FromTransportError(GetLastError());
  // The setters refuse 0, so a zero time-out or rate in the options ends here as an invalid
  // argument.
  if (!session->SetConnectTimeout(options.connect_timeout_ms) ||
      !session->SetReceiveTimeout(options.receive_timeout_ms) ||
      !session->SetMinimumRate(options.minimum_rate)) {
    return E_INVALIDARG;
  }
  session->SetCanceller(options.canceller);
  // This bound also sizes the deadline. With both time-outs at 30000 ms, 1,000,000 bytes at 1000
  // bytes per second allow 60,000 + 1,000,000 = 1,060,000 ms in all.
  const size_t max_bytes = std::min(options.max_bytes, kMaxResponseBodySize);
  // One deadline for the whole download: redirects do not buy more time.
  const auto deadline = std::chrono::steady_clock::now() +
                        RequestTimeLimit(options.connect_timeout_ms, options.receive_timeout_ms,
                                         options.minimum_rate, max_bytes);

  // hop counts the redirects already followed, so at most kMaxUrlRedirects + 1 requests are sent.
  // The loop ends only through a return.
  for (int hop = 0;; ++hop) {
    Target target;
    const HRESULT parsed_status = ParseTarget(parsed.get(), &target);
    // After the first hop the bad URL came from a server's Location, not from the caller, so it
    // counts as a failed redirect.
    if (FAILED(parsed_status)) return hop == 0 ? parsed_status : INET_E_REDIRECT_FAILED;

    // Each hop may lead to another host and gets its own connection. It is declared before the
    // request, which holds a reference to it, and so is destroyed after it.
    auto connection = InternetConnection::Connect(session, target.host, target.port);
    if (!connection) return FromTransportError(GetLastError());
    HttpRequestOptions request_options;
    request_options.secure = target.secure;
    auto request =
        HttpRequest::Open(*connection, "GET", target.object, "HTTP/1.1", request_options);
    if (!request) return FromTransportError(GetLastError());
    request->SetMaxBodySize(max_bytes);
    request->SetDeadline(deadline);
    if (!request->Send(nullptr, 0)) return FromTransportError(GetLastError());

    const DWORD status = request->GetStatusCode();
    if (IsRedirect(status)) {
      std::string location;
      if (hop >= kMaxUrlRedirects || !request->QueryHeader("Location", &location) ||
          location.empty()) {
        return INET_E_REDIRECT_FAILED;
      }
      // Relative locations resolve against the URL that answered.
      if (curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK) {
        return INET_E_REDIRECT_FAILED;
      }
      // The redirect's own body is dropped; parsed now holds the next URL.
      continue;
    }
    if (status < 200 || status > 299) return INET_E_DOWNLOAD_FAILURE;

    std::vector<char> body;
    char buffer[16384];
    // Send has already received the whole body, so this only copies it out in pieces: 40000 bytes
    // come as 16384, 16384 and 7232, and then a read of 0 ends the loop.
    for (;;) {
      size_t read = 0;
      if (!request->Read(buffer, sizeof(buffer), &read)) return FromTransportError(GetLastError());
      if (read == 0) break;
      body.insert(body.end(), buffer, buffer + read);
    }
    return WriteWhole(body, file);
  }
}

// True for any HTTP status, 404 and 500 included, and for a redirect, which is not followed. The
// session keeps its default time-outs and has no canceller, so the call may block until the
// request's own deadline.
bool UrlAnswers(const std::string& url, const std::string& agent, size_t max_bytes) {
  UrlHandle parsed(curl_url());
  if (!parsed || url.empty() ||
      curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK) {
    return false;
  }
  Target target;
  if (FAILED(ParseTarget(parsed.get(), &target))) return false;
  auto session = InternetSession::Open(agent, InternetAccess::kPreconfig, std::string());
  if (!session) return false;
  auto connection = InternetConnection::Connect(session, target.host, target.port);
  if (!connection) return false;
  HttpRequestOptions request_options;
  request_options.secure = target.secure;
  auto request = HttpRequest::Open(*connection, "GET", target.object, "HTTP/1.1", request_options);
  if (!request) return false;
  request->SetMaxBodySize(std::min(max_bytes, kMaxResponseBodySize));
  if (request->Send(nullptr, 0)) return true;
  // An answer too long, or cut short after its status came, is still an
  // answer.
  return GetLastError() == static_cast<DWORD>(ERROR_FILE_TOO_LARGE) ||
         request->GetStatusCode() != 0;
}

std::string UrlDownloadErrorText(HRESULT status) {
  switch (status) {
    case S_OK:
      return "The operation completed successfully.";
    case INET_E_INVALID_URL:
      return "The URL is invalid.";
    case INET_E_CANNOT_CONNECT:
      return "Cannot connect to the server.";
    case INET_E_RESOURCE_NOT_FOUND:
      return "The server or proxy was not found.";
    case INET_E_DOWNLOAD_FAILURE:
      return "The download failed.";
    case INET_E_CONNECTION_TIMEOUT:
      return "The operation timed out.";
    case INET_E_UNKNOWN_PROTOCOL:
      return "The protocol is not known or not allowed.";
    case INET_E_SECURITY_PROBLEM:
      return "A security problem occurred.";
    case INET_E_REDIRECT_FAILED:
      return "The redirection failed.";
    case E_OUTOFMEMORY:
      return "Not enough memory resources are available to complete this operation.";
    case E_INVALIDARG:
      return "The parameter is incorrect.";
    default:
      break;
  }
  // Win32 errors wrapped as HRESULTs carry 0x8007 in the upper half and the error number in the
  // lower: 0x80070005 gives 5, access denied. E_OUTOFMEMORY and E_INVALIDARG have the same upper
  // half, but the switch above has already answered them.
  if ((static_cast<uint32_t>(status) & 0xFFFF0000u) == 0x80070000u) {
    const DWORD error = static_cast<uint32_t>(status) & 0xFFFF;
    switch (static_cast<LONG>(error)) {
      case ERROR_PATH_NOT_FOUND:
        return "The system cannot find the path specified.";
      case ERROR_ACCESS_DENIED:
        return "Access is denied.";
      case ERROR_DISK_FULL:
        return "There is not enough space on the disk.";
      case ERROR_CANTWRITE:
        return "The file could not be written.";
      default:
        return InternetErrorText(error);
    }
  }
  return std::string();
}

}  // namespace platform

HRESULT URLDownloadToFileA(void*, const char* url, const char* file, DWORD, void*) {
  // Must come before the call, because building a std::string from a null pointer is undefined.
  // Empty texts are refused by DownloadUrlToFile. The unnamed parameters are ignored, so no
  // progress is reported through the last one.
  if (!url || !file) return E_INVALIDARG;
  return platform::DownloadUrlToFile(url, file);
}

#pragma once
// HTTP over libcurl in the shape the system's code expects of the system's
// Internet functions: a session (agent, proxy, time-outs), a connection to
// one host and port, and requests sent on it.
//
// Guarantees: nothing is cached and redirects are never followed; a
// connection keeps its network connection alive between its requests (one
// curl handle per connection); secure requests always check the peer's
// certificate chain and host name, against the CA file named by the value
// "CAFile" of HKEY_LOCAL_MACHINE\SOFTWARE\Quorvale Player when it is set and
// else against the system's CA store. Only http and https are ever spoken.
// Every failure returns false or null and leaves an error number of
// platform/inet/InternetErrors.h in the thread's last error.
//
// A request sends its body from the caller's bytes and receives the whole
// answer during Send, up to a bound (kMaxResponseBodySize by default, and
// kMaxResponseHeaderSize for the headers); a larger answer fails Send with
// ERROR_FILE_TOO_LARGE. An answer cut short, at any point, fails Send
// with the error that cut it: a request succeeds only with its whole answer.
//
// Every request has an overall deadline that fits the bytes it may move:
// the connect and receive time-outs plus the body sent and the largest
// answer accepted at the session's minimum average rate. A canceller shared
// with the session ends a request in flight within about a second of being
// set, from any thread: Send fails with ERROR_INTERNET_OPERATION_CANCELLED,
// also when the answer had begun.
//
// A connection and its requests are used by one thread at a time; the
// session may be shared.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/inet/BodyLimits.h"
#include "platform/inet/InternetErrors.h"
#include "platform/types.h"

namespace platform {

constexpr DWORD kDefaultInternetTimeoutMs = 30000;

// Ends the requests of the sessions it is given to; set once, it stays set.
class RequestCanceller {
 public:
  void Cancel() { cancelled_.store(true); }
  bool IsCancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

enum class InternetAccess {
  // The system's settings: on this platform the proxy environment variables.
  kPreconfig,
  // Through the proxy named at the session.
  kProxy,
  // Never through a proxy, whatever the environment says.
  kDirect,
};

// The whole time a request may take: both time-outs, then `bytes` at
// `bytes_per_second`.
constexpr std::chrono::milliseconds RequestTimeLimit(DWORD connect_ms,
                                                     DWORD receive_ms,
                                                     DWORD bytes_per_second,
                                                     size_t bytes) {
  const unsigned long long transfer =
      bytes * 1000ull / (bytes_per_second == 0 ? 1 : bytes_per_second);
  const unsigned long long total = 0ull + connect_ms + receive_ms + transfer;
  return std::chrono::milliseconds(total < 0x7FFFFFFFull ? total : 0x7FFFFFFFull);
}

class InternetSession {
 public:
  // A proxy text is used whenever it is not empty, whatever the access; a
  // proxy port is used when the text names none. Texts holding line breaks
  // are refused (ERROR_INVALID_PARAMETER).
  static std::shared_ptr<InternetSession> Open(const std::string& agent,
                                               InternetAccess access,
                                               const std::string& proxy,
                                               uint16_t proxy_port = 0);

  // Time-outs in milliseconds for connecting and for each wait for data
  // (counted in whole seconds, at least one); 0 is refused.
  bool SetConnectTimeout(DWORD milliseconds);
  bool SetReceiveTimeout(DWORD milliseconds);
  // Bytes per second that set each request's deadline; 0 is refused.
  bool SetMinimumRate(DWORD bytes_per_second);
  // Requests sent from now on end when it is set; null for none.
  void SetCanceller(std::shared_ptr<const RequestCanceller> canceller);

  const std::string& GetAgent() const { return agent_; }

 private:
  friend class HttpRequest;
  InternetSession() = default;

  std::string agent_;
  InternetAccess access_ = InternetAccess::kPreconfig;
  std::string proxy_;
  uint16_t proxy_port_ = 0;
  std::string ca_file_;
  std::atomic<DWORD> connect_timeout_ms_{kDefaultInternetTimeoutMs};
  std::atomic<DWORD> receive_timeout_ms_{kDefaultInternetTimeoutMs};
  std::atomic<DWORD> minimum_rate_{kDefaultMinimumRate};
  std::shared_ptr<const RequestCanceller> canceller_;
};

class InternetConnection {
 public:
  // Nothing is sent yet. The host is a name or an address (an IPv6 address
  // with or without brackets); anything else is refused
  // (ERROR_INTERNET_INVALID_URL). Port 0 is the scheme's default port.
  static std::unique_ptr<InternetConnection> Connect(std::shared_ptr<InternetSession> session,
                                                     const std::string& host,
                                                     uint16_t port);
  ~InternetConnection();
  InternetConnection(const InternetConnection&) = delete;
  InternetConnection& operator=(const InternetConnection&) = delete;

 private:
  friend class HttpRequest;
  InternetConnection() = default;

  std::shared_ptr<InternetSession> session_;
  std::string host_;  // bracketed when it is an IPv6 address
  uint16_t port_ = 0;
  std::mutex mutex_;
  void* curl_ = nullptr;
};

struct HttpRequestOptions {
  bool secure = false;
  // Send and keep cookies, in the user's cookie jar.
  bool use_cookies = false;
};

class HttpRequest {
 public:
  // Verbs HEAD, GET, PUT, POST, DELETE and versions "HTTP/1.0", "HTTP/1.1";
  // others are refused (ERROR_INVALID_PARAMETER). The path is the object on
  // the host ("/" is put in front when missing); bytes that may not stand in
  // a request line are sent percent-encoded, and "." and ".." segments are
  // sent as they are. The connection must outlive the request.
  static std::unique_ptr<HttpRequest> Open(InternetConnection& connection,
                                           const std::string& verb,
                                           const std::string& path,
                                           const std::string& version,
                                           const HttpRequestOptions& options);

  // Adds a request header; a second value for a name already added joins
  // the first after ", ". A name that is not an HTTP token or a value with
  // a line break or NUL is refused (ERROR_HTTP_INVALID_HEADER), and then
  // Send fails with that error too.
  bool AddHeader(const std::string& name, const std::string& value);

  // The largest answer body accepted; at most kMaxResponseBodySize.
  void SetMaxBodySize(size_t bytes);
  // A time by which Send must be done, when it comes before the request's
  // own deadline (a caller's deadline over several requests); a Send that
  // starts after it fails at once with ERROR_INTERNET_TIMEOUT.
  void SetDeadline(std::chrono::steady_clock::time_point deadline);

  // Sends the request with `length` bytes of `body` (not copied) and
  // receives the answer. May be called again after a failure.
  bool Send(const void* body, size_t length);

  // The answer, after a successful Send.
  DWORD GetStatusCode() const { return status_code_; }
  const std::string& GetStatusText() const { return status_text_; }
  // The first header of that name (any letter case); false with
  // ERROR_HTTP_HEADER_NOT_FOUND when there is none.
  bool QueryHeader(const std::string& name, std::string* value) const;
  // The header as an unsigned 32-bit decimal; a value that is not one fails
  // with ERROR_HTTP_INVALID_HEADER.
  bool QueryHeaderNumber(const std::string& name, DWORD* value) const;
  // Copies up to `size` further body bytes; `*read` 0 means the end.
  bool Read(void* buffer, size_t size, size_t* read);

  // Callbacks of the transfer; not for callers.
  size_t OnHeaderLine(const char* data, size_t size);
  size_t OnBodyBytes(const char* data, size_t size);
  bool IsCancelled() const;
  // False once `moved` (bytes sent and received so far) has not changed
  // for the time-out on silence.
  bool OnProgress(uint64_t moved);

 private:
  explicit HttpRequest(InternetConnection& connection) : connection_(connection) {}
  void ResetAnswer();
  std::string Url() const;

  InternetConnection& connection_;
  std::string verb_;
  std::string path_;
  std::string version_;
  HttpRequestOptions options_;
  std::vector<std::pair<std::string, std::string>> headers_;
  bool header_refused_ = false;
  size_t max_body_size_ = kMaxResponseBodySize;

  bool sent_ = false;
  bool headers_complete_ = false;
  bool too_large_ = false;
  DWORD status_code_ = 0;
  std::string status_text_;
  std::vector<std::pair<std::string, std::string>> answer_headers_;
  size_t header_bytes_ = 0;
  std::string body_;
  size_t read_position_ = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  // The time-out on silence, watched from the progress callback: curl's
  // own low-speed check costs every request a good part of its time.
  std::chrono::milliseconds silence_limit_{0};
  std::chrono::steady_clock::time_point last_motion_;
  uint64_t moved_ = 0;
  bool silent_too_long_ = false;
};

// The cookie jar of the user's requests that allow cookies.
std::string CookieJarPath();

}  // namespace platform

// Stores one cookie in the user's cookie jar, as a Set-Cookie header from
// `url` would: `cookieData` is "value" followed by its attributes
// ("; domain=...; path=...; expires=..."); without a domain the cookie is
// bound to the URL's host; a cookie of the same name, domain and path
// replaces the stored one. FALSE (with ERROR_INVALID_PARAMETER) for a URL
// that is not http or https, or texts holding line breaks; FALSE
// (ERROR_INTERNET_INTERNAL_ERROR) when the jar cannot be written. Concurrent
// writers of the jar (requests that keep cookies) may overwrite each other.
BOOL InternetSetCookie(const char* url, const char* cookieName, const char* cookieData);

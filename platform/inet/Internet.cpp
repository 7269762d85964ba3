/*
 * Sends HTTP requests through libcurl and reports failures as WinINet-style codes through
 * SetLastError. A session holds the agent, proxy, time-outs and CA file; a connection shares its
 * session and owns one curl handle; a request borrows its connection, which must outlive it. Send
 * blocks for the whole transfer under the connection's mutex while curl's callbacks collect
 * status, headers and body in the request. Headers and body can be read only after a Send that
 * succeeded. Cookies pass between requests and InternetSetCookie through one jar file.
 */
#include "platform/inet/Internet.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "platform/folders/KnownFolders.h"
#include "platform/registry/Registry.h"

namespace platform {

namespace {

constexpr char kMachineRoot[] = "SOFTWARE\\Quorvale Player";

// Global set-up must not run twice at once, so call_once guards it against threads that arrive
// together. Connect does not call it, because it needs a session and opening one already has.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool HasLineBreakOrNul(const std::string& text) {
  // The length 3 is given because a plain literal would end at its NUL and leave only the two line
  // break characters in the search.
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  // The size test comes first, since std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

bool IsTokenChar(unsigned char c) {
  return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Reads "CAFile" of the machine's settings; empty when it is not set.
std::string ReadCaFileSetting() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kMachineRoot, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return std::string();
  }
  std::string value;
  DWORD type = 0;
  DWORD size = 0;
  // The first query fetches only type and size, the second the text itself. Other types and empty
  // values count as not set.
  if (RegQueryValueEx(key, "CAFile", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
    value.resize(size);
    if (RegQueryValueEx(key, "CAFile", nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                        &size) == ERROR_SUCCESS) {
      value.resize(std::min<size_t>(size, value.size()));
      // The stored size may include the terminating NUL, which would otherwise become part of the
      // file name: "ca" stored with size 3 is cut back to 2 characters.
      value.resize(strnlen(value.c_str(), value.size()));
    } else {
      value.clear();
    }
  }
  RegCloseKey(key);
  return value;
}

// A host name, an IPv4 address or an IPv6 address (bracketed here); empty
// when the text is none of these and must not reach a URL.
std::string NormalizeHost(const std::string& host) {
  if (host.empty() || host.size() > 253) return std::string();
  std::string inner = host;
  const bool bracketed = host.front() == '[' && host.back() == ']';
  if (bracketed) inner = host.substr(1, host.size() - 2);
  // A colon can only belong to an IPv6 address here, as the port is passed separately. Both "::1"
  // and "[::1]" come out as "[::1]", the form a URL needs to tell the address from a port.
  if (inner.find(':') != std::string::npos) {
    for (unsigned char c : inner) {
      if (!std::isxdigit(c) && c != ':' && c != '.') return std::string();
    }
    return "[" + inner + "]";
  }
  if (bracketed) return std::string();
  for (unsigned char c : inner) {
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return std::string();
  }
  return inner;
}

// The path as it may stand in a request line: unsafe bytes percent-encoded,
// "%" left alone (the caller's own escapes), a leading "/" ensured.
std::string EncodePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  if (path.empty() || path.front() != '/') out.push_back('/');
  for (unsigned char c : path) {
    // "?" is not in the list, so a query string passes through, while "#" is encoded and cannot
    // start a fragment. "a b" becomes "/a%20b", and the byte 0xC3 becomes "%C3" from its two
    // halves, 12 and 3.
    if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}#[]", c) != nullptr) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The handle is read only for certificate failures, and must still hold the details of the
// transfer that failed, so this has to run before the handle is reset or used again.
LONG MapCurlError(CURLcode code, CURL* curl) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_PROXY_SERVER_UNREACHABLE;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_PEER_FAILED_VERIFICATION: {
      long result = X509_V_OK;
      curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &result);
      // A chain that verified but was refused failed on the host name; curl
      // reports its own host name check as "unspecified".
      if (result == X509_V_OK || result == X509_V_ERR_UNSPECIFIED ||
          result == X509_V_ERR_HOSTNAME_MISMATCH || result == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        return ERROR_INTERNET_SEC_CERT_CN_INVALID;
      }
      if (result == X509_V_ERR_CERT_HAS_EXPIRED || result == X509_V_ERR_CERT_NOT_YET_VALID) {
        return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
      }
      return ERROR_INTERNET_INVALID_CA;
    }
    case CURLE_SSL_CACERT_BADFILE:
      return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_OUT_OF_MEMORY:
      return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_ABORTED_BY_CALLBACK:
      return ERROR_INTERNET_OPERATION_CANCELLED;
    default:
      // The write error curl reports when a callback refuses data would end here too, but Send
      // looks at too_large_ first and gives the more exact code.
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// curl takes any return value other than the number of bytes offered as a refusal and ends the
// transfer. OnHeaderLine and OnBodyBytes return 0 for that purpose.
size_t HeaderCallback(char* data, size_t size, size_t count, void* request) {
  return static_cast<HttpRequest*>(request)->OnHeaderLine(data, size * count);
}

size_t WriteCallback(char* data, size_t size, size_t count, void* request) {
  return static_cast<HttpRequest*>(request)->OnBodyBytes(data, size * count);
}

// Called often while bytes move and about once a second while they do not.
int ProgressCallback(void* request,
                     curl_off_t,
                     curl_off_t received,
                     curl_off_t,
                     curl_off_t sent) {
  auto* self = static_cast<HttpRequest*>(request);
  // A non-zero return ends the transfer as aborted by callback, for a cancel and for silence
  // alike; silent_too_long_ lets Send tell them apart. Bytes in both directions are added up, so a
  // long upload counts as motion.
  if (self->IsCancelled()) return 1;
  return self->OnProgress(static_cast<uint64_t>(received) + static_cast<uint64_t>(sent)) ? 0 : 1;
}

// The whole time a request may take: both time-outs, then every byte it may
// move at the minimum rate; at most what curl's option holds.
long RequestDeadlineMs(DWORD connect_ms, DWORD receive_ms, DWORD rate, size_t bytes) {
  return static_cast<long>(RequestTimeLimit(connect_ms, receive_ms, rate, bytes).count());
}

// The limit is tested after each digit, so with the limits used here the value cannot overflow:
// with limit 100, "101" goes 1, 10, 101 and fails. Signs, blanks and empty text fail as well, and
// `*out` is written only on success.
bool ParseDecimal(const std::string& text, unsigned long long limit, unsigned long long* out) {
  if (text.empty() || text.size() > 20) return false;
  unsigned long long value = 0;
  for (unsigned char c : text) {
    if (!std::isdigit(c)) return false;
    value = value * 10 + (c - '0');
    if (value > limit) return false;
  }
  *out = value;
  return true;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Deletes a curl header list when it goes out of scope.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  // curl_slist_append copies the text, so a temporary may be passed. On failure it returns null
  // and leaves the old list as it was, which is why `list` changes only on success and can still
  // be freed.
  bool Add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

}  // namespace

std::string CookieJarPath() {
  return (ConfigHome() / "quorvale" / "cookies.txt").string();
}

namespace {

// The host of an http or https URL; empty for anything else.
std::string UrlHost(const std::string& url) {
  std::string rest;
  for (const char* scheme : {"http://", "https://"}) {
    const size_t length = strlen(scheme);
    if (url.size() > length && std::equal(scheme, scheme + length, url.begin(), [](char a, char b) {
          return a == std::tolower(static_cast<unsigned char>(b));
        })) {
      rest = url.substr(length);
      break;
    }
  }
  const std::string host = rest.substr(0, rest.find_first_of(":/?#"));
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return std::string();
  }
  return host;
}

bool ContainsNoCase(const std::string& text, const std::string& part) {
  auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

}  // namespace

}  // namespace platform

BOOL InternetSetCookie(const char* url, const char* cookieName, const char* cookieData) {
  using namespace platform;
  // Null pointers are treated as empty text: a null URL has no host and is refused, while a null
  // name means that the data is the whole cookie, name included.
  const std::string host = UrlHost(url ? url : "");
  const std::string name = cookieName ? cookieName : "";
  const std::string data = cookieData ? cookieData : "";
  if (host.empty() || HasLineBreakOrNul(name) || HasLineBreakOrNul(data) ||
      name.find_first_of("=;") != std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string line = "Set-Cookie: " + (name.empty() ? data : name + "=" + data);
  // No transfer runs here from which curl could take the host, so the line has to name it. Name
  // "sid" and data "42" for shop.example give "Set-Cookie: sid=42; domain=shop.example".
  if (!ContainsNoCase(data, "domain=")) line += "; domain=" + host;

  // Two calls at once would both load the old jar, and the later write would drop the other's
  // cookie, so they take turns.
  static std::mutex jar_mutex;
  std::lock_guard<std::mutex> lock(jar_mutex);
  InitCurlOnce();
  CURL* curl = curl_easy_init();
  if (!curl) {
    SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
    return FALSE;
  }
  const std::string jar = CookieJarPath();
  MakePrivateFolder(std::filesystem::path(jar).parent_path());
  // Loads what the jar holds, adds the cookie and writes the whole jar back.
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, jar.c_str());
  curl_easy_setopt(curl, CURLOPT_COOKIEJAR, jar.c_str());
  // curl reads the cookie file by itself only when a transfer starts. Without this step the flush
  // would replace the jar with one that holds just the new cookie.
  curl_easy_setopt(curl, CURLOPT_COOKIELIST, "RELOAD");
  const bool added = curl_easy_setopt(curl, CURLOPT_COOKIELIST, line.c_str()) == CURLE_OK;
  const bool flushed = curl_easy_setopt(curl, CURLOPT_COOKIELIST, "FLUSH") == CURLE_OK;
  curl_easy_cleanup(curl);
  // Cleaning up the handle writes the jar once more, so access is narrowed to the owner only after
  // that.
  chmod(jar.c_str(), S_IRUSR | S_IWUSR);
  if (!added || !flushed) {
    SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
    return FALSE;
  }
  return TRUE;
}

namespace platform {

std::shared_ptr<InternetSession> InternetSession::Open(const std::string& agent,
                                                       InternetAccess access,
                                                       const std::string& proxy,
                                                       uint16_t proxy_port) {
  if (HasLineBreakOrNul(agent) || HasLineBreakOrNul(proxy)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  InitCurlOnce();
  std::shared_ptr<InternetSession> session(new InternetSession());
  session->agent_ = agent;
  session->access_ = access;
  session->proxy_ = proxy;
  session->proxy_port_ = proxy_port;
  // Read once for each session: a later change of the setting reaches new sessions, not those
  // already open.
  session->ca_file_ = ReadCaFileSetting();
  return session;
}

// Zero is refused because curl would take it as a request for its own default. Send reads the
// session's values each time, so a new one also applies to connections already made.
bool InternetSession::SetConnectTimeout(DWORD milliseconds) {
  if (milliseconds == 0) {
    SetLastError(ERROR_INTERNET_INVALID_OPTION);
    return false;
  }
  connect_timeout_ms_ = milliseconds;
  return true;
}

bool InternetSession::SetReceiveTimeout(DWORD milliseconds) {
  if (milliseconds == 0) {
    SetLastError(ERROR_INTERNET_INVALID_OPTION);
    return false;
  }
  receive_timeout_ms_ = milliseconds;
  return true;
}

// The deadline of a request divides bytes by this rate, so it has to be above zero.
bool InternetSession::SetMinimumRate(DWORD bytes_per_second) {
  if (bytes_per_second == 0) {
    SetLastError(ERROR_INTERNET_INVALID_OPTION);
    return false;
  }
  minimum_rate_ = bytes_per_second;
  return true;
}

// Requests look the canceller up through their session at each check, so a new one also covers
// requests that are already open. With none set, IsCancelled stays false.
void InternetSession::SetCanceller(std::shared_ptr<const RequestCanceller> canceller) {
  canceller_ = std::move(canceller);
}

// Nothing goes over the network here: the host is only checked for its form and a handle is made.
// A name that does not resolve or a port that refuses shows up as an error of Send.
std::unique_ptr<InternetConnection> InternetConnection::Connect(
    std::shared_ptr<InternetSession> session,
    const std::string& host,
    uint16_t port) {
  if (!session) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const std::string normalized = NormalizeHost(host);
  if (normalized.empty()) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  CURL* curl = curl_easy_init();
  if (!curl) {
    SetLastError(ERROR_INTERNET_OUT_OF_HANDLES);
    return nullptr;
  }
  std::unique_ptr<InternetConnection> connection(new InternetConnection());
  connection->session_ = std::move(session);
  connection->host_ = normalized;
  connection->port_ = port;
  connection->curl_ = curl;
  return connection;
}

InternetConnection::~InternetConnection() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

std::unique_ptr<HttpRequest> HttpRequest::Open(InternetConnection& connection,
                                               const std::string& verb,
                                               const std::string& path,
                                               const std::string& version,
                                               const HttpRequestOptions& options) {
  static const char* const kVerbs[] = {"HEAD", "GET", "PUT", "POST", "DELETE"};
  // The comparison is exact, so "get" is refused.
  const bool known_verb =
      std::any_of(std::begin(kVerbs), std::end(kVerbs), [&](const char* v) { return verb == v; });
  if (!known_verb || (version != "HTTP/1.0" && version != "HTTP/1.1")) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::unique_ptr<HttpRequest> request(new HttpRequest(connection));
  request->verb_ = verb;
  request->path_ = EncodePath(path);
  request->version_ = version;
  request->options_ = options;
  return request;
}

bool HttpRequest::AddHeader(const std::string& name, const std::string& value) {
  const bool name_ok = !name.empty() && std::all_of(name.begin(), name.end(),
                                                    [](unsigned char c) { return IsTokenChar(c); });
  if (!name_ok || HasLineBreakOrNul(value)) {
    // The refusal sticks: each later Send of this request fails, so a caller that overlooks the
    // false result cannot send the request without the header it meant to add.
    header_refused_ = true;
    SetLastError(ERROR_HTTP_INVALID_HEADER);
    return false;
  }
  for (auto& [existing, existing_value] : headers_) {
    if (EqualsNoCase(existing, name)) {
      // Repeated names become one header in the spelling used first: "X-Tag" with "a", then
      // "x-tag" with "b", is sent as "X-Tag: a, b".
      existing_value += ", " + value;
      return true;
    }
  }
  headers_.emplace_back(name, value);
  return true;
}

void HttpRequest::SetMaxBodySize(size_t bytes) {
  // A caller can lower the limit but not raise it past the shared maximum; asking for 64 MiB gives
  // 32 MiB. The value also enters the deadline that Send works out.
  max_body_size_ = std::min(bytes, kMaxResponseBodySize);
}

// Forgets the previous answer only. The caller's headers, size limit and deadline stay, as does a
// refused header, so the same request can be sent again.
void HttpRequest::ResetAnswer() {
  sent_ = false;
  headers_complete_ = false;
  too_large_ = false;
  status_code_ = 0;
  status_text_.clear();
  answer_headers_.clear();
  header_bytes_ = 0;
  body_.clear();
  read_position_ = 0;
}

std::string HttpRequest::Url() const {
  std::string url = options_.secure ? "https://" : "http://";
  url += connection_.host_;
  // Port 0 is left out of the URL, which leaves the choice to the scheme: 80 for http, 443 for
  // https.
  if (connection_.port_ != 0) url += ":" + std::to_string(connection_.port_);
  return url + path_;
}

// curl passes one complete line at a time, including the status line and the blank line at the
// end. The byte count runs over the whole transfer and is not reset by a new status line, so a
// series of interim answers uses up the same limit.
size_t HttpRequest::OnHeaderLine(const char* data, size_t size) {
  header_bytes_ += size;
  if (header_bytes_ > kMaxResponseHeaderSize) {
    too_large_ = true;
    return 0;
  }
  std::string line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  if (line.compare(0, 5, "HTTP/") == 0) {
    // A new answer (after an interim 1xx one) starts over.
    headers_complete_ = false;
    answer_headers_.clear();
    status_text_.clear();
    status_code_ = 0;
    // "HTTP/1.1 404 Not Found" gives 404 and "Not Found". A line that ends after the number leaves
    // the text empty.
    const size_t code_start = line.find(' ');
    if (code_start != std::string::npos) {
      status_code_ = static_cast<DWORD>(std::strtoul(line.c_str() + code_start + 1, nullptr, 10));
      const size_t text_start = line.find(' ', code_start + 1);
      if (text_start != std::string::npos) status_text_ = line.substr(text_start + 1);
    }
    return size;
  }
  if (line.empty()) {
    // The blank line after an interim answer such as 100 does not complete the headers, because
    // the real answer is still to come.
    if (status_code_ >= 200) headers_complete_ = true;
    return size;
  }
  // A line that starts with a blank continues the header before it and is joined to that value
  // with one space.
  if ((line.front() == ' ' || line.front() == '\t') && !answer_headers_.empty()) {
    answer_headers_.back().second += " " + Trim(line);
    return size;
  }
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return size;
  std::string name = line.substr(0, colon);
  std::string value = Trim(line.substr(colon + 1));
  // Refuses an answer by its announced length, before any of its body arrives. HEAD is left out
  // because its length describes a body that is not sent. The digits are checked first because
  // ParseDecimal returns false both for text that is no number and for one above the limit; only
  // the latter means too large.
  if (verb_ != "HEAD" && EqualsNoCase(name, "Content-Length") && !value.empty() &&
      std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); })) {
    unsigned long long length = 0;
    if (!ParseDecimal(value, max_body_size_, &length)) {
      too_large_ = true;
      return 0;
    }
  }
  answer_headers_.emplace_back(std::move(name), std::move(value));
  return size;
}

size_t HttpRequest::OnBodyBytes(const char* data, size_t size) {
  // Needed besides the Content-Length test, since a chunked answer announces no length. A body of
  // exactly the limit is accepted.
  if (body_.size() + size > max_body_size_) {
    too_large_ = true;
    return 0;
  }
  body_.append(data, size);
  return size;
}

bool HttpRequest::IsCancelled() const {
  const auto& canceller = connection_.session_->canceller_;
  return canceller && canceller->IsCancelled();
}

bool HttpRequest::OnProgress(uint64_t moved) {
  const auto now = std::chrono::steady_clock::now();
  // Any change of the total restarts the clock. With a limit of 30 seconds and the last byte at
  // second 10, the first call at or after second 40 ends the transfer.
  if (moved != moved_) {
    moved_ = moved;
    last_motion_ = now;
    return true;
  }
  if (now - last_motion_ < silence_limit_) return true;
  silent_too_long_ = true;
  return false;
}

// Returns true for any complete answer, a 404 or 500 included; the status is for the caller to
// judge. The old answer is dropped before the first check, so a Send that fails early leaves
// nothing of it readable. curl does not copy the body, which must stay unchanged until this
// returns.
bool HttpRequest::Send(const void* body, size_t length) {
  ResetAnswer();
  if (IsCancelled()) {
    SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
    return false;
  }
  if (header_refused_) {
    SetLastError(ERROR_HTTP_INVALID_HEADER);
    return false;
  }
  if (!body && length > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const InternetSession& session = *connection_.session_;
  // A curl handle may serve only one thread at a time, so requests on the same connection queue
  // here. The time spent waiting counts against the caller's deadline, which is measured further
  // down.
  std::lock_guard<std::mutex> lock(connection_.mutex_);
  CURL* curl = static_cast<CURL*>(connection_.curl_);
  // Options go back to their defaults; the live connection stays.
  curl_easy_reset(curl);

  const std::string url = Url();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Without this curl would resolve "/../" and "/./" itself and ask for another path than the one
  // given.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  // Keeps curl from using signals for its time-outs, which would disturb the other threads of the
  // process.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A redirect is handed back as an ordinary 3xx answer, so the request and its headers do not
  // travel to another host unasked.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, session.agent_.c_str());

  if (!session.proxy_.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXY, session.proxy_.c_str());
    if (session.proxy_port_ != 0) {
      curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(session.proxy_port_));
    }
    // A tunnel's own answer is not the service's.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  } else if (session.access_ != InternetAccess::kPreconfig) {
    // No proxy named: never one from the environment either.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
  }

  const DWORD connect_ms = session.connect_timeout_ms_;
  const DWORD receive_ms = session.receive_timeout_ms_;
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_ms));
  // Silence longer than the receive time-out ends the request (checked in
  // the progress callback, to the second as curl's own low-speed check
  // would); a peer that keeps that at bay by a byte a second is still
  // bounded.
  silence_limit_ = std::chrono::seconds(std::max<DWORD>(1, (receive_ms + 999) / 1000));
  last_motion_ = std::chrono::steady_clock::now();
  moved_ = 0;
  silent_too_long_ = false;
  // The size of the answer is not known yet, so the largest one allowed is added to the bytes to
  // be sent.
  long deadline_ms =
      RequestDeadlineMs(connect_ms, receive_ms, session.minimum_rate_, length + max_body_size_);
  if (deadline_) {
    // What is left of the caller's deadline, when that ends first.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
    // curl reads a time-out of 0 as no limit at all, so a deadline already reached must stop here.
    // Rounding up serves the same end: 0.4 ms left becomes 1, not 0.
    if (left.count() <= 0) {
      SetLastError(ERROR_INTERNET_TIMEOUT);
      return false;
    }
    deadline_ms = std::min<long>(deadline_ms, static_cast<long>(left.count()));
  }
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, deadline_ms);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);

  // Both checks are demanded, the certificate's chain and its host name; MapCurlError gives them
  // different codes.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!session.ca_file_.empty()) {
    // The file takes the place of curl's default bundle, and the default directory is switched
    // off, so only the authorities in this file count.
    curl_easy_setopt(curl, CURLOPT_CAINFO, session.ca_file_.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }

  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                   version_ == "HTTP/1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  if (verb_ == "HEAD") {
    // Naming HEAD as a custom verb would not do: curl would still wait for the body that
    // Content-Length announces.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    // Setting a body below turns the request into a POST for curl; the custom verb keeps the
    // caller's PUT, DELETE or GET in the request line.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb_.c_str());
  }
  const bool has_body = length > 0 || verb_ == "POST" || verb_ == "PUT";
  if (verb_ != "HEAD" && has_body) {
    // POST and PUT without data still send a body of length 0. The empty string matters, since
    // with a null pointer curl would ask its read callback for the data. The explicit size lets
    // the body contain NUL bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, length > 0 ? body : "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
  }

  HeaderList list;
  bool has_content_type = false;
  bool ok = true;
  for (const auto& [name, value] : headers_) {
    if (EqualsNoCase(name, "Content-Type")) has_content_type = true;
    // curl drops a header written "name:" with nothing after it; "name;"
    // is its form for a header sent with an empty value.
    ok = ok && list.Add(value.empty() ? name + ";" : name + ": " + value);
  }
  // Nothing the caller did not ask for: no form type, no expectation, no
  // accept list; and no cache anywhere on the way.
  if (!has_content_type) ok = ok && list.Add("Content-Type:");
  ok = ok && list.Add("Expect:") && list.Add("Accept:");
  ok = ok && list.Add("Pragma: no-cache") && list.Add("Cache-Control: no-cache");
  if (!ok) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.list);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HeaderCallback);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteCallback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);

  // Cookies live only in the jar: the handle holds none between requests.
  std::string jar;
  if (options_.use_cookies) {
    jar = CookieJarPath();
    MakePrivateFolder(std::filesystem::path(jar).parent_path());
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, jar.c_str());
    curl_easy_setopt(curl, CURLOPT_COOKIEJAR, jar.c_str());
  }

  const CURLcode result = curl_easy_perform(curl);

  if (options_.use_cookies) {
    // curl otherwise writes the jar only when the handle is destroyed, and this one lives on with
    // its connection. It has to happen before the cookies are dropped below.
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, "FLUSH");
    chmod(jar.c_str(), S_IRUSR | S_IWUSR);
  }
  // Drops the cookies and the list of cookie files, and stops the cookie
  // engine, which resetting the handle would not.
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, nullptr);
  // The header list is freed when this function returns, so the handle must not keep pointing at
  // it.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);

  // Tested before curl's result, which is only a general write error when a callback has refused
  // data. Shrinking gives back memory that may have grown to the size limit.
  if (too_large_) {
    body_.clear();
    body_.shrink_to_fit();
    SetLastError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  if (result != CURLE_OK) {
    // An aborted transfer means silence if the flag is set and a cancel otherwise, as
    // ProgressCallback asks OnProgress only when the request is not cancelled.
    const LONG error = silent_too_long_ && result == CURLE_ABORTED_BY_CALLBACK
                           ? ERROR_INTERNET_TIMEOUT
                           : MapCurlError(result, curl);
    // An answer cut short (the connection lost, the deadline or the
    // silence reached, the request cancelled) is not an answer, whatever
    // of it came: nothing of it may pass for the whole.
    body_.clear();
    SetLastError(error);
    return false;
  }
  // Set nowhere else, so after a failed Send the header queries and Read refuse to answer.
  sent_ = true;
  return true;
}

void HttpRequest::SetDeadline(std::chrono::steady_clock::time_point deadline) {
  // A fixed point in time, not a duration: it stays set after a Send, and repeated Sends share
  // what is left of it.
  deadline_ = deadline;
}

bool HttpRequest::QueryHeader(const std::string& name, std::string* value) const {
  if (!sent_) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return false;
  }
  // Repeated headers of an answer are kept apart, and the first one is returned. A null `value`
  // just asks whether the header is present.
  for (const auto& [header, header_value] : answer_headers_) {
    if (EqualsNoCase(header, name)) {
      if (value) *value = header_value;
      return true;
    }
  }
  SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
  return false;
}

bool HttpRequest::QueryHeaderNumber(const std::string& name, DWORD* value) const {
  std::string text;
  if (!QueryHeader(name, &text)) return false;
  unsigned long long number = 0;
  // Accepts 0 to 4294967295. Text such as "4294967296", "-1" or "12 bytes" is reported as an
  // invalid header, and `*value` stays as it was.
  if (!ParseDecimal(text, 0xFFFFFFFFull, &number)) {
    SetLastError(ERROR_HTTP_INVALID_HEADER);
    return false;
  }
  if (value) *value = static_cast<DWORD>(number);
  return true;
}

bool HttpRequest::Read(void* buffer, size_t size, size_t* read) {
  if (read) *read = 0;
  if (!sent_) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return false;
  }
  if (size > 0 && !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The body is already complete in memory, so this only copies and moves the position on. The end
  // shows as success with a count of 0: a body of 10 bytes read 4 at a time gives 4, 4, 2 and 0.
  const size_t remaining = body_.size() - read_position_;
  const size_t count = std::min(size, remaining);
  if (count > 0) memcpy(buffer, body_.data() + read_position_, count);
  read_position_ += count;
  if (read) *read = count;
  return true;
}

}  // namespace platform

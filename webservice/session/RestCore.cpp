/*
 * Carries out the REST operations of the web service, one function for each kind of request. A
 * function describes its request in a RequestSpec and hands it to Exchange, which signs the path
 * through the policy, sends it and lets check_response_status turn any status but four success
 * codes into an exception. The caller therefore sees only successful responses and takes the
 * headers or body it needs from them. Server-list and registration answers, and 409 refusals, also
 * write a new serial number, and in the first two cases a key, back into the policy, so later
 * requests are signed with them.
 */
#include "webservice/session/RestCore.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

#include "foundation/log/Logger.h"
#include "platform/Win32Errors.h"
#include "platform/inet/BodyLimits.h"
#include "webservice/SessionExceptions.h"
#include "webservice/StringToULong.h"
#include "webservice/http/CHttpException.h"
#include "webservice/http/IHttpRequest.h"
#include "webservice/http/IHttpResponse.h"
#include "webservice/http/IHttpService.h"
#include "webservice/json/JsonReaders.h"
#include "webservice/session/CSessionPolicy.h"

const char kBadCountHeaderText[] = "A count was received that is not a decimal number.";
const char kAnswerTooLargeText[] = "An answer was received that is larger than allowed.";

namespace {

// Used when Retry-After is absent or cannot be read as a number.
constexpr int kDefaultRetrySeconds = 15;
// A longer wait is no plan; it also keeps the wait in milliseconds in range.
constexpr uint32_t kMaxRetrySeconds = 3600;
constexpr char kJsonContentType[] = "text/x-json";
constexpr char kBadEtagText[] = "A notification version was received that is not a decimal number.";

// What differs between the request operations.
struct RequestSpec {
  int verb = kHttpGet;
  // Named in the log line ("HTTP Request (<operation>): ..."); null for the
  // short form.
  const char* operation = nullptr;
  // When this is false AddSecurityHeaders is not called at all, so with_generation has no effect
  // and X-QV-URI is left out too.
  bool sign = true;
  bool with_generation = true;
  const char* content_type = nullptr;
  // The body and the content type are borrowed pointers. The caller's data must stay alive until
  // Exchange returns.
  const void* body = nullptr;
  DWORD length = 0;
  // Kept apart from the pointer and length so that an empty body still sets a body and a length of
  // 0, unlike a request with no body.
  bool has_body = false;
  // Decides which exception a 503 becomes: CNotifRetryException when set, CRetryException
  // otherwise.
  bool notification = false;
  std::vector<std::pair<const char*, std::string>> headers;
  // The transport keeps no more of the answer than this.
  size_t max_answer = platform::kMaxJsonBodySize;
};

// Sends one request and maps its status; the response comes back only for
// a success status. The request object is gone when this returns.
std::shared_ptr<IHttpResponse> Exchange(IHttpService& service,
                                        const std::string& path,
                                        CSessionPolicy& policy,
                                        const RequestSpec& spec) {
  std::shared_ptr<IHttpRequest> request = service.CreateRequest();
  // The string signed here must be the very one given to SetPath below, since X-QV-URI and the
  // digest describe it.
  if (spec.sign) policy.AddSecurityHeaders(*request, path, spec.with_generation);
  request->SetVerb(spec.verb);
  request->SetPath(path.c_str());
  // Every request to the service goes over TLS, the "plain" ones included.
  request->SetSecure(true);
  request->SetUseCookies(false);
  for (const auto& [name, value] : spec.headers)
    request->SetHeader(name, value.c_str());
  if (spec.content_type) request->SetHeader("Content-type", spec.content_type);
  if (spec.has_body) {
    request->SetBody(spec.body);
    request->SetBodyLength(spec.length);
  }
  // The limit is handed to the transport, which reports an oversized answer as
  // ERROR_FILE_TOO_LARGE; the catch below turns that one code into a session error.
  request->SetMaxAnswerSize(spec.max_answer);

  const char* verb = HttpVerbText(spec.verb);
  if (spec.operation) {
    GetLogger()->Debug("HTTP Request (%s): %s %s", spec.operation, verb, path.c_str());
  } else {
    GetLogger()->Debug("HTTP Request: %s %s", verb, path.c_str());
  }
  if (spec.has_body) {
    GetLogger()->Debug("HTTP Request body: %lu bytes", static_cast<unsigned long>(spec.length));
  }

  std::shared_ptr<IHttpResponse> response;
  try {
    response = request->Send();
  } catch (const CHttpException& e) {
    // The request goes back to the service before either throw, so a failed send does not leave it
    // behind. Other transport errors are rethrown unchanged for callers that handle
    // CHttpException.
    service.ReleaseRequest(std::move(request));
    if (e.GetOSErrorCode() != static_cast<DWORD>(ERROR_FILE_TOO_LARGE)) throw;
    GetLogger()->Error("The answer is over the limit; it is refused.");
    RaiseJsonError(kAnswerTooLargeText);
  }
  // Released before the status check because that check throws for refusals. The response is still
  // read after this point, here and in the callers.
  service.ReleaseRequest(std::move(request));
  check_response_status(policy, *response, spec.notification);
  return response;
}

RequestSpec Get(const char* operation) {
  RequestSpec spec;
  spec.verb = kHttpGet;
  spec.operation = operation;
  return spec;
}

// A null content type means that no Content-type header is set.
RequestSpec WithBody(int verb, const void* body, DWORD length, const char* content_type) {
  RequestSpec spec;
  spec.verb = verb;
  spec.body = body;
  spec.length = length;
  spec.has_body = true;
  spec.content_type = content_type;
  return spec;
}

DWORD CheckedLength(size_t length) {
  // A DWORD holds 32 bits, so without this check a body of 4294967296 bytes would be announced as
  // length 0. UINT32_MAX itself still passes.
  if (length > UINT32_MAX) RaiseJsonError("A request body is too large to be sent.");
  return static_cast<DWORD>(length);
}

// A count header read as an unsigned decimal.
DWORD ReadCountHeader(IHttpResponse& response, const char* name) {
  try {
    return StringToULong(response.GetHeader(name));
  } catch (const boost::bad_lexical_cast&) {
    GetLogger()->Error("The answer's %s header is missing or not a number.", name);
    RaiseJsonError(kBadCountHeaderText);
  }
}

int ReadRetrySeconds(IHttpResponse& response) {
  const std::string text = response.GetHeader("Retry-After");
  if (text.empty()) return kDefaultRetrySeconds;
  try {
    // "120" gives 120 and "86400" is cut to 3600. The cap also keeps the value well inside the
    // range of int.
    return static_cast<int>(std::min(StringToULong(text), kMaxRetrySeconds));
  } catch (const boost::bad_lexical_cast&) {
    // An HTTP date, or something garbled: the service is busy all the same.
    GetLogger()->Warning("Retry-After is not a number of seconds; retrying after %d secs.",
                         kDefaultRetrySeconds);
    return kDefaultRetrySeconds;
  }
}

[[noreturn]] void ThrowFailure(IHttpResponse& response, int status, const std::string& text) {
  GetLogger()->Error("Unexpected status code: %d", status);
  std::string body;
  try {
    // The body is read only to look for an error object. If it is over the limit, the text stays
    // empty and the caller still gets the HTTP status instead of a size error.
    body = read_response_body(response);
  } catch (const CSessionException&) {
    // An error body too large to read is no usable error object.
  }
  int code = 0;
  std::string reason;
  std::string detail;
  // Without a readable error object only the status and its text are reported; with one, the
  // exception also carries the service's code, reason and detail.
  if (!ReadErrorObject(body, code, reason, detail)) throw CSessionException(status, text);
  throw CSessionErrorException(status, text, code, reason, detail);
}

}  // namespace

void check_response_status(CSessionPolicy& policy, IHttpResponse& response, bool notification) {
  const int status = static_cast<int>(response.GetStatusCode());
  GetLogger()->Debug("HTTP Status Code: %d", status);
  // Success is limited to these four codes. Others, such as 206 or 304, reach the default branch
  // and throw.
  switch (status) {
    case 200:
    case 201:
    case 202:
    case 204:
      return;
    case 409: {
      // The serial number is stored before the throw, so whoever catches CAuthException can simply
      // send the request again and have it signed with the new value. GetServerList relies on this
      // for its retries.
      const std::string serial = response.GetHeader("X-QV-SN");
      policy.SetSerialNumber(serial);
      throw CAuthException(serial, status, response.GetStatusText());
    }
    case 400:
      throw CGenRetryException(status, response.GetStatusText());
    case 403:
      throw CForbiddenException(status, response.GetStatusText());
    case 503: {
      const int seconds = ReadRetrySeconds(response);
      if (notification) throw CNotifRetryException(seconds, status, response.GetStatusText());
      throw CRetryException(seconds, status, response.GetStatusText());
    }
    default:
      ThrowFailure(response, status, response.GetStatusText());
  }
}

std::string read_response_body(IHttpResponse& response) {
  const DWORD length = response.GetContentLength();
  GetLogger()->Debug("Response Content-Length: %lu", static_cast<unsigned long>(length));
  if (length == 0) return std::string();
  // The limit is checked before the buffer is allocated, so a huge Content-Length cannot cause an
  // equally huge allocation.
  if (length > platform::kMaxJsonBodySize) {
    GetLogger()->Error("Response Content-Length %lu is over the limit; the answer is refused.",
                       static_cast<unsigned long>(length));
    RaiseJsonError(kAnswerTooLargeText);
  }
  std::string body(length, '\0');
  const DWORD read = response.Read(body.data(), length);
  // The buffer is sized from Content-Length and then cut to what arrived: 100 announced and 60
  // read gives a body of 60 bytes, with no trailing zeros.
  body.resize(read);
  GetLogger()->Debug("Response Content: %lu bytes", static_cast<unsigned long>(read));
  return body;
}

std::string get_json_resource_link(IHttpService& service,
                                   const std::string& path,
                                   CSessionPolicy& policy,
                                   std::string* link) {
  std::shared_ptr<IHttpResponse> response =
      Exchange(service, path, policy, Get("get_json_resource_link"));
  // A null link means the caller does not want the header; get_json_resource uses this function
  // that way.
  if (link) *link = response->GetHeader("X-QV-Link-URI");
  return read_response_body(*response);
}

std::string get_json_resource(IHttpService& service,
                              const std::string& path,
                              CSessionPolicy& policy) {
  return get_json_resource_link(service, path, policy, nullptr);
}

std::string get_json_resource_version(IHttpService& service,
                                      const std::string& path,
                                      CSessionPolicy& policy,
                                      const std::string& version,
                                      const std::string& focus,
                                      std::string* etag) {
  RequestSpec spec = Get("get_json_resource_version");
  // The caller polls for notifications, so a busy service has to be told apart from an ordinary
  // 503.
  spec.notification = true;
  spec.headers.emplace_back("X-QV-VERSION", version);
  spec.headers.emplace_back("X-QV-Focus", focus);
  std::shared_ptr<IHttpResponse> response = Exchange(service, path, policy, spec);

  const std::string header = response->GetHeader("ETag");
  // A missing ETag is only logged: the body is still returned and *etag keeps its old value, so
  // the next poll can ask from the same version.
  if (header.empty()) {
    GetLogger()->Error("Got a GetNotifications response with no ETag header value.");
  } else {
    // Both values are parsed even when version is empty, which counts as 0. Bad digits in either
    // one throw before the body is read.
    const uint32_t new_value = parse_etag_value(header);
    const uint32_t old_value = parse_etag_value(version);
    // The numbers are compared as signed. From old "C9-1", "C12-1" moves the version on and "C9-4"
    // is accepted as equal, while "C5-1" is lower, is logged and leaves *etag alone. With an empty
    // version there is nothing to compare against, so the header is taken whatever its number.
    const bool lower = static_cast<int32_t>(new_value) < static_cast<int32_t>(old_value);
    if (version.empty() || (new_value != UINT32_MAX && !lower)) {
      if (etag) *etag = header;
    } else if (lower) {
      GetLogger()->Error(
          "Got a GetNotifications response with a new ETag header value %d that is less than the "
          "old %d.",
          static_cast<int32_t>(new_value), static_cast<int32_t>(old_value));
    }
  }
  return read_response_body(*response);
}

void put_json_resource(IHttpService& service,
                       const std::string& path,
                       CSessionPolicy& policy,
                       const std::string& body) {
  // The response is dropped, but a refusal still reaches the caller as an exception from Exchange.
  Exchange(service, path, policy,
           WithBody(kHttpPut, body.data(), CheckedLength(body.size()), nullptr));
}

void put_image_resource(IHttpService& service,
                        const std::string& path,
                        CSessionPolicy& policy,
                        const void* bytes,
                        DWORD length) {
  Exchange(service, path, policy, WithBody(kHttpPut, bytes, length, "image/jpeg"));
}

void delete_resource(IHttpService& service, const std::string& path, CSessionPolicy& policy) {
  RequestSpec spec;
  // With no operation name set, the request is logged in the short form. It is still signed, as
  // that is the default.
  spec.verb = kHttpDelete;
  Exchange(service, path, policy, spec);
}

std::vector<BYTE> get_binary_resource(IHttpService& service,
                                      const std::string& path,
                                      CSessionPolicy& policy,
                                      std::string* content_type,
                                      DWORD* view_count) {
  RequestSpec spec = Get("get_binary_resource");
  // Images may be larger than JSON answers, so the default cap has to be replaced; otherwise the
  // transport would refuse them at the JSON limit.
  spec.max_answer = platform::kMaxImageBodySize;
  std::shared_ptr<IHttpResponse> response = Exchange(service, path, policy, spec);
  if (content_type) *content_type = response->GetHeader("Content-Type");
  // Asking for the count makes the header mandatory: if it is not a number this throws before the
  // image is read. Callers that can do without it pass null.
  if (view_count) *view_count = ReadCountHeader(*response, "X-QV-Frame-Views");
  const DWORD length = response->GetContentLength();
  if (length > platform::kMaxImageBodySize) RaiseJsonError(kAnswerTooLargeText);
  std::vector<BYTE> block(length);
  // For an empty vector data() may be null, so Read is not called when the length is 0.
  const DWORD read = length > 0 ? response->Read(block.data(), length) : 0;
  block.resize(read);
  GetLogger()->Debug("Response Content: %lu bytes", static_cast<unsigned long>(read));
  return block;
}

void head_resource(IHttpService& service,
                   const std::string& path,
                   CSessionPolicy& policy,
                   DWORD* view_count) {
  RequestSpec spec;
  // HEAD brings no body, so the count header is the only result. Passing a null view_count just
  // checks that the resource answers with success.
  spec.verb = kHttpHead;
  std::shared_ptr<IHttpResponse> response = Exchange(service, path, policy, spec);
  if (view_count) *view_count = ReadCountHeader(*response, "X-QV-Frame-Views");
}

std::string post_resource(IHttpService& service,
                          const std::string& path,
                          CSessionPolicy& policy,
                          const std::string& content_type,
                          const void* body,
                          DWORD length) {
  std::shared_ptr<IHttpResponse> response =
      Exchange(service, path, policy, WithBody(kHttpPost, body, length, content_type.c_str()));
  // content_type is passed on as a raw pointer, which is valid here because the string outlives
  // the Exchange call.
  return read_response_body(*response);
}

std::string post_json_resource(IHttpService& service,
                               const std::string& path,
                               CSessionPolicy& policy,
                               const std::string& body) {
  std::shared_ptr<IHttpResponse> response =
      Exchange(service, path, policy,
               WithBody(kHttpPost, body.data(), CheckedLength(body.size()), kJsonContentType));
  return read_response_body(*response);
}

void post_resource_no_reply(IHttpService& service,
                            const std::string& path,
                            CSessionPolicy& policy,
                            const std::string& body) {
  // The answer's body is never read, but its status is checked like that of the other operations.
  Exchange(service, path, policy,
           WithBody(kHttpPost, body.data(), CheckedLength(body.size()), nullptr));
}

std::string post_subscription(IHttpService& service,
                              const std::string& path,
                              CSessionPolicy& policy,
                              const std::string& body,
                              int* status) {
  std::shared_ptr<IHttpResponse> response =
      Exchange(service, path, policy,
               WithBody(kHttpPost, body.data(), CheckedLength(body.size()), kJsonContentType));
  // Exchange accepts several success codes, and this lets the caller tell, say, 201 from 200. The
  // result itself comes from a header; the body is not read.
  if (status) *status = static_cast<int>(response->GetStatusCode());
  return response->GetHeader("X-QV-LID");
}

std::string get_server_list_response(IHttpService& service,
                                     const std::string& path,
                                     CSessionPolicy& policy) {
  RequestSpec spec = Get("get_server_list_response");
  // The generation is left out because this request is the one that obtains it.
  spec.with_generation = false;
  std::shared_ptr<IHttpResponse> response = Exchange(service, path, policy, spec);
  // The headers are applied before the body is read, so if reading the body fails the new serial
  // number, key and generation stay in force. Without the header the text is empty, and
  // SetSerialNumber then only writes the current one again.
  policy.SetSerialNumber(response->GetHeader("X-QV-SN"));
  const std::string key = response->GetHeader("X-QV-MS");
  // An answer without a key is normal here and leaves the present key in use; the check avoids
  // passing an empty text to SetSecretKey.
  if (!key.empty()) policy.SetSecretKey(key);
  const std::string generation = response->GetHeader("X-QV-GEN");
  if (!generation.empty()) policy.SetGeneration(generation);
  return read_response_body(*response);
}

DWORD get_subscribers_count(IHttpService& service,
                            const std::string& path,
                            CSessionPolicy& policy) {
  RequestSpec spec;
  spec.verb = kHttpHead;
  spec.operation = "get_subscribers_count";
  std::shared_ptr<IHttpResponse> response = Exchange(service, path, policy, spec);
  // Unlike the optional view counts, this count is the whole result, so a header that is not a
  // number throws.
  return ReadCountHeader(*response, "X-QV-Subscribers");
}

std::string post_registration(IHttpService& service,
                              const std::string& path,
                              CSessionPolicy& policy) {
  RequestSpec spec;
  spec.verb = kHttpPost;
  // Registration goes out unsigned, as the key and serial number to sign with arrive in its
  // answer. They are stored here, while the caller has to take the client id from the returned
  // location.
  spec.sign = false;
  std::shared_ptr<IHttpResponse> response = Exchange(service, path, policy, spec);
  const std::string key = response->GetHeader("X-QV-MS");
  if (!key.empty()) policy.SetSecretKey(key);
  policy.SetSerialNumber(response->GetHeader("X-QV-SN"));
  return response->GetHeader("Location");
}

uint32_t parse_etag_value(const std::string& etag) {
  // A missing dash is only logged, because the number can still be read up to the end of the text.
  if (etag.find('-') == std::string::npos) {
    GetLogger()->Info("Got a GetNotifications response with no - in the ETag header value.");
  }
  // In "C42-7" the letter is at 0 and the dash at 3, so two characters from position 1 give "42".
  // Without a dash, "C42" yields the same number. A text without a 'C' counts as version 0 and
  // does not throw.
  const size_t c = etag.find('C');
  if (c == std::string::npos) {
    GetLogger()->Info(
        "Got a GetNotifications response with no leading 'C' in the ETag header value.");
    return 0;
  }
  // The search starts after the 'C', so a dash in front of it cannot make the length negative.
  const size_t dash = etag.find('-', c + 1);
  const std::string digits =
      etag.substr(c + 1, dash == std::string::npos ? std::string::npos : dash - c - 1);
  try {
    return StringToULong(digits);
  } catch (const boost::bad_lexical_cast&) {
    RaiseJsonError(kBadEtagText);
  }
}

#pragma once
// The request operations of the REST client: each sends one signed request
// on an open service and hands back what the answer carries, after mapping
// its status to success or to a session exception (check_response_status).
//
// Every request goes out over TLS (see CSessionPolicy.h), HTTP/1.1, cookies
// off. The log gets the request line, the status and sizes at Debug level;
// never a body, a header value of the session answers, or a secret.
//
// Failures: CHttpException from the transport passes through unchanged;
// a failing status becomes its session exception; an answer that cannot be
// used (a JSON body over platform::kMaxJsonBodySize, an image over
// platform::kMaxImageBodySize, both bounds applied by the transport as the
// answer arrives, a count header that is missing or not a
// decimal number) is CSessionException 666. Request and response objects
// are released on every path.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

class CSessionPolicy;
class IHttpResponse;
class IHttpService;

// Raised for a count header ("X-QV-Frame-Views", "X-QV-Subscribers") that is
// missing or not a decimal number.
extern const char kBadCountHeaderText[];
// Raised for a JSON or image answer larger than the client accepts.
extern const char kAnswerTooLargeText[];

// Throws unless the status is 200, 201, 202 or 204: 409 CAuthException (and
// the answer's X-QV-SN goes to the policy), 400 CGenRetryException, 403
// CForbiddenException, 503 CNotifRetryException (when `notification`) or
// CRetryException with the Retry-After seconds (at most an hour; 15 when
// the header is missing or not a number of seconds), any other status
// CSessionErrorException when the body is the service's error object with a
// non-zero "code" and a non-empty "reason", else CSessionException with the
// status and its text.
void check_response_status(CSessionPolicy& policy, IHttpResponse& response, bool notification);

// The body as text: Content-Length bytes in one read; empty when there is
// no Content-Length or it is 0. A length over the JSON bound throws 666
// before anything is allocated.
std::string read_response_body(IHttpResponse& response);

std::string get_json_resource_link(IHttpService& service,
                                   const std::string& path,
                                   CSessionPolicy& policy,
                                   std::string* link);
std::string get_json_resource(IHttpService& service,
                              const std::string& path,
                              CSessionPolicy& policy);
// Sends X-QV-VERSION and X-QV-Focus (also when empty); 503 raises
// CNotifRetryException. After a success status the answer's ETag is judged
// against `version` and copied to `*etag` when accepted (the notification
// ETag rule).
std::string get_json_resource_version(IHttpService& service,
                                      const std::string& path,
                                      CSessionPolicy& policy,
                                      const std::string& version,
                                      const std::string& focus,
                                      std::string* etag);
void put_json_resource(IHttpService& service,
                       const std::string& path,
                       CSessionPolicy& policy,
                       const std::string& body);
void put_image_resource(IHttpService& service,
                        const std::string& path,
                        CSessionPolicy& policy,
                        const void* bytes,
                        DWORD length);
void delete_resource(IHttpService& service, const std::string& path, CSessionPolicy& policy);
// Content-Length bytes in one read (none for a length of 0); optionally the
// Content-Type and the X-QV-Frame-Views count.
std::vector<BYTE> get_binary_resource(IHttpService& service,
                                      const std::string& path,
                                      CSessionPolicy& policy,
                                      std::string* content_type,
                                      DWORD* view_count);
void head_resource(IHttpService& service,
                   const std::string& path,
                   CSessionPolicy& policy,
                   DWORD* view_count);
std::string post_resource(IHttpService& service,
                          const std::string& path,
                          CSessionPolicy& policy,
                          const std::string& content_type,
                          const void* body,
                          DWORD length);
std::string post_json_resource(IHttpService& service,
                               const std::string& path,
                               CSessionPolicy& policy,
                               const std::string& body);
// The answer body is not read.
void post_resource_no_reply(IHttpService& service,
                            const std::string& path,
                            CSessionPolicy& policy,
                            const std::string& body);
// The X-QV-LID answer header (empty when the answer has none); `status`,
// when given, receives the answer's status.
std::string post_subscription(IHttpService& service,
                              const std::string& path,
                              CSessionPolicy& policy,
                              const std::string& body,
                              int* status = nullptr);
// Signed without X-QV-GEN. Applies X-QV-SN, a non-empty X-QV-MS and a
// non-empty X-QV-GEN to the policy.
std::string get_server_list_response(IHttpService& service,
                                     const std::string& path,
                                     CSessionPolicy& policy);
DWORD get_subscribers_count(IHttpService& service, const std::string& path, CSessionPolicy& policy);
// Not signed, no body. Applies a non-empty X-QV-MS, then X-QV-SN, to the
// policy and returns the Location header.
std::string post_registration(IHttpService& service,
                              const std::string& path,
                              CSessionPolicy& policy);

// The value of an ETag "C<number>-...": the number between the first "C"
// and the first "-" after it (to the end without one). 0 without a "C".
// Throws CSessionException 666 when that part is not a decimal number.
uint32_t parse_etag_value(const std::string& etag);

/*
 * Runs an HTTP service on three listeners of one host: TLS, plain and admin. Requests to the first
 * two pass from Dispatch to Answer, which finds the route, verifies the signature, applies an
 * injected fault, reads the body and calls a handler on the shared state, ad server or support
 * files. Facts for the request log collect in a thread-local context until the entry is written.
 * Start prepares state, certificate and ports before it starts a thread per listener; Stop wakes
 * waiting handlers and shuts connections down before it joins those threads.
 */
#include "devservice/DevService.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <regex>
#include <thread>

#include "devservice/AdImages.h"
#include "devservice/Certificates.h"
#include "devservice/Json.h"
#include "devservice/Multipart.h"
#include "devservice/Reply.h"
#include "devservice/SampleLoop.h"
#include "devservice/ServiceState.h"
#include "devservice/Signature.h"
#include "devservice/SupportFiles.h"

namespace devservice {

namespace fs = std::filesystem;

namespace {

constexpr const char* kJsonType = "text/x-json";
// The TLS and plain listeners each get a pool of this size. A delayed or dripping answer occupies
// a worker for as long as it lasts.
constexpr int kWorkerThreads = 12;

// What the dispatcher learned about the request being answered on this
// worker thread, for the request log written once the answer is out.
struct RequestContext {
  // Set once the request line and headers have been read, which lets the error handler tell an
  // unreadable body from an unreadable request.
  bool active = false;
  // Set when Dispatch takes over; from then on the error handler leaves the answer alone.
  bool dispatched = false;
  // Keeps the server's logger from adding a second entry for a request that Dispatch has already
  // logged.
  bool logged = false;
  uint32_t clientId = 0;
  std::string reason;
  std::string note;
  // Zero means that no fault rule was taken for this request.
  int faultId = 0;
  bool drop = false;
  // The pause between the bytes of an endless body; zero for an ordinary answer.
  int dripMs = 0;
};
// This works because one worker carries a request from the pre-routing handler to the logger. The
// worker then serves other requests, so both of those reset it.
thread_local RequestContext t_context;

}  // namespace

// The route table is a member of DevService::Impl, so its types are not
// file-local: a class with a member of a file-local type warns once a unity
// batch includes this file.
namespace dispatch {

// Tells Answer how to read the body before the handler runs: kUpload is a multipart body with a
// JSON part and an image, the others hold at most one of the two.
enum class Body { kNone, kJson, kJpeg, kUpload };

struct Call {
  // Refers to the library's request, so a Call must not outlive the handler that received it.
  const httplib::Request& req;
  // The numbers captured from the path, in order: for a frame route these are client, loop and
  // frame.
  std::vector<uint32_t> ids;
  bool secure = false;
  std::string base;  // scheme, host and port of the listener
  // Null on routes that take no JSON.
  JsonPtr json;
  std::string jpeg;
};

using Handler = std::function<Reply(ServiceState&, AdServer&, Call&)>;

struct Route {
  std::regex pattern;
  std::string method;
  // A signed route must capture the client as its first number, because Answer reads ids[0]
  // without a check.
  bool isSigned = false;
  // Handed to VerifySignature together with the X-QV-GEN header.
  bool generation = false;
  bool secureOnly = false;
  Body body = Body::kNone;
  Handler handle;
};

}  // namespace dispatch

using dispatch::Body;
using dispatch::Call;
using dispatch::Handler;
using dispatch::Route;

namespace {

// Accepts decimal digits only and writes the id only on success. Ten digits cannot overflow
// strtoull, but they can exceed 32 bits: 4294967295 passes and 4294967296 is refused.
bool ParseId(const std::string& text, uint32_t* id) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  unsigned long long value = strtoull(text.c_str(), nullptr, 10);
  if (value > 0xFFFFFFFFull) return false;
  *id = static_cast<uint32_t>(value);
  return true;
}

// Builds the table that Answer searches from top to bottom. The support pointer is kept inside a
// handler, so the object must live as long as the routes.
std::vector<Route> MakeRoutes(SupportFiles* support) {
  std::vector<Route> routes;
  // Each pattern extends the one before, so group 1 is the client, group 2 the loop and group 3
  // the frame, comment or member.
  const std::string c = "/clients/(\\d{1,10})";
  const std::string l = c + "/loops/(\\d{1,10})";
  const std::string f = l + "/frames/(\\d{1,10})";
  auto add = [&](const std::string& pattern, const char* method, bool isSigned, Body body,
                 Handler handle) -> Route& {
    Route route;
    route.pattern = std::regex(pattern);
    route.method = method;
    route.isSigned = isSigned;
    route.generation = isSigned;
    route.body = body;
    route.handle = std::move(handle);
    routes.push_back(std::move(route));
    // The reference lets the caller adjust the new route, but only until the next add, which may
    // move the vector's elements.
    return routes.back();
  };

  add("/clients/registrations", "POST", false, Body::kNone,
      [](ServiceState& s, AdServer&, Call& call) { return s.RegisterClient(call.base); })
      .secureOnly = true;
  Route& servers =
      add(c + "/servers", "GET", true, Body::kNone,
          [](ServiceState& s, AdServer&, Call& call) { return s.ServerList(call.ids[0]); });
  servers.secureOnly = true;
  // The one signed route with this flag off; add sets it for the others.
  servers.generation = false;
  add(c + "/profile", "PUT", true, Body::kJson, [](ServiceState& s, AdServer&, Call& call) {
    return s.SetProfile(call.ids[0], call.json.get());
  }).secureOnly = true;
  add(c + "/notifications", "GET", true, Body::kNone, [](ServiceState& s, AdServer&, Call& call) {
    return s.Notifications(call.ids[0], call.req.get_header_value("X-QV-VERSION"));
  });
  add(c + "/loops/incoming", "POST", true, Body::kJson, [](ServiceState& s, AdServer&, Call& call) {
    return s.CreateLoop(call.ids[0], call.json.get());
  });
  add(l, "DELETE", true, Body::kNone, [](ServiceState& s, AdServer&, Call& call) {
    return s.DeleteLoop(call.ids[0], call.ids[1]);
  });
  add(l + "/info", "GET", true, Body::kNone, [](ServiceState& s, AdServer&, Call& call) {
    return s.GetLoopInfo(call.ids[0], call.ids[1]);
  });
  add(l + "/info", "PUT", true, Body::kJson, [](ServiceState& s, AdServer&, Call& call) {
    return s.UpdateLoopInfo(call.ids[0], call.ids[1], call.json.get());
  });
  add(l + "/frames", "GET", true, Body::kNone,
      [](ServiceState& s, AdServer&, Call& call) { return s.GetFrames(call.ids[0], call.ids[1]); });
  // "incoming" is not a number, so this path cannot be taken for that of a single frame.
  add(l + "/frames/incoming", "POST", true, Body::kUpload,
      [](ServiceState& s, AdServer&, Call& call) {
        return s.CreateFrame(call.ids[0], call.ids[1], call.json.get(), call.jpeg);
      });
  add(f, "PUT", true, Body::kJson, [](ServiceState& s, AdServer&, Call& call) {
    return s.UpdateFrame(call.ids[0], call.ids[1], call.ids[2], call.json.get());
  });
  add(f, "DELETE", true, Body::kNone, [](ServiceState& s, AdServer&, Call& call) {
    return s.DeleteFrame(call.ids[0], call.ids[1], call.ids[2]);
  });
  for (bool thumb : {false, true}) {
    std::string leaf = thumb ? "/thumb" : "/image";
    // thumb is captured by value because the handler runs long after the loop variable is gone.
    add(f + leaf, "GET", true, Body::kNone, [thumb](ServiceState& s, AdServer&, Call& call) {
      return s.GetImage(call.ids[0], call.ids[1], call.ids[2], thumb);
    });
    add(f + leaf, "PUT", true, Body::kJpeg, [thumb](ServiceState& s, AdServer&, Call& call) {
      return s.PutImage(call.ids[0], call.ids[1], call.ids[2], thumb, call.jpeg);
    });
  }
  // Has to exist beside the GET route: without it Answer would fall back to GET for a HEAD
  // request, and the view would not go through CountView.
  add(f + "/image", "HEAD", true, Body::kNone, [](ServiceState& s, AdServer&, Call& call) {
    return s.CountView(call.ids[0], call.ids[1], call.ids[2]);
  });
  add(f + "/abuse", "POST", true, Body::kJson, [](ServiceState& s, AdServer&, Call& call) {
    return s.ReportAbuse(call.ids[0], call.ids[1], call.ids[2], call.json.get());
  });
  add(l + "/comments", "GET", true, Body::kNone, [](ServiceState& s, AdServer&, Call& call) {
    return s.GetComments(call.ids[0], call.ids[1]);
  });
  add(l + "/comments/incoming", "POST", true, Body::kJson,
      [](ServiceState& s, AdServer&, Call& call) {
        return s.CreateComment(call.ids[0], call.ids[1], call.json.get());
      });
  add(l + "/comments/(\\d{1,10})", "DELETE", true, Body::kNone,
      [](ServiceState& s, AdServer&, Call& call) {
        return s.DeleteComment(call.ids[0], call.ids[1], call.ids[2]);
      });
  // There is no GET route for this path, so a GET is answered 405.
  add(l + "/subscribers", "HEAD", true, Body::kNone, [](ServiceState& s, AdServer&, Call& call) {
    return s.MemberCount(call.ids[0], call.ids[1]);
  });
  add(l + "/subscribers/(\\d{1,10})", "DELETE", true, Body::kNone,
      [](ServiceState& s, AdServer&, Call& call) {
        return s.RemoveMember(call.ids[0], call.ids[1], call.ids[2]);
      });
  add(l + "/ticket", "GET", true, Body::kNone, [](ServiceState& s, AdServer&, Call& call) {
    return s.LoopTicket(call.ids[0], call.ids[1]);
  });
  add(l + "/ownership-ticket", "GET", true, Body::kNone,
      [](ServiceState& s, AdServer&, Call& call) {
        return s.OwnershipTicket(call.ids[0], call.ids[1]);
      });
  add(l + "/weblink", "GET", true, Body::kNone, [](ServiceState& s, AdServer&, Call& call) {
    return s.WebLink(call.ids[0], call.ids[1], call.base);
  });
  add(l + "/invitations", "POST", true, Body::kJson, [](ServiceState& s, AdServer&, Call& call) {
    return s.Invite(call.ids[0], call.ids[1], call.json.get());
  });
  add(c + "/subscriptions/incoming", "POST", true, Body::kJson,
      [](ServiceState& s, AdServer&, Call& call) {
        return s.Subscribe(call.ids[0], call.json.get());
      });
  add(c + "/subscriptions/(\\d{1,10})", "DELETE", true, Body::kNone,
      [](ServiceState& s, AdServer&, Call& call) {
        return s.Unsubscribe(call.ids[0], call.ids[1]);
      });
  add("/xserver/.*", "GET", false, Body::kNone, [](ServiceState&, AdServer& ads, Call& call) {
    return ads.Answer(call.req.path, call.base);
  });
  // Groups here must not capture: captures are taken as ids.
  add("/client/win/version\\.txt|/client/win/[^/]*/support/.+", "GET", false, Body::kNone,
      [support](ServiceState&, AdServer&, Call& call) { return support->Answer(call.req.path); });
  add("/adimages/[^/]{1,100}", "GET", false, Body::kNone,
      [](ServiceState&, AdServer& ads, Call& call) {
        // Cuts the prefix off: "/adimages/ad_1.jpg" becomes "ad_1.jpg", the form that
        // AdServer::Image checks.
        return ads.Image(call.req.path.substr(strlen("/adimages/")));
      });
  return routes;
}

void WriteReply(const Reply& reply, httplib::Response& res) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers)
    res.set_header(name, value);
  // A typed reply sets its content even when the body is empty. An untyped body goes out as plain
  // bytes, and a reply with neither has only status and headers.
  if (!reply.contentType.empty()) {
    res.set_content(reply.body, reply.contentType);
  } else if (!reply.body.empty()) {
    res.set_content(reply.body, "application/octet-stream");
  }
}

// Drawn once per process: the photos never change, and test programs start
// many services.
const std::vector<SamplePhoto>& SamplePhotos() {
  // Initialisation of a local static runs once even when several threads arrive together; the
  // others wait for it.
  static const std::vector<SamplePhoto> photos = DrawSamplePhotos();
  return photos;
}

bool IsLoopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  return false;
}

int PortOf(const sockaddr_storage& address) {
  // No real port is -1, so a foreign address family matches none of the ports looked for.
  if (address.ss_family != AF_INET) return -1;
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// Shuts down the server side of connections that this process accepted on
// one of the given ports (and, with a peer port, only that connection).
// The HTTP library hands no socket to its handlers, so the connection is
// found by its addresses among the process's descriptors.
void ShutdownConnections(const std::vector<int>& localPorts, int peerPort) {
  std::error_code ec;
  // With the error code given, an unreadable directory yields an empty loop instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    int fd = atoi(entry.path().filename().c_str());
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    // Fails for descriptors that are not sockets, and the peer lookup below fails for listening
    // sockets, so connected sockets remain.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
    if (!IsLoopback(local)) continue;
    bool ours = false;
    for (int port : localPorts)
      ours = ours || PortOf(local) == port;
    // Looks at the local port, which is the listener's only on the accepted side. A client socket
    // in the same process has that port as its peer and is not touched.
    if (!ours || (peerPort >= 0 && PortOf(peer) != peerPort)) continue;
    // Shuts the connection down without closing the descriptor, which still belongs to the
    // library; closing it here could let its number be reused while a worker holds it.
    shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace

struct DevService::Impl {
  Options options;
  std::unique_ptr<ServiceState> state;
  AdServer ads;
  SupportFiles support;
  FaultRules faults;
  devservice::RequestLog log;
  // The handlers keep the address of the member support, so an Impl has to stay where it was
  // built.
  std::vector<Route> routes = MakeRoutes(&support);
  std::string adminToken;
  fs::path caFile;
  fs::path tempDir;
  // The TLS server is built from raw pointers into this, so it is declared first and outlives the
  // server.
  ServerIdentity identity;

  std::unique_ptr<httplib::SSLServer> tls;
  std::unique_ptr<httplib::Server> plain;
  std::unique_ptr<httplib::Server> admin;
  // Zero until Start binds the listeners. Stop does not reset them.
  int tlsPort = 0, plainPort = 0, adminPort = 0;
  std::vector<std::thread> threads;

  // Guards stopping; stopSignal is notified when that becomes true.
  std::mutex stopMutex;
  std::condition_variable stopSignal;
  bool stopping = false;

  // Reads the ports at the time of the call, so the address is usable only after binding.
  std::string Base(bool secure) const {
    return std::string(secure ? "https" : "http") + "://" + DevService::kHost + ":" +
           std::to_string(secure ? tlsPort : plainPort);
  }

  // Waits out a fault's delay, ending early when the service stops.
  void Delay(int ms) {
    std::unique_lock<std::mutex> lock(stopMutex);
    // The predicate covers spurious wake-ups and returns at once when the service is already
    // stopping.
    stopSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
  }

  // A body that never ends, one byte at a time.
  void Drip(httplib::Response& res, int ms) {
    // The library calls the provider again and again after Dispatch has returned, so ms is
    // captured by value.
    res.set_chunked_content_provider(kJsonType, [this, ms](size_t, httplib::DataSink& sink) {
      Delay(ms);
      {
        std::lock_guard<std::mutex> lock(stopMutex);
        // Returning false ends the transfer. Without this check a dripping worker would keep
        // writing and Stop could not finish its joins.
        if (stopping) return false;
      }
      // A space is blank in JSON, so the body never contains a value however long the client
      // reads.
      return sink.write(" ", 1);
    });
  }

  // Returns no value when the request should go on to its handler. A rule's parts apply in the
  // order delay, drop, drip, status, so one with only a delay slows down an otherwise normal
  // answer.
  std::optional<Reply> ApplyFault(const httplib::Request& req, uint32_t client) {
    std::optional<FaultRule> rule = faults.Take(req.method, req.path);
    if (!rule) return std::nullopt;
    t_context.faultId = rule->id;
    if (rule->delayMs > 0) Delay(rule->delayMs);
    if (rule->drop) {
      t_context.drop = true;
      // A placeholder that is never sent: Dispatch sees the drop flag and cuts the connection.
      return Reply{};
    }
    if (rule->dripMs > 0) {
      t_context.dripMs = rule->dripMs;
      return StatusOnly(rule->status != 0 ? rule->status : 200);
    }
    if (rule->status == 0) return std::nullopt;
    Reply reply;
    reply.status = rule->status;
    if (rule->retryAfter) reply.AddHeader("Retry-After", std::to_string(*rule->retryAfter));
    // An injected 409 also carries the client's current serial number. Client 0 means that none
    // was read from the path, and the header is then left out.
    if (rule->status == 409 && client != 0) {
      if (std::optional<uint32_t> serial = state->CurrentSerial(client)) {
        reply.AddHeader("X-QV-SN", SerialText(*serial));
      }
    }
    // A literal body takes precedence over a reason. With neither, the answer has no body.
    if (rule->body) {
      reply.body = *rule->body;
      reply.contentType = kJsonType;
    } else if (!rule->reason.empty()) {
      reply.body = ErrorBody(rule->code, rule->reason, rule->detail);
      reply.contentType = kJsonType;
    }
    reply.reason = rule->reason;
    return reply;
  }

  Reply Answer(const httplib::Request& req, bool secure) {
    const devservice::Route* found = nullptr;
    const devservice::Route* fallback = nullptr;
    // Becomes true when some route has this path under whatever method, which later decides
    // between 405 and 404.
    bool pathKnown = false;
    std::smatch match;
    std::smatch foundMatch;
    for (const devservice::Route& route : routes) {
      if (!std::regex_match(req.path, match, route.pattern)) continue;
      pathKnown = true;
      if (route.method == req.method) {
        found = &route;
        foundMatch = match;
        break;
      }
      // Remembers the first GET route for a HEAD request but keeps searching, because an explicit
      // HEAD route may follow, as it does for a frame's image.
      if (req.method == "HEAD" && route.method == "GET" && !fallback) {
        fallback = &route;
        foundMatch = match;
      }
    }
    if (!found) found = fallback;

    Call call{req, {}, secure, Base(secure), nullptr, {}};
    if (found) {
      // Group 0 is the whole path, so the ids start at 1.
      for (size_t i = 1; i < foundMatch.size(); ++i) {
        uint32_t id = 0;
        // The pattern lets through ten digits, so a number such as 9999999999 gets this far and is
        // refused here.
        if (!ParseId(foundMatch[i].str(), &id)) {
          throw ServiceError(404, Reason::kUnknownResource, "no resource " + req.path);
        }
        call.ids.push_back(id);
      }
      // Comes before the signature check, so a request refused for its listener never reaches
      // VerifySignature.
      if (found->secureOnly && !secure) {
        throw ServiceError(403, Reason::kSecureOnly, "this resource is served over TLS only");
      }
    }
    // A signed request to a client's resource uses up its serial even when
    // the resource turns out unknown, as the client counts it as sent.
    bool isSigned = found ? found->isSigned : req.has_header("X-QV-DIGEST");
    uint32_t client = 0;
    if (found && found->isSigned) {
      client = call.ids[0];
    } else if (!found) {
      // Compiled once and shared by the workers. It finds the client in a path that has no route.
      static const std::regex clientPrefix("/clients/(\\d{1,10})(/.*)?");
      std::smatch prefix;
      if (!std::regex_match(req.path, prefix, clientPrefix) || !ParseId(prefix[1].str(), &client)) {
        // Without a usable client number there is nobody to verify the signature against, so the
        // request goes on as unsigned.
        isSigned = false;
      }
    }
    // Stored before the verification, so that the log names the client even when the signature is
    // refused.
    t_context.clientId = client;
    if (isSigned) {
      std::string generation = req.get_header_value("X-QV-GEN");
      state->VerifySignature(
          client, req.path, req.get_header_value("X-QV-DIGEST"), req.get_header_value("X-QV-URI"),
          req.has_header("X-QV-GEN") ? &generation : nullptr, found ? found->generation : true);
    }
    // Faults come after the signature, so a request refused there uses up no rule, and before the
    // 404 and 405 below, so a rule can answer for a path that no route serves.
    if (std::optional<Reply> faulted = ApplyFault(req, client)) return *faulted;
    if (!found) {
      if (pathKnown) {
        throw ServiceError(405, Reason::kMethodNotAllowed, req.method + " is not served here");
      }
      throw ServiceError(404, Reason::kUnknownResource, "no resource " + req.path);
    }

    switch (found->body) {
      case Body::kNone:
        break;
      case Body::kJson:
        // A limit of its own for JSON, besides maxBodyBytes, which the library applies to every
        // body.
        if (req.body.size() > options.maxJsonBytes) {
          throw ServiceError(413, Reason::kTooLarge, "the JSON body is too large");
        }
        call.json = ParseJsonObject(req.body);
        break;
      case Body::kJpeg: {
        std::string type = req.get_header_value("Content-Type");
        // Tests only the start of the header, so parameters after the type are accepted.
        if (type.rfind("image/jpeg", 0) != 0) {
          throw ServiceError(415, Reason::kContentType, "an image must be sent as image/jpeg");
        }
        call.jpeg = req.body;
        break;
      }
      case Body::kUpload: {
        FrameUpload upload = ParseFrameUpload(req.get_header_value("Content-Type"), req.body);
        // Measures the JSON part alone; the image beside it falls under the limit for the whole
        // body.
        if (upload.json.size() > options.maxJsonBytes) {
          throw ServiceError(413, Reason::kTooLarge, "the frame's JSON part is too large");
        }
        call.json = ParseJsonObject(upload.json);
        call.jpeg = std::move(upload.image);
        break;
      }
    }
    return found->handle(*state, ads, call);
  }

  // Turns whatever Answer returns or throws into a response and writes the log entry. A
  // ServiceError keeps its own status, and another std::exception becomes a 500.
  void Dispatch(const httplib::Request& req, httplib::Response& res, bool secure) {
    t_context.dispatched = true;
    Reply reply;
    try {
      reply = Answer(req, secure);
    } catch (const ServiceError& error) {
      reply = ErrorReply(error);
      t_context.note = error.note;
    } catch (const std::exception& error) {
      reply = ErrorReply(ServiceError(500, Reason::kInternal, error.what()));
    }
    t_context.reason = reply.reason;
    if (t_context.drop) {
      // A dropped request is logged with status 0, and before the cut, so a client that sees its
      // connection close already finds the entry.
      Log(req, secure, 0);
      t_context.logged = true;
      // The peer port singles out this one connection among those on the same listener.
      ShutdownConnections({secure ? tlsPort : plainPort}, req.remote_port);
      return;
    }
    WriteReply(reply, res);
    // Replaces the content that WriteReply set; status and headers stay.
    if (t_context.dripMs > 0) Drip(res, t_context.dripMs);
    // Logged before the answer leaves, so that whoever got the answer also
    // finds the request in the log.
    Log(req, secure, res.status);
    t_context.logged = true;
  }

  // Takes half of its data from t_context, so it must run on the request's own worker and before
  // the context is reset.
  void Log(const httplib::Request& req, bool secure, int status) {
    LogEntry entry;
    entry.listener = secure ? "tls" : "plain";
    entry.method = req.method;
    entry.path = req.path;
    entry.status = status;
    entry.clientId = t_context.clientId;
    entry.digest = req.get_header_value("X-QV-DIGEST");
    entry.uri = req.get_header_value("X-QV-URI");
    entry.generation = req.get_header_value("X-QV-GEN");
    entry.version = req.get_header_value("X-QV-VERSION");
    entry.focus = req.get_header_value("X-QV-Focus");
    entry.reason = t_context.reason;
    entry.faultId = t_context.faultId;
    entry.dropped = t_context.drop;
    entry.note = t_context.note;
    log.Add(std::move(entry));
  }

  void Configure(httplib::Server& server, bool secure) {
    // The library takes ownership of the pool and deletes it.
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server.set_payload_max_length(options.maxBodyBytes);
    server.set_keep_alive_timeout(2);
    server.set_keep_alive_max_count(100);
    // Small answers go out at once instead of waiting for the client's
    // delayed acknowledgement.
    server.set_tcp_nodelay(true);
    server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
      // A keep-alive connection or an earlier client may have left values on this thread, so each
      // request starts from a blank context.
      t_context = RequestContext{};
      t_context.active = true;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    auto handler = [this, secure](const httplib::Request& req, httplib::Response& res) {
      Dispatch(req, res, secure);
    };
    // The library's own routing is bypassed: each method goes to Dispatch with any path. HEAD
    // needs no line here, as the library passes it to the Get handlers.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);
    server.Options(".*", handler);
    // Answers the library gives before a handler runs (an oversized body, an
    // unknown method) still get a JSON error body.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req,
                                                                     httplib::Response& res) {
      // The library calls this for every status from 400 up, including those Dispatch produced,
      // whose bodies must stay.
      if (t_context.dispatched) return httplib::Server::HandlerResponse::Unhandled;
      Reason reason = Reason::kBadRequest;
      std::string detail = "the request could not be read";
      if (res.status == 413) {
        reason = Reason::kTooLarge;
        detail = "the body is larger than the service accepts";
      } else if (res.status == 400 && t_context.active) {
        // The request line and headers were fine, so the body was unreadable:
        // a POST or PUT without a length.
        res.status = 411;
        detail = req.method + " needs a Content-Length or a chunked body";
      }
      // Kept for the logger, which writes the entry for a request that never reached Dispatch.
      t_context.reason = ReasonText(reason);
      res.set_content(ErrorBody(static_cast<int>(reason), ReasonText(reason), detail), kJsonType);
      return httplib::Server::HandlerResponse::Handled;
    }));
    // A last resort for what escapes Dispatch, such as an exception that is not derived from
    // std::exception.
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
          res.status = 500;
          res.set_content(ErrorBody(static_cast<int>(Reason::kInternal),
                                    ReasonText(Reason::kInternal), "unexpected failure"),
                          kJsonType);
        });
    server.set_logger([this, secure](const httplib::Request& req, const httplib::Response& res) {
      // Covers the requests the library answered on its own. The reset afterwards leaves nothing
      // behind for the next request on this thread.
      if (!t_context.logged) Log(req, secure, res.status);
      t_context = RequestContext{};
    });
  }

  void ConfigureAdmin(httplib::Server& server);
};

namespace {

std::string LogJson(const std::vector<LogEntry>& entries) {
  JsonPtr list = NewArray();
  for (const LogEntry& e : entries) {
    JsonPtr item = NewObject();
    Set(item.get(), "seq", static_cast<int64_t>(e.seq));
    Set(item.get(), "listener", e.listener);
    Set(item.get(), "method", e.method);
    Set(item.get(), "path", e.path);
    Set(item.get(), "status", static_cast<int64_t>(e.status));
    Set(item.get(), "client", static_cast<int64_t>(e.clientId));
    Set(item.get(), "digest", e.digest);
    Set(item.get(), "uri", e.uri);
    Set(item.get(), "generation", e.generation);
    Set(item.get(), "version", e.version);
    Set(item.get(), "focus", e.focus);
    Set(item.get(), "reason", e.reason);
    Set(item.get(), "fault", static_cast<int64_t>(e.faultId));
    SetBool(item.get(), "dropped", e.dropped);
    Set(item.get(), "note", e.note);
    Append(list.get(), std::move(item));
  }
  return ToText(list.get());
}

JsonPtr FaultJson(const FaultRule& rule) {
  JsonPtr item = NewObject();
  Set(item.get(), "id", static_cast<int64_t>(rule.id));
  Set(item.get(), "method", rule.method);
  Set(item.get(), "path", rule.pathPattern);
  Set(item.get(), "status", static_cast<int64_t>(rule.status));
  Set(item.get(), "count", static_cast<int64_t>(rule.count));
  // retryAfter and body appear only when set, so a reader can tell an unset body from an empty
  // one.
  if (rule.retryAfter) Set(item.get(), "retryAfter", static_cast<int64_t>(*rule.retryAfter));
  Set(item.get(), "reason", rule.reason);
  Set(item.get(), "detail", rule.detail);
  Set(item.get(), "code", static_cast<int64_t>(rule.code));
  if (rule.body) Set(item.get(), "body", *rule.body);
  Set(item.get(), "delayMs", static_cast<int64_t>(rule.delayMs));
  SetBool(item.get(), "drop", rule.drop);
  Set(item.get(), "dripMs", static_cast<int64_t>(rule.dripMs));
  return item;
}

// Fills absent fields with defaults. An empty object becomes a rule for method and path "*" with
// count 1 and status 0, which changes no answer when it is taken.
FaultRule ParseFault(json_object* body) {
  FaultRule rule;
  rule.method = JsonString(body, "method").value_or("*");
  rule.pathPattern = JsonString(body, "path").value_or("*");
  rule.status = JsonInt32(body, "status").value_or(0);
  rule.count = JsonInt32(body, "count").value_or(1);
  if (std::optional<int32_t> seconds = JsonInt32(body, "retryAfter")) rule.retryAfter = *seconds;
  rule.reason = JsonString(body, "reason").value_or("");
  rule.detail = JsonString(body, "detail").value_or("");
  // Shows only in a body built from a reason, so it has no effect without one.
  rule.code = JsonInt32(body, "code").value_or(1000);
  rule.body = JsonString(body, "body");
  rule.delayMs = JsonInt32(body, "delayMs").value_or(0);
  rule.drop = JsonBool(body, "drop").value_or(false);
  rule.dripMs = JsonInt32(body, "dripMs").value_or(0);
  // Zero has to pass, because ApplyFault reads it as a rule that sets no status.
  if (rule.status != 0 && (rule.status < 100 || rule.status > 599)) {
    throw ServiceError(422, Reason::kBadField, "status must be 0 or 100..599");
  }
  return rule;
}

}  // namespace

void DevService::Impl::ConfigureAdmin(httplib::Server& server) {
  // A pool apart from the other listeners', so the admin calls still answer while delayed requests
  // hold those workers.
  server.new_task_queue = [] { return new httplib::ThreadPool(4); };
  server.set_payload_max_length(options.maxJsonBytes);
  server.set_keep_alive_timeout(2);
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    std::string token = req.get_header_value("X-QV-Admin-Token");
    // CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes are compared
    // first. Its running time does not depend on where the texts differ.
    if (token.size() != adminToken.size() ||
        CRYPTO_memcmp(token.data(), adminToken.data(), token.size()) != 0) {
      res.status = 401;
      res.set_content(ErrorBody(401, "ERR_ADMIN_TOKEN", "the admin token is missing or wrong"),
                      kJsonType);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Wraps an admin handler so that its exceptions become error replies, as Dispatch does for the
  // other listeners. The handler is copied into the returned lambda, which outlives this function.
  auto guarded = [](std::function<Reply(const httplib::Request&)> handle) {
    return [handle](const httplib::Request& req, httplib::Response& res) {
      Reply reply;
      try {
        reply = handle(req);
      } catch (const ServiceError& error) {
        reply = ErrorReply(error);
      } catch (const std::exception& error) {
        reply = ErrorReply(ServiceError(500, Reason::kInternal, error.what()));
      }
      WriteReply(reply, res);
    };
  };
  auto json = [](int status, std::string body) {
    Reply reply;
    reply.status = status;
    reply.contentType = kJsonType;
    reply.body = std::move(body);
    return reply;
  };
  // json is captured by value here and below because the handlers run after this function has
  // returned.
  server.Get("/admin/log", guarded([this, json](const httplib::Request&) {
               return json(200, LogJson(log.Entries()));
             }));
  server.Delete("/admin/log", guarded([this](const httplib::Request&) {
                  log.Clear();
                  return StatusOnly(204);
                }));
  server.Get("/admin/state", guarded([this, json](const httplib::Request& req) {
               std::optional<uint32_t> client;
               if (req.has_param("client")) {
                 uint32_t id = 0;
                 // A malformed number is refused instead of being ignored, which would return the
                 // state as if no client had been named.
                 if (!ParseId(req.get_param_value("client"), &id)) {
                   throw ServiceError(422, Reason::kBadField, "client must be a number");
                 }
                 client = id;
               }
               return json(200, state->StateJson(client));
             }));
  server.Get("/admin/faults", guarded([this, json](const httplib::Request&) {
               JsonPtr list = NewArray();
               for (const FaultRule& rule : faults.Pending())
                 Append(list.get(), FaultJson(rule));
               return json(200, ToText(list.get()));
             }));
  server.Post("/admin/faults", guarded([this, json](const httplib::Request& req) {
                JsonPtr body = ParseJsonObject(req.body);
                // ParseFault throws on a bad status before Add is reached, so a refused rule is
                // never stored.
                int id = faults.Add(ParseFault(body.get()));
                JsonPtr answer = NewObject();
                Set(answer.get(), "id", static_cast<int64_t>(id));
                return json(201, ToText(answer.get()));
              }));
  server.Delete("/admin/faults", guarded([this](const httplib::Request&) {
                  faults.Clear();
                  return StatusOnly(204);
                }));
  server.Post(R"(/admin/clients/(\d{1,10})/expire-session)",
              guarded([this](const httplib::Request& req) {
                uint32_t client = 0;
                // The id is parsed first and the state is asked only for a valid number; too large
                // a number and an unknown client both end in the same 404.
                if (!ParseId(req.matches[1].str(), &client) || !state->ExpireSession(client)) {
                  throw ServiceError(404, Reason::kUnknownClient, "no such client");
                }
                return StatusOnly(204);
              }));
  server.Post(R"(/admin/clients/(\d{1,10})/subscriptions/(\d{1,10}))",
              guarded([this](const httplib::Request& req) {
                uint32_t client = 0, loop = 0;
                // The three conditions run in order and stop at the first failure, so the state is
                // not touched unless both numbers are valid.
                if (!ParseId(req.matches[1].str(), &client) ||
                    !ParseId(req.matches[2].str(), &loop) ||
                    !state->SubscribeFromWeb(client, loop)) {
                  throw ServiceError(404, Reason::kUnknownLoop, "no such client or loop");
                }
                return StatusOnly(204);
              }));
}

// Only stores the options; files, ports and threads wait for Start.
DevService::DevService(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

DevService::~DevService() {
  // The listener threads use impl_, so they must have ended before it is destroyed. This does
  // nothing when the service is not running.
  Stop();
}

bool DevService::Start(std::string* error) {
  Impl& d = *impl_;
  // The TLS server doubles as the mark of a started service. Stop resets it, after which Start may
  // be called again.
  if (d.tls) {
    *error = "already started";
    return false;
  }
  // A client that goes away mid-answer must not end the process.
  signal(SIGPIPE, SIG_IGN);
  try {
    StateConfig config;
    config.databasePath = d.options.stateFile.string();
    config.serverList = d.options.serverList;
    config.firstSerial = d.options.firstSerial;
    if (!d.options.stateFile.empty() && d.options.stateFile.has_parent_path()) {
      fs::create_directories(d.options.stateFile.parent_path());
    }
    // Must exist before the listeners run, because Answer dereferences it without a check.
    d.state = std::make_unique<ServiceState>(config);
    // Drawn only for a state that lacks the loop: a restart keeps its ticket.
    if (d.options.sampleLoop && !d.state->SampleTicket()) d.state->SeedSampleLoop(SamplePhotos());
  } catch (const std::exception& e) {
    *error =
        "cannot open the state " +
        (d.options.stateFile.empty() ? std::string("in memory") : d.options.stateFile.string()) +
        ": " + e.what();
    return false;
  }

  if (!d.options.certFile.empty()) {
    // With a given certificate this path is only reported by CaFile; nothing is written to it.
    d.caFile = d.options.caFile;
    if (!LoadServerIdentity(d.options.certFile, d.options.keyFile, &d.identity, error)) {
      return false;
    }
  } else {
    d.caFile = d.options.caFile;
    if (d.caFile.empty()) {
      std::string pattern = (fs::temp_directory_path() / "qv-devservice-XXXXXX").string();
      // mkdtemp replaces the six X characters in place, so afterwards pattern holds the real
      // folder name.
      if (!mkdtemp(pattern.data())) {
        *error = "cannot make a temporary folder";
        return false;
      }
      d.tempDir = pattern;
      d.caFile = d.tempDir / "ca.pem";
    }
    if (!MakeServerIdentity(d.caFile, &d.identity, error)) return false;
  }
  // Each start draws a new token, so one read before a restart no longer works.
  d.adminToken = NewToken();

  d.tls = std::make_unique<httplib::SSLServer>(d.identity.certificate.get(), d.identity.key.get());
  d.plain = std::make_unique<httplib::Server>();
  d.admin = std::make_unique<httplib::Server>();
  if (!d.tls->is_valid()) {
    *error = "the TLS listener cannot use the certificate";
    // Taking the mark back lets a later Start try again.
    d.tls.reset();
    return false;
  }
  d.Configure(*d.tls, true);
  d.Configure(*d.plain, false);
  d.ConfigureAdmin(*d.admin);
  // Binding is separate from listening, so all three port numbers are known before the first
  // request is served.
  d.tlsPort = d.tls->bind_to_any_port(kHost);
  d.plainPort = d.plain->bind_to_any_port(kHost);
  d.adminPort = d.admin->bind_to_any_port(kHost);
  if (d.tlsPort <= 0 || d.plainPort <= 0 || d.adminPort <= 0) {
    *error = "cannot listen on " + std::string(kHost);
    // No thread runs yet, so this only discards the servers and removes the temporary folder.
    Stop();
    return false;
  }
  // Has to follow the binding, as the defaults are given the TLS address with its port.
  if (d.options.supportFiles) d.support.FillDefaults(d.options.appVersion, d.Base(true));
  {
    std::lock_guard<std::mutex> lock(d.stopMutex);
    // Clears the mark of an earlier Stop, which would otherwise cut every delay short.
    d.stopping = false;
  }
  for (httplib::Server* server :
       {static_cast<httplib::Server*>(d.tls.get()), d.plain.get(), d.admin.get()}) {
    // Each call blocks until its server is stopped, so every listener needs a thread of its own.
    d.threads.emplace_back([server] { server->listen_after_bind(); });
  }
  // The library ignores a stop that comes before its accept loop runs, so
  // Start returns only once every loop is running.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(d.tls->is_running() && d.plain->is_running() && d.admin->is_running())) {
    if (std::chrono::steady_clock::now() > deadline) {
      *error = "the listeners did not start";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The order matters: wake the delayed handlers, stop accepting, shut down open connections, join,
// and only then destroy the servers the threads were using.
void DevService::Stop() {
  Impl& d = *impl_;
  if (!d.tls) return;
  {
    std::lock_guard<std::mutex> lock(d.stopMutex);
    // Set under the mutex so that a handler about to wait in Delay cannot miss the notification.
    d.stopping = true;
  }
  d.stopSignal.notify_all();
  for (httplib::Server* server :
       {static_cast<httplib::Server*>(d.tls.get()), d.plain.get(), d.admin.get()}) {
    server->stop();
  }
  // Idle keep-alive connections would hold the workers until they time out.
  ShutdownConnections({d.tlsPort, d.plainPort, d.adminPort}, -1);
  for (std::thread& thread : d.threads)
    thread.join();
  d.threads.clear();
  // The servers go but the state stays, so StateJson and SampleTicket still answer after a stop.
  d.tls.reset();
  d.plain.reset();
  d.admin.reset();
  if (!d.tempDir.empty()) {
    std::error_code ec;
    // Removes only the folder Start made itself; a CA file at a path the caller chose is left in
    // place.
    fs::remove_all(d.tempDir, ec);
    d.tempDir.clear();
  }
}

uint16_t DevService::TlsPort() const {
  return static_cast<uint16_t>(impl_->tlsPort);
}

uint16_t DevService::PlainPort() const {
  return static_cast<uint16_t>(impl_->plainPort);
}

uint16_t DevService::AdminPort() const {
  return static_cast<uint16_t>(impl_->adminPort);
}

const std::string& DevService::AdminToken() const {
  return impl_->adminToken;
}

fs::path DevService::CaFile() const {
  return impl_->caFile;
}

int DevService::InjectFault(const FaultRule& rule) {
  // Goes into the same rules as POST /admin/faults, so both kinds show up in PendingFaults.
  return impl_->faults.Add(rule);
}

void DevService::ClearFaults() {
  impl_->faults.Clear();
}

std::vector<FaultRule> DevService::PendingFaults() const {
  return impl_->faults.Pending();
}

std::vector<LogEntry> DevService::RequestLog() const {
  return impl_->log.Entries();
}

void DevService::ClearRequestLog() {
  impl_->log.Clear();
}

std::string DevService::StateJson(std::optional<uint32_t> client) const {
  // The state is null until Start has opened it, and the answer is then an empty JSON object.
  return impl_->state ? impl_->state->StateJson(client) : "{}";
}

bool DevService::ExpireSession(uint32_t client) {
  // Before the first start the answer is false, the same as for a client that cannot be expired.
  return impl_->state && impl_->state->ExpireSession(client);
}

bool DevService::SubscribeFromWeb(uint32_t client, uint32_t loop) {
  return impl_->state && impl_->state->SubscribeFromWeb(client, loop);
}

std::optional<std::string> DevService::SampleTicket() const {
  return impl_->state ? impl_->state->SampleTicket() : std::nullopt;
}

std::string DevService::SeedSampleLoop() {
  if (!impl_->state) throw std::logic_error("the service has not started");
  // An existing loop is reused, so repeated calls return its ticket and do not add a second loop.
  if (std::optional<std::string> ticket = impl_->state->SampleTicket()) return *ticket;
  return impl_->state->SeedSampleLoop(SamplePhotos());
}

void DevService::SetSupportFile(const std::string& name, std::string body) {
  // The support files exist from construction on, so this does not depend on Start.
  impl_->support.Set(name, std::move(body));
}

void DevService::RemoveSupportFile(const std::string& name) {
  impl_->support.Remove(name);
}

void DevService::SetVersionText(std::optional<std::string> text) {
  impl_->support.SetVersionText(std::move(text));
}

}  // namespace devservice

/*
 * Holds what a client needs to sign web service requests and choose a server, and drives session
 * creation and client registration. CreateSessionLocked runs GetServerList, whose answer updates
 * the key, serial number and generation through the setters here before the list is replaced, and
 * then makes the chosen server the plain host. Where both locks are needed, session_mutex_ is
 * taken first and state_mutex_ inside it. Since state_mutex_ is not recursive, code holding it
 * must not call the getters and setters that lock it. SetClientId has to run before a key or
 * serial number can be loaded into the signing context.
 */
#include "webservice/session/CSessionPolicy.h"

#include <boost/lexical_cast.hpp>

#include <cstring>
#include <sstream>
#include <thread>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "platform/inet/Internet.h"
#include "webservice/ResourcePath.h"
#include "webservice/SessionExceptions.h"
#include "webservice/http/CHttpException.h"
#include "webservice/http/IHttpRequest.h"
#include "webservice/http/IHttpService.h"
#include "webservice/json/JsonReaders.h"
#include "webservice/session/RestCore.h"
#include "webservice/session/SecretKeyValue.h"

namespace {

constexpr int kServerListAttempts = 5;
constexpr char kRegistrationText[] =
    "A client registration was received with a client ID of 0 or an invalid location header.";

// Opens the settings root for a write, logging when it cannot be opened.
bool OpenRootForWrite(RegKey* key) {
  if (key->Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true)) return true;
  GetLogger()->Error("Failed to open Registry Key: HKEY_CURRENT_USER\\%s", GetRegistryRoot());
  return false;
}

// The path of a location: from the first "/" after the scheme's "://" (or
// after its start, for a location without a scheme) to the end.
std::string LocationPath(const std::string& location) {
  const size_t scheme = location.find("://");
  const size_t start = location.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return start == std::string::npos ? std::string() : location.substr(start);
}

}  // namespace

// The clock seeds the generator behind the retry pauses. The canceller is created here and kept by
// SetEndpoint, so CancelRequests has one to call from the start.
CSessionPolicy::CSessionPolicy()
    : random_(static_cast<std::minstd_rand::result_type>(
          std::chrono::system_clock::now().time_since_epoch().count())),
      sleeper_([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }) {
  canceller = std::make_shared<platform::RequestCanceller>();
}

CSessionPolicy::~CSessionPolicy() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (!secret_key_.empty()) WriteSecretKey(secret_key_);
  // This also saves a serial number that SyncSerialNumber took from the context, because that
  // method changes only the text in memory.
  if (!serial_number_.empty()) WriteSequenceNumber(serial_number_);
  if (signing_context_) secDestroy(signing_context_);
  signing_context_ = nullptr;
}

void CSessionPolicy::SetClientId(DWORD client_id) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  client_id_ = client_id;
  // Later calls change the id alone: the existing context stays, with the key and serial number
  // already loaded into it.
  if (!signing_context_) signing_context_ = secInit(&session_);
}

DWORD CSessionPolicy::GetClientId() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return client_id_;
}

std::string CSessionPolicy::GetSecretKey() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return secret_key_;
}

bool CSessionPolicy::IsUsableKey(const std::string& key_text) {
  // The trial runs on a local context because a failed load must not disturb the one that signs
  // live requests. A zero result from secSetKey means the key was accepted.
  SecSession scratch;
  secInit(&scratch);
  const bool usable = secSetKey(&scratch, key_text.c_str()) == 0;
  secDestroy(&scratch);
  return usable;
}

void CSessionPolicy::SetSecretKey(const std::string& key_text) {
  if (!IsUsableKey(key_text)) {
    GetLogger()->Error("A secret key was received that is not usable; the previous key is kept.");
    return;
  }
  std::lock_guard<std::mutex> lock(state_mutex_);
  secret_key_ = key_text;
  // Before SetClientId there is no context, so the key is then only kept as text and written to
  // the registry. The write stays under the lock so that two threads setting keys leave the same
  // one in memory and in the registry.
  if (signing_context_) secSetKey(signing_context_, secret_key_.c_str());
  WriteSecretKey(secret_key_);
}

std::string CSessionPolicy::GetSerialNumber() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return serial_number_;
}

void CSessionPolicy::SetSerialNumber(const std::string& serial_text) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (!serial_text.empty()) {
    serial_number_ = serial_text;
    if (signing_context_) secSetSerial(signing_context_, serial_number_.c_str());
  }
  WriteSequenceNumber(serial_number_);
}

void CSessionPolicy::SyncSerialNumber() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (!signing_context_) return;
  // The text is replaced only when the context reports a positive length; otherwise the previous
  // serial number stays.
  char text[16] = {};
  if (secGetSerial(signing_context_, text, sizeof(text)) > 0) serial_number_ = text;
}

std::string CSessionPolicy::GetGeneration() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return generation_;
}

void CSessionPolicy::SetGeneration(const std::string& generation) {
  if (generation.empty()) return;
  std::lock_guard<std::mutex> lock(state_mutex_);
  generation_ = generation;
}

void CSessionPolicy::WriteSequenceNumber(const std::string& text) {
  RegKey key;
  if (!OpenRootForWrite(&key)) return;
  if (!key.WriteString("SequenceNum", text.c_str())) {
    GetLogger()->Error("Failed to write SequenceNum (error %ld).",
                       static_cast<long>(key.LastError()));
  }
}

void CSessionPolicy::WriteSecretKey(const std::string& text) {
  RegKey key;
  if (!OpenRootForWrite(&key)) return;
  WriteSecretKeyValue(key, text);
}

std::string CSessionPolicy::GetCurrentServer() {
  std::lock_guard<std::recursive_mutex> lock(session_mutex_);
  // GetServerList keeps the index when it replaces the list, so the index can point past a shorter
  // list. With index 2 and one server left, this returns an empty string and CreateSessionLocked
  // falls back to the first entry.
  if (current_server_ < 0 || static_cast<size_t>(current_server_) >= servers_.size()) {
    return std::string();
  }
  return servers_[current_server_];
}

std::string CSessionPolicy::NextServer() {
  std::lock_guard<std::recursive_mutex> lock(session_mutex_);
  // With three servers the index goes 0, 1, 2, 0. With an empty list it becomes 0 and the result
  // is an empty string. GetCurrentServer locks session_mutex_ again, which works because that
  // mutex is recursive.
  current_server_ =
      static_cast<size_t>(current_server_) + 1 < servers_.size() ? current_server_ + 1 : 0;
  return GetCurrentServer();
}

std::vector<std::string> CSessionPolicy::GetServers() {
  std::lock_guard<std::recursive_mutex> lock(session_mutex_);
  return servers_;
}

CHttpServiceConfig CSessionPolicy::CopyEndpoint() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  // The cast copies just the endpoint part of the policy; the mutexes, texts and server list are
  // not part of it.
  return CHttpServiceConfig(static_cast<const CHttpServiceConfig&>(*this));
}

void CSessionPolicy::SetEndpoint(const CHttpServiceConfig& settings) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  // The assignment overwrites the canceller along with the other settings, so the policy's own one
  // is put back. Otherwise CancelRequests would no longer reach services opened from earlier
  // copies.
  std::shared_ptr<platform::RequestCanceller> own = canceller;
  static_cast<CHttpServiceConfig&>(*this) = settings;
  canceller = std::move(own);
}

void CSessionPolicy::CancelRequests() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  canceller->Cancel();
}

void CSessionPolicy::SetSleeperForTesting(Sleeper sleeper) {
  std::lock_guard<std::recursive_mutex> lock(session_mutex_);
  sleeper_ = std::move(sleeper);
}

void CSessionPolicy::GetServerList() {
  std::lock_guard<std::recursive_mutex> lock(session_mutex_);
  // Working from a copy means state_mutex_ is free during the request, which needs it for signing
  // and for storing the answer's headers.
  const CHttpServiceConfig endpoint = CopyEndpoint();
  std::shared_ptr<IHttpService> service = endpoint.CreateService(true);
  const std::string path = "/clients/" + std::to_string(GetClientId()) + "/servers";

  std::string text;
  // Only a CAuthException is retried; other exceptions leave the loop at once and reach the
  // caller. Each new attempt is signed afresh, after the refusal's serial number has been stored.
  for (int attempt = 1; attempt <= kServerListAttempts; ++attempt) {
    try {
      text = get_server_list_response(*service, path, *this);
      break;
    } catch (const CAuthException& refused) {
      // After the fifth refusal the loop ends with text still empty, and that is what
      // ReadServerList is given.
      if (attempt == kServerListAttempts) break;
      // The pause is 200 to 500 ms, since the remainder is between 0 and 300. Four pauses at most
      // add up to two seconds, during which session_mutex_ stays held and other session calls
      // wait.
      sleeper_(std::chrono::milliseconds(200 + random_() % 301));
      if (!refused.GetSerialNumber().empty()) SetSerialNumber(refused.GetSerialNumber());
    }
  }
  service.reset();

  // The list is parsed into a local first, so an exception from the reader leaves servers_
  // unchanged.
  std::vector<std::string> servers = ReadServerList(text);
  servers_ = std::move(servers);
}

int CSessionPolicy::CreateSession() {
  std::lock_guard<std::recursive_mutex> lock(session_mutex_);
  return CreateSessionLocked();
}

int CSessionPolicy::CreateSessionLocked() {
  // Clearing the flag first means every failure return leaves the session invalid, and the next
  // EnsureSession tries again.
  session_valid_ = false;
  try {
    GetServerList();
    std::string server;
    if (!servers_.empty()) {
      server = GetCurrentServer();
      if (server.empty()) server = servers_.front();
    }
    // state_mutex_ is taken only now because GetServerList locks it several times itself; holding
    // it earlier would deadlock. It covers host and port together, so CopyEndpoint cannot see one
    // changed without the other. With an empty server list the previous host is kept.
    std::lock_guard<std::mutex> state(state_mutex_);
    if (!server.empty()) host = server;
    // The chosen server is reached over TLS on the secure port, never in the
    // clear on port 80.
    port = secure_port;
  } catch (const CHttpException& failure) {
    std::ostringstream printed;
    failure.Print(printed);
    GetLogger()->Error("Failed to create session, HttpException occurred: %s",
                       printed.str().c_str());
    return kSessionTransportFailed;
  } catch (const CRetryException& busy) {
    GetLogger()->Error(
        "Failed to create session, CRetryException occurred: Code %d, Msg %s (Retry after %d "
        "secs)",
        busy.GetStatus(), busy.GetMessage().c_str(), busy.GetRetrySeconds());
    return kSessionBusy;
  } catch (const CSessionException& refused) {
    GetLogger()->Error("Failed to create session, Session Exception: Code %d, Msg %s",
                       refused.GetStatus(), refused.GetMessage().c_str());
    return kSessionRefused;
  } catch (...) {
    GetLogger()->Error("UNCAUGHT EXCEPTION IN GETSERVERLIST");
    return kSessionRefused;
  }
  session_valid_ = true;
  return kSessionValid;
}

int CSessionPolicy::EnsureSession() {
  std::lock_guard<std::recursive_mutex> lock(session_mutex_);
  if (session_valid_) return kSessionValid;
  return CreateSessionLocked();
}

int CSessionPolicy::RenewSession() {
  std::lock_guard<std::recursive_mutex> lock(session_mutex_);
  return CreateSessionLocked();
}

bool CSessionPolicy::IsSessionValid() {
  std::lock_guard<std::recursive_mutex> lock(session_mutex_);
  return session_valid_;
}

DWORD CSessionPolicy::RegisterClient() {
  // Registration works without session_mutex_ and makes a single attempt. By the time
  // post_registration returns, the policy already holds the key and serial number from the answer,
  // even if the location is then rejected below.
  const CHttpServiceConfig endpoint = CopyEndpoint();
  std::shared_ptr<IHttpService> service = endpoint.CreateService(true);
  const std::string location = post_registration(*service, "/clients/registrations", *this);
  service.reset();

  CResourcePath parsed;
  try {
    parsed = ParseResourcePath(LocationPath(location), kUpdateAdd);
  } catch (const boost::bad_lexical_cast&) {
    RaiseJsonError(kRegistrationText);
  } catch (const CSessionException&) {
    // The path reader speaks of notifications; this answer is a registration.
    RaiseJsonError(kRegistrationText);
  }
  // A path can parse correctly and still name something other than a client, or carry the id 0;
  // neither may be returned as a new id.
  if (parsed.client_id == 0 || parsed.code != kResourceClient) RaiseJsonError(kRegistrationText);
  return parsed.client_id;
}

void CSessionPolicy::AddSecurityHeaders(IHttpRequest& request,
                                        const std::string& uri,
                                        bool with_generation) {
  SecSession* context = nullptr;
  std::string generation;
  {
    // Pointer and generation are copied under the lock, and signing happens after it is released,
    // so a slow signature does not block the getters and setters.
    std::lock_guard<std::mutex> lock(state_mutex_);
    context = signing_context_;
    generation = generation_;
  }
  char digest[QVS_DIGEST_TEXT_SIZE] = {};
  // Without a context, or when signing fails, the digest is empty, but X-QV-DIGEST and X-QV-URI
  // are still set.
  const int signed_length = context ? secMac(context, uri.data(), uri.size(), digest) : 0;
  // Only the first 20 of the 28 base64 characters go out.
  const std::string value(digest, signed_length > 0 ? strnlen(digest, signed_length) : 0);
  request.SetHeader("X-QV-DIGEST", value.c_str());
  if (with_generation && !generation.empty()) {
    request.SetHeader("X-QV-GEN", generation.c_str());
    GetLogger()->Debug("AddSecurityHeaders: X-QV-GEN: %s", generation.c_str());
  }
  GetLogger()->Debug("AddSecurityHeaders: X-QV-DIGEST: %s", value.c_str());
  request.SetHeader("X-QV-URI", uri.c_str());
}

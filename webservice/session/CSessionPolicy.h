#pragma once
// The client's standing with the web service: its client id, the key and
// serial number that sign its requests, the generation of its session, the
// server list and the server in use. It is also the endpoint settings every
// service connection is opened from; creating a session points the "plain"
// endpoint at the chosen server.
//
// Transport: every request goes over TLS with certificate checks. Creating a
// session sets the plain endpoint to the chosen host on the secure port
// (never port 80), and the REST requests are all sent secure, so the
// signing headers travel only inside TLS.
//
// One instance per process, shared by the user-interface, replication and
// notification threads. The session lock serialises session creation, the
// server list, its index and the session flag; the texts, the client id and
// the endpoint fields have a lock of their own that is never held across a
// request; signing uses the signing module's lock. Readers get copies.
//
// Persistence: "SecretKey" (protected, see SecretKeyValue.h) and
// "SequenceNum" of HKEY_CURRENT_USER\SOFTWARE\Quorvale Player are written as
// soon as they change and once more by the destructor. Neither the key, its
// text nor a signed byte is ever logged.
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/types.h"
#include "security/secclient.h"
#include "webservice/http/CHttpServiceConfig.h"

class IHttpRequest;

class CSessionPolicy : public CHttpServiceConfig {
 public:
  // Results of CreateSession, EnsureSession and RenewSession.
  static constexpr int kSessionValid = 1;
  static constexpr int kSessionRefused = 2;
  static constexpr int kSessionTransportFailed = 3;
  static constexpr int kSessionBusy = 4;

  CSessionPolicy();
  // Writes "SecretKey" and "SequenceNum" from the texts (a text never set is
  // not written, so a stored value is never wiped), then destroys the
  // signing context.
  ~CSessionPolicy() override;
  CSessionPolicy(const CSessionPolicy&) = delete;
  CSessionPolicy& operator=(const CSessionPolicy&) = delete;

  // Stores the id; the first call creates the signing context (with a zero
  // key and serial until SetSecretKey and SetSerialNumber load them).
  void SetClientId(DWORD client_id);
  DWORD GetClientId() const;

  std::string GetSecretKey() const;
  // Stores the text, loads it into the signing context and writes
  // "SecretKey". A text that is not a usable key (not 20 bytes of base64) is
  // refused with an Error line: the previous key stays in use and stored.
  void SetSecretKey(const std::string& key_text);

  std::string GetSerialNumber() const;
  // A non-empty text is stored and loaded into the signing context; in
  // every case "SequenceNum" is written with the stored text.
  void SetSerialNumber(const std::string& serial_text);
  // Takes the serial text from the signing context (lower-case hex).
  void SyncSerialNumber();

  std::string GetGeneration() const;
  // Replaces the generation only with a non-empty text.
  void SetGeneration(const std::string& generation);

  // The entry at the current index; empty when there is none.
  std::string GetCurrentServer();
  // Moves to the next entry (after the last comes the first) and returns it.
  std::string NextServer();
  std::vector<std::string> GetServers();

  // Fetches the server list over the secure endpoint and replaces the list;
  // the index is kept. Throws CHttpException and CSessionException (666 for
  // an unusable list; the list is then left as it was).
  void GetServerList();
  // Never throws; one of the results above.
  int CreateSession();
  // Under the session lock: kSessionValid when the session is valid, else
  // CreateSession.
  int EnsureSession();
  // Under the session lock: CreateSession.
  int RenewSession();
  bool IsSessionValid();

  // Registers a new client over the secure endpoint and returns its id. The
  // answer's key and serial are kept (and stored); the client id is not set
  // here. Throws CHttpException and CSessionException (666 for a location
  // that does not name a client).
  DWORD RegisterClient();

  // Signs `uri` and sets X-QV-DIGEST (20 characters, empty when signing
  // failed), X-QV-GEN (when asked and known) and X-QV-URI.
  void AddSecurityHeaders(IHttpRequest& request, const std::string& uri, bool with_generation);

  // A copy of the endpoint settings, taken under the settings lock; the
  // services of the agents and of this policy are opened from such copies.
  CHttpServiceConfig CopyEndpoint() const;
  // Replaces the endpoint settings under the settings lock (the owner's way
  // to change them once the policy is shared); the policy's canceller stays.
  void SetEndpoint(const CHttpServiceConfig& settings);
  // Ends every request in flight on a service opened from this policy's
  // settings, within about a second, and refuses all later ones: for
  // shutting down.
  void CancelRequests();

  // The pause between server-list attempts refused with 409; tests replace
  // it to keep time out of their runs.
  using Sleeper = std::function<void(std::chrono::milliseconds)>;
  void SetSleeperForTesting(Sleeper sleeper);

 private:
  int CreateSessionLocked();
  void WriteSequenceNumber(const std::string& text);
  void WriteSecretKey(const std::string& text);
  // Whether the text loads as a key (checked on a scratch context).
  static bool IsUsableKey(const std::string& key_text);

  // Guards the texts, the client id, the context flag and the endpoint.
  mutable std::mutex state_mutex_;
  std::string secret_key_;
  std::string serial_number_;
  std::string generation_;
  SecSession* signing_context_ = nullptr;
  SecSession session_{};
  DWORD client_id_ = 0;

  // Guards session creation, the server list, its index and the flag.
  std::recursive_mutex session_mutex_;
  int current_server_ = 0;
  std::vector<std::string> servers_;
  bool session_valid_ = false;
  std::minstd_rand random_;
  Sleeper sleeper_;
};

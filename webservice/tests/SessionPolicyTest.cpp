/*
 * Exercises the session policy against a local HTTPS service, from registration through the signed
 * request for the server list to the choice of a host. The service's log shows what was really
 * sent, and injected faults steer single answers. The policy keeps its key and serial in the
 * user's registry, which the tests open directly to compare stored values with those in memory. A
 * second fixture uses a scripted server for registration answers.
 */
#include "webservice/session/CSessionPolicy.h"

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/tests/LogCapture.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/ScriptedServer.h"
#include "webservice/SessionExceptions.h"
#include "webservice/http/CHttpServiceConfig.h"
#include "webservice/http/IHttpRequest.h"
#include "webservice/http/IHttpService.h"
#include "webservice/session/SecretKeyValue.h"
#include "webservice/tests/SessionTestSupport.h"

namespace {

namespace fs = std::filesystem;
using wstest::ServiceTest;

// A key text that loads (20 bytes) and one that does not.
constexpr char kGoodKey[] = "AAECAwQFBgcICQoLDA0ODxAREhM=";
// A second usable key makes it visible whether a stored key was replaced or kept.
constexpr char kOtherGoodKey[] = "ExIREA8ODQwLCgkIBwYFBAMCAQA=";

// Every byte of the user's hive, the write-ahead log included.
std::string HiveBytes(const qvtest::PrivateWorld& world) {
  std::string bytes;
  for (const auto& entry : fs::directory_iterator(world.ConfigHome() / "quorvale")) {
    // Matching by prefix takes in the files that lie beside the hive itself, where old values
    // could linger after an overwrite.
    if (entry.path().filename().string().rfind("user-registry", 0) == 0) {
      bytes += qvtest::ReadFile(entry.path());
    }
  }
  return bytes;
}

RegKey OpenRoot() {
  return RegKey(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true);
}

std::string ReadSequenceNum() {
  RegKey root = OpenRoot();
  // The fallback text keeps an absent value distinct from one stored empty.
  return root.ReadString("SequenceNum", "<missing>").str();
}

bool HasLine(const std::vector<qvtest::LogEntry>& entries, const std::string& text) {
  for (const qvtest::LogEntry& entry : entries) {
    // A part of the line is enough, so expected texts can leave out details that vary.
    if (entry.text.find(text) != std::string::npos) return true;
  }
  return false;
}

// In these tests NewClient gives a policy that is registered and has a valid session, while
// NewPolicy gives one without a client id or key.
class SessionPolicyTest : public ServiceTest {};

TEST_F(SessionPolicyTest, NewClientRegistersAndGetsItsSession) {
  std::shared_ptr<CSessionPolicy> policy = NewClient();
  EXPECT_GT(policy->GetClientId(), 0u);
  // 28 base64 characters with one padding sign hold 20 bytes: 7 groups of 3, less 1.
  EXPECT_EQ(policy->GetSecretKey().size(), 28u);
  EXPECT_FALSE(policy->GetSerialNumber().empty());
  EXPECT_FALSE(policy->GetGeneration().empty());
  EXPECT_EQ(policy->GetServers(), std::vector<std::string>{"127.0.0.1"});
  EXPECT_TRUE(policy->IsSessionValid());
  // The chosen server is reached over TLS on the secure port.
  EXPECT_EQ(policy->GetHost(), "127.0.0.1");
  EXPECT_EQ(policy->GetPort(), service.TlsPort());

  const std::string clientPath = "/clients/" + std::to_string(policy->GetClientId());
  const auto registrations = Logged("/clients/registrations");
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0].listener, "tls");
  // Registration goes out unsigned, because the client id and key needed for signing arrive only
  // with its answer.
  EXPECT_TRUE(registrations[0].digest.empty());
  const auto lists = Logged(clientPath + "/servers");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].status, 200);
  EXPECT_EQ(lists[0].listener, "tls");
  EXPECT_EQ(lists[0].digest.size(), 20u);
  EXPECT_EQ(lists[0].uri, clientPath + "/servers");

  // A valid session is not made again.
  EXPECT_EQ(policy->EnsureSession(), CSessionPolicy::kSessionValid);
  // EnsureSession sends nothing while the session is valid, so the count of list requests stays at
  // one.
  EXPECT_EQ(Logged(clientPath + "/servers").size(), 1u);
}

TEST_F(SessionPolicyTest, TheServerListNeverCarriesTheGenerationOtherRequestsDo) {
  std::shared_ptr<CSessionPolicy> policy = NewClient();
  ASSERT_FALSE(policy->GetGeneration().empty());
  // RenewSession asks for the list even though the session is valid. The generation is already
  // known by now, so its absence from this second request is deliberate.
  EXPECT_EQ(policy->RenewSession(), CSessionPolicy::kSessionValid);
  auto agent = OpenAgent(policy);
  // Answered 404 (no such loop), but sent with every header.
  EXPECT_THROW(agent->GetSubscriberCount(1234), CSessionException);
  const std::string clientPath = "/clients/" + std::to_string(policy->GetClientId());
  const auto lists = Logged(clientPath + "/servers");
  // One request was made by NewClient and one by the renewal.
  ASSERT_EQ(lists.size(), 2u);
  for (const devservice::LogEntry& entry : lists) {
    EXPECT_TRUE(entry.generation.empty());
    EXPECT_EQ(entry.status, 200);
  }
  const auto counts = Logged(clientPath + "/loops/1234/subscribers");
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].generation, policy->GetGeneration());
  EXPECT_EQ(counts[0].status, 404);
}

TEST_F(SessionPolicyTest, SigningUsesOneSerialPerRequestAndNeedsAClientId) {
  std::shared_ptr<CSessionPolicy> policy = NewPolicy();
  const CHttpServiceConfig endpoint = policy->CopyEndpoint();
  // The service object is needed just to create requests; none of them is sent in this test.
  std::shared_ptr<IHttpService> http = endpoint.CreateService(true);

  // Before the client id no context exists: an empty digest, no serial used.
  std::shared_ptr<IHttpRequest> early = http->CreateRequest();
  // The last argument asks for the generation header, but with no generation set the header is
  // absent altogether. The digest header, by contrast, is present and empty.
  policy->AddSecurityHeaders(*early, "/clients/1/servers", true);
  ASSERT_NE(early->GetHeader("X-QV-DIGEST"), nullptr);
  EXPECT_STREQ(early->GetHeader("X-QV-DIGEST"), "");
  EXPECT_STREQ(early->GetHeader("X-QV-URI"), "/clients/1/servers");
  EXPECT_EQ(early->GetHeader("X-QV-GEN"), nullptr);

  policy->SetClientId(1);
  policy->SetSecretKey(kGoodKey);
  // Serials are hexadecimal text. One signed request takes this one from fffffffe straight to 0,
  // so the count wraps without passing through ffffffff.
  policy->SetSerialNumber("fffffffe");
  policy->SetGeneration("7");
  policy->SetGeneration("");  // an empty generation changes nothing
  std::shared_ptr<IHttpRequest> first = http->CreateRequest();
  policy->AddSecurityHeaders(*first, "/clients/1/loops/2/info", true);
  EXPECT_EQ(std::string(first->GetHeader("X-QV-DIGEST")).size(), 20u);
  EXPECT_STREQ(first->GetHeader("X-QV-GEN"), "7");
  // Signing advances the count, and syncing comes first so that GetSerialNumber reports the value
  // after it.
  policy->SyncSerialNumber();
  EXPECT_EQ(policy->GetSerialNumber(), "0");

  std::shared_ptr<IHttpRequest> listRequest = http->CreateRequest();
  // Passing false holds back the generation although one is set. The digest differs from the first
  // because both the path and the serial have changed.
  policy->AddSecurityHeaders(*listRequest, "/clients/1/servers", false);
  EXPECT_EQ(listRequest->GetHeader("X-QV-GEN"), nullptr);
  EXPECT_NE(std::string(listRequest->GetHeader("X-QV-DIGEST")),
            std::string(first->GetHeader("X-QV-DIGEST")));
}

TEST_F(SessionPolicyTest, ThreadsSharingThePolicyNeverShareASerial) {
  std::shared_ptr<CSessionPolicy> policy = NewPolicy();
  policy->SetClientId(1);
  policy->SetSecretKey(kGoodKey);
  policy->SetSerialNumber("100");
  const CHttpServiceConfig endpoint = policy->CopyEndpoint();
  std::shared_ptr<IHttpService> http = endpoint.CreateService(true);
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  // Each thread appends to its own inner vector, so no lock is needed. The outer one has its full
  // size before the threads start and is not resized while they run.
  std::vector<std::vector<std::string>> digests(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, as the loop goes on changing t. The rest can be
    // captured by reference because the threads are joined before it goes out of scope.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::shared_ptr<IHttpRequest> request = http->CreateRequest();
        policy->AddSecurityHeaders(*request, "/clients/1/notifications", true);
        digests[t].push_back(request->GetHeader("X-QV-DIGEST"));
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  // One path, so equal serials would give equal digests.
  std::set<std::string> distinct;
  for (const auto& list : digests)
    distinct.insert(list.begin(), list.end());
  // The set drops repeated digests, so a single shared serial would bring its size below 800.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kEach));
  policy->SyncSerialNumber();
  EXPECT_EQ(policy->GetSerialNumber(), "420");  // 0x100 + 800
}

TEST_F(SessionPolicyTest, ConcurrentCallersShareOneSessionCreation) {
  std::shared_ptr<CSessionPolicy> policy = NewClient();
  // The 503 makes the renewal fail and leaves the session invalid, which the threads need: with a
  // valid session EnsureSession would have nothing to do.
  service.InjectFault(Fault("GET", "/clients/*/servers", 503));
  ASSERT_EQ(policy->RenewSession(), CSessionPolicy::kSessionBusy);
  const std::string list_path = "/clients/" + std::to_string(policy->GetClientId()) + "/servers";
  // Counted after the failed renewal, so its request is already included.
  const size_t before = Logged(list_path).size();
  std::vector<std::thread> threads;
  std::vector<int> results(3);
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] { results[t] = policy->EnsureSession(); });
  for (std::thread& thread : threads)
    thread.join();
  for (int result : results)
    EXPECT_EQ(result, CSessionPolicy::kSessionValid);
  // The three callers cause one request between them. The session made by one counts for the
  // others too, and all of them get the valid result.
  EXPECT_EQ(Logged(list_path).size(), before + 1);
}

TEST_F(SessionPolicyTest, SessionResultsFollowTheServerListAnswer) {
  struct Case {
    const char* name;
    devservice::FaultRule rule;
    int result;
    // Text expected in the log, which tells apart failures that share a result: 403, 500 and five
    // refusals in a row all count as refused. The last of these is logged as 666, not as the 409
    // that the service sent.
    const char* line;
  };
  devservice::FaultRule drop = Fault("GET", "/clients/*/servers", 0);
  // The connection is closed without an answer, so there is no status to report and the failure
  // counts as one of transport.
  drop.drop = true;
  const Case cases[] = {
      {"busy", Fault("GET", "/clients/*/servers", 503), CSessionPolicy::kSessionBusy,
       "CRetryException occurred: Code 503, Msg Service Unavailable (Retry after 15 secs)"},
      {"forbidden", Fault("GET", "/clients/*/servers", 403), CSessionPolicy::kSessionRefused,
       "Session Exception: Code 403"},
      {"server error", Fault("GET", "/clients/*/servers", 500), CSessionPolicy::kSessionRefused,
       "Session Exception: Code 500"},
      {"refused five times", Fault("GET", "/clients/*/servers", 409, 5),
       CSessionPolicy::kSessionRefused, "Session Exception: Code 666"},
      {"dropped", drop, CSessionPolicy::kSessionTransportFailed, "HttpException occurred"},
  };
  std::shared_ptr<CSessionPolicy> policy = NewClient();
  std::vector<std::chrono::milliseconds> pauses;
  // Pauses are recorded here instead of waited for, which keeps the test quick and lets their
  // lengths be checked.
  policy->SetSleeperForTesting([&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pauses.clear();
    // Each case has a log file of its own, so a line from an earlier case cannot satisfy a later
    // check.
    qvtest::LogCapture log(world.Root() / "logs" / (std::string(c.name) + ".log"));
    service.InjectFault(c.rule);
    EXPECT_EQ(policy->RenewSession(), c.result);
    EXPECT_FALSE(policy->IsSessionValid());
    EXPECT_TRUE(HasLine(log.StopAndRead(), c.line));
    // Removes any fault not yet used up, so that it cannot answer the next case's request.
    service.ClearFaults();
  }
  // The five refusals paused four times, 200 to 500 ms each.
  pauses.clear();
  service.InjectFault(Fault("GET", "/clients/*/servers", 409, 5));
  EXPECT_EQ(policy->RenewSession(), CSessionPolicy::kSessionRefused);
  // Five attempts have four gaps between them; no pause follows the last one.
  ASSERT_EQ(pauses.size(), 4u);
  for (auto pause : pauses) {
    EXPECT_GE(pause.count(), 200);
    EXPECT_LE(pause.count(), 500);
  }
  // The service is answered again once it recovers.
  EXPECT_EQ(policy->EnsureSession(), CSessionPolicy::kSessionValid);
}

TEST_F(SessionPolicyTest, ARefusedSignatureIsRetriedWithTheServicesSerial) {
  std::shared_ptr<CSessionPolicy> policy = NewClient();
  policy->SetSerialNumber("1");  // out of step with the service
  EXPECT_EQ(policy->RenewSession(), CSessionPolicy::kSessionValid);
  const auto lists = Logged("/clients/" + std::to_string(policy->GetClientId()) + "/servers");
  // The first entry is the list request made by NewClient. The renewal adds two: one refused for
  // its serial, then one accepted with the serial taken over from the service.
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[1].status, 409);
  EXPECT_EQ(lists[2].status, 200);
}

TEST_F(SessionPolicyTest, ATransportFailureIsResultThree) {
  std::shared_ptr<CSessionPolicy> policy = NewClient();
  // CopyEndpoint returns a copy, so the changed port has no effect until SetEndpoint hands it
  // back. Nothing listens on that port, and the connection fails before any answer.
  CHttpServiceConfig endpoint = policy->CopyEndpoint();
  endpoint.secure_port = static_cast<WORD>(qvtest::ClosedPort());
  policy->SetEndpoint(endpoint);
  EXPECT_EQ(policy->RenewSession(), CSessionPolicy::kSessionTransportFailed);
}

TEST_F(SessionPolicyTest, ServerListsThatCannotBeUsedLeaveTheListAsItWas) {
  struct Case {
    const char* body;
    const char* text;
  };
  // In order: an array cut short, an empty body, an object in place of an array, and an array
  // whose second entry is a number. The last shows that a list is not taken over in part, since
  // its first entry alone would be usable.
  const Case cases[] = {
      {"[\"127.0.0.1\"", "A server list was received with an incorrect parse structure."},
      {"", "A server list was received with an incorrect parse structure."},
      {"{\"servers\":[]}", "A server list was received without an array type."},
      {"[\"a.example\",7]", "A server was received without a string type."},
  };
  std::shared_ptr<CSessionPolicy> policy = NewClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    devservice::FaultRule rule = Fault("GET", "/clients/*/servers", 200);
    rule.body = c.body;
    service.InjectFault(rule);
    try {
      // Called directly, GetServerList lets its exceptions through, whereas RenewSession turns
      // failures into result codes.
      policy->GetServerList();
      ADD_FAILURE() << "no exception";
    } catch (const CSessionException& e) {
      EXPECT_EQ(e.GetStatus(), 666);
      EXPECT_EQ(e.GetMessage(), c.text);
    }
    EXPECT_EQ(policy->GetServers(), std::vector<std::string>{"127.0.0.1"});
  }
}

TEST_F(SessionPolicyTest, ServersAreTakenInTurnAndANewListKeepsTheIndex) {
  std::shared_ptr<CSessionPolicy> policy = NewClient();
  // Sets the body of the next server list answer; each call is followed by one request that uses
  // it up.
  auto answer = [&](const char* body) {
    devservice::FaultRule rule = Fault("GET", "/clients/*/servers", 200);
    rule.body = body;
    service.InjectFault(rule);
  };
  answer("[\"one.example\",\"two.example\",\"three.example\"]");
  policy->GetServerList();
  EXPECT_EQ(policy->GetCurrentServer(), "one.example");
  EXPECT_EQ(policy->NextServer(), "two.example");
  EXPECT_EQ(policy->NextServer(), "three.example");
  EXPECT_EQ(policy->NextServer(), "one.example");
  // The index has just wrapped from 2 to 0. Two more steps bring it back to 2, the last of three
  // entries, so that it lies outside the one-entry list that follows.
  policy->NextServer();
  policy->NextServer();

  // A shorter list leaves the index past its end: the first entry is used.
  answer("[\"solo.example\"]");
  EXPECT_EQ(policy->RenewSession(), CSessionPolicy::kSessionValid);
  // With the index at 2 and a single entry, GetCurrentServer gives an empty text and does not fall
  // back. Only the renewal picks the first entry as host.
  EXPECT_EQ(policy->GetCurrentServer(), "");
  EXPECT_EQ(policy->GetHost(), "solo.example");

  // An empty list keeps the host; the session is still valid.
  answer("[]");
  EXPECT_EQ(policy->RenewSession(), CSessionPolicy::kSessionValid);
  EXPECT_EQ(policy->GetHost(), "solo.example");
  EXPECT_EQ(policy->GetPort(), service.TlsPort());
  // With no servers to step through, the result is an empty text.
  EXPECT_EQ(policy->NextServer(), "");
}

TEST_F(SessionPolicyTest, KeyAndSerialAreStoredAndTheKeyNeverInTheClear) {
  std::shared_ptr<CSessionPolicy> policy = NewClient();
  const std::string key = policy->GetSecretKey();
  {
    RegKey root = OpenRoot();
    EXPECT_TRUE(IsSecretKeyValueProtected(root));
    // Reading undoes the protection, so the stored form differs from the key but the value read is
    // the same.
    EXPECT_EQ(ReadSecretKeyValue(root), key);
  }
  EXPECT_EQ(ReadSequenceNum(), policy->GetSerialNumber());
  EXPECT_EQ(HiveBytes(world).find(key), std::string::npos);
  // Looking for the first 12 characters also finds a copy of the key that was partly overwritten.
  EXPECT_EQ(HiveBytes(world).find(key.substr(0, 12)), std::string::npos);

  // An empty serial text rewrites the stored one and changes nothing else.
  {
    RegKey root = OpenRoot();
    // A value that cannot be a real serial makes the rewrite visible.
    root.WriteString("SequenceNum", "stale");
  }
  const std::string serial = policy->GetSerialNumber();
  policy->SetSerialNumber("");
  EXPECT_EQ(policy->GetSerialNumber(), serial);
  EXPECT_EQ(ReadSequenceNum(), serial);

  // The destructor writes both once more.
  policy->SyncSerialNumber();
  const std::string last = policy->GetSerialNumber();
  {
    // With both values deleted, finding them again later proves that the destructor wrote them.
    RegKey root = OpenRoot();
    root.DeleteValue("SecretKey");
    root.DeleteValue("SequenceNum");
  }
  policy.reset();
  RegKey root = OpenRoot();
  EXPECT_EQ(ReadSecretKeyValue(root), key);
  EXPECT_EQ(root.ReadString("SequenceNum", "").str(), last);
}

TEST_F(SessionPolicyTest, APlainKeyOfAnOlderInstallationIsReadAndStoredProtected) {
  {
    RegKey root = OpenRoot();
    root.WriteString("SecretKey", kGoodKey);
    EXPECT_FALSE(IsSecretKeyValueProtected(root));
    // ReadSecretKeyValue accepts both forms, so callers need not know whether the stored key is
    // plain or protected.
    EXPECT_EQ(ReadSecretKeyValue(root), kGoodKey);
  }

  // Start-up as the data service does it: read, then set.
  auto policy = NewPolicy();
  std::string stored;
  {
    RegKey root = OpenRoot();
    stored = ReadSecretKeyValue(root);
  }
  policy->SetClientId(5);
  // Setting the key stores it again under the same name, now protected, which is how an old plain
  // value gets replaced.
  policy->SetSecretKey(stored);
  RegKey root = OpenRoot();
  EXPECT_TRUE(IsSecretKeyValueProtected(root));
  EXPECT_EQ(ReadSecretKeyValue(root), kGoodKey);
  std::vector<uint8_t> raw(256);
  // On input this is the room in the buffer, on return the length of the data. The search below
  // covers just that part and not the unused rest.
  DWORD size = static_cast<DWORD>(raw.size());
  DWORD type = 0;
  ASSERT_TRUE(root.QueryValue("SecretKey", raw.data(), &size, &type));
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::string(raw.begin(), raw.begin() + size).find(kGoodKey), std::string::npos);
  // Nor does the old plain copy linger in the hive's free pages or its log.
  EXPECT_EQ(HiveBytes(world).find(kGoodKey), std::string::npos);
}

TEST_F(SessionPolicyTest, AnUnusableKeyIsRefusedAndTheStoredOneKept) {
  qvtest::LogCapture log(world.Root() / "key.log");
  auto policy = NewPolicy();
  policy->SetClientId(5);
  policy->SetSecretKey(kGoodKey);
  // An empty text, a text too short for 20 bytes (8 base64 characters hold 6 at most), and one
  // that is not base64. Each must leave the key in use as it was.
  for (const char* bad : {"", "c2hvcnQ=", "not base64 at all but long enough to decode"}) {
    policy->SetSecretKey(bad);
    EXPECT_EQ(policy->GetSecretKey(), kGoodKey) << bad;
  }
  // Earlier refusals do not block a later usable key, which replaces the one in memory and in the
  // registry.
  policy->SetSecretKey(kOtherGoodKey);
  EXPECT_EQ(policy->GetSecretKey(), kOtherGoodKey);
  {
    RegKey root = OpenRoot();
    EXPECT_EQ(ReadSecretKeyValue(root), kOtherGoodKey);
  }
  // A policy that never learned a key does not wipe the stored one.
  NewPolicy().reset();
  RegKey root = OpenRoot();
  EXPECT_EQ(ReadSecretKeyValue(root), kOtherGoodKey);

  // Read at the end so that the log covers every key set above. A refusal is reported, but neither
  // usable key may appear in any entry.
  const auto entries = log.StopAndRead();
  EXPECT_TRUE(HasLine(entries, "A secret key was received that is not usable"));
  for (const qvtest::LogEntry& entry : entries) {
    EXPECT_EQ(entry.text.find(kGoodKey), std::string::npos);
    EXPECT_EQ(entry.text.find(kOtherGoodKey), std::string::npos);
  }
}

// Registration answers a regular service does not give, from a scripted
// HTTPS server.
class RegistrationTest : public wstest::LoopbackTest {
 protected:
  // The order matters: the base sets up first, the certificate authority is trusted before any
  // policy connects, and the route is in place before the server starts.
  void SetUp() override {
    LoopbackTest::SetUp();
    tls_ = qvtest::MakeTlsMaterial(world.Root() / "tls");
    qvtest::TrustCaFile(tls_.ca_certificate);
    server_ = std::make_unique<qvtest::LoopbackHttpServer>(tls_);
    server_->Server().Post("/clients/registrations",
                           [this](const httplib::Request&, httplib::Response& res) {
                             res.status = 201;
                             res.set_header("Location", location_);
                             res.set_header("X-QV-MS", key_);
                             res.set_header("X-QV-SN", "1a2b");
                           });
    server_->Start();
  }

  // Each call uses a fresh policy, so nothing is carried over from an earlier registration. The
  // key and serial are copied out before the policy is destroyed; if RegisterClient throws, they
  // keep their former values.
  DWORD Register() {
    CSessionPolicy policy;
    policy.secure_host = "127.0.0.1";
    policy.secure_port = static_cast<WORD>(server_->Port());
    const DWORD id = policy.RegisterClient();
    key_kept_ = policy.GetSecretKey();
    serial_kept_ = policy.GetSerialNumber();
    return id;
  }

  qvtest::TlsMaterial tls_;
  std::unique_ptr<qvtest::LoopbackHttpServer> server_;
  std::string location_;
  std::string key_ = kGoodKey;
  std::string key_kept_;
  std::string serial_kept_;
};

TEST_F(RegistrationTest, TheLocationNamesTheNewClient) {
  // A full URL, a bare path and a path with surplus slashes all give 42. The URL's port 1 is not
  // the server's and plays no part.
  for (const char* location : {"https://127.0.0.1:1/clients/42", "/clients/42", "//clients//42/"}) {
    location_ = location;
    EXPECT_EQ(Register(), 42u) << location;
  }
  // These hold what the last of the three registrations left.
  EXPECT_EQ(key_kept_, kGoodKey);
  EXPECT_EQ(serial_kept_, "1a2b");
}

TEST_F(RegistrationTest, ALocationThatNamesNoClientFails) {
  const std::string registration =
      "A client registration was received with a client ID of 0 or an invalid location header.";
  struct Case {
    const char* location;
    std::string text;
  };
  // Besides an id of 0, these cover a path that goes on past the client, ids that are no 32-bit
  // numbers, and paths without a client. All share one message, so a failed number conversion does
  // not surface as an exception type of its own.
  const Case cases[] = {
      {"https://127.0.0.1/clients/0", registration},
      {"https://127.0.0.1/clients/7/loops/3/info", registration},
      {"https://127.0.0.1/clients/seven", registration},
      {"https://127.0.0.1/clients/99999999999", registration},
      {"https://127.0.0.1/", registration},
      {"https://127.0.0.1/servers/7", registration},
      {"garbled", registration},
  };
  for (const Case& c : cases) {
    location_ = c.location;
    try {
      Register();
      ADD_FAILURE() << c.location;
    } catch (const CSessionException& e) {
      EXPECT_EQ(e.GetStatus(), 666) << c.location;
      EXPECT_EQ(e.GetMessage(), c.text) << c.location;
    }
  }
}

TEST_F(RegistrationTest, AnUnusableKeyIsNotKept) {
  location_ = "/clients/3";
  // Four base64 characters hold 3 bytes, too few for a key. Registration still succeeds and
  // returns the id, but the policy is left without a key.
  key_ = "AAAA";
  EXPECT_EQ(Register(), 3u);
  EXPECT_EQ(key_kept_, "");
}

}  // namespace

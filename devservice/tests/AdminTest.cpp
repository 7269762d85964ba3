// The admin interface, the ad server and image host, the program, and the
// service's life cycle.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "devservice/AdImages.h"
#include "devservice/Signature.h"
#include "devservice/tests/ServiceClient.h"

// POSIX leaves it to the program to declare this variable; ProgramTest hands it to posix_spawn so
// the child gets the same environment.
extern char** environ;

namespace devtest {
namespace {

// Each test gets a new fixture and with it a new service, which is why tests can count log entries
// exactly. The service is declared before admin because admin is built from it and must be
// destroyed first.
class AdminTest : public qvtest::PrivateWorldTest {
 protected:
  // Sends one request to the admin listener. With withToken false the header is left out
  // altogether; a test that wants a wrong token calls admin.Send itself.
  HttpResult Admin(const std::string& method,
                   const std::string& path,
                   const std::string& body = "",
                   bool withToken = true) {
    HeaderList headers;
    if (withToken) headers.emplace_back("X-QV-Admin-Token", service.AdminToken());
    return admin.Send(method, admin.AdminUrl(path), body, headers);
  }

  qvtest::LocalService service{world};
  Http admin{service};
};

// Covers both ways to be refused, no token and a wrong one, and ends with the right token so that
// the 401 answers cannot come from a broken listener.
TEST_F(AdminTest, TokenIsRequired) {
  EXPECT_EQ(service.AdminToken().size(), 32u);
  EXPECT_EQ(Admin("GET", "/admin/log", "", false).status, 401);
  // The wrong token has the proper length of 32, so the refusal cannot rest on the length alone.
  HttpResult wrong = admin.Send("GET", admin.AdminUrl("/admin/state"), "",
                                {{"X-QV-Admin-Token", std::string(32, '0')}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(Admin("POST", "/admin/faults", "{\"status\":503}", false).status, 401);
  // The refused POST must leave no trace: the token is checked before the fault rule is stored.
  EXPECT_TRUE(service.Service().PendingFaults().empty());
  EXPECT_EQ(Admin("GET", "/admin/log").status, 200);
}

// Makes a known series of requests, then checks the log twice: as the text the admin interface
// sends and as the entries the service object returns.
TEST_F(AdminTest, LogIsOrderedAndHoldsNoBodies) {
  ServiceClient client(service);
  client.Join();
  const std::string secret = "my-secret-comment";
  uint32_t loop = JsonId(client.SignedJson("POST", client.Path("/loops/incoming"), "{}").body);
  std::string comments = client.Path("/loops/" + std::to_string(loop) + "/comments/incoming");
  ASSERT_EQ(client.SignedJson("POST", comments, "{\"text\":\"" + secret + "\"}").status, 201);
  ASSERT_EQ(client
                .Signed("GET", client.Path("/notifications"), "",
                        {{"X-QV-VERSION", "C0-1"}, {"X-QV-Focus", "101"}})
                .status,
            200);

  HttpResult log = Admin("GET", "/admin/log");
  ASSERT_EQ(log.status, 200);
  EXPECT_EQ(log.body.find(secret), std::string::npos);
  // The key never appears either, in the log or in the state.
  std::string keyText = devservice::Base64Encode(
      reinterpret_cast<const unsigned char*>(client.key.data()), client.key.size());
  EXPECT_EQ(log.body.find(keyText), std::string::npos);
  EXPECT_EQ(Admin("GET", "/admin/state").body.find(keyText), std::string::npos);
  // Five entries: two from Join (registration and session) and the three requests made above. The
  // two admin requests just sent are not among them, so reading the log does not change it.
  std::vector<devservice::LogEntry> entries = service.RequestLog();
  ASSERT_EQ(entries.size(), 5u);
  const char* paths[] = {"/clients/registrations", "/servers", "/loops/incoming",
                         "/comments/incoming", "/notifications"};
  // Paths are compared by a fragment because the full ones contain the client and loop ids.
  // Sequence numbers need only grow; gaps between them are allowed.
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_NE(entries[i].path.find(paths[i]), std::string::npos) << entries[i].path;
    if (i > 0) {
      EXPECT_GT(entries[i].seq, entries[i - 1].seq);
    }
  }
  EXPECT_EQ(entries[0].listener, "tls");
  EXPECT_EQ(entries[0].status, 201);
  // The session request already names the client, while the generation it is given shows up from
  // the next request on, in entry 2.
  EXPECT_EQ(entries[1].clientId, client.id);
  EXPECT_EQ(entries[1].generation, "");
  EXPECT_EQ(entries[2].generation, client.generation);
  EXPECT_EQ(entries[3].digest.size(), 20u);
  // The logged uri is the signed path exactly as the client built it, so a digest can be computed
  // again from the log.
  EXPECT_EQ(entries[3].uri, comments);
  EXPECT_EQ(entries[4].version, "C0-1");
  EXPECT_EQ(entries[4].focus, "101");
  EXPECT_NE(log.body.find("\"path\":\"" + comments + "\""), std::string::npos);

  EXPECT_EQ(Admin("DELETE", "/admin/log").status, 204);
  EXPECT_TRUE(service.RequestLog().empty());
}

// Client a owns a loop that b does not know. The state is read whole, then filtered to b, before
// and after b is subscribed, so the loop's name shows whether the filter follows subscriptions.
TEST_F(AdminTest, StateShowsEachClientsPartWithoutKeys) {
  ServiceClient a(service), b(service);
  a.Join();
  b.Join();
  uint32_t loop =
      JsonId(a.SignedJson("POST", a.Path("/loops/incoming"), "{\"name\":\"only-a\"}").body);
  HttpResult all = Admin("GET", "/admin/state");
  ASSERT_EQ(all.status, 200);
  EXPECT_NE(all.body.find("\"only-a\""), std::string::npos);
  for (const std::string& forbidden : {std::string("signing_key"), std::string("X-QV-MS")}) {
    EXPECT_EQ(all.body.find(forbidden), std::string::npos);
  }
  HttpResult onlyB = Admin("GET", "/admin/state?client=" + std::to_string(b.id));
  ASSERT_EQ(onlyB.status, 200);
  EXPECT_EQ(onlyB.body.find("\"only-a\""), std::string::npos);
  EXPECT_NE(onlyB.body.find("\"id\":" + std::to_string(b.id)), std::string::npos);
  // A client filter that is no number is an error, not an empty result or the whole state.
  EXPECT_EQ(Admin("GET", "/admin/state?client=x").status, 422);

  // Subscribes b through the admin interface alone, with no ticket and no request signed by b.
  EXPECT_EQ(Admin("POST", "/admin/clients/" + std::to_string(b.id) + "/subscriptions/" +
                              std::to_string(loop))
                .status,
            204);
  EXPECT_NE(Admin("GET", "/admin/state?client=" + std::to_string(b.id)).body.find("\"only-a\""),
            std::string::npos);
  // Id 1 stands for a client that was never registered; the loop exists, so the 404 is about the
  // client.
  EXPECT_EQ(Admin("POST", "/admin/clients/1/subscriptions/" + std::to_string(loop)).status, 404);
  EXPECT_EQ(Admin("POST", "/admin/clients/" + std::to_string(a.id) + "/expire-session").status,
            204);
  // After the session is expired, a correctly signed request gets 400; no new registration is
  // involved.
  EXPECT_EQ(a.Signed("GET", a.Path("/notifications")).status, 400);
}

// Takes a fault rule through its life over HTTP: added, listed, used, deleted. Two bodies that
// must be refused follow.
TEST_F(AdminTest, FaultsAreManagedOverHttp) {
  ServiceClient client(service);
  client.Join();
  HttpResult added = Admin("POST", "/admin/faults",
                           "{\"method\":\"GET\",\"path\":\"/clients/*/notifications\","
                           "\"status\":404,\"count\":2,\"reason\":\"ERR_RQ_DELETED_LOOP\","
                           "\"retryAfter\":7}");
  ASSERT_EQ(added.status, 201) << added.body;
  EXPECT_NE(JsonId(added.body), 0u);
  HttpResult listed = Admin("GET", "/admin/faults");
  EXPECT_NE(listed.body.find("\"count\":2"), std::string::npos) << listed.body;

  // Uses up one of the rule's two answers. The other is still pending when DELETE runs, so the 200
  // after it shows that the rule was deleted and not merely spent.
  HttpResult faulted = client.Signed("GET", client.Path("/notifications"));
  EXPECT_EQ(faulted.status, 404);
  EXPECT_EQ(faulted.Header("retry-after"), "7");
  EXPECT_EQ(JsonText(faulted.body, "reason"), "ERR_RQ_DELETED_LOOP");
  EXPECT_EQ(Admin("DELETE", "/admin/faults").status, 204);
  EXPECT_EQ(client.Signed("GET", client.Path("/notifications")).status, 200);

  // One body is valid JSON with a status that HTTP does not have, the other is cut off in the
  // middle; both get 422.
  EXPECT_EQ(Admin("POST", "/admin/faults", "{\"status\":42}").status, 422);
  EXPECT_EQ(Admin("POST", "/admin/faults", "{\"status\":").status, 422);
}

// Follows an ad from the redirect to the image itself, and checks that the ads of one area take
// turns through a fixed pool.
TEST_F(AdminTest, AdServerRedirectsToImagesOnTheImageHost) {
  Http http(service);
  const std::string ad =
      "/xserver/site=QV/area=thumb/aamsz=1/age=30/gender=m/zip_code=11/pid=7001/lid=0/pageid=2/"
      "keyword=/opsys=w/version=1.0.0";
  std::vector<std::string> locations;
  // One request more than the pool holds, so that the last answer has to wrap around: index
  // kPoolSize must repeat index 0, while 0 and 1 differ.
  for (int i = 0; i < devservice::AdServer::kPoolSize + 1; ++i) {
    HttpResult answer = http.Send("GET", http.Url(false, ad), "", {});
    ASSERT_EQ(answer.status, 302);
    EXPECT_FALSE(answer.Header("x-qv-clickurl").empty());
    EXPECT_FALSE(answer.Header("x-qv-caption").empty());
    locations.push_back(answer.Header("location"));
  }
  EXPECT_NE(locations[0], locations[1]);
  EXPECT_EQ(locations[0], locations[devservice::AdServer::kPoolSize]);
  // rfind with position 0 matches only at the start, so this is a prefix test. It asserts because
  // the next request uses the location as its URL.
  ASSERT_EQ(locations[0].rfind(service.PlainBase() + "/adimages/thumb_", 0), 0u) << locations[0];

  HttpResult image = http.Send("GET", locations[0], "", {});
  ASSERT_EQ(image.status, 200);
  EXPECT_EQ(image.Header("content-type"), "image/jpeg");
  // FF D8 is the marker that opens a JPEG, so the body is an image and not an error text under an
  // image content type.
  EXPECT_EQ(image.body.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(http.Send("GET", http.Url(false, "/adimages/../x.jpg"), "", {}).status, 404);
  // Another kind keeps its own turn.
  HttpResult zoom = http.Send("GET", http.Url(false, "/xserver/site=QV/area=zoom/aamsz=2"), "", {});
  // The first zoom ad is number 1 although the thumb area has already gone through its whole pool,
  // so the turns are counted for each area.
  EXPECT_NE(zoom.Header("location").find("/adimages/zoom_1.jpg"), std::string::npos);
}

// A second service on the same state file has to accept the client without a new registration,
// which needs the key, the serial and the session as well as the loop to have been kept.
TEST_F(AdminTest, StateSurvivesARestartOnTheSameFile) {
  ServiceClient client(service);
  client.Join();
  uint32_t loop =
      JsonId(client.SignedJson("POST", client.Path("/loops/incoming"), "{\"name\":\"kept\"}").body);
  // Stop comes first so that two running services never share the state file.
  service.Service().Stop();

  devservice::Options options;
  options.stateFile = world.Root() / "devservice/state.db";
  options.caFile = world.Root() / "devservice/ca.pem";
  qvtest::LocalService restarted(world, options);
  ServiceClient again(restarted);
  // Copies the full signing identity. The serial has to continue from the client's last one,
  // because the service checks it against the count it stored.
  again.id = client.id;
  again.key = client.key;
  again.serial = client.serial;
  again.generation = client.generation;
  HttpResult info = again.Signed("GET", again.Path("/loops/" + std::to_string(loop) + "/info"));
  EXPECT_EQ(info.status, 200) << info.body;
  EXPECT_EQ(JsonText(info.body, "name"), "kept");
}

// The restart test relies on these default places when it names the same two files in its options.
TEST_F(AdminTest, TestHelperKeepsFilesInTheWorld) {
  EXPECT_EQ(service.CaFile(), world.Root() / "devservice/ca.pem");
  EXPECT_TRUE(std::filesystem::exists(service.CaFile()));
  EXPECT_TRUE(std::filesystem::exists(world.Root() / "devservice/state.db"));
  EXPECT_EQ(service.Host(), "127.0.0.1");
}

// Stops the service in its worst moment, with an idle connection open and an answer held back for
// 30 seconds. The limit of 3 seconds lies far below that delay, so a Stop that waited it out would
// fail.
TEST_F(AdminTest, StopIsPromptWithOpenConnectionsAndPendingDelays) {
  ServiceClient client(service);
  client.Join();  // leaves a kept-alive connection open
  devservice::FaultRule slow;
  slow.delayMs = 30000;
  // Injected only after Join, because the rule names no path and would otherwise catch the
  // registration of the first client.
  service.InjectFault(slow);
  ServiceClient waiting(service);
  auto pending = std::async(std::launch::async, [&] { return waiting.Register(); });
  // The rule leaves the pending list when the request takes it, so an empty list means the delay
  // has begun. Without this wait, Stop could run before the request arrived.
  ASSERT_TRUE(qvtest::WaitFor([&] { return service.Service().PendingFaults().empty(); }));
  auto start = std::chrono::steady_clock::now();
  service.Service().Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // The thread uses waiting by reference, so it has to end before that object goes. Its result is
  // not checked, as the stop may cut the answer off.
  pending.wait();
}

// Six clients post 15 comments each to one loop at the same time, and all 90 must be counted as
// created and be readable afterwards.
TEST_F(AdminTest, ParallelClientsAreServedWhole) {
  constexpr int kClients = 6;
  constexpr int kRequests = 15;
  ServiceClient owner(service);
  owner.Join();
  uint32_t loop = JsonId(owner.SignedJson("POST", owner.Path("/loops/incoming"), "{}").body);
  std::string ticket = JsonText(
      owner.Signed("GET", owner.Path("/loops/" + std::to_string(loop) + "/ticket")).body, "ticket");
  std::vector<std::future<int>> results;
  for (int c = 0; c < kClients; ++c) {
    // std::launch::async forces a real thread; the default policy may defer the work until get(),
    // which would run the clients one after another. Each thread has its own ServiceClient, as a
    // serial must not be shared. Failures come back as -1 and are judged on the main thread.
    results.push_back(std::async(std::launch::async, [&] {
      ServiceClient client(service);
      if (client.Register().status != 201 || client.OpenSession().status != 200) return -1;
      if (client
              .SignedJson("POST", client.Path("/subscriptions/incoming"),
                          "{\"ticket\":\"" + ticket + "\"}")
              .status != 201) {
        return -1;
      }
      int created = 0;
      std::string path = client.Path("/loops/" + std::to_string(loop) + "/comments/incoming");
      for (int i = 0; i < kRequests; ++i) {
        created += client.SignedJson("POST", path, "{\"text\":\"x\"}").status == 201;
      }
      return created;
    }));
  }
  for (auto& result : results)
    EXPECT_EQ(result.get(), kRequests);
  HttpResult comments =
      owner.Signed("GET", owner.Path("/loops/" + std::to_string(loop) + "/comments"));
  size_t count = 0;
  // Counts the quoted member name, once for each comment; the posted text "x" cannot match it. The
  // ++at moves past the last hit, without which find would return it again forever.
  for (size_t at = 0; (at = comments.body.find("\"text\"", at)) != std::string::npos; ++at) {
    ++count;
  }
  EXPECT_EQ(count, static_cast<size_t>(kClients * kRequests));
}

// A fixture without a service of its own, since the service under test runs in a child process.
class ProgramTest : public qvtest::PrivateWorldTest {};

TEST_F(ProgramTest, WritesItsPortsAndStopsOnTerm) {
  std::string portsFile = (world.Root() / "ports.txt").string();
  std::string caFile = (world.Root() / "ca.pem").string();
  std::vector<std::string> args = {QV_DEVSERVICE_PROGRAM, "--ports-file", portsFile, "--ca-file",
                                   caFile};
  std::vector<char*> argv;
  // argv takes plain pointers into the strings of args, so args must not be changed or destroyed
  // before posix_spawn returns. The list has to end with a null pointer.
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, QV_DEVSERVICE_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
  // The program puts the file in place with a rename, so once it exists it is complete and can be
  // read at once.
  bool started = qvtest::WaitFor([&] { return std::filesystem::exists(portsFile); });
  std::string ports = qvtest::ReadFile(portsFile);
  // Cuts one value out of the "name=value" lines. For "tls=4433\n" at position 0 the newline is at
  // 8, which gives a length of 8 - 0 - 3 - 1 = 4. A missing name gives an empty string.
  auto value = [&](const std::string& name) {
    size_t at = ports.find(name + "=");
    return at == std::string::npos
               ? std::string()
               : ports.substr(at + name.size() + 1, ports.find('\n', at) - at - name.size() - 1);
  };
  // The checks sit in an if and not behind an ASSERT, which would leave the test before the child
  // is stopped and collected below.
  if (started) {
    EXPECT_EQ(
        std::filesystem::status(portsFile).permissions() & std::filesystem::perms::others_read,
        std::filesystem::perms::none);
    EXPECT_EQ(value("ca-file"), caFile);
    EXPECT_EQ(value("admin-token").size(), 32u);
    CURL* curl = curl_easy_init();
    std::string url = "https://127.0.0.1:" + value("tls") + "/clients/registrations";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Makes curl verify the server against the CA file the program wrote, so a successful request
    // also proves that file and certificate belong together.
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // The callback discards the body, but must report all bytes as taken, or curl ends with a
    // write error. The plus turns the lambda into a function pointer, which a variadic function
    // such as curl_easy_setopt needs.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char*, size_t size, size_t count, void*) { return size * count; });
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    // curl writes this value through a pointer to long; an int would be too small on many
    // platforms.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(status, 201);
    curl_easy_cleanup(curl);
  }
  kill(pid, SIGTERM);
  int exitStatus = -1;
  // Collects the child, so no zombie remains, before the assertion on started may end the test.
  ASSERT_EQ(waitpid(pid, &exitStatus, 0), pid);
  ASSERT_TRUE(started);
  // True only if main returned or exit was called. A process killed by the signal itself would
  // fail here, so this shows that the program handles SIGTERM and shuts down in order.
  EXPECT_TRUE(WIFEXITED(exitStatus));
  EXPECT_EQ(WEXITSTATUS(exitStatus), 0);
}

}  // namespace
}  // namespace devtest

/*
 * Runs whole downloads against loopback servers and compares three things: the returned status,
 * the content of the target and the names left in its folder. The fixture's server answers from a
 * table that a test fills with raw replies and redirects before it starts a download. The server
 * reads that table while the test may write it, so both sides take the same mutex. Cases that need
 * TLS or a slow peer start a second server and reach it through a redirect.
 */
#include "platform/inet/UrlDownload.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/DrippingServer.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/ScriptedServer.h"
#include "testsupport/TestTls.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ScriptedReply;
using qvtest::ScriptedRequest;
using qvtest::ScriptedServer;

// Holds the reply table, the server that reads it and an otherwise unused folder for the target
// file.
class UrlDownloadTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                             "no_proxy", "NO_PROXY"}) {
      world.SetEnv(name, std::nullopt);
    }
    // The lookup uses the full target with its query, so "/final.jpg" and "/final.jpg?size=2" are
    // different entries. An unknown target gets an empty 404.
    server_ = std::make_unique<ScriptedServer>([this](const ScriptedRequest& request) {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = replies_.find(request.target);
      return found != replies_.end() ? found->second
                                     : ScriptedReply{ScriptedServer::Answer("404 Not Found", "")};
    });
    // The folder holds nothing but what a download puts there, so a leftover temporary file shows
    // up in FolderNames.
    folder_ = world.Root() / "downloads";
    fs::create_directories(folder_);
    target_ = folder_ / "image";
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_->Port()) + path;
  }

  // `bytes` is the complete answer, status line and headers included, which allows malformed or
  // shortened ones. A second call for the same target replaces the first.
  void Reply(const std::string& target, const std::string& bytes, bool close = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[target] = ScriptedReply{bytes, close};
  }

  // `to` goes into the Location header as it is, so it may be an absolute URL, a relative one or
  // one with another scheme.
  void Redirect(const std::string& from, const std::string& to) {
    Reply(from, ScriptedServer::Answer("302 Found", "", {"Location: " + to}));
  }

  // The order of a directory listing is unspecified; the tests compare it with at most one name.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    return names;
  }

  std::mutex mutex_;
  std::map<std::string, ScriptedReply> replies_;
  // Members are destroyed in reverse order, so the server goes before the table and the mutex its
  // handler uses. Keep it declared after them.
  std::unique_ptr<ScriptedServer> server_;
  fs::path folder_;
  fs::path target_;
};

TEST_F(UrlDownloadTest, BodyReachesTheFileThroughRedirects) {
  Reply("/final.jpg?size=2", ScriptedServer::Answer("200 OK", "picture bytes"));
  Redirect("/start", Url("/middle"));
  // A relative Location is resolved against the URL that sent it: "final.jpg?size=2" from
  // "/middle" becomes "/final.jpg?size=2".
  Redirect("/middle", "final.jpg?size=2");

  // The fragment "#part" stays with the client, so the server must see just "/start".
  EXPECT_EQ(URLDownloadToFileA(nullptr, Url("/start#part").c_str(), target_.c_str(), 0, nullptr),
            S_OK);
  EXPECT_EQ(qvtest::ReadFile(target_), "picture bytes");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"image"});

  std::vector<std::string> targets;
  for (const ScriptedRequest& request : server_->Requests())
    targets.push_back(request.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/start", "/middle", "/final.jpg?size=2"}));
}

TEST_F(UrlDownloadTest, HttpsIsSpokenWithTheCertificateChecked) {
  // The key material lies outside the download folder, where it would spoil the check for
  // leftovers.
  const qvtest::TlsMaterial tls = qvtest::MakeTlsMaterial(world.Root() / "tls");
  qvtest::LoopbackHttpServer secure(tls);
  secure.Server().Get("/secure.png", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure bytes", "image/png");
  });
  secure.Start();
  const std::string secureUrl =
      "https://127.0.0.1:" + std::to_string(secure.Port()) + "/secure.png";
  // The download starts on http and moves to https, so the certificate check must also hold for a
  // redirect's destination.
  Redirect("/hop", secureUrl);

  // Not trusted yet: refused, nothing written.
  EXPECT_EQ(platform::DownloadUrlToFile(Url("/hop"), target_.string()), INET_E_SECURITY_PROBLEM);
  EXPECT_TRUE(FolderNames().empty());

  // Trust is the one thing that changes between the two downloads, so the first failure can be put
  // down to the certificate.
  qvtest::TrustCaFile(tls.ca_certificate);
  EXPECT_EQ(platform::DownloadUrlToFile(Url("/hop"), target_.string()), S_OK);
  EXPECT_EQ(qvtest::ReadFile(target_), "secure bytes");
}

TEST_F(UrlDownloadTest, FailuresLeaveTheTargetAsItWasAndNothingBeside) {
  Reply("/missing", ScriptedServer::Answer("404 Not Found", "error page"));
  // 4,096 bytes against the limit of 1,024 set below.
  Reply("/huge", ScriptedServer::Answer("200 OK", std::string(4096, 'x')));
  Redirect("/to-file", "file:///etc/passwd");
  Redirect("/to-ftp", "ftp://127.0.0.1/x.jpg");
  Redirect("/loop", "/loop");
  Reply("/no-location", ScriptedServer::Answer("302 Found", ""));
  // Announces 100 bytes, sends 11 and closes. A status of 200 must not make the part count as a
  // whole body.
  Reply("/cut", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part", true);

  struct Case {
    std::string url;
    HRESULT status;
  };
  const std::string closed = "http://127.0.0.1:" + std::to_string(qvtest::ClosedPort()) + "/x";
  // The same refused scheme gives different codes by position: INET_E_UNKNOWN_PROTOCOL for the
  // first URL, INET_E_REDIRECT_FAILED when a redirect leads there.
  const std::vector<Case> cases = {
      {Url("/missing"), INET_E_DOWNLOAD_FAILURE},
      {Url("/huge"), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)},
      {Url("/to-file"), INET_E_REDIRECT_FAILED},
      {Url("/to-ftp"), INET_E_REDIRECT_FAILED},
      {Url("/loop"), INET_E_REDIRECT_FAILED},
      {Url("/no-location"), INET_E_REDIRECT_FAILED},
      {Url("/cut"), INET_E_DOWNLOAD_FAILURE},
      {"file:///etc/passwd", INET_E_UNKNOWN_PROTOCOL},
      {"ftp://127.0.0.1/x.jpg", INET_E_UNKNOWN_PROTOCOL},
      {"127.0.0.1/no-scheme", INET_E_INVALID_URL},
      {"http://", INET_E_INVALID_URL},
      {closed, INET_E_CANNOT_CONNECT},
  };
  // Written once before the loop: each case must leave this content alone, so the next one starts
  // from the same state.
  qvtest::WriteFile(target_, "old content");
  platform::UrlDownloadOptions options;
  options.max_bytes = 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(platform::DownloadUrlToFile(c.url, target_.string(), options), c.status);
    EXPECT_FALSE(platform::UrlDownloadErrorText(c.status).empty());
    EXPECT_EQ(qvtest::ReadFile(target_), "old content");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"image"});
  }

  // The loop is given up after a bounded number of hops.
  int loops = 0;
  for (const ScriptedRequest& request : server_->Requests())
    loops += request.target == "/loop";
  // The first request and five followed redirects make 5 + 1 = 6 requests; the sixth redirect is
  // refused.
  EXPECT_EQ(loops, platform::kMaxUrlRedirects + 1);
}

TEST_F(UrlDownloadTest, ADrippedDownloadEndsAtItsDeadlineOrWhenCancelled) {
  // 50 bytes a second through a redirect: never silent for long, never
  // done. Without a deadline that fits the bound the download takes as
  // long as the peer likes.
  qvtest::DrippingServer dripping({1, std::chrono::milliseconds(20)});
  // The slow answer sits behind a redirect, so the deadline and the canceller have to carry over
  // to the second request.
  Redirect("/hop", "http://127.0.0.1:" + std::to_string(dripping.Port()) + "/picture.jpg");
  struct Case {
    const char* name;
    bool cancel;
    HRESULT status;
  };
  const Case cases[] = {
      {"deadline", false, INET_E_CONNECTION_TIMEOUT},
      {"cancelled", true, INET_E_DOWNLOAD_FAILURE},
  };
  qvtest::WriteFile(target_, "old content");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::UrlDownloadOptions options;
    // At 50 bytes a second 1,024 bytes would take about 20 seconds, so the size limit cannot end
    // the download within the 10 seconds allowed below.
    options.max_bytes = 1024;
    auto canceller = std::make_shared<platform::RequestCanceller>();
    if (c.cancel) {
      options.canceller = canceller;  // the default time-outs: only it ends the download
    } else {
      // About a second and a half in all: both time-outs, the bound at a
      // rate no answer falls below.
      options.connect_timeout_ms = 500;
      options.receive_timeout_ms = 1000;
      options.minimum_rate = 1u << 30;
    }
    // Both cases use the same slow server and its count keeps growing, so progress is measured
    // from here.
    const size_t before = dripping.Written();
    const auto start = std::chrono::steady_clock::now();
    // The lambda refers to local variables. The future of std::async waits for its task when
    // destroyed, and it is destroyed before them, so an early return from an ASSERT leaves no
    // dangling reference.
    auto downloading = std::async(std::launch::async, [&] {
      return platform::DownloadUrlToFile(Url("/hop"), target_.string(), options);
    });
    if (c.cancel) {
      // Waits until bytes of the answer have gone out, so the cancel hits a transfer under way and
      // not one that has yet to start.
      ASSERT_TRUE(qvtest::WaitFor([&] { return dripping.Written() > before; }));
      canceller->Cancel();
    }
    // This wait is longer than the 10 seconds checked below, so a slow download is still reported
    // with its status before it fails on time.
    ASSERT_EQ(downloading.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(downloading.get(), c.status);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_GT(dripping.Written(), before) << "the answer was under way";
    EXPECT_EQ(qvtest::ReadFile(target_), "old content");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"image"});
  }
}

}  // namespace

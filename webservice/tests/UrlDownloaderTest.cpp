/*
 * These tests run CUrlDownloader::DownloadToFile against HTTP servers on loopback and check its
 * return value, the bytes in the target file, the requests the server saw and, for some failures,
 * the last-error code. A test scripts its answers by request target, downloads to one fixed path
 * in the temporary folder, then compares. Many failure tests first put "before" into the target,
 * so an untouched file can be told from an emptied one. Only the last test uses a different
 * server, one whose answer arrives slowly enough to be timed out or cancelled.
 */
#include "webservice/CUrlDownloader.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/inet/BodyLimits.h"
#include "platform/inet/InternetErrors.h"
#include "testsupport/DrippingServer.h"
#include "testsupport/ScriptedServer.h"
#include "webservice/tests/HttpTestSupport.h"

namespace {

using qvtest::ScriptedReply;
using qvtest::ScriptedRequest;
using qvtest::ScriptedServer;

class UrlDownloaderTest : public wstest::LoopbackTest {
 protected:
  void SetUp() override {
    wstest::LoopbackTest::SetUp();
    // The handler looks replies up at request time, so a test may add or replace them while the
    // server runs. A target without a reply gets a 404 with an empty body, so a wrongly built
    // request shows up as missing content.
    server_ = std::make_unique<ScriptedServer>([this](const ScriptedRequest& request) {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = replies_.find(request.target);
      return found != replies_.end() ? found->second
                                     : ScriptedReply{ScriptedServer::Answer("404 Not Found", "")};
    });
    // Only the path is set here. A test that needs an existing file must write it first.
    target_ = (world.Temp() / "zm_1.tmp").string();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_->Port()) + path;
  }

  bool Download(const std::string& path, bool check_redirect = true) const {
    return CUrlDownloader::DownloadToFile(Url(path).c_str(), target_.c_str(), check_redirect);
  }

  // Files in the target's folder other than the target itself.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(world.Temp())) {
      if (entry.path() != target_) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  void Reply(const std::string& target, const ScriptedReply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[target] = reply;
  }

  // Members are destroyed in reverse order, so server_ goes before the map and the mutex its
  // handler uses. Keep it declared after them.
  std::mutex mutex_;
  std::map<std::string, ScriptedReply> replies_;
  std::unique_ptr<ScriptedServer> server_;
  std::string target_;
};

TEST_F(UrlDownloaderTest, PortAndQueryReachTheServerAndAnyStatusIsWritten) {
  // The query is part of the lookup key, so a download that dropped it would get the 404 instead
  // of JPEGDATA.
  Reply("/img/a.jpg?size=2&x=y", {ScriptedServer::Answer("200 OK", "JPEGDATA")});
  ASSERT_TRUE(Download("/img/a.jpg?size=2&x=y"));
  EXPECT_EQ(qvtest::ReadFile(target_), "JPEGDATA");
  ASSERT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(server_->Requests()[0].method, "GET");
  EXPECT_EQ(server_->Requests()[0].Header("User-Agent"), "QuorvalePlayer");

  Reply("/gone.jpg", {ScriptedServer::Answer("404 Not Found", "<html>No such image</html>")});
  EXPECT_TRUE(Download("/gone.jpg", false));
  EXPECT_EQ(qvtest::ReadFile(target_), "<html>No such image</html>");
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(UrlDownloaderTest, RedirectPageIsFollowedOnce) {
  Reply("/page",
        {ScriptedServer::Answer("200 OK", "<html><body>302 Found: <a HREF=\"" + Url("/second") +
                                              "\">here</a></body></html>")});
  // This page would itself count as a redirect page, which is what makes the test show a limit of
  // one hop: following it would add a third request, for /third.
  const std::string second = "<HTML>302 again <a href=\"" + Url("/third") + "\">x</a></HTML>";
  Reply("/second", {ScriptedServer::Answer("200 OK", second)});
  ASSERT_TRUE(Download("/page"));
  // The page found behind the link is written like any other body.
  EXPECT_EQ(qvtest::ReadFile(target_), second);
  ASSERT_EQ(server_->Requests().size(), 2u);
  EXPECT_EQ(server_->Requests()[1].target, "/second");
}

TEST_F(UrlDownloaderTest, PagesThatAreNoRedirectAreWrittenAsTheyCame) {
  const std::string pages[] = {
      // No 302 anywhere: a link to the server would carry its port, which
      // may hold those digits.
      "<html>moved to <a href=\"http://127.0.0.1:1/x\">x</a></html>",
      "<html>302 <a href=\"" + Url("/x") + "\">",     // still followed
      "<html>302 <a href=\"" + Url("/x"),             // no closing quote
      "<p><html>302 <a href=\"" + Url("/x") + "\">",  // not at the start
  };
  Reply("/x", {ScriptedServer::Answer("200 OK", "followed")});
  // Matches pages by index. Only entry 1 is followed, so the missing closing tags do not matter
  // there while the missing quote in entry 2 does.
  const std::string expected[] = {pages[0], "followed", pages[2], pages[3]};
  for (size_t i = 0; i < 4; ++i) {
    // Replaces the reply of the round before. The target is not removed in between, so each round
    // also has to overwrite older content.
    Reply("/p", {ScriptedServer::Answer("200 OK", pages[i])});
    ASSERT_TRUE(Download("/p")) << i;
    EXPECT_EQ(qvtest::ReadFile(target_), expected[i]) << i;
  }
}

TEST_F(UrlDownloaderTest, RedirectOnlyToPlainHttp) {
  Reply("/page", {ScriptedServer::Answer(
                     "200 OK", "<html>302 <a href=\"https://127.0.0.1:1/secret\">x</a></html>")});
  qvtest::WriteFile(target_, "before");
  EXPECT_FALSE(Download("/page"));
  EXPECT_EQ(qvtest::ReadFile(target_), "before");
  // The one request is for the page itself. Neither the page nor anything behind its link may
  // reach the target.
  EXPECT_EQ(server_->Requests().size(), 1u);
}

TEST_F(UrlDownloaderTest, EmptyBodyLeavesTheFileAndLengthlessBodyArrivesWhole) {
  qvtest::WriteFile(target_, "before");
  Reply("/empty", {ScriptedServer::Answer("200 OK", "")});
  EXPECT_TRUE(Download("/empty"));
  EXPECT_EQ(qvtest::ReadFile(target_), "before");

  std::string body(1234, '\0');
  // 7 and 256 share no factor, so the values run through all 256 bytes before repeating; index 37
  // gives 259, stored as byte 3. Zero bytes and line ends are among them, so text handling or
  // stopping at a zero would show.
  for (size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>(i * 7);
  // With no Content-Length, the body ends where the connection closes.
  Reply("/stream", {"HTTP/1.0 200 OK\r\n\r\n" + body, true});
  ASSERT_TRUE(Download("/stream"));
  EXPECT_EQ(qvtest::ReadFile(target_), body);
}

TEST_F(UrlDownloaderTest, FailedDownloadLeavesTheTargetAndNoPartialFile) {
  qvtest::WriteFile(target_, "before");
  // One byte over the limit. /huge only announces this size, so the header alone must be enough to
  // refuse it; /huge-stream announces nothing, so the bytes have to be counted as they arrive.
  // /cut promises 5000 bytes and delivers 3000.
  const std::string big(platform::kMaxImageBodySize + 1, 'x');
  Reply("/cut", {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(3000, 'x'), true});
  Reply("/dropped", {"", true});
  Reply("/huge",
        {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n", true});
  Reply("/huge-stream", {"HTTP/1.0 200 OK\r\n\r\n" + big, true});
  for (const char* path : {"/cut", "/dropped", "/huge", "/huge-stream"}) {
    EXPECT_FALSE(Download(path)) << path;
    EXPECT_EQ(qvtest::ReadFile(target_), "before") << path;
  }
  // This is the error of the loop's last path, /huge-stream, so the order of the paths matters.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
  // A folder that does not exist cannot take the file.
  Reply("/ok", {ScriptedServer::Answer("200 OK", "data")});
  const std::string nowhere = (world.Temp() / "missing" / "f.jpg").string();
  EXPECT_FALSE(CUrlDownloader::DownloadToFile(Url("/ok").c_str(), nowhere.c_str(), true));
  // Folders are listed too, so this also shows that "missing" was not created.
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(UrlDownloaderTest, UrlsThatCannotBeFetchedFailBeforeAnythingIsSent) {
  const std::string port = std::to_string(server_->Port());
  // The plain literals are wrapped in std::string because a braced list in a range-for needs
  // elements of one type. The cases cover other schemes, a missing path, text before the scheme,
  // no slash at all, a space in the host and a port above 65535.
  for (const std::string& url :
       {"https://127.0.0.1:" + port + "/a.jpg", "ftp://127.0.0.1:" + port + "/a.jpg",
        "http://127.0.0.1:" + port, "see http://127.0.0.1:" + port + "/a", std::string("nohost"),
        "http://bad host:" + port + "/a", std::string("http://127.0.0.1:70000/a")}) {
    EXPECT_FALSE(CUrlDownloader::DownloadToFile(url.c_str(), target_.c_str(), true)) << url;
  }
  EXPECT_FALSE(CUrlDownloader::DownloadToFile(nullptr, target_.c_str(), true));
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(UrlDownloaderTest, UrlWithoutSchemeOrPortGoesToPort80) {
  // Through a proxy on loopback, which sees the URL the downloader asked for.
  world.SetEnv("http_proxy", "http://127.0.0.1:" + std::to_string(server_->Port()));
  // A proxy is sent the absolute URL as its request target, so the keys here are whole URLs. The
  // first has no port although the download names neither scheme nor port; the second must keep
  // its 8080.
  Reply("http://images.example/photos/a.jpg", {ScriptedServer::Answer("200 OK", "A")});
  Reply("http://images.example:8080/b.jpg?v=1", {ScriptedServer::Answer("200 OK", "B")});
  ASSERT_TRUE(CUrlDownloader::DownloadToFile("images.example/photos/a.jpg", target_.c_str(), true));
  EXPECT_EQ(qvtest::ReadFile(target_), "A");
  ASSERT_TRUE(CUrlDownloader::DownloadToFile("http://images.example:8080/b.jpg?v=1",
                                             target_.c_str(), true));
  EXPECT_EQ(qvtest::ReadFile(target_), "B");
}

TEST_F(UrlDownloaderTest, ADrippedPageEndsAtItsDeadlineOrWhenCancelled) {
  qvtest::DrippingServer dripping({1, std::chrono::milliseconds(20)});
  const std::string url = "http://127.0.0.1:" + std::to_string(dripping.Port()) + "/photo.jpg";
  struct Case {
    const char* name;
    bool cancel;
    DWORD error;
  };
  const Case cases[] = {
      {"deadline", false, ERROR_INTERNET_TIMEOUT},
      {"cancelled", true, ERROR_INTERNET_OPERATION_CANCELLED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::UrlDownloadOptions settings;
    auto canceller = std::make_shared<platform::RequestCanceller>();
    if (c.cancel) {
      settings.canceller = canceller;  // the default time-outs: only it ends the download
    } else {
      // Both time-outs and the image bound at a rate no answer falls below.
      settings.connect_timeout_ms = 500;
      settings.receive_timeout_ms = 1000;
      settings.minimum_rate = 1u << 30;
    }
    // The server is shared by both rounds and its count carries over, so progress is measured from
    // here and not from zero.
    const size_t before = dripping.Written();
    const auto start = std::chrono::steady_clock::now();
    // DownloadToFile blocks, so it runs on its own thread while this one cancels. The future waits
    // in its destructor, which keeps the locals captured by reference alive long enough.
    auto downloading = std::async(std::launch::async, [&] {
      const bool done =
          CUrlDownloader::DownloadToFile(url.c_str(), target_.c_str(), true, settings);
      // The last error is kept per thread, so it has to be read on the thread that made the call.
      return std::make_pair(done, GetLastError());
    });
    if (c.cancel) {
      // Cancelling only after new bytes were written makes sure that a running download is
      // interrupted, not one that has yet to start.
      ASSERT_TRUE(qvtest::WaitFor([&] { return dripping.Written() > before; }));
      canceller->Cancel();
    }
    ASSERT_EQ(downloading.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto [done, error] = downloading.get();
    EXPECT_FALSE(done);
    EXPECT_EQ(error, c.error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(std::filesystem::exists(target_));
    EXPECT_TRUE(Leftovers().empty());
  }
}

}  // namespace

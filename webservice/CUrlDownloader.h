#pragma once
// Fetches one plain-HTTP URL with a GET and writes the body to a file. Any
// HTTP status is accepted: an error page is written like any other body. An
// HTML page that announces a "302" with a quoted link is followed once, to
// another plain-HTTP URL, instead of being written.
//
// The file is replaced only by a complete body: the body goes into a new
// temporary file in the target's folder, which is then renamed over the
// target, so a failed download leaves the target as it was and no partial
// file behind. An empty body succeeds without touching the target. Bodies
// are bounded (platform::kMaxImageBodySize); a larger one fails.
//
// One object serves one download on the caller's thread; failures give false
// with the reason in the thread's last error, and are not logged here.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/inet/UrlDownload.h"
#include "platform/types.h"

namespace platform {
class InternetSession;
class InternetConnection;
class HttpRequest;
}  // namespace platform

class CUrlDownloader {
 public:
  // URLs are "http://host[:port]/object" or "host[:port]/object"; "https"
  // and URLs without an object part fail before anything is sent. The
  // time-outs, the rate and the canceller of `settings` bound the whole
  // download, a followed link included, as they bound a URL download.
  static bool DownloadToFile(const char* url,
                             const char* path,
                             bool check_redirect_page,
                             const platform::UrlDownloadOptions& settings = {});

  ~CUrlDownloader();
  CUrlDownloader(const CUrlDownloader&) = delete;
  CUrlDownloader& operator=(const CUrlDownloader&) = delete;

 private:
  CUrlDownloader();

  static bool Download(const char* url,
                       const char* path,
                       bool check_redirect_page,
                       const platform::UrlDownloadOptions& settings,
                       std::chrono::steady_clock::time_point deadline);
  bool Connect(const std::string& url);
  bool OpenSession();
  bool Execute();
  bool WriteFile(const std::string& path) const;
  // The link of a redirect page in the received body, if it is one.
  bool FindRedirectLink(std::string* link) const;

  std::shared_ptr<platform::InternetSession> session_;
  std::unique_ptr<platform::InternetConnection> connection_;
  std::unique_ptr<platform::HttpRequest> request_;
  platform::UrlDownloadOptions settings_;
  std::chrono::steady_clock::time_point deadline_;
  DWORD status_code_ = 0;
  std::string status_text_;
  DWORD content_length_ = 0;
  DWORD received_size_ = 0;
  std::string verb_ = "GET";
  std::string host_;
  std::string object_;
  std::vector<char> received_;
  std::map<std::string, std::string> headers_;
};

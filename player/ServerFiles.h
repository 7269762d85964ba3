#pragma once
// The support files the main window keeps in the data folder's "DB"
// folder: docs.xml (the document map), then menus.xml, invitemail.txt and
// tips.xml as the map names them. They are fetched over https from the site
// host alone, each at most kMaxServerFileBytes, and the whole round has one
// deadline; a file that fails keeps its earlier copy and gets one log line.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/CString.h"

class CDocUrlMap;
namespace platform {
class RequestCanceller;
}

constexpr size_t kMaxServerFileBytes = 256 * 1024;

struct ServerFile {
  const char* document;  // the name in the document map
  const char* file;      // in the DB folder
};
// The three files, in the order they are fetched.
const std::vector<ServerFile>& ServerFiles();

// Whether `url` may be fetched as a support file of the site at `siteBase`:
// https, on the base's host (any port).
bool ServerFileAddressAllowed(const std::string& url, const std::string& siteBase);

// Ends a round before its deadline: the download under way is cancelled
// and the rest are not started.
class ServerFileStop {
 public:
  void Stop();
  bool Stopped() const;
  // The download under way; cancelled at once when the round has stopped.
  void Attach(std::shared_ptr<platform::RequestCanceller> canceller);
  void Detach();

 private:
  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::shared_ptr<platform::RequestCanceller> current_;
};

// One round's deadline and how the downloads are run; tests shorten it.
struct ServerFileRound {
  std::chrono::steady_clock::time_point deadline;
  std::string siteBase;
  std::shared_ptr<ServerFileStop> stop;  // none: only the deadline ends it
};
ServerFileRound StartServerFileRound();
std::chrono::milliseconds ServerFileBound();
void SetServerFileBound(std::chrono::milliseconds bound);

// Downloads `url` into `path` within the round: false (the old file kept,
// one log line) when it is not allowed, too large, fails or misses the
// deadline. Blocks; any thread.
bool FetchServerFile(const ServerFileRound& round, const std::string& url, const std::string& path);

// The data folder's "DB" folder with a trailing slash; empty without a
// data service.
std::string ServerFileFolder();

// Where the service keeps docs.xml for the version `map` names.
std::string DocumentMapUrl(const CDocUrlMap& map);

// docs.xml at start: fetched within the round (a pumped call, so windows
// keep painting) and read into `map`, the built-in copy when there is none.
// Without a data service the map is left as it is.
void LoadDocumentMap(CDocUrlMap& map, ServerFileRound& round);

// The three files of `map` that have an address: fetched in one pumped
// call when `pumped`, else right here (a worker). menus.xml gets the
// program's default copy when there is none afterwards.
struct ServerFileJob {
  std::string url;
  std::string path;
  bool menus = false;
};
std::vector<ServerFileJob> ServerFileJobs(const CDocUrlMap& map);
std::vector<ServerFileJob> ServerFileJobs(const CDocUrlMap& map, const std::string& folder);
void FetchServerFiles(const std::vector<ServerFileJob>& jobs, const ServerFileRound& round,
                      bool pumped);

// The round of a window's creation on a thread of its own, so the window
// never waits for the network: docs.xml into `folder`, then the three files
// the fresh copy names. `done` runs on that thread when the round has ended
// (the window reads docs.xml again on its own thread). Destroying it stops
// what is left of the round and joins the thread.
class ServerFileFetch {
 public:
  ServerFileFetch(ServerFileRound round, std::string folder, std::string docsUrl,
                  std::function<void()> done);
  ~ServerFileFetch();
  ServerFileFetch(const ServerFileFetch&) = delete;
  ServerFileFetch& operator=(const ServerFileFetch&) = delete;

 private:
  std::shared_ptr<ServerFileStop> stop_;
  std::thread thread_;
};

/*
 * Fetches the support files over https from the site's own host and keeps them in the DB folder. A
 * round carries the deadline, the site and an optional stop through each download; the document
 * map comes first because it names the other files. FetchServerFile does one download and leaves
 * the waiting to its caller, which may pump, use a worker or own a ServerFileFetch thread. The
 * round's site must be set from a loaded map before a fetch, or the address check refuses it.
 */
#include "player/ServerFiles.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <string_view>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/Links.h"
#include "foundation/log/Logger.h"
#include "platform/inet/UrlDownload.h"
#include "platform/window/PumpedCall.h"
#include "replication/dataserver/CDataServer.h"
#include "shell/core/docs/CDocUrlMap.h"

namespace {

constexpr UINT kDefaultMenusResource = 839;
// Atomic because it can be set on one thread while another starts a round.
std::atomic<int64_t> g_boundMs{8000};

// The host of an https address, lower-cased; empty when it is not https
// or has no host (or carries user information).
std::string HttpsHost(const std::string& url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return {};
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return {};
  const size_t start = kScheme.size();
  // The authority ends at the first slash, question mark or hash, so an @ or a colon further on
  // plays no part.
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  std::string authority = url.substr(start, end - start);
  if (authority.find('@') != std::string::npos) return {};
  std::string host;
  // A bracketed IPv6 host has colons of its own, so it is cut at the closing bracket: [::1]:8443
  // gives [::1].
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return {};
    host = authority.substr(0, close + 1);
  } else {
    // The port is dropped: Host:8443 becomes host after the lower-casing below.
    host = authority.substr(0, authority.find(':'));
  }
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

// Cancels the round's downloads at its deadline.
class DeadlineWatch {
 public:
  // The thread sleeps until the deadline or until done_ is set. The wait returns false only if the
  // deadline came first, and then the download is cancelled.
  explicit DeadlineWatch(std::chrono::steady_clock::time_point deadline)
      : canceller_(std::make_shared<platform::RequestCanceller>()),
        thread_([this, deadline] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!wake_.wait_until(lock, deadline, [this] { return done_; })) canceller_->Cancel();
        }) {}
  ~DeadlineWatch() {
    {
      // Set under the lock, so the thread cannot miss the change between testing done_ and going
      // to sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  std::shared_ptr<platform::RequestCanceller> Canceller() const { return canceller_; }

 private:
  std::shared_ptr<platform::RequestCanceller> canceller_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  // Declared last, so the mutex, the condition and the flag exist before the thread that uses them
  // starts.
  std::thread thread_;
};

// menus.xml from the program's default copy when `jobs` name it and there
// is none.
void EnsureDefaultMenus(const std::vector<ServerFileJob>& jobs) {
  for (const ServerFileJob& job : jobs) {
    // A copy already there is kept, even if this round failed to renew it.
    if (job.menus && access(job.path.c_str(), F_OK) != 0)
      ExtractXmlResource(kDefaultMenusResource, job.path.c_str());
  }
}

}  // namespace

void ServerFileStop::Stop() {
  // Held while cancelling, so Detach cannot drop the canceller halfway.
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  if (current_) current_->Cancel();
}

bool ServerFileStop::Stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

void ServerFileStop::Attach(std::shared_ptr<platform::RequestCanceller> canceller) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = std::move(canceller);
  // Covers a Stop that falls between the caller's Stopped() test and this call; without it that
  // download would run on to the deadline.
  if (stopped_ && current_) current_->Cancel();
}

void ServerFileStop::Detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A Stop after this has no finished download to cancel.
  current_.reset();
}

const std::vector<ServerFile>& ServerFiles() {
  // The order is the order of fetching, and ServerFileJobs compares against the name "menus".
  static const std::vector<ServerFile> files = {
      {"menus", "menus.xml"}, {"invite", "invitemail.txt"}, {"tips", "tips.xml"}};
  return files;
}

bool ServerFileAddressAllowed(const std::string& url, const std::string& siteBase) {
  const std::string host = HttpsHost(url);
  // The empty test is needed because two addresses without an https host would otherwise compare
  // equal.
  return !host.empty() && host == HttpsHost(siteBase);
}

std::chrono::milliseconds ServerFileBound() {
  return std::chrono::milliseconds(g_boundMs.load());
}

void SetServerFileBound(std::chrono::milliseconds bound) {
  g_boundMs.store(bound.count());
}

ServerFileRound StartServerFileRound() {
  ServerFileRound round;
  // Fixed once for the whole round: with the default of 8000 ms, a first file that takes 5 seconds
  // leaves 3 for the others.
  round.deadline = std::chrono::steady_clock::now() + ServerFileBound();
  round.siteBase = CDocUrlMap::Instance().MakeAbsoluteUrl("/").str();
  return round;
}

bool FetchServerFile(const ServerFileRound& round, const std::string& url, const std::string& path) {
  if (!ServerFileAddressAllowed(url, round.siteBase)) {
    GetLogger()->Warning("Not fetching %s: support files come over https from %s only",
                         url.c_str(), round.siteBase.c_str());
    return false;
  }
  // Cut down to whole milliseconds, so less than one millisecond counts as out of time.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      round.deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    GetLogger()->Warning("Not fetching %s: the support files ran out of time", url.c_str());
    return false;
  }
  if (round.stop && round.stop->Stopped()) return false;
  // Each timeout below covers just its own phase, so connecting and receiving could together take
  // longer than the time left. The watch cancels the download at the deadline itself.
  DeadlineWatch watch(round.deadline);
  if (round.stop) round.stop->Attach(watch.Canceller());
  platform::UrlDownloadOptions options;
  options.max_bytes = kMaxServerFileBytes;
  options.connect_timeout_ms = static_cast<DWORD>(left.count());
  options.receive_timeout_ms = static_cast<DWORD>(left.count());
  options.canceller = watch.Canceller();
  const HRESULT status = platform::DownloadUrlToFile(url, path, options);
  if (round.stop) round.stop->Detach();
  if (FAILED(status)) {
    GetLogger()->Warning("The support file %s stays as it was: %08X %s", path.c_str(),
                         static_cast<unsigned>(status),
                         platform::UrlDownloadErrorText(status).c_str());
    return false;
  }
  return true;
}

std::string ServerFileFolder() {
  CDataServer* server = CDataServer::Instance();
  if (!server) return {};
  const std::string folder = server->GetDataFolder().str();
  if (folder.empty()) return {};
  // The name is appended directly, so the data folder's path has to end in a slash.
  std::string db = folder + "DB/";
  std::error_code ignored;
  // The error code form does not throw; if the folder cannot be made, the path is still returned.
  std::filesystem::create_directories(db, ignored);
  return db;
}

std::string DocumentMapUrl(const CDocUrlMap& map) {
  return map.MakeAbsoluteUrl("/client/win/" + map.GetVersion() + "/support/docs.xml").str();
}

void LoadDocumentMap(CDocUrlMap& map, ServerFileRound& round) {
  const std::string folder = ServerFileFolder();
  // Without a data service there is no folder to keep it in.
  if (folder.empty()) return;
  const std::string path = folder + "docs.xml";
  // The copy there is (or the program's own) gives the site first.
  map.LoadFile(path);
  // Set before the fetch, as the address check compares against it, and again after the reload,
  // since a new map may name another site. The caller's round is changed, so its next fetches use
  // the new site.
  round.siteBase = map.MakeAbsoluteUrl("/").str();
  const std::string url = DocumentMapUrl(map);
  platform::PumpedCall([&] { FetchServerFile(round, url, path); });
  map.LoadFile(path);
  round.siteBase = map.MakeAbsoluteUrl("/").str();
}

std::vector<ServerFileJob> ServerFileJobs(const CDocUrlMap& map) {
  return ServerFileJobs(map, ServerFileFolder());
}

std::vector<ServerFileJob> ServerFileJobs(const CDocUrlMap& map, const std::string& folder) {
  std::vector<ServerFileJob> jobs;
  if (folder.empty()) return jobs;
  for (const ServerFile& file : ServerFiles()) {
    const std::string url = map.GetUrl(file.document).str();
    // A document the map gives no address for is left out, and so gets no default copy either.
    if (url.empty()) continue;
    jobs.push_back({url, folder + file.file, std::string(file.document) == "menus"});
  }
  return jobs;
}

void FetchServerFiles(const std::vector<ServerFileJob>& jobs, const ServerFileRound& round,
                      bool pumped) {
  auto fetchAll = [&] {
    // A failed file does not stop the others; once time has run out, the remaining ones return at
    // once.
    for (const ServerFileJob& job : jobs) FetchServerFile(round, job.url, job.path);
  };
  if (pumped) {
    platform::PumpedCall(fetchAll);
  } else {
    fetchAll();
  }
  // Runs after the downloads, so the default is used only where no copy was fetched or kept.
  EnsureDefaultMenus(jobs);
}

ServerFileFetch::ServerFileFetch(ServerFileRound round, std::string folder, std::string docsUrl,
                                 std::function<void()> done)
    : stop_(std::make_shared<ServerFileStop>()) {
  // Must come before the round is moved into the thread, which shares the stop object with this
  // one.
  round.stop = stop_;
  thread_ = std::thread([round = std::move(round), folder = std::move(folder),
                         docsUrl = std::move(docsUrl), done = std::move(done)]() mutable {
    const std::string docs = folder + "docs.xml";
    // The result is not needed: after a failure the earlier docs.xml is read below.
    FetchServerFile(round, docsUrl, docs);
    // A map of the thread's own: the program's stays on the window's thread.
    CDocUrlMap fresh;
    fresh.LoadFile(docs);
    // The fresh map decides which host the remaining files may come from.
    round.siteBase = fresh.MakeAbsoluteUrl("/").str();
    if (!round.stop->Stopped()) FetchServerFiles(ServerFileJobs(fresh, folder), round, false);
    // A stopped round's window is going away.
    if (done && !round.stop->Stopped()) done();
  });
}

ServerFileFetch::~ServerFileFetch() {
  // Stopping first cancels the download under way, so the join need not wait for the deadline. The
  // callback must not destroy this object, as a thread cannot join itself.
  stop_->Stop();
  if (thread_.joinable()) thread_.join();
}

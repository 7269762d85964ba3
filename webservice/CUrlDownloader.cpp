/*
 * Downloads one URL into a file, each hop in an object of its own that passes through connect,
 * execute and then write or follow. Download is the driver: it connects, has Execute collect the
 * whole body in memory, and only then decides between writing it and calling itself with the link
 * found in it. The steps share the object's fields, so the settings and the deadline must be in
 * place before connecting, and the body must be complete before it is searched or written. A
 * failing step returns false at once and leaves its reason in the thread's last error.
 */
#include "webservice/CUrlDownloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/files/SafeFileWriter.h"
#include "platform/inet/Internet.h"

namespace {

constexpr char kAgent[] = "QuorvalePlayer";
constexpr size_t kPieceSize = 500;

// Translates the errno of a failed file write into the system error numbers the callers read, so
// file and network failures are reported the same way. An unlisted errno becomes the general write
// error.
LONG ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    default:
      return ERROR_CANTWRITE;
  }
}

}  // namespace

CUrlDownloader::CUrlDownloader() = default;

// Closes in the reverse of the opening order, so a request never outlives its connection, nor a
// connection its session.
CUrlDownloader::~CUrlDownloader() {
  request_.reset();
  connection_.reset();
  session_.reset();
}

// The time limit is worked out for the largest body allowed, as the real size is not yet known.
// The steady clock keeps changes of the system time from moving the deadline.
bool CUrlDownloader::DownloadToFile(const char* url,
                                    const char* path,
                                    bool check_redirect_page,
                                    const platform::UrlDownloadOptions& settings) {
  // One deadline for the page and the link it leads to.
  const auto deadline =
      std::chrono::steady_clock::now() +
      platform::RequestTimeLimit(settings.connect_timeout_ms, settings.receive_timeout_ms,
                                 settings.minimum_rate, platform::kMaxImageBodySize);
  return Download(url, path, check_redirect_page, settings, deadline);
}

bool CUrlDownloader::Download(const char* url,
                              const char* path,
                              bool check_redirect_page,
                              const platform::UrlDownloadOptions& settings,
                              std::chrono::steady_clock::time_point deadline) {
  if (!url || !path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  CUrlDownloader downloader;
  // Set before Connect, because OpenSession reads the time-outs and the canceller from here and
  // Execute reads the deadline.
  downloader.settings_ = settings;
  downloader.deadline_ = deadline;
  if (!downloader.Connect(url) || !downloader.Execute()) return false;
  // Stops before the file is touched, so an empty answer keeps what the target held.
  if (downloader.received_size_ == 0) return true;
  if (check_redirect_page) {
    std::string link;
    // The nested call passes false for the page check, so a second redirect page is written as an
    // ordinary body and a chain of links cannot loop.
    if (downloader.FindRedirectLink(&link))
      return Download(link.c_str(), path, false, settings, deadline);
  }
  return downloader.WriteFile(path);
}

// The member is set only once every setting has been accepted, so a half-configured session is
// dropped here and never reused.
bool CUrlDownloader::OpenSession() {
  if (session_) return true;
  auto session =
      platform::InternetSession::Open(kAgent, platform::InternetAccess::kPreconfig, std::string());
  if (!session || !session->SetConnectTimeout(settings_.connect_timeout_ms) ||
      !session->SetReceiveTimeout(settings_.receive_timeout_ms) ||
      !session->SetMinimumRate(settings_.minimum_rate)) {
    return false;
  }
  session->SetCanceller(settings_.canceller);
  session_ = std::move(session);
  return true;
}

bool CUrlDownloader::Connect(const std::string& url) {
  std::string rest = url;
  if (rest.find("//") != std::string::npos) {
    if (rest.compare(0, 7, "http://") != 0) {
      SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
      return false;
    }
    rest.erase(0, 7);
  }
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return false;
  }
  std::string host = rest.substr(0, slash);
  object_ = rest.substr(slash + 1);
  long port = 80;
  const size_t colon = host.find(':');
  if (colon != std::string::npos) {
    port = std::atol(host.c_str() + colon + 1);
    host.erase(colon);
  }
  // Checked before the cast below, which would otherwise wrap 65536 to port 0.
  if (port < 0 || port > 65535) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return false;
  }
  host_ = host;
  if (!OpenSession()) return false;
  connection_ = platform::InternetConnection::Connect(session_, host_, static_cast<uint16_t>(port));
  return connection_ != nullptr;
}

bool CUrlDownloader::Execute() {
  if (!connection_) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  platform::HttpRequestOptions options;
  request_ = platform::HttpRequest::Open(*connection_, verb_, object_, "HTTP/1.1", options);
  if (!request_) return false;
  // The bound and the deadline go in before Send, so they already hold while the answer is
  // received; the resize to Content-Length below relies on that bound.
  request_->SetMaxBodySize(platform::kMaxImageBodySize);
  request_->SetDeadline(deadline_);
  if (!request_->Send(nullptr, 0)) return false;

  status_code_ = request_->GetStatusCode();
  status_text_ = request_->GetStatusText();
  if (!request_->QueryHeaderNumber("Content-Length", &content_length_)) {
    // A missing Content-Length is normal and leads to reading in pieces; any other failure to read
    // the header ends the download.
    if (GetLastError() != static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND)) return false;
    content_length_ = 0;
  }

  size_t received = 0;
  if (content_length_ > 0) {
    // The transport has already refused lengths above the bound.
    received_.resize(content_length_);
    if (!request_->Read(received_.data(), received_.size(), &received)) return false;
  } else {
    // Without a usable length, reads until one returns 0 bytes. A body of 1200 bytes takes at
    // least three pieces (500, 500, 200); each is cut to what was read, and the total lets the
    // joined buffer be reserved once.
    std::vector<std::vector<char>> pieces;
    for (;;) {
      std::vector<char> piece(kPieceSize);
      size_t read = 0;
      if (!request_->Read(piece.data(), piece.size(), &read)) return false;
      if (read == 0) break;
      piece.resize(read);
      received += read;
      pieces.push_back(std::move(piece));
    }
    received_.clear();
    received_.reserve(received);
    for (const auto& piece : pieces)
      received_.insert(received_.end(), piece.begin(), piece.end());
  }
  // Cuts the buffer to the bytes really read, so no zero padding from the resize to the announced
  // length reaches the file.
  received_.resize(received);
  received_size_ = static_cast<DWORD>(received);
  request_.reset();
  connection_.reset();
  return true;
}

// Judges by the body text alone, not by the status code. The page must begin with the tag, so
// leading blanks make it an ordinary body.
bool CUrlDownloader::FindRedirectLink(std::string* link) const {
  const std::string text(received_.begin(), received_.end());
  if (text.compare(0, 5, "<HTML") != 0 && text.compare(0, 5, "<html") != 0) return false;
  if (text.find("302") == std::string::npos) return false;
  size_t word = text.find("HREF=");
  if (word == std::string::npos) word = text.find("href=");
  if (word == std::string::npos) return false;
  // The link starts behind the opening double quote.
  const size_t start = word + 6;
  // A page ending in HREF= puts the start one past the text's size; an opening quote as the last
  // character passes here and fails on the missing closing quote.
  if (start > text.size()) return false;
  const size_t end = text.find('"', start);
  if (end == std::string::npos) return false;
  *link = text.substr(start, end - start);
  return true;
}

bool CUrlDownloader::WriteFile(const std::string& path) const {
  // What was downloaded can be fetched again: replaced whole, not flushed.
  const platform::files::FileResult written = platform::files::WriteFile(
      path, std::string_view(received_.data(), received_.size()),
      platform::files::FileAccess::kPrivate, platform::files::ExistingFile::kReplace,
      platform::files::Flush::kNone);
  if (!written) SetLastError(ErrorFromErrno(written.error()));
  return written.ok();
}

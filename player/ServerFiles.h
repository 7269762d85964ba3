#pragma once
// The support files the main window keeps in the data folder's "DB"
// folder: docs.xml (the document map), then menus.xml, invitemail.txt and
// tips.xml as the map names them. They are fetched over https from the site
// host alone, each at most kMaxServerFileBytes, and the whole round has one
// deadline; a file that fails keeps its earlier copy and gets one log line.
#include <chrono>
#include <string>
#include <vector>

#include "platform/CString.h"

class CDocUrlMap;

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

// One round's deadline and how the downloads are run; tests shorten it.
struct ServerFileRound {
  std::chrono::steady_clock::time_point deadline;
  std::string siteBase;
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
void FetchServerFiles(const std::vector<ServerFileJob>& jobs, const ServerFileRound& round,
                      bool pumped);

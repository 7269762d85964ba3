#pragma once
// qv-xdnd-source: drags local files onto whatever window takes drops at a
// point of the X screen, as a file manager does, from a process of its own
// (XDND v5: enter with text/uri-list, one position, the drop, the file list
// served from XdndSelection, then Finished).
//
//   qv-xdnd-source [--timeout-ms N] X,Y FILE...
//
// Exit codes: 0 the target took the drop, 1 it refused it, nothing there
// takes drops, it did not answer in time or there is no display, 2 bad
// arguments. Each wait is bounded by --timeout-ms (5000 by default).
#include <iosfwd>
#include <string>
#include <vector>

namespace qvtools {

struct XdndRequest {
  int x = 0;
  int y = 0;
  int timeoutMs = 5000;
  std::vector<std::string> paths;  // absolute
};

// False, with the reason, on bad arguments.
bool ParseXdndArgs(const std::vector<std::string>& args,
                   XdndRequest* request,
                   std::string* problem);

// The text/uri-list the source offers: one "file://" URI a path, every byte
// outside the unreserved characters and "/" percent-encoded, CRLF after each.
std::string FileUriList(const std::vector<std::string>& paths);

int RunXdndSource(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qvtools

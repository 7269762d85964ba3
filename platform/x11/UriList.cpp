// text/uri-list decoding and encoding, and INCR reassembly: both read what
// another program sends, so both stay strict and bounded.
#include <limits.h>

#include <cctype>
#include <optional>

#include "platform/x11/UriList.h"

namespace platform::x11 {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of one "file:" URI; nullopt when it is not a local file URI or
// is malformed (bad escapes, control characters plain or escaped, a
// relative path): no real file needs them, and a name holding them would
// mislead whatever shows or logs it.
std::optional<std::string> LocalPath(std::string_view uri) {
  constexpr std::string_view kScheme = "file:";
  if (uri.size() < kScheme.size()) return std::nullopt;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != kScheme[i]) return std::nullopt;
  }
  std::string_view rest = uri.substr(kScheme.size());
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    // Files of another machine are not ours to open.
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    // No file has a name of PATH_MAX bytes or more: it could only be cut.
    if (path.size() >= PATH_MAX) return std::nullopt;
    char c = rest[i];
    if (c == '%') {
      if (i + 2 >= rest.size()) return std::nullopt;
      int high = HexValue(rest[i + 1]);
      int low = HexValue(rest[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      int decoded = high * 16 + low;
      if (decoded < 0x20 || decoded == 0x7F) return std::nullopt;
      path.push_back(static_cast<char>(decoded));
      i += 2;
    } else if (c == '?' || c == '#') {
      break;  // a query or fragment is not part of the path
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return std::nullopt;
    } else {
      path.push_back(c);
    }
  }
  if (path.size() >= PATH_MAX) return std::nullopt;
  return path;
}

}  // namespace

std::vector<std::string> DecodeUriList(std::string_view list, int* skipped) {
  std::vector<std::string> paths;
  int bad = 0;
  while (!list.empty()) {
    size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
      line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (auto path = LocalPath(line)) {
      paths.push_back(std::move(*path));
    } else {
      ++bad;
    }
  }
  if (skipped) *skipped = bad;
  return paths;
}

std::string EncodeUriList(const std::vector<std::string>& paths) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string list;
  for (const auto& path : paths) {
    list += "file://";
    for (unsigned char c : path) {
      if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
        list.push_back(static_cast<char>(c));
      } else {
        list.push_back('%');
        list.push_back(kHex[c >> 4]);
        list.push_back(kHex[c & 15]);
      }
    }
    list += "\r\n";
  }
  return list;
}

bool IncrReader::Add(std::string_view chunk) {
  if (failed_) return false;
  if (done_) {
    failed_ = true;
    return false;
  }
  if (chunk.empty()) {
    done_ = true;
    return true;
  }
  if (chunk.size() > limit_ - data_.size()) {
    failed_ = true;
    return false;
  }
  data_.append(chunk);
  return true;
}

}  // namespace platform::x11

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/folders/KnownFolders.h"
#include "platform/window/Window.h"

// Registered message names live in one file of the user's runtime folder,
// one escaped name per line; a name's number is 0xC000 plus its line index.
// The file is only read and extended under an exclusive flock, so every
// process of the user agrees on the numbers.
namespace {

constexpr UINT kFirstRegistered = 0xC000;
constexpr UINT kRegisteredCount = 0x4000;
constexpr size_t kMaxNameLength = 255;

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

// Numbers already known, per file: a process keeps its runtime folder, but
// tests move it.
struct Cache {
  std::mutex mu;
  std::map<std::string, std::map<std::string, UINT, CaseLess>> numbers;
};

Cache& Registered() {
  static auto* cache = new Cache;
  return *cache;
}

std::string Escape(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      ++i;
      out += line[i] == 'n' ? '\n' : line[i];
    } else {
      out += line[i];
    }
  }
  return out;
}

bool ReadAll(int fd, std::string* content) {
  content->clear();
  char buffer[8192];
  off_t offset = 0;
  for (;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, offset);
    if (n < 0) return false;
    if (n == 0) return true;
    content->append(buffer, n);
    offset += n;
    // (255 * 2 + 1) bytes a line at most, for every number of the range.
    if (content->size() > kRegisteredCount * (kMaxNameLength * 2 + 1)) return false;
  }
}

// Looks the name up in the shared file, appending it when it is new.
UINT LookUpOrAdd(const std::string& path, const std::string& name) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  UINT number = 0;
  if (flock(fd, LOCK_EX) == 0) {
    std::string content;
    if (ReadAll(fd, &content)) {
      // A line cut short by a crash of its writer has no newline; it is
      // skipped, and its index stays taken.
      UINT index = 0;
      size_t start = 0;
      while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) break;
        if (strcasecmp(Unescape(content.substr(start, end - start)).c_str(), name.c_str()) == 0) {
          number = kFirstRegistered + index;
          break;
        }
        ++index;
        start = end + 1;
      }
      if (number == 0 && index < kRegisteredCount) {
        std::string line = (start < content.size() ? "\n" : "") + Escape(name) + "\n";
        if (start < content.size()) ++index;
        if (index < kRegisteredCount &&
            pwrite(fd, line.data(), line.size(), static_cast<off_t>(content.size())) ==
                static_cast<ssize_t>(line.size())) {
          number = kFirstRegistered + index;
        }
      }
    }
    flock(fd, LOCK_UN);
  }
  close(fd);
  return number;
}

}  // namespace

UINT RegisterWindowMessage(const char* name) {
  if (!name || !*name || strlen(name) > kMaxNameLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path = (platform::RuntimeDir() / "window-messages").string();
  auto& cache = Registered();
  std::lock_guard<std::mutex> lock(cache.mu);
  auto& known = cache.numbers[path];
  auto it = known.find(name);
  if (it != known.end()) return it->second;
  UINT number = LookUpOrAdd(path, name);
  if (number == 0) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return 0;
  }
  known.emplace(name, number);
  return number;
}

namespace platform {

bool RegisteredMessageName(UINT number, std::string* name) {
  if (number < kFirstRegistered || number >= kFirstRegistered + kRegisteredCount) return false;
  std::string path = (RuntimeDir() / "window-messages").string();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool found = false;
  if (flock(fd, LOCK_SH) == 0) {
    std::string content;
    if (ReadAll(fd, &content)) {
      UINT index = 0;
      size_t start = 0;
      while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) break;
        if (kFirstRegistered + index == number) {
          *name = Unescape(content.substr(start, end - start));
          found = true;
          break;
        }
        ++index;
        start = end + 1;
      }
    }
    flock(fd, LOCK_UN);
  }
  close(fd);
  return found;
}

}  // namespace platform

/*
 * Creates an empty, uniquely named file and returns its path, with the descriptor already closed.
 */
#include "data/managers/TempImageFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/folders/KnownFolders.h"

std::string MakeTempImageFile(const char* prefix) {
  const std::string folder = platform::TempDir().string();
  if (folder.empty()) {
    errno = ENOENT;
    return {};
  }
  std::string pattern = folder + "/" + (prefix ? prefix : "") + "XXXXXX.tmp";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // 4 is the length of ".tmp", the suffix mkstemps keeps while replacing the six X's.
  const int fd = mkstemps(name.data(), 4);
  if (fd < 0) return {};
  close(fd);
  return std::string(name.data());
}

/*
 * Move assignment closes the held descriptor before taking the other's; Close forgets the number
 * first, so a failed close is not retried.
 */
#include "platform/files/UniqueFd.h"

#include <unistd.h>

namespace platform::files {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    (void)Close();
    fd_ = other.Release();
  }
  return *this;
}

bool UniqueFd::Close() {
  if (fd_ < 0) return true;
  const int fd = Release();
  return close(fd) == 0;
}

}  // namespace platform::files

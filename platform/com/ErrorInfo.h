#pragma once
// The error information a failed or S_FALSE call leaves for its caller, kept
// per thread as COM keeps IErrorInfo: a proxy sets it before it returns, and
// the caller reads it on the same thread. Another thread never sees it.
#include <optional>
#include <string>

#include "platform/com/Guid.h"
#include "platform/types.h"

namespace platform {

struct ErrorInfo {
  GUID guid{};              // the class that raised it
  std::string source;       // its ProgID-like name, UTF-8
  std::string description;  // UTF-8
  DWORD helpContext = 0;

  friend bool operator==(const ErrorInfo&, const ErrorInfo&) = default;
};

// Replaces the calling thread's error information.
void SetErrorInfo(ErrorInfo info);
// The calling thread's error information, if any; it stays set.
std::optional<ErrorInfo> GetErrorInfo();
void ClearErrorInfo();

}  // namespace platform

/*
 * Holds one optional record per thread; GetErrorInfo returns a copy, which later calls do not
 * alter.
 */
#include "platform/com/ErrorInfo.h"

#include <utility>

namespace platform {
namespace {

thread_local std::optional<ErrorInfo> t_error_info;

}  // namespace

void SetErrorInfo(ErrorInfo info) {
  t_error_info = std::move(info);
}

std::optional<ErrorInfo> GetErrorInfo() {
  return t_error_info;
}

void ClearErrorInfo() {
  t_error_info.reset();
}

}  // namespace platform

/*
 * Gives each thread its own last error, ERROR_SUCCESS until one is set.
 */
#include "platform/Win32Errors.h"

namespace {
thread_local DWORD g_lastError = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() {
  return g_lastError;
}

void SetLastError(DWORD error) {
  g_lastError = error;
}

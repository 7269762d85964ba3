/*
 * Turns HRESULT values into exceptions and text, and errno values into HRESULTs. Both exceptions
 * format their message into a member array when built, so what() allocates nothing.
 */
#include "platform/com/HResult.h"

#include <cerrno>
#include <cstdio>

#include "platform/Win32Errors.h"

_com_error::_com_error(HRESULT hr) noexcept : hr_(hr) {
  std::snprintf(text_, sizeof(text_), "COM error 0x%08X", static_cast<unsigned>(hr));
}

void _com_issue_error(HRESULT hr) {
  throw _com_error(hr);
}

CAtlException::CAtlException(HRESULT hr) noexcept : m_hr(hr) {
  std::snprintf(text_, sizeof(text_), "ATL error 0x%08X", static_cast<unsigned>(hr));
}

void AtlThrow(HRESULT hr) {
  throw CAtlException(hr);
}

namespace platform {

std::string FormatHResult(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
  return text;
}

HRESULT HResultFromErrno(int error) {
  // Stands for each errno value not named in the cases below.
  LONG status = ERROR_CANTWRITE;
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      status = ERROR_PATH_NOT_FOUND;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      status = ERROR_ACCESS_DENIED;
      break;
    case ENOSPC:
    case EDQUOT:
      status = ERROR_DISK_FULL;
      break;
    default:
      break;
  }
  // Keeps the low 16 bits and adds the failure bit and Win32 facility: ERROR_DISK_FULL, 112 or
  // 0x70, becomes 0x80070070.
  return static_cast<HRESULT>((static_cast<uint32_t>(status) & 0x0000FFFFu) | 0x80070000u);
}

}  // namespace platform

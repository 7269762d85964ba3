#include "platform/com/HResult.h"

#include <cstdio>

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

}  // namespace platform

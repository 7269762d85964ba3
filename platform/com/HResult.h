#pragma once
// Status codes of the COM layer and the two exceptions the system's code
// raises with them. The numeric values are the ones COM peers exchange, so
// they must not change.
#include <cstdint>
#include <exception>
#include <string>

using HRESULT = int32_t;
using SCODE = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000B);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001);
constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009);
constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001E);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070);
// What a call to another process can meet on the way.
constexpr HRESULT RPC_E_CALL_CANCELED = static_cast<HRESULT>(0x80010002);
constexpr HRESULT RPC_E_DISCONNECTED = static_cast<HRESULT>(0x80010108);
constexpr HRESULT RPC_E_TIMEOUT = static_cast<HRESULT>(0x8001011F);
constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = static_cast<HRESULT>(0x80080005);
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202);

constexpr bool SUCCEEDED(HRESULT hr) {
  return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
  return hr < 0;
}

// Raised by the VARIANT and SAFEARRAY wrappers when a call fails; carries the
// call's status.
class _com_error : public std::exception {
 public:
  explicit _com_error(HRESULT hr) noexcept;
  HRESULT Error() const noexcept { return hr_; }
  const char* what() const noexcept override { return text_; }

 private:
  HRESULT hr_;
  char text_[40];
};

[[noreturn]] void _com_issue_error(HRESULT hr);

// Raised when a text buffer of the item model cannot be allocated.
class CAtlException : public std::exception {
 public:
  explicit CAtlException(HRESULT hr = E_FAIL) noexcept;
  operator HRESULT() const noexcept { return m_hr; }
  const char* what() const noexcept override { return text_; }

  HRESULT m_hr;

 private:
  char text_[40];
};

[[noreturn]] void AtlThrow(HRESULT hr);

namespace platform {

// "0x8002000B" style text of a status, for logs and messages.
std::string FormatHResult(HRESULT hr);

// The Win32 status (as HRESULT_FROM_WIN32 makes it) that stands for a failed
// file call's errno: path not found, access denied, disk full, else "cannot
// write".
HRESULT HResultFromErrno(int error);

}  // namespace platform

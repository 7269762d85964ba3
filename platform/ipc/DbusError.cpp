/*
 * Translates between D-Bus error names and COM statuses through one table, searched from the top
 * in both directions. A status missing from the table is written into the text of a Failed reply
 * and read back from there, so both functions must agree on that text form.
 */
#include "platform/ipc/DbusError.h"

#include <cstdlib>
#include <cstring>

namespace platform::ipc {

namespace {

struct Named {
  const char* name;
  HRESULT hr;
};

// Both ways; for a status listed twice the first name is the one sent.
constexpr Named kNamed[] = {
    {kInvalidArgs, E_INVALIDARG},
    {kUnknownMethod, E_NOINTERFACE},
    {kUnknownObject, E_NOINTERFACE},
    {kUnknownInterface, E_NOINTERFACE},
    {kServiceUnknown, CO_E_SERVER_EXEC_FAILURE},
    {kNameHasNoOwner, CO_E_SERVER_EXEC_FAILURE},
    {kTimedOut, CO_E_SERVER_EXEC_FAILURE},
    {kNoReply, RPC_E_TIMEOUT},
    {kDisconnected, RPC_E_DISCONNECTED},
    {kNoMemory, E_OUTOFMEMORY},
    {kNotSupported, E_NOTIMPL},
};

}  // namespace

HRESULT HResultFromDbusError(const DbusError& error) {
  for (const Named& named : kNamed) {
    if (error.name == named.name) return named.hr;
  }
  if (error.name.starts_with(kSpawnPrefix)) return CO_E_SERVER_EXEC_FAILURE;
  // CallResult::ok() accepts S_OK alone, so S_FALSE still counts as a failed call while staying
  // distinct from the other statuses here.
  if (error.name == kServiceError) return S_FALSE;
  if (error.name == kFailed && error.message.starts_with("0x")) {
    char* end = nullptr;
    unsigned long value = strtoul(error.message.c_str() + 2, &end, 16);
    // Exactly eight hex digits with the top bit set are accepted: "0x80030070: full" gives
    // 0x80030070, while "0x00000001" falls through to E_FAIL.
    if (end == error.message.c_str() + 10 && value >= 0x80000000ul && value <= 0xFFFFFFFFul &&
        (*end == '\0' || *end == ':')) {
      return static_cast<HRESULT>(static_cast<uint32_t>(value));
    }
  }
  return E_FAIL;
}

DbusError DbusErrorFromHResult(HRESULT hr, std::string_view message) {
  for (const Named& named : kNamed) {
    if (named.hr == hr) return {named.name, std::string(message)};
  }
  std::string text = FormatHResult(hr);
  if (!message.empty()) text += ": " + std::string(message);
  return {kFailed, text};
}

}  // namespace platform::ipc

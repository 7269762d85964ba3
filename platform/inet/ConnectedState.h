#pragma once
// Whether this machine is connected to a network: some interface other than
// loopback is up and running with an address. Tests can force the answer for
// their process.
#include <optional>

#include "platform/types.h"

constexpr DWORD INTERNET_CONNECTION_MODEM = 0x01;
constexpr DWORD INTERNET_CONNECTION_LAN = 0x02;
constexpr DWORD INTERNET_CONNECTION_PROXY = 0x04;
constexpr DWORD INTERNET_CONNECTION_OFFLINE = 0x20;
constexpr DWORD INTERNET_CONNECTION_CONFIGURED = 0x40;

// TRUE when connected, with INTERNET_CONNECTION_LAN | _CONFIGURED in
// `*flags`; FALSE with INTERNET_CONNECTION_OFFLINE otherwise. `flags` may be
// null.
BOOL InternetGetConnectedState(DWORD* flags, DWORD reserved);

namespace platform {

// Overrides the probe's answer in this process; nullopt restores the real
// check.
void ForceConnectedStateForTesting(std::optional<bool> connected);

}  // namespace platform

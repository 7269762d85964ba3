/*
 * Answers whether the machine has a network by walking its interfaces, unless a test has stored a
 * forced answer. That answer sits in one atomic, read once per call, so the result and the flags
 * agree even if it changes meanwhile.
 */
#include "platform/inet/ConnectedState.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <atomic>

namespace {

// -1: probe the interfaces; 0 or 1: the forced answer.
std::atomic<int> g_forced{-1};

bool HasRunningNetworkInterface() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
    // An interface may be listed without an address; reading its family would then dereference
    // null.
    if (!entry->ifa_addr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    const unsigned flags = entry->ifa_flags;
    found = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
  }
  freeifaddrs(list);
  return found;
}

}  // namespace

BOOL InternetGetConnectedState(DWORD* flags, DWORD) {
  const int forced = g_forced.load();
  const bool connected = forced >= 0 ? forced == 1 : HasRunningNetworkInterface();
  if (flags) {
    *flags = connected ? (INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED)
                       : INTERNET_CONNECTION_OFFLINE;
  }
  return connected ? TRUE : FALSE;
}

namespace platform {

void ForceConnectedStateForTesting(std::optional<bool> connected) {
  g_forced = connected.has_value() ? (*connected ? 1 : 0) : -1;
}

}  // namespace platform

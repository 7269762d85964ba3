/*
 * Reads and writes small per-user settings under HKEY_CURRENT_USER, with a short-lived RegKey
 * local to each call, so no key stays open between calls. The loop id and the partner code are
 * kept in globals after the first read, one as an atomic and the other behind a mutex. Window
 * placements travel as a little-endian record: the overloads taking a WINDOWPLACEMENT convert and
 * store it, and those taking a window call them and add the check that the rectangle can still be
 * seen.
 */
#include "foundation/RegistrySettings.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "foundation/RegKey.h"
#include "platform/gdi/GdiRect.h"
#include "platform/window/Geometry.h"
#include "platform/window/Messages.h"
#include "platform/window/Monitors.h"

namespace {

constexpr const char kRegistryRoot[] = "SOFTWARE\\Quorvale Player";
constexpr const char kScreenSaverKey[] = "SOFTWARE\\Quorvale Player\\Settings\\ScreenSaver";
constexpr const char kPlacementKey[] = "SOFTWARE\\Quorvale Player\\WindowPlacement";
// Eleven 4-byte fields, 11 * 4 = 44. The same number goes into the record's first field and into
// WINDOWPLACEMENT::length.
constexpr DWORD kPlacementSize = 44;

// -1 until first read. Atomic because the player's threads ask too.
std::atomic<int32_t> g_screenSaverLoop{-1};

// Guards g_partnerCode. It is held during the registry read too, so a second first-time caller
// waits for the result.
std::mutex g_partnerMutex;
CString g_partnerCode;

void PutLE32(BYTE* out, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<BYTE>(value >> (8 * i));
}

// Each byte is widened before the shift; a plain BYTE would become a signed int, and 0x80 << 24
// would run into its sign bit.
uint32_t GetLE32(const BYTE* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

}  // namespace

const char* GetRegistryRoot() {
  return kRegistryRoot;
}

DWORD GetClientId() {
  RegKey key;
  if (!key.Open(HKEY_CURRENT_USER, kRegistryRoot, KEY_ALL_ACCESS)) return 0;
  return key.ReadDword("ClientId", 0);
}

bool IsFirstLaunch() {
  RegKey key;
  if (!key.Open(HKEY_CURRENT_USER, kRegistryRoot, KEY_ALL_ACCESS)) return true;
  return key.ReadDword("FirstLaunch", 1) != 0;
}

CString GetPartnerCode() {
  std::lock_guard<std::mutex> lock(g_partnerMutex);
  if (g_partnerCode.IsEmpty()) {
    // Set before the key is opened, so a failed open still returns and caches the default.
    g_partnerCode = "QV";
    RegKey key;
    if (key.Open(HKEY_CURRENT_USER, kRegistryRoot, KEY_ALL_ACCESS, true)) {
      g_partnerCode = key.ReadString("Partner", "QV");
    }
  }
  return g_partnerCode;
}

DWORD GetScreenSaverLoopId() {
  int32_t cached = g_screenSaverLoop.load();
  if (cached != -1) return static_cast<DWORD>(cached);
  RegKey key;
  // A failed open returns 0 without caching it, so the next call tries again. A value missing from
  // an open key is cached as 0.
  if (!key.Open(HKEY_CURRENT_USER, kScreenSaverKey, KEY_ALL_ACCESS)) return 0;
  int32_t read = static_cast<int32_t>(key.ReadDword("LoopLocalId", 0));
  // A value set meanwhile wins over what was read.
  int32_t expected = -1;
  // Stores only while the cache still holds -1. If this thread read 5 and another has just set 7,
  // the exchange fails, 7 stays and the load below returns it.
  g_screenSaverLoop.compare_exchange_strong(expected, read);
  return static_cast<DWORD>(g_screenSaverLoop.load());
}

void SetScreenSaverLoopId(DWORD localLoopId) {
  // The cache is updated first, so readers see the new id even if the key does not open. The key
  // is not created here.
  g_screenSaverLoop.store(static_cast<int32_t>(localLoopId));
  RegKey key;
  if (key.Open(HKEY_CURRENT_USER, kScreenSaverKey, KEY_ALL_ACCESS)) {
    key.WriteDword("LoopLocalId", localLoopId);
  }
}

void SaveWindowPlacement(const WINDOWPLACEMENT& placement, const char* name) {
  BYTE record[kPlacementSize];
  // The order is the stored format and must match the offsets in RestoreWindowPlacement. Negative
  // coordinates keep their bits: -8 is written as 0xFFFFFFF8 and cast back to -8 on reading.
  const uint32_t fields[] = {kPlacementSize,
                             placement.flags,
                             placement.showCmd,
                             static_cast<uint32_t>(placement.ptMinPosition.x),
                             static_cast<uint32_t>(placement.ptMinPosition.y),
                             static_cast<uint32_t>(placement.ptMaxPosition.x),
                             static_cast<uint32_t>(placement.ptMaxPosition.y),
                             static_cast<uint32_t>(placement.rcNormalPosition.left),
                             static_cast<uint32_t>(placement.rcNormalPosition.top),
                             static_cast<uint32_t>(placement.rcNormalPosition.right),
                             static_cast<uint32_t>(placement.rcNormalPosition.bottom)};
  for (size_t i = 0; i < 11; ++i)
    PutLE32(record + 4 * i, fields[i]);
  RegKey key;
  if (key.Open(HKEY_CURRENT_USER, kPlacementKey, KEY_ALL_ACCESS, true)) {
    key.WriteBinary(name, record, kPlacementSize);
  }
}

bool RestoreWindowPlacement(WINDOWPLACEMENT* placement, const char* name) {
  if (!placement) return false;
  RegKey key;
  if (!key.Open(HKEY_CURRENT_USER, kPlacementKey, KEY_ALL_ACCESS)) return false;
  std::unique_ptr<BYTE[]> record;
  // ReadBinary gives 0 on failure, so this one test covers both a missing value and a wrong size.
  // The output is not touched before it passes.
  if (key.ReadBinary(name, &record) != kPlacementSize) return false;
  const BYTE* in = record.get();
  placement->length = GetLE32(in);
  placement->flags = GetLE32(in + 4);
  placement->showCmd = GetLE32(in + 8);
  placement->ptMinPosition.x = static_cast<LONG>(GetLE32(in + 12));
  placement->ptMinPosition.y = static_cast<LONG>(GetLE32(in + 16));
  placement->ptMaxPosition.x = static_cast<LONG>(GetLE32(in + 20));
  placement->ptMaxPosition.y = static_cast<LONG>(GetLE32(in + 24));
  placement->rcNormalPosition.left = static_cast<LONG>(GetLE32(in + 28));
  placement->rcNormalPosition.top = static_cast<LONG>(GetLE32(in + 32));
  placement->rcNormalPosition.right = static_cast<LONG>(GetLE32(in + 36));
  placement->rcNormalPosition.bottom = static_cast<LONG>(GetLE32(in + 40));
  return true;
}

namespace {

// Moves `rect` (keeping its size where it fits) into `area`.
RECT FitInto(RECT rect, const RECT& area) {
  // Shrinking to the area first keeps the upper bounds below from falling under the lower ones,
  // which std::clamp requires. A rectangle from 3000 to 3800 in an area from 0 to 1920 keeps its
  // width of 800 and gets left = 1120.
  const LONG width = std::min(rect.right - rect.left, area.right - area.left);
  const LONG height = std::min(rect.bottom - rect.top, area.bottom - area.top);
  LONG left = std::clamp(rect.left, area.left, area.right - width);
  LONG top = std::clamp(rect.top, area.top, area.bottom - height);
  return RECT{left, top, left + width, top + height};
}

// Any overlap counts, however small, so a window that is partly off screen stays where the user
// left it.
bool ReachesAWorkArea(const RECT& rect) {
  for (const platform::Screen& screen : platform::Screens()) {
    RECT common;
    if (IntersectRect(&common, &rect, &screen.work)) return true;
  }
  return false;
}

}  // namespace

void SaveWindowPlacement(HWND window, const char* name) {
  WINDOWPLACEMENT placement;
  placement.length = kPlacementSize;
  if (!GetWindowPlacement(window, &placement)) return;
  SaveWindowPlacement(placement, name);
}

void RestoreWindowPlacement(HWND window, const char* name) {
  WINDOWPLACEMENT placement;
  if (!RestoreWindowPlacement(&placement, name)) {
    ShowWindow(window, SW_SHOW);
    return;
  }
  // Replaces the length that came from the stored record, so the call below does not depend on it.
  placement.length = kPlacementSize;
  RECT& normal = placement.rcNormalPosition;
  if (!ReachesAWorkArea(normal)) {
    MONITORINFO monitor;
    if (GetMonitorInfo(MonitorFromRect(&normal, MONITOR_DEFAULTTONEAREST), &monitor))
      normal = FitInto(normal, monitor.rcWork);
  }
  // A refused placement still ends with the window shown.
  if (!SetWindowPlacement(window, &placement)) ShowWindow(window, SW_SHOW);
}

void ResetRegistrySettingsCacheForTesting() {
  g_screenSaverLoop.store(-1);
  std::lock_guard<std::mutex> lock(g_partnerMutex);
  // Empty is the state GetPartnerCode takes as not yet read.
  g_partnerCode.Empty();
}

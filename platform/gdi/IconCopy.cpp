#include "platform/Win32Errors.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/window/Input.h"

using namespace platform::gdi;

HICON CopyIcon(HICON handle) {
  auto icon = FindAs<Icon>(handle, Kind::kIcon);
  if (!icon) {
    // System cursors are stable handles outside the object table.
    auto id = reinterpret_cast<uintptr_t>(handle) - 0x7F000000;
    if (handle && platform::SystemCursor(reinterpret_cast<const char*>(id)) == handle) return handle;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Icon images are never changed after creation, so the copy shares it.
  return IconFromSurface(icon->surface, icon->hotspot, icon->cursor);
}

#pragma once
// The headless backend: windows have geometry, stores, z-order, shapes and
// opacity but no display. Default screen: one 1280x1024 monitor with a
// 1280x984 work area.
#include <string>
#include <vector>

#include "platform/imaging/Image.h"
#include "platform/window/Geometry.h"

constexpr DWORD LWA_COLORKEY = 0x00000001;
constexpr DWORD LWA_ALPHA = 0x00000002;
// LWA_ALPHA only (a colour key is refused with ERROR_NOT_SUPPORTED); the
// window needs WS_EX_LAYERED. Snapshots and presentation apply the alpha.
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);

namespace platform::headless {

void SetScreens(const std::vector<Screen>& screens);

}  // namespace platform::headless

namespace platform {

// The window's rect from its top-level's store (32-bit, shape and alpha
// applied); invalid for a hidden or dead window.
Image Snapshot(HWND hwnd);
// Visible top-levels back to front over a grey background.
Image SnapshotScreen();
bool SavePng(HWND hwnd, const std::string& path);

}  // namespace platform

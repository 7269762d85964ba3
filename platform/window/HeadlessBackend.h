#pragma once
// The headless backend: windows have geometry, stores, z-order, shapes and
// opacity but no display. Default screen: one 1280x1024 monitor with a
// 1280x984 work area.
#include <string>
#include <vector>

#include "platform/imaging/Image.h"
#include "platform/window/Geometry.h"

namespace platform::headless {

void SetScreens(const std::vector<Screen>& screens);

}  // namespace platform::headless

namespace platform {

std::vector<Screen> Screens();
// The window's rect from its top-level's store (32-bit, shape and alpha
// applied); invalid for a hidden or dead window.
Image Snapshot(HWND hwnd);
// Visible top-levels back to front over a grey background.
Image SnapshotScreen();
bool SavePng(HWND hwnd, const std::string& path);

}  // namespace platform

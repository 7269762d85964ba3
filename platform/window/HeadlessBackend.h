#pragma once
// The headless backend: windows have geometry, stores, z-order, shapes and
// opacity but no display. Default screen: one 1280x1024 monitor with a
// 1280x984 work area.
#include <optional>
#include <string>
#include <vector>

#include "platform/imaging/Image.h"
#include "platform/window/Geometry.h"

constexpr DWORD LWA_COLORKEY = 0x00000001;
constexpr DWORD LWA_ALPHA = 0x00000002;
// LWA_ALPHA only (a colour key is refused with ERROR_NOT_SUPPORTED); the
// window needs WS_EX_LAYERED. Snapshots and presentation apply the alpha.
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONMASK = 0x000000F0;
// The headless backend records the sound instead of playing it.
BOOL MessageBeep(UINT type);
BOOL Beep(DWORD frequency, DWORD duration);

namespace platform {
class Clipboard;
}

namespace platform::headless {

void SetScreens(const std::vector<Screen>& screens);
// The device scale of top-levels shown from now on (1 or 2; 1 at start),
// so tests see scaled stores without a display.
void SetDeviceScale(int scale);
int DeviceScale();

// A sound asked for: MessageBeep's type, or Beep's tone (type 0).
struct RecordedBeep {
  UINT type = 0;
  DWORD frequency = 0;
  DWORD duration = 0;
};
// The sounds since the last call, oldest first; the record is emptied.
std::vector<RecordedBeep> TakeBeeps();
void RecordBeepForTests(const RecordedBeep& beep);

// The in-process clipboard: the program's transport shares it with a
// pretend other application that tests play.
struct ClipboardContent {
  std::optional<std::string> text;
  std::vector<std::string> files;
};
Clipboard& InProcessClipboard();
// Another application takes the clipboard with this content.
void SetOutsideClipboard(const ClipboardContent& content);
// What another application would paste now.
ClipboardContent OutsideClipboardView();

}  // namespace platform::headless

namespace platform {

// The window's rect from its top-level's store (32-bit, shape and alpha
// applied); invalid for a hidden or dead window.
Image Snapshot(HWND hwnd);
// Visible top-levels back to front over a grey background, in display
// pixels at the largest device scale among them.
Image SnapshotScreen();
bool SavePng(HWND hwnd, const std::string& path);

}  // namespace platform

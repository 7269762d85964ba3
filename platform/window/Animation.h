#pragma once
// AnimateWindow. AW_BLEND fades in 10 opacity steps spread over the time on
// the core clock; meanwhile the caller serves messages sent to its windows
// and nothing else, as on Win32. The slide, roll and centre animations are
// plain shows and hides here (only the fade is drawn). Fails, as on Win32,
// for a window of another thread (ERROR_ACCESS_DENIED), a fade of a child
// window or a roll or slide without direction (ERROR_INVALID_PARAMETER), and
// for showing a visible or hiding a hidden window (FALSE, nothing done).
#include <vector>

#include "platform/window/Window.h"

constexpr DWORD AW_HOR_POSITIVE = 0x00000001;
constexpr DWORD AW_HOR_NEGATIVE = 0x00000002;
constexpr DWORD AW_VER_POSITIVE = 0x00000004;
constexpr DWORD AW_VER_NEGATIVE = 0x00000008;
constexpr DWORD AW_CENTER = 0x00000010;
constexpr DWORD AW_HIDE = 0x00010000;
constexpr DWORD AW_ACTIVATE = 0x00020000;
constexpr DWORD AW_SLIDE = 0x00040000;
constexpr DWORD AW_BLEND = 0x00080000;

// Shows without activating unless AW_ACTIVATE. Before a fade-in the window
// is drawn into its store through WM_PRINT, so the first step shows it
// complete; its layered alpha is what it was once the fade ends.
BOOL AnimateWindow(HWND hwnd, DWORD time, DWORD flags);

namespace platform {

// One opacity step of a fade, for tests and backends that show it.
struct FadeStep {
  HWND hwnd = nullptr;
  BYTE alpha = 0;
  DWORD time = 0;  // GetTickCount when it was applied
};
// The steps since the last call, oldest first; the record is emptied.
std::vector<FadeStep> TakeFadeSteps();

}  // namespace platform

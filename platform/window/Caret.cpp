/*
 * Keeps one caret per thread in thread-local state, so no lock is needed. Its pixels are changed
 * by inversion, which undoes itself when repeated, and the drawn flag tells which half of the pair
 * is due. Whatever moves, hides or drops the caret therefore first takes it off the screen. A
 * thread timer toggles it while it is meant to show.
 */
#include "platform/window/Caret.h"

#include <atomic>

#include "platform/Win32Errors.h"
#include "platform/window/WindowCore.h"

namespace platform::window_core {

namespace {

std::atomic<UINT> g_blink_ms{530};

struct CaretState {
  HWND owner = nullptr;
  POINT pos;
  int width = 0;
  int height = 0;
  int hide_count = 1;   // a new caret is hidden until ShowCaret
  bool drawn = false;   // inverted on the screen now
  bool paused = false;  // taken off for the owner's paint
  UINT_PTR timer = 0;
};

thread_local CaretState t_caret;

// The same rect must be inverted twice to restore the pixels, so position and size may change only
// while the caret is not drawn.
void Invert(const CaretState& caret) {
  HDC dc = GetDC(caret.owner);
  if (!dc) return;
  RECT rect{caret.pos.x, caret.pos.y, caret.pos.x + caret.width, caret.pos.y + caret.height};
  GetWindowDrawing().InvertRect(dc, rect);
  ReleaseDC(caret.owner, dc);
}

void SetDrawn(CaretState& caret, bool drawn) {
  if (caret.drawn == drawn) return;
  Invert(caret);
  caret.drawn = drawn;
}

// Whether the caret should blink now; drawn tells which phase it is in.
bool Showing(const CaretState& caret) {
  return caret.owner && caret.hide_count == 0 && !caret.paused;
}

void Blink(HWND, UINT, UINT_PTR, DWORD);

void RestartBlink(CaretState& caret) {
  // Passing the old timer id replaces that timer, so a full interval starts again without adding a
  // second one.
  caret.timer = SetTimer(nullptr, caret.timer, g_blink_ms.load(), &Blink);
}

void Forget(CaretState& caret) {
  if (caret.timer) KillTimer(nullptr, caret.timer);
  caret = CaretState{};
}

// The caret dies with its owner; a dead owner's caret is dropped on the
// next touch, which is when anything could notice it.
bool Alive(CaretState& caret) {
  if (!caret.owner) return false;
  if (IsWindow(caret.owner)) return true;
  Forget(caret);
  return false;
}

void Blink(HWND, UINT, UINT_PTR, DWORD) {
  auto& caret = t_caret;
  if (!Alive(caret)) return;
  // The timer runs on while the caret is hidden or paused; its ticks then change nothing.
  if (Showing(caret)) SetDrawn(caret, !caret.drawn);
}

bool CheckOwner(HWND hwnd) {
  auto& caret = t_caret;
  // A null hwnd accepts whichever window owns this thread's caret.
  if (!Alive(caret) || (hwnd && hwnd != caret.owner)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace

void HideCaretForPaint(HWND hwnd) {
  auto& caret = t_caret;
  if (!Alive(caret) || caret.owner != hwnd || caret.paused) return;
  // Taken off before paused is set, so painting starts on the true pixels.
  SetDrawn(caret, false);
  caret.paused = true;
}

void RestoreCaretAfterPaint(HWND hwnd) {
  auto& caret = t_caret;
  if (!Alive(caret) || caret.owner != hwnd || !caret.paused) return;
  caret.paused = false;
  if (Showing(caret)) {
    SetDrawn(caret, true);
    RestartBlink(caret);
  }
}

}  // namespace platform::window_core

using platform::window_core::t_caret;
namespace wc = platform::window_core;

BOOL CreateCaret(HWND hwnd, HBITMAP, int width, int height) {
  auto window = wc::LookupWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!wc::IsOwnThread(*window)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A thread has one caret, so a new one replaces the old, even one of another window.
  DestroyCaret();
  auto& caret = t_caret;
  caret.owner = hwnd;
  caret.width = width > 0 ? width : 1;
  caret.height = height > 0 ? height : 1;
  return TRUE;
}

BOOL DestroyCaret() {
  auto& caret = t_caret;
  if (!wc::Alive(caret)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Must come before Forget, which clears the owner and rect needed to restore the pixels.
  wc::SetDrawn(caret, false);
  wc::Forget(caret);
  return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
  if (!wc::CheckOwner(hwnd)) return FALSE;
  auto& caret = t_caret;
  if (caret.hide_count == 0) return TRUE;
  // After creation and one HideCaret the count is 2, so the second ShowCaret shows it. Further
  // calls stop at 0 and are not saved up.
  if (--caret.hide_count == 0 && wc::Showing(caret)) {
    wc::SetDrawn(caret, true);
    wc::RestartBlink(caret);
  }
  return TRUE;
}

BOOL HideCaret(HWND hwnd) {
  if (!wc::CheckOwner(hwnd)) return FALSE;
  auto& caret = t_caret;
  ++caret.hide_count;
  wc::SetDrawn(caret, false);
  return TRUE;
}

BOOL SetCaretPos(int x, int y) {
  if (!wc::CheckOwner(nullptr)) return FALSE;
  auto& caret = t_caret;
  if (caret.pos.x == x && caret.pos.y == y) return TRUE;
  // Erased at the old position, before pos changes.
  wc::SetDrawn(caret, false);
  caret.pos = POINT{x, y};
  // A moved caret shows at once, so typing never waits for a blink.
  if (wc::Showing(caret)) {
    wc::SetDrawn(caret, true);
    wc::RestartBlink(caret);
  }
  return TRUE;
}

BOOL GetCaretPos(POINT* point) {
  if (!point) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!wc::CheckOwner(nullptr)) return FALSE;
  *point = t_caret.pos;
  return TRUE;
}

UINT GetCaretBlinkTime() {
  return wc::g_blink_ms.load();
}

BOOL SetCaretBlinkTime(UINT milliseconds) {
  if (milliseconds == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  wc::g_blink_ms.store(milliseconds);
  auto& caret = t_caret;
  // Carets of other threads take the new interval when their timer next restarts.
  if (wc::Alive(caret) && caret.timer) wc::RestartBlink(caret);
  return TRUE;
}

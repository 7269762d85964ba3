/*
 * Shows a picture in a dialog without waiting for a message loop. Create loads the picture, then
 * makes the dialog, whose WM_INITDIALOG sizes, centres and shows it before CreateDialogParam
 * returns; the forced update then paints it. The dialog keeps a plain pointer to the object, so
 * the destructor destroys the window first.
 */
#include "app/CSplashWnd.h"

#include "foundation/WindowGeometry.h"
#include "platform/dialog/Dialog.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/window/Backend.h"
#include "platform/window/Geometry.h"
#include "platform/window/Painting.h"
#include "ui/skin/SkinPicture.h"

namespace {

constexpr UINT kSplashDialog = 311;
constexpr UINT kSplashPicture = 310;

}  // namespace

CSplashWnd::CSplashWnd() : CSplashWnd(kSplashPicture) {}
CSplashWnd::CSplashWnd(UINT pictureId) : m_pictureId(pictureId) {}
CSplashWnd::~CSplashWnd() {
  Destroy();
}

bool CSplashWnd::Create() {
  // A second call keeps the existing window and picture.
  if (m_hWnd) return true;
  m_picture = ui::LoadSkinPng(m_pictureId);
  if (!ui::IsValidPicture(m_picture)) {
    m_picture.reset();
    return false;
  }
  HWND hwnd = CreateDialogParam(nullptr, MAKEINTRESOURCE(kSplashDialog), nullptr,
                                &CSplashWnd::DialogProc, reinterpret_cast<LPARAM>(this));
  if (!hwnd) return false;
  // Start-up work follows at once and blocks this thread for a while, so
  // the picture goes to the display now rather than at the next wait.
  UpdateWindow(hwnd);
  if (auto* display = platform::Backend().ForThread()) display->Sync();
  return true;
}

void CSplashWnd::Destroy() {
  if (m_hWnd) DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

intptr_t CSplashWnd::DialogProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Messages that arrive before this is stored find a null pointer below and get default
    // handling.
    SetWindowLongPtr(hwnd, DWLP_USER, lParam);
    reinterpret_cast<CSplashWnd*>(lParam)->OnInitDialog(hwnd);
    // FALSE keeps the dialog manager from setting the focus itself.
    return FALSE;
  }
  auto* self = reinterpret_cast<CSplashWnd*>(GetWindowLongPtr(hwnd, DWLP_USER));
  if (!self) return FALSE;
  switch (message) {
    // A dialog procedure returns its result through DWLP_MSGRESULT; 1 says that the background is
    // done, which avoids a flash.
    case WM_ERASEBKGND:
      // The picture covers the whole window.
      SetWindowLongPtr(hwnd, DWLP_MSGRESULT, 1);
      return TRUE;
    case WM_PAINT:
      self->OnPaint();
      return TRUE;
    // Also covers a window destroyed from elsewhere, so Destroy never uses a dead handle.
    case WM_NCDESTROY:
      self->m_hWnd = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

void CSplashWnd::OnInitDialog(HWND hwnd) {
  m_hWnd = hwnd;
  // The size must be final before the centring below.
  SetWindowPos(hwnd, nullptr, 0, 0, static_cast<int>(m_picture->GetWidth()),
               static_cast<int>(m_picture->GetHeight()),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindowOnMonitor(hwnd);
  ShowWindow(hwnd, SW_SHOW);
}

void CSplashWnd::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  platform::DrawImage(dc, *m_picture, 0, 0);
  EndPaint(m_hWnd, &ps);
}

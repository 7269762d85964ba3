#pragma once
// The layer of modeless skinned windows over the dialog template: the close
// button becomes a close request (UWM_CLOSE_REQUEST) that the window posts
// to itself, the request closes the window, and activation brings the window
// to the front of the window registry. The window registers itself when it
// is created and leaves through Close with `unregister` set.
#include "ui/dialog/SkinnedDialogImpl.h"
#include "ui/dialog/WindowRegistry.h"

namespace ui {

template <class T>
class SkinnedModelessImpl : public SkinnedDialogImpl<T> {
 public:
  // An entry must never outlive its object, whichever way the window ended.
  ~SkinnedModelessImpl() override { CWindowRegistry::Instance().Forget(this); }

  // Leaves the registry when asked, then destroys the window. A derived
  // class may keep `flag` (what it means is the derived class's).
  virtual void Close(WPARAM flag, bool unregister) {
    (void)flag;
    if (unregister) CWindowRegistry::Instance().Remove(this);
    if (this->m_hWnd) ::DestroyWindow(this->m_hWnd);
  }
  virtual void RequestClose(WPARAM flag) {
    if (this->IsWindow()) this->PostMessage(UWM_CLOSE_REQUEST, flag, 1);
  }

  BOOL ProcessWindowMessage(HWND hwnd,
                            UINT message,
                            WPARAM wParam,
                            LPARAM lParam,
                            LRESULT& result,
                            DWORD mapId = 0) override {
    if (mapId != 0) return FALSE;
    switch (message) {
      case UWM_CLOSE_REQUEST:
        Close(wParam, lParam == 1);
        result = 0;
        return TRUE;
      case WM_COMMAND:
        if (HIWORD(wParam) == 0) {
          int id = LOWORD(wParam);
          if (id != 0 && id == this->m_closeId)
            RequestClose(1);
          else
            this->OnCaptionCommand(id);
        }
        result = 0;
        return TRUE;
      case WM_ACTIVATE: {
        WORD state = LOWORD(wParam);
        HWND other = reinterpret_cast<HWND>(lParam);
        if ((state == WA_ACTIVE || state == WA_CLICKACTIVE) && (!other || other == this->m_hWnd)) {
          this->SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
          CWindowRegistry::Instance().BringToFront(this);
          result = 1;
          return TRUE;
        }
        break;
      }
      default:
        break;
    }
    return SkinnedDialogImpl<T>::ProcessWindowMessage(hwnd, message, wParam, lParam, result, mapId);
  }
};

}  // namespace ui

#pragma once
// The dialog template of every skinned window (curiously recurring: a dialog
// class passes itself). The derived class names its resource in IDD, sets
// its options in its constructor, usually overrides SetupLayout, and puts its
// own handlers before CHAIN_MSG_MAP(SkinnedDialogImpl<T>).
#include "ui/dialog/SkinnedDialogBase.h"

namespace ui {

template <class T>
class SkinnedDialogImpl : public platform::DialogImpl<T, CSkinnedDialogBase> {
 public:
  BOOL ProcessWindowMessage(HWND,
                            UINT message,
                            WPARAM wParam,
                            LPARAM lParam,
                            LRESULT& result,
                            DWORD mapId = 0) override {
    if (mapId != 0) return FALSE;
    // The close button ends the dialog; modeless windows handle it first.
    if (message == WM_COMMAND && HIWORD(wParam) == 0 && this->m_closeId != 0 &&
        LOWORD(wParam) == this->m_closeId) {
      this->EndDialog(IDCANCEL);
      result = 0;
      return TRUE;
    }
    return this->ProcessSkinnedMessage(message, wParam, lParam, result);
  }
};

}  // namespace ui

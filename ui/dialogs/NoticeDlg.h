#pragma once
// A small modeless skinned window (resource 1065) with a caption and one
// text, shown while the program does something else. It grows with its text
// as the message box does, and never registers as an open window.
#include <vector>

#include "platform/CString.h"
#include "platform/winlib/WindowImpl.h"
#include "ui/controls/TransparentLabel.h"
#include "ui/dialogs/BoxChrome.h"
#include "ui/layout/DialogLayoutManager.h"

namespace ui {

class CNoticeDlg : public platform::DialogImpl<CNoticeDlg> {
 public:
  enum { IDD = 1065 };
  enum : int { kItemText = 949 };
  static constexpr int kMinWidth = 390;
  static constexpr int kMinHeight = 65;

  MSG_MAP_BEGIN(CNoticeDlg)
    ON_MESSAGE(WM_INITDIALOG, OnInitDialog)
    ON_MESSAGE(WM_GETMINMAXINFO, OnGetMinMaxInfo)
    ON_MESSAGE(WM_SIZE, OnSize)
    ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
    ON_MESSAGE(WM_PAINT, OnPaint)
    ON_MESSAGE(UWM_GET_PARENT_BACKGROUND, OnGetBackground)
    ON_MESSAGE(WM_DESTROY, OnDestroy)
  MSG_MAP_END()

  // Keeps both texts (an empty caption becomes "Quorvale Player") and, when
  // the window does not exist, creates it modeless with the parent.
  void Show(const char* text, const char* caption, HWND parent);
  void Close();

 protected:
  virtual void SetupLayout();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGetBackground(UINT, WPARAM, LPARAM, BOOL&) { return skin_.BackgroundAnswer(); }
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);

  CString text_;
  CString caption_;
  CTransparentLabel message_;
  CDialogLayoutManager layout_;
  CBoxSkin skin_;
  std::vector<ITransparentChild*> transparent_children_;
};

}  // namespace ui

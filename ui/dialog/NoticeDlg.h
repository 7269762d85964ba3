#pragma once
// A small modeless skinned window (resource 1065) with a caption and one
// text, shown while the program does something else. It grows with its text
// as the message box does, and never registers as an open window.
//
// Differences: as the message box, it never grows past the work area.
#include "platform/CString.h"
#include "ui/dialog/SkinnedDialogImpl.h"
#include "ui/text/TransparentLabel.h"

namespace ui {

class CNoticeDlg : public SkinnedDialogImpl<CNoticeDlg> {
 public:
  enum { IDD = 1065 };
  enum : int { kItemText = 949 };
  static constexpr int kMinWidth = 390;
  static constexpr int kMinHeight = 65;

  MSG_MAP_BEGIN(CNoticeDlg)
  ON_MESSAGE(WM_INITDIALOG, OnInitDialog)
  CHAIN_MSG_MAP(SkinnedDialogImpl<CNoticeDlg>)
  MSG_MAP_END()

  CNoticeDlg();

  // Keeps both texts (an empty caption becomes "Quorvale Player") and, when
  // the window does not exist, creates it modeless with the parent.
  void Show(const char* text, const char* caption, HWND parent);
  void Close();

  void SetupLayout() override;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);

  CString text_;
  CString caption_;
  CTransparentLabel message_;
};

}  // namespace ui

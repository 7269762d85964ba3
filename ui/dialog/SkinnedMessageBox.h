#pragma once
// The program's message box: a modal skinned dialog (resource 464) with an
// icon, a message that grows the box to fit, up to two picture buttons with
// a rule between them, and an optional "don't show again" check box whose
// answer is kept in "Settings\General". The box never grows past the work
// area of its monitor: a longer text is cut at the bottom of the label.
// The message and caption are shown as plain text, never as markup.
//
// Differences: a checked "don't show again" creates "Settings\General" when
// the key is missing, where opening it without creating would silently lose
// the user's choice (an unchecked box still creates nothing: a missing
// value already reads as "show"). A box taller than the work area stops at
// it, where growing by the text alone would push the buttons off the
// screen. AskYesNo answers IDNO, not IDYES, when the box could not be shown:
// a question nobody saw is never taken as a yes.
#include <memory>

#include "platform/CString.h"
#include "platform/gdi/Gdi.h"
#include "ui/buttons/SkinButton.h"
#include "ui/buttons/SkinCheckBox.h"
#include "ui/dialog/MessageBoxModes.h"
#include "ui/dialog/SkinnedDialogImpl.h"
#include "ui/text/TransparentLabel.h"

namespace ui {

class CSkinnedMessageBox : public SkinnedDialogImpl<CSkinnedMessageBox> {
 public:
  enum { IDD = 464 };
  // Items of dialog 464.
  enum : int {
    kItemLeft = 1,
    kItemRight = 2,
    kItemSeparator = 3,
    kItemClose = 693,
    kItemText = 753,
    kItemIcon = 754,
    kItemCheck = 688,
  };
  static constexpr int kMinWidth = 465;
  static constexpr int kMinHeight = 112;

  MSG_MAP_BEGIN(CSkinnedMessageBox)
  ON_MESSAGE(WM_INITDIALOG, OnInitDialog)
  ON_MESSAGE(WM_COMMAND, OnCommand)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  CHAIN_MSG_MAP(SkinnedDialogImpl<CSkinnedMessageBox>)
  MSG_MAP_END()

  CSkinnedMessageBox(const char* text, const char* caption);
  ~CSkinnedMessageBox() override;

  // Mode 1: warning icon, one button. The dialog's result.
  static int ShowWarning(const char* text, const char* caption, HWND parent);
  // Mode 2: IDNO when the box ended with 2 (No, caption close, Escape) or
  // could not be shown; IDYES otherwise.
  static int AskYesNo(const char* text, const char* caption, HWND parent);
  // Mode 3: information icon, one button.
  static void ShowInfo(const char* text, const char* caption, HWND parent);
  // Mode 4: 1 for OK, 2 for Cancel or the caption close.
  static int AskOkCancel(const char* text, const char* caption, HWND parent);
  // Mode 3 with the check box: 0 without showing when the user turned the
  // box off, else the dialog's result.
  static int ShowInfoOnce(const char* text,
                          const char* caption,
                          const char* valueName,
                          HWND parent);
  // Mode 0 with the caller's pictures; item 1 hidden when its id is 0. With
  // `closeGivesThree` the caption close button ends the box with 3.
  static int ShowCustom(const char* text,
                        const char* caption,
                        const char* valueName,
                        UINT item1Picture,
                        UINT item2Picture,
                        HWND parent,
                        bool closeGivesThree);

  // Keeps the name as the don't-show value; false when the value reads 1.
  bool IsShowEnabled(const char* valueName);

  // Installs the box as the presenter of the foundation's ShowMessageBox.
  static void InstallAsMessageBoxPresenter();

  // Fields that derived boxes set before running the dialog.
  int m_mode = 1;
  const char* m_iconResource = nullptr;  // a standard icon replacing the mode's
  CString m_dontShowValue;
  UINT m_item1Picture = 0;
  UINT m_item2Picture = 0;
  int m_closeResult = IDCANCEL;

  // Anchors the buttons, icon, text and check box; then lays them out.
  void SetupLayout() override;
  // The template's background, then the icon at item 754.
  void DrawBackground(HDC dc) override;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);

  void SetupButtons();
  void StoreDontShowAnswer();

  CString text_;
  CString caption_;
  HICON icon_ = nullptr;
  CTransparentLabel message_;
  CSkinButton buttons_[3];  // items 1, 2 and 3
  CSkinCheckBox check_;
};

}  // namespace ui

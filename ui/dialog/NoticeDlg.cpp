/*
 * Runs a modeless notice: Show stores the strings first and then creates the window, because the
 * WM_INITDIALOG handler reads them back to set the title and size the box. The constructor only
 * sets options that the base class reads while it initializes.
 */
#include "ui/dialog/NoticeDlg.h"

#include "foundation/WindowGeometry.h"
#include "platform/gdi/GdiText.h"
#include "platform/resources/Resources.h"
#include "ui/dialog/BoxChrome.h"

namespace ui {

namespace {

constexpr UINT kDefaultCaption = 240;

}  // namespace

CNoticeDlg::CNoticeDlg() {
  m_minWidth = kMinWidth;
  m_minHeight = kMinHeight;
  m_showCaptionText = true;
  m_showWindowIcon = true;
  // Zero also turns off the base class's maximizing by a double-click on the caption.
  m_resizeFlags = 0;
  m_activeBottomId = 0;
  m_inactiveBottomId = 0;
}

void CNoticeDlg::Show(const char* text, const char* caption, HWND parent) {
  text_ = text ? text : "";
  caption_ = caption && *caption ? caption : platform::LoadString(kDefaultCaption).c_str();
  // An existing window is left alone, so new strings appear only at the next creation.
  if (!IsWindow()) Create(parent);
}

void CNoticeDlg::Close() {
  if (IsWindow()) DestroyWindow();
}

LRESULT CNoticeDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  // Must come first, since it creates the caption label that SetTitle writes to.
  CSkinnedDialogBase::OnInitDialog();
  SetWindowText(caption_);
  SetTitle(caption_);
  CenterWindowOnMonitor(m_hWnd, ::GetWindow(m_hWnd, GW_OWNER));
  SetProgramIcons(m_hWnd);
  message_.SubclassWindow(GetDlgItem(kItemText));
  message_.SetStyle(kBoxTextColor, kBoxBackgroundColor, kBoxFace, kBoxFontPixels);
  message_.m_extraDrawFlags |= DT_NOPREFIX;
  AddTransparentChild(&message_);
  SetupLayout();
  SetTextGrowingBox(m_hWnd, message_, text_);
  ShowWindow(SW_SHOWNOACTIVATE);
  return 0;
}

void CNoticeDlg::SetupLayout() {
  CSkinnedDialogBase::SetupLayout();
  LayoutManager.SetAnchor(kItemText, kSideLeft, kAnchorSameEdge, 20);
  LayoutManager.SetAnchor(kItemText, kSideRight, kAnchorSameEdge, -20);
  LayoutManager.SetAnchor(kItemText, kSideTop, kAnchorSameEdge, 50);
  LayoutManager.Relayout();
}

}  // namespace ui

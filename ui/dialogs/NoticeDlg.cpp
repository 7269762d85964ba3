/*
 * Runs a notice window from stored texts: Show keeps them and creates the window, and the dialog's
 * initialization turns them into a caption, a label and a size. Painting is left to the shared
 * skin, whose cached bitmap is dropped at every size change.
 */
#include "ui/dialogs/NoticeDlg.h"

#include "platform/gdi/GdiText.h"
#include "platform/resources/Resources.h"

namespace ui {

namespace {

constexpr UINT kDefaultCaption = 240;

}  // namespace

void CNoticeDlg::Show(const char* text, const char* caption, HWND parent) {
  text_ = text ? text : "";
  caption_ = caption && *caption ? caption : platform::LoadString(kDefaultCaption).c_str();
  if (!IsWindow()) Create(parent);
}

void CNoticeDlg::Close() {
  if (IsWindow()) DestroyWindow();
}

LRESULT CNoticeDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  MakeRoomForCaption(m_hWnd, CBoxSkin::kCaptionHeight, SIZE{kMinWidth, kMinHeight});
  SetWindowText(caption_);
  CenterOnOwnerOrWorkArea(m_hWnd);
  message_.SubclassWindow(GetDlgItem(kItemText));
  message_.SetStyle(kBoxTextColor, kBoxBackgroundColor, kBoxFace, kBoxFontPixels);
  message_.m_extraDrawFlags |= DT_NOPREFIX;
  transparent_children_.push_back(&message_);
  // Must come before the text is set, because SetTextGrowingBox resizes the window and then checks
  // where the layout left the label.
  SetupLayout();
  SetTextGrowingBox(m_hWnd, message_, text_);
  // Shown without activation, so the window the user is working in keeps the focus.
  ShowWindow(SW_SHOWNOACTIVATE);
  return 0;
}

void CNoticeDlg::SetupLayout() {
  layout_.Attach(this);
  // No anchor holds the label's bottom, so SetTextGrowingBox gives it the needed height itself.
  layout_.SetAnchor(kItemText, kSideLeft, kAnchorSameEdge, 20);
  layout_.SetAnchor(kItemText, kSideRight, kAnchorSameEdge, -20);
  layout_.SetAnchor(kItemText, kSideTop, kAnchorSameEdge, 50);
  layout_.Relayout();
}

LRESULT CNoticeDlg::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
  info->ptMinTrackSize.x = kMinWidth;
  info->ptMinTrackSize.y = kMinHeight + CBoxSkin::kCaptionHeight;
  return 0;
}

LRESULT CNoticeDlg::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  skin_.Drop();
  handled = FALSE;
  return 0;
}

LRESULT CNoticeDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  skin_.Paint(m_hWnd, caption_, nullptr, transparent_children_);
  return 0;
}

LRESULT CNoticeDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Initialization adds the label again when the window is created anew; without this the list
  // would hold it twice.
  transparent_children_.clear();
  handled = FALSE;
  return 0;
}

}  // namespace ui

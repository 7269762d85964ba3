/*
 * Routes the messages of a skinned window and builds and clears its caption, pictures and layout.
 * On WM_INITDIALOG the pictures load first, because the active caption picture decides the caption
 * height from which the window size, the shift of the controls and the label are worked out.
 * Children are kept as plain pointers that are never deleted here, and OnDestroy empties those
 * lists together with the layout and the cached background.
 */
#include "ui/dialog/SkinnedDialogBase.h"

#include "foundation/log/Logger.h"

namespace ui {
namespace {

constexpr COLORREF kCaptionTextColor = 0xC4C4C4;
constexpr COLORREF kCaptionLabelBackground = 0x252525;
constexpr int kCaptionLabelSize = 13;
constexpr int kCaptionLabelX = 30;
constexpr int kCaptionIconGap = 20;
constexpr int kCaptionButtonFrames = 4;

}  // namespace

CSkinnedDialogBase::CSkinnedDialogBase() = default;

CSkinnedDialogBase::~CSkinnedDialogBase() {
  m_backgroundDecorations.clear();
  m_transparentChildren.clear();
  m_selfPaintingChildren.clear();
  if (m_background) ::DeleteObject(m_background);
  if (m_groupTitleFont) ::DeleteObject(m_groupTitleFont);
}

BOOL CSkinnedDialogBase::ProcessSkinnedMessage(UINT message,
                                               WPARAM wParam,
                                               LPARAM lParam,
                                               LRESULT& result) {
  BOOL handled = TRUE;
  result = 0;
  switch (message) {
    case WM_INITDIALOG:
      result = OnInitDialog();
      return TRUE;
    case WM_GETMINMAXINFO:
      if (m_minSizeActive) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = POINT{m_minWidth, m_minHeight};
      }
      return TRUE;
    case WM_SIZE:
      // The cached bitmap has the old size, so it goes before OnSized lets a derived class react.
      ResetCachedBackground();
      OnSized();
      return TRUE;
    case WM_PAINT:
      result = OnPaint();
      return TRUE;
    case WM_ERASEBKGND:
      // Claims the erase, so that no background is filled in before OnPaint draws and flicker is
      // avoided.
      result = 1;
      return TRUE;
    case WM_NCACTIVATE:
      // Posted rather than called, so the caption is repainted after this message has been
      // answered.
      PostMessage(UWM_REPAINT_FRAME);
      result = 1;
      return TRUE;
    case UWM_REPAINT_FRAME:
      OnRepaintFrame();
      return TRUE;
    case UWM_GET_PARENT_BACKGROUND:
      // Answers with the address of the member, not the handle itself, so the receiver must read
      // through it and may find null after a reset.
      result = reinterpret_cast<LRESULT>(&m_background);
      return TRUE;
    case WM_LBUTTONDOWN:
      result = OnLButtonDown(message, wParam, lParam, handled);
      // An override can set handled to FALSE to pass the click on.
      return handled;
    case WM_MOUSEMOVE:
      result = OnMouseMove(wParam, lParam);
      return TRUE;
    case WM_LBUTTONUP:
      result = OnLButtonUp();
      return TRUE;
    case WM_LBUTTONDBLCLK:
      if (m_resizeFlags != 0 && IsSkinned() && HIWORD(lParam) <= m_captionHeight) ToggleMaximize();
      return TRUE;
    case WM_MOVING:
      if (!m_maximized) return FALSE;
      result = OnMoving(reinterpret_cast<RECT*>(lParam));
      return TRUE;
    case WM_COMMAND:
      // A button click has the notification code 0 in the high word; other notifications are left
      // to the dialog manager.
      return HIWORD(wParam) == 0 && OnCaptionCommand(LOWORD(wParam));
    case WM_DESTROY:
      OnDestroy();
      return TRUE;
    default:
      return FALSE;
  }
}

bool CSkinnedDialogBase::OnCaptionCommand(int id) {
  // Buttons a window does not have keep id 0, so a command with id 0 would otherwise match one of
  // them.
  if (id == 0) return false;
  if (id == m_maximizeId || id == m_restoreId) {
    ToggleMaximize();
    return true;
  }
  if (id == m_minimizeId) {
    ShowWindow(SW_SHOWMINIMIZED);
    return true;
  }
  return false;
}

LRESULT CSkinnedDialogBase::OnInitDialog() {
  if (!IsSkinned()) {
    m_initialized = true;
    return 0;
  }
  m_minSizeActive = true;
  // Must precede each use of m_captionHeight below.
  LoadPictures();

  m_minHeight += m_captionHeight;
  int width = m_sizeFromMinimum ? m_minWidth : m_initialWidth;
  int height = (m_sizeFromMinimum ? m_minHeight : m_initialHeight) + m_captionHeight;
  SetWindowPos(nullptr, 0, 0, width, height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  // The resource lays the controls out without a caption; they move under it.
  ::ScrollWindow(m_hWnd, 0, m_captionHeight, nullptr, nullptr);

  // Loaded before the label is made, because the label's position depends on the width of picture
  // 0.
  if (m_captionIcon) {
    m_captionIcons.AddPng(276);
    m_captionIcons.AddPng(315);
  }
  if (m_showCaptionText) CreateCaptionLabel();
  AttachCaptionButtons();
  m_initialized = true;
  return 0;
}

void CSkinnedDialogBase::LoadPictures() {
  // One module holds every picture of the program.
  struct Slot {
    UINT id;
    SkinPicture* picture;
  } slots[] = {{m_activeCaptionId, &m_activeCaption},
               {m_inactiveCaptionId, &m_inactiveCaption},
               {m_activeBottomId, &m_activeBottom},
               {m_inactiveBottomId, &m_inactiveBottom},
               {m_logoId, &m_logo}};
  for (const Slot& slot : slots)
    if (slot.id != 0) *slot.picture = LoadSkinPng(slot.id);
  // A caption picture 24 pixels high gives a caption of 25. Without a valid picture the preset
  // height stays.
  if (IsValidPicture(m_activeCaption))
    m_captionHeight = static_cast<int>(m_activeCaption->GetHeight()) + 1;
}

void CSkinnedDialogBase::CreateCaptionLabel() {
  RECT window;
  GetWindowRect(&window);
  int x = kCaptionLabelX;
  // With a 16-pixel icon the label starts at 36, and in a window 400 wide it gets 400 - 100 - 36 =
  // 264 pixels.
  if (m_captionIcon) x = m_captionIcons.GetImageSize(0).cx + kCaptionIconGap;
  int width = (window.right - window.left) - 100 - x;
  HWND label = ::CreateWindowEx(
      0, "STATIC", "", WS_CHILD | WS_VISIBLE, x, 4, width, m_captionHeight - 4, m_hWnd,
      reinterpret_cast<HMENU>(static_cast<uintptr_t>(kCaptionLabelId)), nullptr, nullptr);
  if (!label || !m_captionLabel.SubclassWindow(label)) {
    GetLogger()->Warning("skinned window: the caption label could not be made");
    return;
  }
  m_captionLabel.SetWindowText(WindowText(m_hWnd).c_str());
  m_captionLabel.SetStyle(kCaptionTextColor, kCaptionLabelBackground, "Tahoma", kCaptionLabelSize);
  m_captionLabel.SetBold(true);
  // OnDestroy clears this list, so the label is added afresh whenever it is created.
  m_transparentChildren.push_back(&m_captionLabel);
}

// Connects each caption button to its dialog control. Restore and maximize are separate controls
// of which one is shown, depending on m_maximized. A control missing from the dialog costs only
// that button; the loop goes on with the others.
void CSkinnedDialogBase::AttachCaptionButtons() {
  struct Caption {
    int id;
    CSkinButton* button;
    UINT png;
    bool shown;
  } buttons[] = {{m_closeId, &m_closeButton, 375, true},
                 {m_restoreId, &m_restoreButton, 374, m_maximized},
                 {m_maximizeId, &m_maximizeButton, 376, !m_maximized},
                 {m_minimizeId, &m_minimizeButton, 846, true}};
  for (const Caption& caption : buttons) {
    if (caption.id == 0) continue;
    HWND item = GetDlgItem(caption.id);
    if (!item) {
      GetLogger()->Warning("skinned window: caption button %d is not in the dialog", caption.id);
      continue;
    }
    caption.button->SubclassWithPng(item, caption.png, kCaptionButtonFrames);
    ::ShowWindow(item, caption.shown ? SW_SHOWNA : SW_HIDE);
    // A button is either listed for the parent to paint or told to copy the parent's background
    // itself, never both.
    if (m_childrenPaintedByParent) {
      m_transparentChildren.push_back(caption.button);
    } else {
      caption.button->m_selfPaint = true;
      caption.button->m_copyParentBackground = true;
    }
  }
}

// Chains the caption buttons leftwards from the right edge: close, then maximize or restore, then
// minimize. An override calls this before adding its own anchors, as CNoticeDlg does, since the
// layout manager is attached here.
void CSkinnedDialogBase::SetupLayout() {
  LayoutManager.Attach(this);
  const int top = kSideTop, right = kSideRight;
  if (m_closeId) {
    LayoutManager.SetAnchor(m_closeId, top, kAnchorSameEdge, 1);
    LayoutManager.SetAnchor(m_closeId, right, kAnchorSameEdge, -1);
  }
  // Both ids get the same place, as only one of the two buttons is shown at a time.
  for (int id : {m_maximizeId, m_restoreId}) {
    if (!id) continue;
    LayoutManager.SetAnchor(id, top, kAnchorSameEdge, 1);
    if (m_closeId) LayoutManager.SetAnchor(id, right, kAnchorOppositeEdge, -1, m_closeId);
  }
  if (m_minimizeId) {
    LayoutManager.SetAnchor(m_minimizeId, top, kAnchorSameEdge, 1);
    if (m_maximizeId)
      LayoutManager.SetAnchor(m_minimizeId, right, kAnchorOppositeEdge, -1, m_maximizeId);
  }
}

void CSkinnedDialogBase::AddOpaqueChild(platform::Window* child, bool keepCutWhenHidden) {
  if (!child) return;
  m_selfPaintingChildren.push_back(child);
  // The layout manager knows the child by its control id, so the child's window must exist by now.
  LayoutManager.SetOpaque(child->GetDlgCtrlID(), 0, keepCutWhenHidden);
}

void CSkinnedDialogBase::SetTitle(const char* text) {
  // Text turns the caption on, but the label itself is made only during initialization, so a
  // window that wants one sets m_showCaptionText before that. Null or empty text clears an
  // existing label.
  if (text && *text) m_showCaptionText = true;
  if (m_showCaptionText && m_captionLabel.m_hWnd) m_captionLabel.SetWindowText(text ? text : "");
}

void CSkinnedDialogBase::ResetCachedBackground() {
  if (m_background) ::DeleteObject(m_background);
  // Null marks the cache as empty and makes a repeated call harmless.
  m_background = nullptr;
}

// The object can outlive its window and be created again, as CNoticeDlg::Show does. Children are
// added at each creation, so lists that were not cleared would hold them twice.
void CSkinnedDialogBase::OnDestroy() {
  ResetCachedBackground();
  m_backgroundDecorations.clear();
  m_transparentChildren.clear();
  m_selfPaintingChildren.clear();
  LayoutManager.RemoveAll();
  LayoutManager.Detach();
}

}  // namespace ui

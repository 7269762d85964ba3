/*
 * Shows modal message boxes in the dialog skin. The static functions build a box on the stack, set
 * its mode and run it through RunBox; OnInitDialog then dresses the controls, lays them out and
 * sizes the box to its text, and OnCommand turns the pressed button into the result. A box given a
 * value name also offers a "don't show" check box, whose answer is kept in the registry and read
 * before the next box of that name. InstallAsMessageBoxPresenter routes the program's general
 * message box calls here.
 */
#include "ui/dialog/SkinnedMessageBox.h"

#include "foundation/MessageBox.h"
#include "foundation/WindowGeometry.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "platform/controls/CommonControls.h"
#include "platform/gdi/GdiText.h"
#include "platform/resources/Resources.h"
#include "platform/window/Geometry.h"
#include "ui/dialog/BoxChrome.h"

namespace ui {

namespace {

constexpr UINT kDontShowText = 348;
// Lets a caller of ShowCustom tell the close button from the two items, which return 1 and 2.
constexpr UINT kCaptionCloseGivesThree = 3;

// Reading and storing the answer both build the key here, so they cannot drift apart.
CString GeneralSettingsKey() {
  CString key = GetRegistryRoot();
  key += "\\Settings\\General\\";
  return key;
}

// A result of -1 means the dialog was not created; it is logged and still returned, so callers
// that interpret results have to allow for it.
int RunBox(CSkinnedMessageBox& box, HWND parent) {
  intptr_t result = box.DoModal(parent);
  if (result == -1) GetLogger()->Error("A message box (dialog 464) could not be shown");
  return static_cast<int>(result);
}

}  // namespace

// Null text or caption becomes an empty string. With no resize flags the base class leaves out its
// edge and grip handling, and the box can only be moved by its caption.
CSkinnedMessageBox::CSkinnedMessageBox(const char* text, const char* caption)
    : text_(text ? text : ""), caption_(caption ? caption : "") {
  m_minWidth = kMinWidth;
  m_minHeight = kMinHeight;
  m_closeId = kItemClose;
  m_showCaptionText = true;
  m_showWindowIcon = true;
  m_resizeFlags = 0;
}

CSkinnedMessageBox::~CSkinnedMessageBox() = default;

// Returns the raw result: 1 or 2 for the buttons, the close result, or -1 on failure.
int CSkinnedMessageBox::ShowWarning(const char* text, const char* caption, HWND parent) {
  CSkinnedMessageBox box(text, caption);
  box.m_mode = 1;
  return RunBox(box, parent);
}

// The right item returns 2, which equals IDCANCEL and becomes IDNO; the left item's 1 becomes
// IDYES.
int CSkinnedMessageBox::AskYesNo(const char* text, const char* caption, HWND parent) {
  CSkinnedMessageBox box(text, caption);
  box.m_mode = 2;
  int result = RunBox(box, parent);
  // A box that could not be shown is no yes.
  return result == IDCANCEL || result == -1 ? IDNO : IDYES;
}

void CSkinnedMessageBox::ShowInfo(const char* text, const char* caption, HWND parent) {
  CSkinnedMessageBox box(text, caption);
  box.m_mode = 3;
  RunBox(box, parent);
}

// No translation is needed, as the results 1 and 2 equal IDOK and IDCANCEL.
int CSkinnedMessageBox::AskOkCancel(const char* text, const char* caption, HWND parent) {
  CSkinnedMessageBox box(text, caption);
  box.m_mode = 4;
  return RunBox(box, parent);
}

int CSkinnedMessageBox::ShowInfoOnce(const char* text,
                                     const char* caption,
                                     const char* valueName,
                                     HWND parent) {
  CSkinnedMessageBox box(text, caption);
  // This call also stores the value name in the box, which is what makes the check box appear. A
  // suppressed box returns 0, a value neither button gives.
  if (!box.IsShowEnabled(valueName)) return 0;
  box.m_mode = 3;
  return RunBox(box, parent);
}

int CSkinnedMessageBox::ShowCustom(const char* text,
                                   const char* caption,
                                   const char* valueName,
                                   UINT item1Picture,
                                   UINT item2Picture,
                                   HWND parent,
                                   bool closeGivesThree) {
  CSkinnedMessageBox box(text, caption);
  // A null or empty name skips the lookup, so the name stays empty, the check box stays hidden and
  // nothing is stored on closing.
  if (valueName && *valueName && !box.IsShowEnabled(valueName)) return 0;
  box.m_mode = 0;
  box.m_item1Picture = item1Picture;
  box.m_item2Picture = item2Picture;
  if (closeGivesThree) box.m_closeResult = kCaptionCloseGivesThree;
  return RunBox(box, parent);
}

// Only a stored 1 suppresses the box; a missing key, a missing value or any other number shows it.
bool CSkinnedMessageBox::IsShowEnabled(const char* valueName) {
  m_dontShowValue = valueName ? valueName : "";
  RegKey key;
  if (!key.Open(HKEY_CURRENT_USER, GeneralSettingsKey(), KEY_ALL_ACCESS, false)) return true;
  return key.ReadDword(m_dontShowValue, 0) != 1;
}

void CSkinnedMessageBox::InstallAsMessageBoxPresenter() {
  SetMessageBoxPresenter(
      [](EMessageBoxKind kind, const CString& text, const CString& caption, HWND owner) -> int {
        switch (kind) {
          case EMessageBoxKind::kWarning:
            return ShowWarning(text, caption, owner);
          case EMessageBoxKind::kYesNo:
            return AskYesNo(text, caption, owner);
          // ShowInfo has no result, so this kind reports 0, as does a kind not listed.
          case EMessageBoxKind::kInfo:
            ShowInfo(text, caption, owner);
            return 0;
          case EMessageBoxKind::kOkCancel:
            return AskOkCancel(text, caption, owner);
        }
        return 0;
      });
}

// The order matters: controls are subclassed before the layout runs, the text goes in after it
// because it can enlarge the box, and centring comes last so that it uses the final size.
LRESULT CSkinnedMessageBox::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CSkinnedDialogBase::OnInitDialog();
  SetProgramIcons(m_hWnd);
  if (!m_closeId) ::ShowWindow(GetDlgItem(kItemClose), SW_HIDE);
  // Only the icon's place is used; the icon is drawn into the background.
  ::ShowWindow(GetDlgItem(kItemIcon), SW_HIDE);

  message_.SubclassWindow(GetDlgItem(kItemText));
  message_.SetStyle(kBoxTextColor, kBoxBackgroundColor, kBoxFace, kBoxFontPixels);
  // Keeps an ampersand in the text visible instead of turning it into an underline under the next
  // character.
  message_.m_extraDrawFlags |= DT_NOPREFIX;
  AddTransparentChild(&message_);

  HWND check = GetDlgItem(kItemCheck);
  // Missing pictures are only logged; the box still opens.
  if (check_.Subclass(check, kPictureCheckOn, kPictureCheckOff, 4, 0) != 0)
    GetLogger()->Warning("Message box: the check box pictures are missing");
  check_.SetFont(kBoxTextColor, kBoxBackgroundColor, kBoxFace, kBoxFontPixels, false);
  AddTransparentChild(&check_);
  if (!m_dontShowValue.IsEmpty()) {
    ::SetWindowText(check, platform::LoadString(kDontShowText).c_str());
    ::ShowWindow(check, SW_SHOW);
  } else {
    ::ShowWindow(check, SW_HIDE);
  }

  SetupButtons();
  SetupLayout();
  SetTextGrowingBox(m_hWnd, message_, text_);
  SetWindowText(caption_);
  SetTitle(caption_);
  CenterWindowOnMonitor(m_hWnd, ::GetWindow(m_hWnd, GW_OWNER));
  return 0;
}

// Gets pictures, icon and default button for the mode, then dresses the controls that are shown.
// It runs before the first paint, as DrawBackground needs icon_ when the kept background is drawn.
void CSkinnedMessageBox::SetupButtons() {
  MessageBoxButtons buttons = MessageBoxButtonsFor(m_mode, m_item1Picture, m_item2Picture);
  const char* icon = m_iconResource ? m_iconResource : buttons.icon;
  if (icon) icon_ = LoadIcon(nullptr, icon);
  // Standard icons are identified by small integers carried in a pointer, so the log prints the
  // number and not a string.
  if (icon && !icon_)
    GetLogger()->Warning("Message box: the standard icon %d is missing",
                         static_cast<int>(reinterpret_cast<intptr_t>(icon)));
  // The row index also selects the entry in buttons_, so rows and members must stay in step. The
  // right item is always shown; the left one only if it has a picture.
  struct Use {
    int id;
    UINT picture;
    int frames;
    bool shown;
  } uses[] = {{kItemLeft, buttons.item1Picture, 4, buttons.item1Picture != 0},
              {kItemRight, buttons.item2Picture, 4, true},
              {kItemSeparator, kPictureSeparator, 1, buttons.separator}};
  for (int i = 0; i < 3; ++i) {
    HWND button = GetDlgItem(uses[i].id);
    ::ShowWindow(button, uses[i].shown ? SW_SHOW : SW_HIDE);
    if (!uses[i].shown) continue;
    // A missing picture leaves a plain button with its text, and a log line.
    buttons_[i].SubclassWithPng(button, uses[i].picture, uses[i].frames);
    AddTransparentChild(&buttons_[i]);
  }
  // Sets the button that the Enter key presses.
  SendMessage(DM_SETDEFID, buttons.defaultItem == 1 ? kItemLeft : kItemRight);
}

// The bottom row is chained from the right: the right item holds to the dialog's edge, the
// separator to that item, and the left item to the separator. The check box sits above the right
// item, and the text fills the space above the check box.
void CSkinnedMessageBox::SetupLayout() {
  CSkinnedDialogBase::SetupLayout();
  LayoutManager.SetAnchor(kItemLeft, kSideBottom, kAnchorSameEdge, -1);
  LayoutManager.SetAnchor(kItemLeft, kSideRight, kAnchorOppositeEdge, -3, kItemSeparator);
  LayoutManager.SetAnchor(kItemSeparator, kSideBottom, kAnchorSameEdge, -1);
  LayoutManager.SetAnchor(kItemSeparator, kSideRight, kAnchorOppositeEdge, -3, kItemRight);
  LayoutManager.SetAnchor(kItemRight, kSideRight, kAnchorSameEdge, -5);
  LayoutManager.SetAnchor(kItemRight, kSideBottom, kAnchorSameEdge, -1);
  // Mode 0 starts the text 15 from the dialog's left edge; the other modes start it 8 past the
  // icon's place.
  if (m_mode == 0) {
    LayoutManager.SetAnchor(kItemText, kSideLeft, kAnchorSameEdge, 15);
  } else {
    LayoutManager.SetAnchor(kItemText, kSideLeft, kAnchorOppositeEdge, 8, kItemIcon);
  }
  LayoutManager.SetAnchor(kItemText, kSideTop, kAnchorSameEdge, 35);
  LayoutManager.SetAnchor(kItemText, kSideBottom, kAnchorOppositeEdge, -10, kItemCheck);
  LayoutManager.SetAnchor(kItemText, kSideRight, kAnchorSameEdge, -15);
  LayoutManager.SetAnchor(kItemIcon, kSideLeft, kAnchorSameEdge, 25);
  LayoutManager.SetAnchor(kItemIcon, kSideTop, kAnchorSameEdge, 35);
  LayoutManager.SetAnchor(kItemCheck, kSideBottom, kAnchorOppositeEdge, -5, kItemRight);
  LayoutManager.SetAnchor(kItemCheck, kSideRight, kAnchorSameEdge, -5);
  LayoutManager.SetAnchor(kItemCheck, kSideLeft, kAnchorSameEdge, 0, kItemText);
  LayoutManager.Relayout();
}

// The base frame is drawn first because its fill would cover the icon. The hidden icon control
// still supplies the position.
void CSkinnedMessageBox::DrawBackground(HDC dc) {
  SkinnedDialogImpl<CSkinnedMessageBox>::DrawBackground(dc);
  if (!icon_) return;
  RECT place = RectInParent(m_hWnd, GetDlgItem(kItemIcon));
  ::DrawIconEx(dc, place.left, place.top, icon_, 32, 32, 0, nullptr, DI_NORMAL);
}

// Only the two items and the close button end the box. Other commands, such as a click on the
// check box, are passed on as unhandled.
LRESULT CSkinnedMessageBox::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  int id = LOWORD(wParam);
  int result = 0;
  if (id == kItemLeft) {
    result = 1;
  } else if (id == kItemRight) {
    // The test for 0 keeps a command with id 0 from closing a box whose m_closeId is 0.
    result = 2;
  } else if (id != 0 && id == m_closeId) {
    result = m_closeResult;
  } else {
    handled = FALSE;
    return 0;
  }
  // The answer is read from the check box, so this has to happen while the dialog still exists.
  StoreDontShowAnswer();
  EndDialog(result);
  return 0;
}

// Runs for each closing choice, the close button included. With the box unchecked, an existing key
// gets a 0, which clears an earlier 1.
void CSkinnedMessageBox::StoreDontShowAnswer() {
  if (m_dontShowValue.IsEmpty()) return;
  bool checked = ::SendMessage(GetDlgItem(kItemCheck), BM_GETCHECK, 0, 0) == BST_CHECKED;
  RegKey key;
  // The key is made only to keep a "don't show" answer: a missing key already
  // reads as "show".
  if (!key.Open(HKEY_CURRENT_USER, GeneralSettingsKey(), KEY_ALL_ACCESS, checked)) return;
  if (!key.WriteDword(m_dontShowValue, checked ? 1 : 0))
    GetLogger()->Warning("Message box: could not store \"%s\"", m_dontShowValue.GetString());
}

LRESULT CSkinnedMessageBox::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (icon_) ::DestroyIcon(icon_);
  icon_ = nullptr;
  handled = FALSE;
  return 0;
}

}  // namespace ui

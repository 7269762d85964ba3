/*
 * Builds a popup menu one choice at a time and treats the window text as the selection, so no
 * selected index is stored. Down, Space and a click each post UWM_SHOW_DROPDOWN_MENU; its handler
 * ticks the entries matching the text, runs the menu and writes the pick back through SetText.
 * Selecting from code ends in SetText too. The menu is created by the first AddItem and destroyed
 * with the object; until then the count is 0 and the show request does nothing.
 */
#include "ui/buttons/DropDownMenuButton.h"

#include <strings.h>

#include <vector>

#include "foundation/CountryList.h"
#include "platform/controls/CommonControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/menu/Menu.h"
#include "platform/window/Input.h"

namespace ui {
namespace {

constexpr DWORD kStaticNotify = 0x100;  // SS_NOTIFY
constexpr int kTextIndent = 5;
constexpr int kArrowMargin = 5;

}  // namespace

CDropDownMenuButton::~CDropDownMenuButton() {
  if (menu_) ::DestroyMenu(menu_);
}

void CDropDownMenuButton::SetStyle(COLORREF textColor, COLORREF backgroundColor, const char* face,
                                   int pixels) {
  // Needs an attached window: called earlier, the style bit is skipped while the rest still
  // applies.
  if (m_hWnd) ::SetWindowLongPtr(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(GetStyle() | kStaticNotify));
  CTransparentLabel::SetStyle(textColor, backgroundColor, face, pixels);
  arrow_ = LoadSkinPng(kArrowPng);
}

// The id is taken from the count before appending, so the first item gets 1 and 0 stays free to
// mean "nothing picked" in OnShowMenu. A null text becomes an empty entry.
void CDropDownMenuButton::AddItem(const char* text) {
  if (!menu_) menu_ = ::CreatePopupMenu();
  if (!menu_) return;
  ::AppendMenu(menu_, MF_STRING, static_cast<UINT_PTR>(ItemCount() + 1), text ? text : "");
}

// Entries are appended without a duplicate check, so a second call lists every country twice.
void FillCountryCombo(CDropDownMenuButton& button) {
  if (!button.m_hWnd || !::IsWindow(button.m_hWnd)) return;
  for (const char* country : CountryNames())
    button.AddItem(country);
}

int CDropDownMenuButton::ItemCount() const { return menu_ ? ::GetMenuItemCount(menu_) : 0; }

// Returns at most 511 characters; longer entries are cut to the buffer.
std::string CDropDownMenuButton::ItemText(int position) const {
  char buffer[512] = {};
  ::GetMenuString(menu_, static_cast<UINT>(position), buffer, sizeof(buffer), MF_BYPOSITION);
  return buffer;
}

void CDropDownMenuButton::SelectByIndex(int position) {
  if (position < 0 || position >= ItemCount()) return;
  SetText(ItemText(position).c_str());
}

int CDropDownMenuButton::SelectByText(const char* text) {
  if (!text) return -1;
  for (int k = 0; k < ItemCount(); ++k) {
    std::string item = ItemText(k);
    if (::strcasecmp(item.c_str(), text) == 0) {
      SetText(item.c_str());
      return k;
    }
  }
  return -1;
}

void CDropDownMenuButton::DrawContent(HDC dc, SIZE size) {
  RECT textRect{kTextIndent, 0, size.cx, size.cy};
  ::SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = ::SelectObject(dc, Font());
  ::SetTextColor(dc, TextColor());
  std::string text = WindowText(m_hWnd);
  // DT_MODIFYSTRING may write the shortened text back: room for the ellipsis.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.resize(text.size() + 5, '\0');
  // Alignment 1 centres, 2 goes right, and other values fall back to left.
  UINT align = Alignment() == 1 ? DT_CENTER : Alignment() == 2 ? DT_RIGHT : DT_LEFT;
  RECT drawRect = textRect;
  ::DrawText(dc, buffer.data(), static_cast<int>(text.size()), &drawRect,
             align | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | DT_END_ELLIPSIS | DT_MODIFYSTRING);
  ::SelectObject(dc, oldFont);
  if (HasArrow()) {
    int width = static_cast<int>(arrow_->GetWidth());
    int height = static_cast<int>(arrow_->GetHeight());
    // For a 120 by 24 label and a 9 by 6 arrow this gives x = 120 - 9 - 5 = 106 and y = (24 - 6) /
    // 2 = 9.
    platform::DrawImage(dc, *arrow_, size.cx - width - kArrowMargin, (size.cy - height) / 2);
  }
  if (focused_) {
    HPEN pen = ::CreatePen(PS_SOLID, 1, kFocusFrameColor);
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    ::Rectangle(dc, textRect.left, textRect.top, textRect.right, textRect.bottom);
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(pen);
  }
}

LRESULT CDropDownMenuButton::OnGetDlgCode(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  // Without DLGC_WANTARROWS a dialog would use the Down key to move the focus and OnKeyDown would
  // not see it.
  return DefWindowProc(message, wParam, lParam) | DLGC_WANTARROWS;
}

LRESULT CDropDownMenuButton::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam == VK_DOWN || wParam == VK_SPACE)
    PostMessage(UWM_SHOW_DROPDOWN_MENU, 0, 0);
  else
    handled = FALSE;
  return 0;
}

LRESULT CDropDownMenuButton::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& handled) {
  PostMessage(UWM_SHOW_DROPDOWN_MENU, 0, 0);
  // Left unhandled so the click still gets its normal processing; the posted request opens the
  // menu afterwards.
  handled = FALSE;
  return 0;
}

LRESULT CDropDownMenuButton::OnShowMenu(UINT, WPARAM, LPARAM, BOOL&) {
  if (!menu_) return 0;
  std::string current = WindowText(m_hWnd);
  for (int k = 0; k < ItemCount(); ++k) {
    // Ticks are recomputed on each opening because the text can change without the menu.
    bool match = ::strcasecmp(ItemText(k).c_str(), current.c_str()) == 0;
    ::CheckMenuItem(menu_, static_cast<UINT>(k), MF_BYPOSITION | (match ? MF_CHECKED : MF_UNCHECKED));
  }
  RECT rect;
  GetWindowRect(&rect);
  // TPM_RETURNCMD makes the call return the picked id, or 0 on cancel, instead of sending
  // WM_COMMAND. The menu's right edge lines up with the button's.
  UINT chosen = static_cast<UINT>(::TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTALIGN | TPM_LEFTBUTTON,
                                                   rect.right, rect.bottom, 0, m_hWnd, nullptr));
  // Messages are dispatched while the menu is up, so the window may be gone by now.
  if (chosen != 0 && ::IsWindow(m_hWnd)) {
    char buffer[512] = {};
    ::GetMenuString(menu_, chosen, buffer, sizeof(buffer), MF_BYCOMMAND);
    SetText(buffer);
  }
  return 0;
}

LRESULT CDropDownMenuButton::OnFocusChange(UINT message, WPARAM, LPARAM, BOOL& handled) {
  focused_ = message == WM_SETFOCUS;
  Refresh();
  handled = FALSE;
  return 0;
}

}  // namespace ui

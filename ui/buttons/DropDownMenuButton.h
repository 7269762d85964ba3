#pragma once
// A label with an arrow that offers its choices in a popup menu, where a
// plain dialog would use a drop-down combo box. The chosen value is the
// window text; nothing is sent when it changes: the owner reads the text
// when it needs the value. Its parent paints it, as every label.
#include <string>

#include "ui/skin/SkinPicture.h"
#include "ui/text/TransparentLabel.h"

namespace ui {

// Posted to itself by Down, Space or a click: opens the menu.
constexpr UINT UWM_SHOW_DROPDOWN_MENU = 0x80E9;

class CDropDownMenuButton : public CTransparentLabel {
 public:
  static constexpr UINT kArrowPng = 816;
  static constexpr COLORREF kFocusFrameColor = 0xB5724C;

  MSG_MAP_BEGIN(CDropDownMenuButton)
    ON_MESSAGE(WM_GETDLGCODE, OnGetDlgCode)
    ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
    ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
    ON_MESSAGE(UWM_SHOW_DROPDOWN_MENU, OnShowMenu)
    ON_MESSAGE(WM_SETFOCUS, OnFocusChange)
    ON_MESSAGE(WM_KILLFOCUS, OnFocusChange)
    CHAIN_MSG_MAP(CTransparentLabel)
  MSG_MAP_END()

  CDropDownMenuButton() = default;
  ~CDropDownMenuButton() override;

  // The label's style plus clicks (SS_NOTIFY) and the arrow picture.
  void SetStyle(COLORREF textColor, COLORREF backgroundColor, const char* face, int pixels) override;

  // Appends a choice; its command id is its position + 1.
  void AddItem(const char* text);
  // Shows the choice at `position`; nothing outside 0..count-1.
  void SelectByIndex(int position);
  // Shows the first choice equal to `text` ignoring case, as the menu spells
  // it; its position, or -1 (the text is kept) when none matches.
  int SelectByText(const char* text);

  int ItemCount() const;
  HMENU Menu() const { return menu_; }
  bool IsFocused() const { return focused_; }
  bool HasArrow() const { return IsValidPicture(arrow_); }

 protected:
  void DrawContent(HDC dc, SIZE size) override;

 private:
  LRESULT OnGetDlgCode(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnShowMenu(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnFocusChange(UINT message, WPARAM, LPARAM, BOOL& handled);
  std::string ItemText(int position) const;

  HMENU menu_ = nullptr;
  SkinPicture arrow_;
  bool focused_ = false;
};

// Adds the countries of the profile form (CountryNames), in order, as the
// button's choices; nothing happens when the button has no window.
void FillCountryCombo(CDropDownMenuButton& button);

}  // namespace ui

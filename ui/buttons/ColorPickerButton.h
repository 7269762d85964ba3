#pragma once
// A push button that chooses a colour: it shows a swatch of the current
// colour and a down arrow, and a click drops down a palette of 40 named
// colours with "Automatic" above and "More Colors..." below. The palette runs
// its own modal loop with the mouse captured: the click returns only once a
// choice is made or cancelled, and it ends as a cancel when another window
// takes the capture. Every step reaches the parent as a WM_NOTIFY with an
// NMCOLORPICKER record (codes below). The parent must reflect notifications
// (the click and the owner drawing come back as reflected messages).
#include <array>
#include <string>

#include "platform/winlib/WindowImpl.h"

namespace ui {

// The current colour when it follows the default colour.
constexpr COLORREF kColorAutomatic = 0xFF000000;

constexpr UINT CPN_SELCHANGE = 0x8000;
constexpr UINT CPN_DROPDOWN = 0x8001;
constexpr UINT CPN_CLOSEUP = 0x8002;
constexpr UINT CPN_SELENDOK = 0x8003;
constexpr UINT CPN_SELENDCANCEL = 0x8004;

struct NMCOLORPICKER {
  NMHDR hdr;
  BOOL bValid = FALSE;
  COLORREF clr = 0;
};

struct PickerColor {
  COLORREF value;
  const char* name;
};
extern const std::array<PickerColor, 40> kPickerColors;

// What the system colour dialog is asked: it starts from `color` (0 for no
// preference), shows `customColors` (16) and, on OK, answers true with the
// chosen colour in `color`.
struct ColorDialogRequest {
  HWND owner = nullptr;
  COLORREF color = 0;
  COLORREF* customColors = nullptr;
};
using ColorDialogFunction = bool (*)(ColorDialogRequest& request);
// The colour dialog the pickers open: the platform's ChooseColor unless a
// test replaces it. Returns the previous one; null restores the platform's.
ColorDialogFunction SetColorDialogFunction(ColorDialogFunction function);

class CColorPickerButton : public platform::WindowImpl<CColorPickerButton> {
 public:
  // Entries of the palette besides the colours 0..39.
  static constexpr int kNone = -1;
  static constexpr int kCustom = -2;
  static constexpr int kAutomatic = -3;

  MSG_MAP_BEGIN(CColorPickerButton)
  ON_MESSAGE(OCM__BASE + WM_COMMAND, OnReflectedCommand)
  ON_MESSAGE(OCM__BASE + WM_DRAWITEM, OnDrawItem)
  ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
  ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
  ON_MESSAGE_RANGE(WM_LBUTTONDOWN, WM_MBUTTONDBLCLK, OnMouseButton)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  DEFAULT_REFLECTION_HANDLER()
  MSG_MAP_END()

  CColorPickerButton();
  ~CColorPickerButton() override;

  // Takes over `button`, makes it owner-drawn and gives it a tooltip.
  BOOL SubclassWindow(HWND button);

  COLORREF GetColor() const { return color_; }
  void SetColor(COLORREF color);
  COLORREF GetDefaultColor() const { return default_color_; }
  void SetDefaultColor(COLORREF color) { default_color_ = color; }
  // An empty text removes its entry.
  void SetDefaultText(const std::string& text) { automatic_text_ = text; }
  void SetCustomText(const std::string& text) { custom_text_ = text; }
  // When on, the current colour follows the highlighted entry while open.
  void SetTrackSelection(bool track) { track_ = track; }
  bool IsPopupOpen() const { return popup_open_; }

  // Opens the palette and runs it until it closes (what a click does).
  // True when a colour was chosen.
  bool DropDown();

  // The open palette, for tests and automation; null when closed.
  HWND PopupWindow() const { return popup_; }
  int HotEntry() const { return hot_; }
  int SelectedEntry() const { return selected_; }
  // The entry's rectangle in the palette's client coordinates.
  RECT EntryRect(int entry) const;

  // Exposed for the palette's window procedure.
  LRESULT PopupMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  LRESULT OnReflectedCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseButton(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);

  void Notify(UINT code, COLORREF color, bool valid = true);
  // Runs the palette; true for a choice.
  bool RunPopup();
  bool CreatePopup();
  void LayOutPopup(RECT button);
  void RunModalLoop();
  int HitTest(POINT client) const;
  void Highlight(int entry);
  int Step(int entry, int delta) const;
  void EndPopup(bool chosen);
  void PaintPopup(HDC dc);
  void DrawEntry(HDC dc, int entry);
  void RelayToTooltip(const MSG& msg);

  COLORREF color_ = kColorAutomatic;
  COLORREF default_color_;
  std::string automatic_text_ = "Automatic";
  std::string custom_text_ = "More Colors...";
  bool track_ = false;
  bool popup_open_ = false;
  bool hot_button_ = false;
  HWND button_tooltip_ = nullptr;

  // The palette while it is open.
  HWND popup_ = nullptr;
  HWND popup_tooltip_ = nullptr;
  HFONT font_ = nullptr;
  RECT automatic_rect_ = {};
  RECT grid_rect_ = {};
  RECT custom_rect_ = {};
  int hot_ = kNone;
  int selected_ = kNone;
  COLORREF chosen_ = 0;
  bool result_chosen_ = false;
  bool loop_done_ = false;
  COLORREF background_ = 0, border_ = 0, hot_fill_ = 0, hot_text_ = 0, text_ = 0, selected_fill_ = 0;
};

}  // namespace ui

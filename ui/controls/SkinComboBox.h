#pragma once
// A combo box that its parent paints over the skin (ITransparentChild): a
// text area with the selected item (or a coloured edit box for an editable
// combo box), a picture drop-down button, and a list that opens in a popup
// with its own modal loop (CDropListPopup). It keeps its items and their data
// itself and tells its parent CBN_SELCHANGE and CBN_EDITCHANGE as a combo box
// does. Its own window only validates WM_PAINT: without a painting parent
// nothing of it shows but its button and edit part.
#include <string>
#include <vector>

#include "platform/winlib/WindowImpl.h"
#include "ui/buttons/SkinButton.h"
#include "ui/skin/PngStrip.h"
#include "ui/skin/SkinPicture.h"
#include "ui/skin/TransparentChild.h"
#include "ui/text/ColorEdit.h"

namespace ui {

// Opens the list of the combo box it is posted to.
constexpr UINT UWM_SHOW_DROP_LIST = 0x8066;
constexpr UINT kDropListCtrlId = 11001;
constexpr UINT kComboButtonId = 11002;
constexpr UINT kComboEditId = 11003;

class CSkinComboBox : public platform::WindowImpl<CSkinComboBox>, public ITransparentChild {
 public:
  MSG_MAP_BEGIN(CSkinComboBox)
  ON_MESSAGE(WM_SIZE, OnSize)
  ON_MESSAGE(WM_ENABLE, OnEnable)
  ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
  ON_MESSAGE(UWM_SHOW_DROP_LIST, OnShowDropList)
  ON_MESSAGE(WM_COMMAND, OnCommand)
  ON_MESSAGE(WM_CTLCOLOREDIT, OnCtlColorEdit)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  ON_MESSAGE(WM_SETFOCUS, OnFocusChange)
  ON_MESSAGE(WM_KILLFOCUS, OnFocusChange)
  MSG_MAP_END()

  CSkinComboBox() = default;
  ~CSkinComboBox() override;

  // Replaces the dialog's combo box `id` by this control at its place, with
  // its texts (not their data): 0 when the window cannot be made, else 1.
  virtual int AttachToDialogItem(HWND dialog, int id);
  // Plain skin: a filled, framed box. `storedColor` is kept, not drawn.
  virtual void SetSkin(COLORREF textColor,
                       COLORREF storedColor,
                       COLORREF fillColor,
                       COLORREF frameColor,
                       UINT buttonPng,
                       const char* face,
                       int size);
  // Picture skin: the first frame of a background strip behind the text.
  virtual void SetPictureSkin(COLORREF textColor,
                              COLORREF storedColor,
                              UINT backgroundPng,
                              int frameCount,
                              UINT buttonPng,
                              const char* face,
                              int size);
  // -1 appends; an index past the last item gives -1.
  virtual int InsertString(int index, const std::string& text);
  // The first exact (case-sensitive) match after `start` (-1: from the
  // first item); -1 when none or `start` is out of range.
  virtual int FindStringExact(int start, const std::string& text) const;
  virtual void SetCurSel(int index, bool notify);
  virtual int GetCurSel() const { return selection_; }
  virtual void GetLBText(int index, std::string& text) const;
  virtual void ResetContent();
  // -1 when out of range, else the new count.
  virtual int DeleteString(int index);
  virtual int GetCount() const { return static_cast<int>(items_.size()); }
  // The edit part's text, or the selected item's (empty without one).
  virtual std::string GetText() const;
  // Opens the list and returns once it closed.
  virtual void ShowDropDown();

  int AddString(const std::string& text) { return AddString(text, 0); }
  int AddString(const std::string& text, intptr_t data);
  void SelectString(const std::string& text, bool notify);
  std::string GetLBText(int index) const;
  // -1 for an invalid index.
  int SetItemData(int index, intptr_t value);
  intptr_t GetItemData(int index) const;
  void SetDroppedWidth(int width, bool force);
  void SetDroppedHeight(int height, bool force);
  int GetDroppedWidth() const { return dropped_width_; }
  int GetDroppedHeight() const { return dropped_height_; }
  // Has the parent repaint the area under the combo box.
  void Refresh();

  void PaintOnParent(HDC backBuffer, HWND parent) override;
  bool IntersectsRect(const RECT& screenRect) override {
    return ChildIntersects(m_hWnd, screenRect);
  }

  bool IsEditable() const { return editable_; }
  HFONT Font() const { return font_; }
  COLORREF StoredColor() const { return stored_color_; }
  CSkinButton& Button() { return button_; }
  CColorEdit& Edit() { return edit_; }
  RECT TextArea() const { return text_area_; }

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEnable(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnShowDropList(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnCtlColorEdit(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnFocusChange(UINT, WPARAM, LPARAM, BOOL& handled);

  // Font and button common to both skins.
  void ApplySkin(COLORREF textColor,
                 COLORREF storedColor,
                 UINT buttonPng,
                 const char* face,
                 int size);
  // Button at the right edge (minus the skin's margin), text area up to it.
  // Puts the button at the right edge; the text area ends `gap` px before it.
  void PlaceButton(int gap = 0);
  void DrawBackgroundStrip(HDC dc, SIZE size);
  void PostToParent(WORD code);

  CColorEdit edit_;
  CSkinButton button_;
  RECT text_area_{};
  COLORREF text_color_ = 0;
  COLORREF stored_color_ = 0;
  COLORREF fill_color_ = 0xFFFFFF;
  COLORREF frame_color_ = 0;
  HFONT font_ = nullptr;
  int selection_ = -1;
  int dropped_width_ = 0;
  int dropped_height_ = 0;
  bool editable_ = false;
  UINT button_png_ = 0;
  CPngStrip background_;
  CCachedComposition composition_;
  std::vector<std::string> items_;
  std::vector<intptr_t> item_data_;
};

}  // namespace ui

#pragma once
// An edit control with its own text and background colours, font and an
// optional one-pixel frame; Ctrl+A selects the whole text. The colours come
// through the WM_CTLCOLOREDIT that the parent reflects back to the control;
// until SetColors is called the edit looks as the parent says.
#include "platform/LogFont.h"
#include "platform/winlib/WindowImpl.h"
#include "ui/text/EditColors.h"

namespace ui {

class CColorEdit : public platform::WindowImpl<CColorEdit> {
 public:
  MSG_MAP_BEGIN(CColorEdit)
  ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
  ON_MESSAGE(WM_CHAR, OnChar)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(OCM__BASE + WM_CTLCOLOREDIT, OnCtlColorEdit)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  DEFAULT_REFLECTION_HANDLER()
  MSG_MAP_END()

  CColorEdit();

  // Makes an "EDIT" child of `parent` and attaches to it; null on failure.
  HWND CreateChild(HWND parent, RECT rect, DWORD style, UINT id);

  // Stores the colours (the frame colour follows the background unless
  // SetFrameColor chose one) and makes the font (face, `size` pixels high)
  // and the background brush.
  void SetColors(COLORREF textColor, COLORREF backgroundColor, const char* face, int size);
  void SetFrameColor(COLORREF color);

  COLORREF TextColor() const { return colors_.Text(); }
  COLORREF BackgroundColor() const { return colors_.Background(); }
  COLORREF FrameColor() const { return frame_color_; }
  bool HasFrame() const { return frame_set_; }
  HFONT Font() const { return colors_.Font(); }

 private:
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnChar(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnPaint(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnCtlColorEdit(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);

  CEditColors colors_{0xFFFFFF, 0};
  COLORREF frame_color_ = 0;
  bool frame_set_ = false;
  bool select_all_done_ = false;
  LOGFONT logfont_;
};

}  // namespace ui

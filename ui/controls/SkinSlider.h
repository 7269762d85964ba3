#pragma once
// A trackbar of a dialog that paints itself: a background colour, a drawn
// sunken channel and a picture thumb. With click-to-position a press moves
// the thumb straight to the pointer and a drag follows it, each move telling
// the parent WM_HSCROLL TB_THUMBTRACK with the new position; without it the
// trackbar's own mouse handling (paging, thumb drag) stays. Keys and the
// wheel are always the trackbar's. A missing thumb picture gives a plain
// drawn thumb.
//
// Differences: the WM_HSCROLL of a click or drag carries the slider's window
// in lParam, not 0. A zero lParam means the parent's own horizontal scroll
// bar, so a parent with a scroll bar, or with several sliders, could not
// tell the moves apart; the trackbar's own notifications name it the same way.
#include "platform/winlib/WindowImpl.h"
#include "ui/skin/PngStrip.h"

namespace ui {

class CSkinSlider : public platform::WindowImpl<CSkinSlider> {
 public:
  MSG_MAP_BEGIN(CSkinSlider)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
  ON_MESSAGE(WM_KEYDOWN, OnKeyOrWheel)
  ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
  ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
  ON_MESSAGE(WM_LBUTTONUP, OnLButtonUp)
  ON_MESSAGE(WM_MOUSEWHEEL, OnKeyOrWheel)
  ON_MESSAGE(WM_CAPTURECHANGED, OnCaptureChanged)
  ON_MESSAGE(WM_SETFOCUS, OnFocusChange)
  ON_MESSAGE(WM_KILLFOCUS, OnFocusChange)
  MSG_MAP_END()

  explicit CSkinSlider(bool clickToPosition = false) : click_to_position_(clickToPosition) {}

  // Stores the colour and frame count, loads the thumb strip and the
  // channel picture (kept, not drawn) and makes the trackbar's thumb as long
  // as the thumb picture is wide. False when a picture cannot be loaded; the
  // slider then draws a plain thumb.
  bool SetSkin(COLORREF backgroundColor, UINT thumbPng, int frameCount, UINT channelPng);

  bool ClickToPosition() const { return click_to_position_; }
  bool Dragging() const { return dragging_; }
  int HalfThumbWidth() const { return half_thumb_width_; }
  // Where the thumb is drawn, in client coordinates.
  RECT ThumbRect() const;

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnFocusChange(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnKeyOrWheel(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL& handled);

  void Draw(HDC dc, const RECT& client) const;
  void MoveThumbToMouse(LPARAM lParam);
  int ThumbWidth() const;

  COLORREF background_ = 0;
  CPngStrip thumb_;
  CPngStrip channel_;
  int frame_count_ = 0;
  int half_thumb_width_ = 0;
  bool click_to_position_;
  bool dragging_ = false;
};

}  // namespace ui

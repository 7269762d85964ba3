#pragma once
// The flat scroll bar under the loop strip: a dark track with one light
// thumb, drawn over a control of the window that it subclasses. The owner
// sets range and position, which are stored as given; only the thumb is
// kept inside the bar. Clicks and drags go to the parent as WM_HSCROLL,
// lParam naming the bar:
//   kPressed (9)     the left button went down on the bar;
//   SB_THUMBTRACK    the position (high word) after a jump or a drag move;
//   kResting (11)    the button has been held for 100 ms without a change;
//   kMovingAgain (12) the position changed again after kResting;
//   kReleased (10)   the left button went up.
// The position travels in 16 bits, as every WM_HSCROLL position does.
//
// Differences: the resting state ends with the button, so a later drag does
// not start with kMovingAgain for a rest of an earlier one. The bar answers
// the hit test itself: the label it takes over would let the mouse through
// to the window underneath. A quick second click is a press like the first
// (the label's class takes double clicks), not lost.
#include "platform/window/ScrollBars.h"
#include "platform/winlib/WindowImpl.h"

// The geometry the thumb math needs; only the distance of minimum and
// maximum matters, as `range`.
struct LoopThumbGeometry {
  int clientLeft = 0;
  int clientWidth = 0;
  int thumbWidth = 0;
  int range = 0;
};

// The thumb's left edge kept inside the client: never past width less the
// thumb, never left of the client's left edge.
int ClampLoopThumb(int thumb, const LoopThumbGeometry& g);
// The position (0 .. range) of a thumb at `thumb`, after clamping it.
int LoopThumbToPosition(int thumb, const LoopThumbGeometry& g);
// The clamped thumb edge for a position, which may lie outside the range.
int LoopPositionToThumb(int position, const LoopThumbGeometry& g);

class CLoopScrollBar : public platform::WindowImpl<CLoopScrollBar> {
 public:
  MSG_MAP_BEGIN(CLoopScrollBar)
  ON_MESSAGE(WM_NCHITTEST, OnHitTest)
  ON_MESSAGE(WM_SIZE, OnSize)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(WM_TIMER, OnTimer)
  ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
  ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
  ON_MESSAGE(WM_LBUTTONDBLCLK, OnLButtonDown)
  ON_MESSAGE(WM_LBUTTONUP, OnLButtonUp)
  MSG_MAP_END()

  static constexpr WORD kPressed = 9;
  static constexpr WORD kReleased = 10;
  static constexpr WORD kResting = 11;
  static constexpr WORD kMovingAgain = 12;
  static constexpr UINT_PTR kHoverTimer = 3;
  static constexpr UINT kHoverMs = 50;
  static constexpr UINT_PTR kRestTimer = 4;
  static constexpr UINT kRestMs = 100;
  static constexpr int kThumbWidth = 70;
  static constexpr COLORREF kBackground = RGB(51, 51, 51);
  static constexpr COLORREF kTrackLine = RGB(0, 0, 0);
  static constexpr COLORREF kTrack = RGB(27, 27, 27);
  static constexpr COLORREF kThumb = RGB(75, 111, 177);
  // Track and thumb leave this much of the background above and below.
  static constexpr int kInset = 5;

  CLoopScrollBar() = default;

  // After subclassing: the parent becomes the window told, and the client
  // rectangle is read.
  void Init();
  // The position and the thumb stay as they are.
  void SetRange(int minimum, int maximum, bool redraw);
  void GetRange(int* minimum, int* maximum) const;
  // Stores the position unchecked and moves the thumb; the previous
  // position.
  int SetPos(int position, bool redraw);
  int GetPos() const { return position_; }

  int ThumbPos() const { return thumb_pos_; }
  // Where the thumb was last drawn; all -1 when none was (range 0).
  RECT ThumbRect() const { return thumb_rect_; }
  bool Hover() const { return hover_; }
  bool Grabbed() const { return grabbed_; }
  bool Dragging() const { return dragging_; }
  bool Resting() const { return resting_; }

 private:
  LRESULT OnHitTest(UINT, WPARAM, LPARAM, BOOL&) { return HTCLIENT; }
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&);

  LoopThumbGeometry Geometry() const;
  void ThumbToPos();
  void PosToThumb();
  // Into `dc`, or with null into a DC of the bar's own, released after.
  void Draw(HDC dc);
  void Notify(WORD code, int position = 0);
  bool InThumb(POINT point) const;

  HWND notify_ = nullptr;
  int thumb_pos_ = 0;
  int thumb_width_ = kThumbWidth;
  int grab_offset_ = 0;
  int position_ = 0;
  int minimum_ = 0;
  int maximum_ = 0;
  int range_ = 0;
  RECT thumb_rect_{-1, -1, -1, -1};
  RECT client_{-1, -1, -1, -1};
  bool hover_ = false;
  bool grabbed_ = false;
  bool dragging_ = false;
  bool resting_ = false;
};

#pragma once
// A push button of a dialog drawn from a PNG state strip (frames stacked
// vertically: normal, hover or focus, pressed, disabled; or normal and
// disabled; or one picture), with a tooltip, an optional hand cursor and an
// optional check state. Normally its parent paints it (ITransparentChild):
// a state change repaints the button's window, which drops the composed
// image and has the parent repaint the area under the button. Without a
// loadable picture the button is drawn as a plain flat button with its text.
//
// Differences: a frame count below 1 or above the strip's height is refused
// with a log line and the count before it kept, where storing it would give
// frames of no height or a division by zero.
#include <functional>
#include <string>

#include "platform/winlib/WindowImpl.h"
#include "ui/buttons/BitmapButtonBase.h"
#include "ui/skin/PngStrip.h"
#include "ui/skin/SkinPicture.h"
#include "ui/skin/TransparentChild.h"

namespace ui {

class CSkinButton : public CBitmapButtonBase, public IResettableTransparentChild {
 public:
  MSG_MAP_BEGIN(CSkinButton)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(WM_ENABLE, OnRefreshingMessage)
  ON_MESSAGE(WM_SETTEXT, OnRefreshingMessage)
  ON_MESSAGE(WM_SETCURSOR, OnSetCursor)
  ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  CHAIN_MSG_MAP(CBitmapButtonBase)
  MSG_MAP_END()

  // Options that owners set directly.
  bool m_handCursor = false;
  // The button paints its own window (DrawButton) instead of its parent.
  bool m_selfPaint = false;
  // When self-painting: the parent's background under the button instead of
  // the fill colour.
  bool m_copyParentBackground = false;
  // A click checks (set-only) or toggles the check state before it is
  // reported.
  bool m_checkMode = false;
  bool m_setOnlyCheck = false;
  // Refresh invalidates this window instead of the parent.
  HWND m_invalidateWindow = nullptr;
  // The window takes the size of one frame.
  bool m_autoSize = true;

  CSkinButton();
  ~CSkinButton() override;

  // Attaches to `button`, loads the hand cursor and sets up the tooltip.
  int Subclass(HWND button);
  // Subclass, then the strip: 0, or -1 when the picture cannot be loaded
  // (the button then paints plain).
  int SubclassWithPng(HWND button, UINT pngId, int frameCount);
  int SubclassWithImageFile(HWND button, const char* path, int frameCount);
  int SubclassWithImage(HWND button, const platform::Image& image, int frameCount);
  // Stores the frame count when the picture has a size; with auto-size the
  // window keeps its top-left corner and takes the size of one frame.
  void SetStateCount(int frameCount);

  void SetToolTip(const std::string& text);
  void SetToolTipText(const char* text);
  void SetToolTipFromResource(UINT stringId);
  void SetBackgroundColor(COLORREF color) { fill_color_ = color; }

  void SetCheck(bool checked);
  bool GetCheck() const { return checked_; }
  // Flips the check state; returns the new state.
  bool ToggleCheck(bool refresh);

  // Drops the composed image and has the button repainted: its own window
  // when self-painting, else the area under it in the invalidation window
  // (or the parent).
  void Refresh();

  void PaintOnParent(HDC backBuffer, HWND parent) override;
  bool IntersectsRect(const RECT& screenRect) override {
    return ChildIntersects(m_hWnd, screenRect);
  }
  void ResetBackground() override { composition_.Reset(); }

  // Paints the button's own window; only when self-painting.
  void DrawButton(HDC dc);
  void DoPaint(HDC dc) override { DrawButton(dc); }

  // The strip frame the current state shows.
  int ChooseFrame() const;
  int GetStateCount() const { return frame_count_; }
  int GetFrameHeight() const { return frame_height_; }
  bool HasPicture() const { return IsValidPicture(strip_); }
  const SkinPicture& Strip() const { return strip_; }
  bool HasCachedImage() const { return !composition_.Empty(); }
  COLORREF BackgroundColor() const { return fill_color_; }
  const std::string& ToolTip() const { return tooltip_text_; }

 protected:
  // Takes `picture` as the strip with `frameCount` frames: 0, or -1 when it
  // is not valid.
  int UseStrip(SkinPicture picture, int frameCount);
  // Draws the chosen frame centred in `size`, or the plain face without a
  // picture.
  virtual void DrawFace(HDC dc, SIZE size);
  // The plain face used when no picture could be loaded: a flat fill with an
  // edge and, when asked, the window text.
  void DrawPlainFace(HDC dc, SIZE size, COLORREF textColor, bool withText = true);
  void RelayMouseMove(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnBeforeClick() override;
  bool IsPressed() const { return (State() & kPressed) != 0; }
  // Mouse over in hover mode, focus otherwise.
  bool IsHot() const;
  // Draws `frame` of the strip into `dest` (stretched when the sizes differ).
  void DrawStripPart(HDC dc, int frame, const RECT& source, const RECT& dest);
  // Everything the composed image depends on besides the parent's
  // background: when it is unchanged, a repaint of the button's window needs
  // no new composition.
  struct Look {
    int frame = -1;
    bool enabled = false, checked = false, pressed = false;
    bool focus_ring = false, default_cue = false;
    SIZE size{};
    const platform::ScaledPicture* picture = nullptr;
    std::string text;
    bool operator==(const Look& other) const {
      return frame == other.frame && enabled == other.enabled && checked == other.checked &&
             pressed == other.pressed && focus_ring == other.focus_ring &&
             default_cue == other.default_cue && size.cx == other.size.cx &&
             size.cy == other.size.cy && picture == other.picture && text == other.text;
    }
  };
  Look CurrentLook() const;
  // The keyboard cues of `look` over a face drawn in `face`.
  static void DrawCues(HDC dc, const RECT& face, const Look& look);
  // Composes the image over the parent's back buffer in `dc` with `draw`,
  // noting the look it shows.
  void Compose(HDC dc, SIZE size, const std::function<void(HDC, SIZE)>& draw);

  CCachedComposition composition_;

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnRefreshingMessage(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  void ApplyToolTip();

  // Cuts the picture into the current number of frames.
  void CutStrip();

  SkinPicture strip_;
  CPngStrip frames_;  // strip_ cut into frame_count_ frames
  COLORREF fill_color_;
  int frame_count_ = 1;
  int frame_height_ = 0;
  bool checked_ = false;
  HCURSOR hand_cursor_ = nullptr;
  std::string tooltip_text_;
  bool tracking_leave_ = false;
  bool tooltip_needs_update_ = false;
  Look composed_look_;
};

}  // namespace ui

#pragma once
// Photos in the program's windows. CPictureCtrl loads an image file, fits it
// into its area (never above 1024 pixels either way, never above its loaded
// size), caches the scaled bitmap, shows a placeholder or a message instead
// of a picture, draws an optional frame and overlay, and prints the photo.
// It paints itself or, as a transparent child, is painted by its parent.
// CPictureLinkCtrl adds a click-through address: one click on the picture
// opens it once the double-click time has passed, a double click tells the
// parent (WM_COMMAND code 21) and never opens it.
//
// A file that cannot be decoded leaves the control without a picture: the
// placeholder (or the background) shows.
//
// Differences: LoadImageFile reads the format from the file's content, so an
// unrecognised extension, no extension (the cache files) or a type that
// differs from the content still shows the photo; the type given or named
// by the extension is only tried first.
#include <string>

#include "platform/gdi/PictureResource.h"
#include "platform/imaging/Image.h"
#include "platform/winlib/WindowImpl.h"
#include "ui/controls/ControlToolTip.h"
#include "ui/skin/TransparentChild.h"

namespace ui {

// Notification codes of a picture link control (WM_COMMAND to the parent).
constexpr WORD kPictureClickedInMessageMode = 20;
constexpr WORD kPictureDoubleClicked = 21;
// The largest side a picture is loaded and shown at.
constexpr int kPictureSideLimit = 1024;

class CPictureCtrl : public platform::WindowImpl<CPictureCtrl>, public IResettableTransparentChild {
 public:
  MSG_MAP_BEGIN(CPictureCtrl)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(WM_SIZE, OnSize)
  ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
  MSG_MAP_END()

  CPictureCtrl();
  ~CPictureCtrl() override;

  // Loads `path`, the format found from the content; `type` (-1: the one
  // the extension names, 0: none) is only tried first. An empty path is
  // ignored.
  virtual void LoadImageFile(const char* path, int type, bool redraw, bool showOverlay);
  virtual void Clear(bool redraw);
  virtual void Redraw();
  virtual void DropCachedBitmap();
  // Draws into `dc`: on a printer page when `printing`, else into `rect`
  // (or the client rectangle) shrunk by 2 on every side.
  virtual void Draw(HDC dc, bool printing, const RECT* rect);

  void PaintOnParent(HDC backBuffer, HWND parent) override;
  bool IntersectsRect(const RECT& screenRect) override { return ChildIntersects(m_hWnd, screenRect); }
  void ResetBackground() override {}

  void RotateBy(int degrees, bool redraw);
  void RotateLeft(bool redraw);
  void RotateRight(bool redraw);
  void SetShowPlaceholder(bool show) { show_placeholder_ = show; }
  void SetBackgroundColor(COLORREF color) { background_ = color; }
  void SetFrameColor(COLORREF color) { frame_color_ = color; }
  void SetOverlayImage(const platform::Image& image) { overlay_ = image; }
  void SetMessageMode(bool on);
  void SetMessageText(const std::string& text) { message_ = text; }
  void SetAltPlaceholderText(const std::string& text) { alt_placeholder_ = text; }
  int GetImageWidth() const { return static_cast<int>(image_.GetWidth()); }
  int GetImageHeight() const { return static_cast<int>(image_.GetHeight()); }
  int GetImageType() const { return image_.GetType(); }
  bool HasImage() const { return image_.IsValid(); }
  bool SaveImageFile(const char* path, int type) const;
  // Decodes the PNG resource `id` at the display's scale into the third
  // picture, which the owner draws where it needs it; false (and no third
  // picture) when there is no such PNG.
  bool LoadPngResource(UINT id);
  const platform::ScaledPicture& ThirdImage() const { return third_; }
  // Prints the photo on one page; true when printed (or the job could not
  // start), false when the user cancelled.
  bool PrintPhoto(const char* documentName);

  // Where the picture was last drawn, and the area that was computed for.
  RECT Destination() const { return destination_; }
  RECT LayoutRect() const { return layout_; }
  float LoadScale() const { return load_scale_; }
  int RotationAngle() const { return rotation_; }
  const std::string& PlaceholderText() const { return placeholder_; }
  bool HasCachedBitmap() const { return cached_ != nullptr; }

  // Plain options that owners set directly.
  bool m_selfPaint = true;
  bool m_drawFrame = false;
  bool m_fixedHeightMode = false;
  bool m_alignTop = false;
  bool m_limitTo1024 = true;

 protected:
  // The destination in the control's own client coordinates.
  RECT ImageRectInClient() const;
  bool CursorOnImage() const;
  bool message_mode_ = false;

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  void ComputeDestination();
  void DrawOnPage(HDC dc);
  void DrawText(HDC dc, const std::string& text, HFONT font, RECT box, UINT flags);

  platform::Image image_, overlay_;
  platform::ScaledPicture third_;
  std::string path_;
  COLORREF background_ = 0;
  std::string placeholder_;
  COLORREF frame_color_ = 0;
  std::string alt_placeholder_;
  std::string message_;
  HFONT small_font_ = nullptr, large_font_ = nullptr, heading_font_ = nullptr;
  HBITMAP cached_ = nullptr;
  RECT destination_{};
  RECT layout_{};
  float zoom_ = 1.0f;
  float load_scale_ = 1.0f;
  int fixed_height_ = 0;
  int rotation_ = 0;
  bool show_placeholder_ = false;
  bool show_overlay_ = false;
};

class CPictureLinkCtrl : public CPictureCtrl {
 public:
  MSG_MAP_BEGIN(CPictureLinkCtrl)
  ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
  ON_MESSAGE(WM_TIMER, OnTimer)
  ON_MESSAGE(WM_LBUTTONDBLCLK, OnLButtonDoubleClick)
  ON_MESSAGE(WM_SETCURSOR, OnSetCursor)
  ON_MESSAGE(WM_MOUSEMOVE, OnRelay)
  ON_MESSAGE(WM_LBUTTONUP, OnRelay)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  CHAIN_MSG_MAP(CPictureCtrl)
  MSG_MAP_END()

  ~CPictureLinkCtrl() override;
  // Attaches to a static control (only): a tooltip over it, the hand cursor, and
  // SS_NOTIFY so that it gets the mouse.
  BOOL SubclassWindow(HWND hwnd);
  void SetUrl(const std::string& url) { url_ = url; }
  void SetTooltip(const std::string& text) { tooltip_.SetText(text); }
  const std::string& Url() const { return url_; }

 private:
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDoubleClick(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRelay(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  void Notify(WORD code);

  std::string url_;
  HCURSOR hand_ = nullptr;
  CControlToolTip tooltip_;
  bool armed_ = true;
  UINT_PTR timer_ = 0;
};

}  // namespace ui

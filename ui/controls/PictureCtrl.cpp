/*
 * Turns a decoded image into pixels in two stages. Draw places the picture again only when its
 * area differs from layout_, then copies a scaled bitmap that it keeps until something drops it.
 * Code that changes image_ therefore has to empty layout_ and drop the bitmap, as loading,
 * clearing and turning do. OnPaint and PaintOnParent both end in Draw when there is a picture,
 * while printing bypasses layout and bitmap. The link control adds a click state, armed_ and a
 * timer, that delays opening the address until a double click can be ruled out.
 */
#include "ui/controls/PictureCtrl.h"

#include <algorithm>
#include <cstring>

#include "foundation/ImageFiles.h"
#include "foundation/Links.h"
#include "foundation/WindowGeometry.h"
#include "platform/commdlg/PrintDialog.h"
#include "platform/controls/CommonControls.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/gdi/PictureResource.h"
#include "platform/resources/Resources.h"
#include "platform/window/Input.h"
#include "platform/winlib/PaintScopes.h"
#include "ui/controls/MouseResizing.h"
#include "ui/skin/MemDC.h"

namespace ui {

namespace {

// Draw takes this off each side and ImageRectInClient adds it back, so hit tests are right only
// while both use the same value.
constexpr int kMargin = 2;
// Printed photos go into a 6 x 4 inch area that starts 100 pixels in.
constexpr int kPageOffset = 100;
// The imaging kit keeps no resolution of its own: pictures count as 96 dpi.
constexpr int kImageDpi = 96;

// Zero keeps the size and weight of the stock GUI font and swaps the face; any other value is a
// character height, which GDI expects as a negative number. The caller owns the font.
HFONT ArialFont(int pixels) {
  LOGFONT font{};
  if (pixels == 0) {
    GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  } else {
    font.lfHeight = -pixels;
  }
  // strncpy pads with zeros, so nothing of a longer stock face name remains behind "Arial".
  std::strncpy(font.lfFaceName, "Arial", LF_FACESIZE - 1);
  return CreateFontIndirect(&font);
}

RECT Shrunk(RECT rect, int dx, int dy) {
  InflateRect(&rect, -dx, -dy);
  return rect;
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// A copy of `image` over white, without alpha: the page under the photo.
platform::Image OverWhite(const platform::Image& image) {
  platform::Image flat = image;
  if (flat.GetBpp() == 32) {
    for (uint32_t y = 0; y < flat.GetHeight(); ++y) {
      uint8_t* p = flat.GetRow(y);
      for (uint32_t x = 0; x < flat.GetWidth(); ++x, p += 4) {
        // The colours are taken as not premultiplied: a channel of 0 with alpha 128 becomes 255 *
        // 127 / 255 = 127, and alpha 0 gives plain white. Alpha is set to 255 only after all three
        // channels have used it.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * p[3] + 255 * (255 - p[3])) / 255);
        p[3] = 255;
      }
    }
  }
  return flat;
}

uintptr_t PrintHook(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) CenterWindowOnMonitor(dialog);
  // Zero leaves the message to the dialog's own handling; the hook only moves the window.
  return 0;
}

}  // namespace

CPictureCtrl::CPictureCtrl()
    : small_font_(ArialFont(0)), large_font_(ArialFont(18)), heading_font_(ArialFont(18)) {
  placeholder_ = platform::LoadString(160);
  if (placeholder_.empty()) placeholder_ = "Searching for Image. Please wait...";
}

CPictureCtrl::~CPictureCtrl() {
  // Called from a destructor, this reaches the version of this class even if a derived class
  // overrides it.
  DropCachedBitmap();
  for (HFONT font : {small_font_, large_font_, heading_font_}) {
    if (font) DeleteObject(font);
  }
}

void CPictureCtrl::LoadImageFile(const char* path, int type, bool redraw, bool showOverlay) {
  if (!path || !*path) return;
  message_mode_ = false;
  rotation_ = 0;
  // Clear empties path_, so the new path may be stored only after it. It need not redraw, as the
  // end of this method does.
  Clear(false);
  show_overlay_ = showOverlay;
  path_ = path;
  // The type (or the extension's) is only tried first: the content decides,
  // as cache files have no extension and a file may be named wrongly.
  if (type == -1) type = ImageTypeFromExtension(path);
  // This is only a factor for ComputeDestination: 2048 x 1536 gives 0.5 and counts as 1024 x 768
  // on screen. image_ keeps all its pixels, which printing and saving use.
  load_scale_ = 1.0f;
  if (image_.Load(path, type)) {
    const float w = static_cast<float>(image_.GetWidth()), h = static_cast<float>(image_.GetHeight());
    if (m_limitTo1024) {
      if (w > h && w > kPictureSideLimit) load_scale_ = kPictureSideLimit / w;
      if (w <= h && h > kPictureSideLimit) load_scale_ = kPictureSideLimit / h;
    }
  } else {
    image_ = platform::Image();
  }
  if (redraw) Redraw();
}

bool CPictureCtrl::LoadPngResource(UINT id) {
  std::string error;
  if (!platform::LoadPictureResource("PNG", id, platform::DisplayScale(), &third_, &error)) {
    third_ = platform::ScaledPicture();
    return false;
  }
  return true;
}

void CPictureCtrl::Clear(bool redraw) {
  // An empty layout makes the next Draw work out the destination again, even if the control has
  // not moved. destination_ itself keeps its old value until then.
  layout_ = RECT{};
  DropCachedBitmap();
  image_ = platform::Image();
  rotation_ = 0;
  if (redraw) Redraw();
  path_.clear();
}

void CPictureCtrl::Redraw() {
  if (!m_hWnd) return;
  if (m_selfPaint) {
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    return;
  }
  // A parent-painted control shows what the parent draws, so the parent's area under it has to be
  // invalidated.
  HWND parent = ::GetParent(m_hWnd);
  RECT area = RectInParent(parent, m_hWnd);
  ::InvalidateRect(parent, &area, FALSE);
}

void CPictureCtrl::DropCachedBitmap() {
  if (cached_) DeleteObject(cached_);
  cached_ = nullptr;
}

void CPictureCtrl::SetMessageMode(bool on) {
  message_mode_ = on;
  Redraw();
}

// Fits the picture into layout_ without enlarging it. A picture counted as 1024 x 768 in a 400 x
// 400 box is wider in shape than the box, so the width decides: zoom 400 / 1024, shown 400 x 300,
// with 50 pixels above it unless m_alignTop is set.
void CPictureCtrl::ComputeDestination() {
  const RECT box = layout_;
  const int w = static_cast<int>(image_.GetWidth() * load_scale_);
  const int h = static_cast<int>(image_.GetHeight() * load_scale_);
  // Centring uses the full width and fitting the capped one: in a box 1200 wide, a picture 1024
  // wide starts 88 pixels in.
  const int boxWidthUncapped = Width(box);
  const int boxWidth = std::min(boxWidthUncapped, kPictureSideLimit);
  int boxHeight;
  // Fixed height mode reuses the height stored by the last layout made without it, so a change in
  // the control's height does not rescale the picture. It needs one such layout first.
  if (m_fixedHeightMode) {
    boxHeight = fixed_height_;
  } else {
    boxHeight = std::min(Height(box), kPictureSideLimit);
    fixed_height_ = boxHeight;
  }
  zoom_ = 1.0f;
  // The tests for zero also protect the divisions below.
  if ((w > boxWidth || h > boxHeight) && w > 0 && h > 0 && boxHeight > 0) {
    zoom_ = static_cast<float>(w) / h >= static_cast<float>(boxWidth) / boxHeight
                ? static_cast<float>(boxWidth) / w
                : static_cast<float>(boxHeight) / h;
  }
  const int shownWidth = static_cast<int>(w * zoom_), shownHeight = static_cast<int>(h * zoom_);
  const int left = box.left + (boxWidthUncapped - shownWidth) / 2;
  const int top = m_alignTop ? box.top : box.top + (boxHeight - shownHeight) / 2;
  destination_ = RECT{left, top, left + shownWidth, top + shownHeight};
}

void CPictureCtrl::DrawOnPage(HDC dc) {
  const int dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  // Right and bottom count from the page origin: at 300 dpi the area is 1700 x 1100 dots. A 96 x
  // 96 picture is one inch, or 300 x 300 dots, and lands at 800, 500.
  const RECT area{kPageOffset, kPageOffset, 6 * dpiX, 4 * dpiY};
  const double width = static_cast<double>(image_.GetWidth()) * dpiX / kImageDpi;
  const double height = static_cast<double>(image_.GetHeight()) * dpiY / kImageDpi;
  double zoom = 1.0;
  if (width > Width(area) || height > Height(area)) {
    zoom = std::min(Width(area) / width, Height(area) / height);
  }
  const int shownWidth = static_cast<int>(width * zoom), shownHeight = static_cast<int>(height * zoom);
  const int left = area.left + (Width(area) - shownWidth) / 2;
  const int top = area.top + (Height(area) - shownHeight) / 2;
  const RECT dest{left, top, left + shownWidth, top + shownHeight};
  platform::StretchImage(dc, OverWhite(image_), dest);
  platform::StretchImage(dc, image_, dest);
}

void CPictureCtrl::Draw(HDC dc, bool printing, const RECT* rect) {
  if (!image_.IsValid()) return;
  if (printing) return DrawOnPage(dc);
  RECT area;
  if (rect) {
    area = *rect;
  } else {
    ::GetClientRect(m_hWnd, &area);
  }
  area = Shrunk(area, kMargin, kMargin);
  if (!EqualRect(&area, &layout_)) {
    const RECT before = destination_;
    layout_ = area;
    ComputeDestination();
    // A mere move changes the destination but not its size, so the scaled bitmap can stay.
    if (Width(before) != Width(destination_) || Height(before) != Height(destination_)) DropCachedBitmap();
  }
  // Truncation can bring a side to 0: a 1000 x 5 picture in a box 100 wide would be half a pixel
  // high.
  if (Width(destination_) <= 0 || Height(destination_) <= 0) return;
  if (!cached_) {
    // At the display's scale, so the photo is sharp on a display of 2.
    const int scale = platform::DisplayScale() == 2 ? 2 : 1;
    // Scaling works on a copy, so a later, larger size starts again from the full picture.
    platform::Image scaled = image_;
    scaled.Resample(static_cast<uint32_t>(Width(destination_) * scale),
                    static_cast<uint32_t>(Height(destination_) * scale),
                    IsResizingWithMouse() ? platform::ResampleFilter::kNearest
                                          : platform::ResampleFilter::kBilinear);
    scaled.ConvertTo32();
    // BitBlt copies without blending, so transparency has to be resolved against white before the
    // bitmap is made.
    cached_ = platform::BitmapFromImage(OverWhite(scaled), scale);
  }
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, cached_);
  BitBlt(dc, destination_.left, destination_.top, Width(destination_), Height(destination_), memory, 0, 0,
         SRCCOPY);
  // The bitmap must leave the memory context, since DeleteObject fails on one that is still
  // selected.
  SelectObject(memory, old);
  DeleteDC(memory);
  // The overlay is drawn on every call and is not part of the cached bitmap, so changing it does
  // not require dropping that bitmap.
  if (show_overlay_ && overlay_.IsValid()) {
    platform::DrawImage(dc, overlay_, destination_.left - 1, destination_.top - 1);
  }
  if (m_drawFrame && !IsRectEmpty(&destination_)) {
    HBRUSH frame = CreateSolidBrush(frame_color_);
    // Two frames of one pixel lie just outside the picture and fill kMargin exactly, so they stay
    // inside the control when the picture takes up the whole area.
    for (int outside : {1, 2}) {
      RECT r = destination_;
      InflateRect(&r, outside, outside);
      FrameRect(dc, &r, frame);
    }
    DeleteObject(frame);
  }
}

// Only the font is put back; the text colour and background mode stay changed in `dc`.
void CPictureCtrl::DrawText(HDC dc, const std::string& text, HFONT font, RECT box, UINT flags) {
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  ::DrawText(dc, text.c_str(), -1, &box, flags);
  SelectObject(dc, old);
}

LRESULT CPictureCtrl::OnPaint(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Without self-painting the message goes on to the default handling, and the picture comes from
  // PaintOnParent.
  if (!m_selfPaint) {
    handled = FALSE;
    return 0;
  }
  platform::PaintScope paint(m_hWnd);
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  CMemDC buffer(paint, &client);
  HBRUSH fill = CreateSolidBrush(background_);
  FillRect(buffer, &client, fill);
  DeleteObject(fill);
  // Message mode and message_ play no part in this route; only PaintOnParent shows them.
  if (image_.IsValid() || !show_placeholder_) {
    Draw(buffer, false, nullptr);
  } else {
    RECT lower = client;
    lower.top = client.top + Height(client) / 2;
    DrawText(buffer, alt_placeholder_.empty() ? placeholder_ : alt_placeholder_, small_font_, lower,
             DT_CENTER | DT_WORDBREAK);
  }
  return 0;
}

void CPictureCtrl::PaintOnParent(HDC backBuffer, HWND parent) {
  if (!m_hWnd || !::IsWindowVisible(m_hWnd)) return;
  const RECT rect = RectInParent(parent, m_hWnd);
  HBRUSH fill = CreateSolidBrush(background_);
  FillRect(backBuffer, &rect, fill);
  DeleteObject(fill);
  if (message_mode_) {
    if (!message_.empty()) {
      // The message box has a fixed size and is centred: in a control 600 wide it starts 60 pixels
      // in.
      const int left = rect.left + (Width(rect) - 480) / 2, top = rect.top + (Height(rect) - 170) / 2;
      DrawText(backBuffer, message_, heading_font_, RECT{left, top, left + 480, top + 170},
               DT_CENTER | DT_WORDBREAK);
    }
    return;
  }
  if (image_.IsValid() || !show_placeholder_) {
    Draw(backBuffer, false, &rect);
    return;
  }
  const RECT text = Shrunk(rect, 20, 0);
  const int middle = rect.top + Height(rect) / 2;
  if (!message_.empty()) {
    // The measuring call changes its rectangle, so it gets a copy and only the height is used. The
    // font must be the one used for drawing, or the lines would wrap differently.
    RECT measured = text;
    HGDIOBJ old = SelectObject(backBuffer, large_font_);
    ::DrawText(backBuffer, message_.c_str(), -1, &measured, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
    SelectObject(backBuffer, old);
    const int height = Height(measured);
    RECT box = text;
    // With the middle at 200 and a text 40 high, a message alone takes 180 to 220. If the
    // alternative text follows from 200 down, the message takes 150 to 190, leaving a gap of 10.
    box.top = alt_placeholder_.empty() ? middle - height / 2 : middle - 10 - height;
    box.bottom = box.top + height;
    DrawText(backBuffer, message_, large_font_, box, DT_CENTER | DT_WORDBREAK);
    // The standard placeholder does not appear together with a message; only the alternative one
    // does.
    if (alt_placeholder_.empty()) return;
  }
  RECT below = text;
  below.top = middle;
  DrawText(backBuffer, alt_placeholder_.empty() ? placeholder_ : alt_placeholder_, small_font_, below,
           DT_CENTER | DT_WORDBREAK);
}

LRESULT CPictureCtrl::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  DropCachedBitmap();
  if (m_selfPaint) ::InvalidateRect(m_hWnd, nullptr, FALSE);
  handled = FALSE;
  return 0;
}

// Turns the stored picture itself, so repeated calls add up, while rotation_ holds the angle of
// the latest call.
void CPictureCtrl::RotateBy(int degrees, bool redraw) {
  if (!image_.IsValid()) return;
  image_.Rotate(degrees, platform::ImageColor::Rgb(GetRValue(background_), GetGValue(background_),
                                                   GetBValue(background_)));
  DropCachedBitmap();
  layout_ = RECT{};
  if (redraw) Redraw();
  rotation_ = degrees;
}

void CPictureCtrl::RotateLeft(bool redraw) {
  DropCachedBitmap();
  // A quarter turn swaps width and height, so the old destination no longer fits although the area
  // is the same. load_scale_ remains valid because it depends on the longer side.
  layout_ = RECT{};
  image_.RotateQuarterTurns(-1);
  if (redraw) Redraw();
}

void CPictureCtrl::RotateRight(bool redraw) {
  DropCachedBitmap();
  layout_ = RECT{};
  image_.RotateQuarterTurns(1);
  if (redraw) Redraw();
}

// Writes the picture as it is now, turns included, at its full size and not as scaled for the
// screen.
bool CPictureCtrl::SaveImageFile(const char* path, int type) const {
  return image_.IsValid() && path && image_.Save(path, type);
}

bool CPictureCtrl::PrintPhoto(const char* documentName) {
  PRINTDLG pd;
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = GetActiveWindow();
  pd.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION | PD_ENABLEPRINTHOOK | PD_ENABLESETUPHOOK;
  pd.nCopies = 1;
  pd.nFromPage = pd.nToPage = pd.nMinPage = pd.nMaxPage = 1;
  pd.lpfnPrintHook = PrintHook;
  pd.lpfnSetupHook = PrintHook;
  // PD_RETURNDC hands over a printer context that this method owns and deletes at the end.
  if (!PrintDlg(&pd) || !pd.hDC) return false;
  std::string name = documentName ? documentName : "";
  if (name.size() >= 260) name.resize(259);
  DOCINFO info;
  info.cbSize = 20;
  info.lpszDocName = name.c_str();
  // Once StartDoc succeeds, the job has to end in EndDoc or AbortDoc, so a failure of either page
  // call aborts it. If StartDoc fails there is no job to end.
  if (StartDoc(pd.hDC, &info) > 0) {
    if (StartPage(pd.hDC) > 0) {
      Draw(pd.hDC, true, nullptr);
      if (EndPage(pd.hDC) > 0) {
        EndDoc(pd.hDC);
      } else {
        AbortDoc(pd.hDC);
      }
    } else {
      AbortDoc(pd.hDC);
    }
  }
  DeleteDC(pd.hDC);
  return true;
}

RECT CPictureCtrl::ImageRectInClient() const {
  // The destination is in the coordinates the picture was drawn in (the
  // parent's for a parent-painted control); the layout area starts 2 pixels
  // into the control either way.
  RECT r = destination_;
  // For a control at 300, 200 in its parent, layout_.left is 302; a picture drawn at 350 then
  // starts at 350 + 2 - 302 = 50 in the client area.
  OffsetRect(&r, kMargin - layout_.left, kMargin - layout_.top);
  return r;
}

bool CPictureCtrl::CursorOnImage() const {
  POINT point;
  GetCursorPos(&point);
  ::ScreenToClient(m_hWnd, &point);
  RECT r = ImageRectInClient();
  // Clear leaves destination_ as it was, so the rectangle alone does not prove that a picture is
  // there.
  return image_.IsValid() && PtInRect(&r, point);
}

// ---- CPictureLinkCtrl ----

CPictureLinkCtrl::~CPictureLinkCtrl() {
  if (hand_) DestroyCursor(hand_);
}

BOOL CPictureLinkCtrl::SubclassWindow(HWND hwnd) {
  if (!CPictureCtrl::SubclassWindow(hwnd)) return FALSE;
  tooltip_.Create(hwnd);
  // The copy belongs to this control, so the destructor can destroy it.
  hand_ = CopyIcon(LoadHandCursor());
  // A static control gets the mouse only with SS_NOTIFY.
  ::SetWindowLongPtr(hwnd, GWL_STYLE, ::GetWindowLongPtr(hwnd, GWL_STYLE) | SS_NOTIFY);
  return TRUE;
}

void CPictureLinkCtrl::Notify(WORD code) {
  ::SendMessage(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(m_hWnd), code),
              reinterpret_cast<LPARAM>(m_hWnd));
}

LRESULT CPictureLinkCtrl::OnLButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  tooltip_.Relay(m_hWnd, message, wParam, lParam);
  ::SendMessage(::GetParent(m_hWnd), message, wParam, lParam);
  if (message_mode_) {
    Notify(kPictureClickedInMessageMode);
  } else if (armed_) {
    armed_ = false;
    timer_ = ::SetTimer(m_hWnd, 1, GetDoubleClickTime(), nullptr);
  }
  return 0;
}

LRESULT CPictureLinkCtrl::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != 1) {
    handled = FALSE;
    return 0;
  }
  armed_ = true;
  ::KillTimer(m_hWnd, 1);
  timer_ = 0;
  // The cursor is tested now, not at the press: leaving the picture during the wait means nothing
  // opens.
  if (CursorOnImage() && !url_.empty()) {
    OpenUrl(m_hWnd, "Open", url_.c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED, PartnerCode::kOmit);
  }
  return 0;
}

LRESULT CPictureLinkCtrl::OnLButtonDoubleClick(UINT, WPARAM, LPARAM, BOOL&) {
  ::KillTimer(m_hWnd, 1);
  timer_ = 0;
  armed_ = true;
  if (CursorOnImage()) Notify(kPictureDoubleClicked);
  return 0;
}

LRESULT CPictureLinkCtrl::OnSetCursor(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (CursorOnImage() && !url_.empty() && hand_) {
    SetCursor(hand_);
    // TRUE ends the handling; otherwise the default would set its own cursor over the hand.
    return TRUE;
  }
  handled = FALSE;
  return 0;
}

LRESULT CPictureLinkCtrl::OnRelay(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  tooltip_.Relay(m_hWnd, message, wParam, lParam);
  // The tooltip only watches these messages, so they continue to the normal handling.
  handled = FALSE;
  return 0;
}

LRESULT CPictureLinkCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  tooltip_.Destroy();
  handled = FALSE;
  return 0;
}

}  // namespace ui

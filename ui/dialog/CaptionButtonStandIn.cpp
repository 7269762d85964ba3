/*
 * Holds skin pictures and runs a button drawn from a vertical strip of equal frames. Mouse,
 * capture and enable messages change the button's state, Refresh asks for a new picture, and Frame
 * picks the part of the strip that DrawFace draws. Drawing takes one of two routes: the button
 * paints its own window when m_selfPainting is set, and otherwise the parent calls PaintOnParent
 * with its back buffer.
 */
#include "ui/dialog/CaptionButtonStandIn.h"

#include "platform/imaging/ImageDraw.h"
#include "ui/dialog/SkinPicture.h"

namespace ui {

// Returns the number of pictures after adding, so the first one gives 1 although At finds it under
// index 0. A failed load returns -1 and leaves the set unchanged.
int CSkinImageSet::AddPng(UINT id) {
  auto picture = std::make_shared<platform::Image>();
  if (!LoadSkinPng(id, picture.get(), "image set")) return -1;
  images_.push_back(std::move(picture));
  return static_cast<int>(images_.size());
}

// The set keeps ownership of the picture; callers get null for a bad index or an invalid image.
const platform::Image* CSkinImageSet::At(int index) const {
  if (index < 0 || index >= static_cast<int>(images_.size())) return nullptr;
  const platform::Image* picture = images_[static_cast<size_t>(index)].get();
  return picture->IsValid() ? picture : nullptr;
}

int CSkinImageSet::Draw(HDC dc, int index, int x, int y) const {
  const platform::Image* picture = At(index);
  return picture && platform::DrawImage(dc, *picture, x, y) ? 1 : 0;
}

SIZE CSkinImageSet::GetImageSize(int index) const {
  const platform::Image* picture = At(index);
  if (!picture) return SIZE{0, 0};
  return SIZE{static_cast<LONG>(picture->GetWidth()), static_cast<LONG>(picture->GetHeight())};
}

// An object that already has a window keeps it, so a further call only loads another strip and
// resizes. Returns 0 on success and -1 on failure.
int CSkinButton::SubclassWithPng(HWND button, UINT id, int frames) {
  if (!::IsWindow(button)) return -1;
  if (!m_hWnd && !SubclassWindow(button)) return -1;
  if (!LoadSkinPng(id, &strip_, "skin button")) return -1;
  // At least one frame, because the strip's height is divided by this count. A strip 80 px high
  // with 4 frames makes the button 20 px high.
  frames_ = frames > 0 ? frames : 1;
  int frameHeight = static_cast<int>(strip_.GetHeight()) / frames_;
  RECT rect = RectInParent(::GetParent(m_hWnd), m_hWnd);
  SetWindowPos(nullptr, rect.left, rect.top, static_cast<int>(strip_.GetWidth()), frameHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

// In a four-frame strip the order is normal, hover, pressed, disabled, and pressed wins over
// hover. With two frames the second means disabled, and a single frame serves every state.
int CSkinButton::Frame() const {
  if (frames_ < 3) return frames_ == 2 && !::IsWindowEnabled(m_hWnd) ? 1 : 0;
  if (pressed_) return 2;
  if (hover_) return 1;
  return ::IsWindowEnabled(m_hWnd) ? 0 : 3;
}

void CSkinButton::DrawFace(HDC dc, SIZE size) {
  if (!strip_.IsValid()) {
    RECT face{0, 0, size.cx, size.cy};
    ::FrameRect(dc, &face, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    return;
  }
  int frameHeight = static_cast<int>(strip_.GetHeight()) / frames_;
  // The whole strip is drawn each time, and the clip cuts off what falls outside the button.
  HRGN clip = ::CreateRectRgn(0, 0, size.cx, size.cy);
  ::SelectClipRgn(dc, clip);
  int x = (size.cx - static_cast<int>(strip_.GetWidth())) / 2;
  // Shifts the strip up until the wanted frame is in view: with 20 px frames and a 20 px button,
  // hover gives y = -20.
  int y = (size.cy - frameHeight) / 2 - Frame() * frameHeight;
  platform::DrawImage(dc, strip_, x, y);
  ::SelectClipRgn(dc, nullptr);
  ::DeleteObject(clip);
}

void CSkinButton::PaintOnParent(HDC backBuffer, HWND parent) {
  composition_.PaintOnParent(m_hWnd, backBuffer, parent,
                             [this](HDC dc, SIZE size) { DrawFace(dc, size); });
}

void CSkinButton::Refresh() {
  if (m_selfPainting) {
    composition_.Reset();
    Invalidate();
  } else {
    composition_.Refresh(m_hWnd);
  }
}

LRESULT CSkinButton::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  // Runs even when the parent does the drawing, because without BeginPaint the window would stay
  // invalid and WM_PAINT would keep coming.
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  if (m_selfPainting) {
    RECT client;
    GetClientRect(&client);
    SIZE size{client.right, client.bottom};
    if (m_copyParentBackground) {
      CopyParentBackground(GetParent(), m_hWnd, dc);
    } else {
      ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
    }
    DrawFace(dc, size);
  }
  ::EndPaint(m_hWnd, &paint);
  return 0;
}

LRESULT CSkinButton::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
  // While the button is held, the pressed look follows the pointer in and out of it, and hover is
  // left alone.
  if (::GetCapture() == m_hWnd) {
    RECT client;
    GetClientRect(&client);
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    bool inside = ::PtInRect(&client, point);
    if (inside != pressed_) {
      pressed_ = inside;
      Refresh();
    }
    return 0;
  }
  if (!hover_) {
    hover_ = true;
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    // A leave request works only once, so it is made again on the first move after hover_ was
    // cleared.
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = m_hWnd;
    ::TrackMouseEvent(&track);
    Refresh();
  }
  return 0;
}

LRESULT CSkinButton::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
  hover_ = false;
  Refresh();
  return 0;
}

LRESULT CSkinButton::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&) {
  ::SetCapture(m_hWnd);
  pressed_ = true;
  Refresh();
  return 0;
}

LRESULT CSkinButton::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&) {
  if (::GetCapture() != m_hWnd) return 0;
  // Saved before the state is cleared; it is false when the pointer was dragged off, which cancels
  // the click.
  bool click = pressed_;
  pressed_ = false;
  ::ReleaseCapture();
  Refresh();
  // Sent last because SendMessage runs the parent's handler at once, and by then the capture and
  // the state are settled.
  if (click)
    ::SendMessage(GetParent(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED),
                  reinterpret_cast<LPARAM>(m_hWnd));
  return 0;
}

LRESULT CSkinButton::OnEnable(UINT, WPARAM, LPARAM, BOOL& handled) {
  // WM_ENABLE arrives after the enabled state has changed, so Frame already sees the new one.
  Refresh();
  handled = FALSE;
  return 0;
}

LRESULT CSkinButton::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  composition_.Reset();
  hover_ = pressed_ = false;
  handled = FALSE;
  return 0;
}

}  // namespace ui

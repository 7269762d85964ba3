/*
 * Puts the slide rules into a real window and connects it to the message list. A new-message event
 * stores a key and starts the slide's delay; ShowMessage then resolves the message, builds a
 * picture and calls ShowText, after which WM_TIMER messages drive the slide and the slide calls
 * back to place, show and hide the window. Pointer, drag and command handlers pause, move or close
 * it. The position goes from the registry into the slide at creation and back when the window is
 * destroyed.
 */
#include "player/alerts/CPopupAlertWnd.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "dialogs/CLoopCommentsDlg.h"
#include "dialogs/CQVLoopOptionsDlg2.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "foundation/PropertyBag.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/WindowGeometry.h"
#include "organizer/CMessagesDlg.h"
#include "platform/gdi/GdiRegion.h"
#include "platform/gdi/GdiText.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/threading/KernelObjects.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Hooks.h"
#include "platform/window/Input.h"
#include "platform/window/Monitors.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/messages/CMessageList.h"
#include "shell/core/options/COptionsSheet.h"
#include "studio/CQVLoopViewerDlg.h"

namespace {

// One alert exists at a time; the hook serves it.
thread_local HHOOK t_hook = nullptr;
// A hook procedure receives no user data, so it finds its alert through this pointer.
thread_local CPopupAlertWnd* t_alert = nullptr;

// The right and bottom edges lie outside, as is usual for Win32 rectangles.
bool Inside(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// 0 means the picture gets no badge.
UINT BadgeId(int type) {
  switch (type) {
    case 1:
    case 6:
      return 466;
    case 2:
      return 464;
    case 3:
      return 469;
    case 4:
      return 468;
    default:
      return 0;
  }
}

}  // namespace

std::string CPopupAlertWnd::SettingsKey() {
  return std::string(GetRegistryRoot()) + "\\Settings\\General";
}

CPopupAlertWnd::CPopupAlertWnd() : slide_(this) {
  RegKey key;
  if (key.Open(HKEY_CURRENT_USER, SettingsKey().c_str(), KEY_READ)) {
    // Stored in seconds and kept in milliseconds: a missing value gives 7000, and 0 keeps the
    // alert until it is closed.
    stay_ms_ = static_cast<int>(key.ReadDword("AlertDuration", 7)) * 1000;
  }
  ReadPosition();
}

CPopupAlertWnd::~CPopupAlertWnd() {
  // Done while the members still live, because OnDestroy reads the slide to store the position.
  if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  RemoveHook();
  if (skin_) DeleteObject(skin_);
  if (region_) DeleteObject(region_);
  for (HFONT f : {font_, hover_font_, link_font_})
    if (f) DeleteObject(f);
}

void CPopupAlertWnd::ReadPosition() {
  RegKey key;
  if (!key.Open(HKEY_CURRENT_USER, SettingsKey().c_str(), KEY_READ)) return;
  saved_x_ = static_cast<int>(key.ReadDword("NotifyX", 0));
  saved_y_ = static_cast<int>(key.ReadDword("NotifyY", 0));
}

void CPopupAlertWnd::WritePosition() {
  RegKey key;
  if (!key.Open(HKEY_CURRENT_USER, SettingsKey().c_str(), KEY_ALL_ACCESS)) return;
  // Reads the slide and not saved_x_ and saved_y_, since drags update only the slide. An alert
  // that was never placed writes 0, which the next start reads as not yet placed.
  key.WriteDword("NotifyX", static_cast<DWORD>(slide_.saved_x()));
  key.WriteDword("NotifyY", static_cast<DWORD>(slide_.saved_y()));
}

bool CPopupAlertWnd::CreateHidden(HWND owner) {
  owner_ = owner;
  // Without WS_VISIBLE and with an empty rectangle nothing appears until the slide places and
  // shows the window.
  if (!platform::WindowImpl<CPopupAlertWnd>::Create(owner, RECT{0, 0, 0, 0}, "", WS_POPUP, 0))
    return false;
  // Needs the window handle, so it follows creation. OnDestroy takes the subscription back.
  NotificationCenter::Instance()->Subscribe(m_hWnd, kNewMessageMsg, QVEvent::NewMessageThreshold);
  return true;
}

bool CPopupAlertWnd::Create(HWND owner) {
  if (!CreateHidden(owner)) return false;
  // Fonts come before the skin, because LoadSkin creates the links and hands them font_ and
  // link_font_.
  SetFonts("Arial", 11, kBold, kBold | kUnderline);
  LoadSkin(488, 255, 0, 0);
  SetColors(0xFFFFFF, 0xFFFFFF);
  return true;
}

LRESULT CPopupAlertWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  hand_ = LoadHandCursor();
  arrow_ = LoadCursor(nullptr, IDC_ARROW);
  if (opacity_ < 255) {
    ::SetWindowLongPtr(m_hWnd, GWL_EXSTYLE,
                       ::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE) | WS_EX_LAYERED);
    SetLayeredWindowAttributes(m_hWnd, 0, static_cast<BYTE>(opacity_), LWA_ALPHA);
  }
  // The work area must be known before Restore, which compares the stored Y with its bottom.
  ReadWorkArea();
  slide_.Restore(saved_x_, saved_y_, slide_.work_area());
  InstallHook();
  return 0;
}

LRESULT CPopupAlertWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // A virtual call, so each alert style stores its place under its own names.
  WritePosition();
  RemoveHook();
  NotificationCenter::Instance()->UnsubscribeWindow(m_hWnd);
  handled = FALSE;
  return 0;
}

// Windows reports the primary monitor here, without the taskbar. 0,0 to 1920,1040 becomes 3,2 to
// 1917,1038.
void CPopupAlertWnd::ReadWorkArea() {
  RECT system{};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &system, 0);
  slide_.SetWorkArea(AlertSlide::ShrinkWorkArea(system));
}

HFONT CPopupAlertWnd::MakeFont(const char* face, int pixels, int style) const {
  LOGFONT lf{};
  // A negative height asks for the character height in pixels, not the cell height.
  lf.lfHeight = -pixels;
  lf.lfWeight = (style & kBold) ? 700 : 400;
  lf.lfItalic = (style & kItalic) ? 1 : 0;
  lf.lfUnderline = (style & kUnderline) ? 1 : 0;
  // Copies one character less than the field holds. The zeroed structure supplies the terminator
  // for a long name.
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

void CPopupAlertWnd::SetFonts(const char* face, int pixels, int style, int hoverStyle) {
  if (font_) DeleteObject(font_);
  font_ = MakeFont(face, pixels, style);
  if (link_font_) DeleteObject(link_font_);
  link_font_ = MakeFont(face, pixels, kUnderline);
  if (hover_font_) DeleteObject(hover_font_);
  hover_font_ = MakeFont(face, pixels, hoverStyle);
}

bool CPopupAlertWnd::LoadSkinBitmap(UINT pngId, int red, int green, int blue) {
  ui::SkinPicture png = ui::LoadSkinPng(pngId);
  if (!ui::IsValidPicture(png)) return false;
  if (skin_) DeleteObject(skin_);
  skin_ = platform::BitmapFromImage(png->image, png->scale);
  if (!skin_) return false;
  width_ = static_cast<int>(png->GetWidth());
  height_ = static_cast<int>(png->GetHeight());
  // The slide computes its steps and end position from this size, so it has to follow each new
  // skin.
  slide_.SetSize(width_, height_);
  // Passing -1 for any colour part leaves the window's shape alone.
  if (red != -1 && green != -1 && blue != -1) {
    HRGN region = CreateRegionFromBitmap(skin_, static_cast<BYTE>(red), static_cast<BYTE>(green),
                                         static_cast<BYTE>(blue));
    if (region) {
      if (region_) DeleteObject(region_);
      // CombineRgn needs an existing target region. The copy is taken before SetWindowRgn, after
      // which the original handle belongs to the system.
      region_ = CreateRectRgn(0, 0, 0, 0);
      CombineRgn(region_, region, nullptr, RGN_COPY);
      SetWindowRgn(m_hWnd, region, TRUE);  // the window owns this copy
    }
  }
  return true;
}

HWND CPopupAlertWnd::CreateChild(const char* className, const char* text, RECT r, int id) {
  return ::CreateWindowEx(0, className, text, WS_CHILD | WS_VISIBLE, r.left, r.top,
                          r.right - r.left, r.bottom - r.top, m_hWnd,
                          reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

void CPopupAlertWnd::CreateCloseButton() {
  HWND button = CreateChild("button", "", RECT{width_ - 11, 4, width_ - 4, 11}, kIdClose);
  if (button) (void)close_.SubclassWithPng(button, 489, 2);
}

void CPopupAlertWnd::CreateLink(ui::CImageHyperLink& link, int id, const char* text, RECT r) {
  HWND hwnd = ::CreateWindowEx(
      0, "STATIC", text, WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top,
      m_hWnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  if (!hwnd) return;
  link.SubclassWindow(hwnd);
  link.SetOwnerDrawColors(0x979797, 0x787878);
  ::SendMessage(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  link.SetLinkFont(link_font_);
}

// Returns before any child is created when the picture cannot be loaded, leaving the alert unable
// to show messages.
bool CPopupAlertWnd::LoadSkin(UINT pngId, int red, int green, int blue) {
  if (!LoadSkinBitmap(pngId, red, green, blue)) return false;
  text_rect_ = RECT{70, 23, width_ - 10, height_ - 10};
  CreateCloseButton();
  CreateLink(more_, kIdMoreMessages, "More Messages...",
             RECT{width_ - 110, height_ - 15, width_ + 30, height_ - 2});
  CreateLink(options_, kIdPopupOptions, "Popup Options...",
             RECT{70, height_ - 15, 190, height_ - 2});
  default_picture_ = ui::LoadSkinPng(471);
  return true;
}

void CPopupAlertWnd::SetColors(COLORREF normal, COLORREF hover) {
  normal_color_ = normal;
  hover_color_ = hover;
  Repaint();
}

// Prefers the frame named by the message. With frame id 0 it falls back to the first frame of the
// loop, using that frame's own path before asking the server for one. An empty result means no
// picture.
CString CPopupAlertWnd::PicturePath() const {
  CDataServer* server = CDataServer::Instance();
  if (!server) return CString();
  CString path;
  const int loop = message_.GetLoopId();
  if (message_.GetFrameId() != 0) {
    server->GetThumbnailImage(loop, message_.GetFrameId(), path);
    return path;
  }
  CFrameArray frames;
  if (!server->GetFramesForLoop(loop, 1, frames) || frames.GetCount() == 0) return CString();
  path = frames[0]->GetThumbImagePath();
  if (path.IsEmpty())
    server->GetThumbnailImage(frames[0]->GetLoopId(), frames[0]->GetFrameId(), path);
  return path;
}

void CPopupAlertWnd::DropPicture() {
  picture_ = platform::Image();
}

// Decides which message is shown. With a pending key a passed message still wins, and null means a
// lookup by key; without a key null fails. The key is not cleared, so a later null looks up the
// same message. An excluded loop is refused last, when message_ has already been replaced.
bool CPopupAlertWnd::TakeMessage(const CMessageItem* message) {
  if (!m_hWnd || !skin_) return false;
  if (!pending_key_.IsEmpty()) {
    if (message) {
      message_ = *message;
    } else if (!CMessageList::Instance()->GetMessage(pending_key_, message_)) {
      return false;
    }
  } else {
    if (!message) return false;
    message_ = *message;
  }
  return !CMessageList::Instance()->IsLoopExcluded(message_.GetLoopId());
}

bool CPopupAlertWnd::ShowMessage(const CMessageItem* message) {
  if (!TakeMessage(message)) return false;
  DropPicture();
  const int type = message_.GetMessageType();
  // For these types a photo that cannot be loaded leaves the picture empty; the default picture
  // serves only the other types.
  if (type == 1 || type == 2 || type == 3 || type == 6) {
    const CString path = PicturePath();
    if (!path.IsEmpty()) {
      ui::SkinPicture image = ui::LoadSkinImageFile(path);
      if (ui::IsValidPicture(image)) BuildMiniPicture(*image, type);
    }
  } else if (ui::IsValidPicture(default_picture_)) {
    BuildMiniPicture(*default_picture_, type);
  }
  return ShowText(message_.GetMessage(), 400, stay_ms_, 200, 2, 4);
}

// Fits the image into a square of box_ and lets the badge stick out by half its width. With a box
// of 48, an image of 96 x 48 gets the factor 0.5 and becomes 48 x 24 at y 12. A 16 x 16 badge then
// widens the canvas to 56 and sits at 40,20.
void CPopupAlertWnd::BuildMiniPicture(const platform::ScaledPicture& image, int type) {
  const int w = static_cast<int>(image.GetWidth());
  const int h = static_cast<int>(image.GetHeight());
  if (w <= 0 || h <= 0) return;
  const double f = std::min(1.0, static_cast<double>(box_) / std::max(w, h));
  const int sw = static_cast<int>(w * f);
  const int sh = static_cast<int>(h * f);
  const int ox = (box_ - sw) / 2;
  const int oy = (box_ - sh) / 2;
  const UINT badgeId = BadgeId(type);
  ui::SkinPicture* badge = nullptr;
  if (badgeId) {
    // The badge ids cover types 1 to 4 and 6, and each badge is loaded once and kept.
    badge = &badges_[type];
    if (!*badge) *badge = ui::LoadSkinPng(badgeId);
    if (!ui::IsValidPicture(*badge)) badge = nullptr;
  }
  const int bw = badge ? static_cast<int>((*badge)->GetWidth()) : 0;
  const int bh = badge ? static_cast<int>((*badge)->GetHeight()) : 0;
  const int width = badge ? std::max(box_, sw + bw / 2) : box_;
  platform::Image canvas;
  if (!canvas.Create(width, box_, 32)) return;
  HBITMAP bits = platform::BitmapFromImage(canvas);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bits);
  RECT all{0, 0, width, box_};
  // Black fills the bars beside or above an image that is not square.
  HBRUSH black = CreateSolidBrush(0);
  FillRect(dc, &all, black);
  DeleteObject(black);
  platform::StretchImage(dc, image, RECT{ox, oy, ox + sw, oy + sh});
  if (badge) platform::DrawImage(dc, **badge, ox + sw - bw / 2, oy + sh - bh);
  // Taken out of the DC first, because the bitmap is read back and deleted below.
  SelectObject(dc, old);
  DeleteDC(dc);
  platform::ImageFromBitmap(bits, &picture_);
  DeleteObject(bits);
}

bool CPopupAlertWnd::ShowText(const CString& text,
                              int inMs,
                              int stayMs,
                              int outMs,
                              int stepIn,
                              int stepOut) {
  text_ = text;
  // Read again for each message, since the taskbar or resolution may have changed since the last
  // one.
  ReadWorkArea();
  if (slide_.state() == AlertSlide::kHidden && slide_.saved_x() != 0) {
    // The saved Y is the bottom edge of a docked alert but the top edge of one dragged away, so
    // the test covers one height on both sides. With Y 1038 and height 232 it spans 806 to 1270.
    // If no monitor touches that, the alert returns to its default corner.
    const RECT saved{slide_.saved_x(), slide_.saved_y() - height_, slide_.saved_x() + width_,
                     slide_.saved_y() + height_};
    if (!MonitorFromRect(&saved, MONITOR_DEFAULTTONULL)) slide_.ForgetPosition();
  }
  AlertSlide::Timing timing{inMs, stayMs, outMs, stepIn, stepOut};
  return slide_.ShowText(timing);
}

void CPopupAlertWnd::Place(int x, int y, int width, int height, ZOrder z) {
  // The alert must neither take the focus from the user's window nor pull its owner along in the
  // z-order.
  UINT flags = SWP_NOACTIVATE | SWP_NOOWNERZORDER;
  HWND after = nullptr;
  if (z == ZOrder::kKeep)
    flags |= SWP_NOZORDER;
  else
    after = z == ZOrder::kTopmost ? HWND_TOPMOST : HWND_NOTOPMOST;
  ::SetWindowPos(m_hWnd, after, x, y, width, height, flags);
}

void CPopupAlertWnd::ShowWithoutActivating() {
  ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
}

void CPopupAlertWnd::HideWindow() {
  ::ShowWindow(m_hWnd, SW_HIDE);
}

void CPopupAlertWnd::Repaint() {
  if (!m_hWnd) return;
  more_.ResetBackground();
  options_.ResetBackground();
  ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CPopupAlertWnd::DrawPlainText(HDC dc, const CString& text, RECT rect, UINT format) const {
  // Without DT_NOPREFIX an ampersand in a message would turn into an underline.
  format |= DT_NOPREFIX | DT_END_ELLIPSIS;
  std::string shown = text.GetString();
  if (format & DT_WORDBREAK) {
    // The ellipsis goes after the last word that still fits in the field,
    // not after whatever line the field happens to clip.
    const auto height = [&](const std::string& candidate) {
      // DT_CALCRECT overwrites the rectangle it is given, so each measurement works on a copy.
      RECT measured = rect;
      DrawText(dc, candidate.c_str(), -1, &measured, format | DT_CALCRECT);
      return measured.bottom - measured.top;
    };
    const LONG room = rect.bottom - rect.top;
    if (height(shown) > room) {
      std::string cut = shown;
      // Drops one word per pass until the rest plus the dots fits. Each pass shortens the text, so
      // the loop ends, and a single word that is too tall leaves just "...".
      while (!cut.empty()) {
        const size_t space = cut.find_last_of(" \t\r\n");
        cut.resize(space == std::string::npos ? 0 : space);
        if (height(cut + "...") <= room) break;
      }
      shown = cut + "...";
    }
  }
  DrawText(dc, shown.c_str(), -1, &rect, format);
}

void CPopupAlertWnd::PaintChildren(HDC dc) {
  close_.PaintOnParent(dc, m_hWnd);
  more_.PaintOnParent(dc, m_hWnd);
  options_.PaintOnParent(dc, m_hWnd);
}

void CPopupAlertWnd::Paint(HDC dc) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, over_ ? hover_color_ : normal_color_);
  HGDIOBJ oldFont = SelectObject(dc, over_ ? hover_font_ : font_);
  DrawPlainText(dc, text_, text_rect_, DT_WORDBREAK | DT_EDITCONTROL);
  // The font outlives this DC, so it is deselected before returning.
  SelectObject(dc, oldFont);
  if (picture_.IsValid()) platform::DrawImage(dc, picture_, 10, 20);
  PaintChildren(dc);
}

LRESULT CPopupAlertWnd::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps;
  // Needed even without a skin, because Windows keeps sending WM_PAINT until the area is
  // validated.
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  if (skin_) {
    HDC skinDc = CreateCompatibleDC(dc);
    HGDIOBJ oldSkin = SelectObject(skinDc, skin_);
    HDC memory = CreateCompatibleDC(dc);
    // Made from the window's DC, because a new memory DC starts with a monochrome bitmap and would
    // give one without colour.
    HBITMAP bits = CreateCompatibleBitmap(dc, width_, height_);
    HGDIOBJ oldBits = SelectObject(memory, bits);
    // Skin, text, picture and buttons are assembled off screen and copied in one go, which avoids
    // flicker.
    BitBlt(memory, 0, 0, width_, height_, skinDc, 0, 0, SRCCOPY);
    Paint(memory);
    BitBlt(dc, 0, 0, width_, height_, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldBits);
    DeleteObject(bits);
    DeleteDC(memory);
    SelectObject(skinDc, oldSkin);
    DeleteDC(skinDc);
  }
  ::EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT CPopupAlertWnd::OnMove(UINT, WPARAM, LPARAM, BOOL&) {
  // Slide steps move the window too. Just the moves of a fully shown alert may change the saved
  // place.
  if (slide_.state() == AlertSlide::kShown) {
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    slide_.OnMoved(r);
  }
  return 0;
}

LRESULT CPopupAlertWnd::OnMoving(UINT, WPARAM, LPARAM lParam, BOOL&) {
  // The rectangle belongs to Windows, which moves the window to whatever is left in it when TRUE
  // is returned. drag_start_ comes from OnLButtonDown.
  slide_.ClampMoving(reinterpret_cast<RECT*>(lParam), drag_start_);
  return TRUE;
}

LRESULT CPopupAlertWnd::OnActivate(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // A mouse click arrives as WA_CLICKACTIVE and so does not raise the owner.
  if (LOWORD(wParam) == WA_ACTIVE && owner_ && ::IsWindowVisible(owner_))
    ::SetWindowPos(owner_, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
  return 0;
}

LRESULT CPopupAlertWnd::OnSetCursor(UINT, WPARAM, LPARAM, BOOL&) {
  POINT p{};
  ::GetCursorPos(&p);
  ::ScreenToClient(m_hWnd, &p);
  // TRUE keeps Windows from replacing the hand cursor that OnMouseMove has set.
  return Inside(text_rect_, p) ? TRUE : FALSE;
}

LRESULT CPopupAlertWnd::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
  TRACKMOUSEEVENT track;
  track.dwFlags = TME_HOVER | TME_LEAVE;
  track.hwndTrack = m_hWnd;
  track.dwHoverTime = 1;
  TrackMouseEvent(&track);
  // The coordinates are signed and can be negative, hence the casts through short.
  const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  if (Inside(text_rect_, p) || Inside(click_area_, p)) {
    // A deleted loop has nothing to open, so over_ stays false and OnLButtonUp ignores the click.
    if (!over_ && message_.GetMessageType() != CMessageItem::kLoopDeleted) {
      over_ = true;
      ::SetCursor(hand_);
      Repaint();
    }
  } else {
    ::SetCursor(arrow_);
    if (over_) {
      over_ = false;
      Repaint();
    }
  }
  return 0;
}

LRESULT CPopupAlertWnd::OnMouseHover(UINT, WPARAM, LPARAM, BOOL&) {
  if (!hovering_) {
    hovering_ = true;
    Repaint();
  }
  // Runs on each hover, not just the first, because a new message may have restarted the stay in
  // the meantime.
  slide_.OnHover();
  return 0;
}

LRESULT CPopupAlertWnd::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
  // The stay starts anew with its full length, not with what was left when the pointer arrived.
  if (hovering_) {
    hovering_ = false;
    over_ = false;
    Repaint();
    slide_.OnLeave();
  }
  return 0;
}

LRESULT CPopupAlertWnd::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  const int y = static_cast<short>(HIWORD(lParam));
  // Dragging starts only in the top strip, y up to 16, of a fully shown alert. Other presses go on
  // to default handling.
  if (!slide_.CanStartDrag(y)) {
    handled = FALSE;
    return 0;
  }
  StopTimer(AlertSlide::kTimerStay);
  ::GetWindowRect(m_hWnd, &drag_start_);
  POINT at{static_cast<short>(LOWORD(lParam)), y};
  ::ClientToScreen(m_hWnd, &at);
  ::PostMessage(m_hWnd, WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION), MAKELPARAM(at.x, at.y));
  return 0;
}

LRESULT CPopupAlertWnd::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&) {
  // The alert closes only when the click opened something.
  if (over_ && ClickAction()) CloseAtOnce();
  return 0;
}

bool CPopupAlertWnd::ClickAction() {
  // Without a living owner the click does nothing, and the photo counter is left as it was.
  if (!owner_ || !::IsWindow(owner_)) return false;
  CMessageList::Instance()->ResetPhotoCounter();
  const DWORD loop = static_cast<DWORD>(message_.GetLoopId());
  const DWORD frame = static_cast<DWORD>(message_.GetFrameId());
  switch (message_.GetMessageType()) {
    case CMessageItem::kNewPhotos:
    case CMessageItem::kChangedPhotos:
      CQVLoopViewerDlg::GetInstance()->OpenLoop(loop, frame,
                                                message_.GetCount() > 1
                                                    ? CQVLoopViewerDlg::kViewThumbnails
                                                    : CQVLoopViewerDlg::kViewPhoto);
      return true;
    case CMessageItem::kNewComments:
      CLoopCommentsDlg::GetInstance()->ShowForLoop(loop, frame);
      // The callback is optional.
      if (m_playLoop) m_playLoop(static_cast<int>(loop));
      return true;
    case CMessageItem::kNewMembers:
      CQVLoopOptionsDlg2::GetInstance()->ShowForLoop(loop);
      if (m_playLoop) m_playLoop(static_cast<int>(loop));
      return true;
    default:
      return false;
  }
}

LRESULT CPopupAlertWnd::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (!HandleCommand(LOWORD(wParam))) handled = FALSE;
  return 0;
}

// Serves the close button, the mini alert's links and the large alert's buttons through shared
// ids. The options page leaves the alert open, while the other two commands close it.
bool CPopupAlertWnd::HandleCommand(int id) {
  switch (id) {
    case kIdClose:
      CloseAtOnce();
      return true;
    case kIdMoreMessages:
      CMessagesDlg::Instance()->ShowDialog();
      CloseAtOnce();
      return true;
    case kIdPopupOptions:
      COptionsSheet::GetInstance()->ShowPage(1, nullptr);
      return true;
    default:
      return false;
  }
}

LRESULT CPopupAlertWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
  slide_.OnTimer(static_cast<UINT>(wParam));
  return 0;
}

LRESULT CPopupAlertWnd::OnNewMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  CPropertyBag* bag = reinterpret_cast<CPropertyBag*>(wParam);
  const CString* key =
      bag ? static_cast<const CString*>(bag->GetValue(QVBagKey::notifyKey)) : nullptr;
  // An event without a key also cancels a wait under way and clears the message, but starts no new
  // wait.
  StopTimer(AlertSlide::kTimerDelay);
  message_ = CMessageItem();
  if (key) {
    // Copied before Release, because the key points into the bag.
    pending_key_ = *key;
    slide_.OnNewMessageEvent();
  }
  if (bag) bag->Release();
  return 0;
}

void CPopupAlertWnd::InstallHook() {
  RemoveHook();
  t_alert = this;
  // Limited to this thread, so the procedure runs on the thread that owns t_alert.
  t_hook = SetWindowsHookEx(WH_CBT, &CbtHook, nullptr, GetCurrentThreadId());
}

void CPopupAlertWnd::RemoveHook() {
  // An alert may remove only its own hook. This also makes the second call, from the destructor
  // after OnDestroy, do nothing.
  if (t_alert != this) return;
  if (t_hook) UnhookWindowsHookEx(t_hook);
  t_hook = nullptr;
  t_alert = nullptr;
}

// Catches a mouse click on the close button while the alert is inactive. It posts the close
// command and returns 1, which makes Windows refuse the activation, so closing the alert does not
// take the focus. Activations by other means or elsewhere on the alert pass on to the next hook.
LRESULT CPopupAlertWnd::CbtHook(int code, WPARAM wParam, LPARAM lParam) {
  CPopupAlertWnd* alert = t_alert;
  if (code == HCBT_ACTIVATE && alert && reinterpret_cast<HWND>(wParam) == alert->m_hWnd) {
    const auto* activate = reinterpret_cast<const CBTACTIVATESTRUCT*>(lParam);
    if (activate && activate->fMouse && alert->close_.m_hWnd) {
      POINT p{};
      RECT button{};
      ::GetCursorPos(&p);
      ::GetWindowRect(alert->close_.m_hWnd, &button);
      if (Inside(button, p)) {
        ::PostMessage(alert->m_hWnd, WM_COMMAND, MAKEWPARAM(kIdClose, 0),
                      reinterpret_cast<LPARAM>(alert->close_.m_hWnd));
        return 1;
      }
    }
  }
  return CallNextHookEx(t_hook, code, wParam, lParam);
}

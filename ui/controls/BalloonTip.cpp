/*
 * Shows a title and a text in a popup window shaped like a speech balloon, with a tail that points
 * at a screen position. Changes of text, font, colour or anchor on a live window end in
 * PositionWindow, which measures the text, has LayOutBalloon place body and tail, and rebuilds the
 * window region; the paint handlers then draw from that stored layout. Per-thread hooks pass
 * mouse, key and followed-window events to the subscribed balloons. Close fades the window and
 * posts WM_CLOSE; destruction then drops hooks and timers, and OnFinalMessage makes the object
 * reusable or deletes it.
 */
#include "ui/controls/BalloonTip.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/desktop/ShellExecute.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiRegion.h"
#include "platform/gdi/GdiText.h"
#include "platform/gdiplus/GdiPlus.h"
#include "platform/window/Animation.h"
#include "platform/window/Hooks.h"
#include "platform/window/Input.h"
#include "platform/window/Monitors.h"
#include "platform/window/Painting.h"

namespace ui {
namespace {

constexpr const char kClassName[] = "XPBalloonHelp";
constexpr UINT_PTR kTimeoutTimer = 1;
constexpr UINT_PTR kHoverTimer = 2;
constexpr UINT kHoverCheckMs = 100;
constexpr DWORD kFadeMs = 200;
// LayOutBalloon and PositionWindow write these two sizes as literals: 16 is two margins, 20 the
// tail, and 36 both together. A change here has to be carried over to them.
constexpr int kTail = 20;
constexpr int kMargin = 8;
constexpr int kCloseSize = 14;
constexpr int kCorner = 24;
// The title is read back from the window text into buffers of 256 bytes, and DrawClient draws at
// most this many characters of it.
constexpr size_t kMaxTitle = 254;

bool DefaultFadeSettings() {
  return true;
}
// Shared by the balloons of the whole process and never null, so ShowBalloon and Close call it
// unchecked.
CBalloonTip::FadeSettings g_fade_settings = &DefaultFadeSettings;

// One hook of each kind per thread serves every balloon that asked for it.
struct HookSet {
  // Set by the first subscriber and cleared when the last one leaves. The list holds plain
  // pointers, so a balloon has to unsubscribe before it dies.
  HHOOK hook = nullptr;
  std::vector<CBalloonTip*> balloons;
};
// The hooks are installed for the current thread and run on it, so these sets need no lock, but a
// balloon must subscribe and unsubscribe on the same thread.
thread_local HookSet t_mouse;
thread_local HookSet t_keyboard;
thread_local HookSet t_follow;
// Set while a followed window's move lays a balloon out, so that the moves
// the layout itself makes do not start another one.
thread_local bool t_in_layout = false;

// Subscribing twice has no effect, which lets Create run again on a live balloon. If the hook
// can't be installed the balloon stays listed, and the next new subscriber tries again.
void Subscribe(HookSet& set, int kind, HOOKPROC proc, CBalloonTip* balloon) {
  if (std::find(set.balloons.begin(), set.balloons.end(), balloon) != set.balloons.end()) return;
  set.balloons.push_back(balloon);
  if (!set.hook) set.hook = SetWindowsHookEx(kind, proc, nullptr, GetCurrentThreadId());
}

// Does nothing harmful for a balloon that is not in the set; RemoveHooks relies on this when it
// goes through the three sets blindly.
void Unsubscribe(HookSet& set, CBalloonTip* balloon) {
  std::erase(set.balloons, balloon);
  if (set.balloons.empty() && set.hook) {
    UnhookWindowsHookEx(set.hook);
    set.hook = nullptr;
  }
}

// Applies f to red, green and blue separately. f is a plain function pointer, so a lambda passed
// here can't capture anything.
COLORREF Channelwise(COLORREF a, COLORREF b, int (*f)(int, int)) {
  return RGB(f(GetRValue(a), GetRValue(b)), f(GetGValue(a), GetGValue(b)),
             f(GetBValue(a), GetBValue(b)));
}

// A weight of 0 keeps the source's weight. The result belongs to the caller, so the balloon can
// delete its fonts without ever deleting the stock font they were copied from.
HFONT CopyFont(HFONT source, int weight) {
  LOGFONT lf{};
  GetObject(source, sizeof(lf), &lf);
  if (weight) lf.lfWeight = weight;
  return CreateFontIndirect(&lf);
}

// DT_CALCRECT draws nothing and resizes the rectangle instead. Single-line text widens it, so a
// wrapWidth of 0 is fine there; with DT_WORDBREAK the width is the wrapping limit and the height
// grows.
SIZE MeasureText(HDC dc, HFONT font, const std::string& text, UINT format, int wrapWidth) {
  if (text.empty()) return SIZE{0, 0};
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, wrapWidth, 0};
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
  SelectObject(dc, old);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

Gdiplus::Color OpaqueOf(COLORREF c) {
  return Gdiplus::Color(255, GetRValue(c), GetGValue(c), GetBValue(c));
}

// The balloon's outline as one smooth path through the centres of its edge
// pixels: the round body with the tail let into its top or bottom side.
// The window's region keeps its staircase; the line drawn inside it does not.
void StrokeOutline(HDC dc, const BalloonLayout& layout, COLORREF color) {
  const RECT& b = layout.body;
  // The right and bottom sides are drawn in further than the left and top, to keep the line within
  // the region: a body from 0 to 200 gives l = 0.5 and r = 198.5.
  const float l = b.left + 0.5f, t = b.top + 0.5f, r = b.right - 1.5f, bo = b.bottom - 1.5f;
  const float d = static_cast<float>(kCorner) - 1;
  const POINT* tail = layout.tail;
  // LayOutBalloon lists the right base point first in quadrants 1 and 2, so the two are sorted by
  // x here.
  const float base0 = static_cast<float>(std::min(tail[0].x, tail[1].x)) + 0.5f;
  const float base1 = static_cast<float>(std::max(tail[0].x, tail[1].x)) + 0.5f;
  const float tipX = tail[2].x + 0.5f, tipY = tail[2].y + 0.5f;
  const bool top = layout.quadrant <= 1;
  Gdiplus::GraphicsPath path;
  // The path runs clockwise from the top left corner, and GDI+ joins each piece to the previous
  // one with a straight line. The tail must therefore be added between the two corners of its
  // side: left to right along the top, right to left along the bottom.
  path.AddArc(Gdiplus::RectF(l, t, d, d), 180, 90);
  if (top) {
    path.AddLine(base0, t, tipX, tipY);
    path.AddLine(tipX, tipY, base1, t);
  }
  path.AddArc(Gdiplus::RectF(r - d, t, d, d), 270, 90);
  path.AddArc(Gdiplus::RectF(r - d, bo - d, d, d), 0, 90);
  if (!top) {
    path.AddLine(base1, bo, tipX, tipY);
    path.AddLine(tipX, tipY, base0, bo);
  }
  path.AddArc(Gdiplus::RectF(l, bo - d, d, d), 90, 90);
  path.CloseFigure();
  Gdiplus::Graphics graphics(dc);
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  Gdiplus::Pen pen(OpaqueOf(color), 1.0f);
  graphics.DrawPath(&pen, &path);
}

// The close box: a flat cross in the text colour, on an accent disc while
// the pointer is over it.
void DrawCloseBox(HDC dc, const RECT& box, bool hot, bool pushed, COLORREF text) {
  Gdiplus::Graphics graphics(dc);
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  const float x = static_cast<float>(box.left), y = static_cast<float>(box.top);
  const float w = static_cast<float>(box.right - box.left);
  const float h = static_cast<float>(box.bottom - box.top);
  COLORREF cross = text;
  if (hot) {
    COLORREF accent = GetSysColor(COLOR_HIGHLIGHT);
    Gdiplus::SolidBrush disc(OpaqueOf(accent));
    graphics.FillEllipse(&disc, Gdiplus::RectF(x + 0.5f, y + 0.5f, w - 1, h - 1));
    cross = GetSysColor(COLOR_HIGHLIGHTTEXT);
  }
  // The larger inset makes the cross shrink slightly while pressed: in a box of 14 its arms span
  // 4.5 to 9.5 instead of 4 to 10.
  const float inset = pushed ? 4.5f : 4.0f;
  Gdiplus::Pen pen(OpaqueOf(cross), 1.5f);
  graphics.DrawLine(&pen, x + inset, y + inset, x + w - inset, y + h - inset);
  graphics.DrawLine(&pen, x + w - inset, y + inset, x + inset, y + h - inset);
}

}  // namespace

// Works out the window position in screen coordinates, and tail and body in window coordinates.
// `size` is the whole window, `contentHeight` the client area alone. With a work area of 1000 by
// 800, an anchor at (900, 100), a width of 220 and a content height of 60, the quadrant is 0 and q
// is 50, so the tip is at (170, 1), the body is {0, 20, 220, 96} and the position is (730, 99).
BalloonLayout LayOutBalloon(POINT anchor, SIZE size, int contentHeight, const RECT& workArea) {
  BalloonLayout out;
  const int W = size.cx;
  const int h = contentHeight;
  const int q = (W - kTail) / 4;
  // The quadrant tells where the anchor lies: 0 upper right, 1 upper left, 2 lower left, 3 lower
  // right. The body goes towards the middle of the screen, so an upper anchor gets its tail on top
  // and a right-hand one gets it at about three quarters of the width.
  const bool upper = anchor.y < (workArea.top + workArea.bottom) / 2;
  const bool right = anchor.x >= (workArea.left + workArea.right) / 2;
  out.quadrant = upper ? (right ? 0 : 1) : (right ? 3 : 2);
  switch (out.quadrant) {
    case 0:
      // The tail's base lies at 21 while the body starts at 20. This overlap keeps the two regions
      // joined without a gap; the lower quadrants overlap in the same way.
      out.tail[0] = {3 * q, 21};
      out.tail[1] = {3 * q + 20, 21};
      out.tail[2] = {3 * q + 20, 1};
      out.body = {0, 20, W, h + 36};
      break;
    case 1:
      out.tail[0] = {q + 20, 21};
      out.tail[1] = {q, 21};
      out.tail[2] = {q, 1};
      out.body = {0, 20, W, h + 36};
      break;
    case 2:
      out.tail[0] = {q + 20, h + 14};
      out.tail[1] = {q, h + 14};
      out.tail[2] = {q, h + 34};
      out.body = {0, 0, W, h + 16};
      break;
    default:
      out.tail[0] = {3 * q, h + 14};
      out.tail[1] = {3 * q + 20, h + 14};
      out.tail[2] = {3 * q + 20, h + 34};
      out.body = {0, 0, W, h + 16};
      break;
  }
  // Keeps the tail off the side edges of a narrow balloon: at a width of 40 the points 15 and 35
  // become 15 and 32. The inner max keeps the upper bound from falling below the lower one, which
  // std::clamp does not allow.
  for (POINT& p : out.tail) p.x = std::clamp(p.x, kMargin, std::max(kMargin, W - kMargin));
  POINT& tip = out.tail[2];
  POINT pos{anchor.x - tip.x, anchor.y - tip.y};
  // A sideways shift is taken back from the tip, so the tip stays on the anchor while the tail's
  // base stays put and the tail leans. With the numbers above but an anchor at x = 980, the window
  // moves from 810 to 780 and the tip from 170 to 200.
  if (pos.x < workArea.left) {
    const int shift = workArea.left - pos.x;
    pos.x += shift;
    tip.x -= shift;
  } else if (pos.x + W > workArea.right) {
    const int shift = pos.x + W - workArea.right;
    pos.x -= shift;
    tip.x += shift;
  }
  if (pos.y + 20 < workArea.top) {
    pos.y = workArea.top - 20;
  } else if (pos.y + h + 16 > workArea.bottom) {
    pos.y = workArea.bottom - h - 16;
  }
  out.position = pos;
  return out;
}

// Returns the previous function so that a caller can put it back; null selects the default, which
// allows fading.
CBalloonTip::FadeSettings CBalloonTip::SetFadeSettings(FadeSettings settings) {
  FadeSettings old = g_fade_settings;
  g_fade_settings = settings ? settings : &DefaultFadeSettings;
  return old;
}

CBalloonTip::CBalloonTip()
    : text_color_(GetSysColor(COLOR_INFOTEXT)), background_color_(GetSysColor(COLOR_INFOBK)) {}

// When OnFinalMessage deletes the balloon it has already cleared m_hWnd, so the window is not
// destroyed a second time here.
CBalloonTip::~CBalloonTip() {
  RemoveHooks();
  if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  if (title_font_) DeleteObject(title_font_);
  if (content_font_) DeleteObject(content_font_);
  if (region_) DeleteObject(region_);
}

// May be called again while the window exists: the window is kept and gets the new title, text and
// options. A null anchor keeps the anchor and followed window set earlier, while a given one ends
// following. Returns false when the window can't be created.
bool CBalloonTip::Create(HWND parent,
                         const std::string& title,
                         const std::string& content,
                         const POINT* anchor,
                         UINT options,
                         const std::string& url,
                         UINT timeoutMs) {
  content_ = content;
  options_ = options;
  url_ = url;
  timeout_ = timeoutMs;
  if (anchor) {
    anchor_ = *anchor;
    follow_ = nullptr;
    Unsubscribe(t_follow, this);
    follow_hooked_ = false;
  }
  // Fonts set before this call are kept. The title font is derived from the content font, so a
  // content font set beforehand also shapes a default title, in bold.
  if (!content_font_) content_font_ = CopyFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), 0);
  if (!title_font_) title_font_ = CopyFont(content_font_, FW_BOLD);

  if (!m_hWnd) {
    // Registers the class once per process. The result is not checked here because a missing class
    // shows up as a failed CreateWindowEx below.
    static const bool registered = [] {
      WNDCLASSEX wc{};
      wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS | CS_SAVEBITS;
      wc.lpfnWndProc = &BoundWindowBase::StartWindowProc;
      wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
      wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
      wc.lpszClassName = kClassName;
      return RegisterClassEx(&wc) != 0;
    }();
    (void)registered;
    const DWORD ex = WS_EX_TOOLWINDOW | ((options_ & kShowTopMost) ? WS_EX_TOPMOST : 0);
    SetCreating(this);
    // The size of 10 by 10 is temporary; PositionWindow gives the window its real size and region
    // before it is shown.
    HWND hwnd = ::CreateWindowEx(ex, kClassName, title.c_str(), WS_POPUP, 0, 0, 10, 10, parent,
                               nullptr, nullptr, nullptr);
    SetCreating(nullptr);
    if (!hwnd) return false;
  } else {
    ::SetWindowText(m_hWnd, title.c_str());
  }
  PositionWindow();
  ::GetCursorPos(&start_cursor_);
  // For kCloseOnMouseMove, MouseHook measures the distance from the cursor position just stored.
  if (options_ & (kCloseOnLButtonDown | kCloseOnMButtonDown | kCloseOnRButtonDown |
                  kCloseOnLButtonUp | kCloseOnMButtonUp | kCloseOnRButtonUp | kCloseOnMouseMove)) {
    Subscribe(t_mouse, WH_MOUSE, &MouseHook, this);
    mouse_hooked_ = true;
  }
  if (options_ & kCloseOnKeyPress) {
    Subscribe(t_keyboard, WH_KEYBOARD, &KeyboardHook, this);
    keyboard_hooked_ = true;
  }
  // The time starts before the fade-in, and it also runs for a balloon held back by kForceNoShow.
  if (timeout_) ::SetTimer(m_hWnd, kTimeoutTimer, timeout_, nullptr);
  if (!(options_ & kForceNoShow)) ShowBalloon();
  return true;
}

void CBalloonTip::ShowBalloon() {
  // Neither way activates the window, so the user's focus stays where it was. AnimateWindow blocks
  // for the length of the fade and gets the picture through WM_PRINT, which is why OnPrint exists.
  if (!(options_ & kDisableFadeIn) && g_fade_settings()) {
    AnimateWindow(m_hWnd, kFadeMs, AW_BLEND);
  } else {
    ::ShowWindow(m_hWnd, SW_SHOWNA);
  }
  ::UpdateWindow(m_hWnd);
}

// Closing_ lets repeated calls during the fade pass without effect. WM_CLOSE is posted, not sent,
// because callers are often in a hook or message handler of this very object, which
// kDeleteThisOnClose may delete once the window is gone.
void CBalloonTip::Close() {
  if (!m_hWnd || closing_) return;
  closing_ = true;
  if (!(options_ & kDisableFadeOut) && g_fade_settings() && ::IsWindowVisible(m_hWnd))
    AnimateWindow(m_hWnd, kFadeMs, AW_BLEND | AW_HIDE);
  ::PostMessage(m_hWnd, WM_CLOSE, 0, 0);
}

// Takes the window's centre once and stops following; SetAnchorOnWindow uses the same point but
// keeps up with later moves.
void CBalloonTip::SetAnchorPoint(HWND window) {
  RECT r{};
  ::GetWindowRect(window, &r);
  follow_ = nullptr;
  Unsubscribe(t_follow, this);
  follow_hooked_ = false;
  anchor_ = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  if (m_hWnd) PositionWindow();
}

void CBalloonTip::SetAnchorPoint(POINT screen) {
  anchor_ = screen;
  if (m_hWnd) PositionWindow();
}

// Remembers the anchor relative to the followed window's top left corner. With the window at (100,
// 100) and an anchor at (150, 130) the offset is (50, 30), so a move to (200, 100) puts the anchor
// at (250, 130).
void CBalloonTip::SetAnchorPoint(POINT screen, HWND follow) {
  RECT r{};
  ::GetWindowRect(follow, &r);
  anchor_ = screen;
  follow_ = follow;
  follow_offset_ = {screen.x - r.left, screen.y - r.top};
  InstallFollowHook();
  if (m_hWnd) PositionWindow();
}

void CBalloonTip::SetAnchorOnWindow(HWND follow) {
  RECT r{};
  ::GetWindowRect(follow, &r);
  SetAnchorPoint(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, follow);
}

// The hook sees messages of the current thread alone, so the followed window must belong to that
// thread for its moves to be noticed.
void CBalloonTip::InstallFollowHook() {
  if (follow_ && ::IsWindow(follow_)) {
    Subscribe(t_follow, WH_CALLWNDPROCRET, &CallWndRetHook, this);
    follow_hooked_ = true;
  }
}

// The title is stored nowhere but in the window text, so without a window the call is dropped.
// Content, in contrast, is kept for later.
void CBalloonTip::SetTitle(const std::string& title) {
  if (!m_hWnd) return;
  ::SetWindowText(m_hWnd, title.c_str());
  PositionWindow();
}

void CBalloonTip::SetContent(const std::string& content) {
  content_ = content;
  if (m_hWnd) PositionWindow();
}

// The size does not depend on the colour, but PositionWindow also redraws frame and client area at
// once.
void CBalloonTip::SetForegroundColor(COLORREF color) {
  text_color_ = color;
  if (m_hWnd) PositionWindow();
}

void CBalloonTip::SetBackgroundColor(COLORREF color) {
  background_color_ = color;
  if (m_hWnd) PositionWindow();
}

// Takes ownership: the balloon deletes the font when it is replaced or the balloon dies, so the
// caller must not delete it or pass the font already in use.
void CBalloonTip::SetTitleFont(HFONT font) {
  if (title_font_) DeleteObject(title_font_);
  title_font_ = font;
  if (m_hWnd) PositionWindow();
}

void CBalloonTip::SetContentFont(HFONT font) {
  if (content_font_) DeleteObject(content_font_);
  content_font_ = font;
  if (m_hWnd) PositionWindow();
}

// Setting the timer again under the same id restarts the wait, and 0 stops it. A value set before
// Create is overwritten by Create's own argument.
void CBalloonTip::SetTimeout(UINT timeoutMs) {
  timeout_ = timeoutMs;
  if (!m_hWnd) return;
  if (timeout_)
    ::SetTimer(m_hWnd, kTimeoutTimer, timeout_, nullptr);
  else
    ::KillTimer(m_hWnd, kTimeoutTimer);
}

// Uses the monitor nearest to the anchor, so the balloon opens on the screen it points at; the
// primary monitor's work area is the fallback.
RECT CBalloonTip::WorkArea() {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (GetMonitorInfo(MonitorFromPoint(anchor_, MONITOR_DEFAULTTONEAREST), &info))
    return info.rcWork;
  RECT work{};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

// Despite its name, content_size_ covers the header, a gap of 8 and the text. A close button with
// a title of 80 by 13 gives a header of 14 + 8 + 80 = 102 by 14; with text of 200 by 39,
// content_size_ becomes 200 by 61. Needs work_area_ to be current, since text wraps at half its
// width.
void CBalloonTip::Measure() {
  char title[kMaxTitle + 2] = {};
  ::GetWindowText(m_hWnd, title, sizeof(title));
  HDC dc = CreateCompatibleDC(nullptr);
  SIZE header{0, 0};
  if (options_ & kShowCloseButton) header = {kCloseSize, kCloseSize};
  if (title[0]) {
    SIZE t = MeasureText(dc, title_font_, title, DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX, 0);
    header.cx += (header.cx ? 8 : 0) + t.cx;
    header.cy = std::max<int>(kCloseSize, t.cy);
  }
  const int wrap = (work_area_.right - work_area_.left) / 2;
  SIZE content = MeasureText(dc, content_font_, content_,
                             DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX, wrap);
  DeleteDC(dc);
  header_size_ = header;
  content_size_ = {std::max(header.cx, content.cx), header.cy + content.cy + 8};
}

// The order matters: the work area sets the wrapping width, the measured size feeds the layout,
// and layout_ must be stored before SetWindowPos, whose SWP_FRAMECHANGED triggers OnNcCalcSize,
// which reads the quadrant.
void CBalloonTip::PositionWindow() {
  if (!m_hWnd) return;
  work_area_ = WorkArea();
  Measure();
  // Two margins across, and two margins plus the tail down, so OnNcCalcSize leaves a client area
  // of exactly content_size_.
  const SIZE size{content_size_.cx + 16, content_size_.cy + 36};
  layout_ = LayOutBalloon(anchor_, size, content_size_.cy, work_area_);
  ::SetWindowPos(m_hWnd, nullptr, layout_.position.x, layout_.position.y, size.cx, size.cy,
               SWP_NOACTIVATE | SWP_NOZORDER | SWP_FRAMECHANGED);

  HRGN region = CreatePolygonRgn(layout_.tail, 3, ALTERNATE);
  HRGN body = CreateRoundRectRgn(layout_.body.left, layout_.body.top, layout_.body.right,
                                 layout_.body.bottom, kCorner, kCorner);
  CombineRgn(region, region, body, RGN_OR);
  DeleteObject(body);
  if (region_ && EqualRgn(region_, region)) {
    DeleteObject(region);
  } else {
    if (region_) DeleteObject(region_);
    region_ = region;
    // SetWindowRgn hands the region over to the system, so the window gets a copy and region_
    // remains ours for comparing and for drawing the shadow.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(copy, region_, nullptr, RGN_COPY);
    ::SetWindowRgn(m_hWnd, copy, TRUE);
  }
  ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
}

// Whichever form wParam selects, lParam starts with the proposed window rectangle. Margins and the
// tail's strip are cut from it, and the tail lies on top in quadrants 0 and 1.
LRESULT CBalloonTip::OnNcCalcSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
  RECT* r = reinterpret_cast<RECT*>(lParam);
  InflateRect(r, -kMargin, -kMargin);
  if (layout_.quadrant <= 1)
    r->top += kTail;
  else
    r->bottom -= kTail;
  return 0;
}

// In client coordinates. Without the button the rectangle is empty, so no point tests as inside
// it.
RECT CBalloonTip::CloseButtonRect() const {
  if (!(options_ & kShowCloseButton)) return RECT{};
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  return RECT{client.right - kCloseSize, 0, client.right, kCloseSize};
}

// Fills the whole window rectangle, client area included; callers exclude or repaint that part.
// The window's region cuts the result to the balloon's shape.
void CBalloonTip::DrawNonClient(HDC dc) {
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  RECT all{0, 0, window.right - window.left, window.bottom - window.top};
  HBRUSH background = CreateSolidBrush(background_color_);
  FillRect(dc, &all, background);
  DeleteObject(background);
  if (!region_) return;
  if (options_ & kShowInnerShadow) {
    // The light colour maps a channel of 0 to 170 and 255 to 255, so it stays pale on a dark
    // background. The blend is one third text and two thirds background: 0 on 255 gives 170.
    const COLORREF light =
        Channelwise(background_color_, 0, [](int bg, int) { return bg / 3 + 170; });
    const COLORREF blend =
        Channelwise(text_color_, background_color_, [](int t, int bg) { return t / 3 + 2 * (bg / 3); });
    HBRUSH lightBrush = CreateSolidBrush(light);
    // The region is moved for the drawing and must be moved back, because PositionWindow compares
    // it with the next one and the second frame starts from it. One frame is shifted down and
    // right, the other up and left.
    OffsetRgn(region_, 1, 1);
    FrameRgn(dc, region_, lightBrush, 2, 2);
    OffsetRgn(region_, -1, -1);
    DeleteObject(lightBrush);
    HBRUSH blendBrush = CreateSolidBrush(blend);
    OffsetRgn(region_, -1, -1);
    FrameRgn(dc, region_, blendBrush, 2, 2);
    OffsetRgn(region_, 1, 1);
    DeleteObject(blendBrush);
  }
  StrokeOutline(dc, layout_, text_color_);
}

// `origin` is where the client area starts in the target: (0, 0) for OnPaint's own bitmap, the
// offset within the window for OnPrint.
void CBalloonTip::DrawClient(HDC dc, POINT origin) {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  OffsetRect(&client, origin.x, origin.y);
  HBRUSH background = CreateSolidBrush(background_color_);
  FillRect(dc, &client, background);
  DeleteObject(background);
  int titleRight = client.right;
  if (options_ & kShowCloseButton) {
    RECT button = CloseButtonRect();
    OffsetRect(&button, origin.x, origin.y);
    DrawCloseBox(dc, button, button_ != ButtonState::kFlat, button_ == ButtonState::kHotPushed,
                 text_color_);
    // The title is centred in the space left of the button, so the two don't overlap.
    titleRight -= kCloseSize;
  }
  char title[kMaxTitle + 2] = {};
  const int length = std::min<int>(::GetWindowText(m_hWnd, title, sizeof(title)), kMaxTitle);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, text_color_);
  HGDIOBJ old = SelectObject(dc, title_font_);
  RECT titleRect{client.left, client.top, titleRight, client.top + header_size_.cy};
  DrawText(dc, title, length, &titleRect, DT_CENTER | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, content_font_);
  // The gap of 8 has to match the one Measure adds, or the last line would be cut off.
  RECT contentRect{client.left, client.top + header_size_.cy + 8, client.right, client.bottom};
  DrawText(dc, content_.c_str(), static_cast<int>(content_.size()), &contentRect,
           DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, old);
}

LRESULT CBalloonTip::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&) {
  RECT window{}, client{};
  ::GetWindowRect(m_hWnd, &window);
  ::GetClientRect(m_hWnd, &client);
  POINT origin{0, 0};
  ::ClientToScreen(m_hWnd, &origin);
  origin.x -= window.left;
  origin.y -= window.top;
  const int w = window.right - window.left, h = window.bottom - window.top;
  HDC dc = ::GetWindowDC(m_hWnd);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bits = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ oldBits = SelectObject(memory, bits);
  DrawNonClient(memory);
  // The bitmap covers the whole window, but the client area belongs to OnPaint. Without this
  // exclusion the blit would wipe out the text.
  ExcludeClipRect(dc, origin.x, origin.y, origin.x + client.right, origin.y + client.bottom);
  BitBlt(dc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
  SelectObject(memory, oldBits);
  DeleteObject(bits);
  DeleteDC(memory);
  ::ReleaseDC(m_hWnd, dc);
  return 0;
}

LRESULT CBalloonTip::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  HDC memory = CreateCompatibleDC(dc);
  // Keeps the bitmap at least one pixel in each direction, even when the client area is empty.
  HBITMAP bits = CreateCompatibleBitmap(dc, std::max<int>(1, client.right), std::max<int>(1, client.bottom));
  HGDIOBJ oldBits = SelectObject(memory, bits);
  DrawClient(memory, POINT{0, 0});
  BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  SelectObject(memory, oldBits);
  DeleteObject(bits);
  DeleteDC(memory);
  ::EndPaint(m_hWnd, &paint);
  return 0;
}

LRESULT CBalloonTip::OnPrint(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  HDC dc = reinterpret_cast<HDC>(wParam);
  // The frame goes first because it fills the entire window and would otherwise cover the client
  // drawing.
  if (lParam & (PRF_NONCLIENT | PRF_ERASEBKGND)) DrawNonClient(dc);
  if (lParam & PRF_CLIENT) {
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    POINT origin{0, 0};
    ::ClientToScreen(m_hWnd, &origin);
    DrawClient(dc, POINT{origin.x - window.left, origin.y - window.top});
  }
  return 0;
}

// Repaints just the button, at once, and does nothing when the state is unchanged, so frequent
// mouse moves don't cause flicker.
void CBalloonTip::SetButtonState(ButtonState state) {
  if (button_ == state) return;
  button_ = state;
  RECT button = CloseButtonRect();
  ::InvalidateRect(m_hWnd, &button, FALSE);
  ::UpdateWindow(m_hWnd);
}

LRESULT CBalloonTip::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (!(options_ & kShowCloseButton)) return 0;
  RECT button = CloseButtonRect();
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (PtInRect(&button, p)) {
    // Dragging a pressed pointer off the button shows it flat, and coming back shows it pushed
    // again. The timer is needed because no mouse move arrives once the pointer has left the
    // window.
    SetButtonState(pressed_ ? ButtonState::kHotPushed : ButtonState::kHot);
    ::SetTimer(m_hWnd, kHoverTimer, kHoverCheckMs, nullptr);
  } else {
    SetButtonState(ButtonState::kFlat);
  }
  return 0;
}

LRESULT CBalloonTip::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
  RECT button = CloseButtonRect();
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // Capture makes sure the release is reported even when it happens outside the window.
  if ((options_ & kShowCloseButton) && PtInRect(&button, p)) {
    ::SetCapture(m_hWnd);
    pressed_ = true;
    SetButtonState(ButtonState::kHotPushed);
  }
  return 0;
}

LRESULT CBalloonTip::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&) {
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (pressed_) {
    // Cleared, and the hit tested, before ReleaseCapture, which calls OnCaptureChanged. A press on
    // the button released elsewhere is cancelled and does not open the link.
    pressed_ = false;
    RECT button = CloseButtonRect();
    const bool inside = PtInRect(&button, p);
    ::ReleaseCapture();
    if (inside) Close();
    return 0;
  }
  if (!url_.empty()) {
    // Copied first, so opening the link does not depend on what closing does to the object.
    const std::string url = url_;
    Close();
    // The shell refuses anything but web, mail and our own links.
    ShellExecute(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  return 0;
}

// Losing the capture abandons the press, so a later button release is not taken as a click on the
// close box.
LRESULT CBalloonTip::OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL&) {
  pressed_ = false;
  SetButtonState(ButtonState::kFlat);
  return 0;
}

LRESULT CBalloonTip::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // Windows timers repeat, so this one is stopped on its first tick. The hover timer goes on until
  // the pointer is off the button.
  if (wParam == kTimeoutTimer) {
    ::KillTimer(m_hWnd, kTimeoutTimer);
    Close();
  } else if (wParam == kHoverTimer) {
    POINT p{};
    ::GetCursorPos(&p);
    ::ScreenToClient(m_hWnd, &p);
    RECT button = CloseButtonRect();
    if (!PtInRect(&button, p)) {
      ::KillTimer(m_hWnd, kHoverTimer);
      SetButtonState(ButtonState::kFlat);
    }
  }
  return 0;
}

LRESULT CBalloonTip::OnActivateApp(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (!wParam && (options_ & kCloseOnAppDeactivate)) Close();
  return 0;
}

LRESULT CBalloonTip::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  ::DestroyWindow(m_hWnd);
  return 0;
}

// Unsubscribing here keeps the hooks from reaching a balloon whose window is going away.
LRESULT CBalloonTip::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  RemoveHooks();
  ::KillTimer(m_hWnd, kTimeoutTimer);
  ::KillTimer(m_hWnd, kHoverTimer);
  if (focus_window_ && ::IsWindow(focus_window_)) ::SetFocus(focus_window_);
  return 0;
}

void CBalloonTip::RemoveHooks() {
  Unsubscribe(t_mouse, this);
  Unsubscribe(t_keyboard, this);
  Unsubscribe(t_follow, this);
  mouse_hooked_ = keyboard_hooked_ = follow_hooked_ = false;
}

// The window's last call. Clearing both fields lets the object be created again; after the delete
// nothing may touch it, so that has to stay the final statement.
void CBalloonTip::OnFinalMessage(HWND) {
  m_hWnd = nullptr;
  closing_ = false;
  if (options_ & kDeleteThisOnClose) delete this;
}

LRESULT CBalloonTip::MouseHook(int code, WPARAM wParam, LPARAM lParam) {
  // Read up front, since the set's handle may be cleared if the last balloon unsubscribes before
  // CallNextHookEx.
  HHOOK hook = t_mouse.hook;
  if (code == HC_ACTION) {
    const auto* info = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam);
    // Stays 0 for other mouse messages and then matches no balloon's options.
    UINT bit = 0;
    switch (static_cast<UINT>(wParam)) {
      case WM_LBUTTONDOWN: case WM_NCLBUTTONDOWN: bit = kCloseOnLButtonDown; break;
      case WM_MBUTTONDOWN: case WM_NCMBUTTONDOWN: bit = kCloseOnMButtonDown; break;
      case WM_RBUTTONDOWN: case WM_NCRBUTTONDOWN: bit = kCloseOnRButtonDown; break;
      case WM_LBUTTONUP: case WM_NCLBUTTONUP: bit = kCloseOnLButtonUp; break;
      case WM_MBUTTONUP: case WM_NCMBUTTONUP: bit = kCloseOnMButtonUp; break;
      case WM_RBUTTONUP: case WM_NCRBUTTONUP: bit = kCloseOnRButtonUp; break;
      case WM_MOUSEMOVE: case WM_NCMOUSEMOVE: bit = kCloseOnMouseMove; break;
      default: break;
    }
    // A copy: closing may unsubscribe while we walk.
    const std::vector<CBalloonTip*> balloons = t_mouse.balloons;
    for (CBalloonTip* b : balloons) {
      if (!(b->options_ & bit)) continue;
      // Small jitters are ignored while both axes stay within the tolerance: starting at x = 100
      // with a tolerance of 4, 104 keeps the balloon and 105 closes it.
      if (bit == kCloseOnMouseMove &&
          std::abs(info->pt.x - b->start_cursor_.x) <= b->tolerance_ &&
          std::abs(info->pt.y - b->start_cursor_.y) <= b->tolerance_)
        continue;
      b->Close();
    }
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

LRESULT CBalloonTip::KeyboardHook(int code, WPARAM wParam, LPARAM lParam) {
  HHOOK hook = t_keyboard.hook;
  // The top bit of lParam is set when a key is released, so closing happens on the press.
  const bool keyDown = !(static_cast<uint32_t>(lParam) & 0x80000000u);
  if (code == HC_ACTION && keyDown) {
    const std::vector<CBalloonTip*> balloons = t_keyboard.balloons;
    for (CBalloonTip* b : balloons) b->Close();
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

// This kind of hook runs after the window has handled the message, so GetWindowRect already gives
// the new position.
LRESULT CBalloonTip::CallWndRetHook(int code, WPARAM wParam, LPARAM lParam) {
  HHOOK hook = t_follow.hook;
  const auto* info = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && info->message == WM_DESTROY) {
    // The hook lives only while a followed window exists.
    const std::vector<CBalloonTip*> balloons = t_follow.balloons;
    for (CBalloonTip* b : balloons) {
      if (b->follow_ != info->hwnd) continue;
      // The balloon stays open at its last anchor when the followed window is destroyed.
      b->follow_ = nullptr;
      b->follow_hooked_ = false;
      Unsubscribe(t_follow, b);
    }
  } else if (code == HC_ACTION && info->message == WM_MOVE && !t_in_layout) {
    const std::vector<CBalloonTip*> balloons = t_follow.balloons;
    for (CBalloonTip* b : balloons) {
      // Following can be set up before Create, so a subscribed balloon may not have a window yet.
      if (b->follow_ != info->hwnd || !b->m_hWnd) continue;
      RECT r{};
      ::GetWindowRect(b->follow_, &r);
      const POINT now{r.left + b->follow_offset_.x, r.top + b->follow_offset_.y};
      // Avoids a new layout and redraw when the anchor has not actually changed.
      if (now.x == b->anchor_.x && now.y == b->anchor_.y) continue;
      b->anchor_ = now;
      t_in_layout = true;
      b->PositionWindow();
      t_in_layout = false;
    }
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace ui

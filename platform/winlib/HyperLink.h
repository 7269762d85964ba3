#pragma once
// The class library's hyperlink control: a window (usually a subclassed
// STATIC) that shows a label in a link font and colour and opens a target
// when clicked or when Enter or Space is pressed while it has the focus.
//
// - The pointer over the link rect shows the hand cursor; with
//   HLINK_UNDERLINEHOVER the link font (underlined) shows only then.
// - Opening goes through a replaceable launcher (SetLinkLauncher); the
//   default one opens web and mail addresses only (http, https, mailto)
//   through platform/desktop's OpenUri, so it never runs a program and passes
//   the target as one argument, never through a shell.
// - HLINK_COMMANDBUTTON sends the parent WM_COMMAND (id, BN_CLICKED)
//   instead, HLINK_NOTIFYBUTTON a WM_NOTIFY NM_CLICK.
// - A tooltip with the target is made only when "tooltips_class32" is
//   registered and HLINK_NOTOOLTIP is not set.
// - T may replace CalcLabelRect and DoPaint; both are called through T.
#include <functional>
#include <string>

#include "platform/controls/CommonControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiText.h"
#include "platform/winlib/PaintScopes.h"
#include "platform/winlib/WindowImpl.h"

namespace platform {

constexpr DWORD HLINK_UNDERLINED = 0x00000000;
constexpr DWORD HLINK_NOTUNDERLINED = 0x00000001;
constexpr DWORD HLINK_UNDERLINEHOVER = 0x00000002;
constexpr DWORD HLINK_COMMANDBUTTON = 0x00000004;
constexpr DWORD HLINK_NOTIFYBUTTON = 0x00000008;
constexpr DWORD HLINK_USETAGS = 0x00000010;
constexpr DWORD HLINK_USETAGSBOLD = 0x00000020;
constexpr DWORD HLINK_NOTOOLTIP = 0x00000040;

// Opens a link target; true when it was opened.
using LinkLauncher = std::function<bool(const std::string& target)>;
// Replaces the launcher for the process (null restores the default) and
// returns the previous one.
LinkLauncher SetLinkLauncher(LinkLauncher launcher);
bool LaunchLink(const std::string& target);

namespace hyperlink {

// The label split at "<A>" and "</A>" (case-insensitive); without both,
// everything is the link.
struct TaggedLabel {
  std::string before, link, after;
};
TaggedLabel SplitTags(const std::string& label);
// An underlined copy of `font` (or of the GUI font); the caller deletes it.
HFONT MakeLinkFont(HFONT font, bool underline, bool bold);
HWND MakeToolTip(HWND owner, const std::string& text);

}  // namespace hyperlink

template <class T, class Base = Window>
class HyperLinkImpl : public WindowImpl<T, Base> {
 public:
  MSG_MAP_BEGIN(HyperLinkImpl)
  ON_MESSAGE(WM_CREATE, OnCreate)
  ON_MESSAGE_RANGE(WM_MOUSEMOVE, WM_MBUTTONDBLCLK, OnRelayMouse)
  ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(WM_PRINTCLIENT, OnPaint)
  ON_MESSAGE(WM_SETFOCUS, OnFocus)
  ON_MESSAGE(WM_KILLFOCUS, OnFocus)
  ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
  ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
  ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
  ON_MESSAGE(WM_LBUTTONUP, OnLButtonUp)
  ON_MESSAGE(WM_CHAR, OnChar)
  ON_MESSAGE(WM_GETDLGCODE, OnGetDlgCode)
  ON_MESSAGE(WM_SETCURSOR, OnSetCursor)
  ON_MESSAGE(WM_ENABLE, OnEnable)
  ON_MESSAGE(WM_GETFONT, OnGetFont)
  ON_MESSAGE(WM_SETFONT, OnSetFont)
  ON_MESSAGE(WM_SIZE, OnSize)
  MSG_MAP_END()

  ~HyperLinkImpl() override {
    if (m_bInternalLinkFont && m_hFont) ::DeleteObject(m_hFont);
  }

  // Attaches to an existing window (a STATIC) of this thread.
  BOOL SubclassWindow(HWND hwnd) {
    if (!BoundWindowBase::SubclassWindow(hwnd)) return FALSE;
    Init();
    return TRUE;
  }

  HWND Create(HWND parent,
              RECT rect,
              const char* text = nullptr,
              DWORD style = WS_CHILD | WS_VISIBLE,
              DWORD ex_style = 0,
              UINT id = 0) {
    return WindowImpl<T, Base>::Create(parent, rect, text, style, ex_style, id);
  }

  const std::string& GetLabel() const { return m_label; }
  void SetLabel(const std::string& label) {
    m_label = label;
    Recalculate();
  }
  const std::string& GetHyperLink() const { return m_target; }
  void SetHyperLink(const std::string& target) {
    m_target = target;
    if (m_hWndToolTip) {
      TOOLINFO info;
      info.hwnd = this->m_hWnd;
      info.uId = reinterpret_cast<UINT_PTR>(this->m_hWnd);
      info.uFlags = TTF_IDISHWND;
      info.lpszText = const_cast<char*>(m_target.c_str());
      ::SendMessage(m_hWndToolTip, TTM_UPDATETIPTEXT, 0,
                    reinterpret_cast<LPARAM>(&info));
    }
    Recalculate();
  }
  HFONT GetLinkFont() const { return m_hFont; }
  // The caller keeps ownership of `font`; a font the control made is deleted.
  void SetLinkFont(HFONT font) {
    if (m_bInternalLinkFont && m_hFont) ::DeleteObject(m_hFont);
    m_bInternalLinkFont = false;
    m_hFont = font;
    Recalculate();
  }
  DWORD GetHyperLinkExtendedStyle() const { return m_dwExtendedStyle; }
  DWORD SetHyperLinkExtendedStyle(DWORD style, DWORD mask = 0) {
    DWORD old = m_dwExtendedStyle;
    m_dwExtendedStyle = mask ? (old & ~mask) | (style & mask) : style;
    if (this->m_hWnd && m_bInternalLinkFont) MakeOwnLinkFont();
    Recalculate();
    return old;
  }

  // Opens the target (or notifies the parent, by style); marks the link
  // visited when it opened.
  bool Navigate() {
    HWND parent = ::GetParent(this->m_hWnd);
    int id = static_cast<int>(::GetWindowLongPtr(this->m_hWnd, GWLP_ID));
    if (m_dwExtendedStyle & HLINK_COMMANDBUTTON) {
      ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                    reinterpret_cast<LPARAM>(this->m_hWnd));
      return true;
    }
    if (m_dwExtendedStyle & HLINK_NOTIFYBUTTON) {
      NMHDR header;
      header.hwndFrom = this->m_hWnd;
      header.idFrom = static_cast<uintptr_t>(id);
      header.code = NM_CLICK;
      ::SendMessage(parent, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&header));
      return true;
    }
    const std::string& target = m_target.empty() ? m_label : m_target;
    if (target.empty() || !LaunchLink(target)) return false;
    m_bVisited = true;
    ::InvalidateRect(this->m_hWnd, nullptr, TRUE);
    return true;
  }

  // The link rect from the label, the link font and the alignment.
  void CalcLabelRect() {
    ::GetClientRect(this->m_hWnd, &m_rcLink);
    if (!m_bPaintLabel || Text().empty()) return;
    ClientDcScope dc(this->m_hWnd);
    RECT client = m_rcLink;
    if (m_dwExtendedStyle & HLINK_USETAGS) {
      auto parts = hyperlink::SplitTags(Text());
      SIZE before{}, link{};
      {
        ScopedSelectObject font(dc, NormalFont());
        ::GetTextExtentPoint32(dc, parts.before.c_str(), static_cast<int>(parts.before.size()),
                               &before);
      }
      ScopedSelectObject font(dc, LinkFontNow());
      ::GetTextExtentPoint32(dc, parts.link.c_str(), static_cast<int>(parts.link.size()), &link);
      m_rcLink = RECT{client.left + before.cx, client.top, client.left + before.cx + link.cx,
                      client.top + link.cy};
      return;
    }
    ScopedSelectObject font(dc, m_hFont ? m_hFont : NormalFont());
    RECT measured = client;
    ::DrawText(dc, Text().c_str(), -1, &measured, DT_CALCRECT | DT_WORDBREAK | Alignment());
    int free = (client.right - client.left) - (measured.right - measured.left);
    int shift = (Alignment() & DT_CENTER) ? free / 2 : (Alignment() & DT_RIGHT) ? free : 0;
    m_rcLink = RECT{measured.left + shift, measured.top, measured.right + shift, measured.bottom};
  }

  void DoPaint(HDC dc) {
    if (!m_bPaintLabel) return;
    ::SetBkMode(dc, TRANSPARENT);
    COLORREF colour = m_bVisited ? m_clrVisited : m_clrLink;
    if (!::IsWindowEnabled(this->m_hWnd)) colour = ::GetSysColor(COLOR_GRAYTEXT);
    if (m_dwExtendedStyle & HLINK_USETAGS) {
      auto parts = hyperlink::SplitTags(Text());
      RECT client;
      ::GetClientRect(this->m_hWnd, &client);
      RECT before{client.left, m_rcLink.top, m_rcLink.left, m_rcLink.bottom};
      RECT after{m_rcLink.right, m_rcLink.top, client.right, m_rcLink.bottom};
      RECT link = m_rcLink;
      ScopedSelectObject normal(dc, NormalFont());
      ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
      ::DrawText(dc, parts.before.c_str(), -1, &before, DT_SINGLELINE | DT_NOPREFIX);
      ::DrawText(dc, parts.after.c_str(), -1, &after, DT_SINGLELINE | DT_NOPREFIX);
      ScopedSelectObject font(dc, LinkFontNow());
      ::SetTextColor(dc, colour);
      ::DrawText(dc, parts.link.c_str(), -1, &link, DT_SINGLELINE | DT_NOPREFIX);
    } else {
      ScopedSelectObject font(dc, LinkFontNow());
      ::SetTextColor(dc, colour);
      RECT rect = m_rcLink;
      ::DrawText(dc, Text().c_str(), -1, &rect, DT_WORDBREAK | Alignment());
    }
    if (::GetFocus() == this->m_hWnd) ::DrawFocusRect(dc, &m_rcLink);
  }

  bool IsOverLink(POINT client_point) const { return ::PtInRect(&m_rcLink, client_point); }

 protected:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    Init();
    return 0;
  }

  LRESULT OnRelayMouse(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    handled = FALSE;
    if (m_hWndToolTip && ::IsWindow(m_hWndToolTip)) {
      MSG msg{};
      msg.hwnd = this->m_hWnd;
      msg.message = message;
      msg.wParam = wParam;
      msg.lParam = lParam;
      ::SendMessage(m_hWndToolTip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
    }
    return 0;
  }

  LRESULT OnEraseBackground(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    if (!m_bPaintLabel) {
      handled = FALSE;
      return 0;
    }
    // The parent chooses the background, as for a STATIC.
    HDC dc = reinterpret_cast<HDC>(wParam);
    HWND parent = ::GetParent(this->m_hWnd);
    auto brush = parent ? reinterpret_cast<HBRUSH>(::SendMessage(
                              parent, WM_CTLCOLORSTATIC, wParam,
                              reinterpret_cast<LPARAM>(this->m_hWnd)))
                        : nullptr;
    RECT client;
    ::GetClientRect(this->m_hWnd, &client);
    ::FillRect(dc, &client, brush ? brush : ::GetSysColorBrush(COLOR_BTNFACE));
    return 1;
  }

  // WM_PAINT, or WM_PRINTCLIENT whose background WM_PRINT already erased.
  LRESULT OnPaint(UINT, WPARAM wParam, LPARAM, BOOL&) {
    PaintScope paint(this->m_hWnd, reinterpret_cast<HDC>(wParam));
    if (paint) static_cast<T*>(this)->DoPaint(paint);
    return 0;
  }

  LRESULT OnFocus(UINT, WPARAM, LPARAM, BOOL&) {
    ::InvalidateRect(this->m_hWnd, nullptr, TRUE);
    return 0;
  }

  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    bool over = IsOverLink(point);
    if (over && Clickable()) ::SetCursor(m_hCursor);
    if ((m_dwExtendedStyle & HLINK_UNDERLINEHOVER) && over != m_bHover) {
      m_bHover = over;
      ::InvalidateRect(this->m_hWnd, &m_rcLink, TRUE);
      if (over) {
        TRACKMOUSEEVENT track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = this->m_hWnd;
        ::TrackMouseEvent(&track);
      }
    }
    return 0;
  }

  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
    if ((m_dwExtendedStyle & HLINK_UNDERLINEHOVER) && m_bHover) {
      m_bHover = false;
      ::InvalidateRect(this->m_hWnd, &m_rcLink, TRUE);
    }
    return 0;
  }

  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (IsOverLink(point)) {
      ::SetFocus(this->m_hWnd);
      ::SetCapture(this->m_hWnd);
    }
    return 0;
  }

  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&) {
    if (::GetCapture() != this->m_hWnd) return 0;
    ::ReleaseCapture();
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (IsOverLink(point)) static_cast<T*>(this)->Navigate();
    return 0;
  }

  LRESULT OnChar(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    if (wParam != VK_RETURN && wParam != VK_SPACE) {
      handled = FALSE;
      return 0;
    }
    static_cast<T*>(this)->Navigate();
    return 0;
  }

  LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&) { return DLGC_WANTCHARS; }

  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL& handled) {
    POINT point;
    ::GetCursorPos(&point);
    ::ScreenToClient(this->m_hWnd, &point);
    if (Clickable() && IsOverLink(point)) {
      ::SetCursor(m_hCursor);
      return TRUE;
    }
    handled = FALSE;
    return FALSE;
  }

  LRESULT OnEnable(UINT, WPARAM, LPARAM, BOOL&) {
    ::InvalidateRect(this->m_hWnd, nullptr, TRUE);
    return 0;
  }

  LRESULT OnGetFont(UINT, WPARAM, LPARAM, BOOL&) {
    return reinterpret_cast<LRESULT>(m_hFontNormal);
  }

  LRESULT OnSetFont(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    m_hFontNormal = reinterpret_cast<HFONT>(wParam);
    if (m_bInternalLinkFont || !m_hFont) MakeOwnLinkFont();
    Recalculate();
    if (lParam) ::InvalidateRect(this->m_hWnd, nullptr, TRUE);
    return 0;
  }

  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    Recalculate();
    return 0;
  }

  const std::string& Text() const { return m_label.empty() ? m_target : m_label; }

 public:
  HFONT NormalFont() const {
    return m_hFontNormal ? m_hFontNormal
                         : reinterpret_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  }
  // The font the link shows in now: the normal one while hover
  // underlining waits for the pointer.
  HFONT LinkFontNow() const {
    if (!m_hFont || ((m_dwExtendedStyle & HLINK_UNDERLINEHOVER) && !m_bHover)) return NormalFont();
    return m_hFont;
  }

 protected:
  UINT Alignment() const {
    DWORD type = static_cast<DWORD>(::GetWindowLongPtr(this->m_hWnd, GWL_STYLE)) &
                 SS_TYPEMASK;
    return type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
  }
  bool Clickable() const {
    return !m_target.empty() || (m_dwExtendedStyle & (HLINK_COMMANDBUTTON | HLINK_NOTIFYBUTTON));
  }
  void Recalculate() {
    if (!this->m_hWnd) return;
    static_cast<T*>(this)->CalcLabelRect();
    ::InvalidateRect(this->m_hWnd, nullptr, TRUE);
  }

  void MakeOwnLinkFont() {
    if (m_bInternalLinkFont && m_hFont) ::DeleteObject(m_hFont);
    m_hFont = hyperlink::MakeLinkFont(NormalFont(), !(m_dwExtendedStyle & HLINK_NOTUNDERLINED),
                                      (m_dwExtendedStyle & HLINK_USETAGSBOLD) != 0);
    m_bInternalLinkFont = m_hFont != nullptr;
  }

  void Init() {
    HWND hwnd = this->m_hWnd;
    ::SetWindowLongPtr(hwnd, GWL_STYLE, ::GetWindowLongPtr(hwnd, GWL_STYLE) | SS_NOTIFY);
    m_hCursor = ::LoadCursor(nullptr, IDC_HAND);
    if (m_label.empty()) {
      int length = ::GetWindowTextLength(hwnd);
      std::string text(static_cast<size_t>(length) + 1, '\0');
      ::GetWindowText(hwnd, text.data(), length + 1);
      text.resize(static_cast<size_t>(length));
      m_label = text;
    }
    if (!m_hFontNormal) {
      HWND parent = ::GetParent(hwnd);
      if (parent) m_hFontNormal = reinterpret_cast<HFONT>(::SendMessage(parent, WM_GETFONT, 0, 0));
    }
    if (!m_hFont) MakeOwnLinkFont();
    if (!(m_dwExtendedStyle & HLINK_NOTOOLTIP))
      m_hWndToolTip = hyperlink::MakeToolTip(hwnd, m_target.empty() ? m_label : m_target);
    Recalculate();
  }

 public:
  std::string m_label;
  std::string m_target;
  HCURSOR m_hCursor = nullptr;
  HFONT m_hFont = nullptr;  // the link font
  HFONT m_hFontNormal = nullptr;
  RECT m_rcLink;
  HWND m_hWndToolTip = nullptr;
  COLORREF m_clrLink = RGB(0, 0, 255);
  COLORREF m_clrVisited = RGB(128, 0, 128);
  DWORD m_dwExtendedStyle = HLINK_UNDERLINED;
  bool m_bPaintLabel = true;
  bool m_bVisited = false;
  bool m_bHover = false;
  bool m_bInternalLinkFont = false;
};

}  // namespace platform

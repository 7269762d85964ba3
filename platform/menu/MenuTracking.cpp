/*
 * Shows popup menus and runs them in a modal message loop on the calling thread. TrackPopupMenuEx
 * keeps the state in a Tracker on its stack, opens the first level and lets RunLoop pass mouse and
 * key messages to handlers, which move the selection, open or close levels, or ask the loop to
 * end. Levels form a stack in which each one past the first was opened by the selected item of the
 * one before. The owner is told of the stages by sent messages, so its code runs in the middle of
 * these functions. While a MenuCapture is alive on the thread, menus are recorded and no window
 * opens.
 */
#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/Win32Errors.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiText.h"
#include "platform/menu/Menu.h"
#include "platform/menu/MenuInternal.h"
#include "platform/window/Monitors.h"

namespace platform::menu_core {
namespace {

constexpr const char* kMenuClass = "#32768";
constexpr int kBorder = 3;   // a 1 px frame and 2 px of padding
constexpr int kGutter = 20;  // check marks
// Kept free on each row, submenu or not, so that accelerators end in one column.
constexpr int kArrowArea = 16;
constexpr int kAcceleratorGap = 20;
constexpr int kSeparatorHeight = 9;
constexpr int kMinItemHeight = 19;
// Either bit makes an item unavailable: it can still be highlighted, but Choose and
// ItemOpensSubmenu turn it down.
constexpr UINT kEnableBits = MF_GRAYED | MF_DISABLED;
// A submenu opens once the pointer has rested this long on its item, not
// while the pointer merely crosses it.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT kShowDelayMs = 400;
constexpr UINT kTextFormat = DT_SINGLELINE | DT_VCENTER;

struct Tracker;

// One open menu window and what it shows.
struct Level {
  HMENU menu = nullptr;
  HWND hwnd = nullptr;
  // Filled once when the level opens and not refreshed, so indexes into it hold until the level
  // closes.
  std::vector<Item> items;
  // One for each entry of `items`, separators included, at the same index.
  std::vector<RECT> rects;  // client coordinates
  // Index into `items`, -1 for no highlight. While a deeper level is open, this is the item that
  // opened it.
  int selected = -1;
  // The window procedure is handed just the Level and reaches the fonts and the other levels
  // through this.
  Tracker* tracker = nullptr;
};

struct Tracker {
  HWND owner = nullptr;
  UINT flags = 0;
  // False under TPM_NONOTIFY, which silences Notify and WM_MENUCHAR; the final WM_COMMAND is
  // posted all the same.
  bool notify = true;
  HFONT font = nullptr;
  // Created for one run and deleted after the windows that draw with it are gone. `font` is a
  // stock object and is not deleted.
  HFONT bold = nullptr;
  // First level at the front, deepest at the back. Held by pointer because each window stores the
  // address of its Level, which must not move when the vector grows.
  std::vector<std::unique_ptr<Level>> levels;
  // Ends the loop at its next check. Setting it frees nothing, so an owner may call EndMenu from a
  // message handler while a function here still holds a Level.
  bool done = false;
  // Tells a picked command from a dismissal; `command` has a meaning only when this is set.
  bool chosen = false;
  UINT command = 0;
};

// Set while a menu is open on this thread. It points into the stack frame of TrackPopupMenuEx,
// which clears it before returning.
thread_local Tracker* t_tracker = nullptr;
// The innermost live capture on this thread, or null.
thread_local platform::menu::MenuCapture* t_capture = nullptr;

bool Selectable(const Item& item) {
  return !(item.type & MF_SEPARATOR);
}

bool Enabled(const Item& item) {
  return !(item.state & kEnableBits);
}

// SendMessage waits for the owner, which may change the menu, call EndMenu or even destroy its
// window before this returns. That is why the window is tested anew on each call.
void Notify(Tracker& tracker, UINT message, WPARAM wParam, LPARAM lParam) {
  if (tracker.notify && IsWindow(tracker.owner))
    SendMessage(tracker.owner, message, wParam, lParam);
}

std::string_view Label(const Item& item) {
  std::string_view text = item.text;
  return text.substr(0, text.find('\t'));
}

// For "&Save\tCtrl+S" this gives "Ctrl+S" and Label gives "&Save"; without a tab it is empty. Both
// views point into item.text and last no longer than the item.
std::string_view Accelerator(const Item& item) {
  std::string_view text = item.text;
  size_t tab = text.find('\t');
  return tab == std::string_view::npos ? std::string_view() : text.substr(tab + 1);
}

// The character after a single '&', lower-cased; 0 when there is none.
int Mnemonic(std::string_view text) {
  // Stopping one short of the end keeps text[i + 1] in range and ignores a trailing '&'.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    // A doubled '&' stands for a literal one, so both are skipped: "Cut && &Paste" gives 'p'.
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    // The cast matters because std::tolower is undefined for negative values other than EOF, and a
    // plain char above 127 may be negative.
    return std::tolower(static_cast<unsigned char>(text[i + 1]));
  }
  return 0;
}

int TextWidth(HDC dc, std::string_view text) {
  if (text.empty()) return 0;
  RECT rect{0, 0, 0, 0};
  // DT_CALCRECT fills in the rectangle and draws nothing. The other flags are those used for
  // painting, so measured and drawn widths agree.
  DrawText(dc, text.data(), static_cast<int>(text.size()), &rect, DT_CALCRECT | kTextFormat);
  return rect.right - rect.left;
}

// Lays the items out and returns the window size.
SIZE Measure(Tracker& tracker, Level& level) {
  // No window exists yet, as its size depends on this result, so a memory DC serves for measuring.
  HDC dc = CreateCompatibleDC(nullptr);
  TEXTMETRIC metrics{};
  HGDIOBJ old = SelectObject(dc, tracker.font);
  GetTextMetrics(dc, &metrics);
  int item_height = std::max<int>(kMinItemHeight, metrics.tmHeight + 6);
  int label_width = 0;
  int accelerator_width = 0;
  for (const Item& item : level.items) {
    if (!Selectable(item)) continue;
    // Paint draws the default item in bold, so it has to be measured in bold or it could outgrow
    // its column.
    SelectObject(dc, (item.state & MFS_DEFAULT) ? tracker.bold : tracker.font);
    label_width = std::max(label_width, TextWidth(dc, Label(item)));
    accelerator_width = std::max(accelerator_width, TextWidth(dc, Accelerator(item)));
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  // A widest label of 50 and a widest accelerator of 30 give 6 + 20 + 50 + (20 + 30) + 16 = 142.
  // The two maxima may come from different items.
  int width = 2 * kBorder + kGutter + label_width +
              (accelerator_width ? kAcceleratorGap + accelerator_width : 0) + kArrowArea;
  int y = kBorder;
  level.rects.clear();
  for (const Item& item : level.items) {
    int height = Selectable(item) ? item_height : kSeparatorHeight;
    level.rects.push_back(RECT{kBorder, y, width - kBorder, y + height});
    y += height;
  }
  // With no items y is still 3 and the sum would be 6; the lower bound makes an empty menu 15
  // high.
  return SIZE{width, std::max(y + kBorder, 2 * kBorder + kSeparatorHeight)};
}

RECT WorkAreaAt(POINT point) {
  MONITORINFO info;
  GetMonitorInfo(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

// Puts [start, start + size) inside [low, high): where it sticks out, it
// goes to the other side of the pivot when it fits there, else to the edge.
int Fit(int start, int size, int pivot_before, int pivot_after, int low, int high) {
  auto fits = [&](int at) { return at >= low && at + size <= high; };
  if (fits(start)) return start;
  int other = start + size > high ? pivot_before - size : pivot_after;
  if (fits(other)) return other;
  // std::clamp needs its upper bound no smaller than its lower one, which the inner max ensures. A
  // window larger than the area therefore starts at `low` and runs over the far edge.
  return std::clamp(start, low, std::max(low, high - size));
}

POINT PlaceTop(int x, int y, SIZE size, UINT flags) {
  RECT work = WorkAreaAt(POINT{x, y});
  int left = x;
  if (flags & TPM_RIGHTALIGN) {
    left = x - size.cx;
  } else if (flags & TPM_CENTERALIGN) {
    left = x - size.cx / 2;
  }
  int top = y;
  if (flags & TPM_BOTTOMALIGN) {
    top = y - size.cy;
  } else if (flags & TPM_VCENTERALIGN) {
    top = y - size.cy / 2;
  }
  // The requested point is the pivot on both sides, so a menu that does not fit flips around that
  // point.
  return POINT{Fit(left, size.cx, x, x, work.left, work.right),
               Fit(top, size.cy, y, y, work.top, work.bottom)};
}

POINT PlaceSubmenu(const Level& parent, int index, SIZE size) {
  RECT frame;
  GetWindowRect(parent.hwnd, &frame);
  RECT work = WorkAreaAt(POINT{frame.right, frame.top});
  // A level's first row lies kBorder below its top edge, so taking kBorder off puts that row level
  // with the parent's item.
  int top = frame.top + parent.rects[static_cast<size_t>(index)].top - kBorder;
  // The submenu overlaps its parent by 2 px on either side. With a parent at 700 to 900, a submenu
  // 150 wide and a work area ending at 1000, 898 does not fit and 702 - 150 = 552 is used.
  int left = Fit(frame.right - 2, size.cx, frame.left + 2, frame.right - 2, work.left, work.right);
  top = std::clamp(top, work.top, std::max(work.top, static_cast<int>(work.bottom - size.cy)));
  return POINT{left, top};
}

// Opens a level for `menu`; `from` is the item of the deepest level that
// opens it, -1 for the first level at (x, y).
bool OpenLevel(Tracker& tracker, HMENU menu, int from, int x, int y) {
  Notify(tracker, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
         MAKELPARAM(from < 0 ? 0 : from, FALSE));
  auto items = CopyItems(menu);  // after the owner has adjusted them
  if (!items) return false;
  auto level = std::make_unique<Level>();
  level->menu = menu;
  level->items = std::move(*items);
  level->tracker = &tracker;
  SIZE size = Measure(tracker, *level);
  POINT origin = from < 0 ? PlaceTop(x, y, size, tracker.flags)
                          : PlaceSubmenu(*tracker.levels.back(), from, size);
  HWND hwnd = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kMenuClass, "",
                             WS_POPUP, origin.x, origin.y, size.cx, size.cy, tracker.owner, nullptr,
                             nullptr, nullptr);
  // The level joins the stack only once its window exists, so after a failure the stack is as deep
  // as before.
  if (!hwnd) return false;
  level->hwnd = hwnd;
  // Stored before the window is shown, so that its first paint finds the Level. Until then the
  // window procedure reads null and draws nothing.
  SetWindowLongPtr(hwnd, 0, reinterpret_cast<LONG_PTR>(level.get()));
  tracker.levels.push_back(std::move(level));
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  return true;
}

// Closes the levels past the first `keep`, deepest first.
void CloseLevels(Tracker& tracker, size_t keep) {
  while (tracker.levels.size() > keep) {
    // Taken off the stack before the owner is told, so its handler sees just the levels still
    // open. The local pointer keeps the Level alive until the notice has been sent.
    std::unique_ptr<Level> level = std::move(tracker.levels.back());
    tracker.levels.pop_back();
    if (IsWindow(level->hwnd)) {
      // Messages sent while the window is being destroyed then find null and leave the Level
      // alone.
      SetWindowLongPtr(level->hwnd, 0, 0);
      DestroyWindow(level->hwnd);
    }
    Notify(tracker, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(level->menu), 0);
  }
}

void InvalidateItem(const Level& level, int index) {
  if (index < 0 || !IsWindow(level.hwnd)) return;
  // No erase is asked for, as Paint fills the background itself.
  InvalidateRect(level.hwnd, &level.rects[static_cast<size_t>(index)], FALSE);
}

// Moves the highlight of one level to `index`, or clears it with -1. It keeps the rule that an
// open submenu belongs to the selected item of its parent.
void Select(Tracker& tracker, size_t depth, int index, bool by_mouse) {
  // The direct submenu is spared for now: coming back to the item that opened it must leave it
  // open, and only a change of item closes it below.
  CloseLevels(tracker, depth + 2);
  Level& level = *tracker.levels[depth];
  bool submenu_open = tracker.levels.size() > depth + 1;
  if (level.selected == index) return;
  if (submenu_open) CloseLevels(tracker, depth + 1);
  // A running delay was meant for the item that is losing the highlight.
  KillTimer(level.hwnd, kShowTimer);
  InvalidateItem(level, level.selected);
  level.selected = index;
  InvalidateItem(level, index);
  if (index < 0) return;
  const Item& item = level.items[static_cast<size_t>(index)];
  // The flags travel in the high word of wParam, so only their low 16 bits can be sent.
  UINT flags = (item.type | item.state | MF_HILITE | (item.submenu ? MF_POPUP : 0) |
                (by_mouse ? MF_MOUSESELECT : 0)) &
               0xFFFF;
  // WM_MENUSELECT names a submenu item by its position and a command by its id.
  UINT id = item.submenu ? static_cast<UINT>(index) : item.id;
  Notify(tracker, WM_MENUSELECT, MAKEWPARAM(static_cast<int>(id), static_cast<int>(flags)),
         reinterpret_cast<LPARAM>(level.menu));
}

// Steps from `from` with wrap-around and skips separators; disabled items count. From -1 it starts
// at the near end for the direction. It returns -1 for a menu that is empty or has only
// separators.
int NextSelectable(const Level& level, int from, int step) {
  int count = static_cast<int>(level.items.size());
  for (int i = 1; i <= count; ++i) {
    // Adding `count` keeps the sum from going negative before the last remainder. With 3 items, up
    // from 0 gives (0 - 1 + 3) % 3 = 2, and up from -1 gives (3 - 1 + 3) % 3 = 2.
    int index = ((from < 0 ? (step > 0 ? -1 : count) : from) + step * i % count + count) % count;
    if (Selectable(level.items[static_cast<size_t>(index)])) return index;
  }
  return -1;
}

bool ItemOpensSubmenu(const Level& level) {
  if (level.selected < 0) return false;
  const Item& item = level.items[static_cast<size_t>(level.selected)];
  return item.submenu && Enabled(item);
}

// Opens the submenu of the selected item of level `depth`, if it has one.
void OpenSelected(Tracker& tracker, size_t depth, bool select_first) {
  Level& level = *tracker.levels[depth];
  if (!ItemOpensSubmenu(level)) return;
  KillTimer(level.hwnd, kShowTimer);
  const Item& item = level.items[static_cast<size_t>(level.selected)];
  // If a deeper level is already open it is this item's submenu, so it is kept and at most its
  // first item gets selected.
  if (tracker.levels.size() == depth + 1 &&
      !OpenLevel(tracker, item.submenu, level.selected, 0, 0)) {
    return;
  }
  if (select_first && tracker.levels.size() > depth + 1) {
    Select(tracker, depth + 1, NextSelectable(*tracker.levels[depth + 1], -1, 1), false);
  }
}

void Choose(Tracker& tracker, size_t depth, bool by_mouse) {
  Level& level = *tracker.levels[depth];
  if (level.selected < 0) return;
  const Item& item = level.items[static_cast<size_t>(level.selected)];
  if (!Enabled(item) || !Selectable(item)) return;
  if (item.submenu) {
    // From the keyboard the submenu starts with its first item highlighted; with the mouse the
    // pointer decides.
    OpenSelected(tracker, depth, !by_mouse);
    return;
  }
  tracker.done = true;
  tracker.chosen = true;
  tracker.command = item.id;
}

struct Hit {
  size_t depth = 0;
  int index = -1;
  bool inside = false;
};

Hit HitTest(const Tracker& tracker, POINT point) {
  // Deepest first, since a submenu overlaps its parent and must win where both contain the point.
  for (size_t depth = tracker.levels.size(); depth-- > 0;) {
    const Level& level = *tracker.levels[depth];
    RECT frame;
    if (!GetWindowRect(level.hwnd, &frame) || !PtInRect(&frame, point)) continue;
    Hit hit{depth, -1, true};
    POINT local{point.x - frame.left, point.y - frame.top};
    for (size_t i = 0; i < level.rects.size(); ++i) {
      // A separator or the border leaves the index at -1 with `inside` true, so a click there does
      // not dismiss the menu.
      if (PtInRect(&level.rects[i], local) && Selectable(level.items[i])) {
        hit.index = static_cast<int>(i);
      }
    }
    return hit;
  }
  return Hit{};
}

bool IsMouseMessage(UINT message) {
  return (message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) ||
         (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK) || message == WM_MOUSEWHEEL;
}

void OnMouse(Tracker& tracker, const MSG& msg) {
  UINT message = msg.message;
  if (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK) {
    // Both message ranges run in the same order, so one offset converts them: WM_NCLBUTTONDOWN is
    // one past WM_NCMOUSEMOVE, as WM_LBUTTONDOWN is one past WM_MOUSEMOVE.
    message = message - WM_NCMOUSEMOVE + WM_MOUSEMOVE;
  }
  Hit hit = HitTest(tracker, msg.pt);
  switch (message) {
    case WM_MOUSEMOVE:
      if (hit.index >= 0) {
        Select(tracker, hit.depth, hit.index, true);
        if (tracker.levels.size() == hit.depth + 1 &&
            ItemOpensSubmenu(*tracker.levels[hit.depth])) {
          // Setting a timer again with the same window and id restarts it, so each further move
          // puts the opening off.
          SetTimer(tracker.levels[hit.depth]->hwnd, kShowTimer, kShowDelayMs, nullptr);
        }
      } else {
        // Off the items: the highlight goes, unless it opened a submenu.
        size_t depth = hit.inside ? hit.depth : tracker.levels.size() - 1;
        if (tracker.levels.size() == depth + 1) Select(tracker, depth, -1, true);
      }
      return;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      if (!hit.inside) {
        tracker.done = true;  // dismissed; the click goes nowhere
      } else if (hit.index >= 0) {
        Select(tracker, hit.depth, hit.index, true);
        // A press opens the submenu without the delay. The release then reaches Choose, which
        // finds it open and leaves it so.
        OpenSelected(tracker, hit.depth, false);
      }
      return;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      if (message == WM_RBUTTONUP && !(tracker.flags & TPM_RIGHTBUTTON)) return;
      if (hit.index >= 0) {
        // The release decides, not the press: a button pressed on one item and let go on another
        // picks the second.
        Select(tracker, hit.depth, hit.index, true);
        Choose(tracker, hit.depth, true);
      }
      return;
    default:
      return;
  }
}

// Characters go to the deepest level. One matching mnemonic runs its item, several are stepped
// through, and with none the owner is asked.
void OnCharacter(Tracker& tracker, WPARAM character) {
  size_t depth = tracker.levels.size() - 1;
  Level& level = *tracker.levels[depth];
  int key = std::tolower(static_cast<int>(character & 0xFF));
  std::vector<int> matches;
  for (size_t i = 0; i < level.items.size(); ++i) {
    if (Selectable(level.items[i]) && Mnemonic(Label(level.items[i])) == key) {
      matches.push_back(static_cast<int>(i));
    }
  }
  if (matches.size() == 1) {
    Select(tracker, depth, matches[0], false);
    Choose(tracker, depth, false);
    return;
  }
  if (!matches.empty()) {
    // `matches` is in ascending order, so this finds the next one after the highlight. With
    // matches 1 and 4, a highlight on 1 moves to 4, and one on 4 wraps to 1.
    auto next = std::upper_bound(matches.begin(), matches.end(), level.selected);
    Select(tracker, depth, next == matches.end() ? matches[0] : *next, false);
    return;
  }
  if (!tracker.notify || !IsWindow(tracker.owner)) return;
  LRESULT answer = SendMessage(tracker.owner, WM_MENUCHAR,
                               MAKEWPARAM(static_cast<int>(character & 0xFFFF), MF_POPUP),
                               reinterpret_cast<LPARAM>(level.menu));
  int index = LOWORD(static_cast<uintptr_t>(answer));
  // The position comes from the owner, so its range is tested before it is used as an index. The
  // action is in the high word of the answer.
  bool valid = index < static_cast<int>(level.items.size()) &&
               Selectable(level.items[static_cast<size_t>(index)]);
  switch (HIWORD(static_cast<uintptr_t>(answer))) {
    case MNC_CLOSE:
      tracker.done = true;
      return;
    case MNC_EXECUTE:
      if (!valid) return;
      Select(tracker, depth, index, false);
      Choose(tracker, depth, false);
      return;
    case MNC_SELECT:
      if (valid) Select(tracker, depth, index, false);
      return;
    default:
      return;
  }
}

void OnKeyDown(Tracker& tracker, const MSG& msg) {
  size_t depth = tracker.levels.size() - 1;
  Level& level = *tracker.levels[depth];
  switch (msg.wParam) {
    case VK_UP:
    case VK_DOWN: {
      int step = msg.wParam == VK_DOWN ? 1 : -1;
      int next = NextSelectable(level, level.selected, step);
      if (next >= 0) Select(tracker, depth, next, false);
      return;
    }
    case VK_RIGHT:
      OpenSelected(tracker, depth, true);
      return;
    case VK_LEFT:
      // Keeping `depth` levels drops just the deepest one; the parent's highlight stays on the
      // item that opened it.
      if (depth > 0) CloseLevels(tracker, depth);
      return;
    case VK_RETURN:
      Choose(tracker, depth, false);
      return;
    case VK_ESCAPE:
      if (depth > 0) {
        CloseLevels(tracker, depth);
      } else {
        tracker.done = true;
      }
      return;
    case VK_MENU:
    case VK_F10:
      tracker.done = true;
      return;
    default:
      // Makes character messages out of the remaining keys; they come back through the loop to
      // OnCharacter.
      TranslateMessage(&msg);
      return;
  }
}

// A solid pen and brush of one colour, selected for the scope.
class SolidPaint {
 public:
  SolidPaint(HDC dc, COLORREF color)
      : dc_(dc), pen_(CreatePen(PS_SOLID, 1, color)), brush_(CreateSolidBrush(color)) {
    old_pen_ = SelectObject(dc_, pen_);
    old_brush_ = SelectObject(dc_, brush_);
  }
  ~SolidPaint() {
    // The old objects go back first, because a pen or brush must not be deleted while it is
    // selected into a DC.
    SelectObject(dc_, old_pen_);
    SelectObject(dc_, old_brush_);
    DeleteObject(pen_);
    DeleteObject(brush_);
  }
  SolidPaint(const SolidPaint&) = delete;
  SolidPaint& operator=(const SolidPaint&) = delete;

 private:
  HDC dc_;
  HPEN pen_;
  HBRUSH brush_;
  HGDIOBJ old_pen_ = nullptr;
  HGDIOBJ old_brush_ = nullptr;
};

void DrawCheck(HDC dc, const RECT& row, bool radio, COLORREF color) {
  int cx = row.left + kGutter / 2;
  int cy = (row.top + row.bottom) / 2;
  SolidPaint paint(dc, color);
  if (radio) {
    Ellipse(dc, cx - 3, cy - 3, cx + 3, cy + 3);
    return;
  }
  // Two strokes one pixel apart vertically make the tick thicker than the 1 px pen.
  for (int thick = 0; thick < 2; ++thick) {
    POINT tick[3] = {{cx - 4, cy - 1 + thick}, {cx - 1, cy + 2 + thick}, {cx + 4, cy - 3 + thick}};
    Polyline(dc, tick, 3);
  }
}

void DrawArrow(HDC dc, const RECT& row, COLORREF color) {
  int x = row.right - 10;
  int cy = (row.top + row.bottom) / 2;
  SolidPaint paint(dc, color);
  POINT arrow[3] = {{x, cy - 4}, {x + 4, cy}, {x, cy + 4}};
  Polygon(dc, arrow, 3);
}

void Paint(const Level& level, HDC dc) {
  RECT client;
  GetClientRect(level.hwnd, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
  FrameRect(dc, &client, GetSysColorBrush(COLOR_BTNSHADOW));
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old_font = SelectObject(dc, level.tracker->font);
  for (size_t i = 0; i < level.items.size(); ++i) {
    const Item& item = level.items[i];
    RECT row = level.rects[i];
    if (!Selectable(item)) {
      int middle = (row.top + row.bottom) / 2;
      RECT line{row.left + 1, middle, row.right - 1, middle + 1};
      FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
      continue;
    }
    bool selected = static_cast<int>(i) == level.selected;
    if (selected) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
    int color_index = !Enabled(item) ? COLOR_GRAYTEXT
                      : selected     ? COLOR_HIGHLIGHTTEXT
                                     : COLOR_MENUTEXT;
    COLORREF color = GetSysColor(color_index);
    SetTextColor(dc, color);
    SelectObject(dc, (item.state & MFS_DEFAULT) ? level.tracker->bold : level.tracker->font);
    if (item.state & MF_CHECKED) DrawCheck(dc, row, item.type & MFT_RADIOCHECK, color);
    // Label and accelerator share this rectangle, one aligned left and the other right. Measure
    // made it wide enough for both with a gap between them.
    RECT text{row.left + kGutter, row.top, row.right - kArrowArea, row.bottom};
    std::string_view label = Label(item);
    std::string_view accelerator = Accelerator(item);
    DrawText(dc, label.data(), static_cast<int>(label.size()), &text, kTextFormat | DT_LEFT);
    if (!accelerator.empty()) {
      DrawText(dc, accelerator.data(), static_cast<int>(accelerator.size()), &text,
               kTextFormat | DT_RIGHT);
    }
    if (item.submenu) DrawArrow(dc, row, color);
  }
  SelectObject(dc, old_font);
}

LRESULT MenuWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* level = reinterpret_cast<Level*>(GetWindowLongPtr(hwnd, 0));
  switch (message) {
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_ERASEBKGND:
      // Paint covers the whole client area, so erasing first would only add flicker.
      return 1;
    case WM_TIMER:
      if (wParam != kShowTimer) break;
      // Timers repeat until killed, and this one should act once per rest of the pointer.
      KillTimer(hwnd, kShowTimer);
      if (level) {
        auto& levels = level->tracker->levels;
        // OpenSelected works by depth, so the level's place in the stack is looked up.
        for (size_t depth = 0; depth < levels.size(); ++depth) {
          if (levels[depth].get() == level) OpenSelected(*level->tracker, depth, false);
        }
      }
      return 0;
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      // A DC passed in wParam is drawn on directly; BeginPaint and EndPaint are for an ordinary
      // paint without one.
      if (message == WM_PRINTCLIENT || wParam) {
        if (level) Paint(*level, reinterpret_cast<HDC>(wParam));
        return 0;
      }
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      if (level) Paint(*level, dc);
      EndPaint(hwnd, &paint);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// The caller owns the result and has to delete it.
HFONT BoldFont(HFONT font) {
  LOGFONT logfont{};
  GetObject(font, sizeof(logfont), &logfont);
  logfont.lfWeight = FW_BOLD;
  return CreateFontIndirect(&logfont);
}

// The modal loop; returns when the menu is done or must end.
void RunLoop(Tracker& tracker, bool* quit, int* quit_code) {
  HWND first = tracker.levels.front()->hwnd;
  // Brings the thread's mouse input to the first level's window, also from outside the menu.
  // HitTest works out the real level from the screen position.
  SetCapture(first);
  bool idle_told = false;
  while (!tracker.done) {
    // Checked before each message, since handling the last one may have destroyed a window or
    // moved the capture elsewhere; either ends the menu.
    if (!IsWindow(tracker.owner) || !IsWindow(first) || GetCapture() != first) break;
    MSG msg;
    // The owner hears of idleness once per quiet spell; taking the next message arms the notice
    // again.
    if (!idle_told && !PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      idle_told = true;
      Notify(tracker, WM_ENTERIDLE, MSGF_MENU, reinterpret_cast<LPARAM>(tracker.owner));
      continue;  // the owner may have ended the menu or queued something
    }
    idle_told = false;
    // GetMessage returns 0 for WM_QUIT. The exit code is handed to the caller, which posts the
    // quit again after closing the menu so that the outer loop gets it too.
    if (GetMessage(&msg, nullptr, 0, 0) <= 0) {
      *quit = true;
      *quit_code = static_cast<int>(msg.wParam);
      break;
    }
    // A message filter hook that claims the message keeps it from the menu.
    if (CallMsgFilter(&msg, MSGF_MENU)) continue;
    if (IsMouseMessage(msg.message)) {
      OnMouse(tracker, msg);
    } else if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
      OnKeyDown(tracker, msg);
    } else if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
      OnCharacter(tracker, msg.wParam);
    } else if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) {
      // eaten, like every key while the menu is open
    } else {
      // Paint and timer messages must get through, or the levels would stay blank and the submenu
      // delay would never fire.
      DispatchMessage(&msg);
    }
  }
  if (IsWindow(first) && GetCapture() == first) ReleaseCapture();
}

// The items of `menu` after the owner has adjusted them, its submenus'
// with them; `opened` gets each menu as it is initialised.
std::vector<platform::menu::CapturedItem> CaptureLevel(Tracker& tracker,
                                                       HMENU menu,
                                                       int from,
                                                       std::vector<HMENU>* opened) {
  Notify(tracker, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
         MAKELPARAM(from < 0 ? 0 : from, FALSE));
  // Noted before going into the submenus, so parents come before children and the reverse order
  // closes children first.
  opened->push_back(menu);
  std::vector<platform::menu::CapturedItem> out;
  auto items = CopyItems(menu);
  if (!items) return out;
  for (size_t i = 0; i < items->size(); ++i) {
    const Item& item = (*items)[i];
    platform::menu::CapturedItem captured;
    captured.separator = !Selectable(item);
    captured.submenu = item.submenu != nullptr;
    // Separators and submenu items are recorded with id 0.
    captured.id = captured.separator || captured.submenu ? 0 : item.id;
    captured.text = item.text;
    captured.enabled = Enabled(item);
    captured.checked = (item.state & MF_CHECKED) != 0;
    captured.radio = (item.type & MFT_RADIOCHECK) != 0;
    // A handle that is not a menu is still recorded as a submenu, but without children.
    if (item.submenu && IsMenu(item.submenu))
      captured.children = CaptureLevel(tracker, item.submenu, static_cast<int>(i), opened);
    out.push_back(std::move(captured));
  }
  return out;
}

}  // namespace
}  // namespace platform::menu_core

using namespace platform::menu_core;

struct platform::menu::CaptureAccess {
  // Goes through the owner's messages as a real run would, but visits each submenu and opens no
  // window. t_tracker is left alone, so EndMenu does not see a recording.
  static BOOL Record(MenuCapture& capture, HMENU menu, UINT flags, HWND owner) {
    Tracker tracker;
    tracker.owner = owner;
    tracker.flags = flags;
    tracker.notify = !(flags & TPM_NONOTIFY);
    Notify(tracker, WM_ENTERMENULOOP, TRUE, 0);
    Notify(tracker, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    std::vector<HMENU> opened;
    CapturedMenu recorded;
    recorded.owner = owner;
    recorded.items = CaptureLevel(tracker, menu, -1, &opened);
    Notify(tracker, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    for (auto it = opened.rbegin(); it != opened.rend(); ++it)
      Notify(tracker, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(*it), 0);
    Notify(tracker, WM_EXITMENULOOP, TRUE, 0);
    capture.menus_.push_back(std::move(recorded));
    // The same result as a menu dismissed without a choice.
    return (flags & TPM_RETURNCMD) ? 0 : TRUE;
  }
};

// Captures nest: each remembers the one it replaces and the destructor puts it back. They must
// therefore end in reverse order, on the thread that made them.
platform::menu::MenuCapture::MenuCapture() : outer_(t_capture) {
  t_capture = this;
}

platform::menu::MenuCapture::~MenuCapture() {
  t_capture = outer_;
}

void platform::menu::RegisterMenuClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSEX wc;
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = &MenuWindowProc;
    // Room for the Level pointer that OpenLevel stores at offset 0.
    wc.cbWndExtra = sizeof(void*);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kMenuClass;
    RegisterSystemClass(&wc);
  });
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, TPMPARAMS*) {
  if (!IsMenu(menu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  // The owner must belong to the calling thread, whose message queue the modal loop reads.
  if (!IsWindow(owner) || GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Tested before the check for an open menu, so a recording also works while one is showing.
  if (t_capture) return platform::menu::CaptureAccess::Record(*t_capture, menu, flags, owner);
  if (t_tracker) {
    SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
    return FALSE;
  }
  platform::menu::RegisterMenuClass();
  Tracker tracker;
  tracker.owner = owner;
  tracker.flags = flags;
  tracker.notify = !(flags & TPM_NONOTIFY);
  tracker.font = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  tracker.bold = BoldFont(tracker.font);
  t_tracker = &tracker;

  Notify(tracker, WM_ENTERMENULOOP, TRUE, 0);
  Notify(tracker, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  bool quit = false;
  int quit_code = 0;
  // The notices just sent may have led the owner to destroy itself, so it is tested again.
  bool opened = IsWindow(owner) && OpenLevel(tracker, menu, -1, x, y);
  if (opened) RunLoop(tracker, &quit, &quit_code);
  // Flags of 0xFFFF with a null menu tell the owner that the menu is closing.
  Notify(tracker, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  CloseLevels(tracker, 0);
  Notify(tracker, WM_EXITMENULOOP, TRUE, 0);
  DeleteObject(tracker.bold);
  t_tracker = nullptr;
  if (quit) PostQuitMessage(quit_code);
  if (!opened) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  if (!tracker.chosen) return (flags & TPM_RETURNCMD) ? 0 : TRUE;
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(tracker.command);
  // Posted rather than sent, so the owner handles the command after the menu is gone and this call
  // can return.
  PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<int>(tracker.command), 0), 0);
  return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

BOOL EndMenu() {
  if (!t_tracker) return FALSE;
  t_tracker->done = true;
  // The loop may be blocked in GetMessage; an empty message wakes it to see `done`.
  if (!t_tracker->levels.empty()) PostMessage(t_tracker->levels.front()->hwnd, WM_NULL, 0, 0);
  return TRUE;
}

// Answers only for a menu that is open on this thread, in screen coordinates.
BOOL GetMenuItemRect(HWND, HMENU menu, UINT position, RECT* rect) {
  if (!t_tracker || !rect) return FALSE;
  for (const auto& level : t_tracker->levels) {
    if (level->menu != menu || position >= level->rects.size()) continue;
    RECT frame;
    if (!GetWindowRect(level->hwnd, &frame)) return FALSE;
    *rect = level->rects[position];
    // The stored rectangles are relative to the client area, which starts at the window's corner
    // because the popup has no system frame.
    OffsetRect(rect, frame.left, frame.top);
    return TRUE;
  }
  return FALSE;
}

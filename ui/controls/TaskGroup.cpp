/*
 * Keeps one box of a panel together with the item windows stacked inside it. All positions are in
 * the panel's client coordinates, and m_rect, m_nextItemY and the windows have to shift together.
 * MoveTo shifts the whole stack, while Reflow rebuilds it from the items' visible flags. Neither
 * repaints, so the caller invalidates the panel, and Paint then draws the box first and the
 * controls over it.
 */
#include "ui/controls/TaskGroup.h"

#include "ui/buttons/SkinTextButton.h"
#include "ui/controls/ImageHyperLink.h"
#include "ui/text/TransparentLabel.h"

namespace ui {
namespace {

constexpr int kTitleHeight = 22;
constexpr int kItemGap = 1;
constexpr int kSeparatorHeight = 10;
constexpr int kBottomMargin = 10;

void MoveWindowTo(HWND hwnd, int x, int y) {
  ::SetWindowPos(hwnd, nullptr, x, y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

}  // namespace

CTaskGroup::CTaskGroup(const RECT& rect, std::string title, int idBase)
    : m_rect(rect),
      m_title(std::move(title)),
      m_nextItemY(rect.top + kFirstItemOffset),
      m_nextId(idBase) {}

CTaskGroup::~CTaskGroup() {
  Clear();
}

void CTaskGroup::Own(std::unique_ptr<CTransparentLabel> label) {
  labels_.push_back(std::move(label));
}
void CTaskGroup::Own(std::unique_ptr<CImageHyperLink> link) {
  links_.push_back(std::move(link));
}
void CTaskGroup::Own(std::unique_ptr<CSkinTextButton> button) {
  buttons_.push_back(std::move(button));
}

void CTaskGroup::Clear() {
  // The windows go before the objects that subclass them, so those objects still exist while the
  // destroy messages arrive. The IsWindow check covers windows that are already gone.
  for (const TaskPanelItem& item : m_items)
    if (item.window && ::IsWindow(item.window)) ::DestroyWindow(item.window);
  m_items.clear();
  labels_.clear();
  links_.clear();
  buttons_.clear();
}

void CTaskGroup::Paint(HDC dc, HWND panel, const TaskGroupColors& colors, HFONT titleFont) {
  if (!m_shown) return;
  HBRUSH fill = ::CreateSolidBrush(colors.fill);
  HGDIOBJ oldBrush = ::SelectObject(dc, fill);
  HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(NULL_PEN));
  // Without a pen the fill leaves the right and bottom edge pixels out, as
  // the title strip does.
  ::RoundRect(dc, m_rect.left, m_rect.top, m_rect.right, m_rect.bottom, 4, 4);
  ::SelectObject(dc, oldPen);
  ::SelectObject(dc, oldBrush);
  ::DeleteObject(fill);

  RECT strip{m_rect.left, m_rect.top, m_rect.right - 1, m_rect.top + kTitleHeight};
  HBRUSH title = ::CreateSolidBrush(colors.title);
  ::FillRect(dc, &strip, title);
  ::DeleteObject(title);
  // FillRect leaves the strip square, so three pixels in each top corner get the corner colour.
  // The strip's right edge is exclusive at right - 1, which makes right - 2 its last painted
  // column.
  for (POINT corner :
       {POINT{m_rect.left, m_rect.top}, POINT{m_rect.left, m_rect.top + 1},
        POINT{m_rect.left + 1, m_rect.top}, POINT{m_rect.right - 2, m_rect.top},
        POINT{m_rect.right - 2, m_rect.top + 1}, POINT{m_rect.right - 3, m_rect.top}})
    ::SetPixel(dc, corner.x, corner.y, colors.corner);

  if (!m_title.empty()) {
    RECT text{strip.left + 5, strip.top + 1, strip.right - 4, strip.bottom - 1};
    HGDIOBJ oldFont = ::SelectObject(dc, titleFont);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, colors.titleText);
    ::DrawText(dc, m_title.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    ::SelectObject(dc, oldFont);
  }
  for (const TaskPanelItem& item : m_items)
    if (item.control) item.control->PaintOnParent(dc, panel);
}

void CTaskGroup::MoveTo(int top) {
  if (top < 1) return;
  int offset = top - m_rect.top;
  if (offset == 0) return;
  ::OffsetRect(&m_rect, 0, offset);
  // The next free place moves along, so an item added later still lands inside the box.
  m_nextItemY += offset;
  HWND panel = nullptr;
  for (const TaskPanelItem& item : m_items) {
    if (!item.window) continue;
    if (!panel) panel = ::GetParent(item.window);
    RECT place = RectInParent(panel, item.window);
    MoveWindowTo(item.window, place.left, place.top + offset);
  }
}

// With the box top at 10 and two 18 px links, the first goes to 40 and ends at 58, the second goes
// to 59 and ends at 77, and the bottom becomes 87. A separator between them puts the second at 69
// and the bottom at 97. With nothing visible the bottom is top + 40.
void CTaskGroup::Reflow() {
  int next = m_rect.top + kFirstItemOffset;
  int last = next;
  bool anyShown = false;
  for (TaskPanelItem& item : m_items) {
    if (item.kind == TaskItemKind::kSeparator) {
      // A separator takes room only below something shown.
      if (anyShown) {
        next += kSeparatorHeight;
        last += kSeparatorHeight;
      }
      continue;
    }
    // A hidden item keeps its old position until a later Reflow finds it visible.
    if (!item.visible || !item.window) continue;
    RECT place = RectInParent(::GetParent(item.window), item.window);
    MoveWindowTo(item.window, place.left, next);
    last = next + (place.bottom - place.top);
    next = last + kItemGap;
    anyShown = true;
  }
  m_nextItemY = next;
  m_rect.bottom = last + kBottomMargin;
}

}  // namespace ui

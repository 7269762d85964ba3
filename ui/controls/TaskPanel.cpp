/*
 * Builds and arranges a column of groups whose child controls are drawn through the panel's own
 * back buffer. Adding, showing or resizing items changes a group's bottom edge, and Restack then
 * carries the change down to the groups below. Groups are addressed by index and items by their
 * value, which FindItem looks up. Painting goes from OnPaint through PaintGroups to each group,
 * and WM_COMMAND goes the other way, from an item's control id to the listener. The fonts must
 * exist before links are added, which OnCreate sees to.
 */
#include "ui/controls/TaskPanel.h"

#include <cstring>

#include "platform/controls/CommonControls.h"
#include "platform/winlib/PaintScopes.h"
#include "ui/buttons/SkinTextButton.h"
#include "ui/controls/ImageHyperLink.h"
#include "ui/skin/MemDC.h"
#include "ui/text/TransparentLabel.h"

namespace ui {
namespace {

constexpr int kGroupHeight = 50;
constexpr int kGroupStep = 60;
// Each group starts 50 ids after the one before, so control ids stay unique only while a group
// makes at most 50 windows.
constexpr int kIdsPerGroup = 50;
constexpr int kItemInset = 5;
constexpr int kLabelHeight = 18;
constexpr int kLinkHeight = 18;
constexpr int kButtonHeight = 20;

constexpr TaskGroupColors kGroupColors{0x454545, 0x5F5F5F, 0xF0F0F0, 0};

// Shared by all panels and null until the first panel is created.
HFONT g_title_font = nullptr;
HFONT g_link_font = nullptr;
HFONT g_link_hover_font = nullptr;

HFONT MakeArial(LONG weight, bool underline) {
  LOGFONT logfont = DefaultUiLogFont();
  std::strncpy(logfont.lfFaceName, "Arial", LF_FACESIZE - 1);
  // A negative height asks for a character height of 12 px instead of a cell height.
  logfont.lfHeight = -12;
  logfont.lfWeight = weight;
  logfont.lfUnderline = underline ? 1 : 0;
  return ::CreateFontIndirect(&logfont);
}

}  // namespace

CTaskPanel::~CTaskPanel() {
  groups_.clear();
}

void CTaskPanel::EnsureFonts() {
  if (g_title_font) return;
  g_title_font = MakeArial(700, false);
  g_link_font = MakeArial(0, false);
  g_link_hover_font = MakeArial(0, true);
}

HFONT CTaskPanel::TitleFont() {
  return g_title_font;
}
HFONT CTaskPanel::LinkFont() {
  return g_link_font;
}
HFONT CTaskPanel::LinkHoverFont() {
  return g_link_hover_font;
}

CTaskGroup* CTaskPanel::Group(int index) const {
  if (index < 0 || index >= GetGroupCount()) return nullptr;
  return groups_[static_cast<size_t>(index)].get();
}

// Starting at the 10 px gap, the first group spans 10 to 60 and the next begins at 70; their ids
// start at 1200 and 1250. The height is provisional, since the first item added sets the bottom
// from its own place. Without a window the width is zero until OnSize supplies it. Returns the new
// group's index.
int CTaskPanel::AddGroup(const std::string& title, int* firstId) {
  RECT client{};
  if (m_hWnd) GetClientRect(&client);
  RECT rect{0, next_group_top_, client.right, next_group_top_ + kGroupHeight};
  groups_.push_back(std::make_unique<CTaskGroup>(rect, title, next_control_id_));
  if (firstId) *firstId = next_control_id_;
  next_group_top_ += kGroupStep;
  next_control_id_ += kIdsPerGroup;
  return GetGroupCount() - 1;
}

// Uses up a control id even if the window can't be created, but leaves m_nextItemY alone; the
// caller advances it after success. In a group 200 px wide the item is 190 px wide, with 5 px free
// on each side.
HWND CTaskPanel::MakeItemWindow(CTaskGroup& group,
                                const char* className,
                                const std::string& text,
                                int height) {
  int width = group.m_rect.right - group.m_rect.left - 2 * kItemInset;
  int id = group.m_nextId++;
  return ::CreateWindowEx(0, className, text.c_str(), WS_CHILD | WS_VISIBLE,
                          group.m_rect.left + kItemInset, group.m_nextItemY, width, height, m_hWnd,
                          reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
}

CTransparentLabel* CTaskPanel::AddLabel(int index,
                                        int value,
                                        const std::string& text,
                                        bool autoHeight) {
  CTaskGroup* group = Group(index);
  if (!group) return nullptr;
  HWND window = MakeItemWindow(*group, "STATIC", text, kLabelHeight);
  if (!window) return nullptr;
  auto label = std::make_unique<CTransparentLabel>();
  label->SubclassWindow(window);
  label->SetStyle(0xD3D3D3, 0x1A1A1A, "Tahoma", 12);
  if (autoHeight) {
    label->m_autoHeight = true;
    label->m_maxAutoHeight = 200;
    label->UpdateAutoHeight(false);
  }
  // The height is read back from the window because the automatic height may have changed it. A
  // label from 40 to 58 puts the next item at 59 and the group's bottom at 68.
  RECT place = RectInParent(m_hWnd, window);
  // The plain pointer is taken before ownership moves to the group; it stays valid until the group
  // is cleared.
  CTransparentLabel* result = label.get();
  group->m_items.push_back(TaskPanelItem{result, window, "", true, TaskItemKind::kLabel, value});
  group->m_nextItemY = place.bottom + 1;
  group->m_rect.bottom = place.bottom + 10;
  group->Own(std::move(label));
  AfterAdd(index);
  return result;
}

CImageHyperLink* CTaskPanel::AddLink(int index,
                                     int value,
                                     const std::string& text,
                                     const std::string& target) {
  CTaskGroup* group = Group(index);
  if (!group) return nullptr;
  int top = group->m_nextItemY;
  HWND window = MakeItemWindow(*group, "STATIC", text, kLinkHeight);
  if (!window) return nullptr;
  auto link = std::make_unique<CImageHyperLink>();
  // The target only makes the link clickable (hand cursor); a click goes to
  // the listener, never to a browser.
  link->m_target = target;
  link->SetHyperLinkExtendedStyle(platform::HLINK_UNDERLINEHOVER | platform::HLINK_NOTOOLTIP);
  link->SubclassWindow(window);
  ::SendMessage(window, WM_SETFONT, reinterpret_cast<WPARAM>(g_link_font), FALSE);
  link->SetLinkFont(g_link_hover_font);
  link->m_clrVisited = 0x787878;
  link->SetOwnerDrawColors(0xD3D3D3, 0x787878);
  CImageHyperLink* result = link.get();
  group->m_items.push_back(TaskPanelItem{result, window, target, true, TaskItemKind::kLink, value});
  // Both offsets come from the fixed link height of 18: 1 px to the next item and 10 px to the
  // bottom. A link at 40 gives 59 and 68.
  group->m_rect.bottom = top + 28;
  group->m_nextItemY = top + 19;
  group->Own(std::move(link));
  AfterAdd(index);
  return result;
}

CSkinTextButton* CTaskPanel::AddButton(int index,
                                       int value,
                                       const std::string& caption,
                                       UINT picture,
                                       const std::string& itemText) {
  CTaskGroup* group = Group(index);
  if (!group) return nullptr;
  int top = group->m_nextItemY;
  HWND window = MakeItemWindow(*group, "BUTTON", caption, kButtonHeight);
  if (!window) return nullptr;
  auto button = std::make_unique<CSkinTextButton>();
  button->SubclassWithPng(window, picture, 4);
  button->SetCaptionFont(0x252525, 0x252525, "Tahoma", 11, true);
  button->SetTextColors(0x252525, 0x252525);
  ::SetWindowText(window, caption.c_str());
  CSkinTextButton* result = button.get();
  group->m_items.push_back(
      TaskPanelItem{result, window, itemText, true, TaskItemKind::kButton, value});
  // The same spacing for a height of 20: a button at 40 puts the next item at 61 and the bottom at
  // 70.
  group->m_rect.bottom = top + 30;
  group->m_nextItemY = top + 21;
  group->Own(std::move(button));
  AfterAdd(index);
  return result;
}

void CTaskPanel::AddSeparator(int index) {
  CTaskGroup* group = Group(index);
  if (!group) return;
  // The value 0 can't hide a real item with that value, because FindItem passes over separators.
  group->m_items.push_back(TaskPanelItem{nullptr, nullptr, "", true, TaskItemKind::kSeparator, 0});
  group->m_nextItemY += 10;
  group->m_rect.bottom += 10;
  AfterAdd(index);
}

void CTaskPanel::AfterAdd(int group) {
  Restack(group + 1);
}

// Each group takes its place from the bottoms above it, so the groups before `first` must already
// be in place. If group 0 ends at 97 and group 1 is hidden, groups 1 and 2 are both put at 107.
// Hidden groups are moved too but push nothing down.
void CTaskPanel::Restack(int first) {
  for (int k = std::max(first, 0); k < GetGroupCount(); ++k) {
    int top = kGroupGap;
    for (int above = k - 1; above >= 0; --above)
      if (groups_[static_cast<size_t>(above)]->m_shown) {
        top = groups_[static_cast<size_t>(above)]->m_rect.bottom + kGroupGap;
        break;
      }
    groups_[static_cast<size_t>(k)]->MoveTo(top);
  }
  // Worked out afresh from the last shown group, so that AddGroup continues below what is visible.
  next_group_top_ = kGroupGap;
  for (const auto& group : groups_)
    if (group->m_shown) next_group_top_ = group->m_rect.bottom + kGroupGap;
}

// Searches in group order and then item order, so with duplicate values the earliest item wins.
// The outputs are written only when it returns true.
bool CTaskPanel::FindItem(int value, int* group, int* item) const {
  for (int g = 0; g < GetGroupCount(); ++g) {
    const auto& items = groups_[static_cast<size_t>(g)]->m_items;
    for (size_t k = 0; k < items.size(); ++k)
      if (items[k].value == value && items[k].kind != TaskItemKind::kSeparator) {
        *group = g;
        *item = static_cast<int>(k);
        return true;
      }
  }
  return false;
}

HWND CTaskPanel::GetItemWindow(int value) const {
  int group = 0, item = 0;
  if (!FindItem(value, &group, &item)) return nullptr;
  return groups_[static_cast<size_t>(group)]->m_items[static_cast<size_t>(item)].window;
}

void CTaskPanel::EnableItem(int value, bool enable) {
  if (HWND window = GetItemWindow(value)) ::EnableWindow(window, enable ? TRUE : FALSE);
}

void CTaskPanel::SetItemText(int value, const std::string& text) {
  if (HWND window = GetItemWindow(value)) ::SetWindowText(window, text.c_str());
}

void CTaskPanel::ShowGroup(int index, bool show, bool redraw) {
  CTaskGroup* group = Group(index);
  if (!group || group->m_shown == show) return;
  group->m_shown = show;
  // An item hidden on its own stays hidden when its group comes back, because its visible flag is
  // kept apart from the group's.
  for (const TaskPanelItem& item : group->m_items)
    if (item.window) ::ShowWindow(item.window, show && item.visible ? SW_SHOWNA : SW_HIDE);
  // A group being shown needs its own place worked out as well; when one is hidden, only those
  // below it move.
  Restack(show ? index : index + 1);
  if (redraw && m_hWnd) Invalidate();
}

// Hiding the last visible item hides the whole group, and showing an item in a group that had none
// visible brings the group back. A group hidden through ShowGroup while it still had visible items
// stays hidden.
void CTaskPanel::ShowItem(int value, bool show) {
  int index = 0, position = 0;
  if (!FindItem(value, &index, &position)) return;
  CTaskGroup& group = *groups_[static_cast<size_t>(index)];
  TaskPanelItem& item = group.m_items[static_cast<size_t>(position)];
  if (item.visible == show) return;
  auto anyShown = [&group] {
    for (const TaskPanelItem& each : group.m_items)
      if (each.kind != TaskItemKind::kSeparator && each.visible) return true;
    return false;
  };
  // Has to be taken before the flag changes, or an empty group could no longer be told from one
  // that was hidden on purpose.
  bool wasEmpty = !anyShown();
  item.visible = show;
  // Reflow reads the new flag and places the window before it is shown.
  group.Reflow();
  if (item.window) ::ShowWindow(item.window, show && group.m_shown ? SW_SHOWNA : SW_HIDE);
  Restack(index + 1);
  if (!anyShown())
    ShowGroup(index, false, false);
  else if (wasEmpty && !group.m_shown)
    ShowGroup(index, true, false);
  if (m_hWnd) Invalidate();
}

void CTaskPanel::PaintGroups(HDC dc) {
  TaskGroupColors colors = kGroupColors;
  // The corner pixels take the panel's background, which makes the title strip look rounded.
  colors.corner = background_;
  for (const auto& group : groups_)
    group->Paint(dc, m_hWnd, colors, g_title_font);
}

LRESULT CTaskPanel::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The fonts come first because the hook may add links, and AddLink uses them at once.
  EnsureFonts();
  OnCreateHook();
  handled = FALSE;
  return 0;
}

// Gives the groups and items the new width; a panel 200 px wide gets 190 px items. Heights are
// compared before and after, since a label may change its own height while it is being resized.
LRESULT CTaskPanel::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
  int width = LOWORD(lParam);
  bool moved = false;
  for (int g = 0; g < GetGroupCount(); ++g) {
    CTaskGroup& group = *groups_[static_cast<size_t>(g)];
    group.m_rect.right = group.m_rect.left + width;
    bool heightChanged = false;
    for (const TaskPanelItem& item : group.m_items) {
      if (!item.window) continue;
      RECT before = RectInParent(m_hWnd, item.window);
      ::SetWindowPos(item.window, nullptr, 0, 0, width - 2 * kItemInset, before.bottom - before.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
      RECT after = RectInParent(m_hWnd, item.window);
      if (after.bottom - after.top != before.bottom - before.top) heightChanged = true;
      if (auto* resettable = dynamic_cast<IResettableTransparentChild*>(item.control))
        resettable->ResetBackground();
    }
    // A label that wrapped to more lines pushes the items below it down,
    // not only the groups.
    if (heightChanged) {
      group.Reflow();
      moved = true;
    }
    // Once one group has changed height, the groups below are placed again after each further
    // group, so later height changes are carried down too.
    if (moved) Restack(g + 1);
  }
  Invalidate();
  return 0;
}

LRESULT CTaskPanel::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  platform::PaintScope paint(m_hWnd);
  RECT client;
  GetClientRect(&client);
  // Declared after the paint scope, so it is destroyed first, while the paint DC is still open.
  // The background is filled here because OnEraseBackground erases nothing.
  CMemDC buffer(paint, &client);
  HBRUSH fill = ::CreateSolidBrush(background_);
  ::FillRect(buffer, &client, fill);
  ::DeleteObject(fill);
  PaintGroups(buffer);
  return 0;
}

LRESULT CTaskPanel::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // The message goes on to further handling whether or not an item matched.
  handled = FALSE;
  if (!listener_) return 0;
  UINT id = LOWORD(wParam);
  for (const auto& group : groups_)
    for (const TaskPanelItem& item : group->m_items)
      if (item.window && static_cast<UINT>(::GetDlgCtrlID(item.window)) == id) {
        // The listener gets its own copy of the item and the search ends right after the call, so
        // changes it makes to the panel don't disturb these loops.
        listener_->OnItemCommand(HIWORD(wParam), id, item);
        return 0;
      }
  return 0;
}

LRESULT CTaskPanel::OnLButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (listener_ && listener_->OnPanelClick()) return 0;
  // The coordinates are passed on unchanged, so the parent receives them relative to the panel.
  if (HWND parent = GetParent()) ::SendMessage(parent, message, wParam, lParam);
  return 0;
}

LRESULT CTaskPanel::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // WM_DESTROY reaches a parent before its children are destroyed, so the groups can still take
  // down their windows in their own order. The destructor then finds the list empty.
  groups_.clear();
  handled = FALSE;
  return 0;
}

}  // namespace ui

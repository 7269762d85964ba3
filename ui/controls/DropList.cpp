/*
 * Runs the open list of a combo box as a popup with its own message loop. The calls go in order:
 * Open makes the windows, Fill adds the texts and finds the current one, RunModalLoop shows the
 * popup and destroys it at the end. The loop looks at a message while it is still queued, so
 * HandleNext can leave it for another window, swallow it or let it be dispatched. A click travels
 * from CDropListCtrl as a notification to OnNotify and on to Choose. Whatever stops the loop does
 * so through End, where the first code given wins.
 */
#include "ui/controls/DropList.h"

#include <utility>

#include "platform/controls/CommonControls.h"
#include "platform/window/Monitors.h"
#include "ui/controls/SkinComboBox.h"
#include "ui/skin/TransparentChild.h"

namespace ui {
namespace {

constexpr UINT kHoverTime = 10;
constexpr WPARAM kCharCtrlC = 3;
constexpr WPARAM kCharEscape = 27;
constexpr WPARAM kCharEnter = 13;
// The last mouse-button message the platform sends (the wheel).
constexpr UINT kLastMouseMessage = WM_MOUSEWHEEL;

CDropListPopup::OpenedHook& OpenedHookSlot() {
  static CDropListPopup::OpenedHook hook;
  return hook;
}

bool IsSelfOrChild(HWND window, HWND hwnd) {
  return hwnd && window && (hwnd == window || ::IsChild(window, hwnd));
}

// The range runs from 0x0203 to 0x020A, so right and middle button messages and the wheel count as
// clicks, releases included. WM_LBUTTONUP (0x0202) and WM_MOUSEMOVE (0x0200) stay out, so letting
// go of the left button does not close the list.
bool IsClickMessage(UINT message) {
  return message == WM_NCLBUTTONDOWN || message == WM_NCRBUTTONDOWN || message == WM_LBUTTONDOWN ||
         (message >= WM_LBUTTONDBLCLK && message <= kLastMouseMessage);
}

}  // namespace

LRESULT CDropListCtrl::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
  LVHITTESTINFO hit;
  hit.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  int item = static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (item < 0) return 0;
  LVITEM state;
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&state));
  SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), FALSE);
  // Set after the state change above, so that the list's own notification does not choose yet. An
  // item already selected would send none, which is why one is built by hand.
  m_clicked = true;
  // The list view's own press handling would start a drag; the click is
  // reported as the choice of this item instead.
  NMLISTVIEW change;
  change.hdr.hwndFrom = m_hWnd;
  change.hdr.idFrom = kDropListCtrlId;
  change.hdr.code = LVN_ITEMCHANGED;
  change.iItem = item;
  change.uNewState = LVIS_SELECTED | LVIS_FOCUSED;
  change.uChanged = LVIF_STATE;
  ::SendMessage(::GetParent(m_hWnd), WM_NOTIFY, kDropListCtrlId, reinterpret_cast<LPARAM>(&change));
  return 0;
}

LRESULT CDropListCtrl::OnKillFocus(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  handled = FALSE;
  // Null when the focus goes to another application; OwnsWindow is false for null, so the list
  // closes then too.
  HWND gaining = reinterpret_cast<HWND>(wParam);
  if (popup_ && popup_->IsRunning() && !popup_->OwnsWindow(gaining))
    popup_->End(CDropListPopup::kClosed);
  return 0;
}

CDropListPopup::CDropListPopup(CSkinComboBox* combo) : combo_(combo), list_(this) {}

CDropListPopup::~CDropListPopup() {
  if (m_hWnd) DestroyWindow();
}

CDropListPopup::OpenedHook CDropListPopup::SetOpenedHookForTesting(OpenedHook hook) {
  return std::exchange(OpenedHookSlot(), std::move(hook));
}

bool CDropListPopup::OwnsWindow(HWND hwnd) const {
  return IsSelfOrChild(m_hWnd, hwnd);
}

bool CDropListPopup::Open(const RECT& screenRect) {
  HWND parent = ::GetParent(combo_->m_hWnd);
  HWND owner = parent ? ::GetAncestor(parent, GA_ROOT) : nullptr;
  if (!Create(owner, screenRect, nullptr, WS_POPUP)) return false;
  RECT client;
  GetClientRect(&client);
  DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_NOCOLUMNHEADER |
                LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SORTASCENDING;
  HWND list = ::CreateWindowEx(
      0, "SysListView32", "", style, 0, 0, client.right, client.bottom, m_hWnd,
      reinterpret_cast<HMENU>(static_cast<uintptr_t>(kDropListCtrlId)), nullptr, nullptr);
  // A popup made before this failure is destroyed by the destructor.
  if (!list || !list_.SubclassWindow(list)) return false;
  ChangeStyleBit(list, GWL_STYLE, WS_HSCROLL, false);
  DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_TRACKSELECT;
  list_.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
  list_.SendMessage(LVM_SETHOVERTIME, 0, kHoverTime);
  if (combo_->Font())
    list_.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(combo_->Font()), FALSE);
  RECT listClient;
  list_.GetClientRect(&listClient);
  LVCOLUMN column;
  column.mask = LVCF_WIDTH;
  // Leaves room for a vertical scroll bar: 198 px less a 17 px bar gives 181. Fill sets the final
  // width once the items are in.
  column.cx = listClient.right - ::GetSystemMetrics(SM_CXVSCROLL);
  list_.SendMessage(LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
  return true;
}

void CDropListPopup::Fill(const std::vector<std::string>& texts, const std::string& current) {
  list_.SendMessage(WM_SETREDRAW, FALSE);
  for (const std::string& text : texts) {
    LVITEM item;
    item.mask = LVIF_TEXT;
    // An index past the end appends; the sorting style then decides the item's real place.
    item.iItem = 0x7FFFFFFF;
    item.pszText = const_cast<char*>(text.c_str());
    list_.SendMessage(LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
  }
  list_.SendMessage(WM_SETREDRAW, TRUE);
  // The one column spans the client, which is narrower once a scroll bar
  // shows, so the selection bar reaches the list's edge either way.
  RECT listClient;
  list_.GetClientRect(&listClient);
  list_.SendMessage(LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(listClient.right, 0));
  list_.m_clicked = false;
  LVFINDINFO find;
  find.flags = LVFI_STRING;
  find.psz = current.c_str();
  // Searched after filling because the index is that of the sorted list, not of `texts`.
  show_item_ = static_cast<int>(
      list_.SendMessage(LVM_FINDITEM, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

void CDropListPopup::Choose(int item) {
  // Grows the buffer until the whole text fits, so a long item still
  // matches its combo box entry.
  std::string text(256, '\0');
  for (;;) {
    LVITEM read;
    read.iSubItem = 0;
    read.pszText = text.data();
    read.cchTextMax = static_cast<int>(text.size());
    // A count that fills the buffer may mean a cut text. With 256 bytes, up to 254 characters are
    // accepted; 255 doubles the buffer to 512 and reads again.
    auto copied = static_cast<size_t>(list_.SendMessage(LVM_GETITEMTEXT, static_cast<WPARAM>(item),
                                                        reinterpret_cast<LPARAM>(&read)));
    if (copied + 1 < text.size()) {
      text.resize(copied);
      break;
    }
    text.assign(text.size() * 2, '\0');
  }
  // The text is passed on, not the index, because sorting can give the list another order than the
  // combo box has.
  combo_->SelectString(text, true);
  End(kClosed);
}

LRESULT CDropListPopup::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header->idFrom != kDropListCtrlId || header->code != LVN_ITEMCHANGED) {
    handled = FALSE;
    return 0;
  }
  auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
  int count = static_cast<int>(list_.SendMessage(LVM_GETITEMCOUNT));
  // Just the change from unselected to selected counts; focus changes and deselections are
  // dropped.
  bool nowSelected = (change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED);
  if (change->iItem < 0 || change->iItem >= count || !nowSelected) return 0;
  selected_item_ = change->iItem;
  // Keys and hover get here with m_clicked false, so they merely record the index.
  if (!guard_ && list_.m_clicked) Choose(selected_item_);
  return 0;
}

// `peeked` is still in the queue. True lets the loop remove and dispatch it; on false it stays
// there unless the branch has taken it out itself.
bool CDropListPopup::HandleNext(const MSG& peeked) {
  HWND comboWindow = combo_->m_hWnd;
  if (peeked.message == WM_QUIT) {
    End(kClosed);
    return false;
  }
  if (IsClickMessage(peeked.message)) {
    if (OwnsWindow(peeked.hwnd)) return true;
    if (IsSelfOrChild(comboWindow, peeked.hwnd)) {
      // Removed so that the combo box does not receive this press after the list is gone. The
      // separate end code tells the caller why the list closed.
      MSG eaten;
      ::PeekMessage(&eaten, peeked.hwnd, peeked.message, peeked.message, PM_REMOVE);
      End(kClickedComboBox);
      return false;
    }
    End(kClosed);
    return false;
  }
  if (peeked.message == WM_CHAR && (peeked.wParam == kCharEscape || peeked.wParam == kCharCtrlC)) {
    MSG eaten;
    ::PeekMessage(&eaten, peeked.hwnd, WM_CHAR, WM_CHAR, PM_REMOVE);
    End(kClosed);
    return false;
  }
  if (peeked.message == WM_CHAR && peeked.wParam == kCharEnter && OwnsWindow(peeked.hwnd)) {
    // Without Enter a keyboard user could move the highlight but never
    // choose; it chooses the highlighted item.
    MSG eaten;
    ::PeekMessage(&eaten, peeked.hwnd, WM_CHAR, WM_CHAR, PM_REMOVE);
    int item = static_cast<int>(
        list_.SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (item >= 0)
      Choose(item);
    else
      End(kClosed);
    return false;
  }
  // The system uses the low four bits of wParam itself, so they are masked off: 0xF063 still
  // matches SC_CLOSE, 0xF060.
  if (peeked.message == WM_SYSCOMMAND && (peeked.wParam & 0xFFF0) == SC_CLOSE) {
    End(kClosed);
    return false;
  }
  return true;
}

int CDropListPopup::RunModalLoop() {
  if (show_item_ >= 0) {
    // Selecting the current item notifies OnNotify like a user's selection; the guard keeps that
    // from choosing it.
    guard_ = true;
    LVITEM state;
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    list_.SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(show_item_),
                      reinterpret_cast<LPARAM>(&state));
    list_.SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(show_item_), FALSE);
    guard_ = false;
  }
  ShowWindow(SW_SHOW);
  list_.SetFocus();
  running_ = true;
  // Reset before the hook runs, so that an End called from the hook keeps the loop from starting.
  end_code_ = kRunning;
  if (OpenedHookSlot()) OpenedHookSlot()(*this);
  while (end_code_ == kRunning) {
    MSG peeked;
    if (!::PeekMessage(&peeked, nullptr, 0, 0, PM_NOREMOVE)) {
      ::WaitMessage();
      continue;
    }
    if (!HandleNext(peeked)) break;
    MSG msg;
    // The message may be gone since the first look; then the loop simply looks again.
    if (!::PeekMessage(&msg, nullptr, peeked.message, peeked.message, PM_REMOVE)) continue;
    if (msg.message == WM_QUIT) {
      // Removed after all: put it back for the application's loop.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      End(kClosed);
      break;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
  // Cleared before the window is destroyed, since losing the focus then calls OnKillFocus, which
  // must not act on a finished loop.
  running_ = false;
  if (m_hWnd) DestroyWindow();
  return end_code_;
}

}  // namespace ui

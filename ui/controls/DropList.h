#pragma once
// The open list of a skin combo box: a popup owned by the combo box's parent
// holding a one-column report list (CDropListCtrl), with a modal loop that
// runs until an item is chosen by a click (or Enter), Esc or Ctrl+C is
// typed, the list loses the focus to a window outside the popup, a click
// lands outside it, or the application quits. A click on another window
// stays queued and reaches that window once the list is gone; a click on
// the combo box itself only closes the list. Keys and hover only move the
// highlight.
//
// Differences: Enter chooses the highlighted item, where only a click would,
// so that a keyboard user who moves the highlight can also choose it. The
// list closes when the focus goes to a window outside the popup (another
// application, a window raised over it): the modal loop would otherwise
// keep running behind a window the user has moved on to.
#include <functional>

#include "platform/winlib/WindowImpl.h"

namespace ui {

class CSkinComboBox;
class CDropListPopup;

class CDropListCtrl : public platform::WindowImpl<CDropListCtrl> {
 public:
  MSG_MAP_BEGIN(CDropListCtrl)
  ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
  ON_MESSAGE(WM_KILLFOCUS, OnKillFocus)
  MSG_MAP_END()

  explicit CDropListCtrl(CDropListPopup* popup) : popup_(popup) {}

  bool m_clicked = false;

 private:
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnKillFocus(UINT, WPARAM wParam, LPARAM, BOOL& handled);

  CDropListPopup* popup_;
};

class CDropListPopup : public platform::WindowImpl<CDropListPopup> {
 public:
  MSG_MAP_BEGIN(CDropListPopup)
  ON_MESSAGE(WM_NOTIFY, OnNotify)
  MSG_MAP_END()

  // End codes of the modal loop.
  enum EndCode { kRunning = 0, kClosed = 1, kClickedComboBox = 2 };

  explicit CDropListPopup(CSkinComboBox* combo);
  ~CDropListPopup() override;

  // Makes the popup window (hidden) at `screenRect` and its list.
  bool Open(const RECT& screenRect);
  // Fills the list with `texts` and picks the item showing `current`
  // (compared without case); -1 when none matches.
  void Fill(const std::vector<std::string>& texts, const std::string& current);
  // Shows the popup and runs the modal loop; the popup is destroyed when it
  // returns the end code.
  int RunModalLoop();
  void End(int code) {
    if (end_code_ == kRunning) end_code_ = code;
  }
  // Chooses `item` of the list as the combo box's selection and closes.
  void Choose(int item);

  HWND List() const { return list_.m_hWnd; }
  int ShownItem() const { return show_item_; }
  bool IsRunning() const { return running_; }
  bool OwnsWindow(HWND hwnd) const;

  // Called once the list shows and the loop is about to wait (tests look at
  // the open list and queue input from it); returns the previous hook.
  using OpenedHook = std::function<void(CDropListPopup&)>;
  static OpenedHook SetOpenedHookForTesting(OpenedHook hook);

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  // What the loop does with the message at the head of the queue; false
  // when the loop must stop without removing it.
  bool HandleNext(const MSG& peeked);

  CSkinComboBox* combo_;
  CDropListCtrl list_;
  int show_item_ = -1;
  int selected_item_ = -1;
  bool guard_ = false;
  bool running_ = false;
  int end_code_ = kRunning;
};

}  // namespace ui

#pragma once
// A parent window for control tests that records the WM_NOTIFY traffic it
// gets, copying what each notification carries while it is still alive, and
// answers chosen codes.
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/controls/CommonControls.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"

namespace qvtest {

struct Note {
  HWND from = nullptr;
  UINT code = 0;
  int item = -1;
  int sub_item = 0;
  UINT new_state = 0;
  UINT old_state = 0;
  POINT point;
  LPARAM lParam = 0;
  // Header notifications: the width carried by pitem, -1 without one.
  int width = -1;
  // Custom draw.
  DWORD stage = 0;
  RECT rc;
  UINT item_state = 0;
};

class NotifyParent {
 public:
  // A visible top-level at (100, 100), 400 x 300, that records notifications.
  NotifyParent() {
    log_.handler = [this](HWND hwnd, UINT message, WPARAM,
                          LPARAM lParam) -> std::optional<LRESULT> {
      if (message != WM_NOTIFY || hwnd != window_) return std::nullopt;
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      notes_.push_back(Read(hdr));
      if (on_notify) {
        if (auto answer = on_notify(hdr)) return answer;
      }
      auto it = answers.find(hdr->code);
      return it == answers.end() ? LRESULT(0) : it->second;
    };
    window_ = MakeWindow(&log_, RECT{100, 100, 500, 400}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  }

  HWND window() const { return window_; }
  std::vector<Note> Take() { return std::exchange(notes_, {}); }
  std::vector<UINT> Codes() {
    std::vector<UINT> out;
    for (const Note& n : Take())
      out.push_back(n.code);
    return out;
  }
  // Fixed answers by code, and a handler asked first (nullopt passes on).
  std::map<UINT, LRESULT> answers;
  std::function<std::optional<LRESULT>(NMHDR*)> on_notify;

 private:
  static Note Read(NMHDR* hdr) {
    Note n;
    n.from = hdr->hwndFrom;
    n.code = hdr->code;
    const bool header = hdr->code <= HDN_FIRST && hdr->code > HDN_FIRST - 100;
    if (header) {
      auto* nm = reinterpret_cast<NMHEADER*>(hdr);
      n.item = nm->iItem;
      if (nm->pitem && (nm->pitem->mask & HDI_WIDTH)) n.width = nm->pitem->cxy;
      return n;
    }
    if (hdr->code == NM_CUSTOMDRAW) {
      auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
      n.stage = cd->nmcd.dwDrawStage;
      n.item = int(cd->nmcd.dwItemSpec);
      n.rc = cd->nmcd.rc;
      n.item_state = cd->nmcd.uItemState;
      n.lParam = cd->nmcd.lItemlParam;
      n.sub_item = (cd->nmcd.dwDrawStage & CDDS_SUBITEM) ? cd->iSubItem : 0;
      return n;
    }
    const bool list = hdr->code <= LVN_FIRST && hdr->code > LVN_FIRST - 100;
    const bool activate = hdr->code == NM_CLICK || hdr->code == NM_DBLCLK ||
                          hdr->code == NM_RCLICK || hdr->code == NM_RDBLCLK;
    if (hdr->code == LVN_KEYDOWN) {
      n.item = reinterpret_cast<NMLVKEYDOWN*>(hdr)->wVKey;
    } else if (list || activate) {
      auto* nm = reinterpret_cast<NMLISTVIEW*>(hdr);
      n.item = nm->iItem;
      n.sub_item = nm->iSubItem;
      n.new_state = nm->uNewState;
      n.old_state = nm->uOldState;
      n.point = nm->ptAction;
      n.lParam = nm->lParam;
    }
    return n;
  }

  MessageLog log_;
  HWND window_ = nullptr;
  std::vector<Note> notes_;
};

// A point in a window's client area, in screen coordinates for testinput.
inline POINT OnScreen(HWND hwnd, int x, int y) {
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  return p;
}

}  // namespace qvtest

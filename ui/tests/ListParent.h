#pragma once
// A dialog-like parent for owner-drawn lists: it reflects the owner-draw
// messages back to its controls, as the program's dialogs do, notes the
// notifications and keys it gets, and answers them as a test says.
#include <functional>
#include <string>
#include <vector>

#include "platform/winlib/WindowImpl.h"

namespace uitest {

class ListParent : public platform::WindowImpl<ListParent> {
 public:
  MSG_MAP_BEGIN(ListParent)
    ON_MESSAGE(WM_NOTIFY, OnNotify)
    ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
    REFLECT_NOTIFICATIONS()
  MSG_MAP_END()

  HWND Open(int width, int height) {
    return Create(nullptr, RECT{50, 50, 50 + width, 50 + height}, "lists", WS_POPUP | WS_VISIBLE);
  }

  std::function<LRESULT(NMHDR*)> on_notify;
  std::vector<UINT> codes;
  std::vector<WPARAM> keys;

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr->code != 100 && hdr->code != 120) {
      handled = FALSE;
      return 0;
    }
    codes.push_back(hdr->code);
    return on_notify ? on_notify(hdr) : 0;
  }
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL&) {
    keys.push_back(wParam);
    return 0;
  }
};

}  // namespace uitest

// Reflection of owner-draw traffic: a parent that reflects notifications
// sends its controls' WM_DRAWITEM, WM_MEASUREITEM, WM_DELETEITEM and
// WM_COMPAREITEM back to them, and leaves a menu's (wParam 0) alone.
#include <gtest/gtest.h>

#include <vector>

#include "platform/winlib/WindowImpl.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using platform::WindowImpl;

// Sends owner-draw messages to a parent whose map only reflects, and checks which of them come
// back to the subclassed child. Reflection adds OCM__BASE to the message number; the child takes
// that whole range in one handler, records the original number and answers 77. That answer has to
// travel back through the parent to the sender. The child's id must be 12 before the sends, since
// the parent looks for the control by it.
class Reflector : public WindowImpl<Reflector> {
 public:
  MSG_MAP_BEGIN(Reflector)
  REFLECT_NOTIFICATIONS()
  MSG_MAP_END()
};

class Control : public WindowImpl<Control> {
 public:
  MSG_MAP_BEGIN(Control)
  ON_MESSAGE_RANGE(OCM__BASE, OCM__BASE + WM_USER - 1, OnReflected)
  MSG_MAP_END()

  std::vector<UINT> seen;

 private:
  LRESULT OnReflected(UINT message, WPARAM, LPARAM, BOOL&) {
    // Taking the base off again recovers the original number, so OCM__BASE + WM_DRAWITEM is stored
    // as WM_DRAWITEM.
    seen.push_back(message - OCM__BASE);
    return 77;
  }
};

class OwnerDrawReflectionTest : public qvtest::WindowTest {};

TEST_F(OwnerDrawReflectionTest, OwnerDrawMessagesReachTheirControl) {
  qvtest::MessageLog log;
  Reflector parent;
  HWND parentWindow = parent.Create(nullptr, RECT{0, 0, 200, 100}, "reflector", WS_POPUP);
  ASSERT_NE(nullptr, parentWindow);
  Control control;
  HWND child = qvtest::MakeWindow(&log, RECT{0, 0, 50, 20}, WS_CHILD, 0, parentWindow);
  ::SetWindowLongPtr(child, GWLP_ID, 12);
  ASSERT_TRUE(control.SubclassWindow(child));

  DRAWITEMSTRUCT draw{};
  draw.CtlID = 12;
  draw.hwndItem = child;
  // MEASUREITEMSTRUCT has no window handle, unlike the other three, so the control can be found
  // only by its id.
  MEASUREITEMSTRUCT measure{};
  measure.CtlID = 12;
  DELETEITEMSTRUCT removed{};
  removed.CtlID = 12;
  removed.hwndItem = child;
  COMPAREITEMSTRUCT compare{};
  compare.CtlID = 12;
  compare.hwndItem = child;
  EXPECT_EQ(77, ::SendMessage(parentWindow, WM_DRAWITEM, 12, reinterpret_cast<LPARAM>(&draw)));
  EXPECT_EQ(77, ::SendMessage(parentWindow, WM_MEASUREITEM, 12, reinterpret_cast<LPARAM>(&measure)));
  EXPECT_EQ(77, ::SendMessage(parentWindow, WM_DELETEITEM, 12, reinterpret_cast<LPARAM>(&removed)));
  EXPECT_EQ(77, ::SendMessage(parentWindow, WM_COMPAREITEM, 12, reinterpret_cast<LPARAM>(&compare)));
  // A menu's owner-draw item is the parent's own business.
  ::SendMessage(parentWindow, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw));
  ::SendMessage(parentWindow, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
  // Four entries for six sends: the two with wParam 0 added nothing, although their structures
  // still name control 12.
  EXPECT_EQ((std::vector<UINT>{WM_DRAWITEM, WM_MEASUREITEM, WM_DELETEITEM, WM_COMPAREITEM}), control.seen);
  ::DestroyWindow(parentWindow);
}

}  // namespace

// BUTTON: clicks by mouse and Space, check and radio behaviour, owner
// drawing, dialog codes, colours and the look.
#include <gtest/gtest.h>

#include "platform/controls/tests/ControlTestSupport.h"

namespace {

using qvtest::ControlTest;
namespace input = platform::testinput;

using ButtonTest = ControlTest;

// Drives BUTTON windows inside the fixture's frame and judges them from outside: by the
// WM_COMMANDs the frame logs, by state messages, focus, capture and update region, and by pixels.
// Tests create controls with Make, act through the test input or plain messages, pump, and then
// read Commands or Codes, which count from the last Forget. Rectangles given to Make are relative
// to the frame, whose corner is at screen (100,100), so mouse positions must go through At. Loops
// over a table destroy their control at the end of a round, so that a case starts from a fresh
// one.
TEST_F(ButtonTest, ClickPaths) {
  struct Case {
    const char* what;
    // A plain function pointer: the lambdas capture nothing, so a case can work only with the
    // button and the two screen points handed to it.
    void (*act)(HWND button, POINT inside, POINT outside);
    bool clicked;
  };
  const Case cases[] = {
      {"mouse release inside",
       [](HWND, POINT in, POINT) {
         input::MoveTo(in);
         input::Press();
         qvtest::Pump();
         input::Release();
       },
       true},
      {"mouse release outside",
       [](HWND, POINT in, POINT out) {
         input::MoveTo(in);
         input::Press();
         qvtest::Pump();
         input::MoveTo(out);
         input::Release();
       },
       false},
      {"dragged out and back in",
       [](HWND, POINT in, POINT out) {
         input::MoveTo(in);
         input::Press();
         input::MoveTo(out);
         input::MoveTo(in);
         qvtest::Pump();
         input::Release();
       },
       true},
      {"capture taken away",
       [](HWND, POINT in, POINT) {
         input::MoveTo(in);
         input::Press();
         qvtest::Pump();
         // The pointer is still over the button at release, so only the lost capture can explain
         // why no click follows.
         ReleaseCapture();
         input::Release();
       },
       false},
      {"Space",
       [](HWND button, POINT, POINT) {
         SetFocus(button);
         input::Key(VK_SPACE, true);
         qvtest::Pump();
         input::Key(VK_SPACE, false);
       },
       true},
      {"Space then focus leaves",
       [](HWND button, POINT, POINT) {
         SetFocus(button);
         input::Key(VK_SPACE, true);
         qvtest::Pump();
         // Focus goes between key down and key up, so the key up no longer belongs to the button
         // and the pending press has to be dropped without a click.
         SetFocus(nullptr);
         input::Key(VK_SPACE, false);
       },
       false},
  };
  for (const auto& c : cases) {
    HWND button = Make("BUTTON", "Go", BS_PUSHBUTTON, RECT{10, 10, 90, 40});
    // Drops what creation and the earlier cases logged, so the count below covers this case's
    // action alone.
    Forget();
    // (40,15) is the middle of the 80 by 30 button. (200,200) is well outside it, yet at (210,210)
    // of the 400 by 300 frame, so the pointer never leaves the frame.
    c.act(button, At(button, 40, 15), At(button, 200, 200));
    qvtest::Pump();
    EXPECT_EQ(Commands().size(), c.clicked ? 1u : 0u) << c.what;
    if (c.clicked) {
      auto seen = Commands()[0];
      // The low word is the control's id, here Make's default of 100, and the high word the
      // notification code.
      EXPECT_EQ(seen.wParam, MAKEWPARAM(100, BN_CLICKED)) << c.what;
      EXPECT_EQ(seen.lParam, reinterpret_cast<LPARAM>(button)) << c.what;
    }
    // Checked for clicks and cancelled presses alike: a capture or pushed state left behind would
    // show that the press never ended.
    EXPECT_EQ(GetCapture(), nullptr) << c.what;
    EXPECT_EQ(SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED, 0) << c.what;
    DestroyWindow(button);
  }
}

TEST_F(ButtonTest, PressCapturesAndShowsPushed) {
  HWND button = Make("BUTTON", "Go", BS_PUSHBUTTON, RECT{10, 10, 90, 40});
  input::MoveTo(At(button, 5, 5));
  input::Press();
  qvtest::Pump();
  EXPECT_EQ(GetCapture(), button);
  EXPECT_EQ(GetFocus(), button);
  EXPECT_EQ(SendMessage(button, BM_GETSTATE, 0, 0), LRESULT(BST_PUSHED | BST_FOCUS));
  // 300 is past the button's width of 80. The capture still routes the move to the button, which
  // lets it drop BST_PUSHED while the press goes on.
  input::MoveTo(At(button, 300, 5));
  qvtest::Pump();
  EXPECT_EQ(SendMessage(button, BM_GETSTATE, 0, 0), LRESULT(BST_FOCUS)) << "outside: not pushed";
  input::Release();
  qvtest::Pump();
}

TEST_F(ButtonTest, NotifyStyleAddsFocusAndDoubleClicks) {
  for (DWORD notify : {DWORD{0}, BS_NOTIFY}) {
    Forget();
    HWND button = Make("BUTTON", "Go", BS_PUSHBUTTON | notify, RECT{10, 10, 90, 40});
    // Gives the focus somewhere to go. Its id of 101 keeps its own notifications out of Codes,
    // which filters on 100 by default.
    HWND other = Make("BUTTON", "Other", BS_PUSHBUTTON, RECT{100, 10, 180, 40}, 101);
    input::DoubleClick(At(button, 20, 10));
    qvtest::Pump();
    SetFocus(other);
    // Read without another pump: focus messages are sent rather than posted, so BN_KILLFOCUS is
    // already in the log.
    std::vector<WORD> codes = Codes();
    if (notify) {
      EXPECT_EQ(codes,
                (std::vector<WORD>{BN_SETFOCUS, BN_CLICKED, BN_DOUBLECLICKED, BN_KILLFOCUS}));
    } else {
      EXPECT_EQ(codes, (std::vector<WORD>{BN_CLICKED, BN_CLICKED}))
          << "without BS_NOTIFY a double click is a second click";
    }
    DestroyWindow(button);
    DestroyWindow(other);
  }
}

TEST_F(ButtonTest, CheckStatesPerType) {
  struct Case {
    DWORD type;
    // The auto types step by themselves: BS_AUTO3STATE goes 0, 1, 2 and back to 0, while a radio
    // button stays at 1 once checked. The types without AUTO stay at 0, since changing their check
    // is left to the parent.
    std::vector<LRESULT> after_clicks;  // BM_GETCHECK after each of three clicks
    WPARAM set_two;                     // BM_GETCHECK after BM_SETCHECK(2)
  };
  const Case cases[] = {
      {BS_AUTOCHECKBOX, {1, 0, 1}, BST_CHECKED},    {BS_AUTO3STATE, {1, 2, 0}, BST_INDETERMINATE},
      {BS_CHECKBOX, {0, 0, 0}, BST_CHECKED},        {BS_3STATE, {0, 0, 0}, BST_INDETERMINATE},
      {BS_AUTORADIOBUTTON, {1, 1, 1}, BST_CHECKED}, {BS_PUSHBUTTON, {0, 0, 0}, BST_UNCHECKED},
  };
  for (const auto& c : cases) {
    Forget();
    HWND button = Make("BUTTON", "Box", c.type, RECT{10, 10, 120, 30});
    std::vector<LRESULT> seen;
    for (int i = 0; i < 3; ++i) {
      SendMessage(button, BM_CLICK, 0, 0);
      seen.push_back(SendMessage(button, BM_GETCHECK, 0, 0));
    }
    EXPECT_EQ(seen, c.after_clicks) << "type " << c.type;
    EXPECT_EQ(Commands().size(), 3u) << "every click notifies, type " << c.type;
    // 2 is BST_INDETERMINATE, which only the three-state types can hold. Two-state boxes and radio
    // buttons turn it into BST_CHECKED, and a push button keeps no check at all.
    SendMessage(button, BM_SETCHECK, 2, 0);
    EXPECT_EQ(SendMessage(button, BM_GETCHECK, 0, 0), LRESULT(c.set_two)) << "type " << c.type;
    DestroyWindow(button);
  }
}

// WS_GROUP starts a group that runs to the next control with that style, so A, B and C form one
// group and D begins another. Creation order therefore matters here.
TEST_F(ButtonTest, AutoRadioUnchecksItsGroupOnly) {
  HWND a = Make("BUTTON", "A", BS_AUTORADIOBUTTON | WS_GROUP, RECT{10, 10, 100, 30}, 1);
  HWND b = Make("BUTTON", "B", BS_AUTORADIOBUTTON, RECT{10, 30, 100, 50}, 2);
  HWND c = Make("BUTTON", "C", BS_AUTORADIOBUTTON, RECT{10, 50, 100, 70}, 3);
  HWND d = Make("BUTTON", "D", BS_AUTORADIOBUTTON | WS_GROUP, RECT{10, 70, 100, 90}, 4);
  // BM_SETCHECK puts a check in both groups first, so the click on C has one to clear in A and one
  // to leave alone in D.
  SendMessage(a, BM_SETCHECK, BST_CHECKED, 0);
  SendMessage(d, BM_SETCHECK, BST_CHECKED, 0);
  input::Click(At(c, 5, 5));
  qvtest::Pump();
  EXPECT_EQ(SendMessage(a, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(SendMessage(d, BM_GETCHECK, 0, 0), 1) << "another group";
  EXPECT_TRUE(GetWindowLongPtr(c, GWL_STYLE) & WS_TABSTOP) << "the checked radio is the tab stop";
  EXPECT_FALSE(GetWindowLongPtr(a, GWL_STYLE) & WS_TABSTOP);
  // The first click had to clear a button created before the clicked one; this one has to clear C,
  // which comes after B, so the search must cover the group in both directions.
  input::Click(At(b, 5, 5));
  qvtest::Pump();
  EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0), 0);
}

TEST_F(ButtonTest, OwnerDrawReportsWhatChanged) {
  std::vector<DRAWITEMSTRUCT> items;
  std::vector<UINT> order;
  // Set before the button exists, so its first drawing is seen too. The lambda refers to locals of
  // this test; the fixture's TearDown clears it before the windows go, so no late message touches
  // them.
  watch = [&](UINT message, WPARAM, LPARAM l) {
    // The structure is copied because lParam points to data that is only good while the message is
    // being handled.
    if (message == WM_DRAWITEM) items.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(l));
    if (message == WM_DRAWITEM || message == WM_CTLCOLORBTN) order.push_back(message);
  };
  HWND button = Make("BUTTON", "Own", BS_OWNERDRAW, RECT{10, 10, 90, 40}, 7);
  qvtest::Pump();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(order[0], WM_CTLCOLORBTN) << "colours are asked before drawing";
  EXPECT_EQ(items[0].CtlType, ODT_BUTTON);
  EXPECT_EQ(items[0].CtlID, 7u);
  EXPECT_EQ(items[0].itemAction, ODA_DRAWENTIRE);
  EXPECT_EQ(items[0].itemState, 0u);
  EXPECT_EQ(items[0].hwndItem, button);
  // The item rectangle is in the button's client coordinates: 90 - 10 = 80 wide and 40 - 10 = 30
  // high, not its place in the frame.
  EXPECT_EQ(items[0].rcItem.right, 80);
  EXPECT_EQ(items[0].rcItem.bottom, 30);

  struct Step {
    const char* what;
    void (*act)(HWND);
    UINT action;
    UINT state;
  };
  // The steps build on one another and must stay in this order: "pushed" expects ODS_FOCUS as well
  // because the step before gave the focus, and "disabled" expects no focus because the step
  // before took it away.
  const Step steps[] = {
      {"focus", [](HWND b) { SetFocus(b); }, ODA_FOCUS, ODS_FOCUS},
      {"pushed", [](HWND b) { SendMessage(b, BM_SETSTATE, TRUE, 0); }, ODA_SELECT,
       ODS_FOCUS | ODS_SELECTED},
      {"released", [](HWND b) { SendMessage(b, BM_SETSTATE, FALSE, 0); }, ODA_SELECT, ODS_FOCUS},
      {"focus gone", [](HWND) { SetFocus(nullptr); }, ODA_FOCUS, 0},
      {"disabled",
       [](HWND b) {
         EnableWindow(b, FALSE);
         UpdateWindow(b);
       },
       ODA_DRAWENTIRE, ODS_DISABLED},
  };
  for (const auto& step : steps) {
    items.clear();
    step.act(button);
    qvtest::Pump();
    ASSERT_FALSE(items.empty()) << step.what;
    // Only the last report is compared, so a step may cause more than one drawing as long as the
    // final one names the right action and state.
    EXPECT_EQ(items.back().itemAction, step.action) << step.what;
    EXPECT_EQ(items.back().itemState, step.state) << step.what;
  }
}

TEST_F(ButtonTest, DialogCodesAndStyleChange) {
  struct Case {
    DWORD type;
    LRESULT code;
  };
  const Case cases[] = {
      {BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
      {BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
      {BS_CHECKBOX, DLGC_BUTTON},
      {BS_AUTOCHECKBOX, DLGC_BUTTON},
      {BS_RADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
      {BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
      {BS_GROUPBOX, DLGC_STATIC},
      {BS_OWNERDRAW, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
  };
  for (const auto& c : cases) {
    HWND button = Make("BUTTON", "x", c.type, RECT{10, 10, 90, 40});
    EXPECT_EQ(SendMessage(button, WM_GETDLGCODE, 0, 0), c.code) << "type " << c.type;
    DestroyWindow(button);
  }

  HWND button = Make("BUTTON", "OK", BS_PUSHBUTTON | BS_NOTIFY, RECT{10, 10, 90, 40});
  // Paints the new button so its update region is empty; otherwise the check after BM_SETSTYLE
  // would pass on the area left invalid by creation.
  qvtest::Pump();
  SendMessage(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  // BM_SETSTYLE replaces the type bits alone: BS_NOTIFY lies outside BS_TYPEMASK and must survive
  // the change.
  EXPECT_EQ(GetWindowLongPtr(button, GWL_STYLE) & (BS_TYPEMASK | BS_NOTIFY),
            LONG_PTR(BS_DEFPUSHBUTTON | BS_NOTIFY));
  EXPECT_EQ(SendMessage(button, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
  RECT dirty;
  EXPECT_TRUE(GetUpdateRect(button, &dirty, FALSE)) << "redraw asked";
  // Empties the update region again, so that the style change with FALSE can be shown to add
  // nothing to it.
  qvtest::Pump();
  SendMessage(button, BM_SETSTYLE, BS_PUSHBUTTON, FALSE);
  EXPECT_FALSE(GetUpdateRect(button, &dirty, FALSE));
}

TEST_F(ButtonTest, ColoursComeFromTheParent) {
  // Once this is set, the fixture's handler returns it for the WM_CTLCOLOR messages of buttons,
  // statics and edits.
  parent_brush = CreateSolidBrush(RGB(200, 0, 0));
  HWND push = Make("BUTTON", "", BS_PUSHBUTTON, RECT{10, 10, 90, 40});
  HWND check = Make("BUTTON", "", BS_CHECKBOX, RECT{10, 50, 120, 70});
  PaintAll();
  EXPECT_EQ(log.Only(WM_CTLCOLORBTN).back().lParam, reinterpret_cast<LPARAM>(push));
  EXPECT_EQ(log.Only(WM_CTLCOLORSTATIC).back().lParam, reinterpret_cast<LPARAM>(check));
  // (100,10) is near the right end of the 110 by 20 check box, away from the box itself, and the
  // text is empty, so only background can be there.
  auto pixel = platform::Snapshot(check).GetPixelColor(100, 10);
  EXPECT_EQ(pixel, platform::ImageColor::Rgb(200, 0, 0)) << "the check box background";
  DeleteObject(parent_brush);
  // Cleared along with the brush, so the handler cannot hand out a deleted one if a control paints
  // again.
  parent_brush = nullptr;
}

TEST_F(ButtonTest, Snapshot) {
  Make("BUTTON", "Push", BS_PUSHBUTTON, RECT{10, 10, 90, 36}, 1);
  HWND def = Make("BUTTON", "Default", BS_DEFPUSHBUTTON, RECT{100, 10, 180, 36}, 2);
  HWND check = Make("BUTTON", "Checked", BS_AUTOCHECKBOX, RECT{10, 50, 120, 70}, 3);
  HWND three = Make("BUTTON", "Mixed", BS_AUTO3STATE, RECT{130, 50, 240, 70}, 4);
  HWND radio = Make("BUTTON", "Radio", BS_AUTORADIOBUTTON | WS_GROUP, RECT{10, 80, 120, 100}, 5);
  Make("BUTTON", "Group", BS_GROUPBOX, RECT{10, 110, 240, 180}, 6);
  Make("BUTTON", "Disabled", BS_PUSHBUTTON | WS_DISABLED, RECT{20, 135, 110, 160}, 7);
  SendMessage(check, BM_SETCHECK, BST_CHECKED, 0);
  SendMessage(three, BM_SETCHECK, BST_INDETERMINATE, 0);
  SendMessage(radio, BM_SETCHECK, BST_CHECKED, 0);
  // Taken before painting, so the picture shows the default button with the focus.
  SetFocus(def);
  PaintAll();
  ASSERT_TRUE(SaveSnapshot("buttons.png"));
  auto image = platform::Snapshot(frame);
  EXPECT_EQ(image.GetPixelColor(10, 10), platform::ImageColor::Rgb(0, 0, 0)) << "push frame";
  const COLORREF accent = GetSysColor(COLOR_HIGHLIGHT);
  // A COLORREF keeps red in its lowest byte, so the channels are taken out one by one instead of
  // passing the number on.
  const auto accent_pixel =
      platform::ImageColor::Rgb(GetRValue(accent), GetGValue(accent), GetBValue(accent));
  EXPECT_EQ(image.GetPixelColor(100, 10), accent_pixel) << "the default button's frame";
  EXPECT_EQ(image.GetPixelColor(101, 11), accent_pixel) << "a default button's frame is two pixels";
  // The check box starts at (10,50) and is 20 high, so this point is 6 pixels in and at
  // mid-height.
  EXPECT_EQ(image.GetPixelColor(16, 60), platform::ImageColor::Rgb(0, 0, 0)) << "the tick";
}

}  // namespace

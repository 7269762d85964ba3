// Skin buttons on a painting parent: the strip frame each state shows, read
// back from the parent's pixels; clicks, keys, the check state, the tooltip
// and the plain fallback when the picture is missing or broken.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "foundation/log/Logger.h"
#include "platform/controls/CommonControls.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/buttons/SkinButton.h"
#include "ui/controls/MouseResizing.h"
#include "ui/tests/SkinParent.h"
#include "ui/tests/SkinStrips.h"
#include "ui/tests/WarningLog.h"

namespace {

using uitest::WarningLog;

using platform::testinput::Button;
using uitest::PixelAt;
using uitest::SkinParent;

// Four distinct colours, so that one pixel from the middle of the button tells which frame is
// shown.
constexpr COLORREF kNormal = RGB(200, 0, 0);
constexpr COLORREF kHover = RGB(0, 200, 0);
constexpr COLORREF kPressed = RGB(0, 0, 200);
constexpr COLORREF kDisabled = RGB(128, 128, 128);
constexpr int kButtonId = 1201;
// The button's frame: 30 x 20 at (40, 30) of the parent, with a clear border
// of 2 px through which the skin shows.
constexpr int kLeft = 40, kTop = 30, kWidth = 30, kHeight = 20;
// With the constants above this is (55, 40), inside the coloured part of the frame, while kBorder
// is (41, 31), inside the clear 2 px border.
constexpr POINT kCentre{kLeft + kWidth / 2, kTop + kHeight / 2};
constexpr POINT kBorder{kLeft + 1, kTop + 1};

// A WM_COMMAND as the parent received it. `checked` is the watched button's state during the
// message, not after the click has finished.
struct Command {
  WORD id, code;
  HWND from;
  bool checked;
};

// A skin parent that records the commands its children send.
class ClickParent : public SkinParent {
 public:
  // WM_COMMAND is taken here and the rest goes on to SkinParent, whose painting the pixel checks
  // depend on.
  MSG_MAP_BEGIN(ClickParent)
  ON_MESSAGE(WM_COMMAND, OnCommand)
  CHAIN_MSG_MAP(SkinParent)
  MSG_MAP_END()

  std::vector<Command> commands;
  // Set by Attach. While it is null, commands are recorded as unchecked.
  ui::CSkinButton* watched = nullptr;

 private:
  // Reads the check state while the button is still sending its message; this is how the tests see
  // whether the state changed before the notification.
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    commands.push_back({LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam),
                        watched && watched->GetCheck()});
    return 0;
  }
};

class SkinButtonTest : public qvtest::WindowTest {
 protected:
  // The base class is set up first, because the parent window is created in the environment it
  // prepares.
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    parentHwnd = parent.Open(300, 120);
  }

  // A push button of the parent, larger than the frame, to be attached.
  HWND MakeButton(const char* text = "Go") {
    // For a child window the menu parameter carries the control id, which comes back in the low
    // word of WM_COMMAND's wParam. The cast through uintptr_t widens the int to pointer size.
    return ::CreateWindowEx(
        0, "BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP, kLeft, kTop, 50, 50, parentHwnd,
        reinterpret_cast<HMENU>(static_cast<uintptr_t>(kButtonId)), nullptr, nullptr);
  }

  // Attaches `button` to a strip of the given frames and shows it.
  void Attach(ui::CSkinButton& button, const std::vector<COLORREF>& frames) {
    UINT id = uitest::RegisterStrip(frames, kWidth, kHeight, 2);
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(0, button.SubclassWithPng(MakeButton(), id, static_cast<int>(frames.size())));
    // The parent composes the buttons in this list into its own picture. It holds plain pointers,
    // so a test that destroys a button and goes on has to clear or replace the list.
    parent.children.push_back(&button);
    parent.watched = &button;
    ::InvalidateRect(parentHwnd, nullptr, TRUE);
    qvtest::Pump();
  }

  // Reads the parent's pixels even for a place on the button, since a button that does not paint
  // itself is drawn by the parent.
  COLORREF At(POINT client) { return PixelAt(parentHwnd, client.x, client.y); }
  // The parent's client area starts at (100, 100) of the screen, so kCentre (55, 40) becomes (155,
  // 140).
  static POINT Screen(POINT client) { return POINT{100 + client.x, 100 + client.y}; }
  // Pumps after the move, so that the hover change and its repaint are done before a pixel is
  // read.
  void MoveTo(POINT client) {
    platform::testinput::MoveTo(Screen(client));
    qvtest::Pump();
  }
  void Click(POINT client) {
    platform::testinput::Click(Screen(client));
    qvtest::Pump();
    // The next click must not count as the second of a double click.
    platform::AdvanceClock(1000);
  }

  ClickParent parent;
  HWND parentHwnd = nullptr;
};

TEST_F(SkinButtonTest, FourFrameStripFollowsHoverPressAndEnable) {
  ui::CSkinButton button;
  Attach(button, {kNormal, kHover, kPressed, kDisabled});
  RECT window;
  button.GetWindowRect(&window);
  // Auto-size: one frame, top-left corner kept.
  EXPECT_EQ(100 + kLeft, window.left);
  EXPECT_EQ(100 + kTop, window.top);
  // MakeButton creates a 50 x 50 window, so 30 x 20 here shows that attaching the strip resized
  // it.
  EXPECT_EQ(kWidth, window.right - window.left);
  EXPECT_EQ(kHeight, window.bottom - window.top);
  EXPECT_EQ(kNormal, At(kCentre));
  EXPECT_EQ(SkinParent::BandAt(kBorder.y), At(kBorder))
      << "the skin shows through the clear border";

  int paints = parent.paints;
  MoveTo(kCentre);
  EXPECT_GT(parent.paints, paints) << "hover repaints through the parent";
  EXPECT_EQ(kHover, At(kCentre));
  EXPECT_EQ(SkinParent::BandAt(kBorder.y), At(kBorder));

  platform::testinput::Press();
  qvtest::Pump();
  EXPECT_EQ(kPressed, At(kCentre));
  // x = 155 is well outside the button, which spans 40 to 70, but the press has captured the
  // mouse, so the button still gets its moves.
  MoveTo({kCentre.x + 100, kCentre.y});
  EXPECT_EQ(kHover, At(kCentre)) << "captured outside: not pressed, the mouse still counts as over";
  MoveTo(kCentre);
  EXPECT_EQ(kPressed, At(kCentre)) << "back inside while captured";
  platform::testinput::Release();
  qvtest::Pump();
  EXPECT_EQ(kHover, At(kCentre));
  // Leaving and coming back during one press still counts as a single click.
  ASSERT_EQ(1u, parent.commands.size());

  MoveTo({200, 100});
  EXPECT_EQ(kNormal, At(kCentre)) << "leaving restores the normal frame";

  ::EnableWindow(button, FALSE);
  qvtest::Pump();
  EXPECT_EQ(kDisabled, At(kCentre));
  ::EnableWindow(button, TRUE);
  qvtest::Pump();
  EXPECT_EQ(kNormal, At(kCentre));
}

// Shows which frame stands in when a strip lacks one. A second frame of two means disabled, not
// hover; three frames have no disabled picture and fall back to the normal one; with four,
// disabled wins over hover.
TEST_F(SkinButtonTest, StripKindsChooseTheirFrame) {
  enum Act { kNone, kHoverIt, kHoldPressed, kDisable, kDisableAndHover };
  struct Case {
    std::vector<COLORREF> frames;
    Act act;
    COLORREF shown;
  };
  const std::vector<Case> cases = {
      {{kNormal}, kHoverIt, kNormal},
      {{kNormal}, kHoldPressed, kNormal},
      {{kNormal}, kDisable, kNormal},
      {{kNormal, kDisabled}, kNone, kNormal},
      {{kNormal, kDisabled}, kHoverIt, kNormal},
      {{kNormal, kDisabled}, kHoldPressed, kNormal},
      {{kNormal, kDisabled}, kDisable, kDisabled},
      {{kNormal, kHover, kPressed}, kHoldPressed, kPressed},
      {{kNormal, kHover, kPressed}, kDisable, kNormal},
      {{kNormal, kHover, kPressed, kDisabled}, kDisableAndHover, kDisabled},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i);
    ui::CSkinButton button;
    Attach(button, c.frames);
    // The button is disabled before the mouse arrives, so the last case tests a button that was
    // never hovered while enabled.
    if (c.act == kDisable || c.act == kDisableAndHover) ::EnableWindow(button, FALSE);
    if (c.act != kNone && c.act != kDisable) MoveTo(kCentre);
    if (c.act == kHoldPressed) platform::testinput::Press();
    qvtest::Pump();
    EXPECT_EQ(c.shown, At(kCentre));
    // The press must end before the button is destroyed, or the mouse button would still be down
    // when the next case starts.
    if (c.act == kHoldPressed) platform::testinput::Release();
    MoveTo({200, 100});
    ::DestroyWindow(button);
    // The button is a local of this loop, so the parent must drop its pointer before the next
    // round.
    parent.children.clear();
    platform::AdvanceClock(1000);
  }
}

TEST_F(SkinButtonTest, ClickReportsToTheParentAfterTheCheckChanged) {
  struct Case {
    bool checkMode, setOnly;
    std::vector<bool> checkedAtEachClick;
  };
  // A plain button stays unchecked, a set-only one is checked by the first click and remains so,
  // and a toggling one goes on and then off.
  const std::vector<Case> cases = {
      {false, false, {false, false}},
      {true, true, {true, true}},
      {true, false, {true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "check mode " << c.checkMode << ", set-only " << c.setOnly);
    parent.commands.clear();
    ui::CSkinButton button;
    // Both flags are set before the button is attached, so they hold from its first message on.
    button.m_checkMode = c.checkMode;
    button.m_setOnlyCheck = c.setOnly;
    Attach(button, {kNormal, kHover, kPressed, kDisabled});
    for (size_t k = 0; k < c.checkedAtEachClick.size(); ++k) {
      Click(kCentre);
      ASSERT_EQ(k + 1, parent.commands.size());
      const Command& command = parent.commands.back();
      EXPECT_EQ(kButtonId, command.id);
      EXPECT_EQ(BN_CLICKED, command.code);
      EXPECT_EQ(button.m_hWnd, command.from);
      EXPECT_EQ(c.checkedAtEachClick[k], command.checked)
          << "the state the parent sees, click " << k;
      // The click leaves the mouse over the button, where an unchecked one would show its hover
      // frame instead of the normal one.
      MoveTo({200, 100});
      // A checked button shows the pressed frame while the mouse is away.
      EXPECT_EQ(c.checkedAtEachClick[k] ? kPressed : kNormal, At(kCentre));
    }
    // The press takes the capture, so the finished click has to give it back.
    EXPECT_EQ(nullptr, ::GetCapture());
    ::DestroyWindow(button);
    parent.children.clear();
  }
}

TEST_F(SkinButtonTest, ReleaseOutsideOrAfterLosingCaptureDoesNotClick) {
  ui::CSkinButton button;
  Attach(button, {kNormal, kHover, kPressed, kDisabled});
  MoveTo(kCentre);
  platform::testinput::Press();
  qvtest::Pump();
  // The press began on the button, and the release here reaches it through the capture but lies
  // outside, so it must not count as a click.
  MoveTo({200, 100});
  platform::testinput::Release();
  qvtest::Pump();
  EXPECT_TRUE(parent.commands.empty());
  EXPECT_EQ(nullptr, ::GetCapture());

  // Keeps the second press from being taken as part of a double click with the first.
  platform::AdvanceClock(1000);
  MoveTo(kCentre);
  platform::testinput::Press();
  qvtest::Pump();
  ::ReleaseCapture();
  qvtest::Pump();
  // Whether the hover or the normal frame follows is left open; the point is that the pressed
  // frame is gone.
  EXPECT_NE(kPressed, At(kCentre)) << "a lost capture ends the press";
  platform::testinput::Release();
  qvtest::Pump();
  EXPECT_TRUE(parent.commands.empty());
}

TEST_F(SkinButtonTest, SpaceClicksOnlyWithoutHoverMode) {
  ui::CSkinButton button;
  Attach(button, {kNormal, kHover, kPressed, kDisabled});
  ::SetFocus(button);
  qvtest::Pump();
  EXPECT_EQ(kNormal, At(kCentre)) << "in hover mode the focus shows nothing";
  platform::testinput::Key(VK_SPACE, true);
  qvtest::Pump();
  EXPECT_EQ(kNormal, At(kCentre));
  platform::testinput::Key(VK_SPACE, false);
  qvtest::Pump();
  EXPECT_TRUE(parent.commands.empty()) << "hover mode ignores Space";

  // The second argument is the mask, so this clears kHoverMode. The focus then goes to the parent
  // and back, so that the button gains it under the new style.
  button.SetExtendedStyle(0, ui::CBitmapButtonBase::kHoverMode);
  ::SetFocus(parentHwnd);
  ::SetFocus(button);
  qvtest::Pump();
  EXPECT_EQ(kHover, At(kCentre)) << "without hover mode the focus takes the hover frame";
  platform::testinput::Key(VK_SPACE, true);
  qvtest::Pump();
  EXPECT_EQ(kPressed, At(kCentre));
  platform::testinput::Key(VK_SPACE, false);
  qvtest::Pump();
  EXPECT_EQ(kHover, At(kCentre));
  ASSERT_EQ(1u, parent.commands.size());
  EXPECT_EQ(BN_CLICKED, parent.commands[0].code);

  Click(kCentre);
  // The count includes the earlier click by Space, so the mouse adds exactly one command.
  EXPECT_EQ(2u, parent.commands.size()) << "the push button underneath reports the mouse click";
}

TEST_F(SkinButtonTest, ToolTipIsOneToolOverTheClientArea) {
  ui::CSkinButton button;
  Attach(button, {kNormal, kHover, kPressed, kDisabled});
  HWND tip = button.ToolTipWindow();
  ASSERT_NE(nullptr, tip);
  EXPECT_EQ(1000, ::SendMessage(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0));
  EXPECT_EQ(10000, ::SendMessage(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0));
  EXPECT_EQ(300, ::SendMessage(tip, TTM_GETMAXTIPWIDTH, 0, 0));

  // Setting the text twice must replace it: the tool count below is still 1.
  button.SetToolTip("");
  button.SetToolTip("Close the window");
  TOOLINFO tool;
  // The window and the id together name the tool to look up; the text is copied into the local
  // buffer.
  tool.hwnd = button;
  tool.uId = 1;
  char text[80] = {};
  tool.lpszText = text;
  ASSERT_TRUE(::SendMessage(tip, TTM_GETTOOLINFO, 0, reinterpret_cast<LPARAM>(&tool)));
  // The tool's area has to follow the auto-size: 30 x 20 instead of the 50 x 50 the window was
  // created with.
  EXPECT_EQ(kWidth, tool.rect.right - tool.rect.left) << "the client rectangle after auto-size";
  EXPECT_EQ(kHeight, tool.rect.bottom - tool.rect.top);
  EXPECT_EQ(0, tool.rect.left);
  EXPECT_STREQ("Close the window", text);
  EXPECT_EQ(1, ::SendMessage(tip, TTM_GETTOOLCOUNT, 0, 0));

  // There is no window yet when this text is set, so the button has to keep it and hand it over on
  // attaching. The window lies at the same place as the first button and is destroyed before the
  // mouse is used below.
  ui::CSkinButton early;
  early.SetToolTip("Set before attaching");
  early.Subclass(MakeButton());
  tool.hwnd = early;
  ASSERT_TRUE(
      ::SendMessage(early.ToolTipWindow(), TTM_GETTOOLINFO, 0, reinterpret_cast<LPARAM>(&tool)));
  EXPECT_STREQ("Set before attaching", text);
  ::DestroyWindow(early);

  MoveTo(kCentre);
  MoveTo({kCentre.x + 1, kCentre.y});
  // Exactly the initial delay read above; the test clock makes the wait immediate.
  platform::AdvanceClock(1000);
  qvtest::Pump();
  EXPECT_TRUE(::IsWindowVisible(tip)) << "shown after resting for the initial delay";
  MoveTo({200, 100});
  EXPECT_FALSE(::IsWindowVisible(tip)) << "leaving hides it";

  // Back over the button the tip works again.
  MoveTo(kCentre);
  MoveTo({kCentre.x + 1, kCentre.y});
  platform::AdvanceClock(1000);
  qvtest::Pump();
  EXPECT_TRUE(::IsWindowVisible(tip));
  // The autopop time read above, during which the mouse does not move.
  platform::AdvanceClock(10000);
  qvtest::Pump();
  EXPECT_FALSE(::IsWindowVisible(tip)) << "hidden automatically";
}

TEST_F(SkinButtonTest, HandCursorOnlyWhenAsked) {
  ui::CSkinButton button;
  Attach(button, {kNormal, kHover, kPressed, kDisabled});
  HCURSOR hand = ::LoadCursor(nullptr, IDC_HAND);
  MoveTo(kCentre);
  EXPECT_NE(hand, ::GetCursor());
  button.m_handCursor = true;
  // The cursor is chosen when the mouse moves, so the new flag needs another move over the button
  // to take effect.
  MoveTo({kCentre.x + 2, kCentre.y});
  EXPECT_EQ(hand, ::GetCursor());
}

TEST_F(SkinButtonTest, MissingOrBrokenPicturePaintsAPlainButton) {
  auto log = std::make_shared<WarningLog>();
  SetLogger(log);
  // Half of a valid PNG: the start of the file is right, but the picture data breaks off.
  std::vector<uint8_t> truncated = uitest::PngBytes(uitest::MakeStrip({kNormal}, kWidth, kHeight));
  truncated.resize(truncated.size() / 2);
  struct Case {
    const char* name;
    UINT id;
  };
  const std::vector<Case> cases = {
      {"missing", uitest::UnusedPngId()},
      {"not a picture", uitest::RegisterPng({'n', 'o', 't', ' ', 'p', 'n', 'g'})},
      {"truncated", uitest::RegisterPng(truncated)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->lines.clear();
    ui::CSkinButton button;
    EXPECT_EQ(-1, button.SubclassWithPng(MakeButton("Plain"), c.id, 4));
    // One warning for one failure, and it names the picture's id so that the missing resource can
    // be found.
    ASSERT_EQ(1u, log->lines.size());
    EXPECT_NE(std::string::npos, log->lines[0].find(std::to_string(c.id))) << log->lines[0];
    EXPECT_EQ(1, button.GetStateCount()) << "the frame count is not set";
    // Attach is not used here because it asserts success, so the parent's list is filled by hand.
    parent.children = {&button};
    ::InvalidateRect(parentHwnd, nullptr, TRUE);
    qvtest::Pump();
    EXPECT_EQ(button.BackgroundColor(), At({kLeft + 3, kTop + 3}))
        << "a flat face over the whole button";
    // (40, 55) lies below where a 20 px frame would end at y = 50, so the edge there shows that
    // the window kept its 50 px height.
    EXPECT_EQ(::GetSysColor(COLOR_BTNSHADOW), At({kLeft, kTop + 25})) << "with an edge";
    MoveTo({kLeft + 25, kTop + 25});
    platform::testinput::Press();
    platform::testinput::Release();
    qvtest::Pump();
    EXPECT_FALSE(parent.commands.empty()) << "and it still clicks";
    parent.commands.clear();
    MoveTo({200, 100});
    ::DestroyWindow(button);
    platform::AdvanceClock(1000);
  }
  // The logger is global, so it is reset before the test ends.
  SetLogger(nullptr);
}

TEST_F(SkinButtonTest, StripFromAFileOrAPicture) {
  platform::Image strip =
      uitest::MakeStrip({kNormal, kHover, kPressed, kDisabled}, kWidth, kHeight, 2);
  // The directory has to exist before the strip can be saved into it.
  std::filesystem::create_directories(world.Temp());
  std::string path = (world.Temp() / "strip.png").string();
  ASSERT_TRUE(strip.Save(path, platform::kImagePng));

  ui::CSkinButton fromFile;
  EXPECT_EQ(0, fromFile.SubclassWithImageFile(MakeButton(), path.c_str(), 4));
  EXPECT_EQ(kHeight, fromFile.GetFrameHeight());
  // Assigning the list replaces earlier entries, so no pointer to a destroyed button stays behind.
  parent.children = {&fromFile};
  ::EnableWindow(fromFile, FALSE);
  qvtest::Pump();
  EXPECT_EQ(kDisabled, At(kCentre));
  ::DestroyWindow(fromFile);

  ui::CSkinButton fromPicture;
  EXPECT_EQ(0, fromPicture.SubclassWithImage(MakeButton(), strip, 4));
  strip.Fill(platform::ImageColor::Rgb(1, 2, 3));  // the button holds its own copy
  parent.children = {&fromPicture};
  ::InvalidateRect(parentHwnd, nullptr, TRUE);
  qvtest::Pump();
  EXPECT_EQ(kNormal, At(kCentre));
  ::DestroyWindow(fromPicture);

  auto log = std::make_shared<WarningLog>();
  SetLogger(log);
  ui::CSkinButton missing;
  // The file was never written, so loading fails with -1 and a single warning, as for a missing
  // resource.
  EXPECT_EQ(-1, missing.SubclassWithImageFile(MakeButton(),
                                              (world.Temp() / "none.png").string().c_str(), 4));
  EXPECT_EQ(1u, log->lines.size());
  SetLogger(nullptr);
}

TEST_F(SkinButtonTest, SelfPaintingButtonFillsOrCopiesTheParentBackground) {
  UINT id = uitest::RegisterStrip({kNormal, kHover, kPressed, kDisabled}, kWidth, kHeight, 2);
  constexpr COLORREF kFill = RGB(10, 220, 220);
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copies the parent background" : "fills");
    ui::CSkinButton button;
    // A self-painting button draws in its own window, so the pixels are read from the button, and
    // it is not added to the parent's list.
    button.m_selfPaint = true;
    button.m_copyParentBackground = copy;
    // Keeps the window larger than the frame, so that there is an area around it to fill or to
    // copy into.
    button.m_autoSize = false;
    button.SetBackgroundColor(kFill);
    ASSERT_EQ(0, button.SubclassWithPng(MakeButton(), id, 4));
    ::InvalidateRect(parentHwnd, nullptr, TRUE);
    qvtest::Pump();
    // 50 x 50 window, frame centred at (10, 15).
    EXPECT_EQ(kNormal, PixelAt(button, 25, 25));
    // (2, 2) lies outside the centred frame. In the copying case it must match the parent's band
    // at the same height, which is kTop + 2 in the parent's coordinates.
    EXPECT_EQ(copy ? SkinParent::BandAt(kTop + 2) : kFill, PixelAt(button, 2, 2));
    MoveTo({kLeft + 25, kTop + 25});
    EXPECT_EQ(kHover, PixelAt(button, 25, 25));
    MoveTo({200, 100});
    ::DestroyWindow(button);
  }
}

TEST_F(SkinButtonTest, CheckStateShowsThePressedFrameAndTogglesOnRequest) {
  ui::CSkinButton button;
  button.m_checkMode = true;
  Attach(button, {kNormal, kHover, kPressed, kDisabled});
  button.SetCheck(true);
  qvtest::Pump();
  EXPECT_EQ(kPressed, At(kCentre));
  // Returns the new state, here unchecked. The argument false leaves out the repaint, which is why
  // the old picture is still there until Refresh.
  EXPECT_FALSE(button.ToggleCheck(false));
  qvtest::Pump();
  EXPECT_EQ(kPressed, At(kCentre)) << "without a refresh the old image stays";
  button.Refresh();
  qvtest::Pump();
  EXPECT_EQ(kNormal, At(kCentre));
}

TEST_F(SkinButtonTest, RepaintsReachTheParentOnlyWhenTheLookChanged) {
  ui::CSkinButton button;
  Attach(button, {kNormal, kHover, kPressed, kDisabled});
  // The parent's own repaint spills onto the button's window; the button
  // shows what the parent just composed and asks for nothing more.
  int paints = parent.paints;
  ::InvalidateRect(parentHwnd, nullptr, TRUE);
  qvtest::Pump();
  // Exactly one more paint: if the button answered the parent's repaint by asking for another, the
  // count would be higher and the two could keep triggering each other.
  EXPECT_EQ(paints + 1, parent.paints);
  EXPECT_TRUE(button.HasCachedImage());

  // An outside repaint of the button after a silent change shows the change.
  button.m_checkMode = true;
  // Turns the check on without a repaint, so the cached image no longer matches the state until
  // the button is invalidated.
  button.ToggleCheck(false);
  button.Invalidate();
  qvtest::Pump();
  EXPECT_EQ(kPressed, At(kCentre));

  // While a window is resized with the mouse, the button's repaints leave
  // the composed image alone.
  ui::SetResizingWithMouse(true);
  // The check is off again, yet the pressed picture must stay: during a resize the button does not
  // ask for a new one.
  button.ToggleCheck(false);
  button.Invalidate();
  qvtest::Pump();
  // The flag is global and is reset before the checks, so it cannot affect later tests.
  ui::SetResizingWithMouse(false);
  EXPECT_EQ(kPressed, At(kCentre));
  EXPECT_TRUE(button.HasCachedImage());
}

TEST_F(SkinButtonTest, RefreshRepaintsTheInvalidationWindowInsteadOfTheParent) {
  qvtest::MessageLog log;
  // Another window over the same place of the screen, as a window the button
  // is drawn into would be.
  HWND other = qvtest::MakeWindow(&log, RECT{100, 100, 400, 220}, WS_POPUP | WS_VISIBLE);
  ui::CSkinButton button;
  Attach(button, {kNormal, kHover, kPressed, kDisabled});
  // From here on a refresh goes to this window, so the parent's paint count must stand still.
  button.m_invalidateWindow = other;
  size_t otherPaints = log.Count(WM_PAINT);
  int paints = parent.paints;
  button.Refresh();
  qvtest::Pump();
  EXPECT_GT(log.Count(WM_PAINT), otherPaints);
  EXPECT_EQ(paints, parent.paints);
  // The refresh dropped the old image, and no parent paint has composed a new one.
  EXPECT_FALSE(button.HasCachedImage());
  ::DestroyWindow(other);
}

TEST_F(SkinButtonTest, FrameCountsThatDoNotFitTheStripAreRefused) {
  auto log = std::make_shared<WarningLog>();
  SetLogger(log);
  ui::CSkinButton button;
  Attach(button, {kNormal, kHover, kPressed, kDisabled});
  // The strip is four frames of 20 px, 80 rows in total, so 81 frames would leave less than one
  // row for each.
  for (int count : {0, -1, 4 * kHeight + 1}) {
    SCOPED_TRACE(count);
    log->lines.clear();
    button.SetStateCount(count);
    EXPECT_EQ(1u, log->lines.size());
    // A refused count leaves the previous one and its frame height in force.
    EXPECT_EQ(4, button.GetStateCount());
    EXPECT_EQ(kHeight, button.GetFrameHeight());
  }
  ::EnableWindow(button, FALSE);
  qvtest::Pump();
  // Frame 4 still appears, so the strip is divided as before.
  EXPECT_EQ(kDisabled, At(kCentre));

  ui::CSkinButton fresh;
  EXPECT_EQ(
      0, fresh.SubclassWithImage(MakeButton(), uitest::MakeStrip({kNormal}, kWidth, kHeight), 0));
  // Here there is no earlier count to keep: attaching succeeds, and the whole picture becomes the
  // one frame, 20 px high.
  EXPECT_EQ(1, fresh.GetStateCount()) << "a new strip with a bad count is one frame";
  EXPECT_EQ(kHeight, fresh.GetFrameHeight());
  SetLogger(nullptr);
}

}  // namespace

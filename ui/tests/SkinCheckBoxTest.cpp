// Skin check boxes and radio buttons on a painting parent: real buttons
// subclassed on the headless backend, pictures from PNG resources, state
// read back from the parent's pixels.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/log/tests/LogCapture.h"
#include "platform/controls/CommonControls.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/dialog/Dialog.h"
#include "platform/resources/DialogTemplate.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/buttons/SkinCheckBox.h"
#include "ui/tests/SkinControlsSupport.h"

namespace {

namespace input = platform::testinput;
using uitest::RecordingSkinParent;
using uitest::SkinParent;

// Frames normal, hover, pressed, disabled of the two strips.
const std::vector<COLORREF> kUncheckedFrames{RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200),
                                             RGB(90, 90, 90)};
// All eight colours of the two strips differ, so a single pixel tells both the check state and the
// frame index. A new frame colour must stay unique across both lists.
const std::vector<COLORREF> kCheckedFrames{RGB(255, 128, 0), RGB(0, 255, 255), RGB(255, 0, 255),
                                           RGB(160, 160, 0)};
// The side of a frame in pixels. It is odd, so `kBox / 2` = 6 lands on the exact middle pixel.
constexpr int kBox = 13;
// Occurs in neither strip, so caption pixels can be counted by this colour without picking up the
// box.
constexpr COLORREF kText = RGB(255, 255, 255);

class SkinCheckBoxTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // `Screen` adds 100 to both coordinates and so counts on the parent's client area starting at
    // (100, 100) on the screen.
    parentWindow = parent.Open(320, 200);
    ::SetActiveWindow(parentWindow);
    checkedPng = uitest::AddPng(uitest::MakeStrip(kBox, kBox, kCheckedFrames));
    uncheckedPng = uitest::AddPng(uitest::MakeStrip(kBox, kBox, kUncheckedFrames));
  }

  // Makes a plain, not yet skinned button on the parent, so a test can set its state or style
  // before it is subclassed.
  HWND MakeButton(RECT rect,
                  int id,
                  DWORD type = BS_AUTOCHECKBOX,
                  const char* text = "Remember me") {
    // For a child window the menu argument carries the control id, which comes back in the low
    // word of WM_COMMAND's wParam; `Clicks` filters on it.
    return ::CreateWindowEx(0, "BUTTON", text, WS_CHILD | WS_VISIBLE | type, rect.left, rect.top,
                            rect.right - rect.left, rect.bottom - rect.top, parentWindow,
                            reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
  }

  // A skin check box at `rect`, painted by the parent.
  ui::CSkinCheckBox& Add(RECT rect, int id, int mode = ui::CSkinCheckBox::kCheckBoxMode) {
    // Held by pointer because the returned reference and the entry in `parent.children` must stay
    // valid when the vector grows.
    boxes.push_back(std::make_unique<ui::CSkinCheckBox>());
    ui::CSkinCheckBox& box = *boxes.back();
    // The button type follows from `mode` being zero or not, so check box mode has to be 0. EXPECT
    // is used because gtest's ASSERT macros cannot return from a function that yields a value.
    EXPECT_EQ(0, box.Subclass(MakeButton(rect, id, mode ? BS_AUTORADIOBUTTON : BS_AUTOCHECKBOX),
                              checkedPng, uncheckedPng, 4, mode));
    box.SetFont(kText, 0, "Tahoma", 13, false);
    parent.children.push_back(&box);
    return box;
  }

  // Reads one pixel in the parent's coordinates. It does not run the queue, so callers pump first,
  // and each call takes a whole new snapshot; loops over many pixels should share one image.
  COLORREF At(int x, int y) {
    auto c = platform::Snapshot(parentWindow).GetPixelColor(x, y);
    return RGB(c.red, c.green, c.blue);
  }
  // The centre of the box of a control at `rect` (vertically centred).
  COLORREF BoxColor(RECT rect) {
    // Input and repaints are still queued at this point; without the pump the pixel would show the
    // state before the last action.
    qvtest::Pump();
    // The box starts 4 px in from the left. For {20, 20, 200, 44}: x = 20 + 4 + 6 = 30 and y = 20
    // + (24 - 13) / 2 + 6 = 31.
    return At(rect.left + 4 + kBox / 2, rect.top + (rect.bottom - rect.top - kBox) / 2 + kBox / 2);
  }
  static POINT Screen(RECT rect, int dx = 5, int dy = 5) {
    return POINT{100 + rect.left + dx, 100 + rect.top + dy};
  }

  // Returns the notification codes the parent received from one control, in order. Comparing the
  // whole list also catches an unexpected notification, not just a missing click.
  std::vector<WPARAM> Clicks(int id) {
    std::vector<WPARAM> out;
    for (const auto& told : parent.Only(WM_COMMAND))
      if (LOWORD(told.wParam) == id) out.push_back(HIWORD(told.wParam));
    return out;
  }

  // Declared before `boxes`, so it is destroyed after them: members go in reverse order.
  RecordingSkinParent parent;
  HWND parentWindow = nullptr;
  uint32_t checkedPng = 0, uncheckedPng = 0;
  std::vector<std::unique_ptr<ui::CSkinCheckBox>> boxes;
};

TEST_F(SkinCheckBoxTest, ThePictureFollowsCheckHoverPressAndEnable) {
  const RECT rect{20, 20, 200, 44};
  ui::CSkinCheckBox& box = Add(rect, 101);
  EXPECT_EQ(kUncheckedFrames[0], BoxColor(rect)) << "unchecked, normal";
  // At (198, 22) the parent's own band must show through, since the control fills nothing beyond
  // its box and caption.
  EXPECT_EQ(SkinParent::BandAt(22), At(rect.right - 2, rect.top + 2)) << "no background of its own";

  input::MoveTo(Screen(rect));
  EXPECT_EQ(kUncheckedFrames[1], BoxColor(rect)) << "hover";
  input::Press();
  EXPECT_EQ(kUncheckedFrames[2], BoxColor(rect)) << "pressed";
  input::Release();
  // Release toggles the state but the pointer has not moved, so the frame comes from the checked
  // strip at the hover index.
  EXPECT_EQ(kCheckedFrames[1], BoxColor(rect)) << "checked, still hovered";
  // Client point (300, 180): inside the 320 by 200 parent but clear of the control.
  input::MoveTo(POINT{100 + 300, 100 + 180});
  EXPECT_EQ(kCheckedFrames[0], BoxColor(rect)) << "checked, normal";

  ::EnableWindow(box, FALSE);
  EXPECT_EQ(kCheckedFrames[3], BoxColor(rect)) << "checked, disabled";
  // Disabling blocks user input, not messages from code: the check still changes and the strip
  // switches while the frame stays at 3.
  box.SendMessage(BM_SETCHECK, BST_UNCHECKED);
  EXPECT_EQ(kUncheckedFrames[3], BoxColor(rect)) << "unchecked, disabled";
}

TEST_F(SkinCheckBoxTest, FrameChoiceByStripLength) {
  // One strip length with the control's state and the index of the frame expected for it.
  struct Case {
    int frames;
    bool enabled;
    bool hover;
    int frame;
  };
  const RECT rect{20, 20, 200, 44};
  const std::vector<COLORREF> colors{RGB(10, 200, 10), RGB(200, 10, 10), RGB(10, 10, 200),
                                     RGB(200, 200, 10)};
  // One frame serves every state. With two, frame 0 is enabled, even when hovered, and frame 1
  // disabled. With three, hover takes frame 1 and disabled frame 2.
  for (const Case& c :
       {Case{1, false, false, 0}, Case{1, true, true, 0}, Case{2, true, true, 0},
        Case{2, false, false, 1}, Case{3, true, true, 1}, Case{3, false, false, 2}}) {
    SCOPED_TRACE(testing::Message()
                 << c.frames << " frames, enabled " << c.enabled << ", hover " << c.hover);
    std::vector<COLORREF> strip(colors.begin(), colors.begin() + c.frames);
    // The same strip is passed for checked and unchecked, so the colour depends on the frame
    // choice alone.
    platform::Image picture = uitest::MakeStrip(kBox, kBox, strip);
    ui::CSkinCheckBox box;
    ASSERT_EQ(0, box.Subclass(MakeButton(rect, 102), picture, picture, c.frames, 0));
    parent.children = {&box};
    ::EnableWindow(box, c.enabled);
    // The pointer is placed in both cases, because the previous round may have left it over the
    // same rectangle.
    input::MoveTo(c.hover ? Screen(rect) : POINT{100 + 300, 100 + 180});
    // A three-frame strip has no disabled frame: its last frame stands in.
    EXPECT_EQ(colors[static_cast<size_t>(c.frame)], BoxColor(rect));
    // The next round puts a new button with the same id in the same place, so the old window has
    // to go, and the parent must drop its pointer before `box` leaves scope.
    box.DestroyWindow();
    parent.children.clear();
  }
}

TEST_F(SkinCheckBoxTest, ClicksToggleAndTellTheParent) {
  const RECT rect{20, 20, 200, 44};
  // Checked while still an ordinary button, to show that subclassing carries an existing state
  // over.
  HWND button = MakeButton(rect, 103);
  ::SendMessage(button, BM_SETCHECK, BST_CHECKED, 0);
  ui::CSkinCheckBox box;
  ASSERT_EQ(0, box.Subclass(button, checkedPng, uncheckedPng, 4, ui::CSkinCheckBox::kCheckBoxMode));
  parent.children = {&box};
  EXPECT_EQ(BST_CHECKED, box.SendMessage(BM_GETCHECK)) << "the button's state is kept";
  // The type becomes owner-draw, for which Windows keeps no check state, so BM_GETCHECK must be
  // answered by the control itself.
  EXPECT_EQ(static_cast<DWORD>(BS_OWNERDRAW), box.GetStyle() & BS_TYPEMASK);
  EXPECT_EQ(DLGC_BUTTON, box.SendMessage(WM_GETDLGCODE));

  input::Click(Screen(rect));
  qvtest::Pump();
  EXPECT_EQ(BST_UNCHECKED, box.SendMessage(BM_GETCHECK));
  input::Click(Screen(rect));
  qvtest::Pump();
  EXPECT_EQ(BST_CHECKED, box.SendMessage(BM_GETCHECK));
  // One BN_CLICKED for each click, whether it checks or unchecks.
  ASSERT_EQ((std::vector<WPARAM>{BN_CLICKED, BN_CLICKED}), Clicks(103));
  EXPECT_EQ(reinterpret_cast<LPARAM>(button), parent.Only(WM_COMMAND).back().lParam);
  // The capture taken on press must be given back, or later mouse input would keep going to this
  // control.
  EXPECT_EQ(nullptr, ::GetCapture());

  box.SendMessage(BM_SETCHECK, BST_UNCHECKED);
  EXPECT_EQ(BST_UNCHECKED, box.SendMessage(BM_GETCHECK));
  EXPECT_EQ(2u, Clicks(103).size()) << "setting the state is no click";
}

TEST_F(SkinCheckBoxTest, ReleasingOutsideDoesNotToggle) {
  const RECT rect{20, 20, 200, 44};
  ui::CSkinCheckBox& box = Add(rect, 104);
  input::MoveTo(Screen(rect));
  input::Press();
  qvtest::Pump();
  EXPECT_TRUE(box.State() & ui::CSkinCheckBox::kPressed);
  input::MoveTo(POINT{100 + 250, 100 + 150});
  // While the button is held, dragging out shows the hover frame, not the normal one. The press is
  // suspended rather than cancelled, as the return below proves.
  EXPECT_EQ(kUncheckedFrames[1], BoxColor(rect)) << "no longer pressed once outside";
  input::MoveTo(Screen(rect));
  EXPECT_EQ(kUncheckedFrames[2], BoxColor(rect)) << "pressed again back inside";
  input::MoveTo(POINT{100 + 250, 100 + 150});
  // The release outside ends the press with no toggle and no notification, and the pressed flag is
  // cleared.
  input::Release();
  qvtest::Pump();
  EXPECT_EQ(BST_UNCHECKED, box.SendMessage(BM_GETCHECK));
  EXPECT_TRUE(Clicks(104).empty());
  EXPECT_FALSE(box.State() & ui::CSkinCheckBox::kPressed);
}

TEST_F(SkinCheckBoxTest, SpaceClicksTheFocusedBox) {
  const RECT rect{20, 20, 200, 44};
  ui::CSkinCheckBox& box = Add(rect, 105);
  ::SetFocus(box);
  qvtest::Pump();
  EXPECT_TRUE(box.State() & ui::CSkinCheckBox::kFocused);
  // Key down and key up are both needed to make one click.
  input::Key(VK_SPACE, true);
  input::Key(VK_SPACE, false);
  qvtest::Pump();
  EXPECT_EQ(BST_CHECKED, box.SendMessage(BM_GETCHECK));
  EXPECT_EQ(std::vector<WPARAM>{BN_CLICKED}, Clicks(105));
  EXPECT_EQ(nullptr, ::GetCapture());
  // Focus alone leaves the normal frame; it does not count as hover.
  EXPECT_EQ(kCheckedFrames[0], BoxColor(rect));

  input::Key(VK_SPACE, true);
  input::Key(VK_SPACE, false);
  qvtest::Pump();
  EXPECT_EQ(BST_UNCHECKED, box.SendMessage(BM_GETCHECK));
  ::SetFocus(nullptr);
  EXPECT_FALSE(box.State() & ui::CSkinCheckBox::kFocused);
}

TEST_F(SkinCheckBoxTest, RadioGroupKeepsOneChecked) {
  const RECT rects[] = {{20, 10, 200, 34}, {20, 40, 200, 64}, {20, 70, 200, 94}};
  std::vector<ui::CSkinCheckBox*> radios;
  for (int i = 0; i < 3; ++i) {
    radios.push_back(&Add(rects[i], 201 + i, ui::CSkinCheckBox::kRadioMode));
    // Every member gets the same first and last id, both inclusive. Checking 203 therefore clears
    // 201 and 202 but not 204.
    radios.back()->SetRadioGroup(201, 203);
  }
  // A control past the group's ids keeps its state.
  HWND outside = MakeButton(RECT{20, 110, 200, 134}, 204);
  ::SendMessage(outside, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(DLGC_RADIOBUTTON, radios[0]->SendMessage(WM_GETDLGCODE));

  input::Click(Screen(rects[0]));
  input::Click(Screen(rects[2]));
  qvtest::Pump();
  EXPECT_EQ(BST_UNCHECKED, radios[0]->SendMessage(BM_GETCHECK));
  EXPECT_EQ(BST_UNCHECKED, radios[1]->SendMessage(BM_GETCHECK));
  EXPECT_EQ(BST_CHECKED, radios[2]->SendMessage(BM_GETCHECK));
  EXPECT_EQ(kUncheckedFrames[0], BoxColor(rects[0]));
  // The pointer rests on the last radio after its click, hence the hover frame here and the normal
  // one for the first.
  EXPECT_EQ(kCheckedFrames[1], BoxColor(rects[2]));

  input::Click(Screen(rects[2]));
  qvtest::Pump();
  EXPECT_EQ(BST_CHECKED, radios[2]->SendMessage(BM_GETCHECK)) << "a second click keeps it checked";
  // Unlike a check box, a checked radio does not toggle off, yet both of its clicks are reported.
  EXPECT_EQ((std::vector<WPARAM>{BN_CLICKED, BN_CLICKED}), Clicks(203))
      << "and still tells the parent";
  EXPECT_EQ(BST_CHECKED, ::SendMessage(outside, BM_GETCHECK, 0, 0));
}

TEST_F(SkinCheckBoxTest, CaptionIsTextOrPicture) {
  const RECT textRect{20, 20, 200, 44};
  Add(textRect, 106);
  constexpr COLORREF kOn = RGB(255, 228, 40), kOff = RGB(128, 128, 128);
  const RECT pictureRect{20, 60, 100, 130};
  ui::CSkinCheckBox pictured;
  HWND button = MakeButton(pictureRect, 107, BS_AUTORADIOBUTTON, "");
  ASSERT_EQ(0, pictured.SubclassWithPictures(button, checkedPng, uncheckedPng, 4,
                                             uitest::AddPng(uitest::MakeStrip(43, 61, {kOn})),
                                             uitest::AddPng(uitest::MakeStrip(43, 61, {kOff})),
                                             ui::CSkinCheckBox::kRadioMode));
  // A group of one: first and last id are the same.
  pictured.SetRadioGroup(107, 107);
  parent.children.push_back(&pictured);
  qvtest::Pump();

  // The text starts 7 px after the box; nothing of it lies between.
  platform::Image shot = platform::Snapshot(parentWindow);
  // With the left edge at 20 the scan starts at x = 37, just past the box. Columns 37 to 39 count
  // as before the text, 40 onwards as after.
  int inkBefore = 0, inkAfter = 0;
  for (int y = textRect.top; y < textRect.bottom; ++y)
    for (int x = textRect.left + 4 + kBox; x < textRect.right; ++x) {
      auto c = shot.GetPixelColor(x, y);
      // Exact equality counts full-strength text pixels; blended edges are missed, so the check
      // below asks for a modest minimum instead of an exact count.
      if (RGB(c.red, c.green, c.blue) == kText)
        ++(x < textRect.left + kBox + 7 ? inkBefore : inkAfter);
    }
  EXPECT_EQ(0, inkBefore);
  EXPECT_GT(inkAfter, 20);

  // The caption picture starts 5 px after the box: 20 + 4 + 13 + 5 = 42. It is centred in the 70
  // px height: 60 + (70 - 61) / 2 = 64.
  const int captionX = pictureRect.left + 4 + kBox + 5;
  const int captionY = pictureRect.top + (70 - 61) / 2;
  EXPECT_EQ(kOff, At(captionX + 20, captionY + 30));
  EXPECT_EQ(SkinParent::BandAt(pictureRect.top + 1), At(pictureRect.left + 1, pictureRect.top + 1))
      << "no outline while neither focused nor hovered";
  // The click does two things for the checks below: it selects the radio, and it leaves the
  // pointer over the control for the outline.
  input::Click(Screen(pictureRect, 30, 30));
  qvtest::Pump();
  EXPECT_EQ(kOn, At(captionX + 20, captionY + 30));
  EXPECT_EQ(RGB(255, 228, 0), At(pictureRect.left + 1, pictureRect.top + 1))
      << "yellow outline on hover";
  ASSERT_TRUE(platform::SavePng(parentWindow, qvtest::SnapshotPath("ui-skin-check-boxes")));

  // With the pointer gone the outline must vanish, so the next one can come from the focus alone.
  input::MoveTo(POINT{100 + 300, 100 + 180});
  qvtest::Pump();
  EXPECT_EQ(SkinParent::BandAt(pictureRect.top + 1), At(pictureRect.left + 1, pictureRect.top + 1));
  ::SetFocus(pictured);
  qvtest::Pump();
  EXPECT_EQ(RGB(255, 228, 0), At(pictureRect.left + 1, pictureRect.top + 1))
      << "and with the focus";
}

TEST_F(SkinCheckBoxTest, MissingOrBrokenPicturesPaintPlainly) {
  qvtest::LogCapture log(world.Temp() / "Logs" / "ui.log");
  // An id whose data does not decode, beside one with no data registered at all; the two failures
  // must be logged alike.
  const uint32_t broken = uitest::AddPngBytes({0x89, 'P', 'N', 'G', 1, 2, 3});
  const uint32_t missing = uitest::FreshPngId();
  const RECT rect{20, 20, 200, 44};
  ui::CSkinCheckBox box;
  // The -1 reports the pictures, yet the window is still subclassed: the rest of the test paints
  // and clicks it.
  EXPECT_EQ(-1, box.Subclass(MakeButton(rect, 108), missing, broken, 4,
                             ui::CSkinCheckBox::kCheckBoxMode));
  std::vector<std::string> lines = qvtest::LogCapture::Texts(log.StopAndRead());
  ASSERT_EQ(2u, lines.size()) << "one line per picture";
  // The checked picture is loaded first, so its line comes first.
  EXPECT_NE(std::string::npos, lines[0].find("PNG " + std::to_string(missing)));
  EXPECT_NE(std::string::npos, lines[1].find("PNG " + std::to_string(broken)));

  box.SetFont(kText, 0, "Tahoma", 13, false);
  parent.children = {&box};
  EXPECT_EQ(RGB(255, 255, 255), BoxColor(rect)) << "a plain white box";
  input::Click(Screen(rect));
  EXPECT_EQ(kText, BoxColor(rect)) << "with a mark once checked";
  EXPECT_EQ(BST_CHECKED, box.SendMessage(BM_GETCHECK));
  // Both pictures are valid here, so the failure comes from the null window.
  EXPECT_EQ(-1, ui::CSkinCheckBox().Subclass(nullptr, checkedPng, uncheckedPng, 4, 0))
      << "no window";
}

TEST_F(SkinCheckBoxTest, ToolTipShowsAfterTheInitialDelay) {
  const RECT rect{20, 20, 200, 44};
  ui::CSkinCheckBox& box = Add(rect, 109);
  box.SetToolTip("Keep me signed in");
  HWND tip = box.ToolTipWindow();
  ASSERT_TRUE(::IsWindow(tip));
  EXPECT_EQ(1000, ::SendMessage(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0));
  EXPECT_EQ(10000, ::SendMessage(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0));
  EXPECT_EQ(300, ::SendMessage(tip, TTM_GETMAXTIPWIDTH, 0, 0));

  input::MoveTo(Screen(rect));
  qvtest::Pump();
  // Time moves by the test clock. 900 ms is short of the 1000 ms initial delay; the further 200
  // make 1100 and pass it. The pump after each step lets due timers run.
  platform::AdvanceClock(900);
  qvtest::Pump();
  EXPECT_FALSE(::IsWindowVisible(tip));
  platform::AdvanceClock(200);
  qvtest::Pump();
  EXPECT_TRUE(::IsWindowVisible(tip)) << "relayed moves start the tip";

  box.DestroyWindow();
  EXPECT_FALSE(::IsWindow(tip)) << "the tooltip goes with its control";
}

// The options owners set directly: the hand cursor, the window repainted
// in place of the parent, and the box at the top instead of centred.
TEST_F(SkinCheckBoxTest, OwnerOptions) {
  // 40 px high, so a centred box (rows 33 to 45) and one at the top (from row 20) can be told
  // apart.
  const RECT rect{20, 20, 200, 60};
  ui::CSkinCheckBox& box = Add(rect, 110);
  input::MoveTo(Screen(rect));
  qvtest::Pump();
  EXPECT_NE(::LoadCursor(nullptr, IDC_HAND), ::GetCursor());
  box.m_handCursor = true;
  // Moves to a different point so that the control gets another chance to choose the cursor.
  input::MoveTo(Screen(rect, 8, 8));
  qvtest::Pump();
  EXPECT_EQ(::LoadCursor(nullptr, IDC_HAND), ::GetCursor());

  SkinParent other;
  HWND otherWindow = other.Open(100, 60);
  // Lets the second window finish its first paint before the counters are read.
  qvtest::Pump();
  box.m_invalidateWindow = otherWindow;
  int parentPaints = parent.paints, otherPaints = other.paints;
  box.SendMessage(BM_SETCHECK, BST_CHECKED);
  qvtest::Pump();
  EXPECT_EQ(parentPaints, parent.paints);
  EXPECT_GT(other.paints, otherPaints);
  other.DestroyWindow();

  // Cleared before the refresh, which would otherwise not reach the parent.
  box.m_invalidateWindow = nullptr;
  box.m_centerVertically = false;
  box.Refresh();
  input::MoveTo(POINT{100 + 300, 100 + 180});
  qvtest::Pump();
  EXPECT_EQ(kCheckedFrames[0], At(rect.left + 4 + kBox / 2, rect.top + 2));
  // Row 40 would lie inside a centred box, so background here proves the box has moved up.
  EXPECT_EQ(SkinParent::BandAt(rect.top + 20), At(rect.left + 4 + kBox / 2, rect.top + 20));
}

// Pairs of control id and notification code. Global because the dialog procedure is a plain
// function with no access to the fixture.
std::vector<std::pair<int, int>> g_dialogCommands;

INT_PTR RecordDialogCommands(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND) {
    g_dialogCommands.push_back({LOWORD(wParam), HIWORD(wParam)});
    return TRUE;
  }
  // TRUE for WM_INITDIALOG lets the dialog manager set the default focus; FALSE leaves other
  // messages to its default handling.
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Runs the queue as a modeless dialog's loop does.
void PumpDialog(HWND dialog) {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // A message IsDialogMessage has handled must not be dispatched again. The IsWindow test covers
    // a dialog destroyed by an earlier message in the same loop.
    if (!::IsWindow(dialog) || !::IsDialogMessage(dialog, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
  }
  qvtest::Pump();
}

// In a dialog the dialog manager's keys reach the skin controls: arrows move
// through a radio group and click, Space and mnemonics click.
TEST_F(SkinCheckBoxTest, DialogKeysClickThroughTheDialogManager) {
  platform::ResourceParseError error;
  // WS_GROUP on 20 and again on 30 bounds the arrow keys to the three radios; WS_TABSTOP on 30
  // lets Tab reach the check box.
  auto dialogTemplate = platform::ParseDialogTemplate(
      "dialog 9100 160 90\n"
      "  style WS_POPUP | WS_VISIBLE\n"
      "  control 20 BUTTON \"&Small\"  10 10 80 12  BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP\n"
      "  control 21 BUTTON \"&Medium\" 10 24 80 12  BS_AUTORADIOBUTTON\n"
      "  control 22 BUTTON \"&Large\"  10 38 80 12  BS_AUTORADIOBUTTON\n"
      "  control 30 BUTTON \"&Keep\"   10 52 80 12  BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP\n",
      "test.dlg", &error);
  ASSERT_TRUE(dialogTemplate) << error.message;
  HWND dialog =
      ::CreateDialogIndirectParam(nullptr, &*dialogTemplate, nullptr, RecordDialogCommands, 0);
  ASSERT_NE(nullptr, dialog);
  ui::CSkinCheckBox radios[3], keep;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(0, radios[i].Subclass(::GetDlgItem(dialog, 20 + i), checkedPng, uncheckedPng, 4,
                                    ui::CSkinCheckBox::kRadioMode));
    radios[i].SetRadioGroup(20, 22);
  }
  ASSERT_EQ(0, keep.Subclass(::GetDlgItem(dialog, 30), checkedPng, uncheckedPng, 4,
                             ui::CSkinCheckBox::kCheckBoxMode));
  radios[0].SendMessage(BM_SETCHECK, BST_CHECKED);
  ::SendMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(radios[0].m_hWnd), TRUE);
  PumpDialog(dialog);
  // Drops whatever the setup caused, so the list compared at the end holds the keys' commands
  // alone.
  g_dialogCommands.clear();
  // The check states in the order 20, 21, 22, 30.
  auto checks = [&] {
    std::vector<LRESULT> out;
    for (auto& radio : radios)
      out.push_back(radio.SendMessage(BM_GETCHECK));
    out.push_back(keep.SendMessage(BM_GETCHECK));
    return out;
  };

  // The buttons are owner-draw by now, so the dialog manager knows them as radios by their
  // WM_GETDLGCODE answer, not by style.
  input::Key(VK_DOWN, true);
  input::Key(VK_DOWN, false);
  PumpDialog(dialog);
  EXPECT_EQ(radios[1].m_hWnd, ::GetFocus());
  EXPECT_EQ((std::vector<LRESULT>{0, 1, 0, 0}), checks()) << "down";

  // All four key events are queued before one pump, so Tab must move the focus before Space is
  // delivered.
  input::Key(VK_TAB, true);
  input::Key(VK_TAB, false);
  input::Key(VK_SPACE, true);
  input::Key(VK_SPACE, false);
  PumpDialog(dialog);
  EXPECT_EQ(keep.m_hWnd, ::GetFocus());
  EXPECT_EQ((std::vector<LRESULT>{0, 1, 0, 1}), checks()) << "tab and space";

  // Alt stays down around the letter, which makes it a menu-style key that is matched against the
  // mnemonic in "&Large".
  input::Key(VK_MENU, true);
  input::Type("l");
  input::Key(VK_MENU, false);
  PumpDialog(dialog);
  EXPECT_EQ((std::vector<LRESULT>{0, 0, 1, 1}), checks()) << "alt+l";
  // One click for each of the three actions; Tab adds none.
  EXPECT_EQ(
      (std::vector<std::pair<int, int>>{{21, BN_CLICKED}, {30, BN_CLICKED}, {22, BN_CLICKED}}),
      g_dialogCommands);
  EXPECT_EQ(nullptr, ::GetCapture());
  ::DestroyWindow(dialog);
}

// The program's own radio strips and pictured choices, over the skin.
TEST_F(SkinCheckBoxTest, TheProgramsRadioArtLoads) {
  const RECT plainRects[] = {{20, 10, 160, 30}, {20, 34, 160, 54}};
  const RECT pictureRects[] = {{150, 10, 220, 80}, {230, 10, 300, 80}};
  std::vector<std::unique_ptr<ui::CSkinCheckBox>> radios;
  // Creates the control and hands it to the parent. The order of calls fixes the indices: 0 and 1
  // are the plain radios, 2 and 3 the pictured ones.
  auto attach = [&] {
    radios.push_back(std::make_unique<ui::CSkinCheckBox>());
    parent.children.push_back(radios.back().get());
    return radios.back().get();
  };
  for (int i = 0; i < 2; ++i) {
    ui::CSkinCheckBox* radio = attach();
    HWND button = MakeButton(plainRects[i], 301 + i, BS_AUTORADIOBUTTON, i ? "Weekly" : "Daily");
    ASSERT_EQ(0, radio->Subclass(button, 822, 824, 4, ui::CSkinCheckBox::kRadioMode));
    radio->SetFont(kText, 0, "Tahoma", 12, i == 0);
    radio->SetRadioGroup(301, 302);
  }
  // For each choice, the caption shown when checked, then the one shown when unchecked.
  const UINT captions[2][2] = {{814, 837}, {815, 836}};
  for (int i = 0; i < 2; ++i) {
    ui::CSkinCheckBox* radio = attach();
    ASSERT_EQ(0, radio->SubclassWithPictures(
                     MakeButton(pictureRects[i], 311 + i, BS_AUTORADIOBUTTON, ""), 822, 824, 4,
                     captions[i][0], captions[i][1], ui::CSkinCheckBox::kRadioMode));
    // A separate id range from 301 to 302, so a choice in one group leaves the other alone; both
    // clicks below stay in force.
    radio->SetRadioGroup(311, 312);
  }
  input::Click(Screen(plainRects[0]));
  input::Click(Screen(pictureRects[1], 40, 40));
  qvtest::Pump();
  EXPECT_EQ(BST_CHECKED, radios[0]->SendMessage(BM_GETCHECK));
  EXPECT_EQ(BST_CHECKED, radios[3]->SendMessage(BM_GETCHECK));
  // The checked choice shows its yellow field, the other its grey one.
  auto shot = platform::Snapshot(parentWindow);
  // Three pixels into the caption picture: x = 230 + 4 + 13 + 5 + 3 = 255.
  auto on = shot.GetPixelColor(pictureRects[1].left + 4 + 13 + 5 + 3, pictureRects[1].top + 40);
  auto off = shot.GetPixelColor(pictureRects[0].left + 4 + 13 + 5 + 3, pictureRects[0].top + 40);
  // A tolerant test for yellow: red and green together must far exceed twice the blue. A grey such
  // as (128, 128, 128) gives 256 against 456 and fails.
  EXPECT_GT(on.red + on.green, 2 * on.blue + 200);
  EXPECT_EQ(off.red, off.blue);
  ASSERT_TRUE(platform::SavePng(parentWindow, qvtest::SnapshotPath("ui-skin-radio-art")));
}

}  // namespace

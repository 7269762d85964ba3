// Click-to-edit labels on a painting parent: real windows on the headless
// backend, driven by mouse, keys and the test clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/CommonControls.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Input.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/edit/EditableLabel.h"
#include "ui/tests/SkinParent.h"

namespace {

using platform::testinput::Key;
using platform::testinput::Type;

// Set as the window id of each label and expected back as wParam of its notifications.
constexpr int kLabelId = 300;
constexpr COLORREF kWhite = RGB(255, 255, 255);
// A COLORREF holds blue, green, red from the high byte down, so this is red 255, green 190, blue
// 0: an orange.
constexpr COLORREF kHoverFrame = 0x00BEFF;

// One notification as LabelParent received it. Starts are recorded as well as ends, so a completed
// edit adds two of these and an open one adds a single entry.
struct Ending {
  bool start;  // the start notification (an editor attached)
  int cancelled;
};

// A skin parent that answers the label's notifications and notes the keys
// an editor hands on to it.
class LabelParent : public uitest::SkinParent {
 public:
  // The two handlers come first; other messages fall through to SkinParent, which does the
  // painting.
  MSG_MAP_BEGIN(LabelParent)
    ON_MESSAGE(WM_NOTIFY, OnNotify)
    ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
    CHAIN_MSG_MAP(uitest::SkinParent)
  MSG_MAP_END()

  bool allow = true;
  // In order of arrival, so back() is the outcome of the edit that ended last.
  std::vector<Ending> endings;
  std::vector<WPARAM> keys;

 private:
  // The return value is the parent's answer: 1 lets the edit go ahead, 0 refuses it. The record is
  // stored before answering, so a refused start is counted too. The expectations check the id and
  // code of every notification in any test that uses this parent.
  LRESULT OnNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    auto* record = reinterpret_cast<ui::NMEDITABLELABEL*>(lParam);
    EXPECT_EQ(static_cast<WPARAM>(kLabelId), wParam);
    EXPECT_EQ(ui::kEditableLabelNotify, record->hdr.code);
    // Only a start carries an editor; at the end the pointer is null, which is how the two are
    // told apart.
    endings.push_back({record->editor != nullptr, record->cancelled});
    return allow ? 1 : 0;
  }
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL&) {
    keys.push_back(wParam);
    return 0;
  }
};

// Fixture with a label on a LabelParent. OpenLabel builds both, the tests drive the label through
// input or direct calls, and the results are read from the label's state, its window text and what
// the parent recorded. Messages are pumped after each action, because input and timers take effect
// only once they are handled.
class EditableLabelTest : public qvtest::WindowTest {
 protected:
  // Subclasses a plain child window that already has its id, then sets style and text. By default
  // the editor is multiline; the caller may pass other edit styles.
  HWND OpenLabel(RECT rect, const char* text, DWORD editorStyle = ES_MULTILINE | ES_AUTOVSCROLL) {
    parent_window = parent.Open(360, 240);
    HWND hwnd = qvtest::MakeWindow(&log, rect, WS_CHILD | WS_VISIBLE, 0, parent_window);
    ::SetWindowLongPtr(hwnd, GWLP_ID, kLabelId);
    label = std::make_unique<ui::CEditableLabel>(editorStyle);
    EXPECT_TRUE(label->SubclassWindow(hwnd));
    // The parent only borrows this pointer; the fixture's unique_ptr owns the label.
    parent.children = {label.get()};
    label->SetStyle(kWhite, RGB(20, 20, 40), "Tahoma", 13);
    label->SetEditBorderColor(kWhite);
    label->SetHoverFrameColor(kHoverFrame);
    label->SetText(text);
    qvtest::Pump();
    return hwnd;
  }
  POINT OnScreen(HWND hwnd, int x, int y) {
    POINT point{x, y};
    ::ClientToScreen(hwnd, &point);
    return point;
  }
  // A full key stroke. A modifier pressed with Key beforehand stays down across this call until it
  // is released separately, which is how Ctrl+A is typed below.
  void Press(UINT vk) {
    Key(vk, true);
    Key(vk, false);
    qvtest::Pump();
  }
  // Sends the button's command straight to the label instead of clicking, so it arrives even when
  // the arrow is disabled. The check beyond the last line depends on that.
  void Scroll(int id) {
    label->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    qvtest::Pump();
  }
  // The arrows are children of the label, not of the parent window, so they are looked up there.
  bool Enabled(int id) { return ::IsWindowEnabled(::GetDlgItem(*label, id)); }
  bool Visible(int id) { return ::IsWindowVisible(::GetDlgItem(*label, id)); }

  qvtest::MessageLog log;
  LabelParent parent;
  HWND parent_window = nullptr;
  std::unique_ptr<ui::CEditableLabel> label;
};

TEST_F(EditableLabelTest, LongTextScrollsByWholeLinesWithTheArrows) {
  HWND hwnd = OpenLabel(RECT{20, 20, 220, 60}, "Fits");
  EXPECT_FALSE(label->ScrollButtonsShown());
  EXPECT_FALSE(Visible(ui::kLabelScrollUpId));
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, label->TextArea().right) << "the whole width when the text fits";

  label->SetText("one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
                 "sixteen seventeen eighteen nineteen twenty");
  qvtest::Pump();
  ASSERT_TRUE(label->ScrollButtonsShown());
  EXPECT_TRUE(Visible(ui::kLabelScrollUpId));
  EXPECT_TRUE(Visible(ui::kLabelScrollDownId));
  // The label is 200 px wide: the text ends at 185 and the arrows start at 188, leaving 3 px
  // between them.
  EXPECT_EQ(client.right - 15, label->TextArea().right);
  EXPECT_FALSE(Enabled(ui::kLabelScrollUpId)) << "at the top";
  EXPECT_TRUE(Enabled(ui::kLabelScrollDownId));
  RECT up, down;
  GetWindowRect(::GetDlgItem(hwnd, ui::kLabelScrollUpId), &up);
  GetWindowRect(::GetDlgItem(hwnd, ui::kLabelScrollDownId), &down);
  // The up arrow sits 12 px from the right edge and 2 px from the top. Button positions are read
  // in screen coordinates, so the expected corner is converted too.
  POINT corner = OnScreen(hwnd, client.right - 12, 2);
  EXPECT_EQ(corner.x, up.left);
  EXPECT_EQ(corner.y, up.top);
  EXPECT_EQ(OnScreen(hwnd, 0, client.bottom - 12).y, down.top);

  // Taken from the label, since the height of a line depends on the font.
  const int step = label->ScrollStep();
  ASSERT_GT(step, 0);
  int clicks = 0;
  // The limit of 20 ends the loop if the arrow never becomes disabled, so the test fails instead
  // of hanging.
  while (Enabled(ui::kLabelScrollDownId) && clicks < 20) {
    Scroll(ui::kLabelScrollDownId);
    ++clicks;
    EXPECT_EQ(clicks * step, label->ScrollOffset());
    EXPECT_TRUE(Enabled(ui::kLabelScrollUpId));
  }
  // This and the next check pin down the number of clicks: at the final offset the end of the text
  // is in view, and one step earlier it was not.
  EXPECT_GE(label->ScrollOffset() + client.bottom, label->TextHeight()) << "the last line is visible";
  EXPECT_LT(label->ScrollOffset() - step + client.bottom, label->TextHeight()) << "no click too many";
  Scroll(ui::kLabelScrollDownId);
  EXPECT_EQ(clicks * step, label->ScrollOffset()) << "disabled at the end";
  Scroll(ui::kLabelScrollUpId);
  EXPECT_EQ((clicks - 1) * step, label->ScrollOffset());
  EXPECT_TRUE(Enabled(ui::kLabelScrollDownId));
  ASSERT_TRUE(platform::SavePng(parent_window, qvtest::SnapshotPath("ui-editable-label-scrolled")));

  // Still too long to fit, so the offset must go back to 0 because the text is new and not because
  // scrolling is no longer needed.
  label->SetText("one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
                 "sixteen seventeen eighteen nineteen twenty twenty-one");
  EXPECT_EQ(0, label->ScrollOffset()) << "new text starts at the top";
  EXPECT_FALSE(Enabled(ui::kLabelScrollUpId));
}

TEST_F(EditableLabelTest, ClickOpensTheEditorEnterCommitsEscapeCancels) {
  HWND hwnd = OpenLabel(RECT{20, 20, 220, 80}, "Caption");
  platform::testinput::Click(OnScreen(hwnd, 30, 10));
  qvtest::Pump();
  ASSERT_NE(nullptr, label->Editor());
  // Copied now, because Editor() is null after the commit and the handle is needed to show that
  // the window was destroyed.
  HWND editor = *label->Editor();
  EXPECT_EQ(editor, GetFocus());
  EXPECT_TRUE(IsWindowVisible(editor));
  EXPECT_EQ("Caption", ui::WindowText(editor));
  ASSERT_EQ(1u, parent.endings.size());
  EXPECT_TRUE(parent.endings[0].start);

  // Ctrl+A selects the whole caption, so the typed text replaces it instead of being inserted.
  Key(VK_CONTROL, true);
  Press('A');
  Key(VK_CONTROL, false);
  Type("Beach at noon");
  Press(VK_RETURN);
  EXPECT_EQ(nullptr, label->Editor());
  EXPECT_FALSE(IsWindow(editor));
  EXPECT_EQ("Beach at noon", ui::WindowText(hwnd));
  ASSERT_EQ(2u, parent.endings.size());
  EXPECT_FALSE(parent.endings[1].start);
  EXPECT_EQ(0, parent.endings[1].cancelled);

  // Opens the editor without a click. The typed text goes into the editor alone, so Escape leaves
  // the label's window text as it was.
  label->BeginEdit();
  ASSERT_NE(nullptr, label->Editor());
  Type(" later");
  Press(VK_ESCAPE);
  EXPECT_EQ(nullptr, label->Editor());
  EXPECT_EQ("Beach at noon", ui::WindowText(hwnd));
  EXPECT_EQ(1, parent.endings.back().cancelled);

  // No text is typed, yet leaving by Tab still counts as a commit with cancelled 0.
  label->BeginEdit();
  Press(VK_TAB);
  EXPECT_EQ(nullptr, label->Editor());
  EXPECT_EQ(0, parent.endings.back().cancelled) << "Tab commits";
  ASSERT_EQ(1u, parent.keys.size()) << "and hands the Tab to the parent";
  EXPECT_EQ(static_cast<WPARAM>(VK_TAB), parent.keys[0]);

  label->BeginEdit();
  Key(VK_CONTROL, true);
  Press('A');
  Key(VK_CONTROL, false);
  // With everything selected, Delete leaves an empty editor. Return then has to store the empty
  // text and not treat it as a cancel.
  Press(VK_DELETE);
  Press(VK_RETURN);
  EXPECT_EQ("", ui::WindowText(hwnd)) << "an empty commit empties the label";
}

TEST_F(EditableLabelTest, ARefusingParentGetsNoEditorAndNoEnd) {
  HWND hwnd = OpenLabel(RECT{20, 20, 220, 80}, "Caption");
  parent.allow = false;
  platform::testinput::Click(OnScreen(hwnd, 30, 10));
  qvtest::Pump();
  EXPECT_EQ(nullptr, label->Editor());
  // The editor already exists when the parent is asked, so the one entry is a start. No end
  // follows a refusal.
  ASSERT_EQ(1u, parent.endings.size());
  EXPECT_TRUE(parent.endings[0].start);
  // The label's null Editor() doesn't prove that the window is gone, so the children are walked;
  // only the two scroll arrows may be left.
  HWND child = ::GetWindow(hwnd, GW_CHILD);
  for (; child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const int id = static_cast<int>(::GetWindowLongPtr(child, GWLP_ID));
    EXPECT_TRUE(id == ui::kLabelScrollUpId || id == ui::kLabelScrollDownId) << "the refused editor is gone";
  }
}

TEST_F(EditableLabelTest, FocusElsewhereKeepsTheEditorUntilTheOwnerEndsIt) {
  HWND hwnd = OpenLabel(RECT{20, 20, 220, 80}, "Caption");
  label->BeginEdit();
  ASSERT_NE(nullptr, label->Editor());
  Type("X");
  qvtest::Pump();
  // Losing the focus neither commits nor cancels; the edit lasts until EndEdit, Return, Tab or
  // Escape.
  SetFocus(parent_window);  // a click elsewhere
  qvtest::Pump();
  ASSERT_NE(nullptr, label->Editor()) << "still open";
  // Still just the start; the end is reported when EndEdit(true) commits below.
  EXPECT_EQ(1u, parent.endings.size());
  label->EndEdit(true);
  EXPECT_EQ(nullptr, label->Editor());
  EXPECT_EQ("XCaption", ui::WindowText(hwnd)) << "the caret starts before the text";
  EXPECT_EQ(0, parent.endings.back().cancelled);
  label->EndEdit(false);  // nothing open: nothing happens
  EXPECT_EQ(2u, parent.endings.size());
}

TEST_F(EditableLabelTest, FlashThenEditBlinksTwiceAndOpensAfter750ms) {
  HWND hwnd = OpenLabel(RECT{20, 20, 220, 80}, "Caption");
  label->FlashThenEdit();
  std::vector<bool> hover;
  // Five ticks of 150 ms make 750 ms. The editor must be missing before each tick, so it can open
  // only during the fifth.
  for (int tick = 0; tick < 5; ++tick) {
    EXPECT_EQ(nullptr, label->Editor()) << "tick " << tick;
    platform::AdvanceClock(150);
    qvtest::Pump();
    hover.push_back(label->IsHovering());
  }
  // Hover goes on, off, on, off: two blinks. The last tick opens the editor with hover still off.
  EXPECT_EQ((std::vector<bool>{true, false, true, false, false}), hover);
  ASSERT_NE(nullptr, label->Editor());
  HWND editor = *label->Editor();
  label->FlashThenEdit();  // an editor is open: nothing
  // Longer than a whole flash of 750 ms, so a second run would have finished and shown itself as a
  // new editor or another start.
  platform::AdvanceClock(1000);
  qvtest::Pump();
  EXPECT_EQ(editor, static_cast<HWND>(*label->Editor()));
  EXPECT_EQ(1u, parent.endings.size());
  ASSERT_TRUE(platform::SavePng(parent_window, qvtest::SnapshotPath("ui-editable-label-editing")));
  label->EndEdit(false);
  (void)hwnd;
}

TEST_F(EditableLabelTest, HoverFramesTheLabelUntilThePointerLeaves) {
  HWND hwnd = OpenLabel(RECT{20, 20, 220, 80}, "Caption of a photo");
  platform::testinput::MoveTo(OnScreen(hwnd, 50, 20));
  qvtest::Pump();
  EXPECT_TRUE(label->IsHovering());
  // In the parent's coordinates the label begins at x = 20 and reaches from y = 20 to 80, so this
  // pixel is on its left border, away from the corners.
  auto pixel = platform::Snapshot(parent_window).GetPixelColor(20, 50);
  EXPECT_EQ(kHoverFrame, RGB(pixel.red, pixel.green, pixel.blue)) << "the frame's left edge";
  ASSERT_TRUE(platform::SavePng(parent_window, qvtest::SnapshotPath("ui-editable-label-hover")));
  platform::testinput::MoveTo(OnScreen(parent_window, 300, 200));
  platform::AdvanceClock(20);
  qvtest::Pump();
  EXPECT_FALSE(label->IsHovering());
  pixel = platform::Snapshot(parent_window).GetPixelColor(20, 50);
  // The parent's background at that height must show again, so the frame has really been painted
  // over and not just forgotten.
  EXPECT_EQ(uitest::SkinParent::BandAt(50), RGB(pixel.red, pixel.green, pixel.blue));
}

// Sets the window up by hand, since OpenLabel creates a plain CEditableLabel. The steps and their
// order are the same.
TEST_F(EditableLabelTest, ThePrefixedLabelDrawsItsPrefixAsRichTextInTheHighlight) {
  constexpr COLORREF kHighlight = RGB(255, 0, 0);
  parent_window = parent.Open(360, 240);
  HWND hwnd = qvtest::MakeWindow(&log, RECT{20, 20, 320, 80}, WS_CHILD | WS_VISIBLE, 0, parent_window);
  ::SetWindowLongPtr(hwnd, GWLP_ID, kLabelId);
  ui::CPrefixedEditableLabel prefixed(ES_AUTOHSCROLL, kHighlight);
  ASSERT_TRUE(prefixed.SubclassWindow(hwnd));
  parent.children = {&prefixed};
  prefixed.SetStyle(kWhite, 0, "Tahoma", 14);
  prefixed.SetText("Sunset over the bay");
  qvtest::Pump();
  // Counts nearly pure red pixels inside the label's rectangle, 20 to 320 by 20 to 80. The limits
  // are loose because smoothed glyph edges blend with the background.
  auto highlightInk = [&] {
    platform::Image shot = platform::Snapshot(parent_window);
    int count = 0;
    for (int y = 20; y < 80; ++y)
      for (int x = 20; x < 320; ++x) {
        auto c = shot.GetPixelColor(x, y);
        if (c.red > 200 && c.green < 60 && c.blue < 60) ++count;
      }
    return count;
  };
  // The zero before the prefix is set shows that neither the background nor the caption has such
  // pixels, so any counted later come from the prefix.
  EXPECT_EQ(0, highlightInk()) << "no prefix: drawn as the plain label";
  // After C++ escaping, the text holds single backslashes. The codes stand on both sides of (3),
  // so the count can pass only if the prefix is read as rich text and the part between them gets
  // the highlight.
  prefixed.SetPrefix("\\ac1(3)\\ac0 ");
  prefixed.Refresh();
  qvtest::Pump();
  EXPECT_GT(highlightInk(), 5);
  ASSERT_TRUE(platform::SavePng(parent_window, qvtest::SnapshotPath("ui-editable-label-prefixed")));
}

}  // namespace

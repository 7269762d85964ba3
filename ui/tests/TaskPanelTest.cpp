// The task panel with real child controls on the headless backend: how its
// groups and items stack, how showing and hiding items and groups moves the
// rest, what its listener hears, and how it looks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/controls/CommonControls.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/gdi/TextTrace.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "testsupport/Golden.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/buttons/SkinTextButton.h"
#include "ui/controls/ImageHyperLink.h"
#include "ui/controls/TaskPanel.h"
#include "ui/tests/SkinControlsSupport.h"
#include "ui/tests/SkinStrips.h"
#include "ui/text/TransparentLabel.h"

namespace {

namespace input = platform::testinput;

// Given to the panel in SetUp and expected again at the probes outside the groups and in their cut
// corners.
constexpr COLORREF kPanelBackground = RGB(26, 26, 26);
// Group rectangles span this full width, while items keep 5 px free on both sides, so an item runs
// from 5 to 195.
constexpr int kPanelWidth = 200;

// The panel's parent, recording the clicks the panel passes on.
class PanelParent : public platform::WindowImpl<PanelParent> {
 public:
  // Button presses alone are handled here; the panel's other messages to its parent are not
  // recorded.
  MSG_MAP_BEGIN(PanelParent)
  ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
  MSG_MAP_END()

  std::vector<LPARAM> clicks;

 private:
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
    // The position stays packed as it arrived, so a test can compare it with MAKELPARAM directly.
    clicks.push_back(lParam);
    return 0;
  }
};

// Left, top, right, bottom as one value to compare.
std::vector<int> Edges(RECT rect) {
  return {rect.left, rect.top, rect.right, rect.bottom};
}

// One call of OnItemCommand. The item is held by value, so a test can look at it after the message
// pump has returned.
struct Command {
  UINT code;
  UINT id;
  ui::TaskPanelItem item;
};

// Stores what the panel reports, for checks after pumping. A test sets handlesClicks to choose the
// answer to a background click.
class RecordingListener : public ui::ITaskPanelListener {
 public:
  void OnItemCommand(UINT code, UINT id, ui::TaskPanelItem item) override {
    commands.push_back(Command{code, id, item});
  }
  // The answer steers the panel: true ends the click here, false lets it go on to the parent. The
  // count rises in both cases.
  bool OnPanelClick() override {
    ++panelClicks;
    return handlesClicks;
  }
  std::vector<Command> commands;
  int panelClicks = 0;
  bool handlesClicks = false;
};

class TaskPanelTest : public qvtest::WindowTest {
 protected:
  // The order matters: the base fixture comes first, then the parent window, because the panel
  // needs its handle to be created as a child.
  void SetUp() override {
    WindowTest::SetUp();
    parent.Create(nullptr, RECT{100, 100, 100 + kPanelWidth + 40, 600}, "tasks",
                  WS_POPUP | WS_VISIBLE);
    ::SetActiveWindow(parent.m_hWnd);
    // The panel sits at the parent's client origin, so a point has the same coordinates in both
    // windows. The background click test relies on this.
    panel.Create(parent.m_hWnd, RECT{0, 0, kPanelWidth, 480}, nullptr, WS_CHILD | WS_VISIBLE);
    panel.SetBackgroundColor(kPanelBackground);
    // The strip is 20 px high, and so is the button made from it: the layout test expects it from
    // 156 to 176.
    buttonPng = uitest::AddPng(uitest::MakeStrip(
        40, 20, {RGB(200, 200, 200), RGB(230, 230, 230), RGB(160, 160, 160), RGB(90, 90, 90)}));
  }

  // Looks the item up by the value given when it was added, not by its control id. The result is
  // in panel coordinates and is a copy, so it must be read again after a layout change.
  RECT ItemRect(int value) { return ui::RectInParent(panel.m_hWnd, panel.GetItemWindow(value)); }
  // The index is the one AddGroup returned, counting from 0.
  RECT GroupRect(int index) { return panel.GetGroup(index).m_rect; }
  // The simulated mouse takes screen positions, while the tests work out points in panel
  // coordinates.
  POINT ScreenPoint(POINT client) {
    ::ClientToScreen(panel.m_hWnd, &client);
    return client;
  }

  // Group 0: two labels, a separator and a link; group 1: a button.
  void BuildTwoGroups() {
    int first = 0;
    // A failed ASSERT leaves this helper but not the test that called it. The out parameter
    // receives the first control id of the group; 1200 and then 1250 show that a group reserves 50
    // ids.
    ASSERT_EQ(0, panel.AddGroup("Edit", &first));
    EXPECT_EQ(1200, first);
    panel.AddLabel(0, 1, "Choose photos to change", false);
    panel.AddLabel(0, 2, "Or all of them", false);
    // A separator has no value, so a test cannot address it later; it shows itself through the 10
    // px it adds above the link.
    panel.AddSeparator(0);
    panel.AddLink(0, 3, "Rotate photos", "rotate");
    ASSERT_EQ(1, panel.AddGroup("Share", &first));
    EXPECT_EQ(1250, first);
    panel.AddButton(1, 4, "Invite", buttonPng, "invite");
  }

  // Declared before the panel, so the panel object is destroyed first.
  PanelParent parent;
  ui::CTaskPanel panel;
  UINT buttonPng = 0;
};

TEST_F(TaskPanelTest, GroupsStackTheirItemsAndFollowEachOther) {
  BuildTwoGroups();
  // Labels 18 high with 1 px between, a separator of 10, a link below it.
  EXPECT_EQ((std::vector<int>{5, 40, 195, 58}), Edges(ItemRect(1)));
  // The first label ends at 58, and 1 px of gap puts this one at 59.
  EXPECT_EQ((std::vector<int>{5, 59, 195, 77}), Edges(ItemRect(2)));
  // 77 + 1 px gap + 10 px separator = 88.
  EXPECT_EQ((std::vector<int>{5, 88, 195, 106}), Edges(ItemRect(3)));
  // The group's bottom lies 10 px below its last item: 106 + 10 = 116.
  EXPECT_EQ((std::vector<int>{0, 10, kPanelWidth, 116}), Edges(GroupRect(0)));
  // The second group starts 10 px below the first and takes the next ids.
  EXPECT_EQ((std::vector<int>{0, 126, kPanelWidth, 186}), Edges(GroupRect(1)));
  // Items begin 30 px below the top of their group, which leaves room for the title: 126 + 30 =
  // 156.
  EXPECT_EQ((std::vector<int>{5, 156, 195, 176}), Edges(ItemRect(4)));
  EXPECT_EQ(1200, ::GetDlgCtrlID(panel.GetItemWindow(1)));
  EXPECT_EQ(1250, ::GetDlgCtrlID(panel.GetItemWindow(4)));

  // Just groups 0 and 1 exist, so these indexes lie past the end or below zero. The calls must
  // return null and leave no item behind under value 9.
  EXPECT_EQ(nullptr, panel.AddLabel(2, 9, "no such group", false));
  EXPECT_EQ(nullptr, panel.AddLink(-1, 9, "no such group", ""));
  EXPECT_EQ(nullptr, panel.AddButton(5, 9, "none", buttonPng, ""));
  panel.AddSeparator(7);
  EXPECT_EQ(nullptr, panel.GetItemWindow(9));
}

TEST_F(TaskPanelTest, HidingTheLastItemOfAGroupHidesItAndShowingBringsEverythingBack) {
  int first = 0;
  panel.AddGroup("Only", &first);
  panel.AddLink(0, 1, "Single task", "single");
  panel.AddGroup("Below", &first);
  panel.AddLabel(1, 2, "Stays", false);
  // Positions are saved before anything is hidden, so the return to them can be checked exactly.
  RECT before = ItemRect(2);
  RECT groupBefore = GroupRect(1);

  panel.ShowItem(1, false);
  // Item 1 was the group's sole item, so the group goes with it and the next one rises to the top
  // margin of 10.
  EXPECT_FALSE(panel.GetGroup(0).m_shown);
  EXPECT_FALSE(::IsWindowVisible(panel.GetItemWindow(1)));
  EXPECT_EQ(10, GroupRect(1).top);
  // The label must move together with its group and keep its distance from the group's top.
  EXPECT_EQ(10 + (before.top - groupBefore.top), ItemRect(2).top);

  panel.ShowItem(1, true);
  EXPECT_TRUE(panel.GetGroup(0).m_shown);
  EXPECT_TRUE(::IsWindowVisible(panel.GetItemWindow(1)));
  EXPECT_EQ(groupBefore.top, GroupRect(1).top);
  EXPECT_EQ(before.top, ItemRect(2).top);

  // Whole groups hide and show the same way, keeping a hidden item hidden.
  panel.ShowItem(2, false);
  // Group 1 needs a second item here: with 2 hidden and 3 not, the checks below can tell a
  // restored group from one that shows all its items.
  panel.AddLabel(1, 3, "Second", false);
  panel.ShowItem(2, false);
  panel.ShowGroup(0, false, true);
  EXPECT_EQ(10, GroupRect(1).top);
  // Hiding and showing the group must not lose the separate hidden state of item 2.
  panel.ShowGroup(1, false, true);
  panel.ShowGroup(1, true, true);
  EXPECT_FALSE(::IsWindowVisible(panel.GetItemWindow(2)));
  EXPECT_TRUE(::IsWindowVisible(panel.GetItemWindow(3)));
  panel.ShowGroup(9, false, true);  // no such group: nothing
}

TEST_F(TaskPanelTest, ShowingAnItemPutsItBelowTheNearestVisibleItemAndPushesTheRestDown) {
  BuildTwoGroups();
  RECT link = ItemRect(3);
  RECT second = GroupRect(1);

  panel.ShowItem(2, false);
  // The separator now follows the first label; the link moves up.
  EXPECT_EQ(ItemRect(1).bottom + 1 + 10, ItemRect(3).top);
  // The hidden label gives back its 18 px and the 1 px gap, so the second group goes from 126 to
  // 107.
  EXPECT_EQ(second.top - 19, GroupRect(1).top);
  // The group shrinks as well: the link now ends at 87, which puts the bottom at 97.
  EXPECT_EQ(ItemRect(3).bottom + 10, GroupRect(0).bottom);

  panel.ShowItem(2, true);
  EXPECT_EQ(ItemRect(1).bottom + 1, ItemRect(2).top);
  EXPECT_EQ(link.top, ItemRect(3).top);
  EXPECT_EQ(second.top, GroupRect(1).top);
  // The button follows its group, back to 126 + 30 = 156.
  EXPECT_EQ(second.top + 30, ItemRect(4).top);

  panel.ShowItem(2, true);    // already shown: nothing
  panel.ShowItem(99, false);  // no such item: nothing
  EXPECT_EQ(link.top, ItemRect(3).top);
}

TEST_F(TaskPanelTest, NarrowingThePanelWrapsAnAutomaticLabelAndMovesWhatIsBelow) {
  // The out parameter for the first id may be null when the caller has no use for it.
  panel.AddGroup("About", nullptr);
  // The last argument makes the label automatic, so its height follows the wrapped text.
  ui::CTransparentLabel* label =
      panel.AddLabel(0, 1, "A long description of what these tasks do to the photos", true);
  ASSERT_NE(nullptr, label);
  panel.AddLink(0, 2, "Learn more", "more");
  panel.AddGroup("Next", nullptr);
  panel.AddLabel(1, 3, "Below", false);
  RECT labelBefore = ItemRect(1);
  RECT groupBefore = GroupRect(1);

  // SWP_NOMOVE makes the two zeros meaningless; just the size changes, from 200 to 90 px wide.
  panel.SetWindowPos(nullptr, 0, 0, 90, 480, SWP_NOMOVE | SWP_NOZORDER);
  RECT labelAfter = ItemRect(1);
  int grown = (labelAfter.bottom - labelAfter.top) - (labelBefore.bottom - labelBefore.top);
  // Without growth the checks below would say nothing about moving, so the test stops here.
  ASSERT_GT(grown, 0);
  // 90 less the 5 px margin on both sides.
  EXPECT_EQ(80, labelAfter.right - labelAfter.left);
  EXPECT_EQ(90, GroupRect(0).right);
  EXPECT_EQ(labelAfter.bottom + 1, ItemRect(2).top);
  // The whole growth of the label is passed down to the next group.
  EXPECT_EQ(groupBefore.top + grown, GroupRect(1).top);
  EXPECT_EQ(GroupRect(0).bottom + 10, GroupRect(1).top);
  EXPECT_EQ(GroupRect(1).top + 30, ItemRect(3).top);
}

TEST_F(TaskPanelTest, ItemCommandsReachTheListenerWithTheirRecords) {
  RecordingListener listener;
  panel.SetListener(&listener);
  BuildTwoGroups();
  qvtest::Pump();

  RECT link = ItemRect(3);
  // 10 px from the left lies on the link's text. The window is wider than the text, and a press
  // past the text does not count.
  input::Click(ScreenPoint(POINT{link.left + 10, (link.top + link.bottom) / 2}));
  RECT button = ItemRect(4);
  input::Click(ScreenPoint(POINT{button.left + 10, button.top + 5}));
  qvtest::Pump();

  // The lines below index both commands, so a wrong count has to end the test.
  ASSERT_EQ(2u, listener.commands.size());
  const Command& onLink = listener.commands[0];
  EXPECT_EQ(ui::kLinkClicked, onLink.code);
  // The labels took 1200 and 1201, and the separator took no id, so the link has 1202. Its value,
  // 3, is independent of that.
  EXPECT_EQ(1202u, onLink.id);
  EXPECT_EQ("rotate", onLink.item.text);
  EXPECT_EQ(ui::TaskItemKind::kLink, onLink.item.kind);
  EXPECT_EQ(3, onLink.item.value);
  const Command& onButton = listener.commands[1];
  // The cast gives both sides the same unsigned type.
  EXPECT_EQ(static_cast<UINT>(BN_CLICKED), onButton.code);
  EXPECT_EQ("invite", onButton.item.text);
  EXPECT_EQ(ui::TaskItemKind::kButton, onButton.item.kind);

  // A press beside the link's text is no click.
  input::Click(ScreenPoint(POINT{link.right - 2, (link.top + link.bottom) / 2}));
  qvtest::Pump();
  EXPECT_EQ(2u, listener.commands.size());
}

TEST_F(TaskPanelTest, BackgroundClicksGoToTheListenerOrElseToTheParent) {
  BuildTwoGroups();
  // Below the second group, which ends at 186, and still inside the panel's height of 480.
  POINT background{100, 300};
  input::Click(ScreenPoint(background));
  qvtest::Pump();
  ASSERT_EQ(1u, parent.clicks.size());
  EXPECT_EQ(MAKELPARAM(100, 300), parent.clicks[0]);

  RecordingListener listener;
  panel.SetListener(&listener);
  listener.handlesClicks = true;
  // Far enough apart not to make double clicks.
  platform::AdvanceClock(1000);
  input::Click(ScreenPoint(background));
  qvtest::Pump();
  EXPECT_EQ(1, listener.panelClicks);
  // The listener took the click, so the parent's count stays at 1.
  EXPECT_EQ(1u, parent.clicks.size());
  listener.handlesClicks = false;
  platform::AdvanceClock(1000);
  input::Click(ScreenPoint(background));
  qvtest::Pump();
  // The listener heard this click too but declined it, so the parent gets its second.
  EXPECT_EQ(2u, parent.clicks.size());
}

TEST_F(TaskPanelTest, ItemsAreFoundByTheirValue) {
  BuildTwoGroups();
  panel.SetItemText(3, "Turn photos");
  EXPECT_EQ("Turn photos", ui::WindowText(panel.GetItemWindow(3)));
  panel.EnableItem(4, false);
  EXPECT_FALSE(::IsWindowEnabled(panel.GetItemWindow(4)));
  panel.EnableItem(4, true);
  EXPECT_TRUE(::IsWindowEnabled(panel.GetItemWindow(4)));
  // No item has the value 42; both calls must do nothing.
  panel.SetItemText(42, "nobody");
  panel.EnableItem(42, false);
}

TEST_F(TaskPanelTest, PaintsRoundedGroupsWithTitleStripsAndMatchesItsGolden) {
  BuildTwoGroups();
  // The trace has to run before the redraw, which paints at once, or the text would be missing
  // from the runs.
  platform::gdi::StartTextTrace();
  ::RedrawWindow(panel.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  qvtest::Pump();
  auto runs = platform::gdi::StopTextTrace();
  platform::Image picture = platform::Snapshot(panel.m_hWnd);
  platform::SavePng(panel.m_hWnd, qvtest::SnapshotPath("ui-task-panel"));

  RECT group = GroupRect(0);
  // Points are relative to group 0, which spans 0, 10 to 200, 116: the left corner probe is (0,
  // 10), the fill probe (2, 112).
  struct Probe {
    const char* what;
    POINT at;
    COLORREF expected;
  };
  for (Probe probe :
       {Probe{"panel", POINT{2, 2}, kPanelBackground},
        Probe{"cut corner", POINT{group.left, group.top}, kPanelBackground},
        Probe{"cut corner right", POINT{group.right - 2, group.top + 1}, kPanelBackground},
        Probe{"title strip", POINT{group.left + 3, group.top + 3}, RGB(0x5F, 0x5F, 0x5F)},
        Probe{"group fill", POINT{group.left + 2, group.bottom - 4}, RGB(0x45, 0x45, 0x45)}}) {
    // All probes share one EXPECT, so the name is needed to tell which one failed.
    SCOPED_TRACE(probe.what);
    auto c =
        picture.GetPixelColor(static_cast<uint32_t>(probe.at.x), static_cast<uint32_t>(probe.at.y));
    EXPECT_EQ(probe.expected, RGB(c.red, c.green, c.blue));
  }
  const auto goldens = std::filesystem::path(QV_SOURCE_DIR) / "ui" / "tests" / "goldens";
  // Picture and text runs are both handed to the comparison with the stored golden.
  EXPECT_TRUE(qvtest::MatchesGolden(goldens, "task-panel", picture, runs));
}

}  // namespace

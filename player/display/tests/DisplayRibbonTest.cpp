/*
 * Checks the ribbon's arithmetic without a window: where loops and frames lie, how the position
 * scrolls and wraps, what a walk draws and asks for, and what a point hits. MakeRibbon builds a
 * ribbon from lists of frame widths, so expected positions can be worked out by hand. The ribbon
 * queues its messages as notes, and TakeNotes hands them over and empties the queue; tests
 * therefore drain it before the step they check. Walk is not a pure query: it updates the current
 * frame, marks frames as requested and queues notes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "player/display/DisplayRibbon.h"

namespace {

constexpr int kWidth = 1000;

// The caption doubles as the owner's name. Type 1 is the user's own loop and 2 a joined one, which
// decides the placeholder and whether no-click frames can be hit.
DisplayLoop MakeLoop(int id, int type = 1, const char* caption = "Loop") {
  DisplayLoop loop;
  loop.id = id;
  loop.caption = caption;
  loop.owner = caption;
  loop.type = type;
  return loop;
}

DisplayFrame MakeFrame(int id, int flags = 0) {
  DisplayFrame frame;
  frame.frameId = id;
  frame.caption = "frame";
  frame.imagePath = "/photos/a.jpg";
  frame.flags = flags;
  return frame;
}

// A ribbon on a 1000-pixel client whose captions are 6 pixels a letter;
// each loop's frames have the given widths (ids 100 * loop + index).
DisplayRibbon MakeRibbon(const std::vector<std::vector<int>>& loops, int style = 31) {
  DisplayRibbon ribbon([](const CString& text) { return 6 * text.GetLength(); });
  ribbon.style = style;
  ribbon.SetClientSize(kWidth, 163);
  for (size_t l = 0; l < loops.size(); ++l) {
    int index = ribbon.InsertLoop(-1, MakeLoop(static_cast<int>(l + 1)), Placeholder::kAdd);
    for (size_t f = 0; f < loops[l].size(); ++f) {
      ribbon.InsertFrame(index, -1, MakeFrame(static_cast<int>(100 * (l + 1) + f)), loops[l][f]);
    }
  }
  // Drops the notes of the building itself, so a test sees only what its own calls cause.
  ribbon.TakeNotes();
  return ribbon;
}

// Positions on the ribbon, before the scroll position is taken off.
std::vector<int> LoopXs(DisplayRibbon& ribbon) {
  std::vector<int> xs;
  for (int i = 0; i < ribbon.GetLoopCount(); ++i)
    xs.push_back(ribbon.GetLoopEntry(i)->x);
  return xs;
}

// Offsets from the loop's left edge; add the loop's x to get a ribbon position.
std::vector<int> FrameXs(DisplayRibbon& ribbon, int loop) {
  std::vector<int> xs;
  for (int f = 0; f < ribbon.GetFrameCount(loop); ++f)
    xs.push_back(ribbon.GetFrameEntry(loop, f)->x);
  return xs;
}

// A loop is one pixel wide plus each frame's width and one more pixel, so {100, 50} gives 1 + 101
// + 51 = 153. Frames of width 0 add nothing and share their x with the next frame, and a loop of
// such frames has width 0. Each loop is followed by a gap of 19, the last one too: the limit is
// 153 + 19 = 172, and a loop 102 wide puts the next at 121.
TEST(DisplayRibbonTest, FramesAndLoopsLieByTheRulesAndTheRangeFollows) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> loops;
    std::vector<int> loopXs;
    std::vector<int> widths;
    std::vector<std::vector<int>> frameXs;
    int limit;
  };
  const Case cases[] = {
      {"one loop", {{100, 50}}, {0}, {153}, {{1, 102}}, 172},
      {"frames of width 0 take no space", {{0, 100, 0, 50}}, {0}, {153}, {{1, 1, 102, 102}}, 172},
      {"loops 19 apart", {{100}, {0, 80}}, {0, 121}, {102, 82}, {{1}, {1, 1}}, 222},
      {"a loop without width", {{0}, {10}}, {0, 19}, {0, 12}, {{1}, {1}}, 50},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    DisplayRibbon ribbon = MakeRibbon(test.loops);
    EXPECT_EQ(LoopXs(ribbon), test.loopXs);
    for (size_t l = 0; l < test.loops.size(); ++l) {
      EXPECT_EQ(ribbon.GetLoopEntry(static_cast<int>(l))->width, test.widths[l]);
      EXPECT_EQ(FrameXs(ribbon, static_cast<int>(l)), test.frameXs[l]);
    }
    EXPECT_EQ(ribbon.ScrollLimit(), test.limit);
  }
}

// Shrinking the middle frame by 50 moves only the loop after it, from 342 to 292. The ribbon is
// then 292 + 302 + 19 = 613 long, shorter than the client, so code 110 reports 0. With the 3000
// frame the length is 3313 and the reported range 3313 - 1000 - 19 = 2294.
TEST(DisplayRibbonTest, WidthChangesMoveLaterLoopsAndReportTheRange) {
  DisplayRibbon ribbon = MakeRibbon({{100}, {200}, {300}});
  ASSERT_EQ(LoopXs(ribbon), (std::vector<int>{0, 121, 342}));
  ASSERT_EQ(ribbon.ResizeFrame(1, 0, 150, 144), 1);
  EXPECT_EQ(LoopXs(ribbon), (std::vector<int>{0, 121, 292}));
  // A ribbon shorter than the client reports 0 ...
  EXPECT_EQ(ribbon.TakeNotes(), (std::vector<RibbonNote>{{110, 0, 0}}));
  // ... a longer one its limit past the client width, less the gap.
  ribbon.ResizeFrame(2, 0, 3000, 144);
  EXPECT_EQ(ribbon.TakeNotes(), (std::vector<RibbonNote>{{110, 292 + 3002 + 19 - kWidth - 19, 0}}));
  // Without style 0x10 nothing is reported.
  DisplayRibbon quiet = MakeRibbon({{100}}, 15);
  quiet.ResizeFrame(0, 0, 90, 144);
  quiet.SetScrollPos(5);
  EXPECT_TRUE(quiet.TakeNotes().empty());
}

// A loop's placeholder is an entry with frame id -1 whose path depends on the loop's type. The
// first real frame takes its place, and it returns when the last real frame is removed or the loop
// is cleared.
TEST(DisplayRibbonTest, PlaceholdersComeAndGoWithTheRealFrames) {
  struct Case {
    int type;
    const char* path;
  };
  for (const auto& test : {Case{1, "DUMMYFRAME"}, Case{2, "LOADINGFRAME"}}) {
    SCOPED_TRACE(test.path);
    DisplayRibbon ribbon;
    ribbon.SetClientSize(kWidth, 163);
    ASSERT_EQ(ribbon.InsertLoop(0, MakeLoop(7, test.type), Placeholder::kAdd), 0);
    ASSERT_EQ(ribbon.GetFrameCount(0), 1);
    DisplayFrameEntry* placeholder = ribbon.GetFrameEntry(0, 0);
    EXPECT_EQ(placeholder->frameId, -1);
    EXPECT_EQ(std::string(placeholder->imagePath), test.path);
    EXPECT_EQ(placeholder->flags, 0);
    // any_cast throws unless the stored type is exactly int, so this pins the type as well as the
    // value.
    EXPECT_EQ(std::any_cast<int>(placeholder->data), -1);
    // Placeholders do not count as the current frame.
    EXPECT_EQ(ribbon.currentLoop, 0);
    EXPECT_EQ(ribbon.currentFrame, -1);

    // Index 5 is past the end, yet the frame lands at 0 because it replaces the placeholder.
    EXPECT_EQ(ribbon.InsertFrame(0, 5, MakeFrame(70), 100), 0);
    ASSERT_EQ(ribbon.GetFrameCount(0), 1);
    EXPECT_EQ(ribbon.GetFrameEntry(0, 0)->frameId, 70);
    EXPECT_EQ(ribbon.currentFrame, 0);
    EXPECT_EQ(ribbon.InsertFrame(0, -1, MakeFrame(71), 100), 1);

    ASSERT_EQ(ribbon.RemoveFrame(0, 0), 1);
    // Index 0 again: the second real frame moved down when the first was removed.
    ASSERT_EQ(ribbon.RemoveFrame(0, 0), 1);
    ASSERT_EQ(ribbon.GetFrameCount(0), 1);
    EXPECT_EQ(std::string(ribbon.GetFrameEntry(0, 0)->imagePath), test.path);
    // Removing the placeholder itself brings no new one.
    ASSERT_EQ(ribbon.RemoveFrame(0, 0), 1);
    EXPECT_EQ(ribbon.GetFrameCount(0), 0);

    ribbon.InsertFrame(0, -1, MakeFrame(72), 100);
    ribbon.InsertFrame(0, -1, MakeFrame(73), 100);
    ASSERT_EQ(ribbon.ClearLoopFrames(0), 1);
    ASSERT_EQ(ribbon.GetFrameCount(0), 1);
    EXPECT_EQ(ribbon.GetFrameEntry(0, 0)->frameId, -1);
  }
}

// The ribbon keeps its own copy of a record, so changing frame.data after the insertion must not
// reach it. Flag bits the ribbon has no name for, such as 0x8000 and 0x20, have to come back
// untouched for the owner.
TEST(DisplayRibbonTest, RecordsGoInAndOutAsCopiesWithTheirOwnerData) {
  DisplayRibbon ribbon = MakeRibbon({{300}});
  DisplayFrame frame = MakeFrame(55, kFrameNoImage | 0x8000);
  frame.loopId = 999;
  frame.data = std::string("item 55");
  ASSERT_EQ(ribbon.InsertFrame(0, 0, frame, 120), 0);
  frame.data = std::string("changed");
  DisplayFrame out;
  ASSERT_EQ(ribbon.GetFrameAt(0, 0, &out), 1);
  EXPECT_EQ(out.loopId, 1);  // the loop's id, not the record's
  EXPECT_EQ(out.flags, kFrameNoImage | 0x8000);
  EXPECT_EQ(std::any_cast<std::string>(out.data), "item 55");
  EXPECT_EQ(ribbon.FindFrame(0, 55, nullptr), 0);

  // An update keeps the path and the bitmap unless asked to reload.
  DisplayFrameEntry* entry = ribbon.GetFrameEntry(0, 0);
  entry->hasBitmap = true;
  entry->requested = true;
  frame.imagePath = "/photos/b.jpg";
  ASSERT_EQ(ribbon.UpdateFrame(0, 0, frame, Reload::kNo), 1);
  EXPECT_EQ(std::string(entry->imagePath), "/photos/a.jpg");
  EXPECT_TRUE(entry->hasBitmap);
  // A reload takes the new path and drops the bitmap but leaves requested set. The owner is
  // already answering, and clearing the mark would make the next paint ask again.
  ASSERT_EQ(ribbon.UpdateFrame(0, 0, frame, Reload::kYes), 1);
  EXPECT_EQ(std::string(entry->imagePath), "/photos/b.jpg");
  EXPECT_FALSE(entry->hasBitmap);
  EXPECT_TRUE(entry->requested);
  EXPECT_EQ(std::any_cast<std::string>(entry->data), "changed");

  DisplayLoop loop = MakeLoop(1, 2, "Renamed");
  loop.flags = kLoopReorderable | 0x20;
  ASSERT_EQ(ribbon.SetLoopAt(0, loop), 1);
  DisplayLoop back;
  ASSERT_EQ(ribbon.GetLoopAt(0, &back), 1);
  EXPECT_EQ(back.flags, kLoopReorderable | 0x20);
  EXPECT_EQ(back.type, 2);
  // The caption was measured anew: "Renamed" has 7 letters of 6 pixels.
  EXPECT_EQ(ribbon.GetLoopEntry(0)->textSize, 42);
}

// Both -1 and an index past the end append. The insertion at 0 then pushes the others up by one,
// so the loop with id 11 moves from index 3 to 4.
TEST(DisplayRibbonTest, LoopsInsertedAtBadIndexesAreAppended) {
  DisplayRibbon ribbon = MakeRibbon({{100}, {100}});
  EXPECT_EQ(ribbon.InsertLoop(-1, MakeLoop(10), Placeholder::kAdd), 2);
  EXPECT_EQ(ribbon.InsertLoop(99, MakeLoop(11), Placeholder::kAdd), 3);
  EXPECT_EQ(ribbon.InsertLoop(0, MakeLoop(12), Placeholder::kAdd), 0);
  EXPECT_EQ(ribbon.FindLoop(11, nullptr), 4);
  DisplayLoop copy;
  EXPECT_EQ(ribbon.FindLoop(12, &copy), 0);
  EXPECT_EQ(copy.id, 12);
  EXPECT_EQ(ribbon.FindLoop(99, &copy), -1);
  EXPECT_EQ(ribbon.GetLoopEntry(0)->textSize, 24);
}

// Hover is stored as indexes, so removing a loop before the hovered one must lower hoverLoop by
// one to keep it on the same loop.
TEST(DisplayRibbonTest, RemovingLoopsMovesTheRestAndTheLastOneResetsThePosition) {
  DisplayRibbon ribbon = MakeRibbon({{100}, {200}, {300}});
  ribbon.hoverLoop = 2;
  ribbon.hoverFrame = 0;
  ASSERT_EQ(ribbon.RemoveLoopAt(0), 1);
  EXPECT_EQ(LoopXs(ribbon), (std::vector<int>{0, 221}));
  EXPECT_EQ(ribbon.hoverLoop, 1);
  EXPECT_EQ(ribbon.hoverFrame, 0);
  // The hovered loop itself goes: no hover is left pointing elsewhere.
  ASSERT_EQ(ribbon.RemoveLoopAt(1), 1);
  EXPECT_EQ(ribbon.hoverLoop, -1);
  EXPECT_EQ(ribbon.hoverFrame, -1);
  ribbon.SetScrollPos(100);
  ribbon.TakeNotes();
  ASSERT_EQ(ribbon.RemoveLoopAt(0), 1);
  EXPECT_EQ(ribbon.ScrollPos(), 0);
  EXPECT_EQ(ribbon.ScrollLimit(), 0);
  // Only the last note is checked, since the removal may queue others before it.
  EXPECT_EQ(ribbon.TakeNotes().back(), (RibbonNote{111, 0, 0}));

  DisplayRibbon full = MakeRibbon({{100}, {200}});
  full.SetScrollPos(50);
  full.hoverLoop = 1;
  full.hoverFrame = 0;
  full.RemoveAllLoops();
  // Removing all loops must reset position and hover too, or they would point into an empty
  // ribbon.
  EXPECT_EQ(full.GetLoopCount(), 0);
  EXPECT_EQ(full.ScrollPos(), 0);
  EXPECT_EQ(full.hoverLoop, -1);
  EXPECT_EQ(full.hoverFrame, -1);
}

// With keepView on, a width change left of the view's centre shifts the position by the same
// amount, so the visible photos stay still. At position 800 the centre is 1300. Loop 4's frame
// covers 1285 to 1585, so it starts left of the centre but reaches across it, and that does not
// count as left. Below position 500, half the client, nothing shifts.
TEST(DisplayRibbonTest, KeepViewMovesThePositionOnlyForChangesLeftOfTheCentre) {
  struct Case {
    const char* name;
    bool keepView;
    int scrollPos;
    int loop;  // the frame that grows by 50
    int expected;
  };
  // Loops at 0, 321, 642, 963, 1284, each one frame 300 wide; client 1000.
  const Case cases[] = {
      {"left of the centre", true, 800, 1, 850},
      {"right of the centre", true, 800, 4, 800},
      {"keep-view off", false, 800, 1, 800},
      {"position below half the client", true, 499, 0, 499},
      {"position at half the client", true, 500, 0, 550},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    DisplayRibbon ribbon = MakeRibbon({{300}, {300}, {300}, {300}, {300}});
    ribbon.keepView = test.keepView;
    ribbon.SetScrollPos(test.scrollPos);
    ribbon.ResizeFrame(test.loop, 0, 350, 144);
    EXPECT_EQ(ribbon.ScrollPos(), test.expected);
  }
  // Insertions and removals of frames follow the rule; of loops they do not.
  DisplayRibbon ribbon = MakeRibbon({{300}, {300}, {300}, {300}, {300}});
  ribbon.SetScrollPos(800);
  // A frame of 40 adds 41 pixels with its separator, hence 841, and removing it takes the same 41
  // off again.
  ribbon.InsertFrame(0, -1, MakeFrame(9), 40);
  EXPECT_EQ(ribbon.ScrollPos(), 841);
  ribbon.RemoveFrame(0, 1);
  EXPECT_EQ(ribbon.ScrollPos(), 800);
  ribbon.InsertLoop(0, MakeLoop(50), Placeholder::kAdd);
  ribbon.RemoveLoopAt(1);
  EXPECT_EQ(ribbon.ScrollPos(), 800);
}

// Asking for a position queues a 111 note every time, even when clamping leaves it where it was.
// Advance is quieter and reports only the wrap. The limit itself is a valid position: the tick
// goes 641, 642, 0, and backwards 0, 642, 641.
TEST(DisplayRibbonTest, ThePositionIsClampedAndTheTickWrapsAtTheLimit) {
  DisplayRibbon ribbon = MakeRibbon({{300}, {300}});
  ASSERT_EQ(ribbon.ScrollLimit(), 321 + 302 + 19);
  const std::pair<int, int> clamps[] = {{-5, 0}, {0, 0}, {400, 400}, {642, 642}, {5000, 642}};
  for (auto [asked, kept] : clamps) {
    ribbon.SetScrollPos(asked);
    EXPECT_EQ(ribbon.ScrollPos(), kept) << asked;
    EXPECT_EQ(ribbon.TakeNotes(), (std::vector<RibbonNote>{{111, kept, 0}}));
  }
  ribbon.SetScrollPos(641);
  ribbon.TakeNotes();
  ribbon.Advance();
  EXPECT_EQ(ribbon.ScrollPos(), 642);
  EXPECT_TRUE(ribbon.TakeNotes().empty());
  ribbon.Advance();
  EXPECT_EQ(ribbon.ScrollPos(), 0);
  EXPECT_EQ(ribbon.TakeNotes(), (std::vector<RibbonNote>{{111, 0, 0}}));
  // Reversed, the ribbon wraps the other way.
  ribbon.step = -1;
  ribbon.Advance();
  EXPECT_EQ(ribbon.ScrollPos(), 642);
  ribbon.Advance();
  EXPECT_EQ(ribbon.ScrollPos(), 641);
}

// The target starts at 2022 + 402 = 2424 and is 200 wide, so its centre is 2524. Mode 4 gives 2524
// - 500 = 2024, and mode 5 with x = 300 gives 2224.
TEST(DisplayRibbonTest, ScrollToFramePlacesTheFrameByMode) {
  // Loops wide enough that no position is clamped.
  DisplayRibbon ribbon = MakeRibbon({{1500, 500}, {400, 200}, {3000}});
  const int left = ribbon.GetLoopEntry(1)->x + ribbon.GetFrameEntry(1, 1)->x;
  const int centre = left + 100;
  struct Case {
    const char* name;
    int mode;
    int x;
    int expected;
  };
  const Case cases[] = {
      {"1: left edge at the client's left", 1, 0, left},
      {"2: left edge at the client's right", 2, 0, left - kWidth},
      {"3: left edge at the centre", 3, 0, left - kWidth / 2},
      {"4: centre at the centre", 4, 0, centre - kWidth / 2},
      {"5: centre under x", 5, 300, centre - 300},
      {"5: x = -1 keeps the position", 5, -1, 777},
      {"5: x left of the client", 5, -2, 0},
      {"5: x right of the client", 5, kWidth, 0},
      {"other modes", 9, 0, 0},
      {"mode 0", 0, 0, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A start that no other case expects, so a call that keeps the position differs from one that
    // resets it to 0.
    ribbon.SetScrollPos(777);
    EXPECT_EQ(ribbon.ScrollToFrame(1, 1, test.mode, test.x), 1);
    EXPECT_EQ(ribbon.ScrollPos(), test.expected);
  }
  // Clamped at both ends.
  EXPECT_EQ(ribbon.ScrollToFrame(0, 0, 2, 0), 1);
  EXPECT_EQ(ribbon.ScrollPos(), 0);
}

// The loops start at 0, 222 and 343. Stepping forward into a loop stops at its left edge, 222, one
// pixel before its first frame. Wrapping from the end goes to the first frame itself, at 1 and not
// 0. Stepping back into a loop goes to its last frame.
TEST(DisplayRibbonTest, StepWalksFramesAndLoopsAndWrapsAtBothEnds) {
  DisplayRibbon ribbon = MakeRibbon({{100, 100}, {100}, {100, 100, 100}});
  auto at = [&](int loop, int frame) {
    return ribbon.GetLoopEntry(loop)->x + ribbon.GetFrameEntry(loop, frame)->x;
  };
  struct Case {
    const char* name;
    int loop;
    int frame;
    int direction;
    int expected;
  };
  const Case cases[] = {
      {"next frame", 0, 0, 1, at(0, 1)},
      {"next loop's left edge", 0, 1, 1, ribbon.GetLoopEntry(1)->x},
      {"after the last loop, the first frame", 2, 2, 1, at(0, 0)},
      {"previous frame", 2, 2, -1, at(2, 1)},
      {"last frame of the previous loop", 2, 0, -1, at(1, 0)},
      {"before the first loop, the last frame of the last", 0, 0, -1, at(2, 2)},
      {"direction 0 steps back", 0, 1, 0, at(0, 0)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ribbon.currentLoop = test.loop;
    ribbon.currentFrame = test.frame;
    ribbon.SetScrollPos(5);
    EXPECT_TRUE(ribbon.Step(test.direction));
    EXPECT_EQ(ribbon.ScrollPos(), test.expected);
  }
  // A current loop or frame that does not exist makes Step fail and leaves the position alone. {1,
  // 1} is such a case because loop 1 has a single frame.
  for (auto [loop, frame] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {1, 1}}) {
    ribbon.currentLoop = loop;
    ribbon.currentFrame = frame;
    ribbon.SetScrollPos(5);
    ribbon.TakeNotes();
    EXPECT_FALSE(ribbon.Step(1));
    EXPECT_EQ(ribbon.ScrollPos(), 5);
    EXPECT_TRUE(ribbon.TakeNotes().empty());
  }
}

// The loop's left edge goes to the client's centre, not the middle of the loop: 821 - 500 = 321
// for loop 1. Past the end the first loop is taken, and its 0 - 500 is clamped to 0.
TEST(DisplayRibbonTest, CenterOnLoopTakesTheLastForNegativeAndTheFirstPastTheEnd) {
  DisplayRibbon ribbon = MakeRibbon({{800}, {800}, {800}});
  EXPECT_TRUE(ribbon.CenterOnLoop(1));
  EXPECT_EQ(ribbon.ScrollPos(), ribbon.GetLoopEntry(1)->x - kWidth / 2);
  EXPECT_TRUE(ribbon.CenterOnLoop(-1));
  EXPECT_EQ(ribbon.ScrollPos(), ribbon.GetLoopEntry(2)->x - kWidth / 2);
  EXPECT_TRUE(ribbon.CenterOnLoop(3));
  EXPECT_EQ(ribbon.ScrollPos(), 0);
  DisplayRibbon empty;
  EXPECT_FALSE(empty.CenterOnLoop(0));
}

// What a ribbon looks like from outside, to show that a call changed nothing.
struct Snapshot {
  int pos, limit, loops, current, hover;
  std::vector<int> frames, widths;
  bool operator==(const Snapshot&) const = default;
};
Snapshot Snap(DisplayRibbon& ribbon) {
  Snapshot snap{ribbon.ScrollPos(),
                ribbon.ScrollLimit(),
                ribbon.GetLoopCount(),
                ribbon.currentLoop * 100 + ribbon.currentFrame,
                ribbon.hoverLoop,
                {},
                {}};
  for (int l = 0; l < ribbon.GetLoopCount(); ++l) {
    snap.frames.push_back(ribbon.GetFrameCount(l));
    snap.widths.push_back(ribbon.GetLoopEntry(l)->width);
  }
  return snap;
}

// The failure value differs by method. Calls that return an index or a count, and RemoveLoopAt,
// give -1; the others give 0. FindFrame's -1 may be passed straight to ScrollToFrame, which then
// refuses it.
TEST(DisplayRibbonTest, BadIndexesAndUnknownIdsChangeNothing) {
  struct Case {
    const char* name;
    std::function<int(DisplayRibbon&)> call;
    int expected;
  };
  DisplayFrame frame = MakeFrame(5);
  DisplayLoop loop = MakeLoop(5);
  const Case cases[] = {
      {"RemoveLoopAt -1", [](DisplayRibbon& r) { return r.RemoveLoopAt(-1); }, -1},
      {"RemoveLoopAt past the end", [](DisplayRibbon& r) { return r.RemoveLoopAt(2); }, -1},
      {"SetLoopAt", [&](DisplayRibbon& r) { return r.SetLoopAt(2, loop); }, 0},
      {"GetLoopAt", [&](DisplayRibbon& r) { return r.GetLoopAt(-1, &loop); }, 0},
      {"InsertFrame into no loop", [&](DisplayRibbon& r) { return r.InsertFrame(2, 0, frame, 50); },
       -1},
      {"RemoveFrame -1", [](DisplayRibbon& r) { return r.RemoveFrame(0, -1); }, 0},
      {"RemoveFrame past the end", [](DisplayRibbon& r) { return r.RemoveFrame(0, 2); }, 0},
      {"RemoveFrame of no loop", [](DisplayRibbon& r) { return r.RemoveFrame(5, 0); }, 0},
      {"ClearLoopFrames", [](DisplayRibbon& r) { return r.ClearLoopFrames(-3); }, 0},
      {"UpdateFrame", [&](DisplayRibbon& r) { return r.UpdateFrame(1, 1, frame, Reload::kYes); },
       0},
      {"ResizeFrame", [](DisplayRibbon& r) { return r.ResizeFrame(1, 7, 90, 144); }, 0},
      {"GetFrameAt", [&](DisplayRibbon& r) { return r.GetFrameAt(0, 2, &frame); }, 0},
      {"GetFrameCount", [](DisplayRibbon& r) { return r.GetFrameCount(2); }, -1},
      {"FindFrame of no loop", [](DisplayRibbon& r) { return r.FindFrame(2, 100, nullptr); }, -1},
      {"FindFrame of an id not there",
       [](DisplayRibbon& r) { return r.FindFrame(0, 999, nullptr); }, -1},
      {"LayoutLoopFrames", [](DisplayRibbon& r) { return r.LayoutLoopFrames(9); }, 0},
      {"SetFrameFlags", [](DisplayRibbon& r) { return r.SetFrameFlags(0, -1, 7); }, 0},
      {"ScrollToFrame to an id not in the strip",
       [](DisplayRibbon& r) { return r.ScrollToFrame(0, r.FindFrame(0, 999, nullptr), 1, 0); }, 0},
      {"ScrollToFrame of no loop", [](DisplayRibbon& r) { return r.ScrollToFrame(-1, 0, 4, 0); },
       0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A fresh ribbon for every case, with position, current loop and hover away from their
    // defaults, so that a stray reset shows up in the comparison.
    DisplayRibbon ribbon = MakeRibbon({{300, 200}, {400}});
    ribbon.SetScrollPos(123);
    ribbon.currentLoop = 1;
    ribbon.currentFrame = 0;
    ribbon.hoverLoop = 1;
    ribbon.TakeNotes();
    Snapshot before = Snap(ribbon);
    EXPECT_EQ(test.call(ribbon), test.expected);
    EXPECT_EQ(Snap(ribbon), before);
    EXPECT_TRUE(ribbon.TakeNotes().empty());
    EXPECT_EQ(ribbon.GetFrameEntry(0, 2), nullptr);
    EXPECT_EQ(ribbon.GetLoopEntry(2), nullptr);
  }
}

// Empty means nothing with a width to draw, so a ribbon whose loops hold only frames of width 0
// counts as well. This matters because the walk repeats the ribbon to fill the client, which zero
// width could never do.
TEST(DisplayRibbonTest, ARibbonWithoutLoopsOrWidthIsEmpty) {
  DisplayRibbon none;
  none.SetClientSize(kWidth, 163);
  EXPECT_TRUE(none.Walk().empty);
  EXPECT_FALSE(none.Step(1));
  EXPECT_EQ(none.ScrollToFrame(0, 0, 1, 0), 0);
  EXPECT_EQ(none.GetFrameCount(0), -1);
  EXPECT_FALSE(none.HitTest(POINT{10, 10}, RibbonHitContext{}).found());
  none.Advance();
  EXPECT_EQ(none.ScrollPos(), 0);
  // Loops whose frames all have width 0.
  DisplayRibbon flat = MakeRibbon({{0, 0}, {0}});
  EXPECT_TRUE(flat.Walk().empty);
  EXPECT_FALSE(flat.HitTest(POINT{0, 40}, RibbonHitContext{}).found());
}

// Left edges of the drawn loops in order, one for each repeat.
std::vector<int> PanelLefts(const RibbonWalk& walk) {
  std::vector<int> lefts;
  for (const auto& panel : walk.panels)
    lefts.push_back(panel.rect.left);
  return lefts;
}

// Each repeat adds 342 to the last, so the loops come at 0, 221, 342 and so on; the next would
// start at 1026, past the client's 1000. At position 300 loop 0 would cover -300 to -98 and is
// skipped, and loop 1 comes first at 221 - 300 = -79.
TEST(DisplayRibbonTest, TheWalkRepeatsAShortRibbonUntilPastTheRightEdge) {
  DisplayRibbon ribbon = MakeRibbon({{200}, {100}});
  // Loops of 202 and 102: the ribbon is 221 + 102 + 19 = 342 long.
  RibbonWalk walk = ribbon.Walk();
  EXPECT_FALSE(walk.empty);
  EXPECT_EQ(PanelLefts(walk), (std::vector<int>{0, 221, 342, 563, 684, 905}));
  ribbon.SetScrollPos(300);
  walk = ribbon.Walk();
  // Loop 0 ends left of the view and has no panel drawn.
  EXPECT_EQ(PanelLefts(walk), (std::vector<int>{-79, 42, 263, 384, 605, 726, 947}));
  EXPECT_EQ(walk.frames.front().rect.left, -78);
  EXPECT_EQ(walk.frames.front().rect.top, 18);
  EXPECT_EQ(walk.frames.front().rect.bottom, 18 + 144);

  // The hovered frame's area, while the pointer is in it.
  ribbon.hoverLoop = 0;
  ribbon.hoverFrame = 0;
  // The first visible copy of loop 0 starts at 42 and its frame at 43, so x = 50 is inside it. At
  // x = 10 the pointer is over loop 1's frame, and the hover indexes alone are not enough.
  walk = ribbon.Walk(POINT{50, 80});
  ASSERT_TRUE(walk.hover.has_value());
  EXPECT_EQ(walk.hover->rect.left, 43);
  EXPECT_FALSE(ribbon.Walk(POINT{10, 80}).hover.has_value());
  EXPECT_FALSE(ribbon.Walk().hover.has_value());
}

// A searching frame with a path stands at the top of the area while it fits. When taller it keeps
// the bottom at 162 and grows upwards over the title, so 200 rows start at -38. Without a path, or
// with the area only 44 high, it simply fills the area.
TEST(DisplayRibbonTest, SearchingFramesStandOnTheirOwnHeight) {
  struct Case {
    const char* name;
    int height;
    int areaHeight;
    const char* path;
    int top, bottom;
  };
  const Case cases[] = {
      {"lower than the area", 100, 144, "/ads/a.png", 18, 118},
      {"taller than the area", 200, 144, "/ads/a.png", -38, 162},
      {"without an image path", 200, 144, "", 18, 162},
      {"in a smaller frame area", 200, 44, "/ads/a.png", 18, 62},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    DisplayRibbon ribbon = MakeRibbon({});
    ribbon.frameAreaHeight = test.areaHeight;
    ribbon.InsertLoop(-1, MakeLoop(1), Placeholder::kNone);
    DisplayFrame frame = MakeFrame(5, kFrameSearching);
    frame.imagePath = test.path;
    ribbon.InsertFrame(0, -1, frame, 300);
    // InsertFrame takes only a width, so the height is set by a resize.
    ribbon.ResizeFrame(0, 0, 300, test.height);
    RibbonWalk walk = ribbon.Walk();
    ASSERT_FALSE(walk.frames.empty());
    EXPECT_EQ(walk.frames[0].rect.top, test.top);
    EXPECT_EQ(walk.frames[0].rect.bottom, test.bottom);
  }
}

TEST(DisplayRibbonTest, TheWalkAsksForImagesWithin500PixelsOfTheView) {
  // Ten frames of 300 in one loop: ribbon x of frame f is 1 + 301 f.
  DisplayRibbon ribbon = MakeRibbon({std::vector<int>(10, 300)});
  ribbon.SetScrollPos(1200);
  std::vector<RibbonNote> notes;
  ribbon.Walk();
  for (const auto& note : ribbon.TakeNotes()) {
    // The walk also queues notes about the current frame, which are left out here.
    if (note.code == 115) notes.push_back(note);
  }
  // In view: 1200..2200. Frame 1 ends at 602 (< 700 = 1200 - 500) and is
  // left out; frame 9 starts at 2710 (> 2700 = right + 500) and ends the walk.
  std::vector<RibbonNote> expected;
  for (int f = 2; f <= 8; ++f)
    expected.push_back(RibbonNote{115, 0, 100 + f});
  EXPECT_EQ(notes, expected);
  // Asked once: the frames are now requested.
  ribbon.Walk();
  for (const auto& note : ribbon.TakeNotes())
    EXPECT_NE(note.code, 115);
  EXPECT_TRUE(ribbon.GetFrameEntry(0, 5)->requested);
  EXPECT_FALSE(ribbon.GetFrameEntry(0, 9)->requested);

  // Busy: nothing asked. Searching frames ask with 116 and their index.
  DisplayRibbon busy = MakeRibbon({{300}});
  busy.busy = true;
  busy.Walk();
  EXPECT_TRUE(busy.TakeNotes().empty());
  EXPECT_FALSE(busy.GetFrameEntry(0, 0)->requested);
  DisplayRibbon searching = MakeRibbon({{300}});
  // The two request codes name the frame differently: 115 carries its id and 116 its index. The
  // searching frame has id 77 at index 1, so a mix-up would show.
  searching.InsertFrame(0, -1, MakeFrame(77, kFrameSearching), 200);
  searching.TakeNotes();
  searching.Walk();
  auto seen = searching.TakeNotes();
  EXPECT_NE(std::find(seen.begin(), seen.end(), RibbonNote{116, 0, 1}), seen.end());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), RibbonNote{115, 0, 77}), seen.end());
  // A frame with its bitmap asks for nothing.
  DisplayRibbon held = MakeRibbon({{300}});
  held.GetFrameEntry(0, 0)->hasBitmap = true;
  held.Walk();
  for (const auto& note : held.TakeNotes())
    EXPECT_NE(note.code, 115);
}

// Codes 108 and 107 name what has left the view, not what came in: when frame 1 becomes current
// the note says frame 0. Leaving a loop sends both, first 108 for its last frame and then 107 for
// the loop, with -1 as the frame. The first walk also uses up the image requests, so they do not
// mix with the later notes.
TEST(DisplayRibbonTest, TheWalkTellsTheNewLeftmostFrameAndAnnouncesAtTheRightEdge) {
  DisplayRibbon ribbon = MakeRibbon({{300, 300}, {300}});
  ribbon.Walk();
  EXPECT_EQ(ribbon.currentLoop, 0);
  EXPECT_EQ(ribbon.currentFrame, 0);
  ribbon.TakeNotes();
  ribbon.SetScrollPos(310);
  ribbon.TakeNotes();
  ribbon.Walk();
  EXPECT_EQ(ribbon.currentFrame, 1);
  EXPECT_EQ(ribbon.TakeNotes(), (std::vector<RibbonNote>{{108, 0, 0}}));
  ribbon.SetScrollPos(650);
  ribbon.TakeNotes();
  ribbon.Walk();
  EXPECT_EQ(ribbon.currentLoop, 1);
  EXPECT_EQ(ribbon.TakeNotes(), (std::vector<RibbonNote>{{108, 0, 1}, {107, 0, -1}}));

  // A flagged frame whose left edge is at the client's right edge is
  // announced once, only while playing.
  DisplayRibbon announce = MakeRibbon({{300}, {300}});
  announce.InsertFrame(1, -1, MakeFrame(9, kFrameAnnounceAtRightEdge), 100);
  // The frame starts at 321 + 302 = 623. A client 613 wide at position 10 has its right edge
  // exactly there.
  int left = announce.GetLoopEntry(1)->x + announce.GetFrameEntry(1, 1)->x;
  announce.SetClientSize(left - 10, 163);
  announce.SetScrollPos(10);
  announce.Walk();
  announce.TakeNotes();
  announce.paused = true;
  announce.Walk();
  EXPECT_TRUE(announce.TakeNotes().empty());
  announce.paused = false;
  announce.Walk();
  EXPECT_EQ(announce.TakeNotes(), (std::vector<RibbonNote>{{109, 1, 1}}));
  // The walk clears the flag when it announces, and that is what keeps the next walk silent.
  EXPECT_EQ(announce.GetFrameEntry(1, 1)->flags & kFrameAnnounceAtRightEdge, 0);
  announce.Walk();
  EXPECT_TRUE(announce.TakeNotes().empty());
}

// Loop 0 covers columns 0 to 301 with its frame from 1 to 300, then comes the gap up to 321.
// Buttons are stacked from the frame's top in steps of 20, so zoom takes rows 18 to 37 and
// comments 38 to 57, while more actions sits at the bottom from row 142.
TEST(DisplayRibbonTest, HitTestingFindsLoopTitleFrameBandAndButtons) {
  DisplayRibbon ribbon = MakeRibbon({{300}, {300}});
  // Loop 0's caption "Loop" is 24 wide: text at [8, 32) in the tab.
  RibbonHitContext context;
  context.buttonMask = kHitZoom | kHitComments;
  context.buttonWidth = 20;
  context.buttonHeight = 20;
  context.moreActionsHeight = 20;
  int kind = 0;
  bool users = false;
  // Captured by reference, so each case changes the answers through kind and users without a new
  // context.
  context.actionKind = [&](const DisplayLoopEntry&, const DisplayFrameEntry&) { return kind; };
  context.usersFrame = [&](const DisplayFrameEntry&) { return users; };
  struct Case {
    const char* name;
    int kind;
    int loopType;
    bool users;
    POINT point;
    int loop, frame, flags;
  };
  // The action band starts at row 18. For kind 1 it ends after row 50 and for kind 3 after row 35,
  // while kind 12 reports it as far down as row 80. A no-click frame in a joined loop is not hit
  // at all, only its loop, unless the frame is the user's.
  const Case cases[] = {
      {"the gap", 0, 1, false, {310, 80}, -1, -1, 0},
      {"the panel's first pixel column", 0, 1, false, {0, 80}, 0, -1, kHitLoop},
      {"the title text", 0, 1, false, {10, 5}, 0, -1, kHitLoop | kHitTitle},
      {"the tab beside the text", 0, 1, false, {34, 5}, 0, -1, kHitLoop},
      {"a frame", 0, 1, false, {150, 80}, 0, 0, kHitLoop | kHitFrame},
      {"zoom button", 0, 1, false, {10, 25}, 0, 0, kHitLoop | kHitFrame | kHitZoom},
      {"comments below zoom", 0, 1, false, {10, 45}, 0, 0, kHitLoop | kHitFrame | kHitComments},
      {"more actions at the bottom",
       0,
       1,
       false,
       {10, 150},
       0,
       0,
       kHitLoop | kHitFrame | kHitMoreActions},
      {"the column between buttons", 0, 1, false, {10, 100}, 0, 0, kHitLoop | kHitFrame},
      {"zoom kind has no band", 0, 1, false, {150, 20}, 0, 0, kHitLoop | kHitFrame},
      {"link band is 33 high", 1, 1, false, {150, 50}, 0, 0, kHitLoop | kHitFrame | kHitActionBand},
      {"below the link band", 1, 1, false, {150, 51}, 0, 0, kHitLoop | kHitFrame},
      {"other kinds' band is 18 high",
       3,
       1,
       false,
       {150, 35},
       0,
       0,
       kHitLoop | kHitFrame | kHitActionBand},
      {"below it", 3, 1, false, {150, 36}, 0, 0, kHitLoop | kHitFrame},
      {"no-click frame in a joined loop", 12, 2, false, {150, 80}, 0, 0, kHitLoop},
      {"no-click frame of the user's",
       12,
       2,
       true,
       {150, 80},
       0,
       0,
       kHitLoop | kHitFrame | kHitActionBand},
      {"no-click frame in the user's loop",
       12,
       1,
       false,
       {150, 80},
       0,
       0,
       kHitLoop | kHitFrame | kHitActionBand},
      {"the second loop", 0, 1, false, {330, 80}, 1, 0, kHitLoop | kHitFrame},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    kind = test.kind;
    users = test.users;
    ribbon.GetLoopEntry(0)->type = test.loopType;
    RibbonHit hit = ribbon.HitTest(test.point, context);
    EXPECT_EQ(hit.loop, test.loop);
    EXPECT_EQ(hit.frame, test.frame);
    EXPECT_EQ(hit.flags, test.flags);
  }
  // Buttons not in the mask are no regions; the jazz region exists for the
  // user's own frame.
  kind = 0;
  users = true;
  context.buttonMask = kHitZoom;
  // The point that hit comments before now hits the jazz region.
  EXPECT_EQ(ribbon.HitTest(POINT{10, 45}, context).flags, kHitLoop | kHitFrame | kHitJazz);
  // The ribbon repeats for hit testing too.
  DisplayRibbon small = MakeRibbon({{100}});
  // The ribbon is 102 + 19 = 121 long, so its second copy starts at 121 and the frame in it at
  // 122.
  RibbonHit again = small.HitTest(POINT{121 + 50, 80}, context);
  EXPECT_EQ(again.loop, 0);
  EXPECT_EQ(again.frame, 0);
  EXPECT_EQ(again.area.left, 122);
}

// FrameAreasInView and HitTest have to agree, or a caller would repaint one place and react to
// clicks in another. Areas are not cut to the client: at position 300 loop 1's frame starts at 173
// - 300 = -127 and still counts, because it ends at 73. Frame 2 of loop 0 would end at -148 there,
// so its list starts with the next repeat, at 195.
TEST(DisplayRibbonTest, AFramesAreasInViewAreWhereHitTestingFindsIt) {
  // Loop 0: frames of 100, 0 and 50 (153 wide); loop 1 at 172: one of 200;
  // the ribbon is 393 long and repeats across the 1000-pixel client.
  DisplayRibbon ribbon = MakeRibbon({{100, 0, 50}, {200}});
  RibbonHitContext context;
  struct Case {
    const char* name;
    int scrollPos, loop, frame;
    std::vector<int> lefts;
  };
  const Case cases[] = {
      {"each repeat, the last one cut by the right edge", 0, 1, 0, {173, 566, 959}},
      {"after a frame of no width", 0, 0, 2, {102, 495, 888}},
      {"scrolled: one left of the view, one cut by the left edge", 300, 1, 0, {-127, 266, 659}},
      {"scrolled, wholly left of the view is not in it", 300, 0, 2, {195, 588, 981}},
      {"no width", 0, 0, 1, {}},
      {"no such frame", 0, 0, 7, {}},
      {"no such loop", 0, 2, 0, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ribbon.SetScrollPos(test.scrollPos);
    const std::vector<RECT> areas = ribbon.FrameAreasInView(test.loop, test.frame);
    std::vector<int> lefts;
    for (const RECT& area : areas) {
      lefts.push_back(area.left);
      EXPECT_EQ(area.top, kTitleHeight);
      EXPECT_EQ(area.bottom, kTitleHeight + 144);
      // A point of the area inside the view hits the same frame there.
      const POINT inside{std::clamp(static_cast<int>((area.left + area.right) / 2), 0, kWidth - 1),
                         static_cast<int>((area.top + area.bottom) / 2)};
      const RibbonHit hit = ribbon.HitTest(inside, context);
      EXPECT_EQ(hit.loop, test.loop);
      EXPECT_EQ(hit.frame, test.frame);
      EXPECT_EQ(hit.area.left, area.left);
      EXPECT_EQ(hit.area.right, area.right);
    }
    EXPECT_EQ(lefts, test.lefts);
  }
}

// A tab is the text plus 8 pixels on each side, so 56 wide for a text of 40. With the loop's right
// edge at 50, the tab gives way to the left and ends 8 pixels before it, at 42, which puts its
// left at -14. In the last case that would give -44, so the tab stops at the loop's own left edge,
// -10, and the text is cut at 12, 8 before the loop's right edge at 20.
TEST(DisplayRibbonTest, TitleTabsFollowTheLoopAcrossTheLeftEdge) {
  struct Case {
    const char* name;
    int left, width, textSize;
    int tabLeft, textRight;
  };
  const Case cases[] = {
      {"loop inside the client", 50, 300, 40, 50, 98},
      {"loop started left, tab fits: sticks to the edge", -100, 300, 40, 0, 48},
      {"too little left: ends at the loop's right", -250, 300, 40, -14, 34},
      {"never before the loop's left edge", -10, 30, 40, -10, 12},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto panel = DisplayRibbon::TitleTab(0, test.left, test.width, test.textSize);
    EXPECT_EQ(panel.tab.left, test.tabLeft);
    EXPECT_EQ(panel.tab.right - panel.tab.left, test.textSize + 16);
    EXPECT_EQ(panel.textRight, test.textRight);
  }
}

}  // namespace

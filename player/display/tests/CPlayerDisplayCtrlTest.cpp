// The display control as a window: what each click sends, the hover freeze,
// the slide, and the pixels of panels, titles, frames and placeholders.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/gdi/TextTrace.h"
#include "player/display/tests/DisplayCtrlFixture.h"
#include "ui/skin/SkinPicture.h"

namespace {

using displaytest::DisplayCtrlTest;
using displaytest::FrameItem;
using displaytest::LoopItem;

using displaytest::kBlue;
using displaytest::kGreen;
using displaytest::kGrey;
using displaytest::kRed;

// Two loops: the user's own (frames of 200, 150 and 100 pixels: zoom, a web
// link, no click) and a joined, commentable one (200 and 100: zoom, no
// click). Loop 0 spans 0..454, loop 1 starts at 473.
class DisplayCtrlRibbonTest : public DisplayCtrlTest {
 protected:
  void Fill() {
    Create();
    AddLoop(1, 1, LoopItem(CLoopItem::kOwnLoop), "Mine");
    AddFrame(0, 10, Art(kRed, 200), 200, FrameItem(""));
    AddFrame(0, 11, Art(kGreen, 150), 150, FrameItem("http://example.org/page"));
    AddFrame(0, 12, Art(kBlue, 100), 100, FrameItem("qv://NoClick"));
    AddLoop(2, 2, LoopItem(CLoopItem::kJoinedLoop, true), "Joined");
    AddFrame(1, 20, Art(kGrey, 200), 200, FrameItem(""));
    AddFrame(1, 21, Art(kBlue, 100), 100, FrameItem("qv://NoClick"));
    qvtest::Pump();
    sent.clear();
  }
};

TEST_F(DisplayCtrlRibbonTest, EachClickSendsTheCodeOfWhatLiesUnderIt) {
  Fill();
  struct Case {
    const char* name;
    POINT at;
    int loop, frame;
    int code;  // 0: no code after 114
  };
  const Case cases[] = {
      {"zoom button", {5, 25}, 0, 0, 123},
      {"add photos below zoom (own loop)", {5, 45}, 0, 0, 126},
      {"jazz below it", {5, 65}, 0, 0, 129},
      {"share below it", {5, 85}, 0, 0, 128},
      {"more actions at the bottom", {5, 145}, 0, 0, 122},
      {"column without a button", {5, 120}, 0, 0, 100},
      {"a zoom frame has no action band", {100, 30}, 0, 0, 100},
      {"a link's band is 33 high", {300, 45}, 0, 1, 103},
      {"below the band", {300, 100}, 0, 1, 100},
      {"no click in the user's own loop", {400, 100}, 0, 2, 103},
      {"comments of a commentable loop", {477, 45}, 1, 0, 124},
      {"no jazz in a joined loop", {477, 65}, 1, 0, 100},
      {"no click in a joined loop", {720, 100}, 1, 1, 0},
      {"the title band", {20, 5}, 0, -1, 0},
      {"the gap between loops", {465, 100}, -1, -1, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    sent.clear();
    platform::testinput::Click(test.at);
    qvtest::Pump();
    ASSERT_FALSE(sent.empty());
    auto press = std::find_if(sent.begin(), sent.end(), [](auto& s) { return s.code == 114; });
    ASSERT_NE(press, sent.end());
    EXPECT_EQ(press->loop, test.loop);
    EXPECT_EQ(press->frame, test.frame);
    std::vector<UINT> clicks;
    for (const auto& s : sent)
      if (s.code >= 100 && s.code <= 129 && s.code != 114 && s.code != 119 && s.code != 108 &&
          s.code != 107 && s.code != 111 && s.code != 110)
        clicks.push_back(s.code);
    if (test.code == 0) {
      EXPECT_TRUE(clicks.empty()) << clicks.front();
    } else {
      ASSERT_EQ(clicks.size(), 1u);
      EXPECT_EQ(clicks[0], UINT(test.code));
      auto click =
          std::find_if(sent.begin(), sent.end(), [&](auto& s) { return s.code == clicks[0]; });
      EXPECT_EQ(click->loop, test.loop);
      EXPECT_EQ(click->frame, test.frame);
    }
    platform::testinput::MoveTo(POINT{500, 190});
    qvtest::Pump();
  }
}

TEST_F(DisplayCtrlRibbonTest, PressAndReleaseRules) {
  Fill();
  // Released over another frame than the pressed one: nothing.
  platform::testinput::MoveTo(POINT{100, 100});
  platform::testinput::Press();
  platform::testinput::MoveTo(POINT{300, 100});
  platform::testinput::Release();
  qvtest::Pump();
  EXPECT_EQ(Count(100u), 0);
  // A vetoed press sends nothing on release.
  sent.clear();
  vetoPress = 1;
  platform::AdvanceClock(1000);  // not a double click
  platform::testinput::Click(POINT{100, 100});
  qvtest::Pump();
  EXPECT_EQ(Codes(), std::vector<UINT>{114});
  vetoPress = 0;
  // Right click on a frame, double click anywhere.
  sent.clear();
  platform::AdvanceClock(1000);
  platform::testinput::Click(POINT{300, 100}, platform::testinput::Button::kRight);
  qvtest::Pump();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().code, 102u);
  EXPECT_EQ(sent.back().frame, 1);
  sent.clear();
  platform::testinput::DoubleClick(POINT{465, 100});
  qvtest::Pump();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().code, 101u);
  EXPECT_EQ(sent.back().loop, -1);
}

TEST_F(DisplayCtrlRibbonTest, WithoutTheNotifyStyleNothingIsSentAndPressesAreIgnored) {
  ctrl->SetStyle(31 & ~kDisplayNotify);
  Fill();
  platform::testinput::Click(POINT{100, 100});
  platform::testinput::Click(POINT{5, 25});
  qvtest::Pump();
  EXPECT_TRUE(sent.empty());
}

TEST_F(DisplayCtrlRibbonTest, PanelsTitlesAndFramesArePaintedWhereTheModelPutsThem) {
  Fill();
  platform::Image shot = Shot();
  // Frames from their bitmaps, one pixel apart inside the black panel.
  EXPECT_EQ(At(shot, 100, 90), kRed);
  EXPECT_EQ(At(shot, 201, 90), RGB(0, 0, 0)) << "the pixel between two frames";
  EXPECT_EQ(At(shot, 300, 90), kGreen);
  EXPECT_EQ(At(shot, 400, 90), kBlue);
  EXPECT_EQ(At(shot, 0, 90), RGB(0, 0, 0)) << "the panel's left pixel";
  // The gap between loops shows the background.
  EXPECT_EQ(At(shot, 465, 90), RGB(51, 51, 51));
  EXPECT_EQ(At(shot, 465, 5), RGB(51, 51, 51));
  // Corner pixels of the panel.
  EXPECT_EQ(At(shot, 0, 0), RGB(47, 47, 47));
  EXPECT_EQ(At(shot, 1, 0), RGB(13, 13, 13));
  EXPECT_EQ(At(shot, 0, 1), RGB(26, 26, 26));
  EXPECT_EQ(At(shot, 453, 0), RGB(47, 47, 47));
  EXPECT_EQ(At(shot, 452, 0), RGB(13, 13, 13));
  EXPECT_EQ(At(shot, 453, 1), RGB(26, 26, 26));
  // The panel reaches the frame area + 19 (the whole control).
  EXPECT_EQ(At(shot, 100, 162), RGB(0, 0, 0));
  // The title's text lies in the title band from x 8, in the title colour's
  // hue (blue stronger than red), and nowhere past its width.
  bool titled = false;
  for (int x = 8; x < 60; ++x)
    for (int y = 2; y < 16; ++y) {
      COLORREF c = At(shot, x, y);
      if (GetBValue(c) > 60 && GetBValue(c) > GetRValue(c)) titled = true;
    }
  EXPECT_TRUE(titled);
  for (int x = 100; x < 450; ++x)
    EXPECT_EQ(At(shot, x, 9), RGB(0, 0, 0)) << x;
  // The ribbon repeats: loop 0 again after loop 1 (473 + 302 + 19 = 794).
  EXPECT_EQ(At(shot, 794 + 100, 90), kRed);
}

TEST_F(DisplayCtrlTest, PlaceholdersShowTheirPicturesAndFramesWithoutOneTheirStatus) {
  Create();
  AddLoop(1, 1);             // own: "drop photos here"
  AddLoop(2, 2);             // joined: "loading"
  AddFrame(1, 20, "", 120);  // waiting for its picture
  qvtest::Pump();
  // The placeholder takes its picture's width at once; no request goes out for it.
  DisplayFrameEntry* drop = ctrl->GetFrameEntry(0, 0);
  ASSERT_NE(drop, nullptr);
  EXPECT_TRUE(drop->hasBitmap);
  EXPECT_EQ(drop->height, 144);
  EXPECT_GT(drop->width, 0);
  for (const auto& s : sent)
    EXPECT_FALSE(s.code == 115 && s.frame == -1) << "a placeholder is never requested";
  platform::Image shot = Shot();
  Keep(shot, "display-placeholders");
  ui::SkinPicture picture = ui::LoadSkinPng(CThumbnailCache::kDropPictureResource);
  ASSERT_TRUE(ui::IsValidPicture(picture));
  platform::ImageColor expected = picture->image.GetPixelColor(40, 40);
  EXPECT_EQ(At(shot, 1 + 40, 18 + 40), RGB(expected.red, expected.green, expected.blue));
  // The joined loop's only frame now is the waiting one: its outline and
  // status text in grey.
  const int x = ctrl->GetScrollLimit() - 19 - 122 + 1;  // loop 1's frame
  EXPECT_EQ(At(shot, x, 18 + 70), RGB(102, 102, 102));
  bool text = false;
  for (int px = x + 10; px < x + 110; ++px)
    if (At(shot, px, 18 + 72) != RGB(0, 0, 0)) text = true;
  EXPECT_TRUE(text) << "Loading...";
  // Its real frame replaced the loading placeholder; removing it brings the
  // placeholder back.
  EXPECT_EQ(ctrl->GetFrameCount(1), 1);
  EXPECT_EQ(ctrl->RemoveFrame(1, 0), 1);
  DisplayFrame back;
  ASSERT_TRUE(ctrl->GetFrameAt(1, 0, &back));
  EXPECT_EQ(back.frameId, -1);
  EXPECT_STREQ(back.imagePath.GetString(), "LOADINGFRAME");
}

TEST_F(DisplayCtrlTest, EmptyControlShowsTheEmptyState) {
  Create();
  platform::Image shot = Shot();
  Keep(shot, "display-empty");
  EXPECT_EQ(At(shot, 5, 150), RGB(102, 102, 102));
  AddLoop(1, 1);
  ctrl->RemoveLoopAt(0);
  EXPECT_TRUE(ctrl->IsPaused());
  EXPECT_EQ(ctrl->GetScrollPos(), 0);
  EXPECT_EQ(At(Shot(), 5, 150), RGB(102, 102, 102));
}

TEST_F(DisplayCtrlRibbonTest, HoverDrawsTheBorderAndThePanelOfTheFrame) {
  Fill();
  platform::testinput::MoveTo(POINT{100, 60});
  qvtest::Pump();
  platform::Image shot = Shot();
  Keep(shot, "display-hover");
  // Zoomable: amber, three pixels wide around the area [1, 18, 201, 162].
  EXPECT_EQ(At(shot, 0, 80), RGB(255, 191, 0));
  EXPECT_EQ(At(shot, 1, 80), RGB(255, 191, 0));
  EXPECT_EQ(At(shot, 2, 80), RGB(255, 191, 0));
  // The band at the bottom blends amber over the photo at 190 of 255.
  COLORREF band = At(shot, 150, 155);
  auto blend = [](int over, int under) { return (over * 190 + under * 65 + 127) / 255; };
  EXPECT_NEAR(GetRValue(band), blend(255, 200), 2);
  EXPECT_NEAR(GetGValue(band), blend(191, 30), 2);
  EXPECT_NEAR(GetBValue(band), blend(0, 30), 2);
  // Above the band, right of the column, the photo is untouched.
  EXPECT_EQ(At(shot, 150, 60), kRed);
  // A web link's frame gets a light-blue border.
  platform::testinput::MoveTo(POINT{300, 100});
  platform::Image link = Shot();
  Keep(link, "display-link");
  platform::testinput::MoveTo(POINT{5, 85});
  Keep(Shot(), "display-share-button");
  platform::testinput::MoveTo(POINT{300, 100});
  EXPECT_EQ(At(link, 201, 80), RGB(107, 162, 255));
  // No border, no panel for a no-click frame of a joined loop.
  platform::testinput::MoveTo(POINT{720, 100});
  platform::Image none = Shot();
  EXPECT_EQ(At(none, 673 + 1, 80), RGB(0, 0, 0));
  EXPECT_EQ(At(none, 720, 155), kBlue);
}

TEST_F(DisplayCtrlRibbonTest, TheSlideMovesEveryTickAndAStillPointerFreezesIt) {
  Fill();
  ctrl->Resume();
  const int start = ctrl->GetScrollPos();
  for (int i = 0; i < 5; ++i) {
    platform::AdvanceClock(20);
    qvtest::Pump();
  }
  EXPECT_EQ(ctrl->GetScrollPos(), start + 5);
  // The pointer comes in and rests for 50 ms: frozen, code 119.
  platform::testinput::MoveTo(POINT{300, 100});
  qvtest::Pump();
  sent.clear();
  for (int i = 0; i < 3; ++i) {
    platform::AdvanceClock(20);
    qvtest::Pump();
  }
  EXPECT_TRUE(ctrl->IsFrozen());
  EXPECT_EQ(Count(119u), 1);
  const int frozenAt = ctrl->GetScrollPos();
  for (int i = 0; i < 10; ++i) {
    platform::AdvanceClock(20);
    qvtest::Pump();
  }
  EXPECT_EQ(ctrl->GetScrollPos(), frozenAt) << "the slide timer runs but moves nothing";
  // Leaving the control lets it move again.
  platform::testinput::MoveTo(POINT{500, 190});
  qvtest::Pump();
  EXPECT_FALSE(ctrl->IsFrozen());
  for (int i = 0; i < 4; ++i) {
    platform::AdvanceClock(20);
    qvtest::Pump();
  }
  EXPECT_EQ(ctrl->GetScrollPos(), frozenAt + 4);
  // A pointer that keeps moving never freezes it.
  for (int i = 0; i < 5; ++i) {
    platform::testinput::MoveTo(POINT{300 + i * 3, 100});
    platform::AdvanceClock(30);
    qvtest::Pump();
  }
  EXPECT_FALSE(ctrl->IsFrozen());
}

TEST_F(DisplayCtrlRibbonTest, TheRibbonWrapsAtItsLimitAndKeysStepAndPause) {
  Fill();
  const int limit = ctrl->GetScrollLimit();
  ctrl->SetScrollPos(limit);
  ctrl->Resume();
  sent.clear();
  platform::AdvanceClock(20);
  qvtest::Pump();
  EXPECT_EQ(ctrl->GetScrollPos(), 0);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(Count(111u), 1);
  // Space pauses with reason 1, again resumes.
  SetFocus(*ctrl);
  platform::testinput::Key(VK_SPACE, true);
  platform::testinput::Key(VK_SPACE, false);
  qvtest::Pump();
  EXPECT_TRUE(ctrl->IsPaused());
  EXPECT_EQ(ctrl->GetPauseReason(), 1);
  // Right steps to the next frame's left edge (the last paint's leftmost is
  // frame 0 of loop 0).
  platform::testinput::Key(VK_RIGHT, true);
  platform::testinput::Key(VK_RIGHT, false);
  qvtest::Pump();
  EXPECT_EQ(ctrl->GetScrollPos(), 202);
  platform::testinput::Key(VK_SPACE, true);
  qvtest::Pump();
  EXPECT_FALSE(ctrl->IsPaused());
}

TEST_F(DisplayCtrlRibbonTest, AGlideTakesFourStepsAndWrapsAtTheLimit) {
  Fill();
  const int limit = ctrl->GetScrollLimit();
  ctrl->SetScrollPos(0);
  sent.clear();
  ctrl->Glide(true);
  const int step = ctrl->GetScrollPos() / 4;
  EXPECT_GT(step, 0);
  EXPECT_EQ(ctrl->GetScrollPos(), 4 * step);
  EXPECT_EQ(Count(111u), 0);
  // From the limit the first step wraps to the start, then three more.
  ctrl->SetScrollPos(limit);
  sent.clear();
  ctrl->Glide(false);
  EXPECT_EQ(ctrl->GetScrollPos(), 3 * step);
  EXPECT_EQ(Count(111u), 1);
}

TEST_F(DisplayCtrlRibbonTest, BadIndexesChangeNothing) {
  Fill();
  ctrl->SetScrollPos(40);
  const int limit = ctrl->GetScrollLimit();
  DisplayFrame frame;
  EXPECT_EQ(ctrl->InsertFrame(7, 0, frame, 10, false), -1);
  EXPECT_EQ(ctrl->RemoveFrame(0, 9), 0);
  EXPECT_EQ(ctrl->RemoveFrame(-1, 0), 0);
  EXPECT_EQ(ctrl->RemoveLoopAt(5), -1);
  EXPECT_EQ(ctrl->UpdateFrame(0, 3, frame, true, true), 0);
  EXPECT_EQ(ctrl->ScrollToFrame(0, 3, 1, 0), 0);
  EXPECT_EQ(ctrl->ScrollToFrame(4, 0, 1, 0), 0);
  EXPECT_EQ(ctrl->GetFrameAt(0, -1, &frame), 0);
  EXPECT_EQ(ctrl->GetFrameCount(9), -1);
  ctrl->LoadFrameImage(0, 17, 300);
  EXPECT_EQ(ctrl->GetScrollPos(), 40);
  EXPECT_EQ(ctrl->GetScrollLimit(), limit);
  EXPECT_EQ(ctrl->GetLoopCount(), 2);
  EXPECT_EQ(ctrl->GetFrameCount(0), 3);
}

TEST_F(DisplayCtrlTest, TheHoverPanelSaysWhatAClickDoes) {
  struct Case {
    const char* name;
    const char* link;
    int flags;
    std::vector<std::string> texts;  // drawn in the panel, black
    COLORREF border;
  };
  const COLORREF amber = RGB(255, 191, 0), blue = RGB(107, 162, 255);
  const Case cases[] = {
      {"no link: zoom", "", 0, {"Click to Zoom"}, amber},
      {"a web link with its address",
       "http://example.org/x",
       0,
       {"Click to Go To", "example.org/x"},
       blue},
      {"an auction link without one", "http://www.ebay.com/itm/1", 0, {"Click to eBay"}, blue},
      {"a command", "qv://JoinLoop?5/ticket", 0, {"Click to Join Loop"}, blue},
      {"a searching frame: the border only", "", kFrameSearching, {}, blue},
  };
  Create();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ctrl->RemoveAllLoops();
    AddLoop(1, 2);
    AddFrame(0, 10, Art(kRed, 300), 300, FrameItem(test.link), test.flags);
    platform::testinput::MoveTo(POINT{500, 190});
    qvtest::Pump();
    platform::testinput::MoveTo(POINT{150, 60});
    qvtest::Pump();
    platform::gdi::StartTextTrace();
    InvalidateRect(*ctrl, nullptr, FALSE);
    platform::Image shot = Shot();
    std::vector<std::string> texts;
    for (const auto& run : platform::gdi::StopTextTrace())
      if (run.color == RGB(0, 0, 0)) texts.push_back(run.text);
    EXPECT_EQ(texts, test.texts);
    EXPECT_EQ(At(shot, 0, 80), test.border);
  }
}

}  // namespace

namespace {

TEST_F(DisplayCtrlTest, TheFiguresCountPhotosWithoutPlaceholdersAndEveryBitmapAlive) {
  Create();
  AddLoop(1, 1);  // own: only its "drop photos here" placeholder
  AddLoop(2, 2);  // joined: two photos with pictures, one waiting for its own
  AddFrame(1, 20, Art(kRed, 200), 200);
  AddFrame(1, 21, Art(kGreen, 150), 150);
  AddFrame(1, 22, "", 120);
  qvtest::Pump();
  CPlayerDisplayCtrl::StripFigures figures = ctrl->Figures();
  EXPECT_EQ(figures.frames, (std::vector<int>{0, 3}));
  int bitmaps = 0;
  uint64_t bytes = 0;
  for (int loop = 0; loop < ctrl->GetLoopCount(); ++loop) {
    for (int frame = 0; frame < ctrl->GetFrameCount(loop); ++frame) {
      const DisplayFrameEntry* entry = ctrl->GetFrameEntry(loop, frame);
      if (!entry->hasBitmap) continue;
      ++bitmaps;
      bytes += static_cast<uint64_t>(entry->width) * entry->height * 4;
    }
  }
  EXPECT_GE(bitmaps, 3) << "the placeholder's and the two pictures'";
  EXPECT_EQ(figures.liveBitmaps, bitmaps);
  EXPECT_EQ(figures.liveBitmapBytes, bytes);

  // A released picture no longer counts.
  ctrl->Release(*ctrl->GetFrameEntry(1, 0));
  figures = ctrl->Figures();
  EXPECT_EQ(figures.liveBitmaps, bitmaps - 1);
  EXPECT_LT(figures.liveBitmapBytes, bytes);
  EXPECT_EQ(figures.frames, (std::vector<int>{0, 3}));
}

}  // namespace

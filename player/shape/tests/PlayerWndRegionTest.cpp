// The main window's outline: the closed and open pieces, the pixels of the
// region made from them, and a kept region stretched to a new size against
// one built for that size from scratch.
#include <gtest/gtest.h>

#include <vector>

#include "player/shape/PlayerWndRegion.h"

// Named, so that a unity build of the tests keeps these helpers apart.
namespace player_wnd_region_test {

using Kind = RegionPiece::Kind;
// The tray as the window starts with it: 120 high, 20 in, 867 wide in all.
constexpr TrayOutline kTray{120, 20, 867};
// Bottom of the player part when it starts at 0. The expected pieces end one past the rectangle
// they are made from, so 209 becomes 210 below, just as a width of 867 becomes 868.
constexpr int kTrayTop = 209;

// Five numbers per piece, 1 for a rounded one and 0 for a plain one, then its edges. One vector
// comparison thus checks kind, order and coordinates together, and a failure prints readable
// numbers.
std::vector<LONG> Flatten(const std::vector<RegionPiece>& pieces) {
  std::vector<LONG> out;
  for (const RegionPiece& p : pieces)
    out.insert(out.end(), {p.kind == Kind::kRounded ? 1 : 0, p.rect.left, p.rect.top, p.rect.right,
                           p.rect.bottom});
  return out;
}

// Deletes the region at the end of the scope, also when an ASSERT leaves the test early. Copying
// is barred because two owners would delete the same handle twice; a null handle is accepted and
// left alone.
struct OwnedRegion {
  explicit OwnedRegion(HRGN h) : region(h) {}
  ~OwnedRegion() {
    if (region) ::DeleteObject(region);
  }
  OwnedRegion(const OwnedRegion&) = delete;
  OwnedRegion& operator=(const OwnedRegion&) = delete;
  HRGN region;
};

TEST(PlayerWndRegionTest, PiecesAreTheWindowTheTabAndTheirJoins) {
  EXPECT_EQ((std::vector<LONG>{1, 0, 0, 868, 210}),
            Flatten(ClosedRegionPieces(RECT{0, 0, 867, kTrayTop})));
  // Only the size counts: 1230 - 30 = 1200 gives 1201, and the height of 209 gives 210.
  EXPECT_EQ((std::vector<LONG>{1, 0, 0, 1201, 210}),
            Flatten(ClosedRegionPieces(RECT{30, 40, 1230, 40 + kTrayTop})))
      << "from the origin whatever the rectangle's place";
  // The tab follows from the tray {120, 20, 867}: left 20, right 867 - 20 = 847, bottom 209 + 120
  // - 1 = 328. Its top at 205 lies four rows inside the window, so the two overlap. Each join is
  // one row high and the upper one is wider, which gives the flare.
  EXPECT_EQ((std::vector<LONG>{1, 0,  0,   901, 210,  // the window
                               1, 20, 205, 847, 328,  // the tray tab
                               0, 18, 209, 848, 210,  // the joins
                               0, 19, 210, 847, 211}),
            Flatten(OpenRegionPieces(RECT{0, 0, 900, kTrayTop}, kTray)));
  // The tab keeps the tray's width on a wide window and on another tray.
  EXPECT_EQ((std::vector<LONG>{1, 0,  0,   1601, 210, 1, 12, 205, 788, 298,
                               0, 10, 209, 789,  210, 0, 11, 210, 788, 211}),
            Flatten(OpenRegionPieces(RECT{0, 0, 1600, kTrayTop}, TrayOutline{90, 12, 800})));
}

TEST(PlayerWndRegionTest, OpenRegionHasRoundCornersAndAFlaredTab) {
  OwnedRegion open(MakeRegionFromPieces(OpenRegionPieces(RECT{0, 0, 900, kTrayTop}, kTray)));
  ASSERT_NE(nullptr, open.region);
  struct Case {
    int x, y;
    bool inside;
  };
  // A rounded piece fills one pixel less at its right and bottom than a plain rectangle with the
  // same edges. The window piece ending at 901, 210 has its last pixels at 899 and 208, while the
  // join from 18 to 848 does fill 847. The points sit in pairs on both sides of such edges, so a
  // shift by one pixel fails.
  for (const Case& c :
       {Case{0, 0, false},     Case{1, 0, true},      Case{0, 1, true},      // top left corner
        Case{899, 0, false},   Case{898, 0, true},    Case{899, 100, true},  // top right
        Case{900, 100, false}, Case{0, 208, false},   Case{899, 208, false},
        Case{898, 208, true},  Case{5, 209, false},                          // window bottom
        Case{17, 209, false},  Case{18, 209, true},   Case{847, 209, true},  // first join
        Case{848, 209, false}, Case{18, 210, false},  Case{19, 210, true},   // second join
        Case{846, 210, true},  Case{847, 210, false}, Case{19, 211, false},  // the tab
        Case{20, 211, true},   Case{845, 211, true},  Case{846, 211, false},
        Case{20, 326, false},  Case{21, 326, true},   Case{845, 326, false},
        Case{400, 326, true},  Case{400, 327, false}, Case{870, 250, false}}) {
    SCOPED_TRACE(testing::Message() << "at " << c.x << ", " << c.y);
    EXPECT_EQ(c.inside, ::PtInRegion(open.region, c.x, c.y) != FALSE);
  }
}

TEST(PlayerWndRegionTest, PlannedStretchKeepsTheTabAndTheCaption) {
  RegionStretch stretch{};
  // The client height is 329 here. With the tray open its 120 are taken off first, which leaves
  // 209 and so no change in height.
  ASSERT_TRUE(PlanRegionStretch(RECT{0, 0, 900, kTrayTop}, RECT{0, 0, 1000, kTrayTop + 120}, true,
                                kTray, &stretch));
  // 848 is where the wider join ends, so the tab and its joins lie wholly left of the pivot and
  // keep their place when the width changes.
  EXPECT_EQ(848, stretch.pivot.x);
  EXPECT_EQ(50, stretch.pivot.y);
  EXPECT_EQ(100, stretch.delta.x);
  EXPECT_EQ(0, stretch.delta.y) << "the tray's height is not a size change";
  EXPECT_EQ(kTrayTop, stretch.regionRect.bottom);
  EXPECT_EQ(1000, stretch.regionRect.right);

  // With the tray closed the whole client height belongs to the player: 216 - 209 = 7. A narrower
  // window gives a negative step, 880 - 900 = -20.
  ASSERT_TRUE(PlanRegionStretch(RECT{0, 0, 900, kTrayTop}, RECT{0, 0, 880, kTrayTop + 7}, false,
                                kTray, &stretch));
  EXPECT_EQ(-20, stretch.delta.x);
  EXPECT_EQ(7, stretch.delta.y);
  EXPECT_EQ(kTrayTop + 7, stretch.regionRect.bottom);

  // A client without width, as a window may report while it is not laid out, yields no plan.
  EXPECT_FALSE(PlanRegionStretch(RECT{0, 0, 900, kTrayTop}, RECT{0, 0, 0, kTrayTop}, false, kTray,
                                 &stretch));
}

TEST(PlayerWndRegionTest, StretchedRegionEqualsOneBuiltForTheNewSize) {
  struct Case {
    bool open;
    std::vector<int> widths;  // built for the first, then sized to each next
    int height;               // of the player part at the last width
  };
  // The cases grow, shrink, go through several widths and change the height alone, with the tray
  // open or closed.
  for (const Case& c :
       {Case{true, {900, 1000}, kTrayTop}, Case{true, {1400, 867}, kTrayTop},
        Case{true, {900, 1300, 950, 2000}, kTrayTop}, Case{false, {867, 1100}, kTrayTop},
        Case{false, {1100, 900, 870}, kTrayTop}, Case{false, {900, 900}, kTrayTop + 30}}) {
    SCOPED_TRACE(testing::Message() << (c.open ? "open" : "closed") << " from " << c.widths[0]
                                    << " to " << c.widths.back());
    // The kept region and the fresh one come from the same builder, so a difference at the end can
    // come only from the stretching.
    auto piecesFor = [&](const RECT& r) {
      return c.open ? OpenRegionPieces(r, kTray) : ClosedRegionPieces(r);
    };
    RECT regionRect{0, 0, c.widths[0], kTrayTop};
    OwnedRegion built(MakeRegionFromPieces(piecesFor(regionRect)));
    std::vector<char> kept = CopyRegionData(built.region);
    ASSERT_FALSE(kept.empty());
    HRGN last = nullptr;
    // Both the kept bytes and regionRect move on with each step. For 900, 1300, 950, 2000 the
    // steps are +400, -350 and +1050; had the bytes stayed at 900, the last step would end at 1950
    // and the comparison would fail.
    for (size_t i = 1; i < c.widths.size(); ++i) {
      const int height = i + 1 == c.widths.size() ? c.height : kTrayTop;
      RECT client{0, 0, c.widths[i], height + (c.open ? kTray.height : 0)};
      RegionStretch stretch{};
      ASSERT_TRUE(PlanRegionStretch(regionRect, client, c.open, kTray, &stretch));
      // Each step returns a region of its own. The earlier ones are deleted here, and the last
      // goes to an OwnedRegion after the loop.
      if (last) ::DeleteObject(last);
      last = StretchKeptRegion(&kept, stretch);
      ASSERT_NE(nullptr, last);
      regionRect = stretch.regionRect;
    }
    OwnedRegion stretched(last);
    OwnedRegion fresh(MakeRegionFromPieces(piecesFor(RECT{0, 0, c.widths.back(), c.height})));
    EXPECT_TRUE(::EqualRgn(stretched.region, fresh.region));
  }
}

// An empty buffer, a null buffer and a null region are all answered with an empty result, so a
// caller can test the result instead of its input.
TEST(PlayerWndRegionTest, NothingKeptGivesNoRegion) {
  RegionStretch stretch{POINT{848, 50}, POINT{10, 0}, RECT{0, 0, 910, kTrayTop}};
  std::vector<char> none;
  EXPECT_EQ(nullptr, StretchKeptRegion(&none, stretch));
  EXPECT_EQ(nullptr, StretchKeptRegion(nullptr, stretch));
  EXPECT_TRUE(CopyRegionData(nullptr).empty());
}

}  // namespace player_wnd_region_test

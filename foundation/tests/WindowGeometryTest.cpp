/*
 * Checks how windows are centred, how regions are cut from bitmaps and how region data is
 * stretched. The centring tests place windows on two simulated monitors and compare screen
 * rectangles. The region tests build small bitmaps or regions and read the result back as a list
 * of rectangles, so both shape and order are compared. Regions and bitmaps made along the way
 * belong to the test, which deletes them.
 */
#include "foundation/WindowGeometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/GdiRegion.h"
#include "platform/window/Geometry.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Input.h"
#include "platform/window/Messages.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// The monitors meet at x 1280. The first loses 40 pixels at the bottom and the second 40 at the
// right, so using the wrong monitor, or the full screen in place of the work area, changes the
// expected numbers.
constexpr RECT kPrimary{0, 0, 1280, 1024};
constexpr RECT kPrimaryWork{0, 0, 1280, 984};
constexpr RECT kSecond{1280, 0, 2560, 1024};
constexpr RECT kSecondWork{1280, 0, 2520, 1024};  // a panel on its right

// Holds the same four LONGs in the same order as RECT. Rects copies raw region data straight into
// it, so another field or another order would break that copy.
struct Box {
  LONG left, top, right, bottom;
  bool operator==(const Box&) const = default;
};
Box Rect(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  return Box{r.left, r.top, r.right, r.bottom};
}
std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "{" << b.left << "," << b.top << "," << b.right << "," << b.bottom << "}";
}

std::vector<Box> Rects(HRGN region) {
  // The first call, with no buffer, only returns the number of bytes needed; the second fills the
  // buffer.
  DWORD size = GetRegionData(region, 0, nullptr);
  std::vector<char> bytes(size);
  auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
  GetRegionData(region, size, data);
  std::vector<Box> rects(data->rdh.nCount);
  std::memcpy(rects.data(), data->Buffer, rects.size() * sizeof(RECT));
  return rects;
}

// A 32-bit bitmap of one colour with some pixels of another.
HBITMAP MakeBitmap(int width, int height, COLORREF fill, const std::vector<POINT>& keyed,
                   COLORREF key) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  // A COLORREF keeps red in its lowest byte, while a 32-bit pixel keeps blue there, so the two
  // have to be swapped. RGB(200, 100, 50) becomes 0xFFC86432.
  auto argb = [](COLORREF c) {
    return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  };
  for (auto& p : pixels) p = argb(fill);
  // Pixels lie row by row from the top: the point (3, 2) in a bitmap 8 wide is index 2 * 8 + 3 =
  // 19.
  for (POINT p : keyed) pixels[static_cast<size_t>(p.y) * width + p.x] = argb(key);
  return CreateBitmap(width, height, 1, 32, pixels.data());
}

class WindowGeometryTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    platform::headless::SetScreens({{kPrimary, kPrimaryWork, true}, {kSecond, kSecondWork, false}});
  }
  qvtest::MessageLog log;
};

TEST_F(WindowGeometryTest, CentresTopLevelsWithinOneMonitorsWorkArea) {
  struct Case {
    const char* what;
    RECT owner;
    RECT dialog;
    Box expected;
  };
  // The window is centred first and then pushed back inside. For the second monitor's right edge
  // the owner's centre is x 2400, so a dialog 400 wide would span 2200 to 2600 and moves left to
  // end at 2520. A dialog taller than the work area keeps its top at 0 and runs past the bottom,
  // so its upper part stays reachable.
  const Case cases[] = {
      {"centred on the owner", {400, 300, 800, 700}, {0, 0, 200, 100}, {500, 450, 700, 550}},
      {"odd sizes round toward zero", {400, 300, 801, 701}, {0, 0, 201, 101}, {500, 450, 701, 551}},
      // An owner near the second monitor's right edge: flush with that
      // monitor's work area, not pushed onto the first or under the panel.
      {"second monitor, right edge", {2300, 400, 2500, 600}, {1300, 10, 1700, 310},
       {2120, 350, 2520, 650}},
      {"second monitor, left edge", {1200, 400, 1400, 600}, {1300, 10, 1700, 310},
       {1280, 350, 1680, 650}},
      {"bottom edge", {100, 900, 300, 1000}, {0, 0, 100, 200}, {150, 784, 250, 984}},
      {"taller than the work area", {100, 100, 300, 300}, {0, 0, 100, 1200}, {150, 0, 250, 1200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND owner = qvtest::MakeWindow(&log, c.owner, WS_POPUP | WS_VISIBLE);
    HWND dialog = qvtest::MakeWindow(&log, c.dialog, WS_POPUP, 0, owner);
    CenterWindowOnMonitor(dialog);
    EXPECT_EQ(Rect(dialog), c.expected);
    // The dialog goes first, because destroying an owner also destroys the windows it owns and
    // would leave a dead handle here.
    DestroyWindow(dialog);
    DestroyWindow(owner);
  }
}

TEST_F(WindowGeometryTest, HiddenOrMissingCentresMeanTheWorkArea) {
  // The hidden owner lies on the second monitor and the dialog on the first. The result shows that
  // the dialog's own monitor counts: (1280 - 200) / 2 = 540 and (984 - 100) / 2 = 442.
  HWND hidden_owner = qvtest::MakeWindow(&log, RECT{1300, 100, 1500, 300}, WS_POPUP);
  HWND dialog = qvtest::MakeWindow(&log, RECT{10, 10, 210, 110}, WS_POPUP, 0, hidden_owner);
  CenterWindowOnMonitor(dialog);
  EXPECT_EQ(Rect(dialog), (Box{540, 442, 740, 542}));  // the primary's work area

  HWND alone = qvtest::MakeWindow(&log, RECT{1500, 900, 1600, 1000}, WS_POPUP);
  CenterWindowOnMonitor(alone);
  EXPECT_EQ(Rect(alone), (Box{1850, 462, 1950, 562}));  // the second's work area
}

TEST_F(WindowGeometryTest, ChildrenCentreWithinTheirParent) {
  HWND parent = qvtest::MakeWindow(&log, RECT{100, 100, 500, 400}, WS_POPUP | WS_VISIBLE);
  HWND panel = qvtest::MakeWindow(&log, RECT{360, 0, 400, 100}, WS_CHILD | WS_VISIBLE, 0, parent);
  HWND child = qvtest::MakeWindow(&log, RECT{0, 0, 60, 40}, WS_CHILD | WS_VISIBLE, 0, parent);
  CenterWindowOnMonitor(child);
  RECT r;
  GetWindowRect(child, &r);
  // Child positions are relative to the parent, while GetWindowRect gives screen positions. The
  // count of 2 converts both corners of the rectangle.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ((Box{r.left, r.top, r.right, r.bottom}), (Box{170, 130, 230, 170}));

  // On a sibling near the parent's right edge: kept inside the parent.
  CenterWindowOnMonitor(child, panel);
  // The panel's centre is (380, 50), so the 60 wide child would span 350 to 410. The parent is 400
  // wide, which moves it left to 340.
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ((Box{r.left, r.top, r.right, r.bottom}), (Box{340, 30, 400, 70}));
}

TEST_F(WindowGeometryTest, RegionFromBitmapLeavesOutTheKeyColour) {
  const COLORREF fill = RGB(10, 20, 30);
  const COLORREF key = RGB(255, 0, 255);
  HBITMAP one = MakeBitmap(8, 8, fill, {{3, 2}}, key);
  HRGN region = CreateRegionFromBitmap(one, 255, 0, 255);
  ASSERT_NE(region, nullptr);
  // Rows that are alike merge into one rectangle. Only row 2 is split, around the missing pixel at
  // x 3.
  EXPECT_EQ(Rects(region),
            (std::vector<Box>{{0, 0, 8, 2}, {0, 2, 3, 3}, {4, 2, 8, 3}, {0, 3, 8, 8}}));
  DeleteObject(region);

  // 13 wide: only the first 12 columns count; a near-key colour stays in.
  HBITMAP wide = MakeBitmap(13, 2, fill, {{0, 0}, {11, 1}}, key);
  region = CreateRegionFromBitmap(wide, 255, 0, 255);
  ASSERT_NE(region, nullptr);
  // The key pixel at column 0 makes the first row start at 1, and the one at column 11 ends the
  // second row there. Column 12 has the fill colour but is dropped.
  EXPECT_EQ(Rects(region), (std::vector<Box>{{1, 0, 12, 1}, {0, 1, 11, 2}}));
  DeleteObject(region);
  // Red is off by one, so no pixel matches the key and the whole 12 by 2 area stays.
  region = CreateRegionFromBitmap(wide, 254, 0, 255);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(Rects(region), (std::vector<Box>{{0, 0, 12, 2}}));
  DeleteObject(region);

  // All key colour: an empty region, not a failure.
  HBITMAP all = MakeBitmap(4, 1, key, {}, key);
  region = CreateRegionFromBitmap(all, 255, 0, 255);
  ASSERT_NE(region, nullptr);
  RECT box;
  EXPECT_EQ(GetRgnBox(region, &box), NULLREGION);
  DeleteObject(region);
  for (HBITMAP b : {one, wide, all}) DeleteObject(b);
}

TEST_F(WindowGeometryTest, BitmapsThatCannotMakeARegionFailClearly) {
  // Widths are cut down to a multiple of 4, as with 13 and 12 above, so a width of 3 leaves no
  // columns at all.
  HBITMAP narrow = MakeBitmap(3, 5, 0, {}, 0);
  HBITMAP huge = CreateBitmap(2052, 2048, 1, 32, nullptr);
  for (HBITMAP bitmap : {narrow, huge, static_cast<HBITMAP>(nullptr)}) {
    // Markers that show the size is not written when the call fails.
    int width = -1, height = -1;
    EXPECT_EQ(GetBitmapBits24(bitmap, &width, &height), nullptr);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(CreateRegionFromBitmap(bitmap, 0, 0, 0), nullptr);
  }
  DeleteObject(narrow);
  if (huge) DeleteObject(huge);
}

TEST_F(WindowGeometryTest, Bits24AreTopDownBlueGreenRed) {
  HBITMAP bitmap = MakeBitmap(5, 2, RGB(1, 2, 3), {{1, 0}}, RGB(200, 100, 50));
  int width = 0, height = 0;
  std::unique_ptr<BYTE[]> bits = GetBitmapBits24(bitmap, &width, &height);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 2);
  // Four columns of 3 bytes make 12, with no padding. The odd pixel sits in row 0, so finding it
  // at the front shows that the top row comes first.
  const std::vector<BYTE> first_row(bits.get(), bits.get() + 12);
  EXPECT_EQ(first_row, (std::vector<BYTE>{3, 2, 1, 50, 100, 200, 3, 2, 1, 3, 2, 1}));
  DeleteObject(bitmap);
}

TEST_F(WindowGeometryTest, StretchMovesEdgesBeyondThePivot) {
  HRGN shape = CreateRectRgn(0, 0, 10, 10);
  HRGN notch = CreateRectRgn(20, 0, 30, 5);
  CombineRgn(shape, shape, notch, RGN_OR);
  DWORD size = GetRegionData(shape, 0, nullptr);
  std::vector<char> bytes(size);
  auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
  GetRegionData(shape, size, data);

  HRGN target = nullptr;
  // Edges greater than the pivot move by the given amount and the others stay. With the pivot at
  // (15, 3), x 10 stays while 20 and 30 become 120 and 130; y 0 stays while 5 and 10 become 55 and
  // 60. A null target is replaced by a new region, which the caller has to delete.
  StretchRegionData(data, &target, POINT{15, 3}, POINT{100, 50});
  ASSERT_NE(target, nullptr);
  // The notch moved right; the band edge at 5 (beyond y 3) moved down.
  EXPECT_EQ(Rects(target),
            (std::vector<Box>{{0, 0, 10, 55}, {120, 0, 130, 55}, {0, 55, 10, 60}}));

  // A second stretch is ORed into the region already there.
  HRGN extra = CreateRectRgn(0, 200, 4, 204);
  size = GetRegionData(extra, 0, nullptr);
  std::vector<char> more(size);
  GetRegionData(extra, size, reinterpret_cast<RGNDATA*>(more.data()));
  StretchRegionData(reinterpret_cast<RGNDATA*>(more.data()), &target, POINT{0, 0}, POINT{0, 0});
  EXPECT_TRUE(PtInRegion(target, 125, 54));
  EXPECT_TRUE(PtInRegion(target, 2, 202));

  // Absent data, or data without rectangles, changes nothing.
  HRGN before = target;
  StretchRegionData(nullptr, &target, POINT{0, 0}, POINT{1, 1});
  RGNDATA empty{};
  StretchRegionData(&empty, &target, POINT{0, 0}, POINT{1, 1});
  EXPECT_EQ(target, before);
  for (HRGN r : {shape, notch, extra, target}) DeleteObject(r);
}

TEST_F(WindowGeometryTest, TooManyRectanglesAreStretchedButNotMadeARegion) {
  std::vector<char> bytes(sizeof(RGNDATAHEADER) + kMaxStretchRects * sizeof(RECT));
  auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
  data->rdh = RGNDATAHEADER{};
  // The count equals the limit, so reaching the limit is already too many.
  data->rdh.nCount = kMaxStretchRects;
  for (DWORD i = 0; i < kMaxStretchRects; ++i) {
    RECT r{0, static_cast<LONG>(i), 10, static_cast<LONG>(i) + 1};
    std::memcpy(data->Buffer + i * sizeof(RECT), &r, sizeof r);
  }
  HRGN target = nullptr;
  // Only right edges lie beyond x 5, so 10 becomes 17 and the left edge stays at 0. The vertical
  // amount is 0.
  StretchRegionData(data, &target, POINT{5, 5000}, POINT{7, 0});
  EXPECT_EQ(target, nullptr);
  RECT first;
  std::memcpy(&first, data->Buffer, sizeof first);
  // The rectangles are changed in place, so stretching the same data twice would add up.
  EXPECT_EQ(first.right, 17);  // the data itself was still changed
}

TEST_F(WindowGeometryTest, HandCursorIsTheSystemOne) {
  EXPECT_NE(LoadHandCursor(), nullptr);
  // This is the system's shared cursor, so callers must not destroy it.
  EXPECT_EQ(LoadHandCursor(), LoadCursor(nullptr, IDC_HAND));
}

}  // namespace

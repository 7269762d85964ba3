// Image sets: pictures appended from PNG resources by id, drawn and measured
// by index, shared with whoever copies a pointer.
#include <gtest/gtest.h>

#include <memory>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageDraw.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/skin/SkinImageSet.h"
#include "ui/tests/SkinStrips.h"

namespace {

constexpr COLORREF kRed = RGB(220, 10, 10);
constexpr COLORREF kBlue = RGB(10, 10, 220);
constexpr COLORREF kGround = RGB(40, 40, 40);

// A memory bitmap of one colour to draw into.
class Canvas {
 public:
  // Fills the whole bitmap with the ground colour, so a pixel that still has it was not drawn on.
  Canvas(int width, int height) {
    dc_ = ::CreateCompatibleDC(nullptr);
    bitmap_ = ::CreateCompatibleBitmap(dc_, width, height);
    // The bitmap selected before is kept so that the destructor can put it back; GDI does not
    // delete a bitmap that is still selected into a DC.
    old_ = ::SelectObject(dc_, bitmap_);
    RECT all{0, 0, width, height};
    HBRUSH brush = ::CreateSolidBrush(kGround);
    ::FillRect(dc_, &all, brush);
    ::DeleteObject(brush);
  }
  ~Canvas() {
    ::SelectObject(dc_, old_);
    ::DeleteObject(bitmap_);
    ::DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  COLORREF At(int x, int y) const { return ::GetPixel(dc_, x, y); }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

class SkinImageSetTest : public qvtest::WindowTest {};

TEST_F(SkinImageSetTest, AddsPicturesInOrderAndSkipsOnesThatCannotLoad) {
  UINT red = uitest::RegisterStrip({kRed}, 12, 8);
  // The last argument leaves a clear border of 2 pixels, so blue covers only x 2 to 17 and y 2 to
  // 3 of the 20 x 6 picture.
  UINT blue = uitest::RegisterStrip({kBlue}, 20, 6, 2);
  // This id does have a resource, but its one byte is no PNG, so decoding fails rather than the
  // lookup.
  UINT broken = uitest::RegisterPng({'x'});
  ui::CSkinImageSet set;
  // AddPng returns the new count, or -1 on failure. A failed picture takes no index, so blue
  // becomes number 1 directly after red.
  EXPECT_EQ(1, set.AddPng(red));
  EXPECT_EQ(-1, set.AddPng(uitest::UnusedPngId()));
  EXPECT_EQ(-1, set.AddPng(broken));
  EXPECT_EQ(2, set.AddPng(blue));
  EXPECT_EQ(2, set.GetCount());

  struct Case {
    int index;
    SIZE size;
  };
  // The indexes on either side of the valid 0 and 1 measure as 0 x 0.
  for (const Case& c : {Case{-1, {0, 0}}, Case{0, {12, 8}}, Case{1, {20, 6}}, Case{2, {0, 0}}}) {
    SCOPED_TRACE(c.index);
    SIZE size = set.GetImageSize(c.index);
    EXPECT_EQ(c.size.cx, size.cx);
    EXPECT_EQ(c.size.cy, size.cy);
  }
}

TEST_F(SkinImageSetTest, DrawsByIndexWithAlphaAndRefusesIndexesOutsideTheList) {
  ui::CSkinImageSet set;
  set.AddPng(uitest::RegisterStrip({kRed}, 12, 8));
  set.AddPng(uitest::RegisterStrip({kBlue}, 20, 6, 2));
  Canvas canvas(60, 40);
  EXPECT_EQ(1, set.Draw(canvas.dc(), 0, 5, 5));
  EXPECT_EQ(1, set.Draw(canvas.dc(), 1, 30, 10));
  EXPECT_EQ(kRed, canvas.At(5, 5));
  // The last pixel of red: 5 + 12 - 1 across and 5 + 8 - 1 down.
  EXPECT_EQ(kRed, canvas.At(16, 12));
  EXPECT_EQ(kGround, canvas.At(17, 5)) << "drawn at its own size";
  // Pixel (3, 2) of the blue picture, just inside its clear border.
  EXPECT_EQ(kBlue, canvas.At(33, 12));
  EXPECT_EQ(kGround, canvas.At(30, 10)) << "the clear border leaves what was beneath";

  for (int index : {-1, 2}) {
    SCOPED_TRACE(index);
    // A fresh canvas is needed, since red already covers (5, 5) on the first one.
    Canvas untouched(60, 40);
    EXPECT_EQ(0, set.Draw(untouched.dc(), index, 0, 0));
    EXPECT_EQ(kGround, untouched.At(5, 5));
  }
}

TEST_F(SkinImageSetTest, PicturesLiveAsLongAsAnyPointer) {
  // Declared outside the block, so it still holds the picture after the set has been destroyed.
  ui::SkinPicture kept;
  {
    ui::CSkinImageSet set;
    set.AddPng(uitest::RegisterStrip({kRed}, 12, 8));
    kept = set.GetImage(0);
    EXPECT_EQ(nullptr, set.GetImage(1));
  }
  ASSERT_TRUE(kept);
  EXPECT_EQ(12u, kept->GetWidth());
  ui::CSkinImageSet other;
  EXPECT_EQ(1, other.AddImage(kept));
  EXPECT_EQ(-1, other.AddImage(nullptr));
  // The same pointer comes back: the second set shares the picture instead of copying it.
  EXPECT_EQ(kept, other.GetImage(0));
}

}  // namespace

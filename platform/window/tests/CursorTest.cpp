// ShowCursor's display counter per thread, and CopyIcon.
#include <gtest/gtest.h>

#include <cairo.h>

#include <thread>

#include "platform/Win32Errors.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/Window.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// Covers two independent cursor rules: the display count belongs to the calling thread, and
// CopyIcon duplicates a created icon but returns a stock cursor unchanged. The icon test paints a
// small green image, wraps it as an icon, and destroys the first handle before it reads anything
// through the copy.
class CursorTest : public qvtest::WindowTest {};

TEST_F(CursorTest, TheDisplayCounterIsPerThread) {
  DWORD self = GetCurrentThreadId();
  int base = platform::CursorDisplayCount(self);
  EXPECT_EQ(ShowCursor(FALSE), base - 1);
  EXPECT_EQ(ShowCursor(FALSE), base - 2);
  EXPECT_EQ(platform::CursorDisplayCount(self), base - 2);
  // A new thread counts from 0, so its first ShowCursor(TRUE) gives 1, while the count of self,
  // looked up by id, stays at base - 2.
  std::thread([&] {
    EXPECT_EQ(ShowCursor(TRUE), 1);
    EXPECT_EQ(platform::CursorDisplayCount(self), base - 2);
  }).join();
  // Two TRUE calls undo the two FALSE calls and leave the counter at base.
  EXPECT_EQ(ShowCursor(TRUE), base - 1);
  EXPECT_EQ(ShowCursor(TRUE), base);
}

TEST_F(CursorTest, CopyIconIsANewHandleOfTheSameImage) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 1, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  HICON icon = platform::gdi::IconFromSurface(surface, POINT{1, 2}, true);
  cairo_surface_destroy(surface);

  HICON copy = CopyIcon(icon);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, icon);
  EXPECT_TRUE(DestroyIcon(icon));
  // The copy lives on with the image and hotspot.
  ICONINFO info;
  ASSERT_TRUE(GetIconInfo(copy, &info));
  EXPECT_EQ(info.xHotspot, 1u);
  EXPECT_EQ(info.yHotspot, 2u);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
  HGDIOBJ old = SelectObject(dc, bitmap);
  DrawIcon(dc, 0, 0, copy);
  EXPECT_EQ(GetPixel(dc, 2, 2), RGB(0, 255, 0));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  // GetIconInfo hands the caller bitmaps of its own, so they are deleted here separately from the
  // icon.
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  EXPECT_TRUE(DestroyIcon(copy));

  HCURSOR hand = LoadCursor(nullptr, IDC_HAND);
  EXPECT_EQ(CopyIcon(hand), hand);
  SetLastError(0);
  EXPECT_EQ(CopyIcon(icon), nullptr);  // destroyed
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace

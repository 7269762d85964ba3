/*
 * Checks image lists by drawing their images into small bitmaps in memory and reading single
 * pixels back. MakeBitmap builds the source pictures from pixel words, and Canvas supplies a grey
 * surface, so a pixel that is still grey was not drawn. The tests cover cutting strips into
 * images, transparency by alpha, mask bitmap and mask colour, the draw styles, sizes and icons,
 * calls on destroyed lists, and loading from a file. Lists, bitmaps and icons are plain handles
 * that each test frees itself, while a Canvas frees its own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/controls/ImageList.h"
#include "platform/gdi/Gdi.h"
#include "platform/imaging/Image.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// A top-down 32-bit DIB section filled from raw BGRA words.
HBITMAP MakeBitmap(int width, int height, const std::vector<uint32_t>& pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biWidth = width;
  // A negative height makes the top row come first, so pixels[0] is the top left corner.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // The pixel memory belongs to the bitmap and goes away with it. Rows of 32-bit pixels have no
  // padding, so one running index covers the picture, provided pixels holds no more than width *
  // height words.
  auto* out = static_cast<uint32_t*>(bits);
  for (size_t i = 0; i < pixels.size(); ++i)
    out[i] = pixels[i];
  return bitmap;
}

// A memory DC over a bitmap filled with one colour, to draw images into.
class Canvas {
 public:
  Canvas(int width, int height, COLORREF fill)
      : dc_(CreateCompatibleDC(nullptr)),
        bitmap_(MakeBitmap(width, height, std::vector<uint32_t>(width * height, 0))) {
    // Keeps the bitmap that was selected before, because the destructor has to put it back.
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, width, height};
    HBRUSH brush = CreateSolidBrush(fill);
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
  }
  ~Canvas() {
    // A bitmap still selected into a DC cannot be deleted, so the old one goes back first and the
    // deletions follow.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  HDC dc() const { return dc_; }
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

// Pixel words hold alpha, red, green and blue from the top byte down. A COLORREF has red in its
// lowest byte instead, which is why the checks use RGB() and not these constants.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kMagenta = 0xFFFF00FFu;
constexpr COLORREF kGrey = RGB(128, 128, 128);

class ImageListTest : public qvtest::WindowTest {};

TEST_F(ImageListTest, ABitmapIsCutIntoImagesOfTheListWidth) {
  HIMAGELIST list = ImageList_Create(2, 1, ILC_COLOR32, 4, 4);
  ASSERT_NE(list, nullptr);
  // Six pixels at a list width of 2 make three images: all red, all blue, and red beside blue.
  HBITMAP strip = MakeBitmap(6, 1, {kRed, kRed, kBlue, kBlue, kRed, kBlue});
  EXPECT_EQ(ImageList_Add(list, strip, nullptr), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 3);
  EXPECT_EQ(ImageList_Add(list, strip, nullptr), 3) << "the index of the first new image";
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
  EXPECT_EQ(cx, 2);
  EXPECT_EQ(cy, 1);

  Canvas canvas(4, 1, kGrey);
  // Image 1 is two pixels wide and drawn at x = 1, so it covers 1 and 2 and leaves 0 and 3 grey.
  ASSERT_TRUE(ImageList_Draw(list, 1, canvas.dc(), 1, 0, ILD_NORMAL));
  EXPECT_EQ(canvas.At(0, 0), kGrey);
  EXPECT_EQ(canvas.At(1, 0), RGB(0, 0, 255));
  EXPECT_EQ(canvas.At(2, 0), RGB(0, 0, 255));
  EXPECT_EQ(canvas.At(3, 0), kGrey) << "nothing drawn outside the image";

  // Removing shifts the later images down; -1 removes all.
  EXPECT_TRUE(ImageList_Remove(list, 0));
  // Index 0 now draws blue, which was image 1 before the removal.
  ASSERT_TRUE(ImageList_Draw(list, 0, canvas.dc(), 0, 0, ILD_NORMAL));
  EXPECT_EQ(canvas.At(0, 0), RGB(0, 0, 255));
  EXPECT_FALSE(ImageList_Remove(list, 9));
  EXPECT_TRUE(ImageList_Remove(list, -1));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  // The list is empty but still valid, so drawing fails because of the index and not the handle.
  EXPECT_FALSE(ImageList_Draw(list, 0, canvas.dc(), 0, 0, ILD_NORMAL));
  DeleteObject(strip);
  EXPECT_TRUE(ImageList_Destroy(list));
}

TEST_F(ImageListTest, MasksAndAlphaDecideWhatShowsThrough) {
  // One image of two pixels drawn on grey. left and right are the colours expected afterwards, and
  // grey means that the pixel let the background through.
  struct Case {
    const char* name;
    UINT flags;
    std::vector<uint32_t> pixels;
    // Chooses how the image is added: without a mask, with a mask bitmap, or with a colour to be
    // treated as transparent.
    enum { kNoMask, kMaskBitmap, kMaskColour } mask;
    COLORREF left, right;
  };
  // Alpha counts only if some pixel has any. In the first row red has full alpha, so the zero word
  // beside it is transparent; in the second row both alphas are zero, and the image is taken as
  // opaque.
  const std::vector<Case> cases = {
      {"opaque 32-bit keeps its alpha",
       ILC_COLOR32,
       {kRed, 0x00000000u},
       Case::kNoMask,
       RGB(255, 0, 0),
       kGrey},
      {"all-zero alpha counts as opaque",
       ILC_COLOR32,
       {0x00FF0000u, 0x000000FFu},
       Case::kNoMask,
       RGB(255, 0, 0),
       RGB(0, 0, 255)},
      {"24-bit lists ignore alpha",
       ILC_COLOR24,
       {kRed, 0x000000FFu},
       Case::kNoMask,
       RGB(255, 0, 0),
       RGB(0, 0, 255)},
      {"a white mask pixel is transparent",
       ILC_COLOR24 | ILC_MASK,
       {kRed, kBlue},
       Case::kMaskBitmap,
       RGB(255, 0, 0),
       kGrey},
      {"the mask colour is transparent",
       ILC_COLOR24 | ILC_MASK,
       {kMagenta, kBlue},
       Case::kMaskColour,
       kGrey,
       RGB(0, 0, 255)},
      {"without ILC_MASK the mask is ignored",
       ILC_COLOR24,
       {kMagenta, kBlue},
       Case::kMaskColour,
       RGB(255, 0, 255),
       RGB(0, 0, 255)},
  };
  for (const Case& c : cases) {
    HIMAGELIST list = ImageList_Create(2, 1, c.flags, 1, 1);
    HBITMAP image = MakeBitmap(2, 1, c.pixels);
    // Black on the left keeps that pixel, and white on the right makes it transparent.
    HBITMAP mask = MakeBitmap(2, 1, {0xFF000000u, 0xFFFFFFFFu});
    int index = -1;
    switch (c.mask) {
      case Case::kNoMask:
        index = ImageList_Add(list, image, nullptr);
        break;
      case Case::kMaskBitmap:
        index = ImageList_Add(list, image, mask);
        break;
      case Case::kMaskColour:
        index = ImageList_AddMasked(list, image, RGB(255, 0, 255));
        break;
    }
    ASSERT_EQ(index, 0) << c.name;
    Canvas canvas(2, 1, kGrey);
    // ILD_TRANSPARENT leaves out any background fill, so only mask and alpha decide the result.
    ImageList_Draw(list, 0, canvas.dc(), 0, 0, ILD_TRANSPARENT);
    EXPECT_EQ(canvas.At(0, 0), c.left) << c.name;
    EXPECT_EQ(canvas.At(1, 0), c.right) << c.name;
    ImageList_Destroy(list);
    DeleteObject(image);
    DeleteObject(mask);
  }
}

TEST_F(ImageListTest, DrawStylesTintFillAndShowTheMask) {
  HIMAGELIST list = ImageList_Create(2, 1, ILC_COLOR24 | ILC_MASK, 1, 1);
  // A white pixel that is drawn and a magenta one that the mask colour makes transparent, so each
  // style shows its effect on both kinds.
  HBITMAP image = MakeBitmap(2, 1, {0xFFFFFFFFu, kMagenta});
  ASSERT_EQ(ImageList_AddMasked(list, image, RGB(255, 0, 255)), 0);
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  {
    // Selected: half way between white and the highlight colour; the
    // transparent pixel stays untouched.
    Canvas canvas(2, 1, kGrey);
    ImageList_Draw(list, 0, canvas.dc(), 0, 0, ILD_SELECTED);
    const COLORREF tinted = canvas.At(0, 0);
    // The tolerance of 2 allows for rounding in the blend. With a highlight part of 0, for
    // example, the middle is 127.
    EXPECT_NEAR(GetRValue(tinted), (255 + GetRValue(highlight)) / 2, 2);
    EXPECT_NEAR(GetBValue(tinted), (255 + GetBValue(highlight)) / 2, 2);
    EXPECT_EQ(canvas.At(1, 0), kGrey);
  }
  {
    // A background colour fills behind ILD_NORMAL but not ILD_TRANSPARENT.
    EXPECT_EQ(ImageList_SetBkColor(list, RGB(0, 255, 0)), CLR_NONE);
    // The setter returned CLR_NONE, the state before the call, so the list had no background
    // colour until now.
    Canvas canvas(2, 1, kGrey);
    ImageList_Draw(list, 0, canvas.dc(), 0, 0, ILD_NORMAL);
    EXPECT_EQ(canvas.At(1, 0), RGB(0, 255, 0));
    Canvas plain(2, 1, kGrey);
    ImageList_Draw(list, 0, plain.dc(), 0, 0, ILD_TRANSPARENT);
    EXPECT_EQ(plain.At(1, 0), kGrey);
  }
  {
    // Draws the mask itself: black where the image is opaque and white where it is transparent,
    // the same sense as in a mask passed to ImageList_Add.
    Canvas canvas(2, 1, kGrey);
    ImageList_Draw(list, 0, canvas.dc(), 0, 0, ILD_MASK);
    EXPECT_EQ(canvas.At(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(canvas.At(1, 0), RGB(255, 255, 255));
  }
  ImageList_Destroy(list);
  DeleteObject(image);
}

TEST_F(ImageListTest, SizesIconsAndStaleHandles) {
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
  // Twice the list's width, so one call adds two images.
  HBITMAP image = MakeBitmap(32, 16, std::vector<uint32_t>(32 * 16, kRed));
  EXPECT_EQ(ImageList_Add(list, image, nullptr), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);

  // An icon round trip keeps the pixels and scales to the list's size.
  HICON icon = ImageList_GetIcon(list, 1, ILD_NORMAL);
  ASSERT_NE(icon, nullptr);
  HIMAGELIST big = ImageList_Create(32, 32, ILC_COLOR32, 1, 1);
  EXPECT_EQ(ImageList_AddIcon(big, icon), 0);
  Canvas canvas(32, 32, kGrey);
  ImageList_Draw(big, 0, canvas.dc(), 0, 0, ILD_NORMAL);
  // The icon is 16 pixels wide and the new list 32, so red in the far corner shows that it was
  // stretched and not merely copied into the top left.
  EXPECT_EQ(canvas.At(31, 31), RGB(255, 0, 0));
  EXPECT_EQ(ImageList_ReplaceIcon(big, 5, icon), -1) << "no image 5 to replace";
  // The icon handle belongs to the caller, separately from both lists.
  DestroyIcon(icon);

  // A new size drops the images, as the row-height lists rely on.
  EXPECT_TRUE(ImageList_SetIconSize(list, 36, 36));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  // A zero width is refused here, just as ImageList_Create refuses it below.
  EXPECT_FALSE(ImageList_SetIconSize(list, 0, 36));
  EXPECT_TRUE(ImageList_SetImageCount(list, 3));
  EXPECT_EQ(ImageList_GetImageCount(list), 3);
  // A refused count must leave the list as it was, so the count of 3 is checked again after the
  // error code.
  EXPECT_FALSE(ImageList_SetImageCount(list, 0xFFFFFFFFu)) << "refused, not allocated";
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(ImageList_GetImageCount(list), 3);

  EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR32, 1, 1), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // A destroyed list fails every call instead of reaching freed memory.
  EXPECT_TRUE(ImageList_Destroy(list));
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Each function reports the dead handle in its own way: -1 for an index, 0 for a count, FALSE
  // for the rest.
  EXPECT_EQ(ImageList_Add(list, image, nullptr), -1);
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  int cx = 0, cy = 0;
  EXPECT_FALSE(ImageList_GetIconSize(list, &cx, &cy));
  ImageList_Destroy(big);
  DeleteObject(image);
}

TEST_F(ImageListTest, LoadImageCutsABitmapFileIntoImages) {
  // Two 44-pixel images side by side: green, then the mask colour.
  platform::Image picture;
  ASSERT_TRUE(picture.Create(88, 10, 24));
  for (uint32_t y = 0; y < 10; ++y) {
    uint8_t* row = picture.GetRow(y);
    for (uint32_t x = 0; x < 88; ++x) {
      const bool green = x < 44;
      // Three bytes per pixel. Green and magenta have equal red and blue parts, so the order of
      // those two bytes does not matter here.
      row[3 * x + 0] = green ? 0 : 255;
      row[3 * x + 1] = green ? 255 : 0;
      row[3 * x + 2] = green ? 0 : 255;
    }
  }
  // The folder has to exist before the picture can be saved into it.
  std::filesystem::create_directories(world.Temp());
  const std::string path = (world.Temp() / "strip.bmp").string();
  ASSERT_TRUE(picture.Save(path, platform::kImageBmp));

  // Only the width of an image is given. The count follows from the file, 88 / 44 = 2, and the
  // height is taken from the bitmap.
  HIMAGELIST list = ImageList_LoadImage(nullptr, path.c_str(), 44, 1, RGB(255, 0, 255),
                                        IMAGE_BITMAP, LR_LOADFROMFILE);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  int cx = 0, cy = 0;
  ImageList_GetIconSize(list, &cx, &cy);
  EXPECT_EQ(cx, 44);
  EXPECT_EQ(cy, 10) << "as tall as the bitmap";
  Canvas canvas(44, 10, kGrey);
  ImageList_Draw(list, 0, canvas.dc(), 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(canvas.At(20, 5), RGB(0, 255, 0));
  // Drawn over the first image on purpose: the second is all mask colour, so the green below must
  // stay.
  ImageList_Draw(list, 1, canvas.dc(), 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(canvas.At(20, 5), RGB(0, 255, 0)) << "the mask colour is transparent";
  ImageList_Destroy(list);

  EXPECT_EQ(ImageList_LoadImage(nullptr, (world.Temp() / "missing.bmp").string().c_str(), 44, 1,
                                CLR_NONE, IMAGE_BITMAP, LR_LOADFROMFILE),
            nullptr);
  // The file exists and loaded as a bitmap above, so here it is the icon type that is refused.
  EXPECT_EQ(
      ImageList_LoadImage(nullptr, path.c_str(), 44, 1, CLR_NONE, IMAGE_ICON, LR_LOADFROMFILE),
      nullptr);
}

}  // namespace

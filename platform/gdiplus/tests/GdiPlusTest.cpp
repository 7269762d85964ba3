/*
 * Each test draws or converts something through the GDI+ layer, then checks it by reading back
 * single pixels, measured sizes or status codes. The drawing tests use canvases of at most 100 by
 * 40 pixels, so the expected edges can be worked out by hand. Files made for the load and save
 * test live under the root of a PrivateWorld object. The last test goes through a device context
 * instead of a Bitmap and reads the result from the canvas.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/gdi/tests/GdiTestSupport.h"
#include "platform/gdiplus/GdiPlus.h"
#include "platform/imaging/Image.h"
#include "testsupport/PrivateWorld.h"

using namespace Gdiplus;

namespace {

// Returns the pixel as 0xAARRGGBB. A failed read is recorded with EXPECT, so the calling test
// carries on to its other checks.
ARGB At(Bitmap& bitmap, int x, int y) {
  Color c;
  EXPECT_EQ(bitmap.GetPixel(x, y, &c), Ok);
  return c.GetValue();
}

TEST(GdiPlusTest, StartupCountsAndEncodersAreListed) {
  GdiplusStartupInput input;
  uintptr_t token = 0;
  ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
  // The count covers the whole process, so this holds only while no other startup is still open. A
  // test that leaves its token open would break it.
  EXPECT_EQ(GdiplusStartupCount(), 1);
  UINT count = 0, size = 0;
  ASSERT_EQ(GetImageEncodersSize(&count, &size), Ok);
  // `size` is the byte size of the whole list, not the number of entries. The codecs pointer
  // points into this block, so the block has to outlive the loop below.
  std::vector<char> block(size);
  auto* codecs = reinterpret_cast<ImageCodecInfo*>(block.data());
  ASSERT_EQ(GetImageEncoders(count, size, codecs), Ok);
  bool jpeg = false;
  for (UINT i = 0; i < count; ++i)
    jpeg |= std::string(codecs[i].MimeType) == "image/jpeg" && codecs[i].Clsid == kJpegEncoder;
  EXPECT_TRUE(jpeg);
  GdiplusShutdown(token);
  EXPECT_EQ(GdiplusStartupCount(), 0);
}

TEST(GdiPlusTest, TransformsComposeInTheRequestedOrder) {
  Bitmap bitmap(40, 40);
  Graphics g(&bitmap);
  SolidBrush red(Color(255, 255, 0, 0));
  // Prepend: scale first, then translate (the translation is scaled too).
  g.TranslateTransform(10, 0);
  g.ScaleTransform(2, 2);
  // A point x maps to 2x + 10, so 0..5 becomes 10..20 across and 0..10 down. Pixel (19, 9) is the
  // last one inside.
  g.FillRectangle(&red, 0.0f, 0.0f, 5.0f, 5.0f);
  EXPECT_EQ(At(bitmap, 10, 0), 0xFFFF0000u);
  EXPECT_EQ(At(bitmap, 19, 9), 0xFFFF0000u);
  EXPECT_EQ(At(bitmap, 20, 10), 0u);
  // Append: the translation happens after the scale.
  g.ResetTransform();
  g.ScaleTransform(2, 2);
  g.TranslateTransform(1, 30, MatrixOrderAppend);
  SolidBrush blue(Color(255, 0, 0, 255));
  const GraphicsState state = g.Save();
  // Here x maps to 2x + 1 and y to 2y + 30, so the square covers 1..5 by 30..34. Pixel (4, 33) is
  // its last corner and column 5 stays empty.
  g.FillRectangle(&blue, 0.0f, 0.0f, 2.0f, 2.0f);
  EXPECT_EQ(At(bitmap, 1, 30), 0xFF0000FFu);
  EXPECT_EQ(At(bitmap, 4, 33), 0xFF0000FFu);
  EXPECT_EQ(At(bitmap, 5, 30), 0u);
  g.ResetTransform();
  ASSERT_EQ(g.Restore(state), Ok);
  // A saved state can be restored once; the first Restore used it up.
  EXPECT_EQ(g.Restore(state), InvalidParameter);
}

TEST(GdiPlusTest, ImagesDrawWithTheirAlphaScaled) {
  Bitmap source(4, 4);
  {
    Graphics g(&source);
    g.Clear(Color(255, 0, 0, 200));
  }
  Bitmap target(8, 8);
  Graphics g(&target);
  g.Clear(Color(255, 255, 255, 255));
  ImageAttributes half;
  ColorMatrix matrix;
  // The alpha-to-alpha entry halves the opacity. Over white, red becomes 255 / 2 = 127.5 and blue
  // (200 + 255) / 2 = 227.5, hence 128 and 228 with a tolerance of one.
  matrix.m[3][3] = 0.5f;
  half.SetColorMatrix(&matrix);
  ASSERT_EQ(g.DrawImage(&source, Rect(0, 0, 4, 4), 0, 0, 4, 4, UnitPixel, &half), Ok);
  const ARGB p = At(target, 1, 1);
  EXPECT_NEAR(int((p >> 16) & 0xFF), 128, 1);
  EXPECT_NEAR(int(p & 0xFF), 228, 1);
  EXPECT_EQ(At(target, 5, 5), 0xFFFFFFFFu);
  g.SetInterpolationMode(InterpolationModeHighQualityBicubic);
  // Drawn at its own size and without attributes, the picture must keep its exact colour even in
  // bicubic mode: 200 is 0xC8.
  ASSERT_EQ(g.DrawImage(&source, 4, 4, 4, 4), Ok);
  EXPECT_EQ(At(target, 6, 6), 0xFF0000C8u);
}

TEST(GdiPlusTest, BitmapsLoadAndSaveThroughTheImagingKit) {
  qvtest::PrivateWorld world;
  const std::string png = (world.Root() / "in.png").string();
  platform::Image image;
  ASSERT_TRUE(image.Create(6, 3, 32));
  image.Fill(platform::ImageColor::Rgb(10, 200, 30));
  ASSERT_TRUE(image.Save(png, platform::kImagePng));
  std::unique_ptr<Bitmap> loaded(Bitmap::FromFile(png.c_str()));
  ASSERT_EQ(loaded->GetLastStatus(), Ok);
  EXPECT_EQ(loaded->GetWidth(), 6u);
  EXPECT_EQ(At(*loaded, 2, 2), 0xFF0AC81Eu);

  ULONG quality = 30;
  EncoderParameters params;
  params.Count = 1;
  params.Parameter[0].Guid = EncoderQuality;
  params.Parameter[0].NumberOfValues = 1;
  params.Parameter[0].Type = EncoderParameterValueTypeLong;
  // The parameter holds a pointer to `quality`, which must therefore stay alive until Save
  // returns.
  params.Parameter[0].Value = &quality;
  const std::string jpeg = (world.Root() / "out.jpg").string();
  ASSERT_EQ(loaded->Save(jpeg.c_str(), &kJpegEncoder, &params), Ok);
  platform::Image back;
  ASSERT_TRUE(back.Load(jpeg));
  // JPEG is lossy, so the type and height are compared here and not the pixels.
  EXPECT_EQ(back.GetType(), platform::kImageJpeg);
  EXPECT_EQ(back.GetHeight(), 3u);

  // A truncated file and a missing one fail cleanly.
  const std::string cut = (world.Root() / "cut.png").string();
  {
    std::ifstream in(png, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The temporary stream closes at the end of this statement, so the half file is complete on
    // disk before FromFile opens it.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  std::unique_ptr<Bitmap> broken(Bitmap::FromFile(cut.c_str()));
  EXPECT_EQ(broken->GetLastStatus(), UnknownImageFormat);
  std::unique_ptr<Bitmap> missing(Bitmap::FromFile((world.Root() / "none.png").c_str()));
  EXPECT_EQ(missing->GetLastStatus(), FileNotFound);
  // This asks for 2^40 pixels. The constructor has no return value, so the refusal shows in the
  // status.
  Bitmap tooBig(1 << 20, 1 << 20);
  EXPECT_EQ(tooBig.GetLastStatus(), InvalidParameter);
}

TEST(GdiPlusTest, FamiliesStringsAndPaths) {
  EXPECT_TRUE(FontFamily("Arial").IsAvailable());
  EXPECT_TRUE(FontFamily("DejaVu Sans").IsAvailable());
  EXPECT_FALSE(FontFamily("No Such Face").IsAvailable());
  Font font("Courier New", 10, FontStyleRegular, UnitPixel);
  ASSERT_TRUE(font.IsAvailable());
  Font points("Arial", 9, FontStyleBold, UnitPoint);
  // At 96 dots per inch, 9 points are 9 * 96 / 72 = 12 pixels.
  EXPECT_FLOAT_EQ(points.PixelSize(), 12);

  Bitmap bitmap(100, 40);
  Graphics g(&bitmap);
  RectF bounds;
  ASSERT_EQ(g.MeasureString("abcde", -1, &font, PointF(0, 0), &bounds), Ok);
  // The font has a fixed pitch: five characters of 6 pixels each.
  EXPECT_FLOAT_EQ(bounds.Width, 30);
  StringFormat centred;
  centred.SetAlignment(StringAlignmentCenter);
  centred.SetLineAlignment(StringAlignmentCenter);
  SolidBrush black(Color(255, 0, 0, 0));
  g.SetTextRenderingHint(TextRenderingHintSingleBitPerPixel);
  ASSERT_EQ(g.DrawString("ab", -1, &font, RectF(0, 0, 100, 40), &centred, &black), Ok);
  // The limits start crossed over, so the first inked pixel sets both. If nothing is drawn, the
  // count check fails.
  int inked = 0, minX = 100, maxX = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x)
      if (At(bitmap, x, y) >> 24) {
        ++inked;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
  EXPECT_GT(inked, 10);
  EXPECT_GE(minX, 44);  // "ab" is 12 px wide, centred on 50
  EXPECT_LE(maxX, 56);

  FontFamily family("Arial");
  GraphicsPath path;
  ASSERT_EQ(path.AddString("I", -1, &family, FontStyleBold, 30, PointF(0, 0), nullptr), Ok);
  Bitmap outline(40, 40);
  Graphics og(&outline);
  ASSERT_EQ(og.FillPath(&black, &path), Ok);
  int filled = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      filled += (At(outline, x, y) >> 24) == 255;
  EXPECT_GT(filled, 60);  // a bold stem about 5 x 20 pixels
}

TEST(GdiPlusTest, GraphicsOnADcSharesItsClipAndOrigin) {
  gditest::MemoryCanvas canvas(20, 20);
  // The clip is set while the origin is still (0, 0), so it covers device pixels 0..9. Moving the
  // origin first would shift it to 2..11 and let (10, 10) be painted. The fill starts at (2, 2),
  // which leaves (1, 1) white.
  IntersectClipRect(canvas.dc(), 0, 0, 10, 10);
  SetViewportOrgEx(canvas.dc(), 2, 2, nullptr);
  Graphics g(canvas.dc());
  SolidBrush green(Color(255, 0, 255, 0));
  ASSERT_EQ(g.FillRectangle(&green, 0.0f, 0.0f, 20.0f, 20.0f), Ok);
  EXPECT_EQ(canvas.At(2, 2), RGB(0, 255, 0));
  EXPECT_EQ(canvas.At(1, 1), RGB(255, 255, 255));
  EXPECT_EQ(canvas.At(10, 10), RGB(255, 255, 255));
}

}  // namespace

/*
 * Exercises Image from outside: pictures are generated, encoded to bytes or files, decoded again
 * and compared pixel by pixel with what went in. Damaged or oversized input is made by patching
 * encoder output at known header offsets or cutting it short, and must leave the Image invalid.
 * The loading tests depend on call order, since an earlier Load or RememberAsLoaded of a path may
 * decide what a later Load returns; picture widths reveal whether a copy or a fresh decode was
 * used. The rest checks resampling, turning, cropping and saving against values worked out by
 * hand.
 */
#include "platform/imaging/Image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/imaging/tests/TestImages.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;
using platform::Image;
using platform::ImageColor;

// Supplies world, whose Temp() folder takes the files the tests write. The saving test lists that
// folder and expects nothing but its own output there.
class ImageTest : public qvtest::PrivateWorldTest {};

// The top byte is widened first because a uint8_t promotes to signed int, where 0x80 << 24 would
// not fit. There is no range check, so callers assert the buffer's size beforehand.
uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t Le16At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Largest channel difference over every pixel.
int MaxDifference(const Image& a, const Image& b) {
  // Walks the size of a alone: b must be at least as large, and any part of b beyond that goes
  // uncompared. Tests that care about the size check it separately.
  int worst = 0;
  for (uint32_t y = 0; y < a.GetHeight(); ++y)
    for (uint32_t x = 0; x < a.GetWidth(); ++x)
      worst = std::max(worst, qvtest::ColorDistance(a.GetPixelColor(x, y), b.GetPixelColor(x, y)));
  return worst;
}

TEST_F(ImageTest, EveryFormatRoundTripsItsDepths) {
  Image photo = qvtest::MakePhoto(37, 23);
  Image grey = qvtest::MakeGrey(37, 23);
  Image palette = qvtest::MakePalette(37, 23);
  Image alpha = photo;
  alpha.ConvertTo32();
  // Sets the alpha byte of the first pixel in each row and leaves the others alone. The last row
  // gets 22 * 10 = 220, which still fits a byte.
  for (uint32_t y = 0; y < 23; ++y)
    alpha.GetRow(y)[3] = static_cast<uint8_t>(y * 10);

  // The tolerance is the largest channel error allowed for a pixel: JPEG is lossy and needs some,
  // while the other formats must give back these pictures exactly.
  struct Case {
    const char* name;
    const Image* source;
    int format;
    int decodedBpp;
    int tolerance;
  };
  const Case cases[] = {
      {"jpeg photo", &photo, platform::kImageJpeg, 24, 40},
      {"jpeg grey", &grey, platform::kImageJpeg, 8, 12},
      {"png photo", &photo, platform::kImagePng, 24, 0},
      {"png grey", &grey, platform::kImagePng, 8, 0},
      {"png palette", &palette, platform::kImagePng, 8, 0},
      {"png alpha", &alpha, platform::kImagePng, 32, 0},
      {"gif palette", &palette, platform::kImageGif, 8, 0},
      {"gif grey", &grey, platform::kImageGif, 8, 0},
      {"bmp photo", &photo, platform::kImageBmp, 24, 0},
      {"bmp palette", &palette, platform::kImageBmp, 8, 0},
      {"bmp alpha", &alpha, platform::kImageBmp, 32, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = qvtest::EncodeOrFail(*c.source, c.format, 95);
    Image decoded;
    // No format is hinted, so the type checked next has to come from the bytes themselves.
    ASSERT_TRUE(decoded.Decode(bytes, platform::kImageUnknown)) << decoded.GetLastError();
    EXPECT_EQ(decoded.GetType(), c.format);
    EXPECT_EQ(decoded.GetWidth(), 37u);
    EXPECT_EQ(decoded.GetHeight(), 23u);
    EXPECT_EQ(decoded.GetBpp(), c.decodedBpp);
    EXPECT_LE(MaxDifference(*c.source, decoded), c.tolerance);
    // Row 7 was given alpha 7 * 10 = 70; this shows that alpha survives and is not reset to
    // opaque.
    if (c.decodedBpp == 32) {
      EXPECT_EQ(decoded.GetPixelColor(0, 7).alpha, 70);
    }
  }
}

// GIF holds at most 256 colours per palette, so a 24-bit photo has to be reduced and comes back as
// 8-bit with some error.
TEST_F(ImageTest, GifOfAPhotoKeepsItsColoursClose) {
  Image photo = qvtest::MakePhoto(40, 30);
  Image decoded;
  ASSERT_TRUE(decoded.Decode(qvtest::EncodeOrFail(photo, platform::kImageGif)));
  EXPECT_EQ(decoded.GetBpp(), 8);
  EXPECT_LE(MaxDifference(photo, decoded), 48);
}

TEST_F(ImageTest, WrongFormatHintFallsBackToTheContent) {
  fs::path file = qvtest::WriteImageFile(world.Temp() / "really-a.jpg", qvtest::MakePalette(8, 8),
                                         platform::kImagePng);
  Image image;
  // The name and the hint both say JPEG, yet the load succeeds and the type reported is the real
  // one.
  ASSERT_TRUE(image.Load(file.string(), platform::kImageJpeg));
  EXPECT_EQ(image.GetType(), platform::kImagePng);

  qvtest::WriteFile(world.Temp() / "text.png", "just some words, no picture at all");
  // The object still holds the picture from the load above, so this also shows that a failed load
  // drops the old picture.
  EXPECT_FALSE(image.Load((world.Temp() / "text.png").string(), platform::kImagePng));
  EXPECT_FALSE(image.IsValid());
  EXPECT_FALSE(image.GetLastError().empty());
  EXPECT_FALSE(image.Load((world.Temp() / "missing.png").string()));
}

TEST_F(ImageTest, DamagedFilesOfEveryFormatAreErrors) {
  Image photo = qvtest::MakePhoto(64, 48);
  const int formats[] = {platform::kImageJpeg, platform::kImagePng, platform::kImageGif,
                         platform::kImageBmp};
  for (int format : formats) {
    std::vector<uint8_t> good = qvtest::EncodeOrFail(photo, format);
    // Keeps the cut lengths below within the data; with fewer than 40 bytes, size() - 40 would
    // wrap round to a huge number. The last cut removes more than a PNG's 12-byte end chunk, so
    // real content is lost as well.
    ASSERT_GT(good.size(), 100u);
    // Cut at the header, inside the header, and inside the pixel data.
    for (size_t keep : {size_t{2}, size_t{20}, good.size() / 2, good.size() - 40}) {
      SCOPED_TRACE("format " + std::to_string(format) + " cut at " + std::to_string(keep));
      std::vector<uint8_t> cut(good.begin(), good.begin() + keep);
      Image image;
      EXPECT_FALSE(image.Decode(cut, format));
      EXPECT_FALSE(image.IsValid());
    }
  }
}

TEST_F(ImageTest, CorruptedPixelDataIsAnError) {
  Image photo = qvtest::MakePhoto(64, 48);
  // A marker in the middle of the JPEG scan data.
  std::vector<uint8_t> jpeg = qvtest::EncodeOrFail(photo, platform::kImageJpeg);
  std::vector<uint8_t> badJpeg = jpeg;
  // FF D9 is the end-of-image marker, so the scan stops with much of the picture still due.
  badJpeg[badJpeg.size() / 2] = 0xFF;
  badJpeg[badJpeg.size() / 2 + 1] = 0xD9;
  // A flipped byte in a PNG chunk fails its CRC.
  std::vector<uint8_t> png = qvtest::EncodeOrFail(photo, platform::kImagePng);
  // XOR with a non-zero value changes the byte whatever it was, which a fixed value could not
  // guarantee.
  png[png.size() / 2] ^= 0x55;
  // A GIF whose image data block is garbage.
  std::vector<uint8_t> gif = qvtest::EncodeOrFail(photo, platform::kImageGif);
  for (size_t i = gif.size() / 2; i < gif.size() / 2 + 40; ++i)
    gif[i] = 0xFF;
  // A BMP claiming 1 bit per pixel with 70000 palette entries and a huge width.
  std::vector<uint8_t> bmp = qvtest::EncodeOrFail(photo, platform::kImageBmp);
  // Offset 18 holds the width, low byte first: FF FF FF 7F reads as 2147483647, the largest
  // positive 32-bit value.
  bmp[18] = 0xFF, bmp[19] = 0xFF, bmp[20] = 0xFF, bmp[21] = 0x7F;

  const std::pair<const char*, std::vector<uint8_t>*> cases[] = {
      {"jpeg", &badJpeg}, {"png", &png}, {"gif", &gif}, {"bmp", &bmp}};
  for (auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    Image image;
    // Decoded without a hint. The damage leaves the leading signatures intact, so the format can
    // still be recognised.
    EXPECT_FALSE(image.Decode(*bytes));
    EXPECT_FALSE(image.IsValid());
  }
}

TEST_F(ImageTest, HeadersClaimingHugePicturesAreRefusedBeforeDecoding) {
  Image small;
  ASSERT_TRUE(small.Create(4, 4, 24));
  // A valid PNG header (CRC recomputed) that claims 60000 x 60000 pixels.
  std::vector<uint8_t> png = qvtest::EncodeOrFail(small, platform::kImagePng);
  // Width and height sit at offsets 16 and 20 of a PNG, high byte first: 00 00 EA 60 is 60000.
  for (size_t at : {size_t{16}, size_t{20}}) {
    png[at] = 0, png[at + 1] = 0, png[at + 2] = 0xEA, png[at + 3] = 0x60;
  }
  // The header chunk's CRC covers its 4-byte type at offset 12 and 13 data bytes, 17 in all, and
  // is stored at offset 29, high byte first. Left stale, it would make the header fail as corrupt
  // before the size limit is reached.
  const uLong crc = crc32(0, png.data() + 12, 17);
  for (int i = 0; i < 4; ++i)
    png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  Image image;
  EXPECT_FALSE(image.Decode(png));
  // The message is checked because a plain failure could also come from the missing pixel data.
  EXPECT_NE(image.GetLastError().find("too large"), std::string::npos) << image.GetLastError();

  std::vector<uint8_t> bmp = qvtest::EncodeOrFail(small, platform::kImageBmp);
  // BMP fields are low byte first, so 60 EA is 60000. The upper two bytes of each field are
  // already zero from the 4 x 4 original.
  bmp[18] = 0x60, bmp[19] = 0xEA, bmp[22] = 0x60, bmp[23] = 0xEA;
  EXPECT_FALSE(image.Decode(bmp));
  EXPECT_NE(image.GetLastError().find("too large"), std::string::npos) << image.GetLastError();
}

TEST_F(ImageTest, LargeJpegDecodesAtTheSmallestScaleThatStillCovers) {
  std::vector<uint8_t> jpeg =
      qvtest::EncodeOrFail(qvtest::MakePhoto(1600, 1200), platform::kImageJpeg);
  // A fit value of 0 leaves that side free. With both given, the picture is meant to fit inside
  // the box, so 1024 x 1024 asks for 1024 x 768 of this 4:3 photo.
  struct Case {
    uint32_t fitWidth, fitHeight, width, height;
  };
  // Scales are eighths of 1600 x 1200. For the 1024 box 5/8 gives 1000 x 750, just too small, so
  // 6/8 is taken.
  const Case cases[] = {
      {0, 0, 1600, 1200},       // no hint: full size
      {200, 200, 200, 150},     // 1/8 covers 200 x 150
      {0, 144, 200, 150},       // 1/8 is 150 high >= 144
      {1024, 1024, 1200, 900},  // 6/8 is the first to cover 1024 x 768
      {0, 160, 400, 300},       // 1/8 is too small, 2/8 covers
      {560, 420, 800, 600},     // 3/8 would cover, but 4/8 decodes faster
  };
  for (const Case& c : cases) {
    Image image;
    ASSERT_TRUE(image.Decode(jpeg, platform::kImageJpeg, {c.fitWidth, c.fitHeight}));
    EXPECT_EQ(image.GetWidth(), c.width) << c.fitWidth << "x" << c.fitHeight;
    EXPECT_EQ(image.GetHeight(), c.height);
    // The source size stays that of the file whatever scale was decoded.
    EXPECT_EQ(image.GetSourceWidth(), 1600u);
    EXPECT_EQ(image.GetSourceHeight(), 1200u);
  }
}

TEST_F(ImageTest, RepeatedLoadsOfAFileSeeEveryChange) {
  const fs::path file = world.Temp() / "photo.jpg";
  qvtest::WriteImageFile(file, qvtest::MakePhoto(640, 480, 1), platform::kImageJpeg);
  Image small;
  // 1/8 of 480 is 60, below the 100 asked for, so 2/8 is used. Loading the small version first
  // gives the next load a chance to reuse it wrongly.
  ASSERT_TRUE(small.Load(file.string(), platform::kImageJpeg, {0, 100}));
  EXPECT_EQ(small.GetHeight(), 120u);  // 2/8 scale
  // A full-size load is not served from the smaller picture.
  Image full = qvtest::LoadOrFail(file);
  EXPECT_EQ(full.GetWidth(), 640u);
  Image again = qvtest::LoadOrFail(file);
  // Whether or not the second load is served from memory, it must give the same pixels.
  EXPECT_EQ(MaxDifference(full, again), 0);

  // Rewritten with another picture of the same byte size, and the old
  // modification time put back: still seen as new.
  const fs::path bitmap = world.Temp() / "photo.bmp";
  qvtest::WriteImageFile(bitmap, qvtest::MakePhoto(64, 48, 1), platform::kImageBmp);
  // This load comes before the rewrite so that any remembered copy of the old picture exists and
  // could go stale.
  EXPECT_EQ(qvtest::LoadOrFail(bitmap).GetPixelColor(5, 5),
            qvtest::MakePhoto(64, 48, 1).GetPixelColor(5, 5));
  struct stat st {};
  ASSERT_EQ(stat(bitmap.c_str(), &st), 0);
  const Image other = qvtest::MakePhoto(64, 48, 9);
  qvtest::WriteImageFile(bitmap, other, platform::kImageBmp);
  // utimensat takes the access time first, then the modification time.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, bitmap.c_str(), times, 0), 0);
  // Confirms the setup: uncompressed bitmaps of equal dimensions and depth have equal sizes, so
  // neither size nor modification time can tell the two files apart.
  ASSERT_EQ(fs::file_size(bitmap), uint64_t(st.st_size));
  Image changed = qvtest::LoadOrFail(bitmap);
  EXPECT_EQ(MaxDifference(changed, other), 0);
}

TEST_F(ImageTest, ShrinkingAveragesAreasAndNearestKeepsThePalette) {
  // One-pixel black and white checks: averaging gives mid grey, picking the
  // nearest pixel gives pure black or white.
  Image checks;
  ASSERT_TRUE(checks.Create(200, 200, 8));
  // No palette is set: the 8-bit picture from Create is used as grey, with 0 as black and 255 as
  // white.
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 200; ++x)
      checks.GetRow(y)[x] = ((x + y) & 1) ? 255 : 0;

  Image smooth = checks;
  // Each output pixel covers 4 x 4 source pixels, eight black and eight white, so the mean is
  // 127.5.
  ASSERT_TRUE(smooth.Resample(50, 50, platform::ResampleFilter::kBilinear));
  EXPECT_EQ(smooth.GetBpp(), 8);  // grey stays grey
  EXPECT_TRUE(smooth.IsGrayScale());
  // Samples stay five pixels away from the edges, where a filter may behave differently.
  for (uint32_t y = 5; y < 45; y += 7)
    for (uint32_t x = 5; x < 45; x += 7)
      EXPECT_NEAR(smooth.GetPixelColor(x, y).green, 128, 12);

  Image nearest = checks;
  ASSERT_TRUE(nearest.Resample(50, 50, platform::ResampleFilter::kNearest));
  EXPECT_EQ(nearest.GetBpp(), 8);
  const uint8_t v = nearest.GetPixelColor(10, 10).green;
  EXPECT_TRUE(v == 0 || v == 255);

  Image colours = qvtest::MakePalette(30, 30);
  // Nearest only repeats existing pixels, so the four palette entries still suffice, even when
  // enlarging.
  ASSERT_TRUE(colours.Resample(90, 45, platform::ResampleFilter::kNearest));
  EXPECT_EQ(colours.GetBpp(), 8);
  EXPECT_EQ(colours.GetPalette().size(), 4u);
  // Blending makes colours the palette lacks, so the result has to become 24-bit. Grey stayed
  // 8-bit above because a mix of greys is still grey.
  ASSERT_TRUE(colours.Resample(20, 20, platform::ResampleFilter::kBilinear));
  EXPECT_EQ(colours.GetBpp(), 24);

  Image photo = qvtest::MakePhoto(10, 10);
  // A zero side is refused, and the picture must survive the refusal.
  EXPECT_FALSE(photo.Resample(0, 5, platform::ResampleFilter::kBilinear));
  EXPECT_TRUE(photo.IsValid());
}

TEST_F(ImageTest, OpaquePicturesShrinkByExactAreas) {
  // Three pixels into two: each output pixel takes one whole source pixel and
  // half of the middle one.
  struct Case {
    int bpp;
    uint8_t values[3];
    uint8_t expected[2];
  };
  // Each output pixel spans 1.5 source pixels. For 0, 90, 180 that gives (0 + 45) / 1.5 = 30 and
  // (45 + 180) / 1.5 = 150; for 255, 0, 60 it gives 255 / 1.5 = 170 and 60 / 1.5 = 40.
  const Case cases[] = {
      {24, {0, 90, 180}, {30, 150}},
      {8, {255, 0, 60}, {170, 40}},
  };
  for (const Case& c : cases) {
    Image row;
    ASSERT_TRUE(row.Create(3, 1, c.bpp));
    // All channels of a pixel get the same value, so checking green alone is enough at both
    // depths.
    for (uint32_t x = 0; x < 3; ++x)
      std::memset(row.GetRow(0) + x * (c.bpp / 8), c.values[x], c.bpp / 8);
    ASSERT_TRUE(row.Resample(2, 1, platform::ResampleFilter::kBilinear));
    EXPECT_EQ(row.GetBpp(), c.bpp);
    EXPECT_EQ(row.GetPixelColor(0, 0).green, c.expected[0]) << c.bpp;
    EXPECT_EQ(row.GetPixelColor(1, 0).green, c.expected[1]) << c.bpp;
  }

  // Sizes that do not divide evenly, down to one pixel, stay close to what
  // the surface path (taken for pictures with alpha) gives.
  const std::pair<uint32_t, uint32_t> sizes[][2] = {
      {{1500, 1125}, {1024, 768}},
      {{1024, 768}, {192, 144}},
      {{301, 203}, {97, 61}},
  };
  for (const auto& [from, to] : sizes) {
    SCOPED_TRACE(std::to_string(from.first) + " -> " + std::to_string(to.first));
    Image photo = qvtest::MakePhoto(from.first, from.second, 3);
    // The same pixels in 32-bit form take the other path, which makes them an independent
    // reference for the opaque result.
    Image withAlpha = photo;
    ASSERT_TRUE(withAlpha.ConvertTo32());
    ASSERT_TRUE(photo.Resample(to.first, to.second, platform::ResampleFilter::kBilinear));
    ASSERT_TRUE(withAlpha.Resample(to.first, to.second, platform::ResampleFilter::kBilinear));
    EXPECT_EQ(photo.GetBpp(), 24);
    // The two paths may round and weight differently, so the mean error is bounded here rather
    // than demanding equal pixels.
    EXPECT_LT(qvtest::MeanDifference(photo, withAlpha), 2.0);
  }
}

// Follows one path through load, shrink and RememberAsLoaded, then through cases where the copy
// must not be used. A fresh decode gives an eighths scale of the file, so a width of 1024 can only
// come from the copy.
TEST_F(ImageTest, ShrunkCopiesServeLaterLoadsOfTheSameFile) {
  const fs::path file = world.Temp() / "photo.jpg";
  qvtest::WriteImageFile(file, qvtest::MakePhoto(1600, 1200, 2), platform::kImageJpeg);
  Image upload;
  ASSERT_TRUE(upload.Load(file.string(), platform::kImageJpeg, {1024, 1024}));
  ASSERT_EQ(upload.GetWidth(), 1200u);  // 6/8 scale
  ASSERT_TRUE(upload.Resample(1024, 768, platform::ResampleFilter::kBilinear));
  // Copied first, because RememberAsLoaded leaves upload empty.
  const Image shrunk = upload;
  upload.RememberAsLoaded(file.string());
  EXPECT_FALSE(upload.IsValid());

  // A smaller copy starts from the shrunk picture, keeping the source size.
  Image thumb;
  ASSERT_TRUE(thumb.Load(file.string(), platform::kImageJpeg, {0, 144}));
  // A fresh decode for height 144 would be 200 x 150, so 1024 proves that the remembered picture
  // was used.
  EXPECT_EQ(thumb.GetWidth(), 1024u);
  EXPECT_EQ(thumb.GetSourceWidth(), 1600u);
  EXPECT_EQ(MaxDifference(thumb, shrunk), 0);
  // Asked for an exact size, it comes shrunk as Resample shrinks a copy.
  Image exact;
  // The third option asks for exactly the given size instead of the nearest scale that covers it;
  // 192 x 144 keeps the 4:3 shape.
  ASSERT_TRUE(exact.Load(file.string(), platform::kImageJpeg, {192, 144, true}));
  EXPECT_EQ(exact.GetWidth(), 192u);
  EXPECT_EQ(exact.GetHeight(), 144u);
  EXPECT_EQ(exact.GetSourceWidth(), 1600u);
  Image resampled = shrunk;
  ASSERT_TRUE(resampled.Resample(192, 144, platform::ResampleFilter::kBilinear));
  EXPECT_EQ(MaxDifference(exact, resampled), 0);
  // Larger ones and full-size loads decode again.
  Image larger;
  // The 1024-wide copy cannot cover 1300. From the file, 6/8 gives 1200, still too small, so 7/8
  // is decoded.
  ASSERT_TRUE(larger.Load(file.string(), platform::kImageJpeg, {1300, 0}));
  EXPECT_EQ(larger.GetWidth(), 1400u);  // 7/8 scale
  EXPECT_EQ(qvtest::LoadOrFail(file).GetWidth(), 1600u);

  // Offered for another file, or after the file changed, it is not taken.
  const fs::path other = world.Temp() / "other.jpg";
  qvtest::WriteImageFile(other, qvtest::MakePhoto(1600, 1200, 5), platform::kImageJpeg);
  Image small;
  ASSERT_TRUE(small.Load(file.string(), platform::kImageJpeg, {1024, 1024}));
  ASSERT_TRUE(small.Resample(1024, 768, platform::ResampleFilter::kBilinear));
  // The picture came from photo.jpg but is offered under the other path. If it were accepted, the
  // next load would return the wrong photo at width 1024.
  small.RememberAsLoaded(other.string());
  Image fromOther;
  ASSERT_TRUE(fromOther.Load(other.string(), platform::kImageJpeg, {0, 144}));
  EXPECT_EQ(fromOther.GetWidth(), 200u);  // 1/8 scale: a fresh decode

  ASSERT_TRUE(small.Load(file.string(), platform::kImageJpeg, {1024, 1024}));
  ASSERT_TRUE(small.Resample(1024, 768, platform::ResampleFilter::kBilinear));
  // The file changes between the load and the hand-over, so the picture describes content that is
  // gone.
  qvtest::WriteImageFile(file, qvtest::MakePhoto(800, 600, 6), platform::kImageJpeg);
  small.RememberAsLoaded(file.string());
  Image changed;
  ASSERT_TRUE(changed.Load(file.string(), platform::kImageJpeg, {0, 144}));
  // For 800 x 600, 1/8 is 75 high and 2/8 is 150, the first to reach 144. The width of 200 matches
  // other cases here, so the source width is what tells the new file apart.
  EXPECT_EQ(changed.GetSourceWidth(), 800u);
  EXPECT_EQ(changed.GetWidth(), 200u);  // 2/8 scale

  // A load whose caller hands its picture back keeps no copy: until it is
  // handed back, the next load decodes again.
  platform::DecodeOptions handedBack{1024, 1024};
  // Announces that the caller will return the picture through RememberAsLoaded, so Load itself
  // need not keep one.
  handedBack.handedBack = true;
  qvtest::WriteImageFile(file, qvtest::MakePhoto(1600, 1200, 7), platform::kImageJpeg);
  Image pending;
  ASSERT_TRUE(pending.Load(file.string(), platform::kImageJpeg, handedBack));
  Image meanwhile;
  ASSERT_TRUE(meanwhile.Load(file.string(), platform::kImageJpeg, {0, 144}));
  EXPECT_EQ(meanwhile.GetWidth(), 200u);  // 1/8 scale: not served from a copy
  ASSERT_TRUE(pending.Load(file.string(), platform::kImageJpeg, handedBack));
  ASSERT_TRUE(pending.Resample(1024, 768, platform::ResampleFilter::kBilinear));
  // Kept for the comparison below, since handing over empties pending.
  const Image handed = pending;
  pending.RememberAsLoaded(file.string());
  Image afterwards;
  ASSERT_TRUE(afterwards.Load(file.string(), platform::kImageJpeg, {0, 144}));
  EXPECT_EQ(afterwards.GetWidth(), 1024u);
  EXPECT_EQ(MaxDifference(afterwards, handed), 0);
}

TEST_F(ImageTest, QuarterTurnsMovePixelsExactly) {
  // 3 x 2 picture with a distinct colour per pixel.
  Image image;
  ASSERT_TRUE(image.Create(3, 2, 24));
  // Red identifies the pixel and reaches at most 5 * 40 = 200. The fixed, different green and blue
  // expose swapped channels.
  auto colour = [](int i) { return ImageColor::Rgb(static_cast<uint8_t>(i * 40), 7, 9); };
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x) {
      ImageColor c = colour(y * 3 + x);
      uint8_t* p = image.GetRow(y) + 3 * x;
      p[0] = c.blue, p[1] = c.green, p[2] = c.red;
    }
  // Expected source index for each output pixel, row by row.
  struct Case {
    double degrees;
    uint32_t width, height;
    std::vector<int> order;
  };
  // Source indexes are 0 1 2 over 3 4 5. A positive angle turns clockwise: at 90 the left column,
  // read upwards, becomes the top row 3 0. Angles wrap, so -90 equals 270 and 450 equals 90.
  const Case cases[] = {
      {90, 2, 3, {3, 0, 4, 1, 5, 2}},  {180, 3, 2, {5, 4, 3, 2, 1, 0}},
      {270, 2, 3, {2, 5, 1, 4, 0, 3}}, {-90, 2, 3, {2, 5, 1, 4, 0, 3}},
      {450, 2, 3, {3, 0, 4, 1, 5, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    Image turned = image;
    ASSERT_TRUE(turned.Rotate(c.degrees));
    ASSERT_EQ(turned.GetWidth(), c.width);
    ASSERT_EQ(turned.GetHeight(), c.height);
    // Turns the flat index into column and row using the output's width, which differs from the
    // source's after a quarter turn.
    for (uint32_t i = 0; i < c.order.size(); ++i)
      EXPECT_EQ(turned.GetPixelColor(i % c.width, i / c.width), colour(c.order[i])) << i;
  }
}

TEST_F(ImageTest, OtherAnglesGrowTheCanvasAndFillTheCorners) {
  Image image = qvtest::MakePhoto(100, 50);
  const ImageColor background = ImageColor::Rgb(10, 200, 30);
  ASSERT_TRUE(image.Rotate(30, background));
  const double r = M_PI / 6;
  // The canvas is the box around the turned picture: 86.60 + 25 = 111.60 gives width 112, and 50 +
  // 43.30 = 93.30 gives height 94. The small subtraction stops rounding noise from pushing a whole
  // number up by one.
  EXPECT_EQ(image.GetWidth(), uint32_t(std::ceil(100 * std::cos(r) + 50 * std::sin(r) - 1e-6)));
  EXPECT_EQ(image.GetHeight(), uint32_t(std::ceil(100 * std::sin(r) + 50 * std::cos(r) - 1e-6)));
  EXPECT_EQ(image.GetPixelColor(0, 0), background);
  EXPECT_EQ(image.GetPixelColor(image.GetWidth() - 1, image.GetHeight() - 1), background);
  // The centre must still show the photo, or a canvas filled entirely with background would pass.
  EXPECT_NE(image.GetPixelColor(image.GetWidth() / 2, image.GetHeight() / 2), background);
}

TEST_F(ImageTest, CropAndThumbnail) {
  Image image = qvtest::MakePalette(30, 20);
  Image cropped = image;
  ASSERT_TRUE(cropped.Crop(6, 2, 10, 5));
  EXPECT_EQ(cropped.GetWidth(), 10u);
  EXPECT_EQ(cropped.GetPixelColor(0, 0), image.GetPixelColor(6, 2));
  // The last cropped pixel is (6 + 9, 2 + 4) = (15, 6), which catches an offset or size that is
  // off by one.
  EXPECT_EQ(cropped.GetPixelColor(9, 4), image.GetPixelColor(15, 6));
  // The crop is now 10 wide, and 5 + 6 = 11. Refused crops must leave the picture as it was,
  // checked by the width below.
  EXPECT_FALSE(cropped.Crop(5, 0, 6, 1));  // reaches past the right edge
  EXPECT_FALSE(cropped.Crop(0, 0, 0, 1));
  EXPECT_EQ(cropped.GetWidth(), 10u);

  // 200 x 100 into 50 x 50: shrunk to 50 x 25 and centred on black.
  Image wide = qvtest::MakePhoto(200, 100);
  ASSERT_TRUE(wide.Thumbnail(50, 50));
  EXPECT_EQ(wide.GetWidth(), 50u);
  EXPECT_EQ(wide.GetHeight(), 50u);
  // The photo takes 25 of the 50 rows, leaving about 12 above and below: row 5 lies in the black
  // bar and row 25 in the photo.
  EXPECT_EQ(wide.GetPixelColor(25, 5), ImageColor::Rgb(0, 0, 0));
  EXPECT_NE(wide.GetPixelColor(25, 25), ImageColor::Rgb(0, 0, 0));
}

TEST_F(ImageTest, BitmapFilesFollowTheWindowsLayout) {
  struct Case {
    Image image;
    int bpp;
    uint32_t paletteEntries;
    uint32_t stride;
  };
  Case cases[] = {
      {qvtest::MakePhoto(5, 3), 24, 0, 16},  // 15 bytes padded to 16
      {qvtest::MakePalette(5, 3), 8, 4, 8},  // 5 bytes padded to 8
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.bpp);
    std::vector<uint8_t> b = qvtest::EncodeOrFail(c.image, platform::kImageBmp);
    // File header, info header, then four bytes per palette entry: 54 for the photo and 54 + 16 =
    // 70 for the palette picture.
    const uint32_t offset = 14 + 40 + 4 * c.paletteEntries;
    // Asserted rather than expected, because the reads below index into b without checks.
    ASSERT_EQ(b.size(), offset + c.stride * 3);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Le32At(b, 2), b.size());
    EXPECT_EQ(Le32At(b, 6), 0u);
    EXPECT_EQ(Le32At(b, 10), offset);
    EXPECT_EQ(Le32At(b, 14), 40u);
    EXPECT_EQ(Le32At(b, 18), 5u);
    EXPECT_EQ(Le32At(b, 22), 3u);  // positive: bottom-up
    EXPECT_EQ(Le16At(b, 26), 1);
    EXPECT_EQ(Le16At(b, 28), c.bpp);
    EXPECT_EQ(Le32At(b, 30), 0u);
    // The first stored row is the bottom one.
    ImageColor bottomLeft = c.image.GetPixelColor(0, 2);
    // Palette entries start at 54 and are stored blue, green, red, unused, so red is at +2. The
    // 24-bit pixels use the same order.
    if (c.bpp == 8) {
      const uint8_t index = b[offset];
      EXPECT_EQ(b[54 + 4 * index], bottomLeft.blue);
      EXPECT_EQ(b[54 + 4 * index + 2], bottomLeft.red);
    } else {
      EXPECT_EQ(b[offset], bottomLeft.blue);
      EXPECT_EQ(b[offset + 2], bottomLeft.red);
    }
  }
}

TEST_F(ImageTest, ReadsBitmapsOfOtherWriters) {
  // A top-down 4-bit bitmap with a 2-entry palette and a 16-bit 5-5-5 one.
  auto header = [](int32_t width, int32_t height, uint16_t bpp, uint32_t colors) {
    // The file size and reserved fields stay zero, so the reader must cope with files that leave
    // their size out.
    std::vector<uint8_t> h = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
    auto put32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i)
        h.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(14 + 40 + 4 * colors);
    put32(40);
    put32(static_cast<uint32_t>(width));
    // A negative height marks rows stored top-down; -2 is written as FE FF FF FF.
    put32(static_cast<uint32_t>(height));
    h.push_back(1), h.push_back(0), h.push_back(static_cast<uint8_t>(bpp)), h.push_back(0);
    // Compression, image size and the two resolutions, all zero: uncompressed, with the rest left
    // unspecified.
    for (int i = 0; i < 4; ++i)
      put32(0);
    put32(colors);
    put32(0);
    return h;
  };
  std::vector<uint8_t> four = header(3, -2, 4, 2);
  four.insert(four.end(), {0, 0, 0, 0, 255, 255, 255, 0});        // black, white
  // Two pixels share a byte, high half first: 01 holds 0 and 1, and the next byte's high half is
  // the third pixel. Each row is padded to four bytes.
  four.insert(four.end(), {0x01, 0x00, 0, 0, 0x10, 0x10, 0, 0});  // rows: 0 1 0 / 1 0 1
  Image image;
  ASSERT_TRUE(image.Decode(four)) << image.GetLastError();
  EXPECT_EQ(image.GetBpp(), 8);
  EXPECT_EQ(image.GetPixelColor(1, 0), ImageColor::Rgb(255, 255, 255));
  EXPECT_EQ(image.GetPixelColor(0, 1), ImageColor::Rgb(255, 255, 255));
  EXPECT_EQ(image.GetPixelColor(1, 1), ImageColor::Rgb(0, 0, 0));

  std::vector<uint8_t> sixteen = header(1, 1, 16, 0);
  // The bytes read as 0x7C00, the top five colour bits. A full 31 must expand to 255, not to 31 *
  // 8 = 248.
  sixteen.insert(sixteen.end(), {0x00, 0x7C, 0, 0});  // pure red in 5-5-5
  ASSERT_TRUE(image.Decode(sixteen)) << image.GetLastError();
  EXPECT_EQ(image.GetBpp(), 24);
  EXPECT_EQ(image.GetPixelColor(0, 0), ImageColor::Rgb(255, 0, 0));

  std::vector<uint8_t> rle = header(1, 1, 8, 0);
  rle[30] = 1;  // RLE8
  // A colour count of 0 means 256 entries at 8 bits, hence 1024 palette bytes plus one padded row.
  // With the data complete, the refusal comes from the compression field.
  rle.insert(rle.end(), 1024 + 4, 0);
  EXPECT_FALSE(image.Decode(rle));
}

TEST_F(ImageTest, SavingReplacesWholeFilesOnly) {
  Image photo = qvtest::MakePhoto(20, 20);
  fs::path target = world.Temp() / "out.png";
  // The target exists beforehand, so the save has to replace it rather than create it.
  qvtest::WriteFile(target, "old content");
  ASSERT_TRUE(photo.Save(target.string(), platform::kImagePng));
  EXPECT_EQ(qvtest::LoadOrFail(target).GetWidth(), 20u);

  // Three ways to fail: a missing folder, a format that cannot be written, and an Image without a
  // picture.
  EXPECT_FALSE(photo.Save((world.Temp() / "no-such-folder/out.png").string(), platform::kImagePng));
  EXPECT_FALSE(photo.Save((world.Temp() / "out.ico").string(), platform::kImageIcon));
  Image empty;
  EXPECT_FALSE(empty.Save((world.Temp() / "empty.png").string(), platform::kImagePng));
  // Only the one good file is there: no partial or temporary leftovers.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(world.Temp()))
    names.push_back(e.path().filename());
  // An exact match, so a leftover from any of the saves would show up. With one name expected,
  // directory order does not matter.
  EXPECT_EQ(names, std::vector<std::string>{"out.png"});
}

}  // namespace

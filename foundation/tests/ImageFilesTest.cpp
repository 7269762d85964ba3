/*
 * Checks the helpers that turn a picture file into an upload copy or a thumbnail, turn it, or read
 * its size. Test pictures are generated, written to the private world and handed over by path; the
 * results are then decoded again and checked for size, type, quality or exact bytes. Failures
 * matter as much as successes: outputs must keep their old values and the temporary folder must
 * hold no new files. Rotating a frame goes through a fake service that records what it is given,
 * and the size tests work with cut or rewritten files.
 */
#include "foundation/ImageFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/imaging/ImageCodecs.h"
#include "platform/imaging/tests/TestImages.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;

class ImageFilesTest : public qvtest::PrivateWorldTest {
 protected:
  fs::path Photos() const { return world.Root() / "photos"; }
  // The format argument decides how the pixels are encoded; the name only sets the path. Returns
  // that path, ready to pass to the functions under test.
  std::string Photo(const std::string& name, const platform::Image& image, int format) {
    return qvtest::WriteImageFile(Photos() / name, image, format).string();
  }
  // Returns a set, so that two snapshots compare equal whatever order the folder lists its files
  // in.
  std::set<std::string> TempFiles() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(world.Temp()))
      names.insert(e.path().filename());
    return names;
  }
};

// The first luminance quantiser entry: 16 scaled by the quality (5 at 85).
int FirstQuantizer(const std::string& jpeg) {
  // Starts after the two bytes that open a JPEG. After the marker FF DB come two length bytes and
  // one table byte, so the first entry is at i + 5. The casts are needed because plain char may be
  // signed and would then never equal 0xFF.
  for (size_t i = 2; i + 5 < jpeg.size(); ++i)
    if (uint8_t(jpeg[i]) == 0xFF && uint8_t(jpeg[i + 1]) == 0xDB) return uint8_t(jpeg[i + 5]);
  // No table found; -1 cannot be mistaken for an entry.
  return -1;
}

TEST_F(ImageFilesTest, TypeFromExtension) {
  // Case is ignored, and a bare `png` counts as an extension. In `dir.jpg/file` the dot belongs to
  // the folder, so the type is 0, the same as for an unknown extension such as `tiff`.
  const std::pair<const char*, int> cases[] = {
      {"a.JPEG", 3}, {"b.jpg", 3},  {"c.bmp", 1},        {"d.Gif", 2}, {"e.png", 4},
      {"f.ico", 5},  {"g.wbmp", 6}, {"h.emf", 7},        {"i.WMF", 7}, {"j.tiff", 0},
      {"", 0},       {"png", 4},    {"dir.jpg/file", 0},
  };
  for (auto [path, type] : cases)
    EXPECT_EQ(ImageTypeFromExtension(path), type) << path;
  EXPECT_EQ(ImageTypeFromExtension(nullptr), 0);
}

TEST_F(ImageFilesTest, UploadCopyFitsInto1024AtQuality85) {
  struct Case {
    const char* name;
    uint32_t width, height;
    int format;
    uint32_t outWidth, outHeight;
  };
  // The longer side decides the scale and fractions are cut off: 600 x 1500 is scaled by 1024 /
  // 1500, so 600 becomes 409.6 and then 409. For 1128 the single precision product falls just
  // short of 1024 and is cut to 1023. `small.png` already fits, so it keeps its size but is still
  // turned into a JPEG.
  const Case cases[] = {
      {"wide.jpg", 2000, 1000, platform::kImageJpeg, 1024, 512},
      {"square.gif", 1100, 1100, platform::kImageGif, 1024, 1024},
      {"tall.png", 600, 1500, platform::kImagePng, 409, 1024},
      {"small.png", 800, 600, platform::kImagePng, 800, 600},
      // Single precision loses a pixel here, as the scale is specified.
      {"odd.bmp", 1128, 600, platform::kImageBmp, 1023, 544},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = Photo(c.name, qvtest::MakePhoto(c.width, c.height), c.format);
    CString destination;
    ASSERT_TRUE(PrepareUploadCopy(source.c_str(), &destination));
    // The copy takes the stem of the source and the new extension: `tall.png` becomes
    // `RESIZEDtall.jpg`.
    EXPECT_EQ(fs::path(destination.str()),
              world.Temp() / ("RESIZED" + fs::path(c.name).stem().string() + ".jpg"));
    platform::Image copy = qvtest::LoadOrFail(destination.str());
    EXPECT_EQ(copy.GetType(), platform::kImageJpeg);
    EXPECT_EQ(copy.GetWidth(), c.outWidth);
    EXPECT_EQ(copy.GetHeight(), c.outHeight);
    // 5 is the entry for quality 85; another quality setting would show here even if the picture
    // looked right.
    EXPECT_EQ(FirstQuantizer(qvtest::ReadFile(destination.str())), 5);
  }
}

TEST_F(ImageFilesTest, PreparedPhotoMatchesAFullSizeDecode) {
  // A camera-sized photo: the upload copy is decoded at a reduced scale and
  // the thumbnail is made from the upload copy's pixels. Both must look like
  // the photo decoded at full size and shrunk through the surface path.
  struct Case {
    const char* name;
    uint32_t width, height;
    uint32_t uploadWidth, uploadHeight, thumbWidth;
  };
  // 4000 x 3000 fits as 1024 x 768, and at 144 high that is 144 * 1024 / 768 = 192 wide. The
  // upright photo gives 768 x 1024 and a thumbnail 108 wide.
  const Case cases[] = {
      {"camera.jpg", 4000, 3000, 1024, 768, 192},
      {"portrait.jpg", 1536, 2048, 768, 1024, 108},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source =
        Photo(c.name, qvtest::MakePhoto(c.width, c.height, 4), platform::kImageJpeg);
    platform::Image full;
    const std::string bytes = qvtest::ReadFile(source);
    ASSERT_TRUE(full.Decode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
    // The reference is brought to 32 bits before any shrinking, so that the resampling works on
    // full colour pixels.
    ASSERT_TRUE(full.ConvertTo32());
    // Works on a copy, so both references are shrunk straight from the full-size pixels and not
    // one from the other.
    auto shrunk = [&](uint32_t width, uint32_t height) {
      platform::Image copy = full;
      EXPECT_TRUE(copy.Resample(width, height, platform::ResampleFilter::kBilinear));
      return copy;
    };

    CString upload, thumbnail;
    int width = 0;
    // The upload copy has to be prepared first: the thumbnail call gets only the same source path,
    // yet is meant to build on the pixels of that copy.
    ASSERT_TRUE(PrepareUploadCopy(source.c_str(), &upload));
    ASSERT_TRUE(CreateTempThumbnail(source.c_str(), &thumbnail, &width));
    EXPECT_EQ(width, int(c.thumbWidth));
    const platform::Image uploaded = qvtest::LoadOrFail(upload.str());
    ASSERT_EQ(uploaded.GetWidth(), c.uploadWidth);
    ASSERT_EQ(uploaded.GetHeight(), c.uploadHeight);
    EXPECT_EQ(uploaded.GetType(), platform::kImageJpeg);
    EXPECT_EQ(FirstQuantizer(qvtest::ReadFile(upload.str())), 5);
    // Equality cannot be asked for, since JPEG loses detail and the two routes scale differently.
    // A mean difference below 3 allows for that, but not for a shifted or wrongly coloured
    // picture.
    EXPECT_LT(qvtest::MeanDifference(uploaded, shrunk(c.uploadWidth, c.uploadHeight)), 3.0);
    const platform::Image thumb = qvtest::LoadOrFail(thumbnail.str());
    ASSERT_EQ(thumb.GetWidth(), c.thumbWidth);
    ASSERT_EQ(thumb.GetHeight(), 144u);
    EXPECT_EQ(FirstQuantizer(qvtest::ReadFile(thumbnail.str())), 5);
    EXPECT_LT(qvtest::MeanDifference(thumb, shrunk(c.thumbWidth, 144)), 3.0);
  }
}

// Large photos decode in two parts on two threads and the upload copy is
// encoded while they decode; the files must be the bytes of a decode in one
// piece, shrunk and saved afterwards.
TEST_F(ImageFilesTest, PreparedFilesHaveTheBytesOfAPlainDecodeAndSave) {
  // The four layouts differ in colour space, number of components and sampling, because each may
  // take another way through the decoder.
  const qvtest::JpegLayout kColour{JCS_EXT_BGR, 3, 2, 2, false, 0};
  const qvtest::JpegLayout kColour422{JCS_EXT_BGR, 3, 2, 1, false, 0};
  const qvtest::JpegLayout kGrey{JCS_GRAYSCALE, 1, 1, 1, false, 0};
  const qvtest::JpegLayout kCmyk{JCS_CMYK, 4, 1, 1, false, 0};
  struct Case {
    const char* name;
    uint32_t width, height;
    qvtest::JpegLayout layout;
  };
  // Each picture has at least one odd side, so blocks at the edge are only partly filled; a
  // mistake at the borders or at the seam between two parts would change bytes. All are larger
  // than 1024 on a side, so none is just copied.
  const Case cases[] = {
      {"odd.jpg", 2999, 2001, kColour},
      {"portrait.jpg", 1283, 2047, kColour422},
      {"grey.jpg", 1601, 1203, kGrey},
      {"cmyk.jpg", 1500, 1001, kCmyk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = qvtest::WriteJpegLayout(c.width, c.height, c.layout);
    const fs::path source = Photos() / c.name;
    qvtest::WriteFile(source, std::string(bytes.begin(), bytes.end()));
    CString upload, thumbnail;
    int thumbWidth = 0;
    ASSERT_TRUE(PrepareUploadCopy(source.c_str(), &upload));
    ASSERT_TRUE(CreateTempThumbnail(source.c_str(), &thumbnail, &thumbWidth));
    int uploadWidth = 0, uploadHeight = 0;
    // The size is taken from the finished upload copy, so the plain decode below aims at the same
    // pixels without repeating the scale calculation.
    ASSERT_TRUE(GetImageFileSize(upload, &uploadWidth, &uploadHeight));

    // This switch is not tied to one image: it stays off until it is set again, so it surrounds
    // just the one decode.
    platform::codecs::SetJpegSplitDecoding(false);
    platform::Image plain;
    // The result is kept and checked only after splitting is on again. An ASSERT in between would
    // return from the test and leave it off for later ones.
    const bool decoded =
        plain.Decode(bytes, platform::kImageJpeg,
                     {uint32_t(uploadWidth), uint32_t(uploadHeight), /*exactFit=*/true});
    platform::codecs::SetJpegSplitDecoding(true);
    ASSERT_TRUE(decoded) << plain.GetLastError();
    plain.SetJpegQuality(85);
    // Encoded before the next step, because Resample changes `plain` in place and the upload-sized
    // pixels would be gone.
    const std::vector<uint8_t> plainUpload = qvtest::EncodeOrFail(plain, platform::kImageJpeg, 85);
    // The thumbnail comes from the upload-sized pixels, not from the source. Shrinking the source
    // directly would give slightly different values, and the byte comparison would fail.
    ASSERT_TRUE(plain.Resample(thumbWidth, 144, platform::ResampleFilter::kBilinear));
    const std::vector<uint8_t> plainThumbnail =
        qvtest::EncodeOrFail(plain, platform::kImageJpeg, 85);
    EXPECT_EQ(qvtest::ReadFile(upload.str()), std::string(plainUpload.begin(), plainUpload.end()));
    EXPECT_EQ(qvtest::ReadFile(thumbnail.str()),
              std::string(plainThumbnail.begin(), plainThumbnail.end()));
  }
}

TEST_F(ImageFilesTest, UploadCopyOfAFittingJpegIsTheSameFile) {
  std::string source = Photo("holiday.jpg", qvtest::MakePhoto(800, 600), platform::kImageJpeg);
  // Occupies the usual name first, so the copy has to move on to `RESIZED-1-holiday.jpg`.
  qvtest::WriteFile(world.Temp() / "RESIZEDholiday.jpg", "taken");
  CString destination;
  ASSERT_TRUE(PrepareUploadCopy(source.c_str(), &destination));
  EXPECT_EQ(fs::path(destination.str()), world.Temp() / "RESIZED-1-holiday.jpg");
  // A JPEG that already fits is copied byte for byte; encoding it again would lose quality and
  // change the bytes.
  EXPECT_EQ(qvtest::ReadFile(destination.str()), qvtest::ReadFile(source));
}

TEST_F(ImageFilesTest, DamagedPhotosFailAndLeaveNothingBehind) {
  std::string jpeg =
      qvtest::ReadFile(Photo("x.jpg", qvtest::MakePhoto(1500, 900), platform::kImageJpeg));
  std::string png =
      qvtest::ReadFile(Photo("y.png", qvtest::MakePhoto(300, 300), platform::kImagePng));
  // The damage is of different kinds: a JPEG whose header is whole but whose pixel data stops
  // after two thirds, a PNG without its last 100 bytes, a signature with no picture behind it, and
  // an empty file.
  const std::pair<const char*, std::string> cases[] = {
      {"cut.jpg", jpeg.substr(0, jpeg.size() * 2 / 3)},
      {"cut.png", png.substr(0, png.size() - 100)},
      {"text.gif", "GIF89a but nothing else"},
      {"empty.bmp", ""},
  };
  // Taken before the first call, so any file that a failed attempt leaves in the temporary folder
  // shows up in the comparison after the loop.
  const auto before = TempFiles();
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    qvtest::WriteFile(Photos() / name, content);
    const std::string path = (Photos() / name).string();
    CString destination;
    // An unlikely start value: after three failures it must still be -7, so callers never see a
    // width without a thumbnail.
    int width = -7;
    EXPECT_FALSE(PrepareUploadCopy(path.c_str(), &destination));
    EXPECT_FALSE(CreateTempThumbnail(path.c_str(), &destination, &width));
    EXPECT_FALSE(CreateRotatedThumbnail(path.c_str(), 90, &width, &destination));
    EXPECT_EQ(width, -7);
  }
  EXPECT_EQ(TempFiles(), before);
  CString unused;
  EXPECT_FALSE(PrepareUploadCopy("", &unused));
  EXPECT_FALSE(CreateTempThumbnail(nullptr, &unused, nullptr));
}

TEST_F(ImageFilesTest, ThumbnailsAre144High) {
  struct Case {
    const char* name;
    uint32_t width, height;
    int format;
    int outWidth;  // -1: copied, no width handed back
  };
  // The width follows the height: 300 * 144 / 600 = 72, and `low.png` is enlarged to 150 * 144 /
  // 100 = 216. A JPEG no taller than 144 is copied instead, hence -1 for `low.jpg` and
  // `exact.jpg`. For the GIF 290 * 144 / 145 = 288.
  const Case cases[] = {
      {"big.jpg", 300, 600, platform::kImageJpeg, 72},
      {"low.png", 150, 100, platform::kImagePng, 216},
      {"low.jpg", 150, 100, platform::kImageJpeg, -1},
      {"exact.jpg", 200, 144, platform::kImageJpeg, -1},
      {"pal.gif", 290, 145, platform::kImageGif, 288},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Image picture = c.format == platform::kImageGif
                                  ? qvtest::MakePalette(c.width, c.height)
                                  : qvtest::MakePhoto(c.width, c.height);
    std::string source = Photo(c.name, picture, c.format);
    CString destination;
    int width = -1;
    ASSERT_TRUE(CreateTempThumbnail(source.c_str(), &destination, &width));
    // The name keeps the extension of the source although the content is a JPEG: `low.png` becomes
    // `THUMBlow.png`. Go by the content for the type, not by the extension.
    EXPECT_EQ(fs::path(destination.str()), world.Temp() / (std::string("THUMB") + c.name));
    EXPECT_EQ(width, c.outWidth);
    // The copied files are decoded too, which shows that they are whole pictures.
    platform::Image thumb = qvtest::LoadOrFail(destination.str());
    EXPECT_EQ(thumb.GetType(), platform::kImageJpeg);
    if (c.outWidth < 0) {
      EXPECT_EQ(qvtest::ReadFile(destination.str()), qvtest::ReadFile(source));
    } else {
      EXPECT_EQ(thumb.GetHeight(), 144u);
      EXPECT_EQ(thumb.GetWidth(), uint32_t(c.outWidth));
    }

    // This variant writes to a path chosen by the caller, whose folder is created here first. It
    // must give the same width and the same bytes as the temporary one.
    const fs::path named = world.Root() / "named" / c.name;
    fs::create_directories(named.parent_path());
    int namedWidth = -1;
    ASSERT_TRUE(CreateThumbnailFile(source.c_str(), named.c_str(), &namedWidth));
    EXPECT_EQ(namedWidth, c.outWidth);
    EXPECT_EQ(qvtest::ReadFile(named), qvtest::ReadFile(destination.str()));
  }
  CString destination;
  // The width pointer is optional; passing null must not stop the thumbnail from being made.
  ASSERT_TRUE(CreateTempThumbnail(
      Photo("nowidth.png", qvtest::MakePhoto(50, 50), platform::kImagePng).c_str(), &destination,
      nullptr));
}

TEST_F(ImageFilesTest, RotatedThumbnails) {
  std::string source = Photo("r.png", qvtest::MakePhoto(288, 100), platform::kImagePng);
  struct Case {
    SHORT angle;
    int width;
    uint32_t height;
  };
  const Case cases[] = {
      {90, 50, 144},  // 100 x 288 turned, fitted to 50 x 144
      {-90, 50, 144},
      {180, 288, 100},  // not taller than 144: as it is
      {0, 288, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    CString destination;
    int width = 0;
    ASSERT_TRUE(CreateRotatedThumbnail(source.c_str(), c.angle, &width, &destination));
    // rfind with position 0 can only match at the very start, so this tests the prefix and leaves
    // the rest of the name open.
    EXPECT_EQ(fs::path(destination.str()).filename().string().rfind("qv_thumb", 0), 0u);
    EXPECT_EQ(width, c.width);
    platform::Image thumb = qvtest::LoadOrFail(destination.str());
    EXPECT_EQ(thumb.GetWidth(), uint32_t(c.width));
    EXPECT_EQ(thumb.GetHeight(), c.height);
  }
  // Any other angle turns about the centre on a larger canvas.
  std::string square = Photo("sq.jpg", qvtest::MakePhoto(100, 100), platform::kImageJpeg);
  CString destination;
  int width = 0;
  // At 45 degrees the canvas grows to 142 in both directions. That is still within 144, so no
  // shrinking follows and the width shows the canvas itself.
  ASSERT_TRUE(CreateRotatedThumbnail(square.c_str(), 45, &width, &destination));
  EXPECT_EQ(width, 142);  // 100 * sqrt(2) rounded up, not taller than 144
}

// Stands in for the service that holds the frames. It hands out one prepared picture, notes what
// it is asked to store, and can be told to fail at fetching or storing.
class FakeFrameService : public CFrameImageService {
 public:
  bool GetURLFrameImage(DWORD, DWORD, const char* url, CString* path) override {
    // Only this variant notes the address, so a matching `lastUrl` proves that the picture was
    // fetched by address and not by loop and frame.
    lastUrl = url;
    *path = image;
    return fetchWorks;
  }
  bool GetFrameImage(DWORD, DWORD, CString* path) override {
    *path = image;
    return fetchWorks;
  }
  bool SetThumbnailImage(DWORD loop, DWORD frame, const char* path) override {
    stored = std::to_string(loop) + "/" + std::to_string(frame);
    // The content is read during the call, because the thumbnail is a temporary file that is gone
    // once the rotation has finished.
    storedContent = qvtest::ReadFile(path);
    return storeWorks;
  }
  CString image;
  std::string lastUrl, stored, storedContent;
  bool fetchWorks = true, storeWorks = true;
};

TEST_F(ImageFilesTest, RotatingAFrameStoresTheNewThumbnail) {
  FakeFrameService service;
  service.image = Photo("zoom.jpg", qvtest::MakePhoto(300, 200), platform::kImageJpeg).c_str();
  // Loop 4 and frame 17 must reach the store call unchanged, seen there as `4/17`.
  FrameImageRef frame{4, 17, "http://127.0.0.1/z.jpg"};
  int width = 0;
  const auto before = TempFiles();
  ASSERT_TRUE(RotateFrameThumbnail(&frame, 90, &width, &service));
  EXPECT_EQ(service.lastUrl, "http://127.0.0.1/z.jpg");
  EXPECT_EQ(service.stored, "4/17");
  EXPECT_EQ(width, 96);  // 200 x 300 turned, fitted to 144 high
  platform::Image stored;
  // Decodes what the service received, which shows that the file was complete when it was handed
  // over.
  ASSERT_TRUE(stored.Decode(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(service.storedContent.data()),
                               service.storedContent.size())));
  EXPECT_EQ(stored.GetHeight(), 144u);
  EXPECT_EQ(TempFiles(), before);  // the temporary thumbnail is gone

  // Storing now fails after a thumbnail has been made, so the temporary file has to be removed on
  // this path too. Fetching then fails before there is anything to turn, and last there is no
  // frame at all. The snapshot at the end covers the three together.
  service.storeWorks = false;
  EXPECT_FALSE(RotateFrameThumbnail(&frame, 90, &width, &service));
  service.fetchWorks = false;
  EXPECT_FALSE(RotateFrameThumbnail(&frame, 90, &width, &service));
  EXPECT_FALSE(RotateFrameThumbnail(nullptr, 90, &width, &service));
  EXPECT_EQ(TempFiles(), before);
}

TEST_F(ImageFilesTest, PlainColourJpeg) {
  const fs::path file = world.Root() / "blank.jpg";
  // The colour has red in its lowest byte: 0x00336699 means red 0x99, green 0x66 and blue 0x33,
  // the reverse of how it reads.
  ASSERT_TRUE(SaveImageAsJpegViaGdiPlus(SIZE{40, 30}, 0x00336699, file.c_str()));
  platform::Image image = qvtest::LoadOrFail(file);
  EXPECT_EQ(image.GetWidth(), 40u);
  EXPECT_EQ(image.GetHeight(), 30u);
  // JPEG does not keep colours exactly, so a distance of up to 3 is accepted.
  EXPECT_LE(qvtest::ColorDistance(image.GetPixelColor(20, 15),
                                  platform::ImageColor::Rgb(0x99, 0x66, 0x33)),
            3);
  // The target folder does not exist; the call must report that instead of making it.
  EXPECT_FALSE(SaveImageAsJpegViaGdiPlus(SIZE{40, 30}, 0, (world.Root() / "no/dir.jpg").c_str()));

  int format = -1;
  // The return value is the position in the encoder list, or -1 if there is no match, while the
  // format comes back through the pointer. The type must match with its case, so `image/JPEG` is
  // not found.
  EXPECT_EQ(GetEncoderClsid("image/jpeg", &format), 1);
  EXPECT_EQ(format, platform::kImageJpeg);
  EXPECT_EQ(GetEncoderClsid("image/png", &format), 3);
  EXPECT_EQ(GetEncoderClsid("image/JPEG", &format), -1);
  EXPECT_EQ(GetEncoderClsid("image/tiff", &format), -1);
}

TEST_F(ImageFilesTest, SizeFromTheHeaderOnly) {
  // Only the first bytes of each file: the size comes from the header alone.
  const std::string jpeg =
      qvtest::ReadFile(Photo("s.jpg", qvtest::MakePhoto(321, 123), platform::kImageJpeg));
  const std::string png =
      qvtest::ReadFile(Photo("s.png", qvtest::MakePhoto(321, 123), platform::kImagePng));
  const std::string gif =
      qvtest::ReadFile(Photo("s.gif", qvtest::MakePalette(321, 123), platform::kImageGif));
  // APP0 with a length below 14, and a marker of length 0 repeated.
  std::string badApp0 = std::string("\xFF\xD8\xFF\xE0\x00\x08", 6) + std::string(20, '\0');
  std::string zeroLength = "\xFF\xD8";
  // A segment length counts its own two bytes, so 0 is impossible. A reader that moved on by it
  // would make no headway, and the call must end with a failure instead.
  for (int i = 0; i < 50; ++i)
    zeroLength += std::string("\xFF\xE1\x00\x00", 4);
  // A camera's 60 KB of metadata before the frame header, and the same cut
  // inside the metadata.
  const std::string bigApp1 = std::string("\xFF\xD8\xFF\xE1\xEA\x62", 6) + std::string(60000, 'x');
  // The length EA62 is 60002: the 60000 bytes of filler and the two length bytes. The first two
  // bytes of the real JPEG are dropped, because the start marker is already in front of the
  // metadata.
  const std::string afterApp1 = bigApp1 + jpeg.substr(2);
  struct Case {
    const char* name;
    std::string content;
    bool ok;
  };
  // In a PNG the width occupies bytes 16 to 19 and the height 20 to 23, so 26 bytes suffice and 20
  // stop right before the height. The 13 bytes of GIF are the signature and the screen
  // description. `GIF88a` is no valid signature, even with a good remainder.
  const Case cases[] = {
      {"jpeg", jpeg.substr(0, 700), true},     {"png", png.substr(0, 26), true},
      {"jpeg after large metadata", afterApp1, true},
      {"jpeg cut in large metadata", bigApp1.substr(0, 30000), false},
      {"gif", gif.substr(0, 13), true},        {"jpeg cut in header", jpeg.substr(0, 10), false},
      {"png cut", png.substr(0, 20), false},   {"gif 88a", "GIF88a" + gif.substr(6, 20), false},
      {"jpeg app0 too short", badApp0, false}, {"jpeg zero lengths", zeroLength, false},
      {"text", "hello, this is text", false},  {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = world.Root() / "probe";
    qvtest::WriteFile(file, c.content);
    // Both outputs must keep -5 on failure; a header that yields only the width must not let that
    // half through.
    int width = -5, height = -5;
    EXPECT_EQ(GetImageFileSize(file.c_str(), &width, &height), c.ok);
    EXPECT_EQ(width, c.ok ? 321 : -5);
    EXPECT_EQ(height, c.ok ? 123 : -5);
  }
  int w = 0, h = 0;
  EXPECT_FALSE(GetImageFileSize((world.Root() / "missing").c_str(), &w, &h));
}

// A remembered size must never outlive the file it was read from: rewritten in
// place (new or settled), replaced through a rename, cut, or gone.
TEST_F(ImageFilesTest, RememberedSizesFollowTheFile) {
  const std::string wide =
      qvtest::ReadFile(Photo("w.jpg", qvtest::MakePhoto(300, 100), platform::kImageJpeg));
  const std::string tall =
      qvtest::ReadFile(Photo("t.jpg", qvtest::MakePhoto(100, 300), platform::kImageJpeg));
  // The same byte count both ways: only the header tells them apart.
  const size_t bytes = std::max(wide.size(), tall.size()) + 16;
  // Zeros after the end of the picture bring both files to one length and do not disturb reading
  // the header. With equal sizes, a changed length cannot give the new content away.
  const std::string wideFile = wide + std::string(bytes - wide.size(), '\0');
  const std::string tallFile = tall + std::string(bytes - tall.size(), '\0');
  // Starts from -1 for both, so an answer must really be written by each call.
  auto expectSize = [](const fs::path& file, int width, int height) {
    int w = -1, h = -1;
    EXPECT_TRUE(GetImageFileSizeRemembered(file.c_str(), &w, &h));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
  };
  const fs::path fresh = world.Root() / "fresh.jpg";
  qvtest::WriteFile(fresh, wideFile);
  expectSize(fresh, 300, 100);
  // Rewritten right after the first query, when the file time may not have moved on visibly. A
  // size remembered for so new a file could be the old one.
  qvtest::WriteFile(fresh, tallFile);
  expectSize(fresh, 100, 300);

  const fs::path settled = world.Root() / "settled.jpg";
  const fs::path renamed = world.Root() / "renamed.jpg";
  qvtest::WriteFile(settled, wideFile);
  qvtest::WriteFile(renamed, wideFile);
  // Lets both files grow older than two seconds, so that the checks below deal with settled files
  // and not with ones just written.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  expectSize(settled, 300, 100);
  // Asks the same again with the file unchanged; whether it is read anew or remembered, the answer
  // must be the same.
  expectSize(settled, 300, 100);
  expectSize(renamed, 300, 100);
  qvtest::WriteFile(settled, tallFile);
  expectSize(settled, 100, 300);
  const fs::path beside = world.Root() / "beside.jpg";
  qvtest::WriteFile(beside, tallFile);
  // The name stays but another file now stands behind it, with the same length and its own times.
  // The path and the length are therefore not enough to recognise a file.
  fs::rename(beside, renamed);
  expectSize(renamed, 100, 300);

  // Ten bytes end before the frame header. The size known from before must not be returned in
  // place of the failure.
  qvtest::WriteFile(settled, tall.substr(0, 10));
  int w = -5, h = -5;
  EXPECT_FALSE(GetImageFileSizeRemembered(settled.c_str(), &w, &h));
  fs::remove(renamed);
  EXPECT_FALSE(GetImageFileSizeRemembered(renamed.c_str(), &w, &h));
  // A folder exists but is no picture, so it fails like the file that was removed. None of the
  // three failures may touch the outputs, which are checked together below.
  EXPECT_FALSE(GetImageFileSizeRemembered(world.Root().c_str(), &w, &h));
  EXPECT_EQ(w, -5);
  EXPECT_EQ(h, -5);
}

}  // namespace

// Large JPEGs are decoded in two parts on two threads; these compare every
// pixel with the decode in one piece, for the layouts libjpeg handles apart.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/imaging/Image.h"
#include "platform/imaging/ImageCodecs.h"
#include "platform/imaging/tests/TestImages.h"

namespace {

using platform::DecodeOptions;
using platform::Image;
using qvtest::JpegLayout;

// The split switch belongs to the codecs, not to an image, so it is set just before the decode and
// turned back on after it, whatever it was before. Decode's own result is not checked: a failure
// shows in the returned image, which is then not valid and carries its error text.
Image DecodeWith(bool split, const std::vector<uint8_t>& bytes, const DecodeOptions& options) {
  platform::codecs::SetJpegSplitDecoding(split);
  Image image;
  image.Decode(bytes, platform::kImageJpeg, options);
  platform::codecs::SetJpegSplitDecoding(true);
  return image;
}

// Size and depth are asserted before the rows are compared, because each memcmp reads RowBytes of
// the whole picture from both sides. An ASSERT returns from this helper alone, so the first
// differing row is named and the calling test goes on.
void ExpectSamePixels(const Image& split, const Image& whole) {
  ASSERT_TRUE(whole.IsValid()) << whole.GetLastError();
  ASSERT_TRUE(split.IsValid()) << split.GetLastError();
  ASSERT_EQ(split.GetWidth(), whole.GetWidth());
  ASSERT_EQ(split.GetHeight(), whole.GetHeight());
  ASSERT_EQ(split.GetBpp(), whole.GetBpp());
  for (uint32_t y = 0; y < whole.GetHeight(); ++y)
    ASSERT_EQ(0, std::memcmp(split.GetRow(y), whole.GetRow(y), whole.RowBytes())) << "row " << y;
}

TEST(JpegSplitDecodeTest, BothPartsGiveThePixelsOfOneDecode) {
  // After the colour space and component count come the sampling factors of the first component,
  // then progressive and restartRows. With 2 by 2 sampling a block covers 16 by 16 pixels, so 1531
  // by 1023 leaves a partial block at both edges: 95 * 16 + 11 and 63 * 16 + 15.
  const JpegLayout kColour420{JCS_EXT_BGR, 3, 2, 2, false, 0};
  const JpegLayout kColour422{JCS_EXT_BGR, 3, 2, 1, false, 0};
  const JpegLayout kColour444{JCS_EXT_BGR, 3, 1, 1, false, 0};
  const JpegLayout kRestarts{JCS_EXT_BGR, 3, 2, 2, false, 3};
  const JpegLayout kGrey{JCS_GRAYSCALE, 1, 1, 1, false, 0};
  const JpegLayout kCmyk{JCS_CMYK, 4, 1, 1, false, 0};
  const JpegLayout kProgressive{JCS_EXT_BGR, 3, 2, 2, true, 0};
  struct Case {
    const char* name;
    uint32_t width, height;
    JpegLayout layout;
    DecodeOptions options;
  };
  const Case cases[] = {
      {"4:2:0 whole", 1531, 1023, kColour420, {}},
      {"4:2:0 at 4/8, shrunk", 2001, 1499, kColour420, {1024, 767, true}},
      {"4:2:0 at 6/8", 1531, 1023, kColour420, {1100, 0}},
      {"4:2:2 shrunk", 1283, 1277, kColour422, {700, 696, true}},
      {"4:4:4 whole", 1025, 1031, kColour444, {}},
      {"restart markers", 1531, 1023, kRestarts, {}},
      {"restart markers shrunk", 2001, 1499, kRestarts, {1024, 767, true}},
      {"grey shrunk", 1201, 999, kGrey, {641, 533, true}},
      {"grey whole", 1201, 999, kGrey, {}},
      {"cmyk whole", 1100, 1001, kCmyk, {}},
      {"cmyk shrunk", 1100, 1001, kCmyk, {500, 455, true}},
      {"progressive", 1531, 1023, kProgressive, {1024, 684, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = qvtest::WriteJpegLayout(c.width, c.height, c.layout);
    const Image whole = DecodeWith(false, bytes, c.options);
    ExpectSamePixels(DecodeWith(true, bytes, c.options), whole);
    // Only the whole picture is measured here; ExpectSamePixels has already compared the split one
    // with it.
    if (c.options.exactFit) {
      EXPECT_EQ(whole.GetWidth(), c.options.fitWidth);
      EXPECT_EQ(whole.GetHeight(), c.options.fitHeight);
    }
  }
}

// A cut in either part fails the decode, as it does in one piece; so does a
// file that ends without its end marker, which only the lower part reads.
TEST(JpegSplitDecodeTest, DamageInEitherPartIsAnError) {
  const std::vector<uint8_t> bytes =
      qvtest::WriteJpegLayout(2001, 1499, JpegLayout{JCS_EXT_BGR, 3, 2, 2, false, 0});
  const DecodeOptions shrunk{1024, 767, true};
  // Cuts at three tenths and eight tenths of the file aim at the upper and the lower part, as a
  // sequential JPEG stores its rows from top to bottom. Dropping the last 2 bytes removes just the
  // end marker.
  for (size_t keep : {bytes.size() * 3 / 10, bytes.size() * 8 / 10, bytes.size() - 2}) {
    SCOPED_TRACE(keep);
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
    for (const DecodeOptions& options : {DecodeOptions{}, shrunk}) {
      EXPECT_FALSE(DecodeWith(false, cut, options).IsValid());
      const Image split = DecodeWith(true, cut, options);
      EXPECT_FALSE(split.IsValid());
      EXPECT_FALSE(split.GetLastError().empty());
    }
  }
}

}  // namespace

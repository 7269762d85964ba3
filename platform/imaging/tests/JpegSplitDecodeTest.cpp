// Large JPEGs are decoded in two parts on two threads; these compare every
// pixel with the decode in one piece, for the layouts libjpeg handles apart.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "platform/imaging/Image.h"
#include "platform/imaging/ImageCodecs.h"
#include "platform/imaging/tests/TestImages.h"

namespace {

using platform::DecodeOptions;
using platform::Image;

struct Layout {
  J_COLOR_SPACE input;  // of the rows handed to the encoder
  int components;
  int lumaH, lumaV;  // sampling of the first component
  bool progressive;
  int restartRows;
};

// A photo-like file written by libjpeg itself, so that layouts the system's
// encoder never writes (CMYK, 4:2:2, restart markers) are covered too.
std::vector<uint8_t> WriteJpeg(uint32_t width, uint32_t height, const Layout& layout) {
  const Image photo = qvtest::MakePhoto(width, height, width ^ height);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = layout.components;
  c.in_color_space = layout.input;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  c.comp_info[0].h_samp_factor = layout.lumaH;
  c.comp_info[0].v_samp_factor = layout.lumaV;
  c.restart_in_rows = layout.restartRows;
  if (layout.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t{width} * layout.components);
  while (c.next_scanline < height) {
    const uint8_t* from = photo.GetRow(c.next_scanline);
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = from + size_t{x} * 3;
      uint8_t* to = row.data() + size_t{x} * layout.components;
      if (layout.components == 1) {
        to[0] = static_cast<uint8_t>((p[0] + 2 * p[1] + p[2]) / 4);
      } else if (layout.components == 3) {
        to[0] = p[0], to[1] = p[1], to[2] = p[2];
      } else {
        to[0] = p[0], to[1] = p[1], to[2] = p[2], to[3] = static_cast<uint8_t>(255 - p[1] / 2);
      }
    }
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&c, &line, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

Image DecodeWith(bool split, const std::vector<uint8_t>& bytes, const DecodeOptions& options) {
  platform::codecs::SetJpegSplitDecoding(split);
  Image image;
  image.Decode(bytes, platform::kImageJpeg, options);
  platform::codecs::SetJpegSplitDecoding(true);
  return image;
}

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
  const Layout kColour420{JCS_EXT_BGR, 3, 2, 2, false, 0};
  const Layout kColour422{JCS_EXT_BGR, 3, 2, 1, false, 0};
  const Layout kColour444{JCS_EXT_BGR, 3, 1, 1, false, 0};
  const Layout kRestarts{JCS_EXT_BGR, 3, 2, 2, false, 3};
  const Layout kGrey{JCS_GRAYSCALE, 1, 1, 1, false, 0};
  const Layout kCmyk{JCS_CMYK, 4, 1, 1, false, 0};
  const Layout kProgressive{JCS_EXT_BGR, 3, 2, 2, true, 0};
  struct Case {
    const char* name;
    uint32_t width, height;
    Layout layout;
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
    const std::vector<uint8_t> bytes = WriteJpeg(c.width, c.height, c.layout);
    const Image whole = DecodeWith(false, bytes, c.options);
    ExpectSamePixels(DecodeWith(true, bytes, c.options), whole);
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
      WriteJpeg(2001, 1499, Layout{JCS_EXT_BGR, 3, 2, 2, false, 0});
  const DecodeOptions shrunk{1024, 767, true};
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

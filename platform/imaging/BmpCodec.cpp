// Windows bitmap files. Written as the system's readers expect them: "BM",
// file size, two zero words, pixel offset, a 40-byte BITMAPINFOHEADER with a
// positive height (rows bottom-up), the palette for 8-bit pictures, and rows
// padded to four bytes. Read: uncompressed and bit-field files of 1 to 32
// bits per pixel with any of the common header sizes; every offset is checked
// against the buffer before it is used.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/imaging/ImageCodecs.h"

namespace platform::codecs {
namespace {

// Values of the header's compression field. DecodeBmp refuses all others.
constexpr uint32_t kRgb = 0;
constexpr uint32_t kBitFields = 3;

// Reads byte by byte, so neither alignment nor the machine's byte order matters. The caller must
// have checked that the bytes are there.
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Extracts one channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  explicit Channel(uint32_t m) : mask(m) {
    // A zero mask has no lowest set bit, and shifting by 32 would be undefined. `max` stays 0, and
    // Get returns early so as not to divide by it.
    if (!m) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  uint8_t Get(uint32_t pixel) const {
    if (!mask) return 0;
    uint32_t v = (pixel & mask) >> shift;
    // Mask 0x03E0 gives shift 5 and max 31, so a field value of 16 becomes 16 * 255 / 31 = 131.
    // The product needs 64 bits because a mask may be up to 32 bits wide.
    return static_cast<uint8_t>(uint64_t(v) * 255 / max);
  }
};

}  // namespace

// Checks the headers first, then the palette, then the pixel range, and only then converts the
// rows, turning them top-down. The image is not touched until everything has succeeded; on failure
// `error` gets the reason, so it must not be null.
bool DecodeBmp(std::span<const uint8_t> data, Image* image, std::string* error) {
  auto fail = [&](const char* text) {
    *error = std::string("BMP: ") + text;
    return false;
  };
  const uint8_t* d = data.data();
  const size_t size = data.size();
  // The file header plus the smallest picture header make 26 bytes, which covers each read up to
  // the end of the 12-byte branch.
  if (size < 14 + 12 || d[0] != 'B' || d[1] != 'M') return fail("not a bitmap file");
  const uint32_t pixelOffset = Le32(d + 10);
  const uint32_t headerSize = Le32(d + 14);

  int64_t width, height;
  uint32_t bpp, compression = kRgb, colorsUsed = 0;
  size_t paletteEntrySize = 4;
  uint32_t masks[3] = {0, 0, 0};
  size_t paletteOffset = 14 + size_t{headerSize};
  // The oldest header has unsigned 16-bit sizes, so its rows are always bottom-up, and its palette
  // entries have three bytes.
  if (headerSize == 12) {
    width = Le16(d + 18);
    height = Le16(d + 20);
    bpp = Le16(d + 24);
    paletteEntrySize = 3;
  } else if (headerSize >= 40 && headerSize <= 124) {
    if (size < 14 + size_t{headerSize}) return fail("truncated header");
    // The sign matters for the height, where negative means top-down. The 64-bit variables let
    // even the lowest 32-bit value be negated below.
    width = static_cast<int32_t>(Le32(d + 18));
    height = static_cast<int32_t>(Le32(d + 22));
    bpp = Le16(d + 28);
    compression = Le32(d + 30);
    colorsUsed = Le32(d + 46);
    if (compression == kBitFields) {
      // A 40-byte header is followed by the three masks; later headers hold them.
      size_t at = 14 + 40;
      // The masks are at offset 54 in both cases, but only after a 40-byte header do they push the
      // palette back.
      if (headerSize == 40) paletteOffset += 12;
      if (size < at + 12) return fail("truncated header");
      for (int i = 0; i < 3; ++i)
        masks[i] = Le32(d + at + 4 * i);
    }
  } else {
    return fail("unsupported header");
  }

  const bool topDown = height < 0;
  height = topDown ? -height : height;
  if (width <= 0 || height <= 0) return fail("bad size");
  if (!ImageSizeAllowed(uint64_t(width), uint64_t(height))) return fail("picture too large");
  // Bit fields count for 16 and 32 bits only; with another depth they are refused by the next
  // check.
  const bool bitFields = compression == kBitFields && (bpp == 16 || bpp == 32);
  if (compression != kRgb && !bitFields) return fail("compressed bitmaps are not supported");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return fail("unsupported depth");

  std::vector<ImageColor> palette;
  if (bpp <= 8) {
    // Zero means the full palette for the depth. More than 256 entries could not be reached by a
    // byte index.
    size_t count = colorsUsed ? colorsUsed : (1u << bpp);
    count = std::min<size_t>(count, 256);
    if (paletteOffset + count * paletteEntrySize > size) return fail("truncated palette");
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = d + paletteOffset + i * paletteEntrySize;
      // The fourth byte of a palette entry, where there is one, is not used; entries are opaque.
      palette.push_back(ImageColor{e[0], e[1], e[2], 255});
    }
    // Filled up with black so that whatever index the pixels hold has an entry. The surplus is cut
    // off after the rows are read.
    palette.resize(256, ImageColor{0, 0, 0, 255});
  }

  const uint64_t stride = ((uint64_t(width) * bpp + 31) / 32) * 4;
  const uint64_t usedBytes = (uint64_t(width) * bpp + 7) / 8;
  // The last row may lack its padding. For 3 x 2 pixels of 24 bits, a row uses 9 bytes and is
  // padded to 12, so 12 + 9 = 21 bytes are enough. The offset is compared first so that the
  // subtraction cannot wrap.
  if (pixelOffset > size || (size - pixelOffset) < stride * (height - 1) + usedBytes)
    return fail("truncated pixel data");

  // Palette pictures become one byte per pixel. Only plain 32-bit files keep a fourth channel;
  // 16-bit and bit-field pixels come out as three.
  const int outBpp = bpp <= 8 ? 8 : (bpp == 32 && !bitFields) ? 32 : 24;
  const uint32_t w = static_cast<uint32_t>(width);
  const uint32_t h = static_cast<uint32_t>(height);
  const size_t rowBytes = size_t{w} * (outBpp / 8);
  std::vector<uint8_t> pixels(rowBytes * h);
  // Plain 16-bit files carry no masks: five bits per channel, the top bit unused.
  if (bpp == 16 && !bitFields) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
  bool anyAlpha = false;
  uint8_t highest = 0;

  for (uint32_t y = 0; y < h; ++y) {
    // In a bottom-up file of 3 rows, output row 0 is read from stored row 2.
    const uint8_t* src = d + pixelOffset + stride * (topDown ? y : h - 1 - y);
    uint8_t* dst = pixels.data() + rowBytes * y;
    switch (bpp) {
      case 1:
      case 4:
      case 8: {
        const uint32_t perByte = 8 / bpp;
        const uint32_t mask = (1u << bpp) - 1;
        for (uint32_t x = 0; x < w; ++x) {
          // The leftmost pixel is in the highest bits. With 4 bits per pixel, x = 0 shifts by 4
          // and x = 1 by 0; with 8 bits the shift is always 0.
          uint32_t shift = (perByte - 1 - x % perByte) * bpp;
          dst[x] = static_cast<uint8_t>((src[x / perByte] >> shift) & mask);
          highest = std::max(highest, dst[x]);
        }
        break;
      }
      case 16:
        for (uint32_t x = 0; x < w; ++x) {
          uint32_t p = Le16(src + 2 * x);
          dst[3 * x] = blue.Get(p);
          dst[3 * x + 1] = green.Get(p);
          dst[3 * x + 2] = red.Get(p);
        }
        break;
      case 24:
        std::memcpy(dst, src, size_t{w} * 3);
        break;
      case 32:
        if (bitFields) {
          for (uint32_t x = 0; x < w; ++x) {
            uint32_t p = Le32(src + 4 * x);
            dst[3 * x] = blue.Get(p);
            dst[3 * x + 1] = green.Get(p);
            dst[3 * x + 2] = red.Get(p);
          }
        } else {
          std::memcpy(dst, src, size_t{w} * 4);
          // One nonzero byte anywhere in the picture is enough to keep its alpha, so the search
          // stops there for all later rows too.
          for (uint32_t x = 0; x < w && !anyAlpha; ++x)
            anyAlpha = src[4 * x + 3] != 0;
        }
        break;
    }
  }
  // Most 32-bit bitmaps leave the fourth byte at 0; that means opaque.
  if (outBpp == 32 && !anyAlpha) {
    for (size_t i = 3; i < pixels.size(); i += 4)
      pixels[i] = 255;
  }
  if (bpp <= 8) {
    size_t used = std::min<size_t>(colorsUsed ? colorsUsed : (1u << bpp), 256);
    // Back to the declared number of colours, but never below the highest index in use: with 2
    // declared and a pixel of value 5, 6 entries stay.
    palette.resize(std::max<size_t>(used, size_t{highest} + 1));
  }
  image->Assign(w, h, outBpp, std::move(pixels), std::move(palette), kImageBmp);
  image->SetSourceSize(w, h);
  return true;
}

// Has no failure of its own: it always returns true and leaves the error text alone. The old
// content of `out` is dropped.
bool EncodeBmp(const Image& image, std::vector<uint8_t>* out, std::string*) {
  const uint32_t width = image.GetWidth();
  const uint32_t height = image.GetHeight();
  const int bpp = image.GetBpp();
  const auto& palette = image.GetPalette();
  const uint32_t paletteBytes = bpp <= 8 ? static_cast<uint32_t>(palette.size()) * 4 : 0;
  const uint32_t stride = ((width * bpp + 31) / 32) * 4;
  const uint32_t pixelBytes = stride * height;
  // Pixels start at byte 54 without a palette, and at 54 + 1024 = 1078 with 256 entries.
  const uint32_t offset = 14 + 40 + paletteBytes;

  out->clear();
  out->reserve(offset + pixelBytes);
  out->push_back('B');
  out->push_back('M');
  Put32(out, offset + pixelBytes);
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, width);
  Put32(out, height);
  Put16(out, 1);
  Put16(out, static_cast<uint16_t>(bpp));
  Put32(out, kRgb);
  Put32(out, pixelBytes);
  Put32(out, 0);
  Put32(out, 0);
  // The real palette size is written, so a reader does not assume 256 entries when there are
  // fewer.
  Put32(out, bpp <= 8 ? static_cast<uint32_t>(palette.size()) : 0);
  Put32(out, 0);
  if (bpp <= 8) {
    for (const ImageColor& c : palette) {
      out->push_back(c.blue);
      out->push_back(c.green);
      out->push_back(c.red);
      out->push_back(0);
    }
  }
  const size_t rowBytes = image.RowBytes();
  // The test comes before the decrement takes effect, so the unsigned counter runs from height - 1
  // to 0 and an empty picture writes no rows.
  for (uint32_t y = height; y-- > 0;) {
    const uint8_t* row = image.GetRow(y);
    out->insert(out->end(), row, row + rowBytes);
    // Adds 0 to 3 bytes: 6 pixels of 24 bits are 18 bytes, padded to 20. The row must not be
    // longer than the stride, as the difference is unsigned.
    out->insert(out->end(), stride - rowBytes, 0);
  }
  return true;
}

}  // namespace platform::codecs

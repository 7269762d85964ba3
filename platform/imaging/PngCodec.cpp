// PNG through libpng's simplified API, which reports every error (bad CRC,
// truncated data, bad zlib stream) as a failed call rather than a jump.
#include <png.h>

#include <cstring>

#include "platform/imaging/ImageCodecs.h"

namespace platform::codecs {

// Runs libpng's two-step read: the first call parses the header, then the size limit is checked
// and an output layout chosen, and the second call decodes into it. *image is assigned only after
// the last step that can fail, so an error leaves its former picture in place.
bool DecodePng(std::span<const uint8_t> data, Image* image, std::string* error) {
  png_image png;
  // libpng expects a cleared struct with the version set before the first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) {
    *error = std::string("PNG: ") + png.message;
    png_image_free(&png);
    return false;
  }
  const uint32_t width = png.width;
  const uint32_t height = png.height;
  if (!ImageSizeAllowed(width, height)) {
    png_image_free(&png);
    *error = "PNG: picture too large";
    return false;
  }

  // Alpha is tested before the colour map, so a palette picture with transparency becomes 32-bit
  // BGRA; the palettes built below hold only opaque entries.
  const bool alpha = png.format & PNG_FORMAT_FLAG_ALPHA;
  int bpp;
  if (alpha) {
    png.format = PNG_FORMAT_BGRA;
    bpp = 32;
  } else if (png.format & PNG_FORMAT_FLAG_COLORMAP) {
    png.format = PNG_FORMAT_BGR_COLORMAP;
    bpp = 8;
  } else if (!(png.format & PNG_FORMAT_FLAG_COLOR)) {
    png.format = PNG_FORMAT_GRAY;
    bpp = 8;
  } else {
    png.format = PNG_FORMAT_BGR;
    bpp = 24;
  }

  std::vector<uint8_t> pixels(size_t{width} * height * (bpp / 8));
  std::vector<uint8_t> colormap;
  // Room for 256 entries of three bytes, 768 in all. From here on an empty vector marks a picture
  // without a map.
  if (png.format & PNG_FORMAT_FLAG_COLORMAP)
    colormap.resize(PNG_IMAGE_MAXIMUM_COLORMAP_COMPONENTS(png.format));
  const png_int_32 stride = static_cast<png_int_32>(size_t{width} * (bpp / 8));
  if (!png_image_finish_read(&png, nullptr, pixels.data(), stride,
                             colormap.empty() ? nullptr : colormap.data())) {
    *error = std::string("PNG: ") + png.message;
    png_image_free(&png);
    return false;
  }

  std::vector<ImageColor> palette;
  // libpng supplies no map for grey, so an identity ramp is built: pixel value 100 draws as 100,
  // 100, 100.
  if (png.format == PNG_FORMAT_GRAY) {
    palette.resize(256);
    for (int i = 0; i < 256; ++i) {
      auto v = static_cast<uint8_t>(i);
      palette[i] = ImageColor{v, v, v, 255};
    }
  } else if (!colormap.empty()) {
    // The read has set colormap_entries to the number in use, which may be below the 256
    // allocated.
    palette.resize(png.colormap_entries);
    for (size_t i = 0; i < palette.size(); ++i) {
      palette[i] = ImageColor{colormap[i * 3], colormap[i * 3 + 1], colormap[i * 3 + 2], 255};
    }
    // Indexes past the colour map draw black rather than reading past it.
    if (palette.size() < 256) palette.resize(256, ImageColor{0, 0, 0, 255});
  }
  png_image_free(&png);
  image->Assign(width, height, bpp, std::move(pixels), std::move(palette), kImagePng);
  image->SetSourceSize(width, height);
  return true;
}

bool EncodePng(const Image& image, std::vector<uint8_t>* out, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.GetWidth();
  png.height = image.GetHeight();
  std::vector<uint8_t> colormap;
  switch (image.GetBpp()) {
    // Grey pictures take this path too and are stored with a palette, so DecodePng returns them
    // through its colour map branch.
    case 8: {
      png.format = PNG_FORMAT_BGR_COLORMAP;
      const auto& palette = image.GetPalette();
      png.colormap_entries = static_cast<png_uint_32>(palette.size());
      for (const ImageColor& c : palette) {
        colormap.push_back(c.blue);
        colormap.push_back(c.green);
        colormap.push_back(c.red);
      }
      break;
    }
    case 24:
      png.format = PNG_FORMAT_BGR;
      break;
    default:
      png.format = PNG_FORMAT_BGRA;
      break;
  }
  const png_int_32 stride = static_cast<png_int_32>(image.RowBytes());
  const void* colors = colormap.empty() ? nullptr : colormap.data();
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call does the writing.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.GetRow(0), stride, colors)) {
    *error = std::string("PNG: ") + png.message;
    png_image_free(&png);
    return false;
  }
  out->resize(size);
  if (!png_image_write_to_memory(&png, out->data(), &size, 0, image.GetRow(0), stride, colors)) {
    *error = std::string("PNG: ") + png.message;
    png_image_free(&png);
    return false;
  }
  // The write stores the actual byte count in size, so the vector is cut to it.
  out->resize(size);
  png_image_free(&png);
  return true;
}

}  // namespace platform::codecs

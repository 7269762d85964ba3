/*
 * Holds a picture in memory and loads, converts, resizes, rotates, crops and saves it. Pixels are
 * packed rows without padding: 8-bit palette indexes, 24-bit blue-green-red, or 32-bit with
 * straight alpha as the fourth byte. Decode and Encode pass the work to the codecs, which fill a
 * picture through Assign and SetSourceSize. The editing methods build a new buffer and swap it in
 * at the end, and the smooth ones go through AreaShrinker or cairo surfaces. Load shares one
 * mutex-guarded memo of the last decoded file, which RememberAsLoaded can fill later with the
 * caller's own picture.
 */
#include "platform/imaging/Image.h"

#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/files/SafeFileWriter.h"
#include "platform/imaging/AreaShrink.h"
#include "platform/imaging/ImageCodecs.h"

namespace platform {
namespace {

namespace files = platform::files;

// The palette in which an index equals its grey level. Averaging indexes is the same as averaging
// brightness just for this palette, which is why the shrinking code compares against it.
std::vector<ImageColor> GreyRamp() {
  std::vector<ImageColor> palette(256);
  for (int i = 0; i < 256; ++i) {
    auto v = static_cast<uint8_t>(i);
    palette[i] = ImageColor{v, v, v, 255};
  }
  return palette;
}

// Who a file is: a rewrite changes its change time even when its size and
// modification time are put back.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

// A file's bytes, read into memory that is not cleared first: a photo is
// megabytes, and every byte is overwritten by the read.
struct FileBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
};

bool ReadWholeFile(const std::string& path,
                   FileBytes* out,
                   FileIdentity* identity,
                   std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // The identity is taken from the open descriptor, so it describes the file being read even if
  // the path is replaced meanwhile.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = "not a regular file: " + path;
    return false;
  }
  // The size is checked before the buffer is allocated.
  if (uint64_t(st.st_size) > kMaxImageFileBytes) {
    close(fd);
    *error = "file too large: " + path;
    return false;
  }
  *identity = FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  const auto capacity = static_cast<size_t>(st.st_size);
  out->data = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  size_t done = 0;
  while (done < capacity) {
    ssize_t n = read(fd, out->data.get() + done, capacity - done);
    // A signal may interrupt the read, which is then retried. End of file or another error ends
    // the loop, and `size` reports the bytes that did arrive, so a file that shrank gives a short
    // result and not a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  out->size = done;
  return true;
}

// Gets the identity by path without opening the file, which lets Load test its memo before reading
// any data. False sends Load on to ReadWholeFile, which produces the error text.
bool ReadIdentity(const std::string& path, FileIdentity* identity) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *identity = FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return true;
}

// The last picture decoded from a file. Preparing a photo loads the same file
// for several outputs in a row (upload copy, then thumbnail); the second load
// is served from here instead of decoding the whole file again.
struct DecodedFileMemo {
  std::mutex lock;
  // The file Load decoded last and the picture it gave: kept whole in
  // `image`, or only described while its caller is to hand it back.
  bool loaded = false;
  // These fields describe the decode result. RememberAsLoaded compares them with the picture it is
  // given, so a picture from another file or of another depth is not stored under this identity.
  FileIdentity identity;
  uint32_t sourceWidth = 0;
  uint32_t sourceHeight = 0;
  int bpp = 0;
  std::shared_ptr<const Image> image;
};
DecodedFileMemo g_memo;
// 16 MiB of pixels; a larger picture is neither copied nor described, and the memo keeps what it
// had.
constexpr size_t kMaxMemoBytes = size_t{16} << 20;

// Whether a memorised picture is at least as large as a fresh decode with
// these options would be.
bool Covers(const Image& image, const DecodeOptions& options) {
  const uint32_t sourceWidth = image.GetSourceWidth(), sourceHeight = image.GetSourceHeight();
  // A picture at full source size serves any request. A reduced one cannot serve a request without
  // fit limits, since that asks for full size.
  if (image.GetWidth() == sourceWidth && image.GetHeight() == sourceHeight) return true;
  if (!options.fitWidth && !options.fitHeight) return false;
  uint32_t width, height;
  // For example, if the memo holds 800 x 600 and FittedSize gives 320 x 240, the memo serves; if
  // it gives 1024 x 768, the file is decoded again.
  codecs::FittedSize(sourceWidth, sourceHeight, options, &width, &height);
  return image.GetWidth() >= width && image.GetHeight() >= height;
}

// Whether a picture from Load's memory is to be shrunk to the options' exact
// size on its way out, as the JPEG decoder shrinks while it decodes: what
// Resample would do with a copy of it.
bool ShrinksExactly(const Image& image, const DecodeOptions& options) {
  if (!options.exactFit || image.GetType() != kImageJpeg) return false;
  const uint32_t width = options.fitWidth, height = options.fitHeight;
  // The target must be set on both axes and may not exceed the stored picture on either one,
  // because AreaShrinker is used here for shrinking alone.
  if (!width || !height || width > image.GetWidth() || height > image.GetHeight()) return false;
  if (width == image.GetWidth() && height == image.GetHeight()) return false;
  if (image.GetBpp() == 24) return true;
  const std::vector<ImageColor> ramp = GreyRamp();
  // Indexes can be averaged just when they are grey levels, so another 8-bit palette is refused.
  return image.GetBpp() == 8 && image.GetPalette() == ramp;
}

bool WriteFileReplacing(const std::string& path,
                        const std::vector<uint8_t>& bytes,
                        std::string* error) {
  // Pictures saved here are made again from their source when lost (upload
  // copies, thumbnails before they enter a cache, snapshots): whole or
  // absent is enough, and a flush per picture would cost more than a
  // shrink.
  const files::FileResult written = files::WriteFile(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
      files::FileAccess::kPrivate, files::ExistingFile::kReplace, files::Flush::kNone);
  if (!written) *error = "cannot write " + path + ": " + written.Message();
  return written.ok();
}

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// cairo returns an error surface and not null when it fails, so callers check cairo_surface_status
// before touching the data.
SurfacePtr MakeSurface(cairo_format_t format, uint32_t width, uint32_t height) {
  return SurfacePtr(
      cairo_image_surface_create(format, static_cast<int>(width), static_cast<int>(height)),
      cairo_surface_destroy);
}

// Copies a picture into a cairo surface: 32-bit pictures premultiplied into
// ARGB32, everything else into RGB24.
SurfacePtr ToSurface(const Image& image) {
  const bool alpha = image.GetBpp() == 32;
  SurfacePtr surface = MakeSurface(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                   image.GetWidth(), image.GetHeight());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return surface;
  // cairo requires a flush before its pixels are accessed directly and a mark_dirty after they are
  // changed.
  cairo_surface_flush(surface.get());
  uint8_t* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const auto& palette = image.GetPalette();
  // Indexes past the end of the palette stay 0, which RGB24 shows as black.
  uint32_t lookup[256] = {};
  for (size_t i = 0; i < palette.size() && i < 256; ++i) {
    lookup[i] = 0xFF000000u | (uint32_t(palette[i].red) << 16) | (uint32_t(palette[i].green) << 8) |
                palette[i].blue;
  }
  const uint32_t width = image.GetWidth();
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* src = image.GetRow(y);
    // cairo chooses the stride, so rows are found through it and not through the width. The
    // widening to size_t keeps the product out of int arithmetic.
    auto* dst = reinterpret_cast<uint32_t*>(data + size_t(stride) * y);
    switch (image.GetBpp()) {
      case 8:
        for (uint32_t x = 0; x < width; ++x)
          dst[x] = lookup[src[x]];
        break;
      case 24:
        for (uint32_t x = 0; x < width; ++x, src += 3)
          dst[x] = 0xFF000000u | (uint32_t(src[2]) << 16) | (uint32_t(src[1]) << 8) | src[0];
        break;
      default:
        for (uint32_t x = 0; x < width; ++x, src += 4) {
          // ARGB32 stores colour already multiplied by alpha. The 127 rounds to nearest: 200 at
          // alpha 128 becomes (25600 + 127) / 255 = 100.
          const uint32_t a = src[3];
          const uint32_t b = (src[0] * a + 127) / 255;
          const uint32_t g = (src[1] * a + 127) / 255;
          const uint32_t r = (src[2] * a + 127) / 255;
          dst[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
        break;
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// Reads a surface back into a picture of `bpp` bits (8 means grey).
void FromSurface(cairo_surface_t* surface, int bpp, Image* out) {
  // Pending drawing has to reach the memory before it is read.
  cairo_surface_flush(surface);
  const uint32_t width = cairo_image_surface_get_width(surface);
  const uint32_t height = cairo_image_surface_get_height(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<uint8_t> pixels(size_t{width} * height * (bpp / 8));
  uint8_t* out8 = pixels.data();
  for (uint32_t y = 0; y < height; ++y) {
    auto* src = reinterpret_cast<const uint32_t*>(data + size_t(stride) * y);
    if (bpp == 8) {
      for (uint32_t x = 0; x < width; ++x)
        *out8++ = static_cast<uint8_t>(src[x] >> 8);
    } else if (bpp == 24) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t p = src[x];
        out8[0] = static_cast<uint8_t>(p);
        out8[1] = static_cast<uint8_t>(p >> 8);
        out8[2] = static_cast<uint8_t>(p >> 16);
        out8 += 3;
      }
    } else {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t p = src[x];
        uint32_t a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        // Undoes the premultiplication: 100 at alpha 128 gives (25500 + 64) / 128 = 199, so a
        // round trip can lose a step. Alpha 0 would divide by zero and 255 needs no change. The
        // clamp stops a component that exceeds its alpha from wrapping when cut to a byte.
        if (a != 0 && a != 255) {
          b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
          g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
          r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
        }
        out8[0] = static_cast<uint8_t>(b);
        out8[1] = static_cast<uint8_t>(g);
        out8[2] = static_cast<uint8_t>(r);
        out8[3] = static_cast<uint8_t>(a);
        out8 += 4;
      }
    }
  }
  // Assign leaves the source size alone, so a resized picture still reports the size it was
  // decoded from.
  out->Assign(width, height, bpp, std::move(pixels),
              bpp == 8 ? GreyRamp() : std::vector<ImageColor>{}, out->GetType());
}

}  // namespace

// Zero sides are refused. Both sides are limited before the multiplication, so the product is not
// formed from arbitrary 64-bit values.
bool ImageSizeAllowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

// Compares the leading bytes with each signature; the length test comes first, so short or empty
// data gives kImageUnknown.
int DetectImageFormat(std::span<const uint8_t> data) {
  auto starts = [&](std::initializer_list<uint8_t> sig) {
    return data.size() >= sig.size() && std::equal(sig.begin(), sig.end(), data.begin());
  };
  if (starts({0xFF, 0xD8, 0xFF})) return kImageJpeg;
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return kImagePng;
  if (starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'}))
    return kImageGif;
  if (starts({'B', 'M'})) return kImageBmp;
  return kImageUnknown;
}

// Empties the picture but keeps the last error and the JPEG quality.
void Image::Reset() {
  width_ = height_ = 0;
  bpp_ = 0;
  type_ = kImageUnknown;
  sourceWidth_ = sourceHeight_ = 0;
  pixels_.clear();
  palette_.clear();
}

// Returns false so that a method can record its error and leave in one statement.
bool Image::Fail(const std::string& text) {
  lastError_ = text;
  return false;
}

// Takes the buffers by value, so callers can move or copy them in. The caller must make the pixel
// count match width * height * bpp / 8, as nothing is checked here, and has to call SetSourceSize
// itself for a new picture.
void Image::Assign(uint32_t width,
                   uint32_t height,
                   int bpp,
                   std::vector<uint8_t> pixels,
                   std::vector<ImageColor> palette,
                   int type) {
  width_ = width;
  height_ = height;
  bpp_ = bpp;
  pixels_ = std::move(pixels);
  palette_ = std::move(palette);
  type_ = type;
}

void Image::SetSourceSize(uint32_t width, uint32_t height) {
  sourceWidth_ = width;
  sourceHeight_ = height;
}

// Makes a black picture. A bad size or depth also clears what was there before.
bool Image::Create(uint32_t width, uint32_t height, int bpp) {
  if (!ImageSizeAllowed(width, height) || (bpp != 8 && bpp != 24 && bpp != 32)) {
    Reset();
    return Fail("bad picture size or depth");
  }
  std::vector<uint8_t> pixels(size_t{width} * height * (bpp / 8), 0);
  if (bpp == 32) {
    // Zeroed 32-bit pixels would be fully transparent, so each fourth byte is set to opaque.
    for (size_t i = 3; i < pixels.size(); i += 4)
      pixels[i] = 255;
  }
  Assign(width, height, bpp, std::move(pixels), bpp == 8 ? GreyRamp() : std::vector<ImageColor>{},
         kImageUnknown);
  SetSourceSize(width, height);
  return true;
}

// Tries the memo by file identity first, then reads and decodes the file and records the result. A
// failure leaves the picture empty with the error set.
bool Image::Load(const std::string& path, int format, const DecodeOptions& options) {
  FileIdentity identity;
  if (ReadIdentity(path, &identity)) {
    std::shared_ptr<const Image> memo;
    {
      std::lock_guard<std::mutex> lock(g_memo.lock);
      // The pointer is copied under the lock, so the picture stays alive even if another thread
      // replaces the memo during the copying below.
      if (g_memo.image && g_memo.identity == identity && Covers(*g_memo.image, options))
        memo = g_memo.image;
    }
    if (memo) {
      if (ShrinksExactly(*memo, options)) {
        const size_t channels = static_cast<size_t>(memo->bpp_ / 8);
        std::vector<uint8_t> pixels(size_t{options.fitWidth} * options.fitHeight * channels);
        // The shrinker writes into `pixels` as rows are added, so it gets the source rows in order
        // from top to bottom.
        AreaShrinker shrinker(memo->width_, memo->height_, options.fitWidth, options.fitHeight,
                              channels, pixels.data());
        for (uint32_t y = 0; y < memo->height_; ++y)
          shrinker.AddRow(memo->GetRow(y));
        Assign(options.fitWidth, options.fitHeight, memo->bpp_, std::move(pixels), memo->palette_,
               memo->type_);
      } else {
        Assign(memo->width_, memo->height_, memo->bpp_, memo->pixels_, memo->palette_, memo->type_);
      }
      SetSourceSize(memo->sourceWidth_, memo->sourceHeight_);
      return true;
    }
  }
  FileBytes bytes;
  std::string error;
  // `identity` is overwritten here with that of the opened file, so the memo entry matches the
  // bytes actually decoded and not the earlier look at the path.
  if (!ReadWholeFile(path, &bytes, &identity, &error)) {
    Reset();
    return Fail(error);
  }
  if (!Decode({bytes.data.get(), bytes.size}, format, options)) return false;
  if (pixels_.size() <= kMaxMemoBytes) {
    std::shared_ptr<Image> copy;
    // With `handedBack` set the copy is skipped and the memo holds a description without a
    // picture, to be completed by RememberAsLoaded. Until then Load finds no image and decodes
    // again.
    if (!options.handedBack) {
      copy = std::make_shared<Image>();
      copy->Assign(width_, height_, bpp_, pixels_, palette_, type_);
      copy->SetSourceSize(sourceWidth_, sourceHeight_);
    }
    // The copy was made before locking, so other threads wait for a few assignments and not for a
    // copy of megabytes.
    std::lock_guard<std::mutex> lock(g_memo.lock);
    g_memo.loaded = true;
    g_memo.identity = identity;
    g_memo.sourceWidth = sourceWidth_;
    g_memo.sourceHeight = sourceHeight_;
    g_memo.bpp = bpp_;
    g_memo.image = std::move(copy);
  }
  return true;
}

// Moves the picture into the memo without copying its pixels. This object ends up empty whether or
// not the memo accepts the picture.
void Image::RememberAsLoaded(const std::string& path) {
  auto picture = std::make_shared<Image>();
  std::swap(*picture, *this);
  Reset();
  FileIdentity identity;
  if (!picture->IsValid() || picture->pixels_.size() > kMaxMemoBytes ||
      !ReadIdentity(path, &identity)) {
    return;
  }
  std::lock_guard<std::mutex> lock(g_memo.lock);
  // Stores the picture just when the file is unchanged since the last recorded Load and the source
  // size and depth agree. A Load of another file in between therefore makes this call drop the
  // picture.
  if (!g_memo.loaded || !(g_memo.identity == identity) ||
      g_memo.sourceWidth != picture->sourceWidth_ ||
      g_memo.sourceHeight != picture->sourceHeight_ || g_memo.bpp != picture->bpp_) {
    return;
  }
  g_memo.image = std::move(picture);
}

bool Image::Decode(std::span<const uint8_t> data, int format, const DecodeOptions& options) {
  Reset();
  std::string error;
  auto attempt = [&](int f) {
    switch (f) {
      case kImageJpeg:
        return codecs::DecodeJpeg(data, options, this, &error);
      case kImagePng:
        return codecs::DecodePng(data, this, &error);
      case kImageGif:
        return codecs::DecodeGif(data, this, &error);
      case kImageBmp:
        return codecs::DecodeBmp(data, this, &error);
      default:
        if (error.empty()) error = "unsupported image format";
        return false;
    }
  };
  // The format the caller names is tried first. If it fails, the signature decides, so a PNG
  // announced as JPEG still opens.
  if (format != kImageUnknown && attempt(format)) return true;
  const int detected = DetectImageFormat(data);
  // When the signature agrees with the failed format, a second attempt would be pointless and the
  // first error is kept. Otherwise the error is cleared so that it describes the second attempt.
  if (detected != format && detected != kImageUnknown) {
    error.clear();
    if (attempt(detected)) return true;
  }
  // Drops whatever a failed decoder may have stored, so failure means an empty picture.
  Reset();
  if (error.empty()) error = "unknown image format";
  return Fail(error);
}

bool Image::Encode(int format, std::vector<uint8_t>* out) const {
  if (!IsValid()) {
    lastError_ = "no picture to encode";
    return false;
  }
  std::string error;
  bool ok = false;
  switch (format) {
    case kImageJpeg:
      ok = codecs::EncodeJpeg(*this, jpegQuality_, out, &error);
      break;
    case kImagePng:
      ok = codecs::EncodePng(*this, out, &error);
      break;
    case kImageGif:
      ok = codecs::EncodeGif(*this, out, &error);
      break;
    case kImageBmp:
      ok = codecs::EncodeBmp(*this, out, &error);
      break;
    default:
      error = "no encoder for this format";
  }
  if (!ok) lastError_ = error;
  return ok;
}

// The whole file is encoded in memory before the path is touched, so an encoding failure leaves an
// existing file as it was.
bool Image::Save(const std::string& path, int format) const {
  if (path.empty()) {
    lastError_ = "no file name";
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!Encode(format, &bytes)) return false;
  std::string error;
  if (!WriteFileReplacing(path, bytes, &error)) {
    lastError_ = error;
    return false;
  }
  return true;
}

// Looks at the palette, not the pixels: grey entries in any order qualify, while a 24-bit picture
// does not even if all its pixels are grey.
bool Image::IsGrayScale() const {
  if (bpp_ != 8 || palette_.empty()) return false;
  return std::all_of(palette_.begin(), palette_.end(),
                     [](const ImageColor& c) { return c.red == c.green && c.green == c.blue; });
}

void Image::SetJpegQuality(int quality) {
  jpegQuality_ = std::clamp(quality, 1, 100);
}

// Pixels keep their indexes. Those beyond a shorter new palette read as a default ImageColor in
// GetPixelColor and ExpandPaletteTo24.
bool Image::SetPalette(const std::vector<ImageColor>& palette) {
  if (bpp_ != 8 || palette.empty() || palette.size() > 256) return false;
  palette_ = palette;
  return true;
}

ImageColor Image::GetPixelColor(uint32_t x, uint32_t y) const {
  if (x >= width_ || y >= height_) return ImageColor{};
  const uint8_t* row = GetRow(y);
  switch (bpp_) {
    case 8:
      return row[x] < palette_.size() ? palette_[row[x]] : ImageColor{};
    case 24:
      return ImageColor{row[3 * x], row[3 * x + 1], row[3 * x + 2], 255};
    default:
      return ImageColor{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
  }
}

// Callers must have checked that the depth is 8, since each pixel byte is taken as an index. The
// palette is emptied because the colours are now in the pixels.
bool Image::ExpandPaletteTo24() {
  std::vector<uint8_t> pixels(size_t{width_} * height_ * 3);
  for (size_t i = 0, n = size_t{width_} * height_; i < n; ++i) {
    const ImageColor& c = pixels_[i] < palette_.size() ? palette_[pixels_[i]] : ImageColor{};
    pixels[3 * i] = c.blue;
    pixels[3 * i + 1] = c.green;
    pixels[3 * i + 2] = c.red;
  }
  pixels_ = std::move(pixels);
  palette_.clear();
  bpp_ = 24;
  return true;
}

bool Image::ConvertTo24() {
  if (!IsValid()) return Fail("no picture");
  if (bpp_ == 24) return true;
  if (bpp_ == 8) return ExpandPaletteTo24();
  std::vector<uint8_t> pixels(size_t{width_} * height_ * 3);
  for (size_t i = 0, n = size_t{width_} * height_; i < n; ++i) {
    // Copies the three colour bytes and drops the alpha without blending, so a transparent pixel
    // shows its stored colour.
    std::memcpy(&pixels[3 * i], &pixels_[4 * i], 3);
  }
  pixels_ = std::move(pixels);
  bpp_ = 24;
  return true;
}

bool Image::ConvertTo32() {
  if (!IsValid()) return Fail("no picture");
  if (bpp_ == 32) return true;
  // Palette pictures go through 24 bits first, so the loop below has one input layout; the added
  // alpha is opaque.
  if (bpp_ == 8) ExpandPaletteTo24();
  std::vector<uint8_t> pixels(size_t{width_} * height_ * 4);
  for (size_t i = 0, n = size_t{width_} * height_; i < n; ++i) {
    std::memcpy(&pixels[4 * i], &pixels_[3 * i], 3);
    pixels[4 * i + 3] = 255;
  }
  pixels_ = std::move(pixels);
  bpp_ = 32;
  return true;
}

bool Image::IncreaseBpp(int bpp) {
  if (!IsValid()) return Fail("no picture");
  if (bpp != 24 && bpp != 32) return Fail("unsupported depth");
  // Depth is raised or kept, not lowered: a 32-bit picture asked for 24 stays at 32.
  if (bpp_ >= bpp) return true;
  return bpp == 24 ? ConvertTo24() : ConvertTo32();
}

// Picks one of three routes: nearest copies pixels, AreaShrinker handles opaque pictures that grow
// on neither axis, and cairo does the rest. The picture is replaced after the new pixels are
// complete, so a failure leaves it unchanged.
bool Image::Resample(uint32_t width, uint32_t height, ResampleFilter filter) {
  if (!IsValid()) return Fail("no picture");
  if (!ImageSizeAllowed(width, height)) return Fail("bad target size");
  if (width == width_ && height == height_) return true;

  if (filter == ResampleFilter::kNearest) {
    const size_t step = bpp_ / 8;
    std::vector<uint8_t> pixels(size_t{width} * height * step);
    std::vector<uint32_t> columns(width);
    // Samples at pixel centres. From 10 columns to 4, the sources are 10/8, 30/8, 50/8 and 70/8,
    // that is 1, 3, 6 and 8. The result stays below width_, and whole pixels are copied, so
    // palette indexes remain valid.
    for (uint32_t x = 0; x < width; ++x)
      columns[x] = static_cast<uint32_t>((uint64_t{x} * 2 + 1) * width_ / (uint64_t{width} * 2));
    for (uint32_t y = 0; y < height; ++y) {
      auto sy = static_cast<uint32_t>((uint64_t{y} * 2 + 1) * height_ / (uint64_t{height} * 2));
      const uint8_t* src = GetRow(sy);
      uint8_t* dst = pixels.data() + size_t{y} * width * step;
      for (uint32_t x = 0; x < width; ++x)
        std::memcpy(dst + x * step, src + columns[x] * step, step);
    }
    pixels_ = std::move(pixels);
    width_ = width;
    height_ = height;
    return true;
  }

  // Blended colours may be missing from a palette, so a coloured 8-bit picture comes out with 24
  // bits. A grey one stays at 8 and gets the grey ramp.
  const int outBpp = bpp_ == 32 ? 32 : (IsGrayScale() ? 8 : 24);
  // Opaque pictures shrink without the round trip through a cairo surface.
  const bool greyRamp = bpp_ == 8 && palette_.size() == 256 &&
                        std::equal(palette_.begin(), palette_.end(), GreyRamp().begin());
  if ((bpp_ == 24 || greyRamp) && width <= width_ && height <= height_) {
    const size_t channels = bpp_ / 8;
    std::vector<uint8_t> pixels(size_t{width} * height * channels);
    AreaShrinker shrinker(width_, height_, width, height, channels, pixels.data());
    for (uint32_t y = 0; y < height_; ++y)
      shrinker.AddRow(GetRow(y));
    pixels_ = std::move(pixels);
    width_ = width;
    height_ = height;
    return true;
  }
  SurfacePtr current = ToSurface(*this);
  if (cairo_surface_status(current.get()) != CAIRO_STATUS_SUCCESS) return Fail("out of memory");
  const cairo_format_t format = cairo_image_surface_get_format(current.get());
  uint32_t currentWidth = width_, currentHeight = height_;
  // Shrinking goes in halving steps: bilinear sampling at exactly half size
  // averages each 2 x 2 block, so every step (and the last one, at most a
  // halving) weighs every source pixel - area averaging at the speed of
  // pixman's bilinear path.
  do {
    // From 1000 to 300 the steps are 500, then 300. Rounding up keeps an odd size from falling
    // below the target: 5 to 2 goes through 3. An axis that has arrived keeps its size while the
    // other goes on, and enlarging takes one step.
    const uint32_t stepWidth = currentWidth >= 2 * width ? (currentWidth + 1) / 2 : width;
    const uint32_t stepHeight = currentHeight >= 2 * height ? (currentHeight + 1) / 2 : height;
    SurfacePtr next = MakeSurface(format, stepWidth, stepHeight);
    if (cairo_surface_status(next.get()) != CAIRO_STATUS_SUCCESS) return Fail("out of memory");
    cairo_t* cr = cairo_create(next.get());
    cairo_scale(cr, double(stepWidth) / currentWidth, double(stepHeight) / currentHeight);
    cairo_set_source_surface(cr, current.get(), 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    // Padding repeats the edge pixels; without it, samples at the border would mix in transparent
    // black and darken the rim.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // Replaces the blank target instead of blending over it, so partly transparent pixels keep
    // their alpha.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!ok) return Fail("resampling failed");
    current = std::move(next);
    currentWidth = stepWidth;
    currentHeight = stepHeight;
  } while (currentWidth != width || currentHeight != height);
  FromSurface(current.get(), outBpp, this);
  return true;
}

bool Image::RotateQuarterTurns(int turns) {
  if (!IsValid()) return Fail("no picture");
  // Brings negative counts into 0 to 3, as % keeps the sign in C++: -1 becomes 3, one turn
  // counter-clockwise.
  const int t = ((turns % 4) + 4) % 4;
  if (t == 0) return true;
  const size_t step = bpp_ / 8;
  const uint32_t w = width_, h = height_;
  const uint32_t nw = (t == 2) ? w : h;
  const uint32_t nh = (t == 2) ? h : w;
  std::vector<uint8_t> pixels(pixels_.size());
  // Goes over the target and fetches each pixel from its source. For a clockwise turn the target's
  // (0, 0) comes from (0, h - 1), the bottom left corner.
  for (uint32_t y = 0; y < nh; ++y) {
    uint8_t* dst = pixels.data() + size_t{y} * nw * step;
    for (uint32_t x = 0; x < nw; ++x) {
      uint32_t sx, sy;
      switch (t) {
        case 1:  // clockwise
          sx = y, sy = h - 1 - x;
          break;
        case 2:
          sx = w - 1 - x, sy = h - 1 - y;
          break;
        default:  // counter-clockwise
          sx = w - 1 - y, sy = x;
          break;
      }
      std::memcpy(dst + x * step, pixels_.data() + (size_t{sy} * w + sx) * step, step);
    }
  }
  pixels_ = std::move(pixels);
  width_ = nw;
  height_ = nh;
  return true;
}

bool Image::Rotate(double degrees, ImageColor background) {
  if (!IsValid()) return Fail("no picture");
  if (!std::isfinite(degrees)) return Fail("bad angle");
  const double quarters = degrees / 90.0;
  // Multiples of 90 degrees are moved pixel by pixel, without blur and with the depth kept. The
  // fmod keeps huge angles within int: 450 degrees is 5 quarters and becomes 1.
  if (std::fabs(quarters - std::round(quarters)) < 1e-9) {
    return RotateQuarterTurns(static_cast<int>(std::fmod(std::round(quarters), 4.0)));
  }
  const double radians = degrees * M_PI / 180.0;
  const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
  // The box that encloses the turned picture: 100 x 100 at 45 degrees needs 141.42, so 142. The
  // small subtraction stops floating-point noise from adding a row or column.
  const auto nw = static_cast<uint32_t>(std::ceil(width_ * c + height_ * s - 1e-6));
  const auto nh = static_cast<uint32_t>(std::ceil(width_ * s + height_ * c - 1e-6));
  if (!ImageSizeAllowed(nw, nh)) return Fail("bad target size");

  const int outBpp = bpp_ == 32 ? 32 : 24;
  SurfacePtr source = ToSurface(*this);
  SurfacePtr target = MakeSurface(cairo_image_surface_get_format(source.get()), nw, nh);
  if (cairo_surface_status(source.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_status(target.get()) != CAIRO_STATUS_SUCCESS) {
    return Fail("out of memory");
  }
  cairo_t* cr = cairo_create(target.get());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // The background fills the whole target first, and the picture is then drawn over it. Without an
  // alpha channel in the result the background is made opaque.
  cairo_set_source_rgba(cr, background.red / 255.0, background.green / 255.0,
                        background.blue / 255.0, outBpp == 32 ? background.alpha / 255.0 : 1.0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // cairo applies the last transformation first: the picture's centre moves to the origin, the
  // picture turns, and the origin moves to the target's centre.
  cairo_translate(cr, nw / 2.0, nh / 2.0);
  cairo_rotate(cr, radians);
  cairo_translate(cr, -(width_ / 2.0), -(height_ / 2.0));
  cairo_set_source_surface(cr, source.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  if (!ok) return Fail("rotation failed");
  FromSurface(target.get(), outBpp, this);
  return true;
}

bool Image::Crop(uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  if (!IsValid()) return Fail("no picture");
  // The sizes are compared with what remains after `left` and `top`, because left + width could
  // overflow. The earlier tests make sure that the subtractions do not wrap.
  if (width == 0 || height == 0 || left >= width_ || top >= height_ || width > width_ - left ||
      height > height_ - top) {
    return Fail("crop rectangle outside the picture");
  }
  const size_t step = bpp_ / 8;
  std::vector<uint8_t> pixels(size_t{width} * height * step);
  for (uint32_t y = 0; y < height; ++y) {
    std::memcpy(pixels.data() + size_t{y} * width * step, GetRow(top + y) + size_t{left} * step,
                size_t{width} * step);
  }
  pixels_ = std::move(pixels);
  width_ = width;
  height_ = height;
  return true;
}

// Fits the picture into the box with its proportions kept and centres it on the background. A
// smaller picture is not enlarged. 4000 x 3000 into 200 x 200 becomes 200 x 150 with 25 rows above
// and below.
bool Image::Thumbnail(uint32_t width, uint32_t height, ImageColor background) {
  if (!IsValid()) return Fail("no picture");
  if (!ImageSizeAllowed(width, height)) return Fail("bad target size");
  const double scale = std::min(double(width) / width_, double(height) / height_);
  if (scale < 1.0) {
    // Rounding could give 0 for a very narrow picture: 4000 x 10 into 100 x 100 has a height of
    // 0.25, which is raised to 1.
    auto fw = std::clamp<uint32_t>(static_cast<uint32_t>(std::lround(width_ * scale)), 1, width);
    auto fh = std::clamp<uint32_t>(static_cast<uint32_t>(std::lround(height_ * scale)), 1, height);
    if (!Resample(fw, fh, ResampleFilter::kBilinear)) return false;
  }
  // The background colour may be missing from a palette, so the canvas is made with real colours.
  if (bpp_ == 8) ConvertTo24();
  Image canvas;
  canvas.Create(width, height, bpp_);
  canvas.Fill(background);
  const size_t step = bpp_ / 8;
  const uint32_t left = (width - width_) / 2, top = (height - height_) / 2;
  for (uint32_t y = 0; y < height_; ++y) {
    // Rows are copied and not blended, so transparent pixels keep their alpha and do not show the
    // background. width_ and height_ must still be the old ones here.
    std::memcpy(canvas.GetRow(top + y) + left * step, GetRow(y), RowBytes());
  }
  pixels_ = std::move(canvas.pixels_);
  width_ = width;
  height_ = height;
  return true;
}

void Image::Fill(ImageColor color) {
  if (!IsValid()) return;
  // Filling turns an 8-bit picture into a 24-bit one, since the colour need not be in its palette.
  // The alpha byte is used just for 32-bit pictures.
  if (bpp_ == 8) ExpandPaletteTo24();
  const size_t step = bpp_ / 8;
  const uint8_t bytes[4] = {color.blue, color.green, color.red, color.alpha};
  for (size_t i = 0; i < pixels_.size(); i += step)
    std::memcpy(&pixels_[i], bytes, step);
}

}  // namespace platform

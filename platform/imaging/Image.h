#pragma once
// Image: a decoded picture held in memory, with the codecs and transforms the
// system expects of its imaging kit. Pixels are kept top row first in one of
// three layouts: 8 bits per pixel with a palette of up to 256 colours (palette
// and grey pictures), 24 bits (blue, green, red) or 32 bits (blue, green, red,
// alpha, not premultiplied).
//
// Codecs are libjpeg, libpng and giflib; BMP is read and written by the layout
// of the Windows bitmap file. Every decoder is bounded by its input and by a
// pixel limit: a truncated, corrupt or oversized file is an error (IsValid is
// false afterwards and GetLastError says why), never a partial picture.
// Saving to a file writes a sibling temporary file and renames it into place,
// so a failed save never leaves a partial file under the target name.
//
// An Image is a value: copies are deep and independent. It is not safe to
// change one object from two threads at once.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Format codes, numbered as the system stores them.
enum ImageFormat : int {
  kImageUnknown = 0,
  kImageBmp = 1,
  kImageGif = 2,
  kImageJpeg = 3,
  kImagePng = 4,
  kImageIcon = 5,
  kImageWbmp = 6,
  kImageMetafile = 7,
};

// One palette entry or colour, in the order of a Windows RGBQUAD.
struct ImageColor {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t alpha = 255;

  static ImageColor Rgb(uint8_t red, uint8_t green, uint8_t blue) {
    return ImageColor{blue, green, red, 255};
  }
  friend bool operator==(const ImageColor&, const ImageColor&) = default;
};

// How a decoder may cut its work when the caller only needs a small copy:
// the caller promises to shrink the picture to fit into this box (aspect
// kept; 0 leaves that side unbounded). A JPEG is then decoded at the smallest
// DCT scale whose output still covers the fitted size; other formats ignore
// it. The picture may come out larger than that, never smaller.
// Takes the rows of a picture as the decoder finishes them, top first, so
// that work on them overlaps the decoding of the rest.
class ImageRowSink {
 public:
  virtual ~ImageRowSink() = default;
  // Before the first row: the size and depth of the picture the decode will
  // give (8-bit pictures are grey). False: no rows wanted.
  virtual bool Begin(uint32_t width, uint32_t height, int bpp) = 0;
  virtual void AddRow(const uint8_t* row) = 0;
};

struct DecodeOptions {
  uint32_t fitWidth = 0;
  uint32_t fitHeight = 0;
  // With both sides set: a JPEG whose reduced scale comes out larger is
  // shrunk to exactly fitWidth x fitHeight while it is decoded (averaging
  // areas, as Resample does), so the larger picture is never held whole. A
  // larger JPEG picture that Load serves from its memory is shrunk so too.
  bool exactFit = false;
  // The caller gives what it makes of the picture to RememberAsLoaded, so
  // Load keeps no copy of its own meanwhile.
  bool handedBack = false;
  // Fed with every row of the picture by a JPEG decode that shrinks as
  // exactFit asks; left alone by every other way to the picture.
  ImageRowSink* rows = nullptr;
};

// A JPEG file written from rows as they come, as Image::Save would write the
// same picture at `quality`.
class JpegRowEncoder : public ImageRowSink {
 public:
  explicit JpegRowEncoder(int quality);
  ~JpegRowEncoder() override;
  JpegRowEncoder(const JpegRowEncoder&) = delete;
  JpegRowEncoder& operator=(const JpegRowEncoder&) = delete;

  bool Begin(uint32_t width, uint32_t height, int bpp) override;
  void AddRow(const uint8_t* row) override;
  // The file, once every row came; false when none or not all did, or the
  // encoder failed.
  bool Finish(std::vector<uint8_t>* out);

 private:
  struct State;
  State* state_;
};

enum class ResampleFilter {
  kNearest,   // each output pixel takes the nearest source pixel; keeps the palette
  kBilinear,  // bilinear when enlarging, area-averaging when shrinking
};

// Largest picture any decoder accepts, in pixels and per side.
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 27;
inline constexpr uint32_t kMaxImageSide = 65535;
// Largest encoded file or buffer a decoder reads.
inline constexpr uint64_t kMaxImageFileBytes = uint64_t{512} << 20;

class Image {
 public:
  Image() = default;

  // A picture of the given size, black (alpha 255); 8-bit pictures get a grey
  // ramp palette. False for a size outside the limits or another depth.
  bool Create(uint32_t width, uint32_t height, int bpp);

  // Decoding. `format` is tried first; when it is kImageUnknown or fails, the
  // format is detected from the content. The picture is left invalid on
  // failure. Load remembers the last picture it decoded (up to 16 MB of
  // pixels) with the file's identity (device, inode, size, modification and
  // change times) and serves the next load of the unchanged file from it when
  // it is large enough.
  bool Load(const std::string& path, int format = kImageUnknown, const DecodeOptions& = {});
  bool Decode(std::span<const uint8_t> data, int format = kImageUnknown, const DecodeOptions& = {});
  // Hands this picture, what Load gave for `path` or a shrunk copy of it, to
  // the next loads of the unchanged file whose options it still covers, so
  // that smaller copies are derived from it instead of from a new decode.
  // Taken only while that file is the last Load decoded and the picture has
  // its source size and depth; the picture is left empty.
  void RememberAsLoaded(const std::string& path);
  // Encoding to JPEG (at GetJpegQuality), PNG, GIF (a 24- or 32-bit picture is
  // reduced to 256 colours) or BMP.
  bool Save(const std::string& path, int format) const;
  bool Encode(int format, std::vector<uint8_t>* out) const;

  bool IsValid() const { return width_ != 0; }
  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }
  int GetBpp() const { return bpp_; }
  // The format the picture was decoded from; kImageUnknown for a made one.
  int GetType() const { return type_; }
  // The size stored in the file, before any reduced-scale decoding.
  uint32_t GetSourceWidth() const { return sourceWidth_; }
  uint32_t GetSourceHeight() const { return sourceHeight_; }
  // An 8-bit picture whose palette holds only greys.
  bool IsGrayScale() const;
  const std::string& GetLastError() const { return lastError_; }

  void SetJpegQuality(int quality);
  int GetJpegQuality() const { return jpegQuality_; }
  // Kept for the callers; the JPEG writer has no options beyond the quality.
  void SetCodecOption(uint32_t option) { codecOption_ = option; }
  uint32_t GetCodecOption() const { return codecOption_; }

  // Raises the depth to 24 or 32 bits; a picture already that deep or deeper
  // is left alone. False only for an invalid picture or another depth.
  bool IncreaseBpp(int bpp);
  // Converts to exactly 24 bits (dropping alpha) or 32 bits.
  bool ConvertTo24();
  bool ConvertTo32();

  // Resamples to the given size. The bilinear filter goes through cairo
  // (pixman), edge pixels repeated; it shrinks in halving steps, so that every
  // source pixel is averaged in. A grey picture stays grey; another 8-bit
  // picture becomes 24-bit.
  bool Resample(uint32_t width, uint32_t height, ResampleFilter filter);
  // Turns the picture clockwise by `degrees`. Multiples of 90 are exact pixel
  // moves; other angles are bilinear about the centre on a canvas grown to hold
  // the whole result, with `background` in the uncovered corners (8-bit
  // pictures become 24-bit then).
  bool Rotate(double degrees, ImageColor background = {});
  bool RotateQuarterTurns(int turns);
  // Keeps the rectangle; it must lie inside the picture and not be empty.
  bool Crop(uint32_t left, uint32_t top, uint32_t width, uint32_t height);
  // Shrinks (aspect kept) to fit into width x height and centres the result on
  // a canvas of exactly that size filled with `background`.
  bool Thumbnail(uint32_t width, uint32_t height, ImageColor background = {});
  // Paints every pixel; an 8-bit picture becomes 24-bit first.
  void Fill(ImageColor color);

  // Pixel access. Rows are GetWidth() * GetBpp() / 8 bytes, top row first.
  const uint8_t* GetRow(uint32_t y) const { return pixels_.data() + size_t{y} * RowBytes(); }
  uint8_t* GetRow(uint32_t y) { return pixels_.data() + size_t{y} * RowBytes(); }
  size_t RowBytes() const { return size_t{width_} * (bpp_ / 8); }
  const std::vector<ImageColor>& GetPalette() const { return palette_; }
  // Up to 256 entries; only for 8-bit pictures.
  bool SetPalette(const std::vector<ImageColor>& palette);
  ImageColor GetPixelColor(uint32_t x, uint32_t y) const;

  // Used by the codecs: take over a decoded picture.
  void Assign(uint32_t width,
              uint32_t height,
              int bpp,
              std::vector<uint8_t> pixels,
              std::vector<ImageColor> palette,
              int type);
  void SetSourceSize(uint32_t width, uint32_t height);
  void SetLastError(std::string text) const { lastError_ = std::move(text); }

 private:
  void Reset();
  bool Fail(const std::string& text);
  bool ExpandPaletteTo24();

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int bpp_ = 0;
  int type_ = kImageUnknown;
  uint32_t sourceWidth_ = 0;
  uint32_t sourceHeight_ = 0;
  std::vector<uint8_t> pixels_;
  std::vector<ImageColor> palette_;
  int jpegQuality_ = 75;
  uint32_t codecOption_ = 0;
  mutable std::string lastError_;
};

// Whether a picture of this size is within the decoders' limits.
bool ImageSizeAllowed(uint64_t width, uint64_t height);

// The format the content starts like (JPEG, PNG, GIF or BMP signature).
int DetectImageFormat(std::span<const uint8_t> data);

}  // namespace platform

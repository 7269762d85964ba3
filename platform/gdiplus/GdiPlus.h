/*
 * Declares the drawing types and the contract between them. Colours, pens, brushes, fonts and
 * formats are small objects that Graphics borrows by pointer for the length of a call.
 * Constructors cannot return a Status, so fonts, images and Graphics keep one for GetLastStatus,
 * which callers should check before use. Cairo and pango objects appear as void* or a forward
 * declaration, so users of this header do not need those libraries' headers.
 */
#pragma once
// The part of GDI+ the program uses, on cairo and pango: Graphics on a DC
// (sharing its surface and clip) or on a Bitmap, world transforms, solid
// pens and brushes, paths (strings included), strings with alignment, images
// drawn with an alpha scale, bitmaps from files and saving with a quality.
//
// Differences from GDI+: text arguments are UTF-8 (as every text here);
// only the alpha scale of a ColorMatrix is honoured; fractional font sizes
// are rounded to whole pixels; the other members are not offered.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/gdi/Gdi.h"

// Repeats cairo's own typedef, which C++ permits when both name the same type.
typedef struct _cairo_surface cairo_surface_t;

namespace platform::gdiplus {

using REAL = float;
using ARGB = uint32_t;
using PixelFormat = int;
using GraphicsState = UINT;

// The numbers are those of GDI+, so comparisons and logged values keep their meaning.
enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
};

// Prepend applies the new transform to coordinates before the existing ones, and is the default in
// Graphics.
enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
// AntiAlias and HighQuality turn smoothing on; the remaining modes draw hard edges.
enum SmoothingMode {
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
};
// DrawImage sorts these into three cairo filters: nearest for NearestNeighbor, best for
// HighQuality and the two bicubic modes, and good for the rest.
enum InterpolationMode {
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};
enum TextRenderingHint {
  TextRenderingHintSystemDefault = 0,
  TextRenderingHintSingleBitPerPixelGridFit = 1,
  TextRenderingHintSingleBitPerPixel = 2,
  TextRenderingHintAntiAliasGridFit = 3,
  TextRenderingHintAntiAlias = 4,
  TextRenderingHintClearTypeGridFit = 5,
};
// For font sizes, points and inches are converted at 96 dpi, while the other units count as
// pixels.
enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4 };
// Bit flags to be combined with |, so bold and italic together are 1 | 2 = 3.
enum FontStyle {
  FontStyleRegular = 0,
  FontStyleBold = 1,
  FontStyleItalic = 2,
  FontStyleBoldItalic = 3,
  FontStyleUnderline = 4,
  FontStyleStrikeout = 8,
};
enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
constexpr int StringFormatFlagsNoWrap = 0x00001000;
constexpr int StringFormatFlagsNoClip = 0x00004000;
// For a new bitmap the format is a label, as the surface has 32 bits per pixel in any case. It
// decides whether the bitmap starts opaque black and whether Save drops the alpha channel.
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;
enum EncoderParameterValueType { EncoderParameterValueTypeLong = 4 };

// GDI+'s encoder identifiers and the quality parameter.
inline constexpr GUID kEncoderQuality{0x1D5BE4B5,
                                      0xFA4A,
                                      0x452D,
                                      {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};
inline constexpr CLSID kBmpEncoder{0x557CF400,
                                   0x1A04,
                                   0x11D3,
                                   {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr CLSID kJpegEncoder{0x557CF401,
                                    0x1A04,
                                    0x11D3,
                                    {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr CLSID kGifEncoder{0x557CF402,
                                   0x1A04,
                                   0x11D3,
                                   {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr CLSID kPngEncoder{0x557CF406,
                                   0x1A04,
                                   0x11D3,
                                   {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
// Another name for the same object, spelled the way GDI+ callers write it.
inline const GUID& EncoderQuality = kEncoderQuality;

// GdiplusStartup reads just the version, which must be 1. The other fields let existing callers
// compile and have no effect.
struct GdiplusStartupInput {
  uint32_t GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
  void* NotificationHook = nullptr;
  void* NotificationUnhook = nullptr;
};
Status GdiplusStartup(uintptr_t* token,
                      const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output);
void GdiplusShutdown(uintptr_t token);
// How many startups are not yet shut down.
int GdiplusStartupCount();

// The text members point to constant strings that the caller does not own.
struct ImageCodecInfo {
  CLSID Clsid{};
  GUID FormatID{};
  const char* CodecName = nullptr;
  const char* FormatDescription = nullptr;
  const char* FilenameExtension = nullptr;
  const char* MimeType = nullptr;
};
Status GetImageEncodersSize(UINT* count, UINT* size);
Status GetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders);

// Value is borrowed and must stay valid until Save returns. For the quality it points to a single
// ULONG.
struct EncoderParameter {
  GUID Guid{};
  ULONG NumberOfValues = 0;
  ULONG Type = 0;
  void* Value = nullptr;
};
// Follows the GDI+ layout, where Count gives the number of entries and the array is declared with
// one.
struct EncoderParameters {
  UINT Count = 0;
  EncoderParameter Parameter[1];
};

// Holds straight, not premultiplied, colour as 0xAARRGGBB. MakeARGB(255, 0x12, 0x34, 0x56) gives
// 0xFF123456.
class Color {
 public:
  Color() = default;
  Color(BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(255, r, g, b)) {}
  Color(BYTE a, BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(a, r, g, b)) {}
  // Explicit, so that a plain number, such as a COLORREF with its different byte order, does not
  // silently become a colour.
  explicit Color(ARGB argb) : argb_(argb) {}
  static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
    // The casts come before the shifts because a BYTE is promoted to signed int, and 255 << 24
    // does not fit in that.
    return ARGB(a) << 24 | ARGB(r) << 16 | ARGB(g) << 8 | b;
  }
  BYTE GetA() const { return BYTE(argb_ >> 24); }
  BYTE GetR() const { return BYTE(argb_ >> 16); }
  BYTE GetG() const { return BYTE(argb_ >> 8); }
  BYTE GetB() const { return BYTE(argb_); }
  ARGB GetValue() const { return argb_; }
  // A COLORREF keeps red in its lowest byte and has no alpha, so the channels are taken apart and
  // alpha is set to 255. Copying the number directly would swap red and blue.
  void SetFromCOLORREF(COLORREF c) {
    argb_ = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c));
  }

 private:
  // A default colour is opaque black, not transparent.
  ARGB argb_ = 0xFF000000;
};

struct Point {
  INT X = 0, Y = 0;
};
struct PointF {
  PointF() = default;
  PointF(REAL x, REAL y) : X(x), Y(y) {}
  REAL X = 0, Y = 0;
};
// Stores a size, unlike RECT with its right and bottom edges: Rect(10, 10, 20, 20) ends at 30.
struct Rect {
  Rect() = default;
  Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
  INT X = 0, Y = 0, Width = 0, Height = 0;
};
struct RectF {
  RectF() = default;
  RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
  REAL X = 0, Y = 0, Width = 0, Height = 0;
};

struct ColorMatrix {
  // Starts as the identity, so an untouched matrix leaves the alpha scale at 1.
  REAL m[5][5] = {{1, 0, 0, 0, 0},
                  {0, 1, 0, 0, 0},
                  {0, 0, 1, 0, 0},
                  {0, 0, 0, 1, 0},
                  {0, 0, 0, 0, 1}};
};

class ImageAttributes {
 public:
  // Only m[3][3], the alpha scale, is used.
  Status SetColorMatrix(const ColorMatrix* matrix, int = 0, int = 0);
  REAL AlphaScale() const { return alpha_; }

 private:
  REAL alpha_ = 1;
};

// Graphics asks a brush for a single colour, so a gradient or texture would need more than a new
// subclass.
class Brush {
 public:
  virtual ~Brush() = default;
  virtual Color GetColorValue() const = 0;
};

class SolidBrush : public Brush {
 public:
  explicit SolidBrush(const Color& color) : color_(color) {}
  // The pointer is written without a test, so it must not be null.
  Status GetColor(Color* color) const {
    *color = color_;
    return Ok;
  }
  Status SetColor(const Color& color) {
    color_ = color;
    return Ok;
  }
  Color GetColorValue() const override { return color_; }

 private:
  Color color_;
};

// Width is measured in world units and grows with the Graphics transform. The colour is copied, so
// the Color passed in may go away.
class Pen {
 public:
  explicit Pen(const Color& color, REAL width = 1.0f) : color_(color), width_(width) {}
  Color GetColorValue() const { return color_; }
  REAL GetWidth() const { return width_; }
  Status SetWidth(REAL width) {
    width_ = width;
    return Ok;
  }
  Status SetColor(const Color& color) {
    color_ = color;
    return Ok;
  }

 private:
  Color color_;
  REAL width_;
};

class FontFamily {
 public:
  // A default family has an empty name and reports FontFamilyNotFound.
  FontFamily() = default;
  explicit FontFamily(const char* name);
  // True when fontconfig has the face or one of our aliases for it.
  BOOL IsAvailable() const { return available_; }
  BOOL IsStyleAvailable(INT style) const;
  Status GetFamilyName(char* name, int size) const;
  const std::string& Name() const { return name_; }
  Status GetLastStatus() const { return available_ ? Ok : FontFamilyNotFound; }

 private:
  std::string name_;
  bool available_ = false;
};

// The face is looked up once, during construction. There are no setters, so a different size or
// style needs a new Font.
class Font {
 public:
  Font(const char* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
  Font(const FontFamily* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
  Font(HDC dc, HFONT font);
  ~Font();
  BOOL IsAvailable() const { return resolved_ != nullptr; }
  Status GetLastStatus() const { return resolved_ ? Ok : FontFamilyNotFound; }
  REAL GetSize() const { return size_; }
  INT GetStyle() const { return style_; }
  // Pixels per em at 96 dpi.
  REAL PixelSize() const { return pixels_; }
  // Borrowed: valid while this Font, or a copy of it, is alive. Null when no face was resolved.
  const void* Resolved() const { return resolved_.get(); }

 private:
  void Resolve(const std::string& family);
  // shared_ptr<const void> remembers how to delete the real type, which can therefore stay out of
  // this header. Copies of a Font share the one resolved face.
  std::shared_ptr<const void> resolved_;
  REAL size_ = 0;
  REAL pixels_ = 0;
  INT style_ = 0;
};

// Alignment works across the width of the layout box and line alignment down its height. Both
// start as Near, which means left and top.
class StringFormat {
 public:
  StringFormat() = default;
  explicit StringFormat(INT flags) : flags_(flags) {}
  Status SetAlignment(StringAlignment a) {
    alignment_ = a;
    return Ok;
  }
  Status SetLineAlignment(StringAlignment a) {
    lineAlignment_ = a;
    return Ok;
  }
  Status SetFormatFlags(INT flags) {
    flags_ = flags;
    return Ok;
  }
  StringAlignment GetAlignment() const { return alignment_; }
  StringAlignment GetLineAlignment() const { return lineAlignment_; }
  INT GetFormatFlags() const { return flags_; }

 private:
  StringAlignment alignment_ = StringAlignmentNear;
  StringAlignment lineAlignment_ = StringAlignmentNear;
  INT flags_ = 0;
};

class GraphicsPath {
 public:
  GraphicsPath();
  ~GraphicsPath();
  // Copying is ruled out because the path owns a raw context, and two owners would destroy it
  // twice.
  GraphicsPath(const GraphicsPath&) = delete;
  GraphicsPath& operator=(const GraphicsPath&) = delete;
  Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
  Status AddRectangle(const RectF& rect);
  Status AddEllipse(const RectF& rect);
  Status AddArc(const RectF& rect, REAL startAngle, REAL sweepAngle);
  Status AddString(const char* text,
                   INT length,
                   const FontFamily* family,
                   INT style,
                   REAL emSize,
                   const RectF& layout,
                   const StringFormat* format);
  Status AddString(const char* text,
                   INT length,
                   const FontFamily* family,
                   INT style,
                   REAL emSize,
                   const PointF& origin,
                   const StringFormat* format);
  // Joins the current figure back to its starting point.
  Status CloseFigure();
  Status Reset();
  // Replays the path onto a cairo context (current user space).
  void AppendTo(void* cairo) const;

 private:
  void* scratch_;  // a cairo_t on a 1x1 surface holding the path
};

// Owns one surface, or none if construction failed. Methods here and in Bitmap test for the
// missing surface, so a failed image can still be asked for its size, which is then zero.
class Image {
 public:
  virtual ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  static Image* FromFile(const char* path, BOOL = FALSE);
  UINT GetWidth() const;
  UINT GetHeight() const;
  PixelFormat GetPixelFormat() const { return format_; }
  // Describes construction only; later calls return their own status and leave this one alone.
  Status GetLastStatus() const { return status_; }
  // PNG, JPEG (EncoderQuality 0..100), GIF or BMP by encoder id.
  Status Save(const char* path, const CLSID* encoder, const EncoderParameters* params = nullptr);
  cairo_surface_t* Surface() const { return surface_; }

 protected:
  // Protected, so objects are made through a subclass that fills in the surface, format and
  // status.
  Image() = default;
  cairo_surface_t* surface_ = nullptr;
  PixelFormat format_ = PixelFormat32bppARGB;
  Status status_ = Ok;
};

class Bitmap : public Image {
 public:
  Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
  explicit Bitmap(const char* path, BOOL useIcm = FALSE);
  // Copies the GDI bitmap as opaque pixels and ignores the palette. The handle stays with the
  // caller.
  Bitmap(HBITMAP bitmap, HPALETTE palette);
  static Bitmap* FromFile(const char* path, BOOL useIcm = FALSE);
  // Returns straight alpha colours, although the surface stores premultiplied ones.
  Status GetPixel(INT x, INT y, Color* color) const;
  Status SetPixel(INT x, INT y, const Color& color);
  Status GetHBITMAP(const Color& background, HBITMAP* out) const;
};

// Draws on a DC, which it borrows, or on an image through a context of its own. The DC must remain
// valid for as long as this object draws.
class Graphics {
 public:
  explicit Graphics(HDC dc);
  explicit Graphics(Image* image);
  // Defined where State is complete, since unique_ptr needs the full type to delete it.
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;
  // The result is owned by the caller and is not null on failure, so GetLastStatus has to be
  // checked.
  static Graphics* FromHDC(HDC dc) { return new Graphics(dc); }
  static Graphics* FromImage(Image* image) { return new Graphics(image); }
  Status GetLastStatus() const { return status_; }

  Status SetSmoothingMode(SmoothingMode mode);
  Status SetInterpolationMode(InterpolationMode mode);
  Status SetTextRenderingHint(TextRenderingHint hint);
  SmoothingMode GetSmoothingMode() const { return smoothing_; }
  Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
  Status RotateTransform(REAL degrees, MatrixOrder order = MatrixOrderPrepend);
  Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
  Status ResetTransform();
  GraphicsState Save();
  // Takes a value returned by Save. Restoring a level also discards later ones, and a discarded or
  // zero level returns InvalidParameter.
  Status Restore(GraphicsState state);
  // Fixed at 96, the same figure that the Font conversion from points uses.
  REAL GetDpiX() const { return 96; }
  REAL GetDpiY() const { return 96; }

  Status Clear(const Color& color);
  Status FillRectangle(const Brush* brush, const RectF& rect);
  Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL w, REAL h);
  Status FillRectangle(const Brush* brush, const Rect& rect);
  Status DrawRectangle(const Pen* pen, const RectF& rect);
  Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL w, REAL h);
  Status FillEllipse(const Brush* brush, const RectF& rect);
  Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL w, REAL h);
  Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
  Status FillPath(const Brush* brush, const GraphicsPath* path);
  Status DrawPath(const Pen* pen, const GraphicsPath* path);
  Status DrawImage(Image* image, INT x, INT y);
  Status DrawImage(Image* image, INT x, INT y, INT width, INT height);
  Status DrawImage(Image* image,
                   const Rect& dest,
                   INT srcX,
                   INT srcY,
                   INT srcWidth,
                   INT srcHeight,
                   Unit unit,
                   const ImageAttributes* attributes = nullptr);
  Status DrawImage(Image* image,
                   const RectF& dest,
                   REAL srcX,
                   REAL srcY,
                   REAL srcWidth,
                   REAL srcHeight,
                   Unit unit,
                   const ImageAttributes* attributes = nullptr);
  Status DrawString(const char* text,
                    INT length,
                    const Font* font,
                    const RectF& layout,
                    const StringFormat* format,
                    const Brush* brush);
  Status DrawString(const char* text,
                    INT length,
                    const Font* font,
                    const PointF& origin,
                    const Brush* brush);
  // Reports the text's own width, limited to the box if it has one, and the height of the laid out
  // lines.
  Status MeasureString(const char* text,
                       INT length,
                       const Font* font,
                       const RectF& layout,
                       const StringFormat* format,
                       RectF* bounds) const;
  Status MeasureString(const char* text,
                       INT length,
                       const Font* font,
                       const PointF& origin,
                       RectF* bounds) const;

 private:
  struct State;
  // A cairo context ready for one operation (world transform applied,
  // saved), or null; End restores it.
  void* Begin() const;
  // Must be called once for each successful Begin, with the context that Begin returned.
  void End(void* cr) const;
  void* Layout(const char* text,
               INT length,
               const Font* font,
               const RectF& layout,
               const StringFormat* format) const;

  // Set when drawing on a DC, in which case cr_ stays null and Begin fetches the DC's context for
  // each operation.
  HDC dc_ = nullptr;
  void* cr_ = nullptr;  // owned when drawing on an image
  std::unique_ptr<State> state_;
  // Stack behind Save and Restore; level n is stored at index n - 1.
  std::vector<State> saved_;
  // Edges are hard until the caller asks for smoothing.
  SmoothingMode smoothing_ = SmoothingModeNone;
  InterpolationMode interpolation_ = InterpolationModeBilinear;
  TextRenderingHint textHint_ = TextRenderingHintSystemDefault;
  Status status_ = Ok;
};

}  // namespace platform::gdiplus

namespace Gdiplus = platform::gdiplus;

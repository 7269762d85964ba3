/*
 * Turns GDI+ style calls into cairo drawing and pango text layout. A drawing operation checks its
 * arguments, calls Begin for a saved cairo context with the world transform applied, draws, and
 * calls End to restore it, so colours, clips and modes do not leak into the next operation. Shapes
 * are collected in a GraphicsPath and replayed onto that context, while text passes through font
 * resolution and MakeLayout whether it is drawn, measured or added to a path. Bitmaps hold a cairo
 * surface that Graphics can draw on or from. Constructors record failure in a status, and methods
 * return it.
 */
#include "platform/gdiplus/GdiPlus.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <strings.h>
#include <unistd.h>
#include <atomic>
#include <cmath>

#include <algorithm>
#include <cstring>

#include "platform/gdi/FontWorld.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/ImageDraw.h"

namespace platform::gdiplus {
namespace {

// Number of successful startups not yet shut down. It also supplies the token values.
std::atomic<int> startups{0};

cairo_t* Cr(void* p) {
  return static_cast<cairo_t*>(p);
}

// Channels go from 0..255 to cairo's 0..1, so an alpha of 51 becomes 0.2. The colour is passed
// with straight alpha; cairo does the premultiplying itself.
void SetColor(cairo_t* cr, const Color& c) {
  cairo_set_source_rgba(cr, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0);
}

// Undoes the type erasure of Font::Resolved. The result is borrowed from the Font and is null for
// a null or unresolved font, which callers must check.
const gdi::ResolvedFont* FontOf(const Font* font) {
  return font ? static_cast<const gdi::ResolvedFont*>(font->Resolved()) : nullptr;
}

std::shared_ptr<const gdi::ResolvedFont> ResolveFace(const std::string& family,
                                                     REAL pixels,
                                                     INT style) {
  LOGFONT lf;
  // A negative height asks for an em size instead of a line cell height. The size is rounded and
  // kept at 1 or more: 13.33 becomes -13, and 0.3 becomes -1 instead of 0, which would mean a
  // default size.
  lf.lfHeight = -std::max(1, int(std::lround(pixels)));
  lf.lfWeight = (style & FontStyleBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (style & FontStyleItalic) ? 1 : 0;
  lf.lfUnderline = (style & FontStyleUnderline) ? 1 : 0;
  lf.lfStrikeOut = (style & FontStyleStrikeout) ? 1 : 0;
  std::strncpy(lf.lfFaceName, family.c_str(), LF_FACESIZE - 1);
  return gdi::FontWorld::Get().Resolve(lf);
}

// Converts at a fixed 96 dpi: 12 points become 16 pixels and half an inch becomes 48. Other units
// are taken as pixels already.
REAL ToPixels(REAL size, Unit unit) {
  switch (unit) {
    case UnitPoint:
      return size * 96 / 72;
    case UnitInch:
      return size * 96;
    default:
      return size;
  }
}

// A negative length means the text ends at its NUL. Otherwise exactly `length` bytes are read, so
// the count is in UTF-8 bytes, not characters, and must not exceed the buffer.
std::string Text(const char* text, INT length) {
  if (!text) return {};
  return length < 0 ? std::string(text) : std::string(text, size_t(length));
}

// A layout of `text` in `font`, wrapped to `width` (0 = no wrap), aligned.
PangoLayout* MakeLayout(const gdi::ResolvedFont& font,
                        const std::string& text,
                        REAL width,
                        const StringFormat* format) {
  // The caller owns the returned layout and must release it with g_object_unref.
  PangoLayout* layout = font.NewLayout(font.DisplayText(text));
  const bool wrap = width > 0 && !(format && (format->GetFormatFlags() & StringFormatFlagsNoWrap));
  if (wrap) {
    // Pango measures in 1/1024 of a pixel, so a width of 100 is passed as 102400.
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  }
  if (format && width > 0) {
    // Alignment inside the width is done by placing the lines, which also
    // covers a layout that does not wrap.
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    if (!wrap) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_alignment(layout,
                               format->GetAlignment() == StringAlignmentCenter ? PANGO_ALIGN_CENTER
                               : format->GetAlignment() == StringAlignmentFar  ? PANGO_ALIGN_RIGHT
                                                                               : PANGO_ALIGN_LEFT);
  }
  if (font.Underline() || font.StrikeOut()) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, font.Underline()
                                      ? pango_attr_underline_new(PANGO_UNDERLINE_SINGLE)
                                      : pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    // The layout holds its own reference to the list, so this drops just the one created here.
    pango_attr_list_unref(attrs);
  }
  return layout;
}

}  // namespace

// The output block is ignored. A rejected call leaves the count alone; an accepted one stores the
// new count as the token, so the first startup yields 1.
Status GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, GdiplusStartupOutput*) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  *token = uintptr_t(++startups);
  return Ok;
}

// The token is not looked at: a shutdown takes one off the count, and a surplus call leaves it at
// zero.
void GdiplusShutdown(uintptr_t) {
  if (startups > 0) --startups;
}

int GdiplusStartupCount() {
  return startups;
}

namespace {

// Save recognises these same four encoder ids. A new entry here also needs a branch there, or
// callers would be offered an encoder that Save answers with UnknownImageFormat.
const ImageCodecInfo kEncoders[] = {
    {kBmpEncoder, {}, "Built-in BMP Codec", "BMP", "*.BMP;*.DIB;*.RLE", "image/bmp"},
    {kJpegEncoder, {}, "Built-in JPEG Codec", "JPEG", "*.JPG;*.JPEG;*.JPE;*.JFIF", "image/jpeg"},
    {kGifEncoder, {}, "Built-in GIF Codec", "GIF", "*.GIF", "image/gif"},
    {kPngEncoder, {}, "Built-in PNG Codec", "PNG", "*.PNG", "image/png"},
};

}  // namespace

// First half of a two-step query: the caller allocates `size` bytes and passes both numbers to
// GetImageEncoders.
Status GetImageEncodersSize(UINT* count, UINT* size) {
  if (!count || !size) return InvalidParameter;
  *count = UINT(std::size(kEncoders));
  *size = UINT(sizeof(kEncoders));
  return Ok;
}

Status GetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders) {
  // The count must match exactly, while the buffer may be larger than needed.
  if (!encoders || count != std::size(kEncoders) || size < sizeof(kEncoders))
    return InvalidParameter;
  // The text pointers are copied as they are. They refer to string literals, so they stay valid
  // and the caller must not free them.
  std::memcpy(static_cast<void*>(encoders), kEncoders, sizeof(kEncoders));
  return Ok;
}

Status ImageAttributes::SetColorMatrix(const ColorMatrix* matrix, int, int) {
  if (!matrix) return InvalidParameter;
  // Values outside 0..1 are clamped, so 1.5 draws fully opaque. A null matrix returns earlier and
  // keeps the previous scale.
  alpha_ = std::clamp(matrix->m[3][3], 0.0f, 1.0f);
  return Ok;
}

FontFamily::FontFamily(const char* name) : name_(name ? name : "") {
  // The deliberately unknown face name below reveals what the default answer is. A name that
  // resolves to that default counts as available only if the answer equals the name itself,
  // ignoring case.
  const std::string match = gdi::FontWorld::Get().MatchFamily(name_);
  // Available when fontconfig answers with the face itself or an alias of
  // ours, not merely with its last-resort default.
  available_ = !name_.empty() && !match.empty() &&
               (strcasecmp(match.c_str(), name_.c_str()) == 0 ||
                gdi::FontWorld::Get().MatchFamily("qv-no-such-face") != match);
}

// The style is ignored; an available family reports any style as available.
BOOL FontFamily::IsStyleAvailable(INT) const {
  return available_;
}

Status FontFamily::GetFamilyName(char* name, int size) const {
  if (!name || size <= 0) return InvalidParameter;
  // `size` counts the terminator, so longer names are cut: "Arial" with a size of 4 gives "Ari".
  std::strncpy(name, name_.c_str(), size_t(size - 1));
  name[size - 1] = '\0';
  return Ok;
}

// size_ keeps the caller's number while pixels_ holds the converted one: 12 points are stored as
// 12 and 16. A null family ends up as an empty name, which leaves the font unresolved.
Font::Font(const char* family, REAL emSize, INT style, Unit unit)
    : size_(emSize), pixels_(ToPixels(emSize, unit)), style_(style) {
  Resolve(family ? family : "");
}

Font::Font(const FontFamily* family, REAL emSize, INT style, Unit unit)
    : size_(emSize), pixels_(ToPixels(emSize, unit)), style_(style) {
  // Stricter than the constructor taking a name: a family that was not found leaves the font
  // unresolved instead of asking for a substitute.
  if (family && family->IsAvailable()) Resolve(family->Name());
}

Font::Font(HDC, HFONT font) {
  LOGFONT lf;
  // GetObject returns the number of bytes it filled in. Any other count means the handle is no
  // usable font, and the object stays unresolved with size zero.
  if (GetObject(font, sizeof(lf), &lf) != sizeof(lf)) return;
  auto resolved = gdi::FontWorld::Get().Resolve(lf);
  // A font made from a handle has no point size to report, so GetSize and PixelSize both give
  // pixels here.
  pixels_ = size_ = REAL(resolved->PixelSize());
  style_ = (lf.lfWeight >= FW_BOLD ? FontStyleBold : 0) | (lf.lfItalic ? FontStyleItalic : 0);
  resolved_ = resolved;
}

Font::~Font() = default;

void Font::Resolve(const std::string& family) {
  // Leaves resolved_ null, which IsAvailable reports and which makes drawing and measuring return
  // InvalidParameter.
  if (family.empty() || pixels_ <= 0) return;
  resolved_ = ResolveFace(family, pixels_, style_);
}

// Cairo keeps a path inside a context, and a context needs a target, so a one-pixel surface serves
// as a carrier that is not painted on. The context takes its own reference, which is why the
// surface can be released at once.
GraphicsPath::GraphicsPath() {
  cairo_surface_t* one = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  scratch_ = cairo_create(one);
  cairo_surface_destroy(one);
}

GraphicsPath::~GraphicsPath() {
  cairo_destroy(Cr(scratch_));
}

Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2) {
  cairo_t* cr = Cr(scratch_);
  // A line continues the open figure. After (0,0)-(10,0), adding (10,10)-(0,10) also creates the
  // joining edge from (10,0) to (10,10).
  if (cairo_has_current_point(cr))
    cairo_line_to(cr, x1, y1);
  else
    cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  return Ok;
}

Status GraphicsPath::AddRectangle(const RectF& r) {
  cairo_new_sub_path(Cr(scratch_));
  cairo_rectangle(Cr(scratch_), r.X, r.Y, r.Width, r.Height);
  return Ok;
}

Status GraphicsPath::AddEllipse(const RectF& r) {
  // A zero radius would make the scale below impossible to invert, and cairo would then put the
  // context into a lasting error state.
  if (r.Width <= 0 || r.Height <= 0) return InvalidParameter;
  cairo_t* cr = Cr(scratch_);
  // Drops the current point. Without this, cairo_arc would draw a line from the previous figure to
  // the start of the ellipse.
  cairo_new_sub_path(cr);
  cairo_save(cr);
  // A unit circle is drawn under a shifted and scaled matrix. RectF(10, 20, 40, 20) gives the
  // centre (30, 30) with radii 20 and 10. Points are transformed as they are added, so restoring
  // the matrix afterwards does not move them.
  cairo_translate(cr, r.X + r.Width / 2, r.Y + r.Height / 2);
  cairo_scale(cr, r.Width / 2, r.Height / 2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_close_path(cr);
  return Ok;
}

// Unlike AddEllipse, this keeps the current point, so the arc is joined to the open figure by a
// straight line.
Status GraphicsPath::AddArc(const RectF& r, REAL start, REAL sweep) {
  if (r.Width <= 0 || r.Height <= 0) return InvalidParameter;
  cairo_t* cr = Cr(scratch_);
  cairo_save(cr);
  cairo_translate(cr, r.X + r.Width / 2, r.Y + r.Height / 2);
  cairo_scale(cr, r.Width / 2, r.Height / 2);
  const double a0 = start * M_PI / 180, a1 = (start + sweep) * M_PI / 180;
  // The sign of the sweep chooses the direction. With y pointing down, 0 to 90 runs clockwise from
  // the right to the bottom. A negative sweep needs the other call because cairo_arc raises an end
  // angle below the start by full turns until it is larger.
  if (sweep >= 0)
    cairo_arc(cr, 0, 0, 1, a0, a1);
  else
    cairo_arc_negative(cr, 0, 0, 1, a0, a1);
  cairo_restore(cr);
  return Ok;
}

Status GraphicsPath::AddString(const char* text,
                               INT length,
                               const FontFamily* family,
                               INT style,
                               REAL emSize,
                               const RectF& layout,
                               const StringFormat* format) {
  if (!text || !family || emSize <= 0) return InvalidParameter;
  // emSize goes in as pixels, without the unit conversion that the Font constructors apply.
  auto font = ResolveFace(family->Name(), emSize, style);
  PangoLayout* pl = MakeLayout(*font, Text(text, length), layout.Width, format);
  cairo_t* cr = Cr(scratch_);
  // Pango places the top left corner of the layout at the current point, not the text baseline.
  cairo_move_to(cr, layout.X, layout.Y);
  pango_cairo_layout_path(cr, pl);
  g_object_unref(pl);
  return Ok;
}

Status GraphicsPath::AddString(const char* text,
                               INT length,
                               const FontFamily* family,
                               INT style,
                               REAL emSize,
                               const PointF& origin,
                               const StringFormat* format) {
  // A width of zero tells MakeLayout that there is no box to wrap in.
  return AddString(text, length, family, style, emSize, RectF(origin.X, origin.Y, 0, 0), format);
}

Status GraphicsPath::CloseFigure() {
  cairo_close_path(Cr(scratch_));
  return Ok;
}

Status GraphicsPath::Reset() {
  // Discards the current point as well, so the next AddLine starts a fresh figure.
  cairo_new_path(Cr(scratch_));
  return Ok;
}

void GraphicsPath::AppendTo(void* target) const {
  // The scratch matrix is the identity between calls, so the copied coordinates are the ones the
  // caller gave. The target's own matrix then applies to them. The path itself is unchanged and
  // can be drawn repeatedly.
  cairo_path_t* path = cairo_copy_path(Cr(scratch_));
  cairo_append_path(Cr(target), path);
  cairo_path_destroy(path);
}

Image::~Image() {
  // Drops this object's reference. A Graphics opened on the image holds another through its
  // context.
  if (surface_) cairo_surface_destroy(surface_);
}

Image* Image::FromFile(const char* path, BOOL useIcm) {
  return Bitmap::FromFile(path, useIcm);
}

UINT Image::GetWidth() const {
  return surface_ ? UINT(cairo_image_surface_get_width(surface_)) : 0;
}
UINT Image::GetHeight() const {
  return surface_ ? UINT(cairo_image_surface_get_height(surface_)) : 0;
}

Status Image::Save(const char* path, const CLSID* encoder, const EncoderParameters* params) {
  if (!surface_ || !path || !encoder) return InvalidParameter;
  int format;
  // The encoder is settled before any pixels are converted, so an unknown id fails without
  // touching the file.
  if (*encoder == kPngEncoder)
    format = kImagePng;
  else if (*encoder == kJpegEncoder)
    format = kImageJpeg;
  else if (*encoder == kGifEncoder)
    format = kImageGif;
  else if (*encoder == kBmpEncoder)
    format = kImageBmp;
  else
    return UnknownImageFormat;
  platform::Image image;
  if (!ImageFromSurface(surface_, &image)) return OutOfMemory;
  // JPEG cannot store alpha, and an image declared as 24-bit should not gain a fourth channel in
  // the file.
  if (format_ == PixelFormat24bppRGB || format == kImageJpeg) image.ConvertTo24();
  if (params) {
    // Looks at the first parameter at most, since the array is declared with a single element. A
    // quality placed behind another parameter has no effect.
    for (UINT i = 0; i < params->Count && i < 1; ++i) {
      const EncoderParameter& p = params->Parameter[i];
      // The value is read as one ULONG, so the pointer must refer to that type. Qualities above
      // 100 are lowered to 100.
      if (p.Guid == kEncoderQuality && p.NumberOfValues == 1 && p.Value)
        image.SetJpegQuality(int(std::min<ULONG>(100, *static_cast<const ULONG*>(p.Value))));
    }
  }
  return image.Save(path, format) ? Ok : Win32Error;
}

Bitmap::Bitmap(INT width, INT height, PixelFormat format) {
  format_ = format;
  // The sign test comes first because a negative size cast to uint64_t would turn into a huge
  // positive one. The surface stays null on rejection.
  if (width <= 0 || height <= 0 || !ImageSizeAllowed(uint64_t(width), uint64_t(height))) {
    status_ = InvalidParameter;
    return;
  }
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Cairo reports failure with an error surface, not a null pointer. It is swapped for null here
  // because the other methods test surface_ to see whether there is an image.
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    status_ = OutOfMemory;
    return;
  }
  if (format == PixelFormat24bppRGB || format == PixelFormat32bppRGB) {
    // Opaque formats start black, not transparent.
    cairo_t* cr = cairo_create(surface_);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
}

Bitmap::Bitmap(const char* path, BOOL) {
  platform::Image image;
  if (!path || !image.Load(path)) {
    // A null or empty path is a bad parameter. For other names the failure starts as FileNotFound,
    // and the next line changes it to UnknownImageFormat when the file can be read but not loaded.
    status_ = path && std::strlen(path) ? FileNotFound : InvalidParameter;
    if (path && access(path, R_OK) == 0) status_ = UnknownImageFormat;
    return;
  }
  surface_ = SurfaceFromImage(image);
  if (!surface_) status_ = OutOfMemory;
  format_ = image.GetBpp() == 32 ? PixelFormat32bppARGB : PixelFormat24bppRGB;
}

Bitmap::Bitmap(HBITMAP bitmap, HPALETTE) {
  cairo_surface_t* source = gdi::BitmapSurface(bitmap);
  if (!source) {
    status_ = InvalidParameter;
    return;
  }
  // GDI bitmaps have no alpha for GDI+: the copy is opaque.
  format_ = PixelFormat32bppRGB;
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(source),
                                        cairo_image_surface_get_height(source));
  // Pending cairo drawing must reach memory before the raw pixels are read.
  cairo_surface_flush(source);
  // A second view of the same memory, typed RGB24 so that cairo ignores the top byte and treats
  // the pixels as opaque. It borrows the source's data, so it is destroyed before this constructor
  // returns.
  cairo_surface_t* view = cairo_image_surface_create_for_data(
      cairo_image_surface_get_data(source), CAIRO_FORMAT_RGB24,
      cairo_image_surface_get_width(source), cairo_image_surface_get_height(source),
      cairo_image_surface_get_stride(source));
  cairo_t* cr = cairo_create(surface_);
  cairo_set_source_surface(cr, view, 0, 0);
  // Copies the pixels, so later drawing on the GDI bitmap does not show up here.
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(view);
}

Bitmap* Bitmap::FromFile(const char* path, BOOL useIcm) {
  // The result is not null even when loading fails; the caller checks GetLastStatus and owns the
  // object.
  return new Bitmap(path, useIcm);
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) const {
  // Negative coordinates are rejected before the casts to unsigned. This check is what keeps the
  // address computed below inside the surface.
  if (!surface_ || !color || x < 0 || y < 0 || UINT(x) >= GetWidth() || UINT(y) >= GetHeight())
    return InvalidParameter;
  cairo_surface_flush(surface_);
  const uint8_t* data = cairo_image_surface_get_data(surface_);
  uint32_t p;
  std::memcpy(&p, data + ptrdiff_t(y) * cairo_image_surface_get_stride(surface_) + x * 4, 4);
  const uint32_t a = p >> 24;
  // The surface stores colours multiplied by alpha, so this divides it out again with rounding. A
  // stored 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128. Alpha zero yields zero, which avoids
  // a division by zero.
  auto un = [a](uint32_t c) {
    return BYTE(a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) : 0);
  };
  *color = Color(BYTE(a), un((p >> 16) & 0xFF), un((p >> 8) & 0xFF), un(p & 0xFF));
  return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color) {
  if (!surface_ || x < 0 || y < 0 || UINT(x) >= GetWidth() || UINT(y) >= GetHeight())
    return InvalidParameter;
  cairo_t* cr = cairo_create(surface_);
  // SOURCE replaces the pixel, alpha included. The default operator would blend, and a transparent
  // colour would then change nothing.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetColor(cr, color);
  cairo_rectangle(cr, x, y, 1, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  return Ok;
}

Status Bitmap::GetHBITMAP(const Color& background, HBITMAP* out) const {
  if (!surface_ || !out) return InvalidParameter;
  BITMAPINFO info{};
  info.bmiHeader.biWidth = LONG(GetWidth());
  // A negative height makes the rows run from the top down, the same order as in a cairo surface.
  info.bmiHeader.biHeight = -LONG(GetHeight());
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return OutOfMemory;
  cairo_t* cr = cairo_create(gdi::BitmapSurface(bitmap));
  // The background goes in first and shows through wherever the image is transparent. The caller
  // owns the resulting bitmap.
  SetColor(cr, background);
  cairo_paint(cr);
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  *out = bitmap;
  return Ok;
}

// Serves two purposes. The live copy in state_ is used for its world matrix, while the current
// modes are members of Graphics. Entries in saved_ use all four fields.
struct Graphics::State {
  cairo_matrix_t world;
  SmoothingMode smoothing;
  InterpolationMode interpolation;
  TextRenderingHint textHint;
};

Graphics::Graphics(HDC dc) : dc_(dc), state_(new State) {
  cairo_matrix_init_identity(&state_->world);
  // This call just tests whether the DC can be drawn on. The context is not kept, because Begin
  // asks for it again on each operation.
  if (!gdi::PrepareDcForDrawing(dc).cr) status_ = InvalidParameter;
}

Graphics::Graphics(Image* image) : state_(new State) {
  cairo_matrix_init_identity(&state_->world);
  if (!image || !image->Surface()) {
    status_ = InvalidParameter;
    return;
  }
  // The context holds a reference to the image's surface, and the destructor releases it.
  cr_ = cairo_create(image->Surface());
}

Graphics::~Graphics() {
  if (cr_) {
    // Flushes so that code reading the pixels directly sees the finished drawing. A context
    // belonging to a DC is not owned, so it is left alone.
    cairo_surface_flush(cairo_get_target(Cr(cr_)));
    cairo_destroy(Cr(cr_));
  }
}

void* Graphics::Begin() const {
  cairo_t* cr = Cr(cr_);
  if (dc_) cr = gdi::PrepareDcForDrawing(dc_).cr;
  if (!cr) return nullptr;
  // Paired with the restore in End. Once Begin has returned a context, a path out of the caller
  // that skips End would leave its transform and clip in force.
  cairo_save(cr);
  // Combines the world transform with the matrix already on the context, so a mapping set on the
  // DC still applies after it.
  cairo_transform(cr, &state_->world);
  const bool smooth =
      smoothing_ == SmoothingModeAntiAlias || smoothing_ == SmoothingModeHighQuality;
  cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // The path is not part of cairo's saved state. A leftover from earlier drawing would otherwise
  // be filled or stroked along with the new shape.
  cairo_new_path(cr);
  return cr;
}

void Graphics::End(void* cr) const {
  cairo_restore(Cr(cr));
}

// The modes are just stored. Begin and DrawRectangle read the smoothing, DrawImage the
// interpolation and DrawString the text hint, so a change affects later calls.
Status Graphics::SetSmoothingMode(SmoothingMode mode) {
  smoothing_ = mode;
  return Ok;
}

Status Graphics::SetInterpolationMode(InterpolationMode mode) {
  interpolation_ = mode;
  return Ok;
}

Status Graphics::SetTextRenderingHint(TextRenderingHint hint) {
  textHint_ = hint;
  return Ok;
}

namespace {

// Order matters. With a world that shifts by 10, a scale of 2 sends x = 1 to 1 * 2 + 10 = 12 when
// prepended, but to (1 + 10) * 2 = 22 when appended.
Status Apply(cairo_matrix_t* world, const cairo_matrix_t& op, MatrixOrder order) {
  cairo_matrix_t result;
  // cairo_matrix_multiply(r, a, b) applies a first, then b.
  if (order == MatrixOrderPrepend)
    cairo_matrix_multiply(&result, &op, world);
  else
    cairo_matrix_multiply(&result, world, &op);
  *world = result;
  return Ok;
}

}  // namespace

Status Graphics::TranslateTransform(REAL dx, REAL dy, MatrixOrder order) {
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, dx, dy);
  return Apply(&state_->world, m, order);
}

Status Graphics::RotateTransform(REAL degrees, MatrixOrder order) {
  cairo_matrix_t m;
  // Cairo wants radians. Positive angles turn clockwise on a surface whose y axis points down.
  cairo_matrix_init_rotate(&m, degrees * M_PI / 180);
  return Apply(&state_->world, m, order);
}

Status Graphics::ScaleTransform(REAL sx, REAL sy, MatrixOrder order) {
  cairo_matrix_t m;
  // Both factors must be non-zero, since cairo refuses a matrix that cannot be inverted when Begin
  // applies it.
  cairo_matrix_init_scale(&m, sx, sy);
  return Apply(&state_->world, m, order);
}

Status Graphics::ResetTransform() {
  cairo_matrix_init_identity(&state_->world);
  return Ok;
}

GraphicsState Graphics::Save() {
  saved_.push_back(State{state_->world, smoothing_, interpolation_, textHint_});
  // The handle is the stack depth, counted from 1, which leaves 0 free as an invalid value.
  return GraphicsState(saved_.size());
}

Status Graphics::Restore(GraphicsState level) {
  if (level == 0 || level > saved_.size()) return InvalidParameter;
  // A reference into the vector, so the values must be copied out before the resize below removes
  // the entry.
  const State& s = saved_[level - 1];
  state_->world = s.world;
  smoothing_ = s.smoothing;
  interpolation_ = s.interpolation;
  textHint_ = s.textHint;
  // Drops the restored level and those above it. After three saves, Restore(2) leaves level 1
  // alone on the stack.
  saved_.resize(level - 1);
  return Ok;
}

Status Graphics::Clear(const Color& color) {
  cairo_t* cr = Cr(Begin());
  if (!cr) return InvalidParameter;
  // Must follow Begin, which selects OVER. SOURCE overwrites the old pixels, so clearing to a
  // transparent colour really empties them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetColor(cr, color);
  cairo_paint(cr);
  End(cr);
  return Ok;
}

Status Graphics::FillRectangle(const Brush* brush, const RectF& r) {
  return FillRectangle(brush, r.X, r.Y, r.Width, r.Height);
}

Status Graphics::FillRectangle(const Brush* brush, const Rect& r) {
  return FillRectangle(brush, REAL(r.X), REAL(r.Y), REAL(r.Width), REAL(r.Height));
}

Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL w, REAL h) {
  // Tested before Begin so that this return has no saved state to undo.
  if (!brush) return InvalidParameter;
  cairo_t* cr = Cr(Begin());
  if (!cr) return InvalidParameter;
  SetColor(cr, brush->GetColorValue());
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  End(cr);
  return Ok;
}

Status Graphics::DrawRectangle(const Pen* pen, const RectF& r) {
  return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height);
}

Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL w, REAL h) {
  if (!pen) return InvalidParameter;
  cairo_t* cr = Cr(Begin());
  if (!cr) return InvalidParameter;
  // GDI+ centres the pen on the outline; pixel centres sit at +0.5.
  const double inset = smoothing_ == SmoothingModeAntiAlias ? 0 : 0.5;
  // With the shift, a pen of width 1 at x = 10 covers exactly 10 to 11. Without it the line would
  // straddle two pixel columns, from 9.5 to 10.5.
  cairo_rectangle(cr, x + inset, y + inset, w, h);
  SetColor(cr, pen->GetColorValue());
  // The width is in world units because the stroke runs under the world transform: after
  // ScaleTransform(2, 2), a width of 1 covers two pixels.
  cairo_set_line_width(cr, pen->GetWidth());
  cairo_stroke(cr);
  End(cr);
  return Ok;
}

Status Graphics::FillEllipse(const Brush* brush, const RectF& r) {
  return FillEllipse(brush, r.X, r.Y, r.Width, r.Height);
}

Status Graphics::FillEllipse(const Brush* brush, REAL x, REAL y, REAL w, REAL h) {
  GraphicsPath path;
  // An ellipse without a positive width and height fails here. A null brush is caught by FillPath.
  if (path.AddEllipse(RectF(x, y, w, h)) != Ok) return InvalidParameter;
  return FillPath(brush, &path);
}

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
  GraphicsPath path;
  path.AddLine(x1, y1, x2, y2);
  return DrawPath(pen, &path);
}

Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path) {
  if (!brush || !path) return InvalidParameter;
  cairo_t* cr = Cr(Begin());
  if (!cr) return InvalidParameter;
  // Appended after Begin, because Begin clears the path and sets the matrix that these points
  // need.
  path->AppendTo(cr);
  SetColor(cr, brush->GetColorValue());
  // Even-odd makes overlapping figures cut holes: a rectangle with an ellipse inside it fills just
  // the area between them.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr);
  End(cr);
  return Ok;
}

Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path) {
  if (!pen || !path) return InvalidParameter;
  cairo_t* cr = Cr(Begin());
  if (!cr) return InvalidParameter;
  path->AppendTo(cr);
  SetColor(cr, pen->GetColorValue());
  cairo_set_line_width(cr, pen->GetWidth());
  cairo_stroke(cr);
  End(cr);
  return Ok;
}

Status Graphics::DrawImage(Image* image, INT x, INT y) {
  if (!image) return InvalidParameter;
  // The pointer is needed for its size, hence the null test in this overload too. An image without
  // a surface measures 0 by 0 and is refused further down.
  return DrawImage(image, x, y, INT(image->GetWidth()), INT(image->GetHeight()));
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT width, INT height) {
  if (!image) return InvalidParameter;
  return DrawImage(image, Rect(x, y, width, height), 0, 0, INT(image->GetWidth()),
                   INT(image->GetHeight()), UnitPixel, nullptr);
}

Status Graphics::DrawImage(Image* image,
                           const Rect& d,
                           INT sx,
                           INT sy,
                           INT sw,
                           INT sh,
                           Unit unit,
                           const ImageAttributes* attributes) {
  return DrawImage(image, RectF(REAL(d.X), REAL(d.Y), REAL(d.Width), REAL(d.Height)), REAL(sx),
                   REAL(sy), REAL(sw), REAL(sh), unit, attributes);
}

// The other overloads end here. A source point x lands at d.X + (x - sx) * d.Width / sw: with sx =
// 10, sw = 50 and a target at 200 that is 100 wide, source column 60 lands at 300. The unit is
// ignored and source values are pixels.
Status Graphics::DrawImage(Image* image,
                           const RectF& d,
                           REAL sx,
                           REAL sy,
                           REAL sw,
                           REAL sh,
                           Unit,
                           const ImageAttributes* attributes) {
  if (!image || !image->Surface() || sw <= 0 || sh <= 0) return InvalidParameter;
  // An empty target draws nothing and counts as success. It must return before the scale below,
  // which would be zero.
  if (d.Width == 0 || d.Height == 0) return Ok;
  cairo_t* cr = Cr(Begin());
  if (!cr) return InvalidParameter;
  // The clip is set in world coordinates, before the matrix changes. cairo_paint covers the whole
  // clip, so without it the image would spread beyond the target.
  cairo_rectangle(cr, d.X, d.Y, d.Width, d.Height);
  cairo_clip(cr);
  cairo_translate(cr, d.X, d.Y);
  cairo_scale(cr, d.Width / sw, d.Height / sh);
  cairo_set_source_surface(cr, image->Surface(), -sx, -sy);
  cairo_filter_t filter = CAIRO_FILTER_GOOD;
  if (interpolation_ == InterpolationModeNearestNeighbor)
    filter = CAIRO_FILTER_NEAREST;
  else if (interpolation_ == InterpolationModeHighQuality ||
           interpolation_ == InterpolationModeBicubic ||
           interpolation_ == InterpolationModeHighQualityBicubic)
    filter = CAIRO_FILTER_BEST;
  // Filter and extend belong to the pattern that cairo_set_source_surface has just created, so
  // they have to be set after it.
  cairo_pattern_set_filter(cairo_get_source(cr), filter);
  // Repeats the border pixels outwards, so that scaling does not mix the image's edges with
  // transparent surroundings.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  const REAL alpha = attributes ? attributes->AlphaScale() : 1;
  if (alpha < 1)
    cairo_paint_with_alpha(cr, alpha);
  else
    cairo_paint(cr);
  End(cr);
  return Ok;
}

// Returns null for missing text or an unresolved font. Otherwise the caller owns the layout, which
// is passed as void* to keep pango types out of the header.
void* Graphics::Layout(const char* text,
                       INT length,
                       const Font* font,
                       const RectF& layout,
                       const StringFormat* format) const {
  const gdi::ResolvedFont* resolved = FontOf(font);
  if (!text || !resolved) return nullptr;
  return MakeLayout(*resolved, Text(text, length), layout.Width, format);
}

Status Graphics::DrawString(const char* text,
                            INT length,
                            const Font* font,
                            const RectF& layout,
                            const StringFormat* format,
                            const Brush* brush) {
  if (!brush) return InvalidParameter;
  // Built before Begin, so bad text or a bad font can return without restoring anything. If Begin
  // fails, the layout still has to be released.
  PangoLayout* pl = static_cast<PangoLayout*>(Layout(text, length, font, layout, format));
  if (!pl) return InvalidParameter;
  cairo_t* cr = Cr(Begin());
  if (!cr) {
    g_object_unref(pl);
    return InvalidParameter;
  }
  PangoRectangle logical;
  pango_layout_get_pixel_extents(pl, nullptr, &logical);
  double y = layout.Y;
  // Vertical placement needs a box height. Text 40 high in a box of 100 moves down by 30 when
  // centred and by 60 when aligned to the far edge.
  if (format && layout.Height > 0) {
    if (format->GetLineAlignment() == StringAlignmentCenter)
      y += (layout.Height - logical.height) / 2;
    else if (format->GetLineAlignment() == StringAlignmentFar)
      y += layout.Height - logical.height;
  }
  // Clips only when the box has both dimensions. The overload taking a point passes zeros, and a
  // clip of that size would hide the text.
  if (layout.Width > 0 && layout.Height > 0 &&
      !(format && (format->GetFormatFlags() & StringFormatFlagsNoClip))) {
    cairo_rectangle(cr, layout.X, layout.Y, layout.Width, layout.Height);
    cairo_clip(cr);
  }
  cairo_font_options_t* options = cairo_font_options_create();
  const bool aliased = textHint_ == TextRenderingHintSingleBitPerPixel ||
                       textHint_ == TextRenderingHintSingleBitPerPixelGridFit;
  cairo_font_options_set_antialias(options, aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, options);
  // Cairo copies the options, so the object can be released straight away.
  cairo_font_options_destroy(options);
  SetColor(cr, brush->GetColorValue());
  cairo_move_to(cr, layout.X, y);
  pango_cairo_show_layout(cr, pl);
  End(cr);
  g_object_unref(pl);
  return Ok;
}

Status Graphics::DrawString(const char* text,
                            INT length,
                            const Font* font,
                            const PointF& origin,
                            const Brush* brush) {
  return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, brush);
}

Status Graphics::MeasureString(const char* text,
                               INT length,
                               const Font* font,
                               const RectF& layout,
                               const StringFormat* format,
                               RectF* bounds) const {
  if (!bounds) return InvalidParameter;
  PangoLayout* pl = static_cast<PangoLayout*>(Layout(text, length, font, layout, format));
  if (!pl) return InvalidParameter;
  PangoRectangle logical;
  // This first layout supplies the height, including lines added by wrapping. Both results are in
  // Pango units and are divided by PANGO_SCALE below.
  pango_layout_get_extents(pl, nullptr, &logical);
  g_object_unref(pl);
  // The width of the text itself, not of the alignment box.
  PangoLayout* natural =
      static_cast<PangoLayout*>(Layout(text, length, font, RectF(0, 0, 0, 0), nullptr));
  // The second layout needs no null test, since the same text and font have already produced one.
  PangoRectangle own;
  pango_layout_get_extents(natural, nullptr, &own);
  g_object_unref(natural);
  REAL width = REAL(own.width) / PANGO_SCALE;
  // Text that is naturally 250 wide reports 100 in a box of 100, because wrapping keeps it within
  // the box.
  if (layout.Width > 0) width = std::min(width, layout.Width);
  *bounds = RectF(layout.X, layout.Y, width, REAL(logical.height) / PANGO_SCALE);
  return Ok;
}

Status Graphics::MeasureString(const char* text,
                               INT length,
                               const Font* font,
                               const PointF& origin,
                               RectF* bounds) const {
  // Without a box, the result is the natural unwrapped width.
  return MeasureString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, bounds);
}

}  // namespace platform::gdiplus

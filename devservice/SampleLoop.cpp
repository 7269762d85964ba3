/*
 * Draws numbered landscape pictures with cairo and encodes them as JPEG. DrawSamplePhotos asks
 * DrawSamplePhoto for each number twice, once at photo size and once at thumbnail size. Each call
 * makes its own surface, scales it so that DrawScene can work in fixed canvas coordinates, and
 * passes the finished pixels to EncodeJpeg. All variation comes from the number, so the same
 * number gives the same scene.
 */
#include "devservice/SampleLoop.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "devservice/Jpeg.h"

namespace devservice {

namespace {

struct Rgb {
  double r, g, b;
};

// The times of day the photos cycle through: sky top, sky at the horizon,
// sun, near hills.
struct Palette {
  Rgb skyTop, skyLow, sun, hills;
};

constexpr Palette kPalettes[] = {
    {{0.16, 0.36, 0.74}, {0.62, 0.80, 0.96}, {1.00, 0.88, 0.30}, {0.22, 0.52, 0.20}},
    {{0.95, 0.55, 0.30}, {0.99, 0.85, 0.55}, {1.00, 0.70, 0.20}, {0.35, 0.45, 0.18}},
    {{0.30, 0.16, 0.45}, {0.90, 0.45, 0.40}, {1.00, 0.45, 0.25}, {0.18, 0.24, 0.30}},
    {{0.05, 0.50, 0.70}, {0.70, 0.92, 0.90}, {1.00, 0.95, 0.60}, {0.40, 0.62, 0.22}},
};

// Fills one ridge in the current source colour, so the caller sets that first. The outline runs
// from the bottom left corner up to base, across in eight curves, and back along the bottom edge.
// y grows downwards, so subtracting the sine term raises the ridge where the sine is positive.
void Hill(cairo_t* cr, double width, double height, double base, double amplitude, double phase) {
  cairo_move_to(cr, 0, height);
  cairo_line_to(cr, 0, base);
  const int steps = 8;
  for (int i = 0; i < steps; ++i) {
    double x0 = width * i / steps, x1 = width * (i + 1) / steps;
    double y1 = base - amplitude * std::sin(phase + (i + 1) * 0.9);
    // The control points sit at one and two thirds of the segment; the second lies a fifth of the
    // amplitude below the end point.
    cairo_curve_to(cr, x0 + (x1 - x0) / 3, base - amplitude * std::sin(phase + i * 0.9 + 0.3),
                   x1 - (x1 - x0) / 3, y1 + amplitude * 0.2, x1, y1);
  }
  cairo_line_to(cr, width, height);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// Drawn on a 1024 x 768 canvas; other sizes scale it.
void DrawScene(cairo_t* cr, int number) {
  const double w = kSamplePhotoWidth, h = kSamplePhotoHeight;
  // Numbers start at 1 and the four palettes repeat: 1 and 5 both use the first. A number below 1
  // could give a negative index.
  const Palette& p = kPalettes[(number - 1) % 4];
  // The gradient ends at 70% of the height; below that cairo extends the last colour.
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, h * 0.7);
  cairo_pattern_add_color_stop_rgb(sky, 0, p.skyTop.r, p.skyTop.g, p.skyTop.b);
  cairo_pattern_add_color_stop_rgb(sky, 1, p.skyLow.r, p.skyLow.g, p.skyLow.b);
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  // The context holds its own reference to the source pattern, so ours can be dropped here.
  cairo_pattern_destroy(sky);

  // The sun walks across the sky from photo to photo.
  double sunX = 90 + (number - 1) * 76.0;
  // Height varies between 150 and 269: number 4 gives 148 % 120 = 28, so y is 178.
  double sunY = 150 + ((number * 37) % 120);
  cairo_pattern_t* glow = cairo_pattern_create_radial(sunX, sunY, 40, sunX, sunY, 150);
  cairo_pattern_add_color_stop_rgba(glow, 0, p.sun.r, p.sun.g, p.sun.b, 0.5);
  cairo_pattern_add_color_stop_rgba(glow, 1, p.sun.r, p.sun.g, p.sun.b, 0);
  cairo_set_source(cr, glow);
  cairo_paint(cr);
  cairo_pattern_destroy(glow);
  cairo_set_source_rgb(cr, p.sun.r, p.sun.g, p.sun.b);
  cairo_arc(cr, sunX, sunY, 56, 0, 2 * M_PI);
  cairo_fill(cr);

  double phase = number * 1.9;
  // The ridges are painted from far to near, each starting lower and covering part of the one
  // before. The farthest is lightened to look hazy.
  cairo_set_source_rgb(cr, p.hills.r * 0.6 + 0.25, p.hills.g * 0.6 + 0.25, p.hills.b * 0.6 + 0.3);
  Hill(cr, w, h, h * 0.58, 50, phase);
  cairo_set_source_rgb(cr, p.hills.r * 0.8, p.hills.g * 0.8, p.hills.b * 0.8);
  Hill(cr, w, h, h * 0.70, 40, phase + 2.1);
  cairo_set_source_rgb(cr, p.hills.r * 0.55, p.hills.g * 0.55, p.hills.b * 0.55);
  Hill(cr, w, h, h * 0.84, 30, phase + 4.4);

  std::string caption = "Sample photo " + std::to_string(number);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 56);
  // A translucent black copy, offset by 3 units each way, goes down first as a shadow that keeps
  // the white caption readable on light ground.
  cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
  cairo_move_to(cr, 43, h - 37);
  cairo_show_text(cr, caption.c_str());
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, 40, h - 40);
  cairo_show_text(cr, caption.c_str());
}

std::string EncodeJpeg(const unsigned char* pixels, int stride, int width, int height) {
  // Rows are located by stride, not by width * 4, since cairo may pad them.
  return EncodeRgbJpeg(width, height, [&](int y, unsigned char* rgb) {
    // cairo's RGB24 is one native-endian 32-bit word per pixel, 0x00RRGGBB.
    const auto* source = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      // Each cast keeps the low byte: 0x00112233 gives 0x11, 0x22, 0x33.
      rgb[x * 3] = static_cast<unsigned char>(source[x] >> 16);
      rgb[x * 3 + 1] = static_cast<unsigned char>(source[x] >> 8);
      rgb[x * 3 + 2] = static_cast<unsigned char>(source[x]);
    }
  });
}

}  // namespace

std::string DrawSamplePhoto(int number, int width, int height) {
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
  // cairo reports a failed creation through the surface's status, not a null pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot make a drawing surface");
  }
  cairo_t* cr = cairo_create(surface.get());
  cairo_scale(cr, static_cast<double>(width) / kSamplePhotoWidth,
              static_cast<double>(height) / kSamplePhotoHeight);
  DrawScene(cr, number);
  cairo_destroy(cr);
  // Pending drawing must reach the memory before the pixels are read directly.
  cairo_surface_flush(surface.get());
  return EncodeJpeg(cairo_image_surface_get_data(surface.get()),
                    cairo_image_surface_get_stride(surface.get()), width, height);
}

std::vector<SamplePhoto> DrawSamplePhotos() {
  std::vector<SamplePhoto> photos;
  for (int number = 1; number <= kSamplePhotoCount; ++number) {
    // The thumbnail is drawn afresh at its own size, not shrunk from the encoded photo.
    photos.push_back({"Sample photo " + std::to_string(number),
                      DrawSamplePhoto(number, kSamplePhotoWidth, kSamplePhotoHeight),
                      DrawSamplePhoto(number, kSampleThumbWidth, kSampleThumbHeight)});
  }
  return photos;
}

}  // namespace devservice

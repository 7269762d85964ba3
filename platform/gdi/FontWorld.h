#pragma once
// Fonts: one fontconfig configuration per process, one pango font map per
// thread (pango's rule), joined, with fixed rendering options on every
// backend (grey antialiasing, slight hinting, hinted metrics, no subpixel
// order, 96 dpi), never taken from the desktop's settings.
//
// Production sees the system's fonts plus our aliases for the faces the
// program names. With QV_PINNED_FONTS=1 (the tests) only the files of the
// three pinned packages (Liberation 2, DejaVu core, Comic Neue) and the same
// aliases are visible, so text measures the same on every machine that has
// those packages.
//
// A LOGFONT becomes a pango font as follows: lfHeight < 0 is the em size in
// pixels; > 0 is the cell height (em = lfHeight x units-per-em / (ascent +
// descent)); 0 is 11 px. Weight 0 is 400, others are clamped to 100..900.
// Underline and strikeout are drawn by the text code. NONANTIALIASED_QUALITY
// draws aliased. Escapement is ignored. Symbol faces (Webdings, Wingdings,
// SYMBOL_CHARSET) map bytes to Unicode drawn with DejaVu Sans.
#include <pango/pangocairo.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/gdi/Gdi.h"

namespace platform::gdi {

class ResolvedFont {
 public:
  ~ResolvedFont();
  ResolvedFont(const ResolvedFont&) = delete;
  ResolvedFont& operator=(const ResolvedFont&) = delete;

  enum class Symbols { kNone, kWebdings, kWingdings };

  const PangoFontDescription* Description() const { return description_; }
  // The family the font really came from ("Liberation Sans").
  const std::string& Face() const { return face_; }
  int PixelSize() const { return pixelSize_; }
  int Weight() const { return weight_; }
  bool Underline() const { return underline_; }
  bool StrikeOut() const { return strikeOut_; }
  bool Aliased() const { return aliased_; }
  Symbols SymbolMapping() const { return symbols_; }
  const TEXTMETRIC& Metrics() const { return metrics_; }

  // The text pango draws: symbol bytes mapped, invalid UTF-8 repaired.
  std::string DisplayText(std::string_view text) const;
  // Advance width in pixels of a display text (cached per thread).
  int Width(std::string_view displayText) const;
  // A layout of a display text on this thread's context; caller unrefs.
  PangoLayout* NewLayout(std::string_view displayText) const;
  // The thread's shared layout set to one line of display text, without
  // attributes; valid until the next call on this thread. Not unref'd.
  PangoLayout* RunLayout(std::string_view displayText) const;

 private:
  friend class FontWorld;
  ResolvedFont() = default;
  uint64_t id_ = 0;
  PangoFontDescription* description_ = nullptr;
  std::string face_;
  int pixelSize_ = 11;
  int weight_ = 400;
  bool underline_ = false;
  bool strikeOut_ = false;
  bool aliased_ = false;
  Symbols symbols_ = Symbols::kNone;
  TEXTMETRIC metrics_;
};

class FontWorld {
 public:
  static FontWorld& Get();
  // Never null: a face that does not exist falls back through fontconfig
  // (to DejaVu Sans when nothing else matches).
  std::shared_ptr<const ResolvedFont> Resolve(const LOGFONT& logfont);
  // The family fontconfig picks for a face name, or "" when only the
  // generic fallback would answer.
  std::string MatchFamily(const std::string& face);
  bool Pinned() const { return pinned_; }
  // The font files in use with their sizes, for the golden sidecars (a
  // change means text positions may move).
  std::string FontFingerprint() const;

 private:
  FontWorld();
  bool pinned_ = false;
  std::mutex cacheMutex_;
  // LOGFONT bytes -> resolved font; cleared when full.
  std::map<std::string, std::shared_ptr<const ResolvedFont>> cache_;
};

// Maps one byte of a symbol face to a code point; unknown bytes give U+25A1.
uint32_t SymbolCodePoint(ResolvedFont::Symbols mapping, unsigned char byte);

}  // namespace platform::gdi

// fontconfig and pango set up once, LOGFONT resolution and text widths.
#include "platform/gdi/FontWorld.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/Log.h"

namespace platform::gdi {
namespace {

// Fontconfig rules as text, which TheConfig loads on top of either font set, so aliases hold for
// pinned and system fonts alike.
const char kAliases[] =
#include "platform/gdi/FontAliases.inc"
    ;

// The pinned packages: fonts-liberation2 and fonts-comic-neue whole, and of
// DejaVu only what fonts-dejavu-core installs (fonts-dejavu-extra shares its
// folder and is left out even when installed).
const char* const kPinnedFolders[] = {
    "/usr/share/fonts/truetype/liberation2",
    "/usr/share/fonts/truetype/dejavu",
    "/usr/share/fonts/opentype/comic-neue",
};
// The files let back in after PinnedConfig has rejected the whole folder; a name missing here
// cannot be matched in pinned mode.
const char* const kDejaVuCore[] = {
    "DejaVuSans.ttf",          "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
    "DejaVuSansMono-Bold.ttf", "DejaVuSerif.ttf",     "DejaVuSerif-Bold.ttf",
};

// Folders are scanned once into a cache (QV_FONT_CACHE_DIR, which the tests
// point into the build tree), so a test process does not read every font.
std::string PinnedConfig() {
  std::string xml = "<?xml version=\"1.0\"?><fontconfig>";
  for (const char* folder : kPinnedFolders)
    xml += std::string("<dir>") + folder + "</dir>";
  // An unset or empty variable leaves the cache folder out of the rules.
  if (const char* cache = std::getenv("QV_FONT_CACHE_DIR"); cache && *cache)
    xml += std::string("<cachedir>") + cache + "</cachedir>";
  // In fontconfig an accept rule wins over a reject rule, so everything in the folder is turned
  // away except the files listed next.
  xml +=
      "<selectfont><rejectfont><glob>/usr/share/fonts/truetype/dejavu/*</glob></rejectfont>"
      "<acceptfont>";
  for (const char* file : kDejaVuCore)
    xml += std::string("<glob>/usr/share/fonts/truetype/dejavu/") + file + "</glob>";
  xml += "</acceptfont></selectfont></fontconfig>";
  return xml;
}

// Built once per process by the first caller, with other threads waiting for it. Pinned mode
// starts from an empty configuration, so fonts and rules installed on the system play no part. A
// set that fails to load is only logged, and matching goes on with what there is.
FcConfig* TheConfig() {
  static FcConfig* config = [] {
    FcConfig* c;
    const char* pinned = std::getenv("QV_PINNED_FONTS");
    if (pinned && std::strcmp(pinned, "1") == 0) {
      c = FcConfigCreate();
      const std::string xml = PinnedConfig();
      if (!FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue))
        platform::LogWarning("fonts", "the pinned font set did not load");
    } else {
      c = FcInitLoadConfigAndFonts();
    }
    if (!FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(kAliases), FcTrue))
      platform::LogWarning("fonts", "the face aliases did not load");
    // Parsing only records the folders and rules; this call scans them into the font set that
    // matching uses.
    FcConfigBuildFonts(c);
    return c;
  }();
  return config;
}

// One font map and two contexts (antialiased, aliased) per thread.
struct ThreadFonts {
  PangoFontMap* map = nullptr;
  // Index 0 is antialiased and 1 aliased, chosen by the font's aliased_ flag; layouts below uses
  // the same index.
  PangoContext* contexts[2] = {nullptr, nullptr};
  // One layout per context, lent out for single runs.
  PangoLayout* layouts[2] = {nullptr, nullptr};
  // (font, text) -> width, least recently used at the back.
  using Key = std::pair<uint64_t, std::string>;
  // Mixes the font id into the text hash, so the same text in different fonts usually lands in
  // different buckets. Equal hashes are still told apart by comparing keys.
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<std::string>()(k.second) ^ (std::hash<uint64_t>()(k.first) << 1);
    }
  };
  std::list<std::pair<Key, int>> order;
  // Points into the list above. List iterators survive moving an element, so an entry can go to
  // the front without touching the map.
  std::unordered_map<Key, std::list<std::pair<Key, int>>::iterator, KeyHash> widths;

  ThreadFonts() {
    // The FreeType backend is asked for by name because the fontconfig calls and casts below work
    // only on that kind of map.
    map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    // Set before any font is loaded, so that all lookups go through the shared configuration and
    // its aliases.
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), TheConfig());
    for (int aliased = 0; aliased < 2; ++aliased) {
      PangoContext* context = pango_font_map_create_context(map);
      cairo_font_options_t* options = cairo_font_options_create();
      cairo_font_options_set_antialias(options,
                                       aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
      cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
      // Rounds glyph advances to whole pixels, which keeps measured widths and drawn text in step.
      cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
      cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
      pango_cairo_context_set_font_options(context, options);
      cairo_font_options_destroy(options);
      pango_cairo_context_set_resolution(context, 96);
      pango_context_set_language(context, pango_language_from_string("en-us"));
      contexts[aliased] = context;
      layouts[aliased] = pango_layout_new(context);
    }
  }
  ~ThreadFonts() {
    for (PangoContext* c : contexts)
      g_object_unref(c);
    // Drops the fonts and fontsets the map caches, which hold it alive.
    pango_fc_font_map_shutdown(PANGO_FC_FONT_MAP(map));
    g_object_unref(map);
  }
};

// Built on a thread's first use and destroyed with the thread. Layouts and the width cache are
// never shared between threads, so they need no lock.
ThreadFonts& Fonts() {
  thread_local ThreadFonts fonts;
  return fonts;
}

// Counts entries for each thread. When full, the width cache drops its least recently used entry,
// while the cache of resolved fonts is emptied whole.
constexpr size_t kWidthCacheSize = 4096;
constexpr size_t kResolvedCacheSize = 256;

bool IsFace(const char* face, const char* name) {
  return strcasecmp(face, name) == 0;
}

// Rounds up for sizes of zero or more: with 1024 units to the pixel, 1024 gives 1 and 1025 gives
// 2.
int PangoToPixels(int units) {
  return (units + PANGO_SCALE - 1) / PANGO_SCALE;
}

}  // namespace

// Maps one byte of a symbol font to a Unicode character. Bytes without a mapping become a hollow
// box, and only the first of them in the process is logged, so repeated drawing does not flood the
// log.
uint32_t SymbolCodePoint(ResolvedFont::Symbols mapping, unsigned char byte) {
  if (mapping == ResolvedFont::Symbols::kWebdings && byte == '4') return 0x25B6;
  if (mapping == ResolvedFont::Symbols::kWingdings && byte == 0xE7) return 0x2190;
  if (mapping == ResolvedFont::Symbols::kWingdings && byte == 0xE8) return 0x2192;
  static std::once_flag logged;
  std::call_once(logged, [byte] {
    platform::LogWarning("fonts", "symbol byte 0x%02x has no mapping; drawn as a box", byte);
  });
  return 0x25A1;
}

ResolvedFont::~ResolvedFont() {
  if (description_) pango_font_description_free(description_);
}

// Turns program text into the valid UTF-8 that pango needs; the layout and width methods expect
// its result. For symbol fonts each byte is one character of its own, and tabs and spaces pass
// through to keep the layout. Elsewhere valid text is returned unchanged and broken sequences are
// replaced.
std::string ResolvedFont::DisplayText(std::string_view text) const {
  if (symbols_ != Symbols::kNone) {
    std::string out;
    for (unsigned char c : text) {
      if (c == '\t' || c == ' ') {
        out += char(c);
        continue;
      }
      char utf8[6];
      // Writes at most six bytes and no terminator, so the returned length is needed: 0x25B6 takes
      // three.
      const int n = g_unichar_to_utf8(SymbolCodePoint(symbols_, c), utf8);
      out.append(utf8, size_t(n));
    }
    return out;
  }
  if (g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return std::string(text);
  gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// The caller owns this layout and must unref it. It may be kept and changed freely, unlike the one
// from RunLayout.
PangoLayout* ResolvedFont::NewLayout(std::string_view displayText) const {
  PangoLayout* layout = pango_layout_new(Fonts().contexts[aliased_ ? 1 : 0]);
  pango_layout_set_font_description(layout, description_);
  pango_layout_set_text(layout, displayText.data(), int(displayText.size()));
  return layout;
}

// Lends out the thread's shared layout, which must not be freed or kept: the next call with the
// same antialiasing overwrites it, and Width makes such a call whenever a text is not in its
// cache.
PangoLayout* ResolvedFont::RunLayout(std::string_view displayText) const {
  PangoLayout* layout = Fonts().layouts[aliased_ ? 1 : 0];
  pango_layout_set_font_description(layout, description_);
  // Attributes set by the previous borrower would otherwise carry over to this run.
  pango_layout_set_attributes(layout, nullptr);
  pango_layout_set_text(layout, displayText.data(), int(displayText.size()));
  return layout;
}

int ResolvedFont::Width(std::string_view displayText) const {
  if (displayText.empty()) return 0;
  ThreadFonts& fonts = Fonts();
  ThreadFonts::Key key{id_, std::string(displayText)};
  auto found = fonts.widths.find(key);
  if (found != fonts.widths.end()) {
    // Moves the entry to the front as the most recently used, without copying it.
    fonts.order.splice(fonts.order.begin(), fonts.order, found->second);
    return found->second->second;
  }
  PangoRectangle logical;
  pango_layout_get_extents(RunLayout(displayText), nullptr, &logical);
  // Rounds to the nearest pixel: 1535 units give 1 and 1536 give 2.
  const int width = PANGO_PIXELS(logical.width);
  // The list entry comes first, because the map stores an iterator to it.
  fonts.order.emplace_front(key, width);
  fonts.widths.emplace(std::move(key), fonts.order.begin());
  if (fonts.order.size() > kWidthCacheSize) {
    // The map entry is erased while the list still holds the key; popping first would destroy the
    // key needed to find it.
    fonts.widths.erase(fonts.order.back().first);
    fonts.order.pop_back();
  }
  return width;
}

FontWorld& FontWorld::Get() {
  static FontWorld* world = new FontWorld;
  return *world;
}

// Loads the fonts now, so the cost falls on the first Get and not on the first text drawn.
FontWorld::FontWorld() {
  const char* pinned = std::getenv("QV_PINNED_FONTS");
  pinned_ = pinned && std::strcmp(pinned, "1") == 0;
  TheConfig();
}

// Tells which family fontconfig picks for a face name, after aliases. The two substitution steps
// must run before the match, as they apply the rules and fill in defaults. A face that is not
// installed gives the nearest font; the result is empty only when no family can be read.
std::string FontWorld::MatchFamily(const std::string& face) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  FcConfigSubstitute(TheConfig(), pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(TheConfig(), pattern, &result);
  std::string family;
  FcChar8* name = nullptr;
  // The name belongs to the matched pattern, so it is copied before the pattern is destroyed.
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
    family = reinterpret_cast<const char*>(name);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return family;
}

std::string FontWorld::FontFingerprint() const {
  // The files fontconfig really uses, with their sizes.
  std::string out;
  FcFontSet* fonts = FcConfigGetFonts(TheConfig(), FcSetSystem);
  std::vector<std::string> files;
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    // Fonts without a file name, or whose file cannot be read by stat, are left out.
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    struct stat st {};
    if (stat(reinterpret_cast<const char*>(file), &st) != 0) continue;
    const char* name = std::strrchr(reinterpret_cast<const char*>(file), '/');
    // Only the last part of the path is used, so the folder does not affect the result. A 10-byte
    // file a.ttf adds "a.ttf:10;".
    files.push_back(std::string(name ? name + 1 : reinterpret_cast<const char*>(file)) + ":" +
                    std::to_string(st.st_size) + ";");
  }
  // Fontconfig's order depends on how folders were scanned; sorting makes equal sets give equal
  // strings.
  std::sort(files.begin(), files.end());
  for (const std::string& f : files)
    out += f;
  return out;
}

// Finds or builds the font for a LOGFONT. The lock covers only the lookup and the final insert, so
// slow font loading does not hold up other threads. Two threads may build the same font at once;
// the cache keeps the first, and the second caller still gets a usable font of its own.
std::shared_ptr<const ResolvedFont> FontWorld::Resolve(const LOGFONT& lf) {
  // The raw bytes are the key, including those after the end of the face name, so callers should
  // zero the structure; leftovers there would resolve the same font again.
  std::string key(reinterpret_cast<const char*>(&lf), sizeof(LOGFONT));
  {
    std::lock_guard lock(cacheMutex_);
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
  }
  // One byte longer than the field and zeroed, so a face name that fills the field is still
  // terminated.
  char face[LF_FACESIZE + 1] = {};
  std::memcpy(face, lf.lfFaceName, LF_FACESIZE);
  static std::atomic<uint64_t> nextId{1};
  std::shared_ptr<ResolvedFont> font(new ResolvedFont);
  // Part of the width cache key. Ids are not reused, so widths left from a font dropped from the
  // cache cannot match a later one.
  font->id_ = nextId++;
  if (IsFace(face, "Webdings")) {
    font->symbols_ = ResolvedFont::Symbols::kWebdings;
  } else if (IsFace(face, "Wingdings") || IsFace(face, "Windings") ||
             lf.lfCharSet == SYMBOL_CHARSET) {
    font->symbols_ = ResolvedFont::Symbols::kWingdings;
  }
  // Symbol bytes are drawn as Unicode characters, so they need a normal font that has those glyphs
  // and not the named one.
  const char* family = font->symbols_ != ResolvedFont::Symbols::kNone ? "DejaVu Sans"
                       : face[0]                                      ? face
                                                                      : "MS Shell Dlg";
  // Zero asks for the default weight, 400; others are held to 100 through 900, so 1000 becomes
  // 900.
  font->weight_ = lf.lfWeight == 0 ? 400 : std::clamp<int>(lf.lfWeight, 100, 900);
  font->underline_ = lf.lfUnderline != 0;
  font->strikeOut_ = lf.lfStrikeOut != 0;
  font->aliased_ = lf.lfQuality == NONANTIALIASED_QUALITY;

  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, family);
  pango_font_description_set_weight(desc, PangoWeight(font->weight_));
  pango_font_description_set_style(desc, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  PangoContext* context = Fonts().contexts[0];
  PangoLanguage* language = pango_context_get_language(context);

  int em = 11;
  if (lf.lfHeight < 0) {
    // A negative height is the em size itself, so -13 gives 13. The smallest integer has no
    // positive counterpart, so it goes straight to the upper limit.
    em = lf.lfHeight == INT32_MIN ? 1 << 12 : -lf.lfHeight;
  } else if (lf.lfHeight > 0) {
    // The cell height: measure ascent + descent at a large size, where
    // hinting does not round the ratio.
    constexpr int kProbe = 2048;
    pango_font_description_set_absolute_size(desc, kProbe * PANGO_SCALE);
    PangoFontMetrics* m = pango_context_get_metrics(context, desc, language);
    const double cell =
        double(pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    // Scales the em so that the cell gets the height asked for. If the cell measures 2355 at the
    // probe size, a height of 16 gives 16 * 2048 / 2355 = 13.9, so 14. The lower bound of 1 avoids
    // dividing by zero.
    em = int(std::lround(lf.lfHeight * kProbe / std::max(1.0, cell)));
  }
  // Sizes past this only come from bad input and would ask pango for huge
  // glyph caches.
  em = std::clamp(em, 1, 1 << 12);
  font->pixelSize_ = em;
  // An absolute size is in pixels, so the context's resolution does not scale it. This also
  // replaces the probe size.
  pango_font_description_set_absolute_size(desc, em * PANGO_SCALE);
  font->description_ = desc;

  PangoFont* loaded = pango_context_load_font(context, desc);
  if (loaded) {
    PangoFontDescription* real = pango_font_describe(loaded);
    // Records the family really loaded, which can differ from the one asked for after aliases and
    // fallback.
    if (const char* name = pango_font_description_get_family(real)) font->face_ = name;
    pango_font_description_free(real);
    g_object_unref(loaded);
  }
  PangoFontMetrics* m = pango_context_get_metrics(context, desc, language);
  TEXTMETRIC& tm = font->metrics_;
  tm.tmAscent = PangoToPixels(pango_font_metrics_get_ascent(m));
  tm.tmDescent = PangoToPixels(pango_font_metrics_get_descent(m));
  pango_font_metrics_unref(m);
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  // The part of the cell beyond the em: height 18 with em 16 leaves 2. It is held at 0 for fonts
  // whose cell is smaller than the em.
  tm.tmInternalLeading = std::max(0, tm.tmHeight - em);
  tm.tmWeight = font->weight_;
  tm.tmItalic = lf.lfItalic ? 1 : 0;
  tm.tmUnderlined = lf.lfUnderline ? 1 : 0;
  tm.tmStruckOut = lf.lfStrikeOut ? 1 : 0;
  tm.tmCharSet = lf.lfCharSet;
  // Width already works here because the id, the aliasing flag and the description were set above;
  // moving this up would measure without them. A total of 364 over the 52 letters gives an average
  // of 7.
  const int letters = font->Width("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  tm.tmAveCharWidth = int(std::lround(letters / 52.0));
  tm.tmMaxCharWidth = std::max(font->Width("W"), font->Width("M"));
  // TMPF_FIXED_PITCH set means a variable pitch, as Win32 has it.
  const bool fixed = font->Width("i") == font->Width("W");
  tm.tmPitchAndFamily = fixed ? 0 : 1;
  std::lock_guard lock(cacheMutex_);
  // Clearing drops only the cache's references, so fonts still held by callers stay valid.
  if (cache_.size() >= kResolvedCacheSize) cache_.clear();
  cache_.emplace(key, font);
  return font;
}

}  // namespace platform::gdi

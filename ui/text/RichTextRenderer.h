#pragma once
// Draws texts with backslash tags: bold, italic and underline switches,
// forced line breaks, a symbol-glyph mode and a highlight colour, broken into
// lines at spaces to fit a width. A backslash that starts no tag is dropped
// and the text after it drawn as it is; nothing is ever refused.
//
// All measuring and drawing go through IRichTextSurface, so the line breaking
// can be checked with fixed metrics as well as with real fonts on a DC.
#include <string>
#include <string_view>

#include "platform/LogFont.h"
#include "platform/gdi/Gdi.h"

namespace ui {

// What the renderer needs of a device context.
class IRichTextSurface {
 public:
  virtual ~IRichTextSurface() = default;
  // The font selected when the renderer was called.
  virtual LOGFONT CallerFont() = 0;
  // Creates and selects a font; the one selected by the previous call is
  // released once it is no longer selected.
  virtual void SelectFont(const LOGFONT& font) = 0;
  virtual void SelectCallerFont() = 0;
  // The extent of `text` in the selected font.
  virtual SIZE Measure(std::string_view text) = 0;
  virtual void TextOut(int x, int y, std::string_view text) = 0;
  virtual COLORREF SetTextColor(COLORREF color) = 0;
};

// The surface of a real device context.
class CGdiRichTextSurface : public IRichTextSurface {
 public:
  explicit CGdiRichTextSurface(HDC dc);
  ~CGdiRichTextSurface() override;
  LOGFONT CallerFont() override;
  void SelectFont(const LOGFONT& font) override;
  void SelectCallerFont() override;
  SIZE Measure(std::string_view text) override;
  void TextOut(int x, int y, std::string_view text) override;
  COLORREF SetTextColor(COLORREF color) override;

 private:
  HDC dc_;
  HFONT caller_;
  HFONT owned_ = nullptr;
};

// Alignment flags.
enum : UINT {
  kRichLeft = 1,
  kRichCenter = 2,
  kRichRight = 4,
  kRichTop = 8,
  kRichMiddle = 0x10,
  kRichBottom = 0x20,
};

class CRichTextRenderer {
 public:
  // The tag names in table order.
  static constexpr const char* kTags[13] = {"b1", "b0", "i1",  "i0", "ul1", "ul0", "par",
                                            "r",  "n",  "al",  "ar", "ac1", "ac0"};
  // Glyphs of the symbol face drawn in glyph mode instead of a run's text.
  static constexpr const char* kGlyphRun = "\xE7\xE8";

  // Draws `text` (length -1: up to its end) into `rect` less the margins
  // (left, top, right and bottom widths), from the font selected in `dc`,
  // which is selected again on return.
  void Draw(HDC dc, const char* text, int length, const RECT& rect, const RECT& margins, UINT align,
            COLORREF highlight);
  // The height the text needs at `availWidth`.
  int MeasureText(HDC dc, const char* text, int length, const RECT& rect, const RECT& margins,
                  int availWidth, int availHeight);

  void Draw(IRichTextSurface& surface, const char* text, int length, const RECT& rect,
            const RECT& margins, UINT align, COLORREF highlight);
  int MeasureText(IRichTextSurface& surface, const char* text, int length, const RECT& rect,
                  const RECT& margins, int availWidth, int availHeight);

  // What a writer of `text` most likely got wrong: a backslash that starts
  // no tag, or a switch (bold, italic, underline, glyphs, highlight) left on
  // at the end. Empty when nothing looks wrong. Such texts still draw.
  static std::string Check(std::string_view text);

  // The tag that starts at text[at] (a backslash): its index in kTags and
  // the length of its name, or -1 when no name matches.
  static int MatchTag(std::string_view text, size_t at, size_t* nameLength);

 private:
  struct Line {
    size_t begin = 0, end = 0;  // the text of the line, tags included
    size_t next = 0;            // where the following line starts
    int height = 0;
  };

  Line LayOutLine(IRichTextSurface& surface, std::string_view text, size_t start, int availWidth,
                  int previousHeight);
  void DrawLine(IRichTextSurface& surface, std::string_view text, const Line& line, int x, int y,
                int availWidth, int availHeight, bool output);
  // Lays out every line from the caller's font; `draw` decides per line.
  int Pass(IRichTextSurface& surface, std::string_view text, int x, int top, int startY,
           int availWidth, int availHeight, bool output);
  void StartPass(IRichTextSurface& surface);
  void ApplyTag(int tag);

  UINT align_ = kRichLeft | kRichTop;
  int next_y_ = 0;
  bool break_pending_ = false;
  LOGFONT font_{};       // the state of the run being laid out
  LOGFONT base_font_{};  // the state at the start of the line
  char caller_face_[LF_FACESIZE] = {};
  bool glyph_mode_ = false;
  bool highlight_ = false;
  COLORREF highlight_color_ = 0;
};

}  // namespace ui

// DrawText, TextOut and friends: our line rules (TextLayout) drawn and
// measured with pango.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/Win32Errors.h"
#include "platform/gdi/FontWorld.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/TextLayout.h"
#include "platform/gdi/TextTrace.h"

namespace platform::gdi {

// Finds the DC's font, or the default one, and resolves its LOGFONT on first use. The result is
// kept on the Font, so later calls skip the lookup.
std::shared_ptr<Font> CurrentFont(Dc& dc) {
  auto font = dc.state.font ? dc.state.font : DefaultGuiFont();
  if (!font->resolved) {
    // The lookup runs outside the table lock, which is held just to store the result. The second
    // check keeps the first result when two threads resolve together, so references FontOf has
    // handed out are not replaced under their users.
    auto resolved = FontWorld::Get().Resolve(font->logfont);
    std::lock_guard lock(TableMutex());
    if (!font->resolved) font->resolved = resolved;
  }
  return font;
}

namespace {

// The reference stays good after the temporary pointer is gone because the Font keeps its resolved
// font; it must not be used after that Font is freed.
const ResolvedFont& FontOf(Dc& dc) {
  return *CurrentFont(dc)->resolved;
}

// Holds the font by reference, so the function must not outlive it. It measures the display form
// of the text, as DrawRun does, so line breaking and drawing agree on widths.
std::function<int(std::string_view)> Measurer(const ResolvedFont& font) {
  return [&font](std::string_view text) { return font.Width(font.DisplayText(text)); };
}

// Draws one run without tabs at (x, y), the top of its cell.
void DrawRun(Dc& dc, const ResolvedFont& font, int x, int y, std::string_view text, int prefix) {
  // `prefix` is the byte offset in `text` of the character to underline, or -1 for none.
  if (text.empty()) return;
  const std::string display = font.DisplayText(text);
  PangoLayout* layout = font.RunLayout(display);
  cairo_t* cr = dc.cr;
  SetSourceColor(cr, dc.state.textColor);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  // Underlines and strikeouts are whole pixels in the text colour, as GDI
  // draws them; pango's thin ones would vanish on an aliased context.
  const int baseline = y + pango_layout_get_baseline(layout) / PANGO_SCALE;
  const int width = font.Width(display);
  if (font.Underline()) cairo_rectangle(cr, x, baseline + 1, width, 1);
  if (font.StrikeOut()) cairo_rectangle(cr, x, baseline - font.Metrics().tmAscent / 3, width, 1);
  if (prefix >= 0 && size_t(prefix) < text.size()) {
    // The offset counts bytes of the original text while the layout holds the display form, so the
    // part before it is converted and its length used instead.
    const size_t before = font.DisplayText(text.substr(0, size_t(prefix))).size();
    PangoRectangle pos;
    pango_layout_index_to_pos(layout, int(before), &pos);
    // Pango gives a negative width to right-to-left characters, hence the min and abs when the
    // underline is placed.
    const int left = PANGO_PIXELS(pos.x);
    const int right = PANGO_PIXELS(pos.x + pos.width);
    cairo_rectangle(cr, x + std::min(left, right), baseline + 1, std::abs(right - left), 1);
  }
  // Fills all the underline and strikeout rectangles gathered above in one go; the glyphs are
  // already painted.
  cairo_fill(cr);
  if (TextTraceActive()) {
    // The trace gets the cell in the target's coordinates, and the text as passed in, not its
    // display form.
    const int ox = dc.origin.x + dc.state.viewportOrg.x;
    const int oy = dc.origin.y + dc.state.viewportOrg.y;
    RecordTextRun(TextRun{RECT{x + ox, y + oy, x + ox + width, y + oy + font.Metrics().tmHeight},
                          std::string(text), font.Face(), font.PixelSize(), dc.state.textColor});
  }
}

// Draws a line whose tabs advance to the next stop.
void DrawLine(Dc& dc, const ResolvedFont& font, int x, int y, const TextLine& line, int tabWidth) {
  const std::string_view text = line.text;
  int pen = 0;
  size_t start = 0;
  // Allows start to equal the size, so empty text or text ending in a tab takes one more pass with
  // an empty run and leaves by the break below.
  while (start <= text.size()) {
    const size_t tab = text.find('\t', start);
    const size_t end = tab == std::string_view::npos ? text.size() : tab;
    // Rebases the underline to this run: prefix 5 in a run starting at 3 becomes 2. Outside the
    // run it is -1.
    const int prefix =
        line.prefix >= int(start) && line.prefix < int(end) ? line.prefix - int(start) : -1;
    DrawRun(dc, font, x + pen, y, text.substr(start, end - start), prefix);
    pen += font.Width(font.DisplayText(text.substr(start, end - start)));
    if (tab == std::string_view::npos) break;
    // Goes to the next stop strictly beyond the pen: with stops every 40, a pen at 35 moves to 40
    // and one at 40 moves to 80. A tab width of zero adds no space.
    if (tabWidth > 0) pen = (pen / tabWidth + 1) * tabWidth;
    start = tab + 1;
  }
}

void FillCell(Dc& dc, int x, int y, int w, int h) {
  SetSourceColor(dc.cr, dc.state.bkColor);
  cairo_rectangle(dc.cr, x, y, w, h);
  cairo_fill(dc.cr);
}

// A length of -1 means the text ends at its NUL; anything lower is refused.
bool TextArgumentsValid(const char* text, int length) {
  if (!text || length < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace
}  // namespace platform::gdi

using namespace platform::gdi;

// Lays the text out into lines, then either reports their size for DT_CALCRECT or draws them. The
// return value is the height of the lines, except for a single line aligned to the middle or
// bottom.
int DrawTextEx(HDC handle,
               char* text,
               int length,
               RECT* rect,
               UINT format,
               DRAWTEXTPARAMS* params) {
  auto dc = FindDc(handle);
  if (!dc) return 0;
  if (!TextArgumentsValid(text, length) || !rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t size = length == -1 ? std::strlen(text) : size_t(length);
  const ResolvedFont& font = FontOf(*dc);
  const TEXTMETRIC& tm = font.Metrics();
  RECT box = *rect;
  // Margins narrow the box used for breaking and aligning lines; clipping further down still uses
  // the caller's full rectangle.
  if (params) {
    box.left += params->iLeftMargin;
    box.right -= params->iRightMargin;
  }
  int tabChars = 8;
  if (params && params->iTabLength > 0) tabChars = params->iTabLength;
  if (format & DT_TABSTOP) tabChars = int((format >> 8) & 0xFF);
  // With DT_TABSTOP, bits 8 to 15 hold the tab length and not flags, so they are cleared once
  // read. A tab length of 4 would otherwise be taken for DT_CALCRECT.
  if (format & DT_TABSTOP) format &= ~UINT(0xFF00) | DT_TABSTOP;
  TextLayoutInput input;
  input.text = std::string_view(text, size);
  input.format = format;
  input.maxWidth = box.right - box.left;
  input.width = Measurer(font);
  input.tabWidth = tabChars * std::max(1, int(tm.tmAveCharWidth));
  TextLayoutResult laid = LayOutText(input);
  if (params) params->uiLengthDrawn = UINT(size);
  const int lineHeight = tm.tmHeight;
  const int total = int(laid.lines.size()) * lineHeight;

  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const TextLine& line : laid.lines)
      widest = std::max(widest, line.width);
    // The margins go back in, since the layout width left them out. Left and top stay as given,
    // and nothing is drawn.
    rect->right = rect->left + widest + (params ? params->iLeftMargin + params->iRightMargin : 0);
    rect->bottom = rect->top + total;
    return total;
  }

  // Vertical alignment applies to DT_SINGLELINE alone: a 14 pixel line centred in a box 20 high
  // starts 3 below its top.
  int y = box.top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = box.top + (box.bottom - box.top - lineHeight) / 2;
    else if (format & DT_BOTTOM)
      y = box.bottom - lineHeight;
  }
  if (Prepare(*dc)) {
    // Saving here and restoring after the loop keeps the clip from affecting later drawing.
    cairo_save(dc->cr);
    if (!(format & DT_NOCLIP)) {
      cairo_rectangle(dc->cr, rect->left, rect->top, rect->right - rect->left,
                      rect->bottom - rect->top);
      cairo_clip(dc->cr);
    }
    int lineTop = y;
    for (size_t i = 0; i < laid.lines.size(); ++i, lineTop += lineHeight) {
      const TextLine& line = laid.lines[i];
      // An edit control leaves out a last line that would only partly show.
      if ((format & DT_EDITCONTROL) && i > 0 && lineTop + lineHeight > box.bottom) break;
      // Lines starting at or below the bottom would be clipped away entirely, so the loop ends
      // early.
      if (!(format & DT_NOCLIP) && lineTop >= rect->bottom) break;
      int x = box.left;
      if (format & DT_CENTER)
        x = box.left + (box.right - box.left - line.width) / 2;
      else if (format & DT_RIGHT)
        x = box.right - line.width;
      if (dc->state.bkMode == OPAQUE) FillCell(*dc, x, lineTop, line.width, lineHeight);
      DrawLine(*dc, font, x, lineTop, line, input.tabWidth);
    }
    cairo_restore(dc->cr);
  }
  if (laid.modified && (format & DT_MODIFYSTRING)) {
    // The caller's buffer holds the text plus room for the ellipsis.
    const size_t room = size + 4;
    // With 10 bytes of text at most 13 are copied, which leaves the fourteenth for the NUL.
    const size_t n = std::min(laid.modifiedText.size(), room - 1);
    std::memcpy(text, laid.modifiedText.data(), n);
    text[n] = '\0';
  }
  // Here the result is the distance from the rectangle's top to the bottom of the line: in the
  // case of 14 in 20 it is 17, not 14.
  if (format & DT_SINGLELINE && format & (DT_VCENTER | DT_BOTTOM))
    return y + lineHeight - rect->top;
  return total;
}

int DrawText(HDC dc, const char* text, int length, RECT* rect, UINT format) {
  // Only DT_MODIFYSTRING writes, and then the caller's buffer is writable.
  return DrawTextEx(dc, const_cast<char*>(text), length, rect, format, nullptr);
}

BOOL ExtTextOut(HDC handle,
                int x,
                int y,
                UINT options,
                const RECT* rect,
                const char* text,
                UINT length,
                const int*) {
  auto dc = FindDc(handle);
  if (!dc) return FALSE;
  if (!text && length > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const ResolvedFont& font = FontOf(*dc);
  const TEXTMETRIC& tm = font.Metrics();
  const std::string_view run(text ? text : "", text ? length : 0);
  const int width = font.Width(font.DisplayText(run));
  const UINT align = dc->state.textAlign;
  // With TA_UPDATECP the caller's x and y are ignored and the current position is used.
  if (align & TA_UPDATECP) {
    x = dc->state.position.x;
    y = dc->state.position.y;
  }
  int left = x;
  // TA_CENTER contains the TA_RIGHT bit, so it has to be compared whole and tested first.
  // TA_BASELINE and TA_BOTTOM below are related in the same way.
  if ((align & TA_CENTER) == TA_CENTER)
    left = x - width / 2;
  else if (align & TA_RIGHT)
    left = x - width;
  int top = y;
  if ((align & TA_BASELINE) == TA_BASELINE)
    top = y - tm.tmAscent;
  else if (align & TA_BOTTOM)
    top = y - tm.tmHeight;
  // The current position moves past the text; centred text leaves it.
  if (align & TA_UPDATECP) {
    // Done before Prepare, so the position advances even when nothing can be drawn.
    if ((align & TA_CENTER) == TA_RIGHT)
      dc->state.position.x = x - width;
    else if ((align & TA_CENTER) == TA_LEFT)
      dc->state.position.x = x + width;
  }
  if (!Prepare(*dc)) return TRUE;
  cairo_save(dc->cr);
  // The background is filled before the clip is set, while the text and its own cell background
  // come after it and are cut to the rectangle.
  if (rect && (options & ETO_OPAQUE)) {
    SetSourceColor(dc->cr, dc->state.bkColor);
    cairo_rectangle(dc->cr, rect->left, rect->top, rect->right - rect->left,
                    rect->bottom - rect->top);
    cairo_fill(dc->cr);
  }
  if (rect && (options & ETO_CLIPPED)) {
    cairo_rectangle(dc->cr, rect->left, rect->top, rect->right - rect->left,
                    rect->bottom - rect->top);
    cairo_clip(dc->cr);
  }
  // ETO_OPAQUE takes the place of the cell background, so the two are not both drawn.
  if (dc->state.bkMode == OPAQUE && !(options & ETO_OPAQUE))
    FillCell(*dc, left, top, width, tm.tmHeight);
  // The run is drawn whole: no tab stops are applied and no character is underlined as a prefix.
  DrawRun(*dc, font, left, top, run, -1);
  cairo_restore(dc->cr);
  return TRUE;
}

BOOL TextOut(HDC dc, int x, int y, const char* text, int length) {
  if (!TextArgumentsValid(text, length)) return FALSE;
  const UINT size = length == -1 ? UINT(std::strlen(text)) : UINT(length);
  return ExtTextOut(dc, x, y, 0, nullptr, text, size, nullptr);
}

BOOL GetTextExtentPoint32(HDC handle, const char* text, int length, SIZE* size) {
  auto dc = FindDc(handle);
  if (!dc) return FALSE;
  if (!TextArgumentsValid(text, length) || !size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const ResolvedFont& font = FontOf(*dc);
  const size_t n = length == -1 ? std::strlen(text) : size_t(length);
  // The width is that of one run without tab stops, as ExtTextOut draws it; the height is the
  // font's, even for empty text.
  size->cx = font.Width(font.DisplayText(std::string_view(text, n)));
  size->cy = font.Metrics().tmHeight;
  return TRUE;
}

BOOL GetTextMetrics(HDC handle, TEXTMETRIC* metrics) {
  auto dc = FindDc(handle);
  if (!dc || !metrics) return FALSE;
  *metrics = FontOf(*dc).Metrics();
  return TRUE;
}

// Gives the name asked for in the LOGFONT, not the face it resolved to. With a null buffer the
// result counts the NUL, otherwise it does not: "Arial" gives 6 for null, and a buffer of 4
// receives "Ari" and returns 3.
int GetTextFace(HDC handle, int size, char* face) {
  auto dc = FindDc(handle);
  if (!dc) return 0;
  const LOGFONT& lf = CurrentFont(*dc)->logfont;
  // Bounded because a name may fill the array without a NUL.
  const size_t length = strnlen(lf.lfFaceName, LF_FACESIZE);
  if (!face) return int(length + 1);
  if (size <= 0) return 0;
  const size_t n = std::min(length, size_t(size - 1));
  std::memcpy(face, lf.lfFaceName, n);
  face[n] = '\0';
  return int(n);
}

// Copies the LOGFONT and leaves resolving to CurrentFont, so a face that cannot be matched does
// not fail here.
HFONT CreateFontIndirect(const LOGFONT* logfont) {
  if (!logfont) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  GetStockObject(WHITE_BRUSH);  // the table's stock objects come first
  auto font = std::make_shared<Font>();
  font->logfont = *logfont;
  return reinterpret_cast<HFONT>(Insert(font));
}

HFONT CreateFont(int height,
                 int width,
                 int escapement,
                 int orientation,
                 int weight,
                 DWORD italic,
                 DWORD underline,
                 DWORD strikeOut,
                 DWORD charSet,
                 DWORD outPrecision,
                 DWORD clipPrecision,
                 DWORD quality,
                 DWORD pitchAndFamily,
                 const char* face) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = BYTE(italic);
  lf.lfUnderline = BYTE(underline);
  lf.lfStrikeOut = BYTE(strikeOut);
  lf.lfCharSet = BYTE(charSet);
  lf.lfOutPrecision = BYTE(outPrecision);
  lf.lfClipPrecision = BYTE(clipPrecision);
  lf.lfQuality = BYTE(quality);
  lf.lfPitchAndFamily = BYTE(pitchAndFamily);
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

/*
 * Turns the text of a dialog file into a DialogTemplate and converts dialog units to pixels.
 * ParseDialogTemplate builds a fresh Parser for each call; it splits the text into token lines and
 * feeds them in order to ParseLine, which fills one template and hands control lines to
 * ParseControl. The dialog line must come first, and the header lines before the controls. The
 * helpers report through Fail, and the first failure ends the parse with no partial template.
 * LoadDialogTemplate passes the same parse function to the shared cache loader.
 */
#include "platform/resources/DialogTemplate.h"

#include <strings.h>

#include <map>

namespace platform {
namespace {

using resource_text::Line;
using resource_text::Token;

constexpr DWORD kControlDefaults = 0x40000000 | 0x10000000;  // WS_CHILD | WS_VISIBLE
constexpr int64_t kStaticId = 0xFFFF;

// Compared without regard to letter case. In a control line #32770 has to be quoted, because a
// bare # starts a comment.
constexpr std::string_view kKnownClasses[] = {
    "#32770",
    "BUTTON",
    "STATIC",
    "EDIT",
    "LISTBOX",
    "COMBOBOX",
    "SCROLLBAR",
    "SysListView32",
    "SysHeader32",
    "tooltips_class32",
    "msctls_trackbar32",
    "msctls_progress32",
    "msctls_updown32",
    "SysTreeView32",
    "SysTabControl32",
};

// MulDiv's rounding: half away from zero.
LONG Scale(LONG value, LONG mul, LONG div) {
  // The 64-bit product cannot overflow, and half is added with the sign of n because the division
  // truncates. With 6/4, 5 gives (30 + 2) / 4 = 8 and -5 gives (-30 - 2) / 4 = -8.
  int64_t n = int64_t{value} * mul;
  int64_t half = div / 2;
  return static_cast<LONG>(n >= 0 ? (n + half) / div : (n - half) / div);
}

// Holds the state of one parse. Parse moves the template out at the end, so an instance serves a
// single call.
class Parser {
 public:
  Parser(std::string_view file, ResourceParseError* error) : file_(file), error_(error) {}

  std::optional<DialogTemplate> Parse(std::string_view text) {
    std::vector<Line> lines;
    if (!resource_text::SplitLines(text, file_, &lines, error_)) return std::nullopt;
    if (lines.empty()) {
      Fail(0, "no dialog line");
      return std::nullopt;
    }
    for (const Line& line : lines) {
      if (!ParseLine(line)) return std::nullopt;
    }
    return std::move(dialog_);
  }

 private:
  // Returns false so that callers can report and leave in one statement. With a null error_ the
  // message is dropped and the false result is all the caller gets.
  bool Fail(int line, std::string message) {
    if (error_) *error_ = {file_, line, std::move(message)};
    return false;
  }

  // Reads token i as an unquoted number from min to max, both included, and writes *out only on
  // success. Callers choose the range to fit the target field, so their later casts to SHORT, or
  // to WORD for the font size, lose nothing.
  bool Number(const Line& line, size_t i, int64_t min, int64_t max, int64_t* out) {
    if (i >= line.tokens.size()) return Fail(line.number, "missing number at the end");
    const Token& t = line.tokens[i];
    std::optional<int64_t> n = resource_text::ParseNumber(t.text);
    if (t.kind != Token::Kind::kWord || !n) {
      return Fail(line.number, "malformed number '" + t.text + "'");
    }
    if (*n < min || *n > max) return Fail(line.number, "number " + t.text + " is out of range");
    *out = *n;
    return true;
  }

  bool String(const Line& line, size_t i, std::string* out) {
    if (i >= line.tokens.size() || line.tokens[i].kind != Token::Kind::kString) {
      return Fail(line.number, "expected a quoted string");
    }
    *out = line.tokens[i].text;
    return true;
  }

  // Refuses leftover tokens; i is the first index the caller has not consumed.
  bool End(const Line& line, size_t i) {
    if (i < line.tokens.size()) {
      return Fail(line.number, "unexpected '" + line.tokens[i].text + "'");
    }
    return true;
  }

  // Starts at token *i and leaves *i on the stop word or past the last token. Bits are changed on
  // top of what *style already holds, so a control's defaults survive unless NOT clears them.
  bool Style(const Line& line, size_t* i, std::string_view stop, DWORD* style) {
    std::string message;
    if (!resource_text::ApplyStyleExpression(line.tokens, i, stop, style, &message)) {
      return Fail(line.number, message);
    }
    return true;
  }

  bool ParseLine(const Line& line) {
    const Token& head = line.tokens[0];
    // tokens[0] exists because SplitLines drops lines without tokens. A quoted string or a bar
    // leaves word empty, so "control" in quotes is not taken for the keyword.
    const std::string& word = head.kind == Token::Kind::kWord ? head.text : std::string();
    if (!seen_dialog_) {
      if (word != "dialog") return Fail(line.number, "a template starts with 'dialog'");
      seen_dialog_ = true;
      int64_t id, cx, cy;
      if (!Number(line, 1, 1, 0xFFFF, &id) || !Number(line, 2, 0, 0x7FFF, &cx) ||
          !Number(line, 3, 0, 0x7FFF, &cy) || !End(line, 4)) {
        return false;
      }
      dialog_.id = static_cast<uint32_t>(id);
      dialog_.cx = static_cast<SHORT>(cx);
      dialog_.cy = static_cast<SHORT>(cy);
      return true;
    }
    if (word == "control") return ParseControl(line);
    if (word == "dialog") return Fail(line.number, "one dialog per file");
    if (word != "font" && word != "style" && word != "exstyle" && word != "caption" &&
        word != "class") {
      return Fail(line.number, "unknown keyword '" + head.text + "'");
    }
    // Header lines may come in any order, each at most once, until the first control has been
    // stored.
    if (!dialog_.items.empty()) return Fail(line.number, "'" + word + "' after the controls");
    if (!seen_headers_.emplace(word, line.number).second) {
      return Fail(line.number, "'" + word + "' given twice");
    }
    size_t i = 1;
    if (word == "font") {
      int64_t points;
      if (!String(line, 1, &dialog_.fontFace) || !Number(line, 2, 1, 0xFFFF, &points)) {
        return false;
      }
      dialog_.fontPoints = static_cast<WORD>(points);
      return End(line, 3);
    }
    if (word == "caption") return String(line, 1, &dialog_.caption) && End(line, 2);
    if (word == "class") return String(line, 1, &dialog_.className) && End(line, 2);
    DWORD* target = word == "style" ? &dialog_.style : &dialog_.exStyle;
    // ApplyStyleExpression accepts an empty expression, so a keyword with no value has to be
    // caught here.
    if (i >= line.tokens.size()) return Fail(line.number, "'" + word + "' needs a value");
    return Style(line, &i, {}, target) && End(line, i);
  }

  // Tokens 1 to 7 are fixed by position: id, class, text and the four coordinates. From token 8
  // on, both style parts are optional.
  bool ParseControl(const Line& line) {
    DialogItemTemplate item;
    int64_t id;
    if (!Number(line, 1, -1, 0xFFFFFFFF, &id)) return false;
    if (line.tokens.size() < 3) return Fail(line.number, "control needs a class");
    const Token& cls = line.tokens[2];
    if (cls.kind == Token::Kind::kBar || !IsKnownDialogControlClass(cls.text)) {
      return Fail(line.number, "unknown control class '" + cls.text + "'");
    }
    item.className = cls.text;
    if (!String(line, 3, &item.text)) return false;
    int64_t rect[4];
    for (int k = 0; k < 4; ++k) {
      if (!Number(line, 4 + k, -0x8000, 0x7FFF, &rect[k])) return false;
    }
    item.x = static_cast<SHORT>(rect[0]);
    item.y = static_cast<SHORT>(rect[1]);
    item.cx = static_cast<SHORT>(rect[2]);
    item.cy = static_cast<SHORT>(rect[3]);
    item.style = kControlDefaults;
    size_t i = 8;
    // With no expression written, i stays 8 and the style stays 0x50000000. NOT WS_VISIBLE would
    // leave 0x40000000.
    if (!Style(line, &i, "exstyle", &item.style)) return false;
    if (i < line.tokens.size()) {
      ++i;  // "exstyle"
      if (i >= line.tokens.size()) return Fail(line.number, "'exstyle' needs a value");
      if (!Style(line, &i, {}, &item.exStyle)) return false;
    }
    item.id = static_cast<DWORD>(id);
    // WM_COMMAND carries only the low 16 bits, so ids equal there overlap.
    if (static_cast<DWORD>(id) != 0xFFFFFFFF && id != kStaticId) {
      // Keyed by the low 16 bits but keeping the full number, so the message can tell a repeat
      // from an overlap: 0x10001 after 1 also has key 1 and is reported as overlapping id 1.
      auto [it, inserted] = ids_.emplace(static_cast<WORD>(id), id);
      if (!inserted) {
        std::string written = line.tokens[1].text;
        if (it->second == id) return Fail(line.number, "control id " + written + " is given twice");
        return Fail(line.number, "control id " + written + " overlaps id " +
                                     std::to_string(it->second) + " in its low 16 bits");
      }
    }
    dialog_.items.push_back(std::move(item));
    return true;
  }

  std::string file_;
  ResourceParseError* error_;
  DialogTemplate dialog_;
  bool seen_dialog_ = false;
  std::map<std::string, int> seen_headers_;
  std::map<WORD, int64_t> ids_;  // 16-bit id -> the number written
};

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text,
                                                  std::string_view file,
                                                  ResourceParseError* error) {
  return Parser(file, error).Parse(text);
}

const DialogTemplate* LoadDialogTemplate(uint32_t id, std::string* why) {
  return resource_text::LoadCached<DialogTemplate>("DIALOG", id, ParseDialogTemplate, why);
}

// Each edge is rounded on its own, so a converted width can differ from converting the width
// directly: edges 1 and 2 become 2 and 3, one pixel apart, while a width of 1 alone gives 2.
RECT DialogUnitsToPixels(const RECT& units) {
  return {Scale(units.left, 6, 4), Scale(units.top, 13, 8), Scale(units.right, 6, 4),
          Scale(units.bottom, 13, 8)};
}

bool IsKnownDialogControlClass(std::string_view className) {
  for (std::string_view known : kKnownClasses) {
    // Lengths are compared first: strncasecmp over the known length alone would accept BUTTONS for
    // BUTTON, and could read past the end of a shorter view, which need not be terminated.
    if (known.size() == className.size() &&
        strncasecmp(known.data(), className.data(), known.size()) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace platform

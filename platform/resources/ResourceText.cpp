/*
 * Supplies the text layer that the resource parsers share. SplitLines cuts a file into numbered,
 * indented lines of word, string and bar tokens, using Unescape for quoted text; the parsers then
 * read those tokens with ParseHeaderLine, ParseNumber and ApplyStyleExpression, which looks style
 * names up in one fixed table. The functions keep no state between calls. Failures come back as
 * false or an empty optional, and the functions that take an error or message argument also fill
 * in the reason.
 */
#include "platform/resources/ResourceText.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform {

std::string ResourceParseError::ToString() const {
  return file + ":" + std::to_string(line) + ": " + message;
}

namespace resource_text {
namespace {

// Several names may share a value, as WS_GROUP and WS_MINIMIZEBOX do with 0x00020000, so a value
// cannot be turned back into one name.
struct StyleName {
  std::string_view name;
  uint32_t value;
};

// Win32's documented values.
constexpr StyleName kStyles[] = {
    {"WS_OVERLAPPED", 0x00000000},
    {"WS_TILED", 0x00000000},
    {"WS_POPUP", 0x80000000},
    {"WS_CHILD", 0x40000000},
    {"WS_CHILDWINDOW", 0x40000000},
    {"WS_MINIMIZE", 0x20000000},
    {"WS_ICONIC", 0x20000000},
    {"WS_VISIBLE", 0x10000000},
    {"WS_DISABLED", 0x08000000},
    {"WS_CLIPSIBLINGS", 0x04000000},
    {"WS_CLIPCHILDREN", 0x02000000},
    {"WS_MAXIMIZE", 0x01000000},
    {"WS_CAPTION", 0x00C00000},
    {"WS_BORDER", 0x00800000},
    {"WS_DLGFRAME", 0x00400000},
    {"WS_VSCROLL", 0x00200000},
    {"WS_HSCROLL", 0x00100000},
    {"WS_SYSMENU", 0x00080000},
    {"WS_THICKFRAME", 0x00040000},
    {"WS_SIZEBOX", 0x00040000},
    {"WS_GROUP", 0x00020000},
    {"WS_TABSTOP", 0x00010000},
    {"WS_MINIMIZEBOX", 0x00020000},
    {"WS_MAXIMIZEBOX", 0x00010000},
    {"WS_OVERLAPPEDWINDOW", 0x00CF0000},
    {"WS_TILEDWINDOW", 0x00CF0000},
    {"WS_POPUPWINDOW", 0x80880000},

    {"WS_EX_DLGMODALFRAME", 0x1},
    {"WS_EX_NOPARENTNOTIFY", 0x4},
    {"WS_EX_TOPMOST", 0x8},
    {"WS_EX_ACCEPTFILES", 0x10},
    {"WS_EX_TRANSPARENT", 0x20},
    {"WS_EX_MDICHILD", 0x40},
    {"WS_EX_TOOLWINDOW", 0x80},
    {"WS_EX_WINDOWEDGE", 0x100},
    {"WS_EX_CLIENTEDGE", 0x200},
    {"WS_EX_CONTEXTHELP", 0x400},
    {"WS_EX_RIGHT", 0x1000},
    {"WS_EX_LEFT", 0x0},
    {"WS_EX_RTLREADING", 0x2000},
    {"WS_EX_LTRREADING", 0x0},
    {"WS_EX_LEFTSCROLLBAR", 0x4000},
    {"WS_EX_RIGHTSCROLLBAR", 0x0},
    {"WS_EX_CONTROLPARENT", 0x10000},
    {"WS_EX_STATICEDGE", 0x20000},
    {"WS_EX_APPWINDOW", 0x40000},
    {"WS_EX_LAYERED", 0x80000},
    {"WS_EX_NOINHERITLAYOUT", 0x100000},
    {"WS_EX_LAYOUTRTL", 0x400000},
    {"WS_EX_COMPOSITED", 0x02000000},
    {"WS_EX_NOACTIVATE", 0x08000000},
    {"WS_EX_OVERLAPPEDWINDOW", 0x300},
    {"WS_EX_PALETTEWINDOW", 0x188},

    {"DS_ABSALIGN", 0x1},
    {"DS_SYSMODAL", 0x2},
    {"DS_3DLOOK", 0x4},
    {"DS_FIXEDSYS", 0x8},
    {"DS_NOFAILCREATE", 0x10},
    {"DS_LOCALEDIT", 0x20},
    {"DS_SETFONT", 0x40},
    {"DS_MODALFRAME", 0x80},
    {"DS_NOIDLEMSG", 0x100},
    {"DS_SETFOREGROUND", 0x200},
    {"DS_CONTROL", 0x400},
    {"DS_CENTER", 0x800},
    {"DS_CENTERMOUSE", 0x1000},
    {"DS_CONTEXTHELP", 0x2000},
    {"DS_SHELLFONT", 0x48},

    {"BS_PUSHBUTTON", 0x0},
    {"BS_DEFPUSHBUTTON", 0x1},
    {"BS_CHECKBOX", 0x2},
    {"BS_AUTOCHECKBOX", 0x3},
    {"BS_RADIOBUTTON", 0x4},
    {"BS_3STATE", 0x5},
    {"BS_AUTO3STATE", 0x6},
    {"BS_GROUPBOX", 0x7},
    {"BS_USERBUTTON", 0x8},
    {"BS_AUTORADIOBUTTON", 0x9},
    {"BS_PUSHBOX", 0xA},
    {"BS_OWNERDRAW", 0xB},
    {"BS_TYPEMASK", 0xF},
    {"BS_LEFTTEXT", 0x20},
    {"BS_RIGHTBUTTON", 0x20},
    {"BS_TEXT", 0x0},
    {"BS_ICON", 0x40},
    {"BS_BITMAP", 0x80},
    {"BS_LEFT", 0x100},
    {"BS_RIGHT", 0x200},
    {"BS_CENTER", 0x300},
    {"BS_TOP", 0x400},
    {"BS_BOTTOM", 0x800},
    {"BS_VCENTER", 0xC00},
    {"BS_PUSHLIKE", 0x1000},
    {"BS_MULTILINE", 0x2000},
    {"BS_NOTIFY", 0x4000},
    {"BS_FLAT", 0x8000},

    {"ES_LEFT", 0x0},
    {"ES_CENTER", 0x1},
    {"ES_RIGHT", 0x2},
    {"ES_MULTILINE", 0x4},
    {"ES_UPPERCASE", 0x8},
    {"ES_LOWERCASE", 0x10},
    {"ES_PASSWORD", 0x20},
    {"ES_AUTOVSCROLL", 0x40},
    {"ES_AUTOHSCROLL", 0x80},
    {"ES_NOHIDESEL", 0x100},
    {"ES_OEMCONVERT", 0x400},
    {"ES_READONLY", 0x800},
    {"ES_WANTRETURN", 0x1000},
    {"ES_NUMBER", 0x2000},

    {"SS_LEFT", 0x0},
    {"SS_CENTER", 0x1},
    {"SS_RIGHT", 0x2},
    {"SS_ICON", 0x3},
    {"SS_BLACKRECT", 0x4},
    {"SS_GRAYRECT", 0x5},
    {"SS_WHITERECT", 0x6},
    {"SS_BLACKFRAME", 0x7},
    {"SS_GRAYFRAME", 0x8},
    {"SS_WHITEFRAME", 0x9},
    {"SS_USERITEM", 0xA},
    {"SS_SIMPLE", 0xB},
    {"SS_LEFTNOWORDWRAP", 0xC},
    {"SS_OWNERDRAW", 0xD},
    {"SS_BITMAP", 0xE},
    {"SS_ENHMETAFILE", 0xF},
    {"SS_ETCHEDHORZ", 0x10},
    {"SS_ETCHEDVERT", 0x11},
    {"SS_ETCHEDFRAME", 0x12},
    {"SS_TYPEMASK", 0x1F},
    {"SS_REALSIZECONTROL", 0x40},
    {"SS_NOPREFIX", 0x80},
    {"SS_NOTIFY", 0x100},
    {"SS_CENTERIMAGE", 0x200},
    {"SS_RIGHTJUST", 0x400},
    {"SS_REALSIZEIMAGE", 0x800},
    {"SS_SUNKEN", 0x1000},
    {"SS_EDITCONTROL", 0x2000},
    {"SS_ENDELLIPSIS", 0x4000},
    {"SS_PATHELLIPSIS", 0x8000},
    {"SS_WORDELLIPSIS", 0xC000},
    {"SS_ELLIPSISMASK", 0xC000},

    {"LBS_NOTIFY", 0x1},
    {"LBS_SORT", 0x2},
    {"LBS_NOREDRAW", 0x4},
    {"LBS_MULTIPLESEL", 0x8},
    {"LBS_OWNERDRAWFIXED", 0x10},
    {"LBS_OWNERDRAWVARIABLE", 0x20},
    {"LBS_HASSTRINGS", 0x40},
    {"LBS_USETABSTOPS", 0x80},
    {"LBS_NOINTEGRALHEIGHT", 0x100},
    {"LBS_MULTICOLUMN", 0x200},
    {"LBS_WANTKEYBOARDINPUT", 0x400},
    {"LBS_EXTENDEDSEL", 0x800},
    {"LBS_DISABLENOSCROLL", 0x1000},
    {"LBS_NODATA", 0x2000},
    {"LBS_NOSEL", 0x4000},
    {"LBS_COMBOBOX", 0x8000},
    {"LBS_STANDARD", 0x00A00003},

    {"CBS_SIMPLE", 0x1},
    {"CBS_DROPDOWN", 0x2},
    {"CBS_DROPDOWNLIST", 0x3},
    {"CBS_OWNERDRAWFIXED", 0x10},
    {"CBS_OWNERDRAWVARIABLE", 0x20},
    {"CBS_AUTOHSCROLL", 0x40},
    {"CBS_OEMCONVERT", 0x80},
    {"CBS_SORT", 0x100},
    {"CBS_HASSTRINGS", 0x200},
    {"CBS_NOINTEGRALHEIGHT", 0x400},
    {"CBS_DISABLENOSCROLL", 0x800},
    {"CBS_UPPERCASE", 0x2000},
    {"CBS_LOWERCASE", 0x4000},

    {"LVS_ICON", 0x0},
    {"LVS_REPORT", 0x1},
    {"LVS_SMALLICON", 0x2},
    {"LVS_LIST", 0x3},
    {"LVS_TYPEMASK", 0x3},
    {"LVS_SINGLESEL", 0x4},
    {"LVS_SHOWSELALWAYS", 0x8},
    {"LVS_SORTASCENDING", 0x10},
    {"LVS_SORTDESCENDING", 0x20},
    {"LVS_SHAREIMAGELISTS", 0x40},
    {"LVS_NOLABELWRAP", 0x80},
    {"LVS_AUTOARRANGE", 0x100},
    {"LVS_EDITLABELS", 0x200},
    {"LVS_OWNERDRAWFIXED", 0x400},
    {"LVS_ALIGNTOP", 0x0},
    {"LVS_ALIGNLEFT", 0x800},
    {"LVS_OWNERDATA", 0x1000},
    {"LVS_NOSCROLL", 0x2000},
    {"LVS_NOCOLUMNHEADER", 0x4000},
    {"LVS_NOSORTHEADER", 0x8000},

    {"TBS_AUTOTICKS", 0x1},
    {"TBS_VERT", 0x2},
    {"TBS_HORZ", 0x0},
    {"TBS_TOP", 0x4},
    {"TBS_BOTTOM", 0x0},
    {"TBS_LEFT", 0x4},
    {"TBS_RIGHT", 0x0},
    {"TBS_BOTH", 0x8},
    {"TBS_NOTICKS", 0x10},
    {"TBS_ENABLESELRANGE", 0x20},
    {"TBS_FIXEDLENGTH", 0x40},
    {"TBS_NOTHUMB", 0x80},
    {"TBS_TOOLTIPS", 0x100},
    {"TBS_REVERSED", 0x200},
    {"TBS_DOWNISLEFT", 0x400},

    {"UDS_WRAP", 0x1},
    {"UDS_SETBUDDYINT", 0x2},
    {"UDS_ALIGNRIGHT", 0x4},
    {"UDS_ALIGNLEFT", 0x8},
    {"UDS_AUTOBUDDY", 0x10},
    {"UDS_ARROWKEYS", 0x20},
    {"UDS_HORZ", 0x40},
    {"UDS_NOTHOUSANDS", 0x80},
    {"UDS_HOTTRACK", 0x100},

    {"PBS_SMOOTH", 0x1},
    {"PBS_VERTICAL", 0x4},
    {"PBS_MARQUEE", 0x8},

    {"SBS_HORZ", 0x0},
    {"SBS_VERT", 0x1},
    {"SBS_TOPALIGN", 0x2},
    {"SBS_LEFTALIGN", 0x2},
    {"SBS_BOTTOMALIGN", 0x4},
    {"SBS_RIGHTALIGN", 0x4},
    {"SBS_SIZEBOX", 0x8},
    {"SBS_SIZEGRIP", 0x10},

    {"TTS_ALWAYSTIP", 0x1},
    {"TTS_NOPREFIX", 0x2},
    {"TTS_NOANIMATE", 0x10},
    {"TTS_NOFADE", 0x20},
    {"TTS_BALLOON", 0x40},
    {"TTS_CLOSE", 0x80},

    {"TVS_HASBUTTONS", 0x1},
    {"TVS_HASLINES", 0x2},
    {"TVS_LINESATROOT", 0x4},
    {"TVS_EDITLABELS", 0x8},
    {"TVS_DISABLEDRAGDROP", 0x10},
    {"TVS_SHOWSELALWAYS", 0x20},
    {"TVS_RTLREADING", 0x40},
    {"TVS_NOTOOLTIPS", 0x80},
    {"TVS_CHECKBOXES", 0x100},
    {"TVS_TRACKSELECT", 0x200},
    {"TVS_SINGLEEXPAND", 0x400},
    {"TVS_INFOTIP", 0x800},
    {"TVS_FULLROWSELECT", 0x1000},
    {"TVS_NOSCROLL", 0x2000},
    {"TVS_NONEVENHEIGHT", 0x4000},
    {"TVS_NOHSCROLL", 0x8000},

    {"HDS_HORZ", 0x0},
    {"HDS_BUTTONS", 0x2},
    {"HDS_HOTTRACK", 0x4},
    {"HDS_HIDDEN", 0x8},
    {"HDS_DRAGDROP", 0x40},
    {"HDS_FULLDRAG", 0x80},
    {"HDS_FILTERBAR", 0x100},
    {"HDS_FLAT", 0x200},

    {"TCS_TABS", 0x0},
    {"TCS_SCROLLOPPOSITE", 0x1},
    {"TCS_BOTTOM", 0x2},
    {"TCS_RIGHT", 0x2},
    {"TCS_MULTISELECT", 0x4},
    {"TCS_FLATBUTTONS", 0x8},
    {"TCS_FORCEICONLEFT", 0x10},
    {"TCS_FORCELABELLEFT", 0x20},
    {"TCS_HOTTRACK", 0x40},
    {"TCS_VERTICAL", 0x80},
    {"TCS_BUTTONS", 0x100},
    {"TCS_SINGLELINE", 0x0},
    {"TCS_MULTILINE", 0x200},
    {"TCS_RIGHTJUSTIFY", 0x0},
    {"TCS_FIXEDWIDTH", 0x400},
    {"TCS_RAGGEDRIGHT", 0x800},
    {"TCS_FOCUSONBUTTONDOWN", 0x1000},
    {"TCS_OWNERDRAWFIXED", 0x2000},
    {"TCS_TOOLTIPS", 0x4000},
    {"TCS_FOCUSNEVER", 0x8000},
};

// A word ends at a blank, quote, bar or #, so A|B gives three tokens without spaces. A backslash
// counts as an ordinary character here; escapes apply only inside quotes.
bool IsWordChar(char c) {
  return c != ' ' && c != '\t' && c != '"' && c != '|' && c != '#';
}

}  // namespace

// Decodes the text between the quotes. The two failures differ in what they leave in *out: an
// unknown escape keeps the character after the backslash and goes on, so a\qb yields aqb and
// false, while a lone backslash at the end stops at once.
bool Unescape(std::string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  bool ok = true;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      *out += c;
      continue;
    }
    // Steps onto the escaped character; the loop's own increment then moves past it.
    if (++i == text.size()) return false;
    switch (text[i]) {
      case 'n':
        *out += '\n';
        break;
      case 'r':
        *out += '\r';
        break;
      case 't':
        *out += '\t';
        break;
      case '\\':
        *out += '\\';
        break;
      case '"':
        *out += '"';
        break;
      default:
        ok = false;
        *out += text[i];
        break;
    }
  }
  return ok;
}

// Appends to *lines and stops at the first error, leaving the lines read so far in place. Blank
// and comment lines are counted but not stored, so line numbers match the file while a stored line
// always has at least one token. Callers rely on that when they read tokens[0].
bool SplitLines(std::string_view text,
                std::string_view file,
                std::vector<Line>* lines,
                ResourceParseError* error) {
  int number = 0;
  // Captures number by reference, so a message carries the line being read when it fails.
  auto fail = [&](std::string message) {
    if (error) *error = {std::string(file), number, std::move(message)};
    return false;
  };
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    // The last line may lack a newline: substr then takes the whole rest, and the npos case is
    // handled apart because end + 1 would wrap to 0 and the loop would never finish.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    // Accepts files with CRLF line ends; otherwise the carriage return would become part of the
    // last word.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    Line line;
    line.number = number;
    size_t i = 0;
    while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) {
      // Indent is counted in characters and menus nest by it, so a tab would have no clear width.
      // The check also covers blank and comment lines; tabs after the first token are allowed.
      if (raw[i] == '\t') return fail("indent with spaces, not tabs");
      ++i;
    }
    line.indent = static_cast<int>(i);
    while (i < raw.size()) {
      char c = raw[i];
      if (c == ' ' || c == '\t') {
        ++i;
      } else if (c == '#') {
        // Reached only between tokens. A # inside quotes is consumed by the string branch and
        // stays text.
        break;
      } else if (c == '|') {
        line.tokens.push_back({Token::Kind::kBar, "|"});
        ++i;
      } else if (c == '"') {
        size_t close = i + 1;
        // A backslash skips the character after it, so an escaped quote does not close the string.
        // The skip can land one past the end of the line, which is why the test below uses >= and
        // not ==.
        while (close < raw.size() && raw[close] != '"')
          close += raw[close] == '\\' ? 2 : 1;
        if (close >= raw.size()) return fail("unterminated string");
        Token token{Token::Kind::kString, {}};
        if (!Unescape(raw.substr(i + 1, close - i - 1), &token.text)) {
          return fail("bad escape in string");
        }
        line.tokens.push_back(std::move(token));
        i = close + 1;
      } else {
        // This branch is entered on a word character, so the loop takes at least one and a word
        // token is never empty.
        size_t start = i;
        while (i < raw.size() && IsWordChar(raw[i]))
          ++i;
        line.tokens.push_back({Token::Kind::kWord, std::string(raw.substr(start, i - start))});
      }
    }
    if (!line.tokens.empty()) lines->push_back(std::move(line));
  }
  return true;
}

// Checks that the first line is the keyword followed by an id and nothing else. Ids run from 1 to
// 0xFFFF, so 0 is refused.
std::optional<uint32_t> ParseHeaderLine(const std::vector<Line>& lines,
                                        std::string_view keyword,
                                        std::string_view file,
                                        ResourceParseError* error) {
  auto fail = [&](int line, std::string message) -> std::optional<uint32_t> {
    if (error) *error = {std::string(file), line, std::move(message)};
    return std::nullopt;
  };
  if (lines.empty()) return fail(0, "the file is empty");
  const std::vector<Token>& t = lines[0].tokens;
  if (t[0].kind != Token::Kind::kWord || t[0].text != keyword) {
    return fail(lines[0].number, "the file starts with '" + std::string(keyword) + "'");
  }
  // The count must be exactly 2; a missing id and extra tokens both end in the same malformed id
  // message.
  std::optional<int64_t> id = t.size() == 2 ? ParseNumber(t[1].text) : std::nullopt;
  if (!id || *id < 1 || *id > 0xFFFF) return fail(lines[0].number, "malformed id");
  return static_cast<uint32_t>(*id);
}

// Accepts an optional minus, then decimal digits or 0x and hex digits, and needs the whole word to
// match. A plus sign, a lone minus and a bare 0x all give no value.
std::optional<int64_t> ParseNumber(std::string_view word) {
  bool negative = !word.empty() && word[0] == '-';
  if (negative) word.remove_prefix(1);
  int base = 10;
  // The sign is already gone, so -0x10 reads as -16. A word of just 0x is too short for this test
  // and fails later on the x.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  }
  // The limit of 10 digits keeps the sum far inside int64_t, since even 10 hex digits stay below
  // 2^40; the exact range is checked after the loop. Leading zeros count towards the limit.
  if (word.empty() || word.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : word) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * base + digit;
  }
  // The sign is applied before the range check so that -2147483648 passes while decimal 2147483648
  // does not. The same value written 0x80000000 is accepted.
  if (negative) value = -value;
  // Hex numbers may spell any 32-bit pattern (0x80000000); decimal ones are int32.
  if (value < INT32_MIN || value > (base == 16 ? int64_t{UINT32_MAX} : int64_t{INT32_MAX})) {
    return std::nullopt;
  }
  return value;
}

// Names match exactly, including letter case. An empty result means the name is unknown, which
// differs from a known name whose value is 0, such as BS_TEXT.
std::optional<uint32_t> StyleValue(std::string_view name) {
  for (const StyleName& s : kStyles) {
    if (s.name == name) return s.value;
  }
  return std::nullopt;
}

// Applies terms from left to right, directly to *style, so order matters: WS_BORDER | NOT
// WS_CAPTION sets 0x00800000 and then clears it again, as WS_CAPTION is 0x00C00000. Values are
// merged bit by bit even for numbered kinds: BS_DEFPUSHBUTTON | BS_CHECKBOX gives 3, which is
// BS_AUTOCHECKBOX. On failure *style may already be changed, while *pos is not. Names are not
// checked against the control's class.
bool ApplyStyleExpression(const std::vector<Token>& tokens,
                          size_t* pos,
                          std::string_view stop_word,
                          uint32_t* style,
                          std::string* message) {
  size_t i = *pos;
  bool expect_term = true;
  for (; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    // The stop word is left for the caller to consume, because *pos ends up pointing at it.
    if (t.kind == Token::Kind::kWord && t.text == stop_word) break;
    // Terms and bars must alternate. After a term, anything but a bar is an error, so two names
    // side by side are refused.
    if (!expect_term) {
      if (t.kind != Token::Kind::kBar) {
        *message = "expected '|' before '" + t.text + "'";
        return false;
      }
      expect_term = true;
      continue;
    }
    if (t.kind != Token::Kind::kWord) {
      *message = t.kind == Token::Kind::kBar ? "expected a style before '|'"
                                             : "a style cannot be a string";
      return false;
    }
    bool clear = t.text == "NOT";
    // Moves on to the operand, so the code below reads the same tokens[i] with or without NOT.
    if (clear && (++i == tokens.size() || tokens[i].kind != Token::Kind::kWord)) {
      *message = "NOT needs a style after it";
      return false;
    }
    const std::string& word = tokens[i].text;
    uint32_t bits;
    // No style name starts with a digit or a minus, so the first character decides between number
    // and name. word[0] exists because word tokens are not empty.
    if ((word[0] >= '0' && word[0] <= '9') || word[0] == '-') {
      std::optional<int64_t> n = ParseNumber(word);
      if (!n) {
        *message = "malformed number '" + word + "'";
        return false;
      }
      // A negative number becomes its 32-bit pattern, so -1 sets all 32 bits.
      bits = static_cast<uint32_t>(*n);
    } else if (std::optional<uint32_t> v = StyleValue(word)) {
      bits = *v;
    } else {
      *message = "unknown style name '" + word + "'";
      return false;
    }
    *style = clear ? (*style & ~bits) : (*style | bits);
    expect_term = false;
  }
  // A term is still expected after at least one token only when the last token was a bar. When
  // nothing was consumed, i equals *pos and the empty expression succeeds, leaving *style as it
  // was.
  if (expect_term && i > *pos) {
    *message = "style expression ends with '|'";
    return false;
  }
  *pos = i;
  return true;
}

// Gives a relative path with the id in decimal, so MENU and 12 give menus/12.menu. The type names
// are compared exactly.
std::string FileName(std::string_view type, uint32_t id) {
  std::string n = std::to_string(id);
  if (type == "DIALOG") return "dialogs/" + n + ".dlg";
  if (type == "MENU") return "menus/" + n + ".menu";
  if (type == "ACCELERATOR") return "accelerators/" + n + ".acc";
  // An unlisted type becomes the folder name itself, with no extension.
  return std::string(type) + "/" + n;
}

}  // namespace resource_text
}  // namespace platform

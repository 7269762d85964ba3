/*
 * Implements the "EDIT" window class: a text box with one or more lines, selection, clipboard,
 * undo, scrolling and the EM_ messages. EditProc receives the messages and works on an EditState,
 * which joins the text model to the view: font, margins, scroll position and the lines as laid
 * out. User edits and EM_REPLACESEL go through Insert, which tries the change on the model, lays
 * it out again and takes it back if it does not fit. An accepted change passes through
 * TextChanged, which tells the parent and refreshes the view; a mere caret move goes straight to
 * ShowSelection. The lines hold positions in the model's text, so code that reads them needs
 * EnsureLayout first, and a changed text, size, font, margin or password character must mark them
 * dirty.
 */
#include "platform/controls/Edit.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <vector>

#include "platform/controls/ControlSupport.h"
#include "platform/controls/EditModel.h"
#include "platform/text/Utf8.h"
#include "platform/window/Backend.h"
#include "platform/window/Caret.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/ScrollBars.h"

namespace platform::controls {

namespace {

// The system clipboard, so what an edit copies reaches other programs.
class BackendClipboard : public TextClipboard {
 public:
  void SetText(const std::string& utf8) override { Backend().clipboard().SetText(utf8); }
  std::optional<std::string> GetText() override { return Backend().clipboard().GetText(); }
};

// Stands in whenever g_clipboard is null, which is the state at start-up.
BackendClipboard g_default_clipboard;
std::atomic<TextClipboard*> g_clipboard{nullptr};

// One line as shown: characters [start, end) of the text, then the line
// break or wrap up to `next`. x[k] is where character start + k begins.
struct Line {
  // x has one entry more than the line has characters and starts with 0, so x.back() is the width.
  // Three characters of 7 px give {0, 7, 14, 21}. A Line without entries must not reach width().
  size_t start = 0;
  size_t end = 0;
  size_t next = 0;
  std::vector<int> x;
  int width() const { return x.back(); }
};

constexpr size_t kMaxLimit = 0x7FFFFFFE;

// One per window, made and freed by TrackState. The scroll position and goal_x belong to the view
// alone, so undo, which works on the model, does not bring them back.
struct EditState {
  EditModel model;
  HFONT font = nullptr;
  int margin_left = 2;
  int margin_right = 2;
  char32_t password = 0;
  bool focused = false;
  bool selecting = false;  // a mouse drag holds the capture
  int x_offset = 0;        // pixels scrolled to the left
  size_t first_line = 0;
  // In pixels from the client's left edge with x_offset added, so horizontal scrolling does not
  // shift it; -1 means that the next vertical move takes it from the caret.
  int goal_x = -1;  // kept across Up/Down moves
  std::vector<Line> lines;
  bool layout_dirty = true;
  int line_height = 16;
  int average_width = 7;
  // Widths by shown character, good for one font only; WM_SETFONT empties it. A password character
  // is looked up under its own code, so switching it needs no clearing.
  std::unordered_map<char32_t, int> widths;
};

// Dereferences without a test, so it may be called only while the state exists; EditProc makes
// sure of that through TrackState.
EditState& StateFor(HWND hwnd) {
  return *StateOf<EditState>(hwnd);
}

DWORD StyleOf(HWND hwnd) {
  return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}

bool IsMultiLine(HWND hwnd) {
  return StyleOf(hwnd) & ES_MULTILINE;
}

bool IsReadOnly(HWND hwnd) {
  return StyleOf(hwnd) & ES_READONLY;
}

// Where text may be drawn, in client coordinates.
RECT FormatRect(HWND hwnd, const EditState& state) {
  RECT rect = ClientRectOf(hwnd);
  rect.left += state.margin_left;
  // Margins wider than the client leave an empty rectangle instead of one with a negative width.
  rect.right = std::max(rect.left, rect.right - state.margin_right);
  rect.top += 1;
  return rect;
}

// Counts whole lines but reports at least 1, so paging still moves in a very low control. A client
// height of 50 with 16 px lines gives (50 - 1) / 16 = 3. It relies on line_height being at least
// 1, which EnsureLayout ensures.
int VisibleLines(HWND hwnd, const EditState& state) {
  RECT rect = FormatRect(hwnd, state);
  return std::max(1, static_cast<int>((rect.bottom - rect.top) / state.line_height));
}

// The length of the line break at i: 2 for "\r\n", 1 for a lone "\n", and 0 for other characters,
// a lone "\r" included. i must lie inside the text.
size_t BreakLength(const std::u32string& text, size_t i) {
  if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') return 2;
  return text[i] == U'\n' ? 1 : 0;
}

// Measures a character once and then answers from the cache. The DC must have the edit's font
// selected, or a wrong width would stay in the cache.
int CharWidth(EditState& state, HDC dc, char32_t c) {
  auto it = state.widths.find(c);
  if (it != state.widths.end()) return it->second;
  std::string utf8 = EncodeUtf8(std::u32string_view(&c, 1));
  SIZE size;
  GetTextExtentPoint32(dc, utf8.data(), static_cast<int>(utf8.size()), &size);
  state.widths[c] = size.cx;
  return size.cx;
}

char32_t Shown(const EditState& state, char32_t c) {
  return state.password ? state.password : c;
}

// Appends the lines of one paragraph, [start, end), with `next` as the position after its break.
// The do-while adds a line even for an empty paragraph, so blank lines can be shown and can hold
// the caret.
void AddParagraph(HWND hwnd, EditState& state, HDC dc, size_t start, size_t end, size_t next) {
  const auto& text = state.model.text();
  bool wrap = IsMultiLine(hwnd) && !(StyleOf(hwnd) & ES_AUTOHSCROLL);
  RECT rect = FormatRect(hwnd, state);
  int room = std::max<int>(1, rect.right - rect.left);
  size_t s = start;
  do {
    Line line;
    line.start = s;
    line.x.push_back(0);
    size_t e = s;
    while (e < end) {
      int w = line.x.back() + CharWidth(state, dc, Shown(state, text[e]));
      // The test e > s lets the first character in even if it is wider than the room; without it
      // the line would stay empty and the outer loop would never advance.
      if (wrap && w > room && e > s) break;
      line.x.push_back(w);
      ++e;
    }
    if (e < end) {
      // Wrap after the last space that fits, or inside a word too long.
      size_t cut = e;
      // With 7 px characters and a room of 50, "hello world" stops at e = 7, because an eighth
      // character would need 56. Going back to just after the space gives cut = 6, so the lines
      // are "hello " and "world". If no space is found, cut reaches s and e stays inside the word.
      while (cut > s && text[cut - 1] != U' ' && text[cut - 1] != U'\t')
        --cut;
      if (cut > s) e = cut;
      // Spaces at the wrap stay on this line.
      while (e < end && text[e] == U' ')
        ++e;
      // The end may have moved either way, so the offsets are rebuilt from the leading 0. Spaces
      // taken in at the wrap can make the line wider than the room.
      line.x.resize(1);
      for (size_t k = s; k < e; ++k)
        line.x.push_back(line.x.back() + CharWidth(state, dc, Shown(state, text[k])));
    }
    line.end = e;
    line.next = e < end ? e : next;
    state.lines.push_back(std::move(line));
    s = e;
  } while (s < end);
}

// Rebuilds the lines and font measures if something marked them dirty, else costs nothing.
// Afterwards there is at least one line, even for an empty text, and callers index lines[0] or the
// last line on the strength of that.
void EnsureLayout(HWND hwnd, EditState& state) {
  if (!state.layout_dirty) return;
  state.layout_dirty = false;
  state.lines.clear();
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, FontOrDefault(state.font));
  TEXTMETRIC metrics;
  GetTextMetrics(dc, &metrics);
  state.line_height = std::max<int>(1, metrics.tmHeight);
  state.average_width = std::max<int>(1, metrics.tmAveCharWidth);
  const auto& text = state.model.text();
  if (!IsMultiLine(hwnd)) {
    AddParagraph(hwnd, state, dc, 0, text.size(), text.size());
  } else {
    size_t start = 0;
    // Running to i == size closes the last paragraph, so a text ending in a break gets an empty
    // line after it. For "a\r\nb" the paragraphs are [0, 1) with next 3, and [3, 4).
    for (size_t i = 0; i <= text.size(); ++i) {
      size_t brk = i < text.size() ? BreakLength(text, i) : 0;
      if (i < text.size() && brk == 0) continue;
      AddParagraph(hwnd, state, dc, start, i, i + brk);
      start = i + brk;
      // Steps over the "\n" of a "\r\n", which would otherwise count as a second break.
      if (brk == 2) ++i;
    }
  }
  SelectObject(dc, old);
  DeleteDC(dc);
}

void Relayout(HWND hwnd, EditState& state) {
  state.layout_dirty = true;
  EnsureLayout(hwnd, state);
}

// Finds the last line that starts at or before pos. A position at a wrap therefore belongs to the
// later line, and one past the text to the last line.
size_t LineOf(const EditState& state, size_t pos) {
  size_t line = 0;
  for (size_t i = 1; i < state.lines.size() && state.lines[i].start <= pos; ++i)
    line = i;
  return line;
}

int LineOrigin(HWND hwnd, const EditState& state, const Line& line) {
  RECT rect = FormatRect(hwnd, state);
  int room = rect.right - rect.left;
  // A line wider than the room has no slack, so it starts at the left edge whatever its alignment;
  // x_offset then scrolls it.
  int slack = std::max(0, room - line.width());
  switch (StyleOf(hwnd) & (ES_CENTER | ES_RIGHT)) {
    case ES_CENTER:
      return rect.left + slack / 2;
    case ES_RIGHT:
      return rect.left + slack;
    default:
      return rect.left;
  }
}

// Clamps pos to the line: before the start gives 0, past the end gives the full width. For a line
// [6, 11), position 12 becomes 11 - 6 = 5, the last entry of x.
int XInLine(const Line& line, size_t pos) {
  size_t k = std::min(pos, line.end) - std::min(line.start, pos);
  return line.x[std::min(k, line.x.size() - 1)];
}

POINT PointOf(HWND hwnd, const EditState& state, size_t pos) {
  size_t index = LineOf(state, pos);
  const Line& line = state.lines[index];
  RECT rect = FormatRect(hwnd, state);
  // Signed arithmetic, because a line above first_line has to get a y above the area.
  int y =
      rect.top + (static_cast<int>(index) - static_cast<int>(state.first_line)) * state.line_height;
  return POINT{LineOrigin(hwnd, state, line) + XInLine(line, pos) - state.x_offset, y};
}

// Picks the gap between characters nearest to x by comparing with each character's middle. With
// offsets {0, 7, 14} a local x of 2 gives the first position and 3 already gives the second, as 7
// / 2 is 3. Beyond the last middle the answer is the line's end.
size_t CharInLine(HWND hwnd, const EditState& state, const Line& line, int x) {
  int local = x - LineOrigin(hwnd, state, line) + state.x_offset;
  for (size_t k = 0; k + 1 < line.x.size(); ++k) {
    if (local < (line.x[k] + line.x[k + 1]) / 2) return line.start + k;
  }
  return line.end;
}

size_t CharAt(HWND hwnd, const EditState& state, POINT point) {
  RECT rect = FormatRect(hwnd, state);
  // Division rounds towards zero, so a point a little above the area would count as row 0. The
  // explicit -1 names the line above the view instead, which lets a drag past the top scroll
  // upwards.
  int row = point.y < rect.top ? -1 : (point.y - rect.top) / state.line_height;
  long index = static_cast<long>(state.first_line) + row;
  index = std::clamp<long>(index, 0, static_cast<long>(state.lines.size()) - 1);
  return CharInLine(hwnd, state, state.lines[index], point.x);
}

void ScrollToCaret(HWND hwnd, EditState& state) {
  EnsureLayout(hwnd, state);
  size_t index = LineOf(state, state.model.caret());
  if (IsMultiLine(hwnd)) {
    auto visible = static_cast<size_t>(VisibleLines(hwnd, state));
    if (index < state.first_line) state.first_line = index;
    if (index >= state.first_line + visible) state.first_line = index - visible + 1;
  }
  const Line& line = state.lines[index];
  RECT rect = FormatRect(hwnd, state);
  int room = rect.right - rect.left;
  int x = XInLine(line, state.model.caret());
  if (x < state.x_offset) state.x_offset = x;
  // The caret is 1 px wide and must stay inside: with a room of 100 and x = 150 the offset becomes
  // 51, which puts the caret at column 99.
  if (x > state.x_offset + room - 1) state.x_offset = x - room + 1;
  int widest = 0;
  for (const auto& l : state.lines)
    widest = std::max(widest, l.width());
  // Pulls the view back when the text has become shorter; the extra pixel leaves room for the
  // caret after the widest line.
  state.x_offset = std::clamp(state.x_offset, 0, std::max(0, widest - room + 1));
}

// Skipped without the focus, since the edit has a caret of its own only between OnSetFocus and
// OnKillFocus.
void PlaceCaret(HWND hwnd, EditState& state) {
  if (!state.focused) return;
  EnsureLayout(hwnd, state);
  POINT point = PointOf(hwnd, state, state.model.caret());
  SetCaretPos(point.x, point.y);
}

void Redraw(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, FALSE);
}

// A WS_VSCROLL bar shows the lines, the page and the first visible line.
void UpdateScrollBar(HWND hwnd, EditState& state) {
  if (!(StyleOf(hwnd) & WS_VSCROLL) || !IsMultiLine(hwnd)) return;
  EnsureLayout(hwnd, state);
  SCROLLINFO info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  // The range includes its last value, so it ends at the index of the last line, not at the line
  // count.
  info.nMax = static_cast<int>(state.lines.size()) - 1;
  info.nPage = static_cast<UINT>(VisibleLines(hwnd, state));
  info.nPos = static_cast<int>(state.first_line);
  SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
}

// After the selection or the view changed.
void ShowSelection(HWND hwnd, EditState& state, bool scroll) {
  // Scrolling comes first, because the scroll bar and the caret position are computed from
  // first_line and x_offset.
  if (scroll) ScrollToCaret(hwnd, state);
  UpdateScrollBar(hwnd, state);
  PlaceCaret(hwnd, state);
  Redraw(hwnd);
}

// After the text changed: the core keeps a copy for anyone reading the
// window text without asking the edit.
void TextChanged(HWND hwnd, EditState& state, bool scroll) {
  Relayout(hwnd, state);
  // Goes directly to DefWindowProc: sending WM_SETTEXT to the window would come back to EditProc,
  // which calls this function again. The encoded string lives until the call has returned.
  DefWindowProc(hwnd, WM_SETTEXT, 0,
                reinterpret_cast<LPARAM>(EncodeUtf8(state.model.text()).c_str()));
  // EN_UPDATE goes out before the new view is shown and EN_CHANGE after it. Both are sent, not
  // posted, so the parent's handler runs before the next step here.
  NotifyParent(hwnd, EN_UPDATE);
  ShowSelection(hwnd, state, scroll);
  NotifyParent(hwnd, EN_CHANGE);
}

// Judges the layout as it stands, so the caller must lay out the new text first. A single line is
// tested by width unless it has ES_AUTOHSCROLL, several lines by their number unless they have
// ES_AUTOVSCROLL.
bool Fits(HWND hwnd, EditState& state) {
  DWORD style = StyleOf(hwnd);
  if (!(style & ES_MULTILINE)) {
    if (style & ES_AUTOHSCROLL) return true;
    RECT rect = FormatRect(hwnd, state);
    return state.lines[0].width() <= rect.right - rect.left;
  }
  if (style & ES_AUTOVSCROLL) return true;
  return static_cast<int>(state.lines.size()) <= VisibleLines(hwnd, state);
}

// Changes ASCII letters only, whose two cases lie 32 apart; accented and other letters pass as
// they are. The text keeps its length.
std::u32string Converted(HWND hwnd, std::u32string text) {
  DWORD style = StyleOf(hwnd);
  for (auto& c : text) {
    if ((style & ES_UPPERCASE) && c >= U'a' && c <= U'z') c -= 32;
    if ((style & ES_LOWERCASE) && c >= U'A' && c <= U'Z') c += 32;
  }
  return text;
}

// Replaces the selection with `insert`, within the limit and, for an edit
// that does not scroll, the visible area; false when nothing changed.
bool Insert(HWND hwnd, EditState& state, std::u32string insert, EditModel::Change change) {
  // A full copy, since whether the result fits is known only after the change has been made and
  // laid out.
  EditModel before = state.model;
  bool whole = state.model.ReplaceSelection(Converted(hwnd, std::move(insert)), change);
  Relayout(hwnd, state);
  if (!Fits(hwnd, state)) {
    // Copied, not moved, because the comparison below still reads `before`.
    state.model = before;
    Relayout(hwnd, state);
    whole = false;
  }
  if (!whole) NotifyParent(hwnd, EN_MAXTEXT);
  // Compares the text alone. Replacing "a" with "a" also counts as no change: the old model
  // returns with its selection, and the parent gets no EN_CHANGE. The layout needs no work, as it
  // was built for the same text.
  if (state.model.text() == before.text()) {
    state.model = std::move(before);
    return false;
  }
  TextChanged(hwnd, state, true);
  return true;
}

// Steps over "\r\n" as one character, so neither the caret nor Backspace comes to rest inside a
// break. At the start it stays at 0.
size_t PreviousChar(const std::u32string& text, size_t pos) {
  if (pos >= 2 && text[pos - 2] == U'\r' && text[pos - 1] == U'\n') return pos - 2;
  return pos > 0 ? pos - 1 : 0;
}

size_t NextChar(const std::u32string& text, size_t pos) {
  if (pos >= text.size()) return text.size();
  // BreakLength is 0 for ordinary characters, hence the minimum of 1; "\r\n" moves on by 2.
  return pos + std::max<size_t>(1, BreakLength(text, pos));
}

// Extending keeps the anchor and moves the caret alone; otherwise both land on pos and the
// selection ends.
void MoveCaret(HWND hwnd, EditState& state, size_t pos, bool extend) {
  state.model.Select(extend ? state.model.anchor() : pos, pos);
  ShowSelection(hwnd, state, true);
}

void Copy(HWND, EditState& state) {
  // A password does not reach the clipboard, and without a selection the clipboard keeps what it
  // had.
  if (state.password || !state.model.has_selection()) return;
  CurrentTextClipboard().SetText(EncodeUtf8(state.model.selected()));
}

void Clear(HWND hwnd, EditState& state) {
  if (IsReadOnly(hwnd) || !state.model.has_selection()) return;
  Insert(hwnd, state, {}, EditModel::Change::kOther);
}

void Paste(HWND hwnd, EditState& state) {
  if (IsReadOnly(hwnd)) return;
  auto text = CurrentTextClipboard().GetText();
  if (!text) return;
  std::u32string insert = DecodeUtf8(*text);
  if (!IsMultiLine(hwnd)) {
    // One line only, as a single-line edit cannot show more.
    size_t brk = insert.find_first_of(U"\r\n");
    if (brk != std::u32string::npos) insert.resize(brk);
  }
  // One character that is not a digit rejects the whole paste: "12a" inserts nothing. The test
  // follows the cut at the line break, so "12\r\n34" still pastes 12 into a single-line edit.
  if ((StyleOf(hwnd) & ES_NUMBER) && !std::all_of(insert.begin(), insert.end(), [](char32_t c) {
        return c >= U'0' && c <= U'9';
      })) {
    MessageBeep(MB_OK);
    return;
  }
  Insert(hwnd, state, std::move(insert), EditModel::Change::kOther);
}

bool Undo(HWND hwnd, EditState& state) {
  if (!state.model.Undo()) return false;
  TextChanged(hwnd, state, true);
  return true;
}

void VerticalMove(HWND hwnd, EditState& state, long lines, bool extend) {
  EnsureLayout(hwnd, state);
  size_t index = LineOf(state, state.model.caret());
  if (state.goal_x < 0) state.goal_x = PointOf(hwnd, state, state.model.caret()).x + state.x_offset;
  long target = std::clamp<long>(static_cast<long>(index) + lines, 0,
                                 static_cast<long>(state.lines.size()) - 1);
  int goal = state.goal_x;
  size_t pos = CharInLine(hwnd, state, state.lines[target], goal - state.x_offset);
  MoveCaret(hwnd, state, pos, extend);
  state.goal_x = goal;
}

// Handles the keys that act without producing text; typed characters arrive separately in OnChar.
// It calls itself to turn one key into another: Up and Down become Left and Right in a single-line
// edit, and Shift+Delete becomes a cut.
void OnKeyDown(HWND hwnd, EditState& state, UINT vk) {
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const auto& text = state.model.text();
  size_t caret = state.model.caret();
  bool multi = IsMultiLine(hwnd);
  // Keys other than the vertical ones end the run, so the next Up or Down starts from the caret's
  // new place.
  if (vk != VK_UP && vk != VK_DOWN && vk != VK_PRIOR && vk != VK_NEXT) state.goal_x = -1;
  EnsureLayout(hwnd, state);
  switch (vk) {
    case VK_LEFT:
    case VK_RIGHT: {
      bool left = vk == VK_LEFT;
      size_t pos;
      if (ctrl)
        pos = left ? state.model.PreviousWordStart(caret) : state.model.NextWordStart(caret);
      else if (!shift && state.model.has_selection())
        pos = left ? state.model.sel_start() : state.model.sel_end();
      else
        pos = left ? PreviousChar(text, caret) : NextChar(text, caret);
      MoveCaret(hwnd, state, pos, shift);
      return;
    }
    case VK_UP:
    case VK_DOWN:
      if (!multi) return OnKeyDown(hwnd, state, vk == VK_UP ? VK_LEFT : VK_RIGHT);
      VerticalMove(hwnd, state, vk == VK_UP ? -1 : 1, shift);
      return;
    case VK_PRIOR:
    case VK_NEXT:
      if (!multi) return;
      VerticalMove(hwnd, state, (vk == VK_PRIOR ? -1 : 1) * VisibleLines(hwnd, state), shift);
      return;
    case VK_HOME:
    case VK_END: {
      const Line& line = state.lines[LineOf(state, caret)];
      size_t pos = vk == VK_HOME ? (ctrl ? 0 : line.start) : (ctrl ? text.size() : line.end);
      MoveCaret(hwnd, state, pos, shift);
      return;
    }
    case VK_DELETE:
      // The added bit lies above the virtual-key codes, so this value matches no case in the first
      // switch and reads as 'X' in the second, where it is let through without Ctrl.
      if (shift) return OnKeyDown(hwnd, state, 'X' | 0x10000);
      if (IsReadOnly(hwnd)) return;
      if (!state.model.has_selection()) {
        if (caret >= text.size()) return;
        // Selecting the next character lets Insert with an empty text do the deleting, and takes
        // "\r\n" out as a unit.
        state.model.Select(caret, NextChar(text, caret));
      }
      Insert(hwnd, state, {}, EditModel::Change::kOther);
      return;
    case VK_INSERT:
      if (ctrl) Copy(hwnd, state);
      if (shift) Paste(hwnd, state);
      return;
  }
  // Ctrl+letter commands (Shift+Delete comes here as a cut).
  bool forced_cut = vk == ('X' | 0x10000);
  if (!ctrl && !forced_cut) return;
  switch (vk & 0xFFFF) {
    case 'A':
      state.model.Select(0, text.size());
      ShowSelection(hwnd, state, true);
      return;
    case 'C':
      Copy(hwnd, state);
      return;
    case 'X':
      // Tested before the copy: for a password Copy does nothing, and Clear would then delete text
      // that is nowhere on the clipboard.
      if (state.password || IsReadOnly(hwnd)) return;
      Copy(hwnd, state);
      Clear(hwnd, state);
      return;
    case 'V':
      Paste(hwnd, state);
      return;
    case 'Z':
      if (!IsReadOnly(hwnd)) Undo(hwnd, state);
      return;
  }
}

// Takes typed characters. Backspace selects the character before the caret and deletes through
// Insert, as Delete does forwards. Enter stores "\r\n" and Tab a tab character in a multi-line
// edit; a single-line edit ignores both.
void OnChar(HWND hwnd, EditState& state, char32_t c) {
  if (IsReadOnly(hwnd)) return;
  bool multi = IsMultiLine(hwnd);
  if (c == U'\b') {
    const auto& text = state.model.text();
    if (!state.model.has_selection()) {
      size_t caret = state.model.caret();
      if (caret == 0) return;
      state.model.Select(PreviousChar(text, caret), caret);
    }
    Insert(hwnd, state, {}, EditModel::Change::kOther);
    return;
  }
  if (c == U'\r' || c == U'\n') {
    // Typed text is marked kTyping and deletions kOther, which tells the model's undo the two
    // apart.
    if (multi) Insert(hwnd, state, U"\r\n", EditModel::Change::kTyping);
    return;
  }
  if (c == U'\t') {
    if (multi) Insert(hwnd, state, U"\t", EditModel::Change::kTyping);
    return;
  }
  if (c < 0x20 || c == 0x7F) return;  // control codes; their commands come as keys
  if ((StyleOf(hwnd) & ES_NUMBER) && (c < U'0' || c > U'9')) {
    MessageBeep(MB_OK);
    return;
  }
  Insert(hwnd, state, std::u32string(1, c), EditModel::Change::kTyping);
}

void Paint(HWND hwnd, HDC dc) {
  auto& state = StateFor(hwnd);
  EnsureLayout(hwnd, state);
  bool enabled = IsWindowEnabled(hwnd);
  HBRUSH back =
      AskColors(hwnd, dc, IsReadOnly(hwnd) || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  RECT client = ClientRectOf(hwnd);
  // Fills the margins as well, before the clip is narrowed to the text area; WM_ERASEBKGND leaves
  // the whole background to this call.
  FillRect(dc, &client, back);
  HGDIOBJ old_font = SelectObject(dc, FontOrDefault(state.font));
  // Read after AskColors, since the parent may have set a text colour there. A disabled edit is
  // grey regardless.
  COLORREF text_color = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
  SetBkMode(dc, TRANSPARENT);
  RECT area = FormatRect(hwnd, state);
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  bool show_selection = state.focused || (StyleOf(hwnd) & ES_NOHIDESEL);
  size_t sel_start = state.model.sel_start();
  size_t sel_end = state.model.sel_end();
  const auto& text = state.model.text();
  // One line more than fits whole, for the part of a line at the bottom.
  int visible = VisibleLines(hwnd, state) + 1;
  for (size_t i = state.first_line; i < state.lines.size() && i < state.first_line + visible; ++i) {
    const Line& line = state.lines[i];
    POINT at = PointOf(hwnd, state, line.start);
    for (size_t k = line.start; k < line.end; ++k) {
      int x = at.x + line.x[k - line.start];
      int next_x = at.x + line.x[k - line.start + 1];
      if (next_x < area.left || x > area.right) continue;
      bool selected = show_selection && k >= sel_start && k < sel_end;
      if (selected) {
        RECT cell{x, at.y, next_x, at.y + state.line_height};
        FillRect(dc, &cell, GetSysColorBrush(COLOR_HIGHLIGHT));
      }
      SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text_color);
      std::string glyph = EncodeUtf8(std::u32string(1, Shown(state, text[k])));
      // Characters are drawn singly at their layout positions, so the text on screen agrees with
      // the caret, hit testing and the selection cells.
      TextOut(dc, x, at.y, glyph.data(), static_cast<int>(glyph.size()));
    }
  }
  SelectObject(dc, old_font);
}

// Copies whole characters of `text` into a buffer of `size` bytes.
size_t CopyOut(const std::string& text, char* buffer, size_t size, bool terminate) {
  // With `terminate` the size must be at least 1, or the subtraction would wrap round; WM_GETTEXT
  // turns away a size of 0 beforehand.
  size_t room = terminate ? size - 1 : size;
  size_t count = std::min(room, text.size());
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so a cut in front of one moves back.
  // "aé" has 3 bytes; room for 2 would split the é, so count falls to 1 and only "a" is copied.
  while (count > 0 && count < text.size() &&
         (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80)
    --count;
  std::copy_n(text.data(), count, buffer);
  if (terminate) buffer[count] = '\0';
  return count;
}

void OnSetFocus(HWND hwnd, EditState& state) {
  // Set before PlaceCaret, which does nothing while it is false. The layout comes next because the
  // caret takes its height from line_height.
  state.focused = true;
  EnsureLayout(hwnd, state);
  CreateCaret(hwnd, nullptr, 1, state.line_height);
  PlaceCaret(hwnd, state);
  ShowCaret(hwnd);
  Redraw(hwnd);
  NotifyParent(hwnd, EN_SETFOCUS);
}

void OnKillFocus(HWND hwnd, EditState& state) {
  state.focused = false;
  DestroyCaret();
  Redraw(hwnd);
  NotifyParent(hwnd, EN_KILLFOCUS);
}

// Answers the messages that need the laid-out lines, bringing them up to date first. wParam is
// read as signed, because callers pass -1 for the current line or selection.
LRESULT LineMessage(HWND hwnd, EditState& state, UINT message, WPARAM wParam, LPARAM lParam) {
  EnsureLayout(hwnd, state);
  const auto& lines = state.lines;
  auto index = static_cast<long>(wParam);
  switch (message) {
    case EM_GETLINECOUNT:
      return static_cast<LRESULT>(lines.size());
    case EM_LINEINDEX:
      if (index == -1) index = static_cast<long>(LineOf(state, state.model.caret()));
      if (index < 0 || index >= static_cast<long>(lines.size())) return -1;
      return static_cast<LRESULT>(lines[index].start);
    case EM_LINEFROMCHAR:
      if (index == -1) return static_cast<LRESULT>(LineOf(state, state.model.sel_start()));
      return static_cast<LRESULT>(LineOf(state, static_cast<size_t>(std::max(0L, index))));
    // Here wParam is a character position, not a line number; the answer is the length of the line
    // that holds it, without its break.
    case EM_LINELENGTH: {
      if (index != -1) {
        const Line& line = lines[LineOf(state, static_cast<size_t>(std::max(0L, index)))];
        return static_cast<LRESULT>(line.end - line.start);
      }
      // The characters not selected on the lines the selection touches.
      const Line& first = lines[LineOf(state, state.model.sel_start())];
      const Line& last = lines[LineOf(state, state.model.sel_end())];
      // With characters 2 to 5 selected in a line of 11, this gives 2 before the selection plus 11
      // - 5 = 6 after it, so 8.
      return static_cast<LRESULT>((state.model.sel_start() - first.start) +
                                  (last.end - std::min(last.end, state.model.sel_end())));
    }
    case EM_GETLINE: {
      auto* buffer = reinterpret_cast<char*>(lParam);
      if (!buffer) return 0;
      WORD size;
      // On entry the buffer's first WORD holds its size. It is copied bytewise, so the buffer need
      // not be aligned, and before the text overwrites it. The text is written without a
      // terminator.
      std::copy_n(buffer, sizeof(size), reinterpret_cast<char*>(&size));
      size_t line = IsMultiLine(hwnd) ? static_cast<size_t>(index) : 0;
      if (line >= lines.size() || size == 0) return 0;
      const auto& text = state.model.text();
      std::string utf8 = EncodeUtf8(
          std::u32string_view(text).substr(lines[line].start, lines[line].end - lines[line].start));
      return static_cast<LRESULT>(CopyOut(utf8, buffer, size, false));
    }
    case EM_GETFIRSTVISIBLELINE:
      if (IsMultiLine(hwnd)) return static_cast<LRESULT>(state.first_line);
      // For a single line the answer is the first visible character, found at the left edge of the
      // text area.
      return static_cast<LRESULT>(CharInLine(hwnd, state, lines[0], FormatRect(hwnd, state).left));
    case EM_LINESCROLL: {
      if (!IsMultiLine(hwnd)) return FALSE;
      long first = static_cast<long>(state.first_line) + static_cast<long>(lParam);
      state.first_line =
          static_cast<size_t>(std::clamp<long>(first, 0, static_cast<long>(lines.size()) - 1));
      // wParam counts columns, turned into pixels with the font's average character width.
      state.x_offset = std::max(0, state.x_offset + static_cast<int>(index) * state.average_width);
      // No scrolling to the caret, which would undo the scroll just made when the caret lies
      // outside the view.
      ShowSelection(hwnd, state, false);
      return TRUE;
    }
    case EM_POSFROMCHAR: {
      // The position after the last character has no character to locate, so it gives -1 too.
      if (wParam >= state.model.text().size()) return -1;
      POINT point = PointOf(hwnd, state, wParam);
      return MAKELPARAM(point.x, point.y);
    }
    case EM_CHARFROMPOS: {
      POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      size_t pos = CharAt(hwnd, state, point);
      return MAKELPARAM(static_cast<int>(pos), static_cast<int>(LineOf(state, pos)));
    }
  }
  return 0;
}

void OnVerticalScroll(HWND hwnd, EditState& state, WORD code) {
  EnsureLayout(hwnd, state);
  long first = static_cast<long>(state.first_line);
  long page = VisibleLines(hwnd, state);
  long last = static_cast<long>(state.lines.size()) - 1;
  switch (code) {
    case SB_LINEUP:
      --first;
      break;
    case SB_LINEDOWN:
      ++first;
      break;
    case SB_PAGEUP:
      first -= page;
      break;
    case SB_PAGEDOWN:
      first += page;
      break;
    case SB_TOP:
      first = 0;
      break;
    case SB_BOTTOM:
      first = last;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO info;
      info.fMask = SIF_TRACKPOS;
      // The drag position comes from the scroll bar's own data as a full int; the message itself
      // has room for 16 bits only.
      if (GetScrollInfo(hwnd, SB_VERT, &info)) first = info.nTrackPos;
      break;
    }
    default:
      return;
  }
  // Stops where the last page fills the view: 20 lines with 5 visible give 19 - 5 + 1 = 15. A text
  // shorter than a page stays at 0.
  first = std::clamp(first, 0L, std::max(0L, last - page + 1));
  // A scroll that moves nothing causes neither a redraw nor EN_VSCROLL.
  if (first == static_cast<long>(state.first_line)) return;
  state.first_line = static_cast<size_t>(first);
  ShowSelection(hwnd, state, false);
  NotifyParent(hwnd, EN_VSCROLL);
}

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Creates the state at WM_NCCREATE and frees it at WM_NCDESTROY. Those two messages, and others
  // that come while there is no state, get default processing, so below this line the state
  // exists.
  if (!TrackState<EditState>(hwnd, message)) return DefWindowProc(hwnd, message, wParam, lParam);
  auto& state = StateFor(hwnd);
  auto& model = state.model;
  switch (message) {
    case WM_CREATE: {
      auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
      if (create->style & ES_PASSWORD) state.password = U'*';
      // Set on the model directly, without TextChanged, so the parent gets no EN_CHANGE for the
      // initial text. The layout starts dirty and is built on first use.
      model.SetText(DecodeUtf8(create->lpszName ? create->lpszName : ""));
      return 0;
    }
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      // Claims all keys, Enter among them, only if both styles are set; otherwise a dialog can use
      // Enter for its default button.
      if ((StyleOf(hwnd) & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN))
        code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      PaintControl(hwnd, wParam, &Paint);
      return 0;
    case WM_SIZE:
      // The width decides where lines wrap, so the layout has to be built again.
      state.layout_dirty = true;
      ShowSelection(hwnd, state, true);
      return 0;
    case WM_SETFONT:
      state.font = reinterpret_cast<HFONT>(wParam);
      // Must come before Relayout, which would otherwise place characters by the old font's
      // widths.
      state.widths.clear();
      Relayout(hwnd, state);
      if (state.focused) {
        // A caret keeps the height it was created with, so the new line height needs a new caret.
        DestroyCaret();
        CreateCaret(hwnd, nullptr, 1, state.line_height);
        PlaceCaret(hwnd, state);
        ShowCaret(hwnd);
      }
      if (LOWORD(lParam)) Redraw(hwnd);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state.font);
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lParam);
      model.SetText(DecodeUtf8(text ? text : ""));
      state.x_offset = 0;
      state.first_line = 0;
      // The view was just put back to the start, so it is not scrolled to the caret.
      TextChanged(hwnd, state, false);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<char*>(lParam);
      if (!buffer || wParam == 0) return 0;
      return static_cast<LRESULT>(CopyOut(EncodeUtf8(model.text()), buffer, wParam, true));
    }
    case WM_GETTEXTLENGTH:
      // Counts UTF-8 bytes without the terminator, while positions in the selection messages count
      // characters.
      return static_cast<LRESULT>(EncodeUtf8(model.text()).size());
    case WM_ENABLE:
      Redraw(hwnd);
      return 0;
    case WM_SETFOCUS:
      OnSetFocus(hwnd, state);
      return 0;
    case WM_KILLFOCUS:
      OnKillFocus(hwnd, state);
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(hwnd, state, static_cast<UINT>(wParam));
      return 0;
    case WM_CHAR:
      OnChar(hwnd, state, static_cast<char32_t>(wParam));
      return 0;
    case WM_LBUTTONDOWN: {
      // The focus comes first, so that the caret exists when MoveCaret places it.
      if (GetFocus() != hwnd) SetFocus(hwnd);
      EnsureLayout(hwnd, state);
      size_t pos = CharAt(hwnd, state, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      state.goal_x = -1;
      MoveCaret(hwnd, state, pos, (wParam & MK_SHIFT) != 0);
      state.selecting = true;
      SetCapture(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (state.selecting && GetCapture() == hwnd) {
        // The capture delivers points outside the window too; CharAt clamps them to a line and
        // MoveCaret scrolls there, so dragging past an edge scrolls the text.
        size_t pos = CharAt(hwnd, state, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        MoveCaret(hwnd, state, pos, true);
      }
      return 0;
    case WM_LBUTTONUP:
      if (state.selecting) {
        // Cleared before the release, which itself sends WM_CAPTURECHANGED to this window.
        state.selecting = false;
        if (GetCapture() == hwnd) ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      state.selecting = false;
      return 0;
    case WM_LBUTTONDBLCLK: {
      EnsureLayout(hwnd, state);
      size_t start;
      size_t end;
      model.WordAround(CharAt(hwnd, state, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}),
                       &start, &end);
      model.Select(start, end);
      ShowSelection(hwnd, state, true);
      return 0;
    }
    case WM_VSCROLL:
      if (IsMultiLine(hwnd)) OnVerticalScroll(hwnd, state, LOWORD(wParam));
      return 0;
    case WM_MOUSEWHEEL:
      if (!IsMultiLine(hwnd)) break;
      // One notch away from the user is a delta of 120: -120 / 120 * 3 = -3, so the view moves
      // three lines up. A single-line edit leaves the wheel to DefWindowProc.
      LineMessage(hwnd, state, EM_LINESCROLL, 0, -GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3);
      return 0;
    case WM_COPY:
      Copy(hwnd, state);
      return 0;
    case WM_CUT:
      if (state.password || IsReadOnly(hwnd)) return 0;
      Copy(hwnd, state);
      Clear(hwnd, state);
      return 0;
    case WM_CLEAR:
      Clear(hwnd, state);
      return 0;
    case WM_PASTE:
      Paste(hwnd, state);
      return 0;
    case WM_UNDO:
    case EM_UNDO:
      return Undo(hwnd, state) ? TRUE : FALSE;
    case EM_CANUNDO:
      return model.can_undo() ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
      model.EmptyUndo();
      return 0;
    case EM_GETSEL: {
      auto start = static_cast<DWORD>(model.sel_start());
      auto end = static_cast<DWORD>(model.sel_end());
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = start;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = end;
      // The result packs both ends into 16 bits apiece. If either is larger it is -1, and the two
      // output pointers, when given, still receive the full values.
      return start > 0xFFFF || end > 0xFFFF ? -1 : MAKELPARAM(start, end);
    }
    case EM_SETSEL: {
      // The cast through int makes -1 come out as -1 whether the caller passed it as 32 or as 64
      // bits.
      auto start = static_cast<long>(static_cast<int>(wParam));
      auto end = static_cast<long>(static_cast<int>(lParam));
      size_t size = model.text().size();
      if (start == -1) {
        // -1 only drops the selection.
        model.Select(model.caret(), model.caret());
      } else {
        size_t anchor = static_cast<size_t>(std::max(0L, start));
        // A negative end means the end of the text, so (0, -1) selects everything with the caret
        // at the end.
        size_t caret = end < 0 ? size : static_cast<size_t>(end);
        model.Select(anchor, caret);
      }
      // The view stays put; a caller that wants the caret visible sends EM_SCROLLCARET afterwards.
      ShowSelection(hwnd, state, false);
      return 0;
    }
    case EM_SCROLLCARET:
      ShowSelection(hwnd, state, true);
      return TRUE;
    case EM_REPLACESEL: {
      const char* text = reinterpret_cast<const char*>(lParam);
      // Letter case, limit and fit apply as for typed text, but read-only is not tested: that
      // style stops the user, not the program.
      Insert(hwnd, state, DecodeUtf8(text ? text : ""),
             wParam ? EditModel::Change::kOther : EditModel::Change::kNoUndo);
      return 0;
    }
    case EM_LIMITTEXT:
      // 0 asks for the largest limit, and greater values are cut to it.
      model.set_limit(wParam == 0 ? kMaxLimit : std::min<size_t>(wParam, kMaxLimit));
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(model.limit());
    case EM_GETMODIFY:
      return model.modified() ? TRUE : FALSE;
    case EM_SETMODIFY:
      model.set_modified(wParam != 0);
      return 0;
    case EM_SETREADONLY: {
      LONG_PTR style = GetWindowLongPtr(hwnd, GWL_STYLE);
      // The style bit is the only record of read-only, and IsReadOnly reads it afresh on each
      // call. The redraw is needed because the background colours depend on it.
      SetWindowLongPtr(hwnd, GWL_STYLE,
                       wParam ? (style | ES_READONLY) : (style & ~LONG_PTR{ES_READONLY}));
      Redraw(hwnd);
      return TRUE;
    }
    case EM_SETPASSWORDCHAR: {
      if (IsMultiLine(hwnd)) return 0;
      state.password = static_cast<char32_t>(wParam);
      LONG_PTR style = GetWindowLongPtr(hwnd, GWL_STYLE);
      SetWindowLongPtr(hwnd, GWL_STYLE,
                       wParam ? (style | ES_PASSWORD) : (style & ~LONG_PTR{ES_PASSWORD}));
      // The shown characters change width, so the lines must be measured again; a character of 0
      // shows the real text.
      Relayout(hwnd, state);
      ShowSelection(hwnd, state, true);
      return 0;
    }
    case EM_GETPASSWORDCHAR:
      return static_cast<LRESULT>(state.password);
    case EM_SETMARGINS: {
      // A side whose flag is missing keeps its margin. EC_USEFONTINFO gives the same 2 px that a
      // new edit starts with.
      int left = wParam & EC_LEFTMARGIN ? LOWORD(lParam) : state.margin_left;
      int right = wParam & EC_RIGHTMARGIN ? HIWORD(lParam) : state.margin_right;
      state.margin_left = left == EC_USEFONTINFO ? 2 : left;
      state.margin_right = right == EC_USEFONTINFO ? 2 : right;
      Relayout(hwnd, state);
      ShowSelection(hwnd, state, true);
      return 0;
    }
    case EM_GETMARGINS:
      return MAKELPARAM(state.margin_left, state.margin_right);
    case EM_GETRECT:
      if (lParam) *reinterpret_cast<RECT*>(lParam) = FormatRect(hwnd, state);
      return 0;
    case EM_GETLINECOUNT:
    case EM_LINEINDEX:
    case EM_LINEFROMCHAR:
    case EM_LINELENGTH:
    case EM_GETLINE:
    case EM_GETFIRSTVISIBLELINE:
    case EM_LINESCROLL:
    case EM_POSFROMCHAR:
    case EM_CHARFROMPOS:
      return LineMessage(hwnd, state, message, wParam, lParam);
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

// Keeps the pointer without owning it: the object must outlive its use here. Null brings back the
// system clipboard.
void SetTextClipboard(TextClipboard* clipboard) {
  g_clipboard.store(clipboard);
}

// Looks the clipboard up anew on each call, so a replacement takes effect with the next copy or
// paste in every edit.
TextClipboard& CurrentTextClipboard() {
  TextClipboard* clipboard = g_clipboard.load();
  return clipboard ? *clipboard : g_default_clipboard;
}

void RegisterEditClass() {
  // CS_DBLCLKS is what makes Windows send WM_LBUTTONDBLCLK, on which selecting a word depends.
  RegisterControlClass("EDIT", &EditProc, CS_DBLCLKS, IDC_IBEAM);
}

}  // namespace platform::controls

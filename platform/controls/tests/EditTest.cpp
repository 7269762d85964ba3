// EDIT: keys and selection, notifications, the limit, undo, the
// clipboard, number and password edits, multi-line lines and scrolling,
// the mouse, and the look.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "platform/controls/Edit.h"
#include "platform/controls/tests/ControlTestSupport.h"
#include "platform/window/Backend.h"
#include "platform/window/Caret.h"
#include "platform/window/HeadlessBackend.h"

namespace {

using qvtest::ControlTest;
namespace input = platform::testinput;

class EditTest : public ControlTest {
 protected:
  // The text clipboard pointer goes back to null before the base class cleans up. A test may have
  // pointed it at a clipboard on its own stack, and that object is already gone when this runs.
  void TearDown() override {
    platform::controls::SetTextClipboard(nullptr);
    ControlTest::TearDown();
  }

  // Gives the edit the focus so that Keys reaches it, then forgets what creation and focusing
  // sent, so a test that reads Codes() sees only what it caused itself.
  HWND MakeEdit(const char* text, DWORD style = ES_AUTOHSCROLL, RECT rect = {10, 10, 210, 34}) {
    HWND edit = Make("EDIT", text, style, rect);
    SetFocus(edit);
    qvtest::Pump();
    Forget();
    return edit;
  }

  // Runs a key script: words separated by spaces, each a key (Left, Right,
  // Up, Down, Home, End, Back, Del, Enter, or a letter) with optional S- and
  // C- prefixes for Shift and Ctrl, or 'text to type (no spaces).
  static void Keys(const std::string& script) {
    // Keys looked up by name. A word missing from this table falls through to its first character
    // as the key code.
    static const std::map<std::string, UINT> names = {
        {"Left", VK_LEFT},    {"Right", VK_RIGHT}, {"Up", VK_UP},     {"Down", VK_DOWN},
        {"Home", VK_HOME},    {"End", VK_END},     {"Back", VK_BACK}, {"Del", VK_DELETE},
        {"Enter", VK_RETURN}, {"Ins", VK_INSERT},  {"PgDn", VK_NEXT}, {"PgUp", VK_PRIOR}};
    std::istringstream words(script);
    std::string word;
    while (words >> word) {
      // The rest of the word goes in as typed text, not as named keys, so 'Left would type four
      // letters.
      if (word[0] == '\'') {
        input::Type(word.substr(1));
        continue;
      }
      bool shift = false;
      bool ctrl = false;
      // Strips one prefix per round: C-S-Right sets ctrl, then shift, and leaves Right. Requiring
      // more than two characters leaves at least one for the key. A prefix letter other than S
      // counts as Ctrl.
      while (word.size() > 2 && word[1] == '-') {
        (word[0] == 'S' ? shift : ctrl) = true;
        word = word.substr(2);
      }
      // Letter keys have the code of their capital letter, so scripts write C-A and not C-a; the
      // code of a small letter belongs to a different key.
      UINT vk = names.count(word) ? names.at(word) : static_cast<UINT>(word[0]);
      // Modifiers go down before the key and come up after it in reverse order, so the next word
      // starts with neither held.
      if (shift) input::Key(VK_SHIFT, true);
      if (ctrl) input::Key(VK_CONTROL, true);
      input::Key(vk, true);
      input::Key(vk, false);
      if (ctrl) input::Key(VK_CONTROL, false);
      if (shift) input::Key(VK_SHIFT, false);
    }
    // One pump serves the whole script, so checks belong after Keys returns and not between its
    // words.
    qvtest::Pump();
  }

  static std::string Text(HWND edit) {
    // Leaves one byte for the terminator that GetWindowText writes, then cuts the string to the
    // returned count, which leaves it out. For "abc" that is 4 bytes, then 3; for an empty edit 1,
    // then 0.
    std::string text(static_cast<size_t>(GetWindowTextLength(edit)) + 1, '\0');
    text.resize(
        static_cast<size_t>(GetWindowText(edit, text.data(), static_cast<int>(text.size()))));
    return text;
  }

  // Joins the pixel rows into one vector so that two pictures can be compared with a single ==.
  static std::vector<uint8_t> Pixels(const platform::Image& image) {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < image.GetHeight(); ++y)
      out.insert(out.end(), image.GetRow(y), image.GetRow(y) + image.RowBytes());
    return out;
  }

  // Reads the selection through the two pointers, which receive full 32-bit positions, where the
  // packed return value has only 16 bits for each. Positions count characters, not UTF-8 bytes.
  static std::pair<DWORD, DWORD> Selection(HWND edit) {
    DWORD start = 0;
    DWORD end = 0;
    SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {start, end};
  }
};

// Each row gets an edit of its own, sets the selection, runs its key script, and then compares
// both the text and the final selection.
TEST_F(EditTest, KeysEditAndSelect) {
  // The anchor and caret go to EM_SETSEL in that order, while start and end are what EM_GETSEL
  // gives back, the smaller first. With equal values there is just a caret and no selection.
  struct Case {
    const char* what;
    const char* text;
    int anchor;
    int caret;
    const char* keys;
    const char* expected;
    DWORD start;
    DWORD end;
    // Comes last with a default, so only rows that need another style have to name one.
    DWORD style = ES_AUTOHSCROLL;
  };
  // Some rows traced: Ctrl+Left from 13 in "one two three" stops at 8, then 4. In "abc\r\nxyz" the
  // second line starts at 5, so Down from column 2 lands on 7. A line break fills two positions
  // but is one step: Left from 4 in "a\r\nb" gives 3, then 1. An accented letter of two bytes is
  // one position, so two Lefts from 3 reach 1.
  const Case cases[] = {
      {"typing", "", 0, 0, "'abc", "abc", 3, 3},
      {"typing replaces the selection", "hello", 1, 4, "'J", "hJo", 2, 2},
      {"Shift+Left extends", "hello", 5, 5, "S-Left S-Left", "hello", 3, 5},
      {"Left collapses a selection to its start", "hello", 1, 4, "Left", "hello", 1, 1},
      {"Right collapses to the end", "hello", 1, 4, "Right", "hello", 4, 4},
      {"Home and End", "hello", 2, 2, "Home 'x End 'y", "xhelloy", 7, 7},
      {"Shift+Home selects to the start", "hello", 3, 3, "S-Home", "hello", 0, 3},
      {"Ctrl+Left by words", "one two three", 13, 13, "C-Left C-Left", "one two three", 4, 4},
      {"Ctrl+Right by words", "one two three", 0, 0, "C-Right C-Right", "one two three", 8, 8},
      {"Ctrl+Shift+Right selects a word", "one two", 0, 0, "C-S-Right", "one two", 0, 4},
      {"Backspace", "abcd", 3, 3, "Back", "abd", 2, 2},
      {"Backspace at the start", "abcd", 0, 0, "Back", "abcd", 0, 0},
      {"Delete", "abcd", 1, 1, "Del", "acd", 1, 1},
      {"Delete a selection", "abcd", 1, 3, "Del", "ad", 1, 1},
      {"Ctrl+A then typing", "hello", 2, 2, "C-A 'x", "x", 1, 1},
      {"a character is one position",
       "a\xC3\xB1"
       "b",
       3, 3, "Left Left Back",
       "\xC3\xB1"
       "b",
       0, 0},
      {"Backspace takes a whole character", "a\xE2\x82\xAC", 2, 2, "Back", "a", 1, 1},
      {"typing UTF-8", "", 0, 0, "'\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 3, 3},
      {"a line break is one step", "a\r\nb", 4, 4, "Left Left", "a\r\nb", 1, 1, ES_MULTILINE},
      {"Enter in multi-line", "ab", 1, 1, "Enter", "a\r\nb", 3, 3, ES_MULTILINE},
      {"Enter in single-line", "ab", 1, 1, "Enter", "ab", 1, 1},
      {"Backspace joins lines", "a\r\nb", 3, 3, "Back", "ab", 1, 1, ES_MULTILINE},
      {"Down keeps the column", "abc\r\nxyz", 2, 2, "Down", "abc\r\nxyz", 7, 7, ES_MULTILINE},
      {"Ctrl+End", "abc\r\nxyz", 0, 0, "C-End", "abc\r\nxyz", 8, 8, ES_MULTILINE},
      {"read-only ignores typing", "abc", 3, 3, "'x Back Del", "abc", 3, 3,
       ES_AUTOHSCROLL | ES_READONLY},
      {"upper case", "", 0, 0, "'aB", "AB", 2, 2, ES_AUTOHSCROLL | ES_UPPERCASE},
  };
  for (const auto& c : cases) {
    // The edit is taller here than MakeEdit's default, which gives the multi-line rows room for
    // more than one line.
    HWND edit = MakeEdit(c.text, c.style, RECT{10, 10, 210, 80});
    SendMessage(edit, EM_SETSEL, c.anchor, c.caret);
    Keys(c.keys);
    EXPECT_EQ(Text(edit), c.expected) << c.what;
    EXPECT_EQ(Selection(edit), std::make_pair(c.start, c.end)) << c.what;
    DestroyWindow(edit);
  }
}

// Covers the special arguments of EM_SETSEL and both ways of reading the selection back.
TEST_F(EditTest, SetSelForms) {
  HWND edit = MakeEdit("hello");
  struct Case {
    int start;
    int end;
    DWORD want_start;
    DWORD want_end;
  };
  // An end of -1 selects to the end of the text, a start after the end is swapped, so 4,2 reads
  // back as 2,4, and an end of 99 is cut to the length, 5. A start of -1 drops the selection and
  // leaves the caret where it was.
  const Case cases[] = {{0, -1, 0, 5}, {1, 3, 1, 3}, {4, 2, 2, 4}, {-1, 0, 4, 4}, {2, 99, 2, 5}};
  SendMessage(edit, EM_SETSEL, 0, 0);
  for (const auto& c : cases) {
    // Puts a selection of 0 to 4 in place first, so that the -1 row has something to drop. The
    // caret was at 4, hence the expected 4,4.
    if (c.start == -1) SendMessage(edit, EM_SETSEL, 0, 4);
    SendMessage(edit, EM_SETSEL, static_cast<WPARAM>(c.start), c.end);
    EXPECT_EQ(Selection(edit), std::make_pair(c.want_start, c.want_end)) << c.start << "," << c.end;
  }
  SendMessage(edit, EM_SETSEL, 1, 3);
  // With null pointers the answer comes only in the return value, start in the low word and end in
  // the high word.
  EXPECT_EQ(SendMessage(edit, EM_GETSEL, 0, 0), MAKELPARAM(1, 3));
  EXPECT_TRUE(Codes().empty()) << "selecting changes no text";
}

// Text is changed by three routes, a key, WM_SETTEXT and EM_REPLACESEL, and each must give the
// same pair, EN_UPDATE before EN_CHANGE.
TEST_F(EditTest, NotificationsFollowChanges) {
  HWND edit = MakeEdit("");
  Keys("'a");
  SetWindowText(edit, "new");
  SendMessage(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("!"));
  // Moving the focus to the frame adds the closing EN_KILLFOCUS without another change pair.
  SetFocus(frame);
  EXPECT_EQ(Codes(), (std::vector<WORD>{EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE, EN_UPDATE,
                                        EN_CHANGE, EN_KILLFOCUS}));
  EXPECT_EQ(Text(edit), "!new") << "WM_SETTEXT puts the caret at the start";
  Forget();
  SetFocus(edit);
  EXPECT_EQ(Codes(), (std::vector<WORD>{EN_SETFOCUS}));
  char buffer[16];
  GetWindowText(edit, buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "!new");
}

// The limit holds for typing and pasting, but not for text set by the program.
TEST_F(EditTest, LimitStopsInputWithMaxText) {
  HWND edit = MakeEdit("");
  SendMessage(edit, EM_LIMITTEXT, 5, 0);
  EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 5);
  // Seven letters against a limit of five: five go in with an EN_CHANGE each, and the last two are
  // refused with an EN_MAXTEXT each.
  Keys("'abcdefg");
  EXPECT_EQ(Text(edit), "abcde");
  auto codes = Codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), EN_MAXTEXT), 2);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), EN_CHANGE), 5);

  // A paste is cut to fit; WM_SETTEXT is not held to the limit.
  platform::controls::CurrentTextClipboard().SetText("123456");
  // Selecting two of the five characters makes room for two. Three stay, so "123456" is cut to
  // "12" and replaces "bc".
  SendMessage(edit, EM_SETSEL, 1, 3);
  Forget();
  SendMessage(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(edit), "a12de");
  // The refusal is reported before the update and change of the part that did fit.
  EXPECT_EQ(Codes().front(), EN_MAXTEXT);
  SetWindowText(edit, "longer than five");
  EXPECT_EQ(Text(edit), "longer than five");
  // A limit of zero asks for the largest one, not for an edit that takes nothing.
  SendMessage(edit, EM_LIMITTEXT, 0, 0);
  EXPECT_GT(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 0x7FFF0000);
}

TEST_F(EditTest, EdgeLimitsEditsThatDoNotScroll) {
  // No ES_AUTOHSCROLL and only 30 pixels of width, so the edge stops the typing although no limit
  // was set.
  HWND edit = MakeEdit("", 0, RECT{10, 10, 40, 34});
  Keys("'abcdefghijklmnop");
  std::string text = Text(edit);
  EXPECT_FALSE(text.empty());
  // How many letters fit depends on the font, so the test asks only for some but fewer than the 16
  // typed.
  EXPECT_LT(text.size(), 16u) << "only what fits the width";
  auto codes = Codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), EN_MAXTEXT), codes.end());
}

// One undo step is kept, and undoing swaps it with the current text, so a second undo brings the
// change back. Replacing without undo, emptying the buffer and setting new text each discard that
// step.
TEST_F(EditTest, OneLevelUndo) {
  HWND edit = MakeEdit("");
  EXPECT_FALSE(SendMessage(edit, EM_CANUNDO, 0, 0));
  // Two typed words with no other key between them form one run, so a single undo removes all
  // three letters.
  Keys("'ab 'c");
  EXPECT_TRUE(SendMessage(edit, EM_CANUNDO, 0, 0));
  Keys("C-Z");
  EXPECT_EQ(Text(edit), "") << "typed characters are one step";
  Keys("C-Z");
  EXPECT_EQ(Text(edit), "abc") << "undo again redoes";
  // Backspace leaves "ab" as a new step of its own, and undoing it restores the "c" without
  // touching the typed run.
  Keys("Back");
  SendMessage(edit, WM_UNDO, 0, 0);
  EXPECT_EQ(Text(edit), "abc");
  // Undo back to earlier text does not clear the modified flag.
  EXPECT_TRUE(SendMessage(edit, EM_GETMODIFY, 0, 0));

  // FALSE as the first argument means the replacement cannot be undone, and the step kept before
  // it is dropped as well.
  SendMessage(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("x"));
  EXPECT_FALSE(SendMessage(edit, EM_CANUNDO, 0, 0)) << "a replacement without undo";
  SendMessage(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("y"));
  EXPECT_TRUE(SendMessage(edit, EM_UNDO, 0, 0));
  // After the undo above, another one would redo the "y", so the failure that follows shows that
  // the buffer really was emptied.
  SendMessage(edit, EM_EMPTYUNDOBUFFER, 0, 0);
  EXPECT_FALSE(SendMessage(edit, EM_UNDO, 0, 0));
  // WM_SETTEXT starts afresh: it clears the undo step as well as the modified flag.
  SetWindowText(edit, "fresh");
  EXPECT_FALSE(SendMessage(edit, EM_CANUNDO, 0, 0));
  EXPECT_FALSE(SendMessage(edit, EM_GETMODIFY, 0, 0)) << "new text is unmodified";
  SendMessage(edit, EM_SETMODIFY, TRUE, 0);
  EXPECT_TRUE(SendMessage(edit, EM_GETMODIFY, 0, 0));
}

// A clipboard held in memory, so a test can read what the edit wrote and choose what it will
// paste.
class RecordingClipboard : public platform::controls::TextClipboard {
 public:
  void SetText(const std::string& utf8) override {
    text = utf8;
    ++sets;
  }
  std::optional<std::string> GetText() override { return text; }
  // Has no value until the first SetText, which is how an empty clipboard looks to the edit.
  std::optional<std::string> text;
  // Counts writes, even of the same text again, so a test can show that no write took place at
  // all.
  int sets = 0;
};

TEST_F(EditTest, ClipboardRoundTrip) {
  RecordingClipboard clipboard;
  platform::controls::SetTextClipboard(&clipboard);
  HWND edit = MakeEdit("hello w\xC3\xB6rld");
  // Positions 6 to 11 hold five characters but six bytes, because the accented letter takes two.
  // Counting bytes here would cut the word short.
  SendMessage(edit, EM_SETSEL, 6, 11);
  // End drops the selection before the paste. Without it the copied word would replace itself and
  // the text would not grow.
  Keys("C-C End C-V");
  EXPECT_EQ(clipboard.text, "w\xC3\xB6rld");
  EXPECT_EQ(Text(edit), "hello w\xC3\xB6rldw\xC3\xB6rld");
  Keys("C-A C-X");
  EXPECT_EQ(Text(edit), "");
  EXPECT_EQ(clipboard.text, "hello w\xC3\xB6rldw\xC3\xB6rld");
  // Shift+Ins is the other paste key. It refills the edit that Ctrl+X has just emptied.
  Keys("S-Ins");
  EXPECT_EQ(Text(edit), "hello w\xC3\xB6rldw\xC3\xB6rld");
  // The first six characters are "hello " with its space, so clearing them leaves the two joined
  // words.
  SendMessage(edit, EM_SETSEL, 0, 6);
  SendMessage(edit, WM_CLEAR, 0, 0);
  EXPECT_EQ(Text(edit), "w\xC3\xB6rldw\xC3\xB6rld");

  // Written straight into the field, so this is not counted in sets. The whole text is then
  // selected so that the paste replaces it.
  clipboard.text = "one\r\ntwo";
  SendMessage(edit, EM_SETSEL, 0, -1);
  SendMessage(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(edit), "one") << "a single-line edit takes the first line";
}

// With no clipboard installed by the test, the edit must use the system one, in both directions.
TEST_F(EditTest, ByDefaultTheSystemClipboardIsShared) {
  HWND edit = MakeEdit("copy me");
  // Positions 5 to 7 of "copy me" are "me".
  SendMessage(edit, EM_SETSEL, 5, 7);
  Keys("C-C");
  EXPECT_EQ(platform::headless::OutsideClipboardView().text, "me") << "another program sees it";
  // The backend's own clipboard must agree with what the other program sees.
  EXPECT_EQ(platform::Backend().clipboard().GetText(), "me");

  platform::headless::SetOutsideClipboard({"from elsewhere", {}});
  // The selection is still in place after the copy, so End is needed to append and not overwrite
  // "me".
  Keys("End C-V");
  EXPECT_EQ(Text(edit), "copy mefrom elsewhere");
  // Another program holding only files leaves nothing to paste.
  platform::headless::SetOutsideClipboard({std::nullopt, {"/tmp/a.jpg"}});
  // The clipboard is in use but has no text, so pasting must leave the edit as it was.
  Keys("C-V");
  EXPECT_EQ(Text(edit), "copy mefrom elsewhere");
}

TEST_F(EditTest, NumberEditRejectsOtherCharacters) {
  HWND edit = MakeEdit("", ES_AUTOHSCROLL | ES_NUMBER);
  // Throws away beeps from before, so that the counts below belong to this test's input.
  platform::headless::TakeBeeps();
  // The digits go in and the letter between them is dropped with one beep; typing is judged
  // character by character.
  Keys("'1a2");
  EXPECT_EQ(Text(edit), "12");
  EXPECT_EQ(platform::headless::TakeBeeps().size(), 1u);
  // A paste is judged as a whole, unlike one that is too long, which is cut to fit.
  platform::controls::CurrentTextClipboard().SetText("3x");
  SendMessage(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(edit), "12") << "the whole paste is refused";
  EXPECT_EQ(platform::headless::TakeBeeps().size(), 1u);
  platform::controls::CurrentTextClipboard().SetText("34");
  SendMessage(edit, WM_PASTE, 0, 0);
  // The caret still stands after "12", so the accepted paste lands behind it.
  EXPECT_EQ(Text(edit), "1234");
}

TEST_F(EditTest, PasswordHidesButKeepsText) {
  RecordingClipboard clipboard;
  platform::controls::SetTextClipboard(&clipboard);
  HWND edit = MakeEdit("secret", ES_AUTOHSCROLL | ES_PASSWORD);
  EXPECT_EQ(SendMessage(edit, EM_GETPASSWORDCHAR, 0, 0), '*');
  EXPECT_EQ(Text(edit), "secret");
  // Tries copy and cut by key, and the messages below try them directly, as both routes have to be
  // refused. A refused cut must also leave the text in place, which the check for "secret" shows.
  Keys("C-A C-C C-X");
  SendMessage(edit, WM_COPY, 0, 0);
  SendMessage(edit, WM_CUT, 0, 0);
  EXPECT_EQ(clipboard.sets, 0) << "a password never leaves the edit";
  EXPECT_EQ(Text(edit), "secret");

  // Every character shows as the same mark: two texts of one length look alike.
  SetFocus(frame);
  // With the focus on the frame, neither the caret nor the selection left by Ctrl+A can make the
  // two pictures differ.
  PaintAll();
  auto hidden = platform::Snapshot(edit);
  // Six characters again, as in "secret", since a different length would rightly show a different
  // number of marks.
  SetWindowText(edit, "abcdef");
  PaintAll();
  EXPECT_EQ(Pixels(platform::Snapshot(edit)), Pixels(hidden));
  // A mark of 0 turns hiding off: the style bit goes too, and the letters now drawn must differ
  // from the marks.
  SendMessage(edit, EM_SETPASSWORDCHAR, 0, 0);
  EXPECT_FALSE(GetWindowLongPtr(edit, GWL_STYLE) & ES_PASSWORD);
  PaintAll();
  EXPECT_NE(Pixels(platform::Snapshot(edit)), Pixels(hidden));
}

// Each line break takes two positions, so the four lines start at 0, 5, 10 and 12, and the third
// is empty.
TEST_F(EditTest, MultiLineLineMessages) {
  HWND edit =
      MakeEdit("one\r\ntwo\r\n\r\nfour", ES_MULTILINE | ES_AUTOHSCROLL, RECT{10, 10, 210, 110});
  EXPECT_EQ(SendMessage(edit, EM_GETLINECOUNT, 0, 0), 4);
  struct Case {
    UINT message;
    WPARAM w;
    LRESULT expected;
  };
  // EM_LINELENGTH takes a character position, not a line number: 5 lies in "two" and gives 3, and
  // 10 lies on the empty line and gives 0. EM_LINEINDEX answers -1 for a line that does not exist,
  // while EM_LINEFROMCHAR takes a position past the end, such as 99, to the last line.
  const Case cases[] = {
      {EM_LINEINDEX, 0, 0},     {EM_LINEINDEX, 1, 5},     {EM_LINEINDEX, 2, 10},
      {EM_LINEINDEX, 3, 12},    {EM_LINEINDEX, 4, -1},    {EM_LINELENGTH, 5, 3},
      {EM_LINELENGTH, 10, 0},   {EM_LINELENGTH, 12, 4},   {EM_LINEFROMCHAR, 0, 0},
      {EM_LINEFROMCHAR, 6, 1},  {EM_LINEFROMCHAR, 11, 2}, {EM_LINEFROMCHAR, 12, 3},
      {EM_LINEFROMCHAR, 99, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SendMessage(edit, c.message, c.w, 0), c.expected) << c.message << "(" << c.w << ")";
  SendMessage(edit, EM_SETSEL, 6, 6);
  EXPECT_EQ(SendMessage(edit, EM_LINEINDEX, static_cast<WPARAM>(-1), 0), 5) << "the caret's line";
  EXPECT_EQ(SendMessage(edit, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0), 1);

  // EM_GETLINE reads the room in the buffer from its first WORD, which the copied text then
  // overwrites, so it has to be set again before each call.
  char buffer[8] = {};
  *reinterpret_cast<WORD*>(buffer) = sizeof(buffer);
  EXPECT_EQ(SendMessage(edit, EM_GETLINE, 3, reinterpret_cast<LPARAM>(buffer)), 4);
  // The copied line has no terminator, so the string is built from the returned length.
  EXPECT_EQ(std::string(buffer, 4), "four");
  *reinterpret_cast<WORD*>(buffer) = 2;
  // With room for two characters, only the first two of "two" are copied.
  EXPECT_EQ(SendMessage(edit, EM_GETLINE, 1, reinterpret_cast<LPARAM>(buffer)), 2);
  EXPECT_EQ(std::string(buffer, 2), "tw");
}

// Without ES_AUTOHSCROLL, lines wrap at the width of the edit; with it, only real line breaks make
// new lines.
TEST_F(EditTest, WordWrapMakesLines) {
  HWND edit = MakeEdit("", ES_MULTILINE, RECT{10, 10, 70, 200});
  SetWindowText(edit, "aaa bbb ccc ddd eee fff ggg");
  LRESULT lines = SendMessage(edit, EM_GETLINECOUNT, 0, 0);
  EXPECT_GT(lines, 2);
  // A word and its space take four positions, so a break after a space falls on a multiple of
  // four, whatever number of words the font lets fit.
  EXPECT_EQ(SendMessage(edit, EM_LINEINDEX, 1, 0) % 4, 0) << "lines break after a space";
  // A word longer than the line breaks inside.
  SetWindowText(edit, "abcdefghijklmnopqrstuvwxyz");
  EXPECT_GT(SendMessage(edit, EM_GETLINECOUNT, 0, 0), 1);
  // With horizontal scrolling nothing wraps.
  HWND wide = MakeEdit("aaa bbb ccc ddd eee fff ggg", ES_MULTILINE | ES_AUTOHSCROLL,
                       RECT{80, 10, 140, 200});
  EXPECT_EQ(SendMessage(wide, EM_GETLINECOUNT, 0, 0), 1);
}

TEST_F(EditTest, ScrollingFollowsTheCaret) {
  std::string text;
  for (int i = 0; i < 20; ++i)
    text += "line " + std::to_string(i) + "\r\n";
  // Twenty lines that each end in a break give 21, the last one empty, in an edit only 50 pixels
  // high.
  HWND edit = MakeEdit(text.c_str(), ES_MULTILINE | ES_AUTOVSCROLL, RECT{10, 10, 210, 60});
  EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  // The text is plain ASCII, so its size in bytes is also the position after the last character.
  SendMessage(edit, EM_SETSEL, text.size(), text.size());
  EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << "EM_SETSEL does not scroll";
  SendMessage(edit, EM_SCROLLCARET, 0, 0);
  LRESULT first = SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
  // Only a few lines fit in 50 pixels, so showing the last one puts the first visible line near
  // the end.
  EXPECT_GT(first, 15);
  POINT caret;
  ASSERT_TRUE(GetCaretPos(&caret));
  EXPECT_LT(caret.y, 50) << "the caret is in view";
  // Scrolls by lines relative to the current place; a negative count goes towards the start.
  EXPECT_TRUE(SendMessage(edit, EM_LINESCROLL, 0, -3));
  EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), first - 3);
  // The view was scrolled away from the top, so moving the caret there has to bring the view
  // along.
  Keys("C-Home");
  EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);

  // MakeEdit moves the focus, so the typing below goes to this edit, which is 50 pixels wide and
  // too narrow for 26 letters at once.
  HWND single = MakeEdit("", ES_AUTOHSCROLL, RECT{10, 70, 60, 94});
  Keys("'abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(Text(single), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_GT(SendMessage(single, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << "the first visible character";
}

TEST_F(EditTest, VerticalBarFollowsAndScrolls) {
  std::string text;
  for (int i = 0; i < 20; ++i)
    text += "line " + std::to_string(i) + "\r\n";
  HWND edit =
      MakeEdit(text.c_str(), ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, RECT{10, 10, 210, 60});
  SCROLLINFO info;
  info.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(edit, SB_VERT, &info));
  // The range is zero-based, so its maximum is the number of the last line.
  EXPECT_EQ(info.nMax, 20) << "21 lines, the last one empty";
  EXPECT_GT(info.nPage, 0u);
  SendMessage(edit, EM_SETSEL, text.size(), text.size());
  SendMessage(edit, EM_SCROLLCARET, 0, 0);
  GetScrollInfo(edit, SB_VERT, &info);
  // The bar's position is the number of the first visible line, so the two must agree after each
  // scroll.
  EXPECT_EQ(info.nPos, SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
  Forget();
  SendMessage(edit, WM_VSCROLL, SB_LINEUP, 0);
  // info was read before the line up and serves as the old position here.
  EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), info.nPos - 1);
  EXPECT_EQ(Codes(), (std::vector<WORD>{EN_VSCROLL}));
  SendMessage(edit, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  EXPECT_EQ(GetScrollPos(edit, SB_VERT), 0);
}

TEST_F(EditTest, MouseSelects) {
  HWND edit = MakeEdit("alpha beta gamma", ES_AUTOHSCROLL);
  // Finds the screen point of a character, one pixel right of its left edge and a little below its
  // top, so that a click there falls before that character and not after it.
  auto at = [&](int index) {
    LRESULT pos = SendMessage(edit, EM_POSFROMCHAR, index, 0);
    return At(edit, GET_X_LPARAM(pos) + 1, GET_Y_LPARAM(pos) + 5);
  };
  input::Click(at(2));
  qvtest::Pump();
  EXPECT_EQ(Selection(edit), std::make_pair(DWORD{2}, DWORD{2}));

  input::MoveTo(at(6));
  input::Press();
  qvtest::Pump();
  // The edit holds the mouse from press to release, so a drag is followed until the button comes
  // up.
  EXPECT_EQ(GetCapture(), edit);
  input::MoveTo(at(9));
  qvtest::Pump();
  input::Release();
  qvtest::Pump();
  EXPECT_EQ(GetCapture(), nullptr);
  // Press before character 6 and release before character 9 selects "bet", the end not included.
  EXPECT_EQ(Selection(edit), std::make_pair(DWORD{6}, DWORD{9}));

  // Waits out the double-click time, so that the earlier press cannot join the clicks that follow.
  platform::AdvanceClock(GetDoubleClickTime() + 1);
  // Character 13 is inside "gamma", which runs from 11 to 16, and the selection must cover all of
  // it.
  input::DoubleClick(at(13));
  qvtest::Pump();
  EXPECT_EQ(Selection(edit), std::make_pair(DWORD{11}, DWORD{16})) << "the word";
  // Asks for the place of character 7 and then for the character at that place, so the two
  // messages must undo each other.
  LRESULT hit = SendMessage(edit, EM_CHARFROMPOS, 0, SendMessage(edit, EM_POSFROMCHAR, 7, 0));
  EXPECT_EQ(LOWORD(hit), 7);
  EXPECT_EQ(SendMessage(edit, EM_POSFROMCHAR, 16, 0), -1) << "past the last character";
}

// Lengths and buffer sizes count UTF-8 bytes, unlike selection positions, so a short buffer could
// end in the middle of a character.
TEST_F(EditTest, TextBufferNeverSplitsACharacter) {
  HWND edit = MakeEdit(
      "a\xE2\x82\xAC"
      "b");
  EXPECT_EQ(GetWindowTextLength(edit), 5);
  char buffer[4];
  // Four bytes leave three for text after the terminator. The letter takes one, the euro sign
  // needs three more, so only the letter is copied.
  EXPECT_EQ(GetWindowText(edit, buffer, 4), 1) << "the euro sign needs three bytes";
  EXPECT_STREQ(buffer, "a");
  char exact[5];
  // One byte more is exactly enough for the letter, the euro sign and the terminator; the "b" is
  // left off.
  EXPECT_EQ(GetWindowText(edit, exact, 5), 4);
  EXPECT_STREQ(exact, "a\xE2\x82\xAC");
  // Pairs of input and expected text. The replacement is counted by bytes and not by sequences, so
  // a three-byte surrogate turns into three marks.
  const std::pair<const char*, const char*> malformed[] = {
      {"x\xFFy", "x\xEF\xBF\xBDy"},                              // not a lead byte
      {"x\xC3", "x\xEF\xBF\xBD"},                                // cut short
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong NUL
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
  };
  for (const auto& [in, out] : malformed) {
    SetWindowText(edit, in);
    EXPECT_EQ(Text(edit), out) << "each malformed byte becomes U+FFFD";
  }
}

TEST_F(EditTest, DialogCodesAndColours) {
  struct Case {
    DWORD style;
    LRESULT code;
  };
  const LRESULT base = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  // Neither multi-line nor want-return alone changes the answer; only both together make the edit
  // claim all keys, Enter included.
  const Case cases[] = {{0, base},
                        {ES_MULTILINE, base},
                        {ES_WANTRETURN, base},
                        {ES_MULTILINE | ES_WANTRETURN, base | DLGC_WANTALLKEYS}};
  for (const auto& c : cases) {
    HWND edit = Make("EDIT", "", c.style, RECT{10, 10, 100, 30});
    EXPECT_EQ(SendMessage(edit, WM_GETDLGCODE, 0, 0), c.code) << c.style;
    DestroyWindow(edit);
  }
  HWND edit = Make("EDIT", "x", 0, RECT{10, 10, 100, 30});
  PaintAll();
  // The edit asks for its colours before drawing and passes its own handle, which tells the parent
  // which control is asking.
  EXPECT_EQ(log.Only(WM_CTLCOLOREDIT).back().lParam, reinterpret_cast<LPARAM>(edit));
  EXPECT_EQ(SendMessage(edit, EM_SETREADONLY, TRUE, 0), TRUE);
  PaintAll();
  EXPECT_EQ(log.Only(WM_CTLCOLORSTATIC).back().lParam, reinterpret_cast<LPARAM>(edit))
      << "a read-only edit is coloured like a static";
}

TEST_F(EditTest, CaretFollowsFocus) {
  HWND edit = MakeEdit("abc");
  POINT caret;
  // The caret stands at the start of the new text here, so moving it to position 3 must increase
  // x.
  ASSERT_TRUE(GetCaretPos(&caret));
  SendMessage(edit, EM_SETSEL, 3, 3);
  POINT moved;
  GetCaretPos(&moved);
  EXPECT_GT(moved.x, caret.x);
  SetFocus(frame);
  EXPECT_FALSE(GetCaretPos(&caret)) << "the caret left with the focus";
}

TEST_F(EditTest, Snapshot) {
  // Only this edit is made with MakeEdit, which takes the focus. Using it for the others too would
  // move the focus away, and the selection would no longer show.
  HWND plain = MakeEdit("Selected text here", ES_AUTOHSCROLL, RECT{10, 10, 210, 34});
  SendMessage(plain, EM_SETSEL, 0, 8);
  Make("EDIT", "right", ES_RIGHT, RECT{10, 40, 210, 64}, 2);
  Make("EDIT", "centre", ES_CENTER, RECT{10, 70, 210, 94}, 3);
  Make("EDIT", "secret", ES_PASSWORD, RECT{10, 100, 210, 124}, 4);
  Make("EDIT", "read only", ES_READONLY, RECT{10, 130, 210, 154}, 5);
  Make("EDIT", "A multi-line edit whose text wraps at the edge\r\nand a second paragraph",
       ES_MULTILINE, RECT{220, 10, 380, 120}, 6);
  PaintAll();
  EXPECT_TRUE(SaveSnapshot("edits.png"));
  auto image = platform::Snapshot(plain);
  COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  // Two pixels in from the corner lies within the highlight behind the first selected character,
  // before its letter is drawn.
  EXPECT_EQ(
      image.GetPixelColor(2, 2),
      platform::ImageColor::Rgb(GetRValue(highlight), GetGValue(highlight), GetBValue(highlight)))
      << "the selection shows in the highlight colour";
}

}  // namespace

// Compact display forms of a path, measured in a fixed-pitch font so each
// expectation is a count of characters.
#include <gtest/gtest.h>

#include <string>

#include "foundation/CPath.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiText.h"
#include "platform/window/Messages.h"
#include "platform/window/Painting.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// Supplies a memory device context with a fixed-pitch font selected and the width of one character
// in it, so that tests can state room in characters and multiply by advance to get pixels.
class CPathCompactTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    font = CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Courier New");
    dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, font);
    SIZE one{}, ten{};
    GetTextExtentPoint32(dc, "M", 1, &one);
    GetTextExtentPoint32(dc, "MMMMMMMMMM", 10, &ten);
    advance = one.cx;
    ASSERT_GT(advance, 0);
    // Ten letters must be exactly ten times as wide as one, or the widths below would not stand
    // for character counts.
    ASSERT_EQ(ten.cx, 10 * advance) << "the test font must have fixed advances";
  }
  void TearDown() override {
    // The context goes first, because the font is still selected in it and a selected font must
    // not be deleted.
    DeleteDC(dc);
    DeleteObject(font);
    WindowTest::TearDown();
  }
  HFONT font = nullptr;
  HDC dc = nullptr;
  int advance = 0;
};

TEST_F(CPathCompactTest, KeepsTheStartAndTheFileNameAtSeveralWidths) {
  const CPath path("/home/ann/Pictures/Summer/beach.jpg");  // 35 characters
  struct Case {
    int chars;  // room, in characters
    const char* expected;
  };
  // The ellipsis and "/beach.jpg" take 13 characters and the start of the path gets the rest: 34
  // leaves 21 for "/home/ann/Pictures/Su", 22 leaves 9 for "/home/ann" and 14 leaves 1 for "/".
  // From 13 down the start is gone and the result stays the same, even when it no longer fits.
  const Case cases[] = {
      {40, "/home/ann/Pictures/Summer/beach.jpg"},
      {35, "/home/ann/Pictures/Summer/beach.jpg"},
      {34, "/home/ann/Pictures/Su.../beach.jpg"},
      {22, "/home/ann.../beach.jpg"},
      {14, "/.../beach.jpg"},
      {13, ".../beach.jpg"},
      // Never less than the file name after the ellipsis.
      {5, ".../beach.jpg"},
      {0, ".../beach.jpg"},
  };
  for (const Case& c : cases) {
    const CString compact = path.GetCompactStr(dc, c.chars * advance);
    EXPECT_STREQ(compact, c.expected) << c.chars;
  }
  // The flags are those of GetStr.
  EXPECT_STREQ(CPath("/a b/c.txt").GetCompactStr(dc, 100 * advance, CPath::kQuoteSpaces),
               "\"/a b/c.txt\"");
}

TEST_F(CPathCompactTest, CutsBetweenCharactersNotBytes) {
  // Three two-byte letters make this 11 characters in 14 bytes, so a count of bytes would shorten
  // it too early.
  const CPath path("/d\xC3\xBC\xC3\xBC\xC3\xBC/x.jpg");
  EXPECT_STREQ(path.GetCompactStr(dc, 11 * advance), path.GetText());  // 11 characters fit
  for (int chars = 0; chars < 11; ++chars) {
    const std::string compact = path.GetCompactStr(dc, chars * advance).str();
    const size_t dots = compact.find("...");
    ASSERT_NE(dots, std::string::npos) << chars;
    if (dots > 0) {
      // 0xC3 is the first byte of the two-byte letter; standing right before the ellipsis it would
      // be half a character.
      EXPECT_NE(static_cast<unsigned char>(compact[dots - 1]), 0xC3) << chars;
    }
  }
}

TEST_F(CPathCompactTest, SetDlgItemPathFitsTheControl) {
  qvtest::MessageLog log;
  HWND dialog = qvtest::MakeWindow(&log, RECT{0, 0, 400, 100}, WS_POPUP);
  // The label is 22 characters wide, so its text must match the 22-character case above.
  HWND label = CreateWindowEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 22 * advance, 20,
                              dialog, reinterpret_cast<HMENU>(1001), nullptr, nullptr);
  ASSERT_NE(label, nullptr);
  // The label needs the font that advance was measured in, or its width would hold a different
  // number of characters.
  SendMessage(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  EXPECT_TRUE(CPath("/home/ann/Pictures/Summer/beach.jpg").SetDlgItemPath(dialog, 1001));
  char text[64] = {};
  GetWindowText(label, text, sizeof text);
  EXPECT_STREQ(text, "/home/ann.../beach.jpg");
  // No control has this identifier, so the call reports failure.
  EXPECT_FALSE(CPath("/x").SetDlgItemPath(dialog, 999));
  DestroyWindow(dialog);  // before its font goes
}

}  // namespace

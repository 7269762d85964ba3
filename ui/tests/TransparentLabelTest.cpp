// Labels on a painting parent: real windows on the headless backend.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/controls/tests/SnapshotPath.h"
#include "platform/window/HeadlessBackend.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/tests/SkinParent.h"
#include "ui/text/StyledLabel.h"
#include "ui/text/TransparentLabel.h"

namespace {

using uitest::SkinParent;

// The control id by which the parent's list of resized children is checked.
constexpr int kLabelId = 1001;
// Serves as a text colour to search for, and as a fill that reveals whether a DC was drawn on.
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Gives the tests child windows to subclass and ways to read pixels. The pixels come from the
// parent's snapshot, since the labels are drawn there.
class TransparentLabelTest : public qvtest::WindowTest {
 protected:
  // A plain child window for the label to subclass, as a dialog's static.
  HWND MakeStatic(HWND parent, RECT rect, DWORD style = 0) {
    // The extra style bits let a test choose a static type, which the label later reads as its
    // alignment.
    HWND hwnd = qvtest::MakeWindow(&log, rect, WS_CHILD | WS_VISIBLE | style, 0, parent);
    ::SetWindowLongPtr(hwnd, GWLP_ID, kLabelId);
    return hwnd;
  }
  // Pixels of the parent's snapshot inside `rect` that are not the skin.
  int InkIn(HWND parent, RECT rect, COLORREF ink, int tolerance = 0) {
    // One snapshot serves the whole loop. Counted are the pixels whose red, green and blue all lie
    // within the tolerance of the ink: for black and 24, a grey of 24 counts and one of 25 does
    // not. Right and bottom edges are excluded.
    platform::Image image = platform::Snapshot(parent);
    int count = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
      for (int x = rect.left; x < rect.right; ++x) {
        auto c = image.GetPixelColor(x, y);
        if (std::abs(c.red - GetRValue(ink)) <= tolerance && std::abs(c.green - GetGValue(ink)) <= tolerance &&
            std::abs(c.blue - GetBValue(ink)) <= tolerance)
          ++count;
      }
    return count;
  }
  COLORREF At(HWND parent, int x, int y) {
    // Takes a new snapshot per call, so it shows the current state; for many pixels InkIn's single
    // snapshot is cheaper.
    auto c = platform::Snapshot(parent).GetPixelColor(x, y);
    return RGB(c.red, c.green, c.blue);
  }

  // Receives the messages of the plain child windows made by MakeStatic.
  qvtest::MessageLog log;
};

TEST_F(TransparentLabelTest, ParentDrawsTheTextOverItsSkin) {
  SkinParent parent;
  HWND hwnd = parent.Open(320, 200);
  ui::CTransparentLabel plain, rich;
  ASSERT_TRUE(plain.SubclassWindow(MakeStatic(hwnd, RECT{10, 10, 300, 40})));
  HWND richWindow = MakeStatic(hwnd, RECT{10, 60, 300, 190});
  ASSERT_TRUE(rich.SubclassWindow(richWindow));
  // The parent paints the children in this list, so a label has to be entered here to appear.
  parent.children = {&plain, &rich};
  plain.SetStyle(kWhite, 0, "Tahoma", 14);
  plain.SetText("Plain label over the skin");
  rich.SetStyle(RGB(230, 230, 230), 0, "Tahoma", 13);
  rich.SetRichText(
      "This Loop has a \\b1pending draft\\b0.\\par\\parDo you want to view and edit the \\b1Live Loop\\b0 or "
      "edit your \\b1Draft\\b0? New: \\ac1(3)\\ac0 \\i1italic\\i0 \\ul1underlined\\ul0 \\al x\\ar end");
  qvtest::Pump();

  // The label's own window paints nothing: around the text the skin shows.
  EXPECT_EQ(SkinParent::BandAt(12), At(hwnd, 298, 12));
  // Both points are 2 px inside the label's right edge of 300, where the text does not reach.
  EXPECT_EQ(SkinParent::BandAt(62), At(hwnd, 298, 62));
  // The match is exact, so blended edge pixels of the letters do not count.
  EXPECT_GT(InkIn(hwnd, RECT{10, 10, 300, 40}, kWhite), 20);
  EXPECT_GT(InkIn(hwnd, RECT{10, 60, 300, 190}, RGB(230, 230, 230)), 20);
  // The tolerance also accepts nearly black pixels.
  EXPECT_GT(InkIn(hwnd, RECT{10, 60, 300, 190}, RGB(0, 0, 0), 24), 5) << "the highlight is black";
  EXPECT_TRUE(plain.HasCachedImage());
  ASSERT_TRUE(platform::SavePng(hwnd, qvtest::SnapshotPath("ui-labels-over-skin")));
}

TEST_F(TransparentLabelTest, ChangesShowAfterRefreshOnly) {
  SkinParent parent;
  HWND hwnd = parent.Open(200, 60);
  ui::CTransparentLabel label;
  ASSERT_TRUE(label.SubclassWindow(MakeStatic(hwnd, RECT{0, 0, 200, 40})));
  parent.children = {&label};
  label.SetTextColor(kWhite);
  label.SetFontSize(20);
  label.SetText("WWWW");
  qvtest::Pump();
  // This baseline is needed: if no text were drawn at all, the zero counts below would pass for
  // the wrong reason.
  ASSERT_GT(InkIn(hwnd, RECT{0, 0, 200, 40}, kWhite), 20);

  // Without a refresh the cached image stays on screen.
  label.SetTextColor(RGB(255, 0, 0));
  ::InvalidateRect(hwnd, nullptr, TRUE);
  qvtest::Pump();
  // The parent did repaint, but from the label's cached image, so no red can appear yet.
  EXPECT_EQ(0, InkIn(hwnd, RECT{0, 0, 200, 40}, RGB(255, 0, 0)));

  label.Refresh();
  qvtest::Pump();
  EXPECT_GT(InkIn(hwnd, RECT{0, 0, 200, 40}, RGB(255, 0, 0)), 20);
  // The old image must be replaced, not drawn over, so no white may remain.
  EXPECT_EQ(0, InkIn(hwnd, RECT{0, 0, 200, 40}, kWhite));

  // A hidden label is neither asked nor painted, and keeps its image.
  label.ShowWindow(SW_HIDE);
  qvtest::Pump();
  // Large enough to cover the label wherever it is, so a false answer can come from its being
  // hidden and not from its position.
  RECT everything{-10000, -10000, 10000, 10000};
  EXPECT_FALSE(label.IntersectsRect(everything));
  // The parent has painted its skin over the place where the label was.
  EXPECT_EQ(0, InkIn(hwnd, RECT{0, 0, 200, 40}, RGB(255, 0, 0)));
  EXPECT_TRUE(label.HasCachedImage());

  // Destroying the window drops the image.
  label.DestroyWindow();
  EXPECT_FALSE(label.HasCachedImage());
}

TEST_F(TransparentLabelTest, CopyParentBackgroundTakesTheSkinUnderTheChild) {
  SkinParent skinned, bare;
  HWND withSkin = skinned.Open(100, 100);
  // The last argument gives this parent no background to copy.
  HWND without = bare.Open(100, 100, false);
  HWND child = MakeStatic(withSkin, RECT{10, 30, 50, 60});
  HWND orphan = MakeStatic(without, RECT{10, 30, 50, 60});

  HDC dc = ::CreateCompatibleDC(nullptr);
  // 40 by 30 is the exact size of both children: 50 - 10 and 60 - 30.
  HBITMAP bitmap = ::CreateCompatibleBitmap(dc, 40, 30);
  // The first bitmap is kept because ours must be selected out again before it can be deleted.
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  RECT all{0, 0, 40, 30};
  // White marks an untouched DC: a pixel that is still white afterwards was not copied over.
  HBRUSH white = ::CreateSolidBrush(kWhite);
  ::FillRect(dc, &all, white);

  ui::CopyParentBackground(without, orphan, dc);
  EXPECT_EQ(kWhite, ::GetPixel(dc, 5, 5)) << "a parent without background leaves the DC alone";
  // Without a child there is no area to take, so the DC must stay white here as well.
  ui::CopyParentBackground(withSkin, nullptr, dc);
  EXPECT_EQ(kWhite, ::GetPixel(dc, 5, 5));

  ui::CopyParentBackground(withSkin, child, dc);
  // The child's top is at 30 in the parent, so row 0 of the DC shows row 30 of the skin, row 9
  // shows 39 and row 10 shows 40.
  EXPECT_EQ(SkinParent::BandAt(30), ::GetPixel(dc, 0, 0));
  EXPECT_EQ(SkinParent::BandAt(39), ::GetPixel(dc, 39, 9));
  EXPECT_EQ(SkinParent::BandAt(40), ::GetPixel(dc, 0, 10));

  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteObject(white);
  ::DeleteDC(dc);
}

TEST_F(TransparentLabelTest, AutomaticSizeFollowsTheText) {
  SkinParent parent;
  HWND hwnd = parent.Open(300, 300);
  ui::CTransparentLabel label;
  ASSERT_TRUE(label.SubclassWindow(MakeStatic(hwnd, RECT{10, 10, 110, 50})));
  // Set before the text, because the size is worked out when the text is set.
  label.m_autoHeight = true;

  label.SetText("");
  qvtest::Pump();
  RECT rect;
  label.GetClientRect(&rect);
  EXPECT_EQ(20, rect.bottom) << "an empty text is 20 px high";
  ASSERT_FALSE(parent.resized.empty());
  // The parent is told of the resize with the label's control id.
  EXPECT_EQ(static_cast<WPARAM>(kLabelId), parent.resized.back());

  // 400 characters in a label 100 px wide need far more lines than fit into the maximum height.
  std::string longText;
  for (int i = 0; i < 80; ++i) longText += "word ";
  label.SetText(longText.c_str());
  label.GetClientRect(&rect);
  EXPECT_EQ(200, rect.bottom) << "growth stops at the maximum";
  // 110 - 10, as created: automatic height leaves the width alone.
  EXPECT_EQ(100, rect.right) << "the width stays";

  // Coming from 200 px, this shows that the label shrinks too.
  label.SetText("one line");
  label.GetClientRect(&rect);
  // The exact height depends on the font, so a range is checked that holds for one line.
  EXPECT_GT(rect.bottom, 5);
  EXPECT_LT(rect.bottom, 40);

  // Automatic width: one line, height kept; an empty text changes nothing.
  label.m_autoHeight = false;
  label.m_autoWidth = true;
  label.SetText("a somewhat longer single line of text");
  RECT wide;
  label.GetClientRect(&wide);
  EXPECT_GT(wide.right, 150);
  // rect still holds the size from the text "one line", so this compares the height before and
  // after.
  EXPECT_EQ(rect.bottom, wide.bottom);
  label.SetText("");
  label.GetClientRect(&rect);
  // Unlike automatic height, which falls back to 20 px, automatic width keeps the last size for an
  // empty text.
  EXPECT_EQ(wide.right, rect.right);
}

TEST_F(TransparentLabelTest, StyleTakesAlignmentAndOwnerDraw) {
  SkinParent parent;
  HWND hwnd = parent.Open(100, 100);
  // The static types for left, centre and right give 0, 1 and 2; a type that is no text alignment,
  // such as 3, falls back to 0.
  const struct { DWORD type; int alignment; } table[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}};
  for (const auto& row : table) {
    // A new label and window for each row, because SetStyle overwrites the type the alignment
    // comes from.
    ui::CTransparentLabel label;
    HWND child = MakeStatic(hwnd, RECT{0, 0, 50, 20}, row.type);
    ASSERT_TRUE(label.SubclassWindow(child));
    label.SetStyle(kWhite, RGB(1, 2, 3), "Tahoma", 12);
    EXPECT_EQ(row.alignment, label.Alignment());
    // The low five bits hold the static type, and 0xD is owner draw. Row {2, 2} starts with type 2
    // and ends with 0xD, yet its alignment stays 2, so it must be read before the style changes.
    EXPECT_EQ(0xDu, label.GetStyle() & 0x1F);
    label.SetStaticEdge(true);
    EXPECT_TRUE(label.GetExStyle() & WS_EX_STATICEDGE);
    label.SetStaticEdge(false);
    EXPECT_FALSE(label.GetExStyle() & WS_EX_STATICEDGE);
    label.SetRichText("x");
    // The renderer exists while there is rich text; an empty text removes it again.
    EXPECT_TRUE(label.HasRenderer());
    label.SetRichText("");
    EXPECT_FALSE(label.HasRenderer());
    label.DestroyWindow();
  }
}

TEST_F(TransparentLabelTest, StyledLabelAnswersReflectedColour) {
  SkinParent parent;
  HWND hwnd = parent.Open(100, 100);
  ui::CStyledLabel label;
  ASSERT_TRUE(label.SubclassWindow(MakeStatic(hwnd, RECT{0, 0, 50, 20})));
  HDC dc = ::CreateCompatibleDC(nullptr);
  // This is the form in which a parent sends WM_CTLCOLORSTATIC back to the control, with the DC in
  // wParam. The test sends it itself, so the parent plays no part.
  EXPECT_EQ(0, label.SendMessage(OCM__BASE + WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                 reinterpret_cast<LPARAM>(label.m_hWnd)))
      << "no brush until a background colour is set";
  label.SetTextColor(RGB(9, 8, 7));
  label.SetBold(true);
  label.SetBackgroundColor(RGB(1, 2, 3));
  // The answer has two parts: the returned brush, and the text colour, background mode and font
  // set on the DC.
  LRESULT brush = label.SendMessage(OCM__BASE + WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), 0);
  // The handle is the label's own brush, so the test does not delete it.
  EXPECT_EQ(reinterpret_cast<LRESULT>(label.BackgroundBrush()), brush);
  EXPECT_EQ(RGB(9, 8, 7), ::GetTextColor(dc));
  EXPECT_EQ(TRANSPARENT, ::GetBkMode(dc));
  // The label's font is now selected into the DC, which is why a stock font is put back before the
  // DC is deleted.
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(label.Font()), ::GetCurrentObject(dc, OBJ_FONT));
  LOGFONT font{};
  ::GetObject(label.Font(), sizeof(font), &font);
  // 700 is the bold weight asked for above. The face was never set here, so Tahoma is the label's
  // default.
  EXPECT_EQ(700, font.lfWeight);
  EXPECT_STREQ("Tahoma", font.lfFaceName);
  label.SetBorder(true);
  EXPECT_TRUE(label.GetStyle() & WS_BORDER);
  ::SelectObject(dc, ::GetStockObject(SYSTEM_FONT));
  ::DeleteDC(dc);
}

}  // namespace

// The hyperlink control: opening its target by mouse and keyboard through
// the launcher, the parent-notifying styles, hover underlining, painting
// (also through WM_PRINT), tags, and the default launcher's refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "platform/winlib/HyperLink.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using platform::HyperLinkImpl;
using platform::testinput::Click;
using platform::testinput::MoveTo;
using qvtest::MessageLog;

// Puts a hyperlink control on a recording parent window and drives it with simulated mouse and
// keyboard input. The fixture swaps the link launcher for one that only stores the target in
// `opened`, so a test sees what would have been launched, while `log` shows what the parent was
// told. Input takes screen points, which OnLink and BesideLink work out from the control's current
// link rect. Tests pump the queue after input before they look at the results. TearDown destroys
// the control first and then puts the earlier launcher back.
class Link : public HyperLinkImpl<Link> {};

class HyperLinkTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The lambda captures the fixture, so the launcher it replaces is kept and restored in
    // TearDown; otherwise later calls would reach a dead object.
    previous = platform::SetLinkLauncher([this](const std::string& target) {
      opened.push_back(target);
      return true;
    });
    parent = qvtest::MakeWindow(&log, {100, 100, 300, 200}, WS_POPUP | WS_VISIBLE);
    link.SetHyperLink("https://example.test/terms");
    // The control is 180 by 40 pixels at (10, 10) in the parent, and 743 is the child id that
    // WM_COMMAND carries later.
    ASSERT_TRUE(link.Create(parent, {10, 10, 190, 50}, "Terms of Service",
                            WS_CHILD | WS_VISIBLE, 0, 743));
    qvtest::Pump();
  }
  void TearDown() override {
    if (link.m_hWnd) link.DestroyWindow();
    platform::SetLinkLauncher(previous);
    WindowTest::TearDown();
  }

  // A screen point inside the link rect, and one in the control beside it.
  POINT OnLink() const {
    // Three pixels in from the corner, in client coordinates, then converted because Click and
    // MoveTo work on the screen.
    POINT p{link.m_rcLink.left + 3, link.m_rcLink.top + 3};
    ClientToScreen(link.m_hWnd, &p);
    return p;
  }
  POINT BesideLink() const {
    POINT p{link.m_rcLink.right + 5, link.m_rcLink.top + 3};
    ClientToScreen(link.m_hWnd, &p);
    return p;
  }

  // How many pixels of the control, in a snapshot of the parent, have `colour`.
  int CountColour(COLORREF colour) {
    platform::Image image = platform::Snapshot(link.m_hWnd);
    int count = 0;
    for (uint32_t y = 0; y < image.GetHeight(); ++y)
      for (uint32_t x = 0; x < image.GetWidth(); ++x) {
        auto c = image.GetPixelColor(x, y);
        // Only an exact match adds 1, so pixels of a blended edge shade are not counted.
        count += RGB(c.red, c.green, c.blue) == colour;
      }
    return count;
  }

  platform::LinkLauncher previous;
  std::vector<std::string> opened;
  MessageLog log;
  HWND parent = nullptr;
  Link link;
};

TEST_F(HyperLinkTest, AClickOnTheLinkOpensItsTargetOnceAndMarksItVisited) {
  // BesideLink needs free space to the right of the text, within the control's width of 180.
  ASSERT_LT(link.m_rcLink.right, 180);  // the text is narrower than the control
  Click(BesideLink());
  qvtest::Pump();
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(link.m_bVisited);

  Click(OnLink());
  qvtest::Pump();
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.test/terms"});
  EXPECT_TRUE(link.m_bVisited);
  EXPECT_EQ(GetFocus(), link.m_hWnd);
  EXPECT_EQ(GetCapture(), nullptr);
  // With neither the command nor the notify style set, the parent hears nothing of the click.
  EXPECT_EQ(log.Count(WM_COMMAND), 0u);
}

TEST_F(HyperLinkTest, EnterAndSpaceOpenTheLinkOtherKeysDoNot) {
  EXPECT_EQ(SendMessage(link.m_hWnd, WM_GETDLGCODE, 0, 0),
            DLGC_WANTCHARS);
  SetFocus(link.m_hWnd);
  for (UINT vk : {VK_RETURN, VK_SPACE, UINT{'a'}}) {
    platform::testinput::Key(vk, true);
    platform::testinput::Key(vk, false);
  }
  qvtest::Pump();
  // Three keys are pressed and released but only two targets open: one per Enter or Space, so the
  // release doesn't open the link again.
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(HyperLinkTest, CommandAndNotifyStylesTellTheParentInstead) {
  link.SetHyperLinkExtendedStyle(platform::HLINK_COMMANDBUTTON);
  Click(OnLink());
  qvtest::Pump();
  auto commands = log.Only(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  // The low word is the child id given in SetUp and the high word is notification code 0, as for a
  // button click.
  EXPECT_EQ(commands[0].wParam, MAKEWPARAM(743, 0));
  EXPECT_EQ(commands[0].lParam, reinterpret_cast<LPARAM>(link.m_hWnd));

  link.SetHyperLinkExtendedStyle(platform::HLINK_NOTIFYBUTTON);
  std::vector<UINT> codes;
  log.handler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    // The code is copied during the call, because lParam points to the sender's NMHDR, which need
    // not outlive the message.
    if (message == WM_NOTIFY) codes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
    return std::nullopt;
  };
  platform::AdvanceClock(1000);  // not a double click
  Click(OnLink());
  qvtest::Pump();
  EXPECT_EQ(codes, std::vector<UINT>{NM_CLICK});
  // Neither of the two clicks reached the launcher; telling the parent replaces opening the
  // target.
  EXPECT_TRUE(opened.empty());
}

TEST_F(HyperLinkTest, UnderlineOnHoverFollowsThePointerWithTheHandCursor) {
  link.SetHyperLinkExtendedStyle(platform::HLINK_UNDERLINEHOVER);
  EXPECT_EQ(link.LinkFontNow(), link.NormalFont());
  MoveTo(OnLink());
  qvtest::Pump();
  EXPECT_TRUE(link.m_bHover);
  EXPECT_EQ(link.LinkFontNow(), link.m_hFont);
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_HAND));
  MoveTo(BesideLink());
  qvtest::Pump();
  EXPECT_FALSE(link.m_bHover);
  // Hover again first, so that the next move tests leaving the control from a hovered state.
  MoveTo(OnLink());
  qvtest::Pump();
  // The parent starts at (100, 100) and the control covers x 110 to 289 and y 110 to 149, so this
  // point is on the parent but outside the control.
  MoveTo(POINT{105, 180});  // onto the parent: WM_MOUSELEAVE
  qvtest::Pump();
  EXPECT_FALSE(link.m_bHover);
}

TEST_F(HyperLinkTest, PaintsInTheLinkColourThenTheVisitedOneAlsoWhenPrinted) {
  link.m_clrLink = RGB(231, 0, 0);
  link.m_clrVisited = RGB(0, 120, 0);
  link.Invalidate();
  qvtest::Pump();
  EXPECT_GT(CountColour(link.m_clrLink), 0);
  EXPECT_EQ(CountColour(link.m_clrVisited), 0);
  // Navigate goes through the fixture's launcher, which returns true; the link then counts as
  // visited and repaints in the other colour.
  link.Navigate();
  qvtest::Pump();
  EXPECT_EQ(CountColour(link.m_clrLink), 0);
  EXPECT_GT(CountColour(link.m_clrVisited), 0);

  // Printing goes through the same painting code into a memory bitmap.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 180, 40);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SendMessage(link.m_hWnd, WM_PRINT, reinterpret_cast<WPARAM>(dc),
              PRF_CLIENT | PRF_ERASEBKGND);
  int visited = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 180; ++x)
      visited += GetPixel(dc, x, y) == link.m_clrVisited;
  EXPECT_GT(visited, 0);
  // A bitmap can't be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

TEST_F(HyperLinkTest, TagsMakeOnlyTheTaggedWordsTheLink) {
  link.SetHyperLinkExtendedStyle(platform::HLINK_USETAGS);
  link.SetLabel("Read the <A>terms</A> first");
  HDC dc = GetDC(link.m_hWnd);
  HGDIOBJ old = SelectObject(dc, link.NormalFont());
  SIZE before, word;
  // Nine characters, counting the trailing space: the link has to start right where this text
  // ends. It is measured in the normal font, and the tagged word below in the link font, since
  // their widths may differ.
  GetTextExtentPoint32(dc, "Read the ", 9, &before);
  SelectObject(dc, link.LinkFontNow());
  GetTextExtentPoint32(dc, "terms", 5, &word);
  SelectObject(dc, old);
  ReleaseDC(link.m_hWnd, dc);
  EXPECT_EQ(link.m_rcLink.left, before.cx);
  EXPECT_EQ(link.m_rcLink.right - link.m_rcLink.left, word.cx);

  auto parts = platform::hyperlink::SplitTags("no tags here");
  // Without tags the whole text is the link and nothing surrounds it.
  EXPECT_EQ(parts.link, "no tags here");
  EXPECT_TRUE(parts.before.empty() && parts.after.empty());
}

TEST_F(HyperLinkTest, SubclassingTakesTheTextAndAToolTipOnlyWhenTheClassExists) {
  HWND plain = qvtest::MakeWindow(&log, {10, 60, 190, 90}, WS_CHILD | WS_VISIBLE, 0, parent);
  SetWindowText(plain, "Privacy Policy");
  Link other;
  ASSERT_TRUE(other.SubclassWindow(plain));
  EXPECT_EQ(other.GetLabel(), "Privacy Policy");
  // The window was made with only WS_CHILD and WS_VISIBLE, so SS_NOTIFY must come from the
  // subclassing.
  EXPECT_NE(GetWindowLongPtr(plain, GWL_STYLE) & SS_NOTIFY, 0);
  EXPECT_NE(other.m_hFont, nullptr);
  EXPECT_EQ(other.m_hCursor, LoadCursor(nullptr, IDC_HAND));
  WNDCLASSEX info;
  // Whether the tooltip class is registered is asked at run time, so the test holds with and
  // without it.
  bool tips = GetClassInfoEx(nullptr, "tooltips_class32", &info);
  EXPECT_EQ(other.m_hWndToolTip != nullptr, tips);
  if (tips) {
    // The real tooltip class understands the link's tool: one tool, keyed
    // by the window, whose text follows the link's target.
    ASSERT_NE(other.m_hWndToolTip, nullptr);
    EXPECT_EQ(SendMessage(other.m_hWndToolTip, TTM_GETTOOLCOUNT, 0, 0), 1);
    auto tip_text = [&] {
      char text[80] = {};
      TOOLINFO tool;
      // With this flag uId is a window handle; together with hwnd it picks out the tool to query.
      tool.uFlags = TTF_IDISHWND;
      tool.hwnd = plain;
      tool.uId = reinterpret_cast<UINT_PTR>(plain);
      tool.lpszText = text;
      // The control writes the text into the buffer behind lpszText, and wParam limits it to 80
      // characters.
      SendMessage(other.m_hWndToolTip, TTM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(&tool));
      return std::string(text);
    };
    // No target has been set yet, so the tip shows the label.
    EXPECT_EQ(tip_text(), "Privacy Policy");
    other.SetHyperLink("https://example.org/privacy");
    EXPECT_EQ(tip_text(), "https://example.org/privacy");
  }
  // A font set by the caller stays the caller's.
  LOGFONT wanted;
  wanted.lfHeight = -12;
  HFONT mine = CreateFontIndirect(&wanted);
  other.SetLinkFont(mine);
  other.DestroyWindow();
  LOGFONT check;
  // A nonzero answer shows that the handle is still a live font after the link's window is gone,
  // so the caller has to delete it.
  EXPECT_NE(GetObject(mine, sizeof check, &check), 0);
  DeleteObject(mine);
}

TEST_F(HyperLinkTest, TheDefaultLauncherOpensOnlyWebAndMailAddresses) {
  // A null launcher selects the default one; TearDown still restores the launcher saved in SetUp.
  platform::SetLinkLauncher(nullptr);
  // Covers a local file, a bare path, a script, a web scheme with nothing after it and a scheme
  // outside web and mail; each must be refused.
  for (const char* target : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)",
                             "http:", "ftp://example.test/"})
    EXPECT_FALSE(platform::LaunchLink(target)) << target;
}

}  // namespace

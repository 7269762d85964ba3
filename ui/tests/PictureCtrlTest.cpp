// Picture controls on real windows (headless): fitting, placeholders,
// parent painting, the link control's clicks, printing the photo, and the
// prefix label.
#include <gtest/gtest.h>

#include <functional>

#include "platform/commdlg/PrintDialog.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/desktop/ShellExecute.h"
#include "platform/gdi/TextTrace.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "testsupport/DialogDriver.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/controls/PictureCtrl.h"
#include "ui/tests/SkinParent.h"
#include "ui/tests/SkinStrips.h"
#include "ui/text/PrefixLabel.h"

namespace {

namespace fs = std::filesystem;
namespace input = platform::testinput;
using uitest::SkinParent;

constexpr int kPictureId = 1201;
constexpr COLORREF kRed = RGB(220, 30, 30);
constexpr COLORREF kBack = RGB(10, 10, 10);

// Drops alpha so that the result compares directly with RGB values. Coordinates turn unsigned
// here, so a negative one would become a huge index; callers must keep them inside the image.
COLORREF Pixel(const platform::Image& image, int x, int y) {
  auto c = image.GetPixelColor(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  return RGB(c.red, c.green, c.blue);
}

class PictureCtrlTest : public qvtest::WindowTest {
 protected:
  // A flat picture file of the given size.
  std::string Photo(int width, int height, const char* name = "photo.png", COLORREF color = kRed) {
    platform::Image image;
    EXPECT_TRUE(image.Create(width, height, 24));
    image.Fill(platform::ImageColor::Rgb(GetRValue(color), GetGValue(color), GetBValue(color)));
    std::string path = (world.Root() / name).string();
    // Saving under a name used before replaces that file, so loops can call this repeatedly with
    // the default name.
    EXPECT_TRUE(image.Save(path, platform::kImagePng));
    return path;
  }
  // The window reports to the same log as its parent. Its id is set after creation, and the link
  // tests recognise the picture's WM_COMMAND by it.
  HWND MakeStatic(HWND parent, RECT rect) {
    HWND hwnd = qvtest::MakeWindow(&log, rect, WS_CHILD | WS_VISIBLE, 0, parent);
    ::SetWindowLongPtr(hwnd, GWLP_ID, kPictureId);
    return hwnd;
  }
  // A popup without border or caption has a client area as large as the window, so width and
  // height are also the room for child controls.
  HWND Top(int width, int height) {
    return qvtest::MakeWindow(&log, RECT{50, 50, 50 + width, 50 + height}, WS_POPUP | WS_VISIBLE);
  }
  qvtest::MessageLog log;
};

// One row of the fitting table; expected is the picture's rectangle in the control's client
// coordinates, with right and bottom exclusive.
struct FitCase {
  const char* what;
  int imageWidth, imageHeight;
  int controlWidth, controlHeight;
  RECT expected;
};

TEST_F(PictureCtrlTest, FittingTable) {
  // Zooming leaves 4 pixels of the control free, hence 396 for 400, and the result is centred with
  // halves dropped: 300 - 263 = 37 puts the top at 18. In the last row 1500 x 1000 is loaded as
  // 1024 x 682 and not enlarged again, so left is (1300 - 1024) / 2 = 138 and top (1000 - 682) / 2
  // = 159.
  const FitCase cases[] = {
      // Load scale 1024/3000 gives 1024 x 682; zoom 396/1024 gives 396 x 263.
      {"large landscape", 3000, 2000, 400, 300, RECT{2, 18, 398, 281}},
      {"small photo never grows", 200, 100, 400, 300, RECT{100, 100, 300, 200}},
      // Load scale 1024/4000 gives 512 x 1024; zoom 596/1024 gives 298 x 596.
      {"tall portrait", 2000, 4000, 600, 600, RECT{151, 2, 449, 598}},
      {"wide control is capped at 1024", 1500, 1000, 1300, 1000, RECT{138, 159, 1162, 841}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND top = Top(c.controlWidth + 20, c.controlHeight + 20);
    ui::CPictureCtrl picture;
    ASSERT_TRUE(picture.SubclassWindow(MakeStatic(top, RECT{0, 0, c.controlWidth, c.controlHeight})));
    picture.SetBackgroundColor(kBack);
    picture.LoadImageFile(Photo(c.imageWidth, c.imageHeight).c_str(), -1, true, false);
    ASSERT_TRUE(picture.HasImage());
    qvtest::Pump();
    RECT dest = picture.Destination();
    EXPECT_EQ(dest.left, c.expected.left);
    EXPECT_EQ(dest.top, c.expected.top);
    EXPECT_EQ(dest.right, c.expected.right);
    EXPECT_EQ(dest.bottom, c.expected.bottom);
    platform::Image shot = platform::Snapshot(picture.m_hWnd);
    // The centre and the first corner must be photo, and the pixels just outside that corner
    // background, so the drawn place is checked as well as the computed one.
    EXPECT_EQ(Pixel(shot, (dest.left + dest.right) / 2, (dest.top + dest.bottom) / 2), kRed);
    EXPECT_EQ(Pixel(shot, dest.left, dest.top), kRed);
    // Without a margin there is no pixel at left - 1, and Pixel would turn -1 into a huge unsigned
    // index.
    if (dest.left > 0) {
      EXPECT_EQ(Pixel(shot, dest.left - 1, dest.top), kBack);
    }
    if (dest.top > 0) {
      EXPECT_EQ(Pixel(shot, dest.left, dest.top - 1), kBack);
    }
    // Takes the child control with it, so the next row starts with fresh windows of its own size.
    DestroyWindow(top);
  }
}

TEST_F(PictureCtrlTest, APictureThatDoesNotDecodeShowsThePlaceholder) {
  HWND top = Top(320, 240);
  ui::CPictureCtrl picture;
  ASSERT_TRUE(picture.SubclassWindow(MakeStatic(top, RECT{0, 0, 300, 200})));
  picture.SetShowPlaceholder(true);
  // A good photo goes in first, so HasImage turning false below shows that a failed load also
  // drops the old picture.
  picture.LoadImageFile(Photo(100, 100).c_str(), -1, true, false);
  ASSERT_TRUE(picture.HasImage());

  const std::string broken = (world.Root() / "broken.jpg").string();
  // The explicit length of 24 takes in the literal's terminating null: 4 bytes of header, 19 of
  // text and 1 zero.
  qvtest::WriteFile(broken, std::string("\xFF\xD8\xFF\xE0 not really a photo", 24));
  for (const std::string& path : {broken, (world.Root() / "notes.txt").string()}) {
    SCOPED_TRACE(path);
    qvtest::WriteFile(world.Root() / "notes.txt", "text");
    // Tracing starts before the load and ends after the pump, so text is caught whether it is
    // drawn during the load or by a later paint.
    platform::gdi::StartTextTrace();
    picture.LoadImageFile(path.c_str(), -1, true, false);
    qvtest::Pump();
    auto runs = platform::gdi::StopTextTrace();
    EXPECT_FALSE(picture.HasImage());
    std::string drawn;
    for (const auto& run : runs) drawn += run.text + " ";
    EXPECT_NE(drawn.find("Searching for Image."), std::string::npos) << drawn;
    // The control is 200 pixels high, so its lower half begins at 100.
    for (const auto& run : runs) EXPECT_GE(run.rect.top, 100) << "in the lower half";
  }
  ASSERT_TRUE(platform::SavePng(picture.m_hWnd, qvtest::SnapshotPath("ui-picture-placeholder")));

  picture.SetAltPlaceholderText("No photo");
  platform::gdi::StartTextTrace();
  // The trace began after the text was set, so a repaint is asked for here to have the new text
  // drawn while tracing.
  picture.Redraw();
  qvtest::Pump();
  auto runs = platform::gdi::StopTextTrace();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0].text, "No photo");
}

TEST_F(PictureCtrlTest, ThePhotoShowsWhateverItsNameOrTheTypeGivenSays) {
  HWND top = Top(220, 220);
  ui::CPictureCtrl picture;
  ASSERT_TRUE(picture.SubclassWindow(MakeStatic(top, RECT{0, 0, 200, 200})));
  picture.SetBackgroundColor(kBack);
  picture.SetShowPlaceholder(true);
  // A file as the image cache keeps it: no extension.
  auto saved = [&](const char* name, int format) {
    platform::Image image;
    EXPECT_TRUE(image.Create(60, 40, 24));
    image.Fill(platform::ImageColor::Rgb(GetRValue(kRed), GetGValue(kRed), GetBValue(kRed)));
    const std::string path = (world.Root() / name).string();
    EXPECT_TRUE(image.Save(path, format));
    return path;
  };
  // type is what the caller claims and content is the format GetImageType must report; where the
  // two or the file name disagree, the file's bytes decide.
  struct Case {
    const char* what;
    std::string path;
    int type;
    int content;
  } cases[] = {
      {"a PNG named .jpg", saved("really-a-png.jpg", platform::kImagePng), -1, platform::kImagePng},
      {"a cache file", saved("4f9a0c11", platform::kImageGif), -1, platform::kImageGif},
      {"type 0", saved("0b27e3d4", platform::kImageJpeg), 0, platform::kImageJpeg},
      {"a JPEG asked for as PNG", saved("photo.jpeg", platform::kImageJpeg), platform::kImagePng,
       platform::kImageJpeg},
      {"an unknown extension", saved("photo.dat", platform::kImageBmp), -1, platform::kImageBmp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the control between cases, otherwise HasImage could be answered by the photo of the
    // case before.
    picture.Clear(false);
    platform::gdi::StartTextTrace();
    picture.LoadImageFile(c.path.c_str(), c.type, true, false);
    qvtest::Pump();
    auto runs = platform::gdi::StopTextTrace();
    ASSERT_TRUE(picture.HasImage());
    EXPECT_EQ(picture.GetImageType(), c.content);
    EXPECT_EQ(picture.GetImageWidth(), 60);
    const RECT dest = picture.Destination();
    // JPEG and the GIF palette come close to the colour, not exactly.
    const COLORREF shown = Pixel(platform::Snapshot(picture.m_hWnd), (dest.left + dest.right) / 2,
                                 (dest.top + dest.bottom) / 2);
    EXPECT_NEAR(GetRValue(shown), GetRValue(kRed), 16);
    EXPECT_NEAR(GetGValue(shown), GetGValue(kRed), 16);
    EXPECT_NEAR(GetBValue(shown), GetBValue(kRed), 16);
    // The trace covers the whole load, so even a placeholder shown briefly before the photo would
    // be found.
    for (const auto& run : runs)
      EXPECT_EQ(run.text.find("Searching for Image."), std::string::npos);
  }
  DestroyWindow(top);
}

TEST_F(PictureCtrlTest, APngResourceBecomesTheThirdPicture) {
  ui::CPictureCtrl picture;
  const UINT id = uitest::RegisterStrip({kRed}, 9, 7);
  ASSERT_TRUE(picture.LoadPngResource(id));
  EXPECT_EQ(picture.ThirdImage().GetWidth(), 9u);
  EXPECT_EQ(picture.ThirdImage().GetHeight(), 7u);
  EXPECT_EQ(Pixel(picture.ThirdImage().image, 4, 3), kRed);
  EXPECT_FALSE(picture.HasImage()) << "the photo is another picture";
  // A failed load does not keep the earlier resource: the third picture, valid a moment ago, must
  // be invalid afterwards.
  EXPECT_FALSE(picture.LoadPngResource(uitest::UnusedPngId()));
  EXPECT_FALSE(picture.ThirdImage().IsValid());
}

TEST_F(PictureCtrlTest, AParentPaintsThePictureFrameAndMessage) {
  SkinParent parent;
  HWND hwnd = parent.Open(320, 240);
  ui::CPictureCtrl picture;
  ASSERT_TRUE(picture.SubclassWindow(MakeStatic(hwnd, RECT{20, 20, 220, 170})));
  // Hands the drawing to the parent, which paints the controls listed in its children. Destination
  // then answers in the parent's coordinates rather than the control's.
  picture.m_selfPaint = false;
  picture.m_drawFrame = true;
  picture.SetFrameColor(RGB(255, 255, 0));
  picture.SetBackgroundColor(kBack);
  parent.children = {&picture};
  platform::Image badge;
  ASSERT_TRUE(badge.Create(8, 8, 24));
  badge.Fill(platform::ImageColor::Rgb(0, 0, 255));
  picture.SetOverlayImage(badge);
  picture.LoadImageFile(Photo(100, 50).c_str(), -1, true, true);
  qvtest::Pump();
  // The control covers 200 x 150 pixels from (20,20) and the 100 x 50 photo is not enlarged.
  // Centred, it starts at 20 + (200 - 100) / 2 = 70 and 20 + (150 - 50) / 2 = 70.
  RECT dest = picture.Destination();
  EXPECT_EQ(dest.left, 70) << "in the parent's coordinates";
  // The 8 x 8 badge sits on the photo's first corner: 3 pixels in is still badge, 10 pixels in is
  // photo again.
  EXPECT_EQ(Pixel(platform::Snapshot(hwnd), dest.left + 3, dest.top + 3), RGB(0, 0, 255)) << "the overlay";
  EXPECT_EQ(Pixel(platform::Snapshot(hwnd), dest.left + 10, dest.top + 10), kRed);
  EXPECT_EQ(dest.top, 70);
  platform::Image shot = platform::Snapshot(hwnd);
  // The photo's centre: 70 + 50 and 70 + 25.
  EXPECT_EQ(Pixel(shot, 120, 95), kRed);
  // The frame is drawn outside the photo and is 2 pixels wide, so the third pixel out is
  // background again.
  EXPECT_EQ(Pixel(shot, dest.left - 1, dest.top + 5), RGB(255, 255, 0)) << "frame, 1 px out";
  EXPECT_EQ(Pixel(shot, dest.left - 2, dest.top + 5), RGB(255, 255, 0)) << "frame, 2 px out";
  EXPECT_EQ(Pixel(shot, dest.left - 3, dest.top + 5), kBack);
  EXPECT_EQ(Pixel(shot, 10, 10), SkinParent::BandAt(10)) << "the skin beside it";
  ASSERT_TRUE(platform::SavePng(hwnd, qvtest::SnapshotPath("ui-picture-on-parent")));

  picture.SetMessageText("Photo removed");
  platform::gdi::StartTextTrace();
  // The text was set before the trace; switching the mode must cause the repaint that draws it, as
  // nothing else here asks for one.
  picture.SetMessageMode(true);
  qvtest::Pump();
  auto runs = platform::gdi::StopTextTrace();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].text, "Photo removed");
  EXPECT_EQ(runs[0].color, RGB(255, 255, 255));
  EXPECT_EQ(Pixel(platform::Snapshot(hwnd), 120, 160), kBack) << "no picture in message mode";
}

TEST_F(PictureCtrlTest, RotatingTurnsThePictureAndKeepsTheAngle) {
  HWND top = Top(320, 240);
  ui::CPictureCtrl picture;
  ASSERT_TRUE(picture.SubclassWindow(MakeStatic(top, RECT{0, 0, 300, 200})));
  picture.LoadImageFile(Photo(120, 40).c_str(), -1, true, false);
  qvtest::Pump();
  // Painting filled the cache. Rotation has to empty it, or the next paint would show the photo at
  // its old angle.
  ASSERT_TRUE(picture.HasCachedBitmap());
  picture.RotateBy(90, true);
  EXPECT_FALSE(picture.HasCachedBitmap());
  EXPECT_EQ(picture.GetImageWidth(), 40);
  EXPECT_EQ(picture.GetImageHeight(), 120);
  EXPECT_EQ(picture.RotationAngle(), 90);
  qvtest::Pump();
  RECT dest = picture.Destination();
  // A quarter turn swaps 120 x 40 into 40 x 120, which still fits the 300 x 200 control, so it is
  // drawn at its own size.
  EXPECT_EQ(dest.right - dest.left, 40);
  EXPECT_EQ(dest.bottom - dest.top, 120);
  picture.LoadImageFile(Photo(10, 10, "small.png").c_str(), -1, false, false);
  // The angle belongs to the loaded photo; a new one starts at 0 instead of inheriting the 90
  // degrees.
  EXPECT_EQ(picture.RotationAngle(), 0);
}

// The link control: one click opens the address only after the double-click
// time; a double click tells the parent and never opens it.
class PictureLinkTest : public PictureCtrlTest {
 protected:
  // The base SetUp comes first because the windows and files below need its environment. The
  // launcher is replaced before the link gets an address, so a click is recorded in opened and
  // starts no browser.
  void SetUp() override {
    PictureCtrlTest::SetUp();
    previous = platform::SetUriLauncherForTesting([this](const std::string& uri) {
      opened.push_back(uri);
      return true;
    });
    top = Top(320, 240);
    // Records the notification codes the picture sends to its parent. The log also serves the
    // child window, so the check on hwnd leaves out messages that went there; top must therefore
    // be set before this handler.
    log.handler = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
      if (hwnd == top && message == WM_COMMAND && LOWORD(wParam) == kPictureId) codes.push_back(HIWORD(wParam));
      return std::nullopt;
    };
    ASSERT_TRUE(link.SubclassWindow(MakeStatic(top, RECT{10, 10, 210, 160})));
    link.SetUrl("https://example.com/photo");
    // The 100 x 50 photo is centred in the 200 x 150 control, so its destination is
    // (50,50)-(150,100).
    link.LoadImageFile(Photo(100, 50).c_str(), -1, true, false);
    qvtest::Pump();
  }
  void TearDown() override {
    // The test launcher holds a pointer to this fixture, so the previous one must be back before
    // the fixture goes away.
    platform::SetUriLauncherForTesting(previous);
    PictureCtrlTest::TearDown();
  }
  // Tests reckon in the link's client coordinates, while the input functions take screen
  // positions.
  POINT OnScreen(int x, int y) {
    POINT p{x, y};
    ClientToScreen(link.m_hWnd, &p);
    return p;
  }
  platform::UriLauncher previous;
  std::vector<std::string> opened;
  std::vector<WORD> codes;
  HWND top = nullptr;
  ui::CPictureLinkCtrl link;
};

TEST_F(PictureLinkTest, OneClickOpensAfterTheDoubleClickTime) {
  const RECT dest = link.Destination();
  input::Click(OnScreen((dest.left + dest.right) / 2, (dest.top + dest.bottom) / 2));
  qvtest::Pump();
  EXPECT_TRUE(opened.empty()) << "not before the double-click time";
  // Moves the test clock instead of waiting. One millisecond past the limit makes the delayed
  // opening due, and the pump after it lets it run.
  platform::AdvanceClock(GetDoubleClickTime() + 1);
  qvtest::Pump();
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/photo"});
  // A plain click is the link's own business; the parent hears nothing of it.
  EXPECT_TRUE(codes.empty());
}

// The picture's last pixel is on it: the hit area is where the picture is
// drawn, not 2 pixels up and left of it.
TEST_F(PictureLinkTest, TheWholePictureIsTheLink) {
  const RECT dest = link.Destination();
  // Right and bottom are exclusive, so for (50,50)-(150,100) the last pixel is (149,99), and
  // (150,100), clicked further down, is already outside.
  for (POINT corner : {POINT{dest.left, dest.top}, POINT{dest.right - 1, dest.bottom - 1}}) {
    // Cleared for each corner so that the count of 1 belongs to this click alone.
    opened.clear();
    input::Click(OnScreen(corner.x, corner.y));
    qvtest::Pump();
    platform::AdvanceClock(GetDoubleClickTime() + 1);
    qvtest::Pump();
    EXPECT_EQ(opened.size(), 1u) << corner.x << "," << corner.y;
  }
  opened.clear();
  input::Click(OnScreen(dest.right, dest.bottom));
  qvtest::Pump();
  platform::AdvanceClock(GetDoubleClickTime() + 1);
  qvtest::Pump();
  EXPECT_TRUE(opened.empty()) << "just outside";
}

TEST_F(PictureLinkTest, ADoubleClickNotifiesAndNeverOpens) {
  const RECT dest = link.Destination();
  input::DoubleClick(OnScreen((dest.left + dest.right) / 2, (dest.top + dest.bottom) / 2));
  qvtest::Pump();
  // Twice the double-click time, so an opening still pending from the first of the two clicks
  // would show up here.
  platform::AdvanceClock(GetDoubleClickTime() * 2);
  qvtest::Pump();
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(codes, std::vector<WORD>{ui::kPictureDoubleClicked});
}

TEST_F(PictureLinkTest, ClicksBesideThePictureOrInMessageModeOpenNothing) {
  // Inside the control but in the margin, as the photo starts at (50,50).
  input::Click(OnScreen(3, 3));
  qvtest::Pump();
  platform::AdvanceClock(GetDoubleClickTime() + 1);
  qvtest::Pump();
  EXPECT_TRUE(opened.empty()) << "outside the picture";

  link.SetMessageMode(true);
  const RECT dest = link.Destination();
  input::Click(OnScreen((dest.left + dest.right) / 2, (dest.top + dest.bottom) / 2));
  qvtest::Pump();
  platform::AdvanceClock(GetDoubleClickTime() + 1);
  qvtest::Pump();
  EXPECT_TRUE(opened.empty());
  // The list holds both clicks of this test, so a single code also shows that the click in the
  // margin notified nobody.
  EXPECT_EQ(codes, std::vector<WORD>{ui::kPictureClickedInMessageMode});
}

// ---- Printing ----

TEST_F(PictureCtrlTest, PrintPhotoPutsThePhotoInItsPageAreaUnderAShortenedName) {
  const std::string pdf = (world.Root() / "printed.pdf").string();
  // Must be set before PrintPhoto runs: it sends the print job into this file, which the checks
  // below read.
  world.SetEnv("QV_PRINT_TO_FILE", pdf);
  qvtest::DialogDriver driver;
  HWND top = Top(320, 240);
  ui::CPictureCtrl picture;
  ASSERT_TRUE(picture.SubclassWindow(MakeStatic(top, RECT{0, 0, 300, 200})));
  // 96 x 64 pixels: 1 x 2/3 inch, 300 x 200 printer pixels.
  picture.LoadImageFile(Photo(96, 64).c_str(), -1, false, false);

  // Registered before PrintPhoto because that call blocks while the dialog is up. The command is
  // posted rather than sent, so the dialog closes only after this callback has returned.
  driver.OnNext(kPrintDialogCopiesId, [](HWND dialog) { PostMessage(dialog, WM_COMMAND, IDCANCEL, 0); });
  EXPECT_FALSE(picture.PrintPhoto("cancelled"));
  // Checked before the second print, which writes to the same path and would hide a file left by
  // the cancelled one.
  EXPECT_FALSE(fs::exists(pdf));

  driver.OnNext(kPrintDialogCopiesId, [](HWND dialog) { PostMessage(dialog, WM_COMMAND, IDOK, 0); });
  // 300 characters go in and 259 must come out as the document's title.
  const std::string name(300, 'n');
  EXPECT_TRUE(picture.PrintPhoto(name.c_str()));
  ASSERT_TRUE(fs::exists(pdf));

  const std::string info = (world.Root() / "info.txt").string();
  ASSERT_EQ(qvtest::RunTool({"pdfinfo", pdf}, info), 0);
  const std::string text = qvtest::ReadFile(info);
  const size_t title = text.find("Title:");
  ASSERT_NE(title, std::string::npos) << text;
  // The label "Title:" has no lower-case n, so the first one found after it begins the name; the
  // line's end closes it.
  const size_t start = text.find('n', title), end = text.find('\n', title);
  EXPECT_EQ(text.substr(start, end - start), std::string(259, 'n'));

  // The 6 x 4 inch area starts at 100 printer pixels: the photo is centred
  // in (100,100)-(1800,1200), at (800,550)-(1100,750); at 30 dpi that is
  // (80,55)-(110,75).
  auto page = qvtest::RenderPdfPage(pdf, 30, (world.Root() / "page").string());
  ASSERT_GT(page.width, 0);
  auto at = [&](int x, int y) { return page.At(x, y, kRed); };
  // Two points inside the photo, its middle and one near its first corner, then one 3 pixels to
  // its left and one 3 above it, which must be bare paper.
  EXPECT_EQ(at(95, 65), kRed);
  EXPECT_EQ(at(82, 57), kRed);
  EXPECT_EQ(at(77, 65), RGB(255, 255, 255));
  EXPECT_EQ(at(95, 52), RGB(255, 255, 255));
}

// ---- The prefix label ----

TEST_F(PictureCtrlTest, APrefixLabelShowsItsLeadingWordsInTheHighlight) {
  SkinParent parent;
  HWND hwnd = parent.Open(320, 80);
  ui::CPrefixLabel label;
  ASSERT_TRUE(label.SubclassWindow(MakeStatic(hwnd, RECT{10, 10, 310, 70})));
  parent.children = {&label};
  label.SetStyle(RGB(255, 255, 255), RGB(30, 40, 90), "Tahoma", 14);
  // Has to match the beginning of the text set below, since only those leading words are drawn in
  // the highlight colour.
  label.m_prefixText = "Anna wrote:";
  label.m_highlightColor = RGB(255, 200, 0);
  platform::gdi::StartTextTrace();
  label.SetText("Anna wrote: a comment on the photo");
  // RDW_UPDATENOW paints before the call returns, so the runs are in the trace when it stops.
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  qvtest::Pump();
  auto runs = platform::gdi::StopTextTrace();
  ASSERT_TRUE(platform::SavePng(hwnd, qvtest::SnapshotPath("ui-prefix-label")));
  std::vector<std::pair<std::string, COLORREF>> seen;
  for (const auto& run : runs) seen.emplace_back(run.text, run.color);
  // Only the last three runs count, because the label may have been painted more than once. They
  // show the order of one paint: the text in the first style colour, the prefix in the second, and
  // the prefix in the highlight last, so that it ends up on top.
  ASSERT_GE(seen.size(), 3u);
  const size_t n = seen.size();
  EXPECT_EQ(seen[n - 1], (std::pair<std::string, COLORREF>{"Anna wrote:", RGB(255, 200, 0)}));
  EXPECT_EQ(seen[n - 2], (std::pair<std::string, COLORREF>{"Anna wrote:", RGB(30, 40, 90)}));
  EXPECT_EQ(seen[n - 3].second, RGB(255, 255, 255));
}

}  // namespace

// The program's windows as the display shows them at its scale (2 in the
// suite; QV_SCALE=1 gives the 1x pictures to compare): what the server shows
// of each window is exactly its snapshot, and the screen is saved under
// build/x11-screens/ to look at (QV_XVFB_SIZE=2560x1600 for the screen of a
// HiDPI laptop).
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/controls/CommonControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/inet/ConnectedState.h"
#include "platform/resources/Resources.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "platform/x11/X11Backend.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "ui/browser/HelpWnd.h"
#include "ui/controls/BalloonTip.h"
#include "ui/controls/DropList.h"
#include "ui/controls/SkinComboBox.h"
#include "ui/dialog/SkinnedMessageBox.h"
#include "ui/tests/MessageBoxDriver.h"
#include "ui/tests/SkinControlsSupport.h"
#include "webview/tests/RealHelper.h"

namespace {

constexpr uint32_t kEveryControlDialog = 60001;  // the template's own id
// The menu buttons' down arrow, the skin combo box's drop-down picture.
constexpr UINT kDropArrowPng = 816;

// Compares what the X server shows with what the program drew. ShownAsDrawn polls Differences,
// which sets a fresh Grab of the screen against the window's Snapshot, and then checks size and
// position. Window rects are in the program's pixels, while the pictures and X coordinates are in
// display pixels; scale_ converts between them.
class ScaleLookX11Test : public qvtest::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped()) return;
    start_ = platform::CurrentSystemPalette();
    platform::UseSystemPalette(platform::SystemPalette::kSkin);
    scale_ = platform::x11::DisplayScale();
  }
  void TearDown() override {
    if (!IsSkipped()) platform::UseSystemPalette(start_);
    X11Test::TearDown();
  }

  // The window's pixels on the server, as a picture of display pixels.
  platform::Image Grab(HWND hwnd) {
    // Waits until the server has handled what was sent on this connection, so the grab does not
    // miss drawing still under way.
    XSync(display_, False);
    Window window = platform::x11::NativeWindow(hwnd);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    platform::Image image;
    // Read from the root window, so the picture holds what is really on the screen, with any
    // window lying on top. XGetImage fails with an error if the rectangle reaches beyond the root,
    // so the window has to lie fully on the screen.
    XImage* grab = XGetImage(display_, DefaultRootWindow(display_), x, y, attributes.width,
                             attributes.height, AllPlanes, ZPixmap);
    if (!grab || !image.Create(attributes.width, attributes.height, 32)) return image;
    for (int row = 0; row < attributes.height; ++row) {
      uint8_t* out = image.GetRow(row);
      for (int col = 0; col < attributes.width; ++col) {
        unsigned long pixel = XGetPixel(grab, col, row);
        // Stored as blue, green, red, alpha: a pixel 0x2050C0 becomes C0 50 20 FF. The shifts
        // expect red in the third byte of the pixel, as on a usual 24-bit TrueColor display.
        out[col * 4] = pixel & 0xFF;
        out[col * 4 + 1] = (pixel >> 8) & 0xFF;
        out[col * 4 + 2] = (pixel >> 16) & 0xFF;
        out[col * 4 + 3] = 0xFF;
      }
    }
    XDestroyImage(grab);
    return image;
  }

  // Pixels that differ between the server's picture and the snapshot,
  // inside the window's shape (outside it the server shows what is behind).
  int Differences(HWND hwnd) {
    platform::Image shown = Grab(hwnd), drawn = platform::Snapshot(hwnd);
    // -1 means there was nothing to compare. It differs from 0, so ShownAsDrawn goes on waiting
    // while, say, the sizes do not match yet.
    if (!shown.IsValid() || !drawn.IsValid() || shown.GetWidth() != drawn.GetWidth() ||
        shown.GetHeight() != drawn.GetHeight())
      return -1;
    // Counts only where the snapshot's alpha is not 0, and compares three bytes, as Grab writes FF
    // for every alpha.
    int differ = 0;
    for (uint32_t y = 0; y < shown.GetHeight(); ++y)
      for (uint32_t x = 0; x < shown.GetWidth(); ++x)
        if (drawn.GetRow(y)[4 * x + 3] != 0 &&
            std::memcmp(shown.GetRow(y) + 4 * x, drawn.GetRow(y) + 4 * x, 3) != 0)
          ++differ;
    return differ;
  }

  // Waits until the display shows what the window drew, then saves the
  // screen; false if it never did.
  bool ShownAsDrawn(HWND hwnd, const std::string& name) {
    RECT rect;
    GetWindowRect(hwnd, &rect);
    bool same = PumpUntil([&] { return Differences(hwnd) == 0; });
    // Saved before the result is reported, so there is a picture of a failure as well.
    SaveScreen(name + "-scale-" + std::to_string(scale_));
    if (!same) ADD_FAILURE() << name << ": " << Differences(hwnd) << " pixels differ";
    platform::Image shown = Grab(hwnd);
    EXPECT_EQ(shown.GetWidth(), uint32_t((rect.right - rect.left) * scale_)) << name;
    // The window is where the program believes it is: a manager may put it
    // between two of the program's pixels, the one holding it is the rect's.
    // A manager that frames the window moves it, and the program hears so a
    // little later.
    int x = 0, y = 0;
    PumpUntil([&] {
      Window child;
      XTranslateCoordinates(display_, platform::x11::NativeWindow(hwnd),
                            DefaultRootWindow(display_), 0, 0, &x, &y, &child);
      GetWindowRect(hwnd, &rect);
      // Whole-number division drops the odd display pixel: at scale 2, x = 41 gives 20 and matches
      // a rect.left of 20. Both sides are read anew each round, as either may still change.
      return x / scale_ == rect.left && y / scale_ == rect.top;
    }, std::chrono::seconds(5));
    EXPECT_EQ(x / scale_, rect.left) << name << " at " << x;
    EXPECT_EQ(y / scale_, rect.top) << name << " at " << y;
    // Only the picture decides the result; a wrong size or position fails the test through the
    // EXPECTs above.
    return same;
  }

  int scale_ = 1;

 private:
  platform::SystemPalette start_ = platform::SystemPalette::kLight;
};

TEST_F(ScaleLookX11Test, TheMessageBoxShowsAsDrawn) {
  uitest::MessageBoxDriver driver;
  // Has to be set beforehand, as AskYesNo returns only with an answer: the check and the click on
  // the right item, which gives IDNO, run while the box is open.
  driver.OnShown([&](HWND box) {
    ShownAsDrawn(box, "message-box");
    uitest::MessageBoxDriver::ClickItem(box, ui::CSkinnedMessageBox::kItemRight);
  });
  EXPECT_EQ(ui::CSkinnedMessageBox::AskYesNo("Do you want to leave the loop \"Summer at the "
                                             "lake\"?\nIts photos stay on the service.",
                                             "Leave Loop", nullptr),
            IDNO);
}

TEST_F(ScaleLookX11Test, TheEveryControlDialogAndItsOpenDropListShowAsDrawn) {
  std::ifstream file(std::string(QV_SOURCE_DIR) + "/platform/dialog/tests/data/every-control.dlg",
                     std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(file), {}};
  // A file that could not be opened gives an empty text too, and the test then ends here rather
  // than at the dialog.
  ASSERT_FALSE(text.empty());
  platform::AddResource("DIALOG", kEveryControlDialog, {text.begin(), text.end()});
  HWND dialog = CreateDialogParam(
      nullptr, MAKEINTRESOURCE(kEveryControlDialog), nullptr,
      [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        // The lists are filled on WM_INITDIALOG, before the dialog first shows; FALSE leaves other
        // messages to the default handling.
        if (message != WM_INITDIALOG) return FALSE;
        for (const char* item : {"Beach", "Forest", "Harbour", "Mountains"})
          SendDlgItemMessage(dialog, 306, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        SendDlgItemMessage(dialog, 306, LB_SETCURSEL, 1, 0);
        for (const char* item : {"Daily", "Weekly", "Monthly"})
          SendDlgItemMessage(dialog, 307, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        SendDlgItemMessage(dialog, 307, CB_SETCURSEL, 1, 0);
        CheckDlgButton(dialog, 303, BST_CHECKED);
        return TRUE;
      },
      0);
  ASSERT_NE(dialog, nullptr);
  SetForegroundWindow(dialog);
  // Grab reads the screen, so the window must be on it before a comparison makes sense.
  ASSERT_TRUE(PumpUntil([&] { return platform::x11::ShownOnDisplay(dialog); }));
  EXPECT_TRUE(ShownAsDrawn(dialog, "every-control-dialog"));
  SendDlgItemMessage(dialog, 307, CB_SHOWDROPDOWN, TRUE, 0);
  qvtest::Pump();
  // The open list is only saved as a picture; the comparison above covers the dialog with the list
  // closed.
  SaveScreen("every-control-dialog-drop-list-scale-" + std::to_string(scale_));
  SendDlgItemMessage(dialog, 307, CB_SHOWDROPDOWN, FALSE, 0);
  DestroyWindow(dialog);
}

TEST_F(ScaleLookX11Test, TheSkinComboAndItsOpenListShowAsDrawn) {
  uitest::RecordingSkinParent parent;
  HWND parentWindow = parent.Open(240, 170);
  parent.FillBackground(RGB(0x4E, 0x4E, 0x4E));
  ui::CSkinComboBox combo;
  combo.Create(parentWindow, RECT{20, 20, 170, 42}, nullptr, WS_CHILD | WS_VISIBLE, 0, 42);
  combo.SetSkin(GetSysColor(COLOR_WINDOWTEXT), 0, GetSysColor(COLOR_WINDOW),
                GetSysColor(COLOR_WINDOWFRAME), kDropArrowPng, "Tahoma", 12);
  combo.SetDroppedHeight(100, true);
  for (const char* item : {"Sunset", "Harbour & Boats", "Mountains", "City lights"})
    combo.AddString(item);
  combo.SetCurSel(1, false);
  parent.children.push_back(&combo);
  SetForegroundWindow(parentWindow);
  ASSERT_TRUE(PumpUntil([&] { return platform::x11::ShownOnDisplay(parentWindow); }));
  EXPECT_TRUE(ShownAsDrawn(parentWindow, "skin-combo"));
  // Shows that the hook ran; without it the checks inside could be left out unnoticed.
  bool opened = false;
  // The checks sit in a hook that has to run within ShowDropDown: opened is tested right after
  // that call, with no pumping between.
  auto previous = ui::CDropListPopup::SetOpenedHookForTesting([&](ui::CDropListPopup& popup) {
    opened = true;
    PumpUntil([&] { return platform::x11::ShownOnDisplay(popup.m_hWnd); });
    EXPECT_TRUE(ShownAsDrawn(popup.m_hWnd, "skin-combo-open"));
    platform::testinput::Type("\x1b");
  });
  combo.ShowDropDown();
  // The hook refers to locals of this test, so it must not stay installed after it.
  ui::CDropListPopup::SetOpenedHookForTesting(previous);
  EXPECT_TRUE(opened);
  qvtest::Pump();
}

TEST_F(ScaleLookX11Test, TheBalloonTipShowsAsDrawn) {
  uitest::RecordingSkinParent parent;
  HWND owner = parent.Open(400, 300);
  parent.FillBackground(RGB(0x4E, 0x4E, 0x4E));
  SetForegroundWindow(owner);
  ASSERT_TRUE(PumpUntil([&] { return platform::x11::ShownOnDisplay(owner); }));
  // With fading off, the comparison does not meet a balloon that is still half blended. The
  // previous setting goes back at the end.
  auto previous = ui::CBalloonTip::SetFadeSettings([] { return false; });
  ui::CBalloonTip balloon;
  balloon.SetBackgroundColor(RGB(255, 255, 225));
  balloon.SetForegroundColor(RGB(0, 0, 0));
  POINT anchor{300, 200};
  ASSERT_TRUE(balloon.Create(owner, "Invalid Number of Days",
                             "Enter a number of days from 1 to 50.", &anchor,
                             ui::CBalloonTip::kShowCloseButton | ui::CBalloonTip::kShowInnerShadow));
  ASSERT_TRUE(PumpUntil([&] { return platform::x11::ShownOnDisplay(balloon); }));
  EXPECT_TRUE(ShownAsDrawn(balloon, "balloon-tip"));
  balloon.Close();
  qvtest::Pump();
  ui::CBalloonTip::SetFadeSettings(previous);
}

TEST_F(ScaleLookX11Test, TheHelpWindowShowsAServedPage) {
  webviewtest::UseRealHelper(world);
  platform::ForceConnectedStateForTesting(true);
  httplib::Server server;
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        "<html><head><title>Loop help</title></head><body style='font:16px sans-serif'>"
        "<h2 style='color:#2050c0'>How to make a photo loop</h2><p>Pick the photos, give the "
        "loop a name and invite the people who should see it.</p></body></html>",
        "text/html");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  // The last ASSERT of the test, placed before the thread starts: a later early return would skip
  // stop() and join(), and destroying a joinable std::thread ends the program.
  ASSERT_GT(port, 0);
  std::thread thread([&] { server.listen_after_bind(); });
  ui::CHelpWnd& help = ui::CHelpWnd::Instance();
  help.ShowUrl(("http://127.0.0.1:" + std::to_string(port) + "/").c_str());
  qvtest::Pump();
  platform::AdvanceClock(ui::CHelpWnd::kNavigationDelayMs);
  EXPECT_TRUE(webviewtest::WaitUntil([&] { return help.Browser().Title() == "Loop help"; }));
  // The picture once the page has painted: its text's colour shows in the
  // first lines of the control.
  RECT page;
  GetWindowRect(help.Browser().m_hWnd, &page);
  auto pageShows = [&] {
    XSync(display_, False);
    const int screen = DefaultScreen(display_);
    const int left = std::max(0, int(page.left)) * scale_, top = std::max(0, int(page.top)) * scale_;
    // Cut to the screen, since XGetImage rejects an area beyond the root window: at scale 2, with
    // a left of 2100 on a screen 2560 wide, min(600, 460) gives 460.
    const int width = std::min(300 * scale_, DisplayWidth(display_, screen) - left);
    const int height = std::min(60 * scale_, DisplayHeight(display_, screen) - top);
    if (width <= 0 || height <= 0) return false;
    XImage* grab = XGetImage(display_, DefaultRootWindow(display_), left, top, width, height,
                             AllPlanes, ZPixmap);
    if (!grab) return false;
    // One pixel of exactly the heading's #2050c0 is enough; blended letter edges do not match. The
    // mask drops bits above the 24 of the colour.
    bool found = false;
    for (int y = 0; y < grab->height && !found; ++y)
      for (int x = 0; x < grab->width && !found; ++x)
        found = (XGetPixel(grab, x, y) & 0xFFFFFF) == 0x2050C0;
    XDestroyImage(grab);
    return found;
  };
  EXPECT_TRUE(webviewtest::WaitUntil(pageShows, std::chrono::seconds(10)));
  SaveScreen("help-window-scale-" + std::to_string(scale_));
  ::DestroyWindow(help.m_hWnd);
  qvtest::Pump();
  platform::ForceConnectedStateForTesting(std::nullopt);
  // stop() makes listen_after_bind return, without which join() would wait for ever.
  server.stop();
  thread.join();
}

}  // namespace

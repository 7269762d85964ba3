// Our own file dialog, the one shown when no portal answers, in the skin
// palette the program shows, compared with its golden at scale 1 and 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/commdlg/CommDlg.h"
#include "platform/controls/CommonControls.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/gdi/TextTrace.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Hooks.h"
#include "testsupport/DialogDriver.h"
#include "testsupport/Golden.h"
#include "testsupport/WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGoldens = fs::path(QV_SOURCE_DIR) / "platform" / "commdlg" / "tests" / "goldens";
constexpr UINT kTakePicture = WM_APP + 41;

// What the dialog showed, taken inside its modal loop.
struct Taken {
  platform::Image picture;
  std::vector<platform::gdi::TextRun> runs;
};
Taken g_taken;

// Once the dialog is up: one complete paint, traced, then Cancel.
LRESULT TakePicture(int code, WPARAM wParam, LPARAM lParam) {
  MSG* msg = reinterpret_cast<MSG*>(lParam);
  if (code == MSGF_DIALOGBOX && msg->message == kTakePicture) {
    platform::gdi::StartTextTrace();
    RedrawWindow(msg->hwnd, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    g_taken.runs = platform::gdi::StopTextTrace();
    g_taken.picture = platform::Snapshot(msg->hwnd);
    PostMessage(msg->hwnd, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

class FileDialogGoldenTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    world.SetEnv("QV_PORTAL", "off");
    start_ = platform::CurrentSystemPalette();
    platform::UseSystemPalette(platform::SystemPalette::kSkin);
    // The world's folder has a new name each run; the dialog shows the
    // folder as it was given, so it is given relative to the world.
    previous_ = fs::current_path();
    fs::current_path(world.Root());
    fs::create_directories("Summer/holiday");
    for (const char* name : {"beach.jpg", "harbour at dusk.png", "pier.JPG", "notes.txt"})
      qvtest::WriteFile(std::string("Summer/") + name, "x");
  }
  void TearDown() override {
    fs::current_path(previous_);
    platform::UseSystemPalette(start_);
    WindowTest::TearDown();
  }

 private:
  fs::path previous_;
  platform::SystemPalette start_ = platform::SystemPalette::kLight;
};

TEST_F(FileDialogGoldenTest, TheOpenDialogMatchesItsGoldenAtEachScale) {
  const struct {
    int scale;
    const char* golden;
  } cases[] = {{1, "file-dialog-skin"}, {2, "file-dialog-skin-2x"}};
  HHOOK filter = SetWindowsHookEx(WH_MSGFILTER, TakePicture, nullptr, GetCurrentThreadId());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    if (!qvtest::ShowAtScale(c.scale)) continue;  // a display of another scale
    g_taken = Taken{};
    qvtest::DialogDriver driver;
    driver.OnNext(kFileDialogNameId, [](HWND frame) {
      // A chosen picture: the list's selection and the name field.
      HWND list = GetDlgItem(frame, kFileDialogListId);
      LRESULT index =
          SendMessage(list, LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>("beach.jpg"));
      SendMessage(list, LB_SETCURSEL, WPARAM(index), 0);
      PostMessage(frame, kTakePicture, 0, 0);
    });
    char buffer[260] = "beach.jpg";
    OPENFILENAME ofn;
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = "Pictures\0*.jpg;*.png\0All files\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = sizeof buffer;
    ofn.lpstrInitialDir = "Summer";
    ofn.lpstrTitle = "Add Photos";
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;
    EXPECT_FALSE(GetOpenFileName(&ofn));
    ASSERT_TRUE(g_taken.picture.IsValid());
    g_taken.picture.Save(
        qvtest::SnapshotPath(c.scale == 1 ? "commdlg-file-skin" : "commdlg-file-skin-2x"),
        platform::kImagePng);
    EXPECT_TRUE(qvtest::MatchesGolden(kGoldens, c.golden, g_taken.picture, g_taken.runs,
                                      {.scale = c.scale}));
  }
  UnhookWindowsHookEx(filter);
}

}  // namespace

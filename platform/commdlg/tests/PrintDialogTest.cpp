// PrintDlg and a print job to a PDF file, checked by rendering its page.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "platform/commdlg/PrintDialog.h"
#include "platform/dialog/Dialog.h"
#include "platform/window/Hooks.h"
#include "testsupport/WindowTestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::function<void(HWND)> g_on_print;

LRESULT PrintWatcher(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && g_on_print) {
    HWND hwnd = reinterpret_cast<HWND>(wParam);
    if (GetDlgItem(hwnd, kPrintDialogCopiesId)) {
      auto action = g_on_print;
      g_on_print = nullptr;
      action(hwnd);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Runs a tool with an argument vector; its exit status.
int RunTool(std::vector<std::string> args, const std::string& output = "") {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A binary PPM (P6) as pdftoppm writes it.
struct Ppm {
  int width = 0, height = 0;
  std::string pixels;
  COLORREF At(int x, int y) const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pixels.data()) + (y * width + x) * 3;
    return RGB(p[0], p[1], p[2]);
  }
};

Ppm ReadPpm(const std::string& path) {
  Ppm ppm;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> ppm.width >> ppm.height >> max;
  in.get();
  ppm.pixels.resize(static_cast<size_t>(ppm.width) * ppm.height * 3);
  in.read(ppm.pixels.data(), static_cast<std::streamsize>(ppm.pixels.size()));
  if (magic != "P6" || !in) ppm = Ppm{};
  return ppm;
}

class PrintDialogTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    pdf = (world.Temp() / "page.pdf").string();
    fs::create_directories(world.Temp());
    world.SetEnv("QV_PRINT_TO_FILE", pdf);
    hook = SetWindowsHookEx(WH_CBT, PrintWatcher, nullptr, GetCurrentThreadId());
  }
  void TearDown() override {
    UnhookWindowsHookEx(hook);
    g_on_print = nullptr;
    qvtest::WindowTest::TearDown();
  }
  std::string pdf;
  HHOOK hook = nullptr;
};

TEST_F(PrintDialogTest, APrintedPageLandsInThePdfWithItsPixels) {
  g_on_print = [](HWND dialog) {
    SetDlgItemText(dialog, kPrintDialogCopiesId, "2");
    PostMessage(dialog, WM_COMMAND, IDOK, 0);
  };
  PRINTDLG pd;
  pd.lStructSize = sizeof pd;
  pd.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION;
  pd.nCopies = 1;
  ASSERT_TRUE(PrintDlg(&pd));
  ASSERT_NE(pd.hDC, nullptr);
  EXPECT_EQ(pd.nCopies, 2);
  HDC dc = pd.hDC;
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
  const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
  EXPECT_NEAR(width, 2480, 2) << "A4 at 300 dpi";
  EXPECT_NEAR(height, 3507, 2);

  DOCINFO info;
  info.cbSize = sizeof info;
  info.lpszDocName = "photo";
  ASSERT_GT(StartDoc(dc, &info), 0);
  ASSERT_GT(StartPage(dc), 0);
  // A red square one inch wide, one inch from the top-left corner.
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT square{300, 300, 600, 600};
  FillRect(dc, &square, red);
  DeleteObject(red);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);

  ASSERT_TRUE(fs::exists(pdf));
  const std::string info_path = (world.Temp() / "info.txt").string();
  ASSERT_EQ(RunTool({"pdfinfo", pdf}, info_path), 0) << "poppler-utils must be installed";
  std::string text = qvtest::ReadFile(info_path);
  EXPECT_NE(text.find("Pages:           1"), std::string::npos) << text;
  EXPECT_NE(text.find("595.28 x 841.89 pts"), std::string::npos) << text;

  // At 30 dpi the square spans pixels 30 to 60.
  const std::string prefix = (world.Temp() / "page").string();
  ASSERT_EQ(RunTool({"pdftoppm", "-r", "30", "-singlefile", pdf, prefix}), 0);
  Ppm page = ReadPpm(prefix + ".ppm");
  ASSERT_GT(page.width, 0);
  EXPECT_EQ(page.At(45, 45), RGB(255, 0, 0));
  EXPECT_EQ(page.At(20, 20), RGB(255, 255, 255));
  EXPECT_EQ(page.At(70, 45), RGB(255, 255, 255));
}

TEST_F(PrintDialogTest, CancelAndAbortLeaveNoDocument) {
  g_on_print = [](HWND dialog) { PostMessage(dialog, WM_COMMAND, IDCANCEL, 0); };
  PRINTDLG pd;
  pd.lStructSize = sizeof pd;
  pd.Flags = PD_RETURNDC;
  EXPECT_FALSE(PrintDlg(&pd));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(pd.hDC, nullptr);

  pd.Flags = PD_RETURNDC | PD_RETURNDEFAULT;
  ASSERT_TRUE(PrintDlg(&pd));
  DOCINFO info;
  info.cbSize = sizeof info;
  EXPECT_EQ(StartPage(pd.hDC), SP_ERROR) << "no document yet";
  ASSERT_GT(StartDoc(pd.hDC, &info), 0);
  EXPECT_EQ(StartDoc(pd.hDC, &info), SP_ERROR) << "one document at a time";
  EXPECT_GT(AbortDoc(pd.hDC), 0);
  EXPECT_EQ(EndDoc(pd.hDC), SP_ERROR);
  DeleteDC(pd.hDC);
  EXPECT_FALSE(fs::exists(pdf));
}

// The print hook sees the dialog's messages first, WM_INITDIALOG with the
// record.
PRINTDLG* g_hook_record = nullptr;
uintptr_t PrintHook(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    g_hook_record = reinterpret_cast<PRINTDLG*>(lParam);
    PostMessage(dialog, WM_COMMAND, IDOK, 0);
  }
  return 0;
}

TEST_F(PrintDialogTest, TheHookGetsTheRecord) {
  PRINTDLG pd;
  pd.lStructSize = sizeof pd;
  pd.Flags = PD_ENABLEPRINTHOOK;
  pd.lpfnPrintHook = PrintHook;
  g_hook_record = nullptr;
  EXPECT_TRUE(PrintDlg(&pd));
  EXPECT_EQ(g_hook_record, &pd);
  EXPECT_EQ(pd.hDC, nullptr) << "no DC unless asked";
}

}  // namespace

// PrintDlg and a print job to a PDF file, checked by rendering its page.
#include <gtest/gtest.h>


#include "platform/commdlg/PrintDialog.h"
#include "platform/dialog/Dialog.h"
#include "testsupport/DialogDriver.h"
#include "testsupport/WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;

class PrintDialogTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    // Print jobs go to this file instead of a printer; each test checks whether it exists
    // afterwards.
    pdf = (world.Temp() / "page.pdf").string();
    fs::create_directories(world.Temp());
    world.SetEnv("QV_PRINT_TO_FILE", pdf);
  }
  std::string pdf;
  qvtest::DialogDriver driver;
};

TEST_F(PrintDialogTest, APrintedPageLandsInThePdfWithItsPixels) {
  driver.OnNext(kPrintDialogCopiesId, [](HWND dialog) {
    // Differs from the nCopies set below, so a 2 in the record can only have come from the dialog.
    SetDlgItemText(dialog, kPrintDialogCopiesId, "2");
    PostMessage(dialog, WM_COMMAND, IDOK, 0);
  });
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
  // 210 mm / 25.4 * 300 is 2480.3 and 297 mm gives 3507.9; the tolerance of 2 leaves room for
  // rounding.
  EXPECT_NEAR(width, 2480, 2) << "A4 at 300 dpi";
  EXPECT_NEAR(height, 3507, 2);

  DOCINFO info;
  info.cbSize = sizeof info;
  info.lpszDocName = "photo";
  ASSERT_GT(StartDoc(dc, &info), 0);
  ASSERT_GT(StartPage(dc), 0);
  // A red square one inch wide, one inch from the top-left corner.
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  // At 300 dpi an inch is 300 pixels, so the square runs from one inch to two on both axes.
  RECT square{300, 300, 600, 600};
  FillRect(dc, &square, red);
  DeleteObject(red);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);

  ASSERT_TRUE(fs::exists(pdf));
  const std::string info_path = (world.Temp() / "info.txt").string();
  ASSERT_EQ(qvtest::RunTool({"pdfinfo", pdf}, info_path), 0) << "poppler-utils must be installed";
  std::string text = qvtest::ReadFile(info_path);
  // One StartPage makes one page, although two copies were asked for.
  EXPECT_NE(text.find("Pages:           1"), std::string::npos) << text;
  // A4 in points, 72 to the inch: 210 / 25.4 * 72 = 595.28.
  EXPECT_NE(text.find("595.28 x 841.89 pts"), std::string::npos) << text;

  // At 30 dpi the square spans pixels 30 to 60.
  auto page = qvtest::RenderPdfPage(pdf, 30, (world.Temp() / "page").string());
  ASSERT_GT(page.width, 0);
  // The square's middle, then a point above and left of it, then one past its right edge.
  EXPECT_EQ(page.At(45, 45), RGB(255, 0, 0));
  EXPECT_EQ(page.At(20, 20), RGB(255, 255, 255));
  EXPECT_EQ(page.At(70, 45), RGB(255, 255, 255));
}

TEST_F(PrintDialogTest, CancelAndAbortLeaveNoDocument) {
  driver.OnNext(kPrintDialogCopiesId, [](HWND dialog) { PostMessage(dialog, WM_COMMAND, IDCANCEL, 0); });
  PRINTDLG pd;
  pd.lStructSize = sizeof pd;
  pd.Flags = PD_RETURNDC;
  EXPECT_FALSE(PrintDlg(&pd));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(pd.hDC, nullptr);

  // PD_RETURNDEFAULT hands back a DC without showing the dialog, so no driver action is registered
  // for this call.
  pd.Flags = PD_RETURNDC | PD_RETURNDEFAULT;
  ASSERT_TRUE(PrintDlg(&pd));
  DOCINFO info;
  info.cbSize = sizeof info;
  EXPECT_EQ(StartPage(pd.hDC), SP_ERROR) << "no document yet";
  ASSERT_GT(StartDoc(pd.hDC, &info), 0);
  EXPECT_EQ(StartDoc(pd.hDC, &info), SP_ERROR) << "one document at a time";
  EXPECT_GT(AbortDoc(pd.hDC), 0);
  // The abort has already ended the document, so there is none left to finish, and no file may
  // remain.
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
    // Posted so that the dialog finishes its setup before it is accepted. Returning 0 leaves the
    // messages to the dialog.
    PostMessage(dialog, WM_COMMAND, IDOK, 0);
  }
  return 0;
}

TEST_F(PrintDialogTest, TheHookGetsTheRecord) {
  PRINTDLG pd;
  pd.lStructSize = sizeof pd;
  pd.Flags = PD_ENABLEPRINTHOOK;
  pd.lpfnPrintHook = PrintHook;
  // Cleared so that the comparison below proves this call reached the hook.
  g_hook_record = nullptr;
  EXPECT_TRUE(PrintDlg(&pd));
  EXPECT_EQ(g_hook_record, &pd);
  EXPECT_EQ(pd.hDC, nullptr) << "no DC unless asked";
}

}  // namespace

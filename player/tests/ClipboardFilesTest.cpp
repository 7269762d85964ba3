// Pasting photos reads the clipboard's file list from another program (the
// headless display's outside clipboard).
#include "player/ClipboardFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ole/Clipboard.h"
#include "platform/window/Backend.h"
#include "platform/window/HeadlessBackend.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// Each test gets a hidden window to open the clipboard with. The base may skip in SetUp, in which
// case no window is made.
class ClipboardFilesTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    if (IsSkipped()) return;
    // The clipboard of another program can be set up only through the headless display's own
    // functions, so other backends skip.
    if (std::string(platform::Backend().name()) != "headless") GTEST_SKIP() << "headless only";
    window = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP);
  }

  static std::vector<std::string> Names(const std::vector<CString>& files) {
    std::vector<std::string> names;
    for (const auto& file : files)
      names.push_back(file.str());
    return names;
  }

  qvtest::MessageLog log;
  HWND window = nullptr;
};

TEST_F(ClipboardFilesTest, AFileListIsReadWholeAndTextGivesNothing) {
  // Longer than the 260 characters of a Windows path buffer, so a reader with a fixed buffer would
  // cut it.
  const std::string deep = "/home/ann/" + std::string(300, 'p') + ".jpg";
  struct Case {
    const char* what;
    platform::headless::ClipboardContent content;
    std::vector<std::string> expected;
  } cases[] = {
      {"files",
       {std::nullopt, {"/home/ann/a b.jpg", "/home/ann/\xC3\xBC.png", deep}},
       {"/home/ann/a b.jpg", "/home/ann/\xC3\xBC.png", deep}},
      {"text only", {std::string("/home/ann/a.jpg"), {}}, {}},
      {"nothing", {std::nullopt, {}}, {}},
  };
  for (const auto& c : cases) {
    // Replaces the content for each case, so files from the case before cannot show up in the
    // next.
    platform::headless::SetOutsideClipboard(c.content);
    EXPECT_EQ(Names(GetClipboardFiles(window)), c.expected) << c.what;
    // Tried from a second thread, because an open left behind by the reading thread would not have
    // to show on that same thread. The join comes before the next case, which keeps the captured
    // reference valid.
    std::thread([&] {
      EXPECT_TRUE(OpenClipboard(nullptr)) << c.what << ": the clipboard was closed again";
      CloseClipboard();
    }).join();
  }
}

}  // namespace

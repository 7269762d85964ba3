// A skinned window with a few children compared with its golden picture:
// caption icon and title, caption buttons, a label, a titled group panel,
// a push button and the size grip.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/gdi/TextTrace.h"
#include "platform/gdi/tests/GdiTestSupport.h"
#include "platform/window/HeadlessBackend.h"
#include "testsupport/Golden.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/tests/SkinnedTestDialog.h"

namespace {

const std::filesystem::path kGoldens =
    std::filesystem::path(QV_SOURCE_DIR) / "ui" / "tests" / "goldens";

class SkinnedDialogGoldenTest : public qvtest::WindowTest {};

TEST_F(SkinnedDialogGoldenTest, ASkinnedWindowMatchesItsGoldenAtEachScale) {
  ASSERT_EQ(uitest::AddSkinnedDialogTemplate(), "");
  const struct {
    int scale;
    const char* golden;
  } cases[] = {{1, "skinned-dialog"}, {2, "skinned-dialog-2x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    if (!qvtest::ShowAtScale(c.scale)) continue;  // a display of another scale
    uitest::SkinOptions options;
    options.captionIcon = true;
    options.groupBox = true;
    uitest::SkinnedTestWindow window(options);
    HWND hwnd = window.Create(nullptr);
    ASSERT_NE(hwnd, nullptr);
    SetForegroundWindow(hwnd);
    qvtest::Pump();
    // A full repaint with the trace on records every run the picture holds.
    window.ResetCachedBackground();
    window.RefreshTransparentChildren();
    window.Photos().ResetBackground();
    platform::gdi::StartTextTrace();
    RedrawWindow(hwnd, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    qvtest::Pump();
    auto runs = platform::gdi::StopTextTrace();
    platform::Image snapshot = platform::Snapshot(hwnd);
    EXPECT_TRUE(
        qvtest::MatchesGolden(kGoldens, c.golden, snapshot, runs, {.scale = c.scale}));
  }
}

}  // namespace

/*
 * Drives a real notice window under the headless backend and checks its title, its text and its
 * size. The tests call Show, pump messages so that the window settles, and then measure it and its
 * label in pixels. The first test also calls Show on a window that is already up, which must keep
 * its handle, and closes it. The second passes text too long for the minimum height.
 */
#include "ui/dialog/NoticeDlg.h"

#include <filesystem>
#include <string>

#include "platform/window/Geometry.h"
#include "platform/window/HeadlessBackend.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// A skinned window starts at its minimum height plus the caption (the 22-pixel
// caption picture and 1) added to the minimum and again to the window.
constexpr int kStartExtra = 2 * 23;

std::string TextOf(HWND hwnd) {
  char text[512] = {};
  GetWindowText(hwnd, text, sizeof text);
  return text;
}

class NoticeDlgTest : public qvtest::WindowTest {};

TEST_F(NoticeDlgTest, ShowsItsTextUntilClosed) {
  ui::CNoticeDlg notice;
  notice.Show("Quorvale is updating your player to the current release version.", "", nullptr);
  qvtest::Pump();
  ASSERT_TRUE(notice.IsWindow());
  // Kept so that the second Show can be compared with it and the window looked up by handle after
  // Close.
  HWND first = notice.m_hWnd;
  EXPECT_TRUE(notice.IsWindowVisible());
  EXPECT_EQ(TextOf(notice), "Quorvale Player");
  HWND label = notice.GetDlgItem(ui::CNoticeDlg::kItemText);
  EXPECT_EQ(TextOf(label), "Quorvale is updating your player to the current release version.");
  RECT window;
  notice.GetWindowRect(&window);
  EXPECT_EQ(window.right - window.left, ui::CNoticeDlg::kMinWidth);
  EXPECT_EQ(window.bottom - window.top, ui::CNoticeDlg::kMinHeight + kStartExtra);
  RECT place = ui::RectInParent(notice, label);
  EXPECT_EQ(place.left, 20);
  EXPECT_EQ(place.top, 50);
  // The label keeps the same 20 pixels on the right as on the left, so its width follows the
  // window's.
  EXPECT_EQ(place.right, window.right - window.left - 20);

  notice.Show("Again", "New Version Available", nullptr);
  EXPECT_EQ(notice.m_hWnd, first) << "a shown notice is not made twice";
  notice.Close();
  EXPECT_FALSE(IsWindow(first));
}

TEST_F(NoticeDlgTest, ALongNoticeGrowsDownward) {
  std::string text;
  for (int i = 0; i < 8; ++i)
    text += "One more line of the notice.\n";
  ui::CNoticeDlg notice;
  notice.Show(text.c_str(), "New Version Available", nullptr);
  qvtest::Pump();
  EXPECT_EQ(TextOf(notice), "New Version Available");
  RECT window;
  notice.GetWindowRect(&window);
  RECT label = ui::RectInParent(notice, notice.GetDlgItem(ui::CNoticeDlg::kItemText));
  EXPECT_GT(window.bottom - window.top, ui::CNoticeDlg::kMinHeight + kStartExtra);
  // 8 lines at 12 pixels are 96, a lower bound that does not depend on the font's exact line
  // height.
  EXPECT_GT(label.bottom - label.top, 8 * 12) << "the label holds every line";
  EXPECT_LE(label.bottom, window.bottom - window.top);
  platform::SavePng(notice, (std::filesystem::path(QV_BINARY_DIR) / "notice-long.png").string());
  notice.Close();
}

}  // namespace

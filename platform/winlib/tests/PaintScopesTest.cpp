// The paint, client DC and selection scopes: what they pair up and restore,
// and one painting routine serving WM_PAINT and WM_PRINTCLIENT.
#include <gtest/gtest.h>

#include "platform/window/HeadlessBackend.h"
#include "platform/winlib/PaintScopes.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using platform::PaintScope;
using qvtest::MessageLog;

constexpr COLORREF kGreen = RGB(0, 200, 0);

class PaintScopesTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Paints the whole client area green through one routine, for the
    // screen and for printing.
    log.handler = [this](HWND hwnd, UINT message, WPARAM wParam,
                         LPARAM) -> std::optional<LRESULT> {
      if (message != WM_PAINT && message != WM_PRINTCLIENT) return std::nullopt;
      PaintScope paint(hwnd, reinterpret_cast<HDC>(wParam));
      painted_rect = paint.m_ps.rcPaint;
      printing = paint.Printing();
      HBRUSH brush = CreateSolidBrush(kGreen);
      RECT client;
      GetClientRect(hwnd, &client);
      FillRect(paint, &client, brush);
      DeleteObject(brush);
      return 0;
    };
    hwnd = qvtest::MakeWindow(&log, {0, 0, 40, 30}, WS_POPUP | WS_VISIBLE);
  }

  MessageLog log;
  HWND hwnd = nullptr;
  RECT painted_rect{};
  bool printing = false;
  HDC dc_seen = nullptr;
};

TEST_F(PaintScopesTest, ThePaintScopeValidatesOnScreenAndPrintsIntoAGivenDc) {
  RECT part{5, 5, 15, 15};
  ValidateRect(hwnd, nullptr);
  InvalidateRect(hwnd, &part, TRUE);
  qvtest::Pump();
  EXPECT_FALSE(printing);
  EXPECT_EQ(painted_rect.left, 5);
  EXPECT_EQ(painted_rect.right, 15);
  EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));

  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 40, 30);
  HGDIOBJ old = SelectObject(dc, bitmap);
  InvalidateRect(hwnd, &part, TRUE);
  SendMessage(hwnd, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  EXPECT_TRUE(printing);
  EXPECT_EQ(painted_rect.right, 40);  // the whole client area
  EXPECT_EQ(GetPixel(dc, 30, 25), kGreen);
  EXPECT_TRUE(GetUpdateRect(hwnd, nullptr, FALSE));  // printing validates nothing
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

TEST_F(PaintScopesTest, SelectionAndClientDcScopesRestoreAndRelease) {
  HFONT font = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  {
    platform::ClientDcScope dc(hwnd);
    ASSERT_NE(static_cast<HDC>(dc), nullptr);
    HGDIOBJ before = GetCurrentObject(dc, OBJ_FONT);
    {
      platform::ScopedSelectObject select(dc, font);
      EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font);
      platform::ScopedSelectObject nothing(dc, nullptr);
      EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font);
    }
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), before);
    dc_seen = dc;
  }
  // Released: a second release of the same DC fails.
  EXPECT_EQ(ReleaseDC(hwnd, dc_seen), 0);
}

}  // namespace

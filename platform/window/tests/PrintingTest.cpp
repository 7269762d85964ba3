// DefWindowProc's WM_PRINT: each requested part of a window, its children
// and its owned windows drawn into a memory bitmap at their offsets.
#include <gtest/gtest.h>

#include <map>

#include "platform/gdi/Gdi.h"
#include "platform/window/Window.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using qvtest::MessageLog;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kErase = RGB(0, 0, 255);
constexpr COLORREF kParent = RGB(255, 0, 0);
constexpr COLORREF kChild = RGB(0, 255, 0);
constexpr COLORREF kHidden = RGB(255, 255, 0);
constexpr COLORREF kOwned = RGB(255, 0, 255);

void Fill(HDC dc, RECT rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// A memory bitmap, white, of the given size.
struct Canvas {
  Canvas(int width, int height) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, width, height);
    old = SelectObject(dc, bitmap);
    Fill(dc, RECT{0, 0, width, height}, kWhite);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

class PrintingTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Each window's WM_PRINTCLIENT fills its top-left 10x10 pixels (all of
    // them for the children); the parent's erase fills its client area.
    log.handler = [this](HWND hwnd, UINT message, WPARAM wParam,
                         LPARAM) -> std::optional<LRESULT> {
      HDC dc = reinterpret_cast<HDC>(wParam);
      if (message == WM_ERASEBKGND && hwnd == parent) {
        RECT client;
        GetClientRect(hwnd, &client);
        Fill(dc, client, kErase);
        return 1;
      }
      if (message == WM_PRINTCLIENT && colours.count(hwnd)) {
        RECT client;
        GetClientRect(hwnd, &client);
        if (hwnd == parent) client = RECT{0, 0, 10, 10};
        Fill(dc, client, colours[hwnd]);
        return 0;
      }
      return std::nullopt;
    };
    parent = qvtest::MakeWindow(&log, {10, 10, 110, 90}, WS_POPUP | WS_VISIBLE | WS_BORDER);
    child = qvtest::MakeWindow(&log, {20, 20, 50, 50}, WS_CHILD | WS_VISIBLE, 0, parent);
    hidden = qvtest::MakeWindow(&log, {60, 20, 80, 40}, WS_CHILD, 0, parent);
    owned = qvtest::MakeWindow(&log, {50, 50, 70, 70}, WS_POPUP | WS_VISIBLE, 0, parent);
    colours = {{parent, kParent}, {child, kChild}, {hidden, kHidden}, {owned, kOwned}};
    qvtest::Pump();
  }

  MessageLog log;
  HWND parent = nullptr;
  HWND child = nullptr;
  HWND hidden = nullptr;
  HWND owned = nullptr;
  std::map<HWND, COLORREF> colours;
};

TEST_F(PrintingTest, EachFlagDrawsItsPartAtTheWindowsOffsets) {
  const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
  // Probes in window coordinates: the border at (0,0), the client's first
  // pixel at (1,1), plain client at (15,15), the child at (1+25, 1+25), the
  // hidden child at (1+65, 1+25), the owned popup at (40+15, 40+15).
  struct Case {
    LPARAM flags;
    COLORREF border, corner, plain, child, hidden, owned;
  } cases[] = {
      {PRF_NONCLIENT, frame, kWhite, kWhite, kWhite, kWhite, kWhite},
      {PRF_CLIENT, kWhite, kParent, kWhite, kWhite, kWhite, kWhite},
      {PRF_ERASEBKGND, kWhite, kErase, kErase, kErase, kErase, kErase},
      {PRF_CLIENT | PRF_ERASEBKGND, kWhite, kParent, kErase, kErase, kErase, kErase},
      {PRF_CLIENT | PRF_CHILDREN, kWhite, kParent, kWhite, kChild, kWhite, kWhite},
      {PRF_OWNED | PRF_CLIENT, kWhite, kParent, kWhite, kWhite, kWhite, kOwned},
      {PRF_NONCLIENT | PRF_ERASEBKGND | PRF_CLIENT | PRF_CHILDREN | PRF_OWNED, frame, kParent,
       kErase, kChild, kErase, kOwned},
  };
  for (const Case& c : cases) {
    Canvas canvas(120, 100);
    SendMessage(parent, WM_PRINT, reinterpret_cast<WPARAM>(canvas.dc), c.flags);
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(GetPixel(canvas.dc, 0, 0), c.border);
    EXPECT_EQ(GetPixel(canvas.dc, 1, 1), c.corner);
    EXPECT_EQ(GetPixel(canvas.dc, 15, 15), c.plain);
    EXPECT_EQ(GetPixel(canvas.dc, 26, 26), c.child);
    EXPECT_EQ(GetPixel(canvas.dc, 66, 26), c.hidden);
    EXPECT_EQ(GetPixel(canvas.dc, 55, 55), c.owned);
    // Nothing is drawn outside the window's own rect but owned windows.
    EXPECT_EQ(GetPixel(canvas.dc, 105, 85), kWhite);
  }
}

TEST_F(PrintingTest, ChildClientStaysInsideTheChild) {
  // The child fills its whole client area and more; the clip keeps it in.
  log.handler = [this, inner = log.handler](HWND hwnd, UINT message, WPARAM wParam,
                                            LPARAM lParam) -> std::optional<LRESULT> {
    if (message == WM_PRINTCLIENT && hwnd == child) {
      Fill(reinterpret_cast<HDC>(wParam), RECT{-50, -50, 200, 200}, kChild);
      return 0;
    }
    return inner(hwnd, message, wParam, lParam);
  };
  Canvas canvas(120, 100);
  SendMessage(parent, WM_PRINT, reinterpret_cast<WPARAM>(canvas.dc), PRF_CLIENT | PRF_CHILDREN);
  EXPECT_EQ(GetPixel(canvas.dc, 21, 21), kChild);
  EXPECT_EQ(GetPixel(canvas.dc, 20, 20), kWhite);
  EXPECT_EQ(GetPixel(canvas.dc, 51, 51), kWhite);
}

TEST_F(PrintingTest, CheckVisibleSkipsAHiddenWindow) {
  ShowWindow(parent, SW_HIDE);
  for (LPARAM check : {LPARAM{0}, PRF_CHECKVISIBLE}) {
    Canvas canvas(120, 100);
    SendMessage(parent, WM_PRINT, reinterpret_cast<WPARAM>(canvas.dc), PRF_CLIENT | check);
    EXPECT_EQ(GetPixel(canvas.dc, 1, 1), check ? kWhite : kParent);
  }
}

}  // namespace

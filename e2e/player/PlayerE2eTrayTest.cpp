// The tray icon's menu as a panel opens it: the item's ContextMenu called
// over the bus the way a panel does on a right click, the real popup menu
// on the X server, and "Exit" clicked with the pointer ends the program.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "e2e/player/PlayerE2eFixture.h"

namespace {

using namespace playere2e;

constexpr const char* kMenuClass = "#32768";

TEST_F(PlayerE2eTest, ExitOnTheTrayMenuAPanelOpensEndsTheProgram) {
  FakeWatcher watcher(bus->address());
  ASSERT_TRUE(StartPlayer());
  ASSERT_TRUE(qvtest::WaitFor([&] { return watcher.items() >= 1; }, 30s))
      << "the tray icon was not registered\n"
      << Log();
  std::optional<std::string> item;
  ASSERT_TRUE(qvtest::WaitFor([&] { return (item = TrayItemName()).has_value(); }, 10s));

  // Where a panel in the screen's top right corner would ask for it.
  const e2e::Box screen = x->Size();
  const POINT at{screen.right - 40, 12};
  platform::ipc::Proxy icon(client, *item, "/StatusNotifierItem", "org.kde.StatusNotifierItem");
  icon.SetNoAutoStart(true);
  const platform::ipc::CallResult opened =
      icon.Call("ContextMenu", g_variant_new("(ii)", at.x, at.y), "()", 30000);
  ASSERT_TRUE(opened.ok()) << opened.error.name << " " << opened.error.message;

  std::optional<WindowRow> menu;
  ASSERT_TRUE(qvtest::WaitFor(
      [&] {
        const auto rows = hooks->ListWindows();
        if (!rows) return false;
        for (const WindowRow& row : *rows)
          if (row.className == kMenuClass && row.visible) menu = row;
        return menu.has_value();
      },
      30s))
      << "no popup menu opened\n"
      << Log();
  // Kept on the screen, beside the point it was asked for.
  EXPECT_GE(menu->rect.left, screen.left);
  EXPECT_LE(menu->rect.right, screen.right);
  EXPECT_LE(menu->rect.top, at.y);
  // "Exit" is the last item: its row ends 3 pixels above the menu's
  // bottom and is at least 19 pixels high.
  ASSERT_TRUE(ClickAt(POINT{(menu->rect.left + menu->rect.right) / 2, menu->rect.bottom - 12}));
  // Exit ends the message loop with 1, a normal exit, after which the
  // program returns 0 (a termination would give 254, a crash a signal).
  EXPECT_EQ(programs.Wait(player, 30s), 0) << Log();
  player = -1;
}

}  // namespace

// The tray icon's menu as a panel that shows menus itself reads it over the
// bus: the player's own items, no popup of ours on the screen, and "Exit"
// clicked there ends the program.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "e2e/player/PlayerE2eFixture.h"

namespace {

using namespace playere2e;

TEST_F(PlayerE2eTest, ExitOnTheTrayMenuAPanelShowsItselfEndsTheProgram) {
  FakeWatcher watcher(bus->address());
  ASSERT_TRUE(StartPlayer());
  ASSERT_TRUE(qvtest::WaitFor([&] { return watcher.items() >= 1; }, 30s))
      << "the tray icon was not registered\n"
      << Log();
  std::optional<std::string> item;
  ASSERT_TRUE(qvtest::WaitFor([&] { return (item = TrayItemName()).has_value(); }, 10s));

  platform::ipc::Proxy menu(client, *item, "/MenuBar", "com.canonical.dbusmenu");
  menu.SetNoAutoStart(true);
  const platform::ipc::CallResult layout =
      menu.Call("GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                "(u(ia{sv}av))", 30000);
  ASSERT_TRUE(layout.ok()) << layout.error.name << " " << layout.error.message << "\n" << Log();
  GVariant* children = nullptr;
  g_variant_get(layout.reply.get(), "(u(ia{sv}@av))", nullptr, nullptr, nullptr, &children);
  std::vector<std::string> labels;
  gint32 exit_id = 0;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get(child, "(i@a{sv}av)", &id, &props, nullptr);
    const gchar* label = nullptr;
    if (g_variant_lookup(props, "label", "&s", &label)) {
      labels.push_back(label);
      if (labels.back() == "Exit") exit_id = id;
    }
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  EXPECT_EQ(labels, (std::vector<std::string>{"Open Quorvale", "Show Messages", "Settings",
                                              "User Guide", "Exit"}));
  ASSERT_NE(exit_id, 0);

  // Asking for the menu opened nothing on the screen.
  const auto rows = hooks->ListWindows();
  ASSERT_TRUE(rows);
  for (const WindowRow& row : *rows)
    EXPECT_FALSE(row.className == "#32768" && row.visible) << "a popup menu showed";

  const platform::ipc::CallResult clicked =
      menu.Call("Event", g_variant_new("(isvu)", exit_id, "clicked", g_variant_new_int32(0), 0u),
                "()", 30000);
  ASSERT_TRUE(clicked.ok()) << clicked.error.name << " " << clicked.error.message;
  // Exit ends the message loop normally: the program returns 0.
  EXPECT_EQ(programs.Wait(player, 30s), 0) << Log();
  player = -1;
}

}  // namespace

#pragma once
// A tray icon's menu for hosts that show the menu themselves: a
// com.canonical.dbusmenu object (version 3) at the path of the item's Menu
// property.
//
// The layout is the popup the icon's window opens for a right click, asked
// for again each time a host wants the whole menu (GetLayout of the root, id
// 0, or AboutToShow of it). A menu that differs from the last one is a new
// revision, with new item ids (never reused, so a click on an item of an
// older layout reaches nobody) and, after AboutToShow, LayoutUpdated. The
// event "clicked" on an enabled command posts WM_COMMAND with the command to
// the window that owned the menu, as choosing it in the popup does; an
// event for an unknown id is ignored with one log line.
//
// Differences from a shown popup: the default item is not bold, accelerator
// texts are dropped, and a menu tracked with TPM_RETURNCMD also gets its
// choice as WM_COMMAND.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ipc/Bus.h"
#include "platform/menu/Menu.h"

namespace platform::desktop {

class NotifyIconMenu {
 public:
  // What the icon's window would show now; nullopt when it showed nothing.
  using Ask = std::function<std::optional<platform::menu::CapturedMenu>()>;
  NotifyIconMenu(std::shared_ptr<ipc::BusConnection> bus, std::string path, Ask ask);
  ~NotifyIconMenu();
  NotifyIconMenu(const NotifyIconMenu&) = delete;
  NotifyIconMenu& operator=(const NotifyIconMenu&) = delete;

  bool ok() const;
  const std::string& path() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A menu text as a dbusmenu label: the mnemonic '&' becomes '_', "&&" a
// plain '&', a plain '_' is doubled, and the accelerator text after a tab
// is dropped.
std::string DbusMenuLabel(std::string_view text);

}  // namespace platform::desktop

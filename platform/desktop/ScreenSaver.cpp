#include "platform/desktop/ScreenSaver.h"

#include "platform/Log.h"
#include "platform/ipc/Bus.h"

namespace platform::desktop {

namespace {

constexpr const char* kName = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr int kTimeoutMs = 1000;

}  // namespace

bool IsScreenSaverActive() {
  auto bus = ipc::BusConnection::Session();
  // Without a session bus or a screen saver on it, none runs that we could see.
  if (!bus || !bus->NameHasOwner(kName)) return false;
  ipc::Proxy saver(bus, kName, kPath, kName);
  saver.SetNoAutoStart(true);
  const ipc::CallResult result = saver.Call("GetActive", nullptr, "(b)", kTimeoutMs);
  if (!result.ok()) {
    LogWarning("desktop", "the screen saver did not say whether it runs (%s: %s); taken as not",
               result.error.name.c_str(), result.error.message.c_str());
    return false;
  }
  gboolean active = FALSE;
  g_variant_get(result.reply.get(), "(b)", &active);
  return active;
}

}  // namespace platform::desktop

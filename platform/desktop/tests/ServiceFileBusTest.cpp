// An activation file as written for a program whose path has a blank, a
// dollar sign and a backslash: a real bus daemon starts that very program
// with the arguments written.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/desktop/DesktopFiles.h"
#include "testsupport/PrivateBus.h"

namespace {

using namespace platform::desktop;

TEST(ServiceFileBusTest, TheBusStartsTheProgramTheFileNames) {
  qvtest::PrivateWorld world;
  const auto folder = world.Root() / "opt/my $dir\\x 50%";
  const auto program = folder / "quorvale";
  // Records how it was started and fails without taking the name, which
  // the bus reports at once.
  qvtest::WriteFile(
      program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/ran\"\nexit 3\n");
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  std::string text;
  ASSERT_TRUE(BusServiceText("org.quorvale.Test.Started", {program.string(), "-Embedding"}, &text));
  ASSERT_TRUE(WriteDesktopFile(BusServiceFile("org.quorvale.Test.Started"), text).ok());

  qvtest::PrivateBus bus(world);
  ASSERT_TRUE(bus.ok()) << bus.error();
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_TRUE(session) << error->message;
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "StartServiceByName", g_variant_new("(su)", "org.quorvale.Test.Started", 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  // The program ran and ended without owning the name.
  ASSERT_EQ(reply, nullptr);
  gchar* remote = g_dbus_error_get_remote_error(error);
  EXPECT_STREQ(remote, "org.freedesktop.DBus.Error.Spawn.ChildExited") << error->message;
  g_free(remote);
  g_error_free(error);
  g_object_unref(session);
  EXPECT_EQ(qvtest::ReadFile(folder / "ran"), program.string() + "\n-Embedding\n");
}

}  // namespace

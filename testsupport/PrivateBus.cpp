/*
 * Runs a dbus-daemon as a child process on a socket inside the test's world and points the session
 * bus variable at it. The constructor writes the configuration, spawns the daemon with a pipe for
 * its address, and publishes that address only once it has been read. pid_ carries the state: it
 * is positive just while there is a child to signal and reap. A failed start leaves it at -1, with
 * a reason in error_ and the variable at an address nobody serves.
 */
#include "testsupport/PrivateBus.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace qvtest {

namespace {

// With unix:tmpdir the daemon picks the socket's name itself, so the address can only be learned
// from what it prints. No standard service folders are included, so nothing installed on the
// machine can be activated.
std::string Config(const std::filesystem::path& socket_dir,
                   const std::filesystem::path& service_dir) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=)" +
         socket_dir.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <servicedir>)" +
         service_dir.string() + R"(</servicedir>
  <limit name="service_start_timeout">5000</limit>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

// Reads the address line the daemon prints, waiting up to ten seconds.
std::string ReadAddress(int fd) {
  std::string text;
  char buffer[256];
  while (text.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return {};
    ssize_t n = read(fd, buffer, sizeof buffer);
    // Zero means the daemon closed its end, for example by exiting early; the caller sees that as
    // an empty address.
    if (n <= 0) return {};
    text.append(buffer, static_cast<size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

}  // namespace

PrivateBus::PrivateBus(PrivateWorld& world) : service_dir_(world.DataHome() / "dbus-1/services") {
  // Nothing of this test may reach the user's bus, whatever happens next.
  world.SetEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qv-no-bus");
  const auto dir = world.Root() / "dbus";
  std::filesystem::create_directories(dir);
  std::filesystem::create_directories(service_dir_);
  WriteFile(dir / "session.conf", Config(world.Temp(), service_dir_));

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "no pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate at 3, the number given to --print-address, survives the exec, while the pipe's
  // own descriptors are close-on-exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  std::string tool = "dbus-daemon";
  std::string config = "--config-file=" + (dir / "session.conf").string();
  std::string nofork = "--nofork", print = "--print-address=3", nopid = "--nopidfile";
  std::vector<char*> argv{tool.data(),  config.data(), nofork.data(),
                          nopid.data(), print.data(),  nullptr};
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or a daemon that dies without printing would never show up
  // as end of file in ReadAddress.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    error_ = "dbus-daemon could not be started";
    return;
  }
  address_ = ReadAddress(fds[0]);
  close(fds[0]);
  // Set before the address is checked, because Kill does nothing without a positive pid_.
  pid_ = pid;
  if (address_.empty()) {
    Kill();
    error_ = "dbus-daemon printed no address";
    return;
  }
  world.SetEnv("DBUS_SESSION_BUS_ADDRESS", address_);
}

PrivateBus::~PrivateBus() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

void PrivateBus::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // With -1 here, ok() turns false and the destructor won't signal a pid that was already reaped
  // and may be reused.
  pid_ = -1;
}

bool PrivateBus::UpdateActivationEnvironment(const std::vector<std::string>& extra) {
  if (!ok()) return false;
  GVariantBuilder variables;
  g_variant_builder_init(&variables, G_VARIANT_TYPE("a{ss}"));
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    // Splits at the first equals sign: QV_X=a=b gives the name QV_X and the value a=b.
    size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    std::string name = text.substr(0, equals);
    bool wanted = name == "HOME" || name == "TMPDIR" || name == "DISPLAY" ||
                  name.starts_with("XDG_") || name.starts_with("QV_");
    for (const auto& more : extra)
      wanted = wanted || name == more;
    if (wanted) g_variant_builder_add(&variables, "{ss}", name.c_str(), text.c_str() + equals + 1);
  }
  GError* error = nullptr;
  // A separate connection, not GLib's shared one, so the program's later session connection is
  // unaffected.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  GVariant* reply = nullptr;
  if (bus) {
    reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "UpdateActivationEnvironment",
                                        g_variant_new("(a{ss})", &variables), nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  } else {
    // g_variant_new consumes the builder on the other path; without a connection it has to be
    // released here.
    g_variant_builder_clear(&variables);
  }
  if (error) {
    error_ = error->message;
    g_error_free(error);
  }
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}

}  // namespace qvtest

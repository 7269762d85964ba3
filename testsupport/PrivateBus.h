#pragma once
// A D-Bus session bus of one test's own: a dbus-daemon started with a
// configuration in the test's private world (its own socket in the world's
// temporary folder, activation files from the world's
// $XDG_DATA_HOME/dbus-1/services only), with DBUS_SESSION_BUS_ADDRESS
// pointing at it for the rest of the test. The user's own session bus is
// never reached: the variable is replaced before anything connects. The
// daemon is stopped when this ends.
//
// GLib keeps one shared session connection per process, so a test program
// sees one private bus per process; ctest runs every test in its own.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/PrivateWorld.h"

namespace qvtest {

class PrivateBus {
 public:
  explicit PrivateBus(PrivateWorld& world);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Whether the daemon runs; else why not.
  bool ok() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  const std::string& address() const { return address_; }
  // Where activation files go.
  std::filesystem::path ServiceDir() const { return service_dir_; }
  // Ends the daemon at once, as when the bus goes away under a program.
  void Kill();
  // Hands the variables a program started by activation must see (HOME,
  // TMPDIR, the XDG folders, DISPLAY, QV_* and `extra`) to the daemon,
  // which otherwise starts it with the environment it had at its own start.
  bool UpdateActivationEnvironment(const std::vector<std::string>& extra = {});

 private:
  std::filesystem::path service_dir_;
  std::string address_;
  std::string error_;
  pid_t pid_ = -1;
};

}  // namespace qvtest

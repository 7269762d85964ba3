#pragma once
// A private world for one test: a fresh temporary folder that HOME, the XDG
// folders, TMPDIR and QV_MACHINE_DIR point into, so that everything the
// system stores (registry hives, data folder, logs, caches, runtime locks)
// lands there. The former environment comes back and the folder is removed
// when the world ends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qvtest {

class PrivateWorld {
 public:
  PrivateWorld();
  ~PrivateWorld();
  PrivateWorld(const PrivateWorld&) = delete;
  PrivateWorld& operator=(const PrivateWorld&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path Home() const { return root_ / "home"; }
  std::filesystem::path DataHome() const { return root_ / "home/.local/share"; }
  std::filesystem::path ConfigHome() const { return root_ / "home/.config"; }
  std::filesystem::path Temp() const { return root_ / "tmp"; }
  std::filesystem::path Runtime() const { return root_ / "run"; }
  std::filesystem::path MachineDir() const { return root_ / "machine"; }

  // Sets (or, with nullopt, unsets) a variable for the life of the world.
  void SetEnv(const std::string& name, const std::optional<std::string>& value);
  // Unsets every proxy variable, so that no request leaves loopback.
  void ClearProxies();

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Fixture base: every test of a derived fixture runs in its own world.
class PrivateWorldTest : public ::testing::Test {
 protected:
  PrivateWorld world;
};

// Waits for a condition, checking it often, up to a bound. Returns whether it
// became true; tests assert on the result instead of sleeping.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds bound = std::chrono::seconds(10));

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Writes a whole file, creating its folder.
void WriteFile(const std::filesystem::path& path, const std::string& content);

}  // namespace qvtest

#pragma once
// Where the control tests leave their snapshot PNGs for a person to look at:
// build/snapshots/<name>.png, kept after the run.
#include <filesystem>
#include <string>

namespace qvtest {

inline std::string SnapshotPath(const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(QV_BINARY_DIR) / "snapshots";
  std::filesystem::create_directories(dir);
  return (dir / (name + ".png")).string();
}

}  // namespace qvtest

#pragma once
// The running player's test hooks (org.quorvale.Quorvale.Test, present when
// it runs with QV_TEST_HOOKS=1) as typed calls, for tests that drive the
// real program. Never starts a player: only a running one answers.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ipc/Bus.h"
#include "platform/types.h"

namespace automation {

inline constexpr const char* kAppBusName = "org.quorvale.Quorvale";
inline constexpr const char* kAppObjectPath = "/org/quorvale/Quorvale";
inline constexpr const char* kTestInterface = "org.quorvale.Quorvale.Test";

struct WindowRow {
  uint64_t hwnd = 0;
  std::string className;
  std::string title;
  RECT rect{0, 0, 0, 0};
  bool visible = false;
  bool topmost = false;
};

// One player window's strip. `known` says which keys the answer held: a
// window without a display control answers trayAvailable only, a handle
// that is no player window nothing.
struct StripState {
  uint32_t loops = 0;
  std::vector<uint32_t> frames;
  int32_t scrollPos = 0;
  int32_t scrollLimit = 0;
  bool playing = false;
  RECT displayRect{0, 0, 0, 0};
  uint32_t liveBitmaps = 0;
  uint64_t liveBitmapBytes = 0;
  bool trayAvailable = false;
  std::set<std::string> known;

  bool Has(const std::string& key) const { return known.count(key) != 0; }
  bool HasDisplay() const { return Has("displayRect"); }
};

class TestHooksProxy {
 public:
  explicit TestHooksProxy(std::shared_ptr<platform::ipc::BusConnection> bus, int timeoutMs = 30000);

  // Null when the call failed (no player, no hooks): LastError says why.
  std::optional<std::vector<WindowRow>> ListWindows();
  std::optional<StripState> GetStripState(uint64_t hwnd);
  std::optional<bool> SnapshotWindow(uint64_t hwnd, const std::string& path);
  // Where a frame of a player window's strip shows on the screen.
  std::optional<std::vector<RECT>> FrameAreas(uint64_t hwnd, uint32_t loop, uint32_t frame);

  const platform::ipc::DbusError& LastError() const { return last_error_; }

 private:
  platform::ipc::CallResult Invoke(const char* method, GVariant* args, const char* reply);

  platform::ipc::Proxy proxy_;
  int timeout_ms_;
  platform::ipc::DbusError last_error_;
};

}  // namespace automation

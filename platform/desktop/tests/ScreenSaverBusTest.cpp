// Whether the screen saver runs, asked of a fake one on a private bus: what
// it answers, and no answer at all (no owner of its name, or an owner that
// never replies) counting as not running.
#include "platform/desktop/ScreenSaver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/ipc/Bus.h"
#include "testsupport/PrivateBus.h"

namespace {

using namespace platform::ipc;
using namespace std::chrono_literals;

constexpr const char* kXml = R"(
<node>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="GetActive"><arg type="b" direction="out"/></method>
  </interface>
</node>)";

enum class Mode { kActive, kInactive, kSilent };

// Owns org.freedesktop.ScreenSaver on a thread and connection of its own and
// answers as `mode` says; in kSilent it holds the call until it ends.
class FakeScreenSaver {
 public:
  explicit FakeScreenSaver(const std::string& address) {
    std::promise<void> ready;
    thread_ = std::thread([this, address, &ready] {
      context_ = g_main_context_new();
      g_main_context_push_thread_default(context_);
      loop_ = g_main_loop_new(context_, FALSE);
      {
        auto bus = BusConnection::ForAddress(address);
        ExportedObject object(bus, "/org/freedesktop/ScreenSaver", kXml,
                              "org.freedesktop.ScreenSaver",
                              {{"GetActive", [this](const Call&) -> Answer {
                                  if (mode == Mode::kSilent) released_.wait_for(30s);
                                  return g_variant_new("(b)", mode == Mode::kActive);
                                }}});
        NameOwner owner(bus, "org.freedesktop.ScreenSaver", nullptr, nullptr);
        ready.set_value();
        g_main_loop_run(loop_);
      }
      g_main_loop_unref(loop_);
      g_main_context_pop_thread_default(context_);
      g_main_context_unref(context_);
    });
    ready.get_future().wait();
  }
  ~FakeScreenSaver() {
    release_.set_value();
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }

  std::atomic<Mode> mode{Mode::kActive};

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
};

TEST(ScreenSaverTest, RunsOnlyWhenTheScreenSaverSaysSo) {
  qvtest::PrivateWorld world;
  qvtest::PrivateBus bus(world);
  ASSERT_TRUE(bus.ok()) << bus.error();
  // As on the program's UI thread, whose waits serve its context.
  ServedContext served;
  auto session = BusConnection::Session();
  ASSERT_TRUE(session);

  EXPECT_FALSE(platform::desktop::IsScreenSaverActive()) << "with nobody owning the name";

  FakeScreenSaver saver(bus.address());
  ASSERT_TRUE(
      qvtest::WaitFor([&] { return session->NameHasOwner("org.freedesktop.ScreenSaver"); }));
  EXPECT_TRUE(platform::desktop::IsScreenSaverActive());
  saver.mode = Mode::kInactive;
  EXPECT_FALSE(platform::desktop::IsScreenSaverActive());
  // Given up after its timeout; the fake holds the call until the test ends.
  saver.mode = Mode::kSilent;
  EXPECT_FALSE(platform::desktop::IsScreenSaverActive());
}

}  // namespace
